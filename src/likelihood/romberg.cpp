#include "likelihood/romberg.h"

#include <cmath>

#include "numeric/errors.h"
#include "numeric/special.h"
#include "run/state.h"

namespace dfe {

namespace {
// The common scheme of the four stages on the transformed range [A, B] with
// the transformed integrand g:
//   stage 1:  s2 = (B - A) g((A + B)/2)
//   stage n:  adds the 2 * 3^(n-2) new midpoints, which lie between the old
//             ones, and s2 = (s2 + (B - A) sum / tnm) / 3.
template <class G>
double midpoint_stage(G g, int n, double A, double B, double& s2) {
    if (n == 1) {
        s2 = (B - A) * g(0.5 * (A + B));
        return s2;
    }
    int it = 1;
    for (int j = 1; j < n - 1; j++) it *= 3;
    const double tnm = it;
    const double del = (B - A) / (3.0 * tnm);
    const double ddel = del + del;
    double x = A + 0.5 * del;
    double sum = 0.0;
    for (int j = 1; j <= it; j++) {
        sum += g(x);
        x += ddel;
        sum += g(x);
        x += del;
    }
    s2 = (s2 + (B - A) * sum / tnm) / 3.0;
    return s2;
}
}  // namespace

double midpnt(Integrand f, int n, double a, double b, double& s2) {
    return midpoint_stage([f](double x) { return f(x); }, n, a, b, s2);
}

double midinf(Integrand f, int n, double a, double b, double& s2) {
    return midpoint_stage([f](double x) { return f(1.0 / x) / (x * x); }, n, 1.0 / b, 1.0 / a, s2);
}

double midexp(Integrand f, int n, double a, double /*b*/, double& s2) {
    return midpoint_stage([f](double x) { return f(-std::log(x)) / x; }, n, 0.0, std::exp(-a), s2);
}

double midexpN(Integrand f, int n, double /*a*/, double b, double& s2) {
    return midpoint_stage([f](double x) { return f(std::log(x)) / x; }, n, 0.0, std::exp(b), s2);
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

double qromo1(Integrand f, Stage stage, double a, double b) {
    constexpr int kMaxStages = 15;
    constexpr int kPoints = 5;
    constexpr double kEps = 1e-5;
    double s[kMaxStages + 2], h[kMaxStages + 2];
    double ss = 0.0, dss = 0.0, s2 = 0.0;
    h[1] = 1.0;
    for (int j = 1; j <= kMaxStages; j++) {
        s[j] = stage(f, j, a, b, s2);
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
