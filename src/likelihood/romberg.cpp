#include "likelihood/romberg.h"

#include <cmath>
#include <vector>

#include "numeric/errors.h"
#include "numeric/special.h"
#include "state/state.h"

namespace dfe {

namespace {
// The common scheme of the four stages on the transformed range [A, B] with
// the transformed integrand g(x) = scale(f(to_gamma(x)), x):
//   stage 1:  s2 = (B - A) g((A + B)/2)
//   stage n:  adds the 2 * 3^(n-2) new midpoints, which lie between the old
//             ones, and s2 = (s2 + (B - A) sum / tnm) / 3.
template <class ToGamma, class Scale>
double midpoint_stage(Integrand f, ToGamma to_gamma, Scale scale, int n, double A, double B,
                      double& s2, Prefetch pf) {
    if (n == 1) {
        const double x = 0.5 * (A + B);
        s2 = (B - A) * scale(f(to_gamma(x)), x);
        return s2;
    }
    int it = 1;
    for (int j = 1; j < n - 1; j++) it *= 3;
    const double tnm = it;
    const double del = (B - A) / (3.0 * tnm);
    const double ddel = del + del;
    double x = A + 0.5 * del;
    double sum = 0.0;
    // With a prefetch callback the stage is told its arguments ahead, a
    // bounded number of pairs at a time; xs runs through the same additions
    // as x.
    constexpr int kPairsAhead = 4096;
    thread_local std::vector<double> args;
    for (int j = 1; j <= it;) {
        const int last = !pf || it - j < kPairsAhead ? it : j + kPairsAhead - 1;
        if (pf) {
            args.clear();
            double xs = x;
            for (int i = j; i <= last; i++) {
                args.push_back(to_gamma(xs));
                xs += ddel;
                args.push_back(to_gamma(xs));
                xs += del;
            }
            pf(args.data(), static_cast<int>(args.size()));
        }
        for (; j <= last; j++) {
            sum += scale(f(to_gamma(x)), x);
            x += ddel;
            sum += scale(f(to_gamma(x)), x);
            x += del;
        }
    }
    if (pf) pf(nullptr, 0);
    s2 = (s2 + (B - A) * sum / tnm) / 3.0;
    return s2;
}

auto identity = [](double x) { return x; };
auto unscaled = [](double v, double) { return v; };
auto over_x = [](double v, double x) { return v / x; };
}  // namespace

double midpnt(Integrand f, int n, double a, double b, double& s2, Prefetch pf) {
    return midpoint_stage(f, identity, unscaled, n, a, b, s2, pf);
}

double midinf(Integrand f, int n, double a, double b, double& s2, Prefetch pf) {
    return midpoint_stage(
        f, [](double x) { return 1.0 / x; }, [](double v, double x) { return v / (x * x); }, n,
        1.0 / b, 1.0 / a, s2, pf);
}

double midexp(Integrand f, int n, double a, double /*b*/, double& s2, Prefetch pf) {
    return midpoint_stage(
        f, [](double x) { return -std::log(x); }, over_x, n, 0.0, std::exp(-a), s2, pf);
}

double midexpN(Integrand f, int n, double /*a*/, double b, double& s2, Prefetch pf) {
    return midpoint_stage(
        f, [](double x) { return std::log(x); }, over_x, n, 0.0, std::exp(b), s2, pf);
}

Stage stage_of_type(int t) {
    switch (t) {
    case 1: return midpnt;
    case 2: return midinf;
    case 3: return midexp;
    case 4: return midexpN;
    default: return nullptr;
    }
}

double qromo1(Integrand f, Stage stage, double a, double b, Prefetch pf) {
    constexpr int kMaxStages = 15;
    constexpr int kPoints = 5;
    constexpr double kEps = 1e-5;
    double s[kMaxStages + 2], h[kMaxStages + 2];
    double ss = 0.0, dss = 0.0, s2 = 0.0;
    h[1] = 1.0;
    for (int j = 1; j <= kMaxStages; j++) {
        s[j] = stage(f, j, a, b, s2, pf);
        if (j >= kPoints) {
            polint(&h[j - kPoints], &s[j - kPoints], kPoints, 0.0, &ss, &dss);
            if (kEps * std::fabs(ss) >= std::fabs(dss)) {
                if (std::fabs(dss) > max_eps) max_eps = std::fabs(dss);
                return ss;
            }
            // kEps * kEps in double arithmetic: 1.0000000000000002e-10.
            if (kEps * kEps >= std::fabs(dss)) return ss;
        }
        // Each stage divides the spacing by 3; the error goes with its square.
        h[j + 1] = h[j] / 9.0;
    }
    say("Too many steps routing qromo1 (%f,%f): dss=%lf, EPS=%lf, ss=%lf\n", a, b, dss, kEps, ss);
    if (std::fabs(dss) > max_eps) max_eps = std::fabs(dss);
    return ss;
}

}  // namespace dfe
