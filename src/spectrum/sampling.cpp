#include "spectrum/sampling.h"

#include <cmath>

#include "numeric/errors.h"
#include "numeric/special.h"

namespace dfe {

namespace {
// ln(n!) for n = 0..100, filled once; entries 0 and 1 are 0.
struct LogFactorialTable {
    double a[101];
    LogFactorialTable() {
        a[0] = a[1] = 0.0;
        for (int n = 2; n <= 100; n++) a[n] = gammln(n + 1.0);
    }
};
const LogFactorialTable& log_factorials() {
    static const LogFactorialTable table;
    return table;
}
}  // namespace

double factln(int n) {
    if (n < 2) return 0.0;
    if (n <= 100) return log_factorials().a[n];
    return gammln(n + 1.0);
}

double binomial_coefficient(int n, int j) {
    if (j == 0) return 1.0;
    if (j == 1) return n;
    return std::floor(std::exp(factln(n) - factln(j) - factln(n - j)) + 0.5);
}

namespace {
// Density at x read from the grid; see mrate.
inline double density_at(const double* u, double x, const Grid& g) {
    const int k = static_cast<int>(std::floor(x / g.delx));
    const int m = static_cast<int>(std::ceil(x / g.delx));
    if (k == m) return u[k];
    if (k == 0) return u[1];
    if (m == g.arsize + 1) return u[g.arsize];
    const double slope = (u[m] - u[k]) / g.delx;
    return slope * x + (u[k] - k * (g.delx * slope));
}

inline double mrate_with(double c, int j, int n, const double* u, double x, const Grid& g) {
    const double p = std::pow(x, static_cast<double>(j)) * std::pow(1 - x, static_cast<double>(n - j)) * c;
    return p * density_at(u, x, g);
}
}  // namespace

double mrate(int j, int n, const double* u, double x, const Grid& g) {
    return mrate_with(binomial_coefficient(n, j), j, n, u, x, g);
}

namespace {
double midpnt0_with(double c, int stage, int j, int n, const double* u, double a, double b,
                    const Grid& g, MidpointStages& st) {
    if (stage == 1) {
        st.it = 1;
        st.s = (b - a) * mrate_with(c, j, n, u, 0.5 * (a + b), g);
        return st.s;
    }
    const double tnm = st.it;
    const double del = (b - a) / (3 * tnm);
    const double ddel = del + del;
    double x = a + 0.5 * del;
    double sum = 0.0;
    for (int i = 1; i <= st.it; i++) {
        sum += mrate_with(c, j, n, u, x, g);
        x += ddel;
        sum += mrate_with(c, j, n, u, x, g);
        x += del;
    }
    st.it *= 3;
    st.s = (st.s + (b - a) * sum / tnm) / 3;
    return st.s;
}
}  // namespace

double midpnt0(int stage, int j, int n, const double* u, double a, double b, const Grid& g,
               MidpointStages& st) {
    return midpnt0_with(binomial_coefficient(n, j), stage, j, n, u, a, b, g, st);
}

double PRFHazardSC(int j, int n, const double* u, const Grid& g) {
    constexpr int kMaxStages = 15;  // 3^14 integrand evaluations at most
    constexpr int kPoints = 5;      // points per extrapolation
    constexpr double kEps = 1e-5;
    // The binomial coefficient depends on j and n only: formed once per bin.
    const double c = binomial_coefficient(n, j);
    double h[kMaxStages + 2], s[kMaxStages + 2];
    double ss = 0.0, dss = 0.0;
    MidpointStages st;
    h[1] = 1.0;
    for (int k = 1; k <= kMaxStages; k++) {
        s[k] = midpnt0_with(c, k, j, n, u, 0.0, 1.0, g, st);
        if (k >= kPoints) {
            polint(&h[k - kPoints], &s[k - kPoints], kPoints, 0.0, &ss, &dss);
            // The step sizes fall by 9 per stage: the midpoint rule's error
            // goes with the square of a spacing that falls by 3.
            if (std::fabs(dss) <= kEps * std::fabs(ss) || std::fabs(dss) <= kEps * kEps) return ss;
        }
        h[k + 1] = h[k] / 9.0;
    }
    say("j=%d,JMAX=%d): integral = %e, eps = %e\n", kMaxStages + 1, kMaxStages, ss, std::fabs(dss));
    say("PRFHazardSC - Too many steps in routing qromo");
    return ss;
}

void equilibrium_density(double gamma, double theta, double omega, const Grid& g, double* u) {
    const double A = theta * omega;
    // A (1 - exp(-2 gamma omega (1 - x))) / ((1 - exp(-2 gamma omega)) x (1 - x)),
    // written per sign so that no exponential has a positive argument.
    if (gamma < -1e-7) {
        const double s = 2 * gamma * omega;
        for (int i = 1; i <= g.arsize - 1; i++) {
            const double x = i * g.delx;
            u[i] = A * (std::exp(s * x) - std::exp(s)) / ((1 - std::exp(s)) * ((1 - x) * x));
        }
    } else if (gamma > 1e-7) {
        const double t = -2 * gamma * omega;
        for (int i = 1; i <= g.arsize - 1; i++) {
            const double x = i * g.delx;
            u[i] = A * (1 - std::exp(t * (1 - x))) / ((1 - std::exp(t)) * ((1 - x) * x));
        }
    } else {
        for (int i = 1; i <= g.arsize - 1; i++) {
            const double x = i * g.delx;
            u[i] = A / x;
        }
    }
    u[0] = 0.0;
    u[g.arsize] = 0.0;
}

}  // namespace dfe
