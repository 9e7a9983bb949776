#include "spectrum/sampling.h"

#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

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

namespace {
// Sampling probabilities C(n, j) x^j (1-x)^(n-j) at the new abscissae of the
// first `stages` midpoint stages on (0, 1), formed exactly as mrate forms
// them. Row i of stage k holds bins 1..n of its i-th new abscissa.
struct SamplingTable {
    int n = 0;
    int stages = 0;
    std::vector<std::vector<double>> p;  // per stage: abscissae * n values
};

// The abscissae stage k (1, 2, ...) adds on (0, 1), as midpnt0 forms them.
void stage_abscissae(int k, std::vector<double>& xs) {
    xs.clear();
    const double a = 0.0, b = 1.0;
    if (k == 1) {
        xs.push_back(0.5 * (a + b));
        return;
    }
    int it = 1;
    for (int j = 2; j < k; j++) it *= 3;
    const double tnm = it;
    const double del = (b - a) / (3 * tnm);
    const double ddel = del + del;
    double x = a + 0.5 * del;
    for (int i = 1; i <= it; i++) {
        xs.push_back(x);
        x += ddel;
        xs.push_back(x);
        x += del;
    }
}

inline double sampling_probability(double c, int j, int n, double x) {
    return std::pow(x, static_cast<double>(j)) * std::pow(1 - x, static_cast<double>(n - j)) * c;
}

const SamplingTable& sampling_table(int n) {
    static std::mutex mutex;
    static std::map<int, std::unique_ptr<SamplingTable>> tables;
    std::lock_guard<std::mutex> lock(mutex);
    auto& t = tables[n];
    if (!t) {
        t = std::make_unique<SamplingTable>();
        t->n = n;
        // Up to stage 9 (3^8 = 6561 abscissae), less for large samples:
        // about 16 MB at most.
        constexpr double kMaxValues = 2.0e6;
        int stages = 0;
        double total = 0;
        for (int k = 1; k <= 9; k++) {
            total = std::pow(3.0, k - 1) * n;
            if (total > kMaxValues) break;
            stages = k;
        }
        t->stages = stages;
        t->p.resize(static_cast<std::size_t>(stages));
        std::vector<double> xs;
        for (int k = 1; k <= stages; k++) {
            stage_abscissae(k, xs);
            auto& row = t->p[static_cast<std::size_t>(k - 1)];
            row.resize(xs.size() * static_cast<std::size_t>(n));
            for (std::size_t i = 0; i < xs.size(); i++)
                for (int j = 1; j <= n; j++)
                    row[i * static_cast<std::size_t>(n) + static_cast<std::size_t>(j - 1)] =
                        sampling_probability(binomial_coefficient(n, j), j, n, xs[i]);
        }
    }
    return *t;
}
}  // namespace

void sample_all_bins(int n, const double* u, const Grid& g, double* out) {
    constexpr int kMaxStages = 15;
    constexpr int kPoints = 5;
    constexpr double kEps = 1e-5;
    const SamplingTable& table = sampling_table(n);

    struct Bin {
        int j;
        double c;
        double s = 0.0;  // the stage estimate midpnt0 keeps
        double h[kMaxStages + 2], est[kMaxStages + 2];
        double ss = 0.0, dss = 0.0;
        double sum = 0.0;
    };
    std::vector<Bin> bins(static_cast<std::size_t>(n));
    std::vector<int> active(static_cast<std::size_t>(n));
    for (int j = 1; j <= n; j++) {
        Bin& b = bins[static_cast<std::size_t>(j - 1)];
        b.j = j;
        b.c = binomial_coefficient(n, j);
        b.h[1] = 1.0;
        active[static_cast<std::size_t>(j - 1)] = j - 1;
    }

    std::vector<double> xs;
    int it = 1;  // point pairs the next stage adds (midpnt0's `it`)
    for (int k = 1; k <= kMaxStages && !active.empty(); k++) {
        stage_abscissae(k, xs);
        const double* tab =
            k <= table.stages ? table.p[static_cast<std::size_t>(k - 1)].data() : nullptr;
        auto probability = [&](const Bin& b, std::size_t i, int idx) {
            return tab ? tab[i * static_cast<std::size_t>(n) + static_cast<std::size_t>(idx)]
                       : sampling_probability(b.c, b.j, n, xs[i]);
        };
        if (k == 1) {
            // One abscissa; its value is the stage estimate itself.
            const double f = density_at(u, xs[0], g);
            for (int idx : active) {
                Bin& b = bins[static_cast<std::size_t>(idx)];
                b.sum = probability(b, 0, idx) * f;
            }
        } else {
            for (int idx : active) bins[static_cast<std::size_t>(idx)].sum = 0.0;
            // Abscissae in the order each bin's stage sums them.
            for (std::size_t i = 0; i < xs.size(); i++) {
                const double f = density_at(u, xs[i], g);
                for (int idx : active) {
                    Bin& b = bins[static_cast<std::size_t>(idx)];
                    b.sum += probability(b, i, idx) * f;
                }
            }
        }
        std::size_t keep = 0;
        for (int idx : active) {
            Bin& b = bins[static_cast<std::size_t>(idx)];
            if (k == 1) {
                b.s = (1.0 - 0.0) * b.sum;
            } else {
                const double tnm = it;
                b.s = (b.s + (1.0 - 0.0) * b.sum / tnm) / 3;
            }
            b.est[k] = b.s;
            bool done = false;
            if (k >= kPoints) {
                polint(&b.h[k - kPoints], &b.est[k - kPoints], kPoints, 0.0, &b.ss, &b.dss);
                done = std::fabs(b.dss) <= kEps * std::fabs(b.ss) || std::fabs(b.dss) <= kEps * kEps;
            }
            b.h[k + 1] = b.h[k] / 9.0;
            if (done)
                out[b.j] = b.ss;
            else
                active[keep++] = idx;
        }
        active.resize(keep);
        if (k >= 2) it *= 3;
    }
    // Bins that ran out of stages report in bin order, as their integrals
    // would one after another.
    for (int idx : active) {
        const Bin& b = bins[static_cast<std::size_t>(idx)];
        say("j=%d,JMAX=%d): integral = %e, eps = %e\n", kMaxStages + 1, kMaxStages, b.ss,
            std::fabs(b.dss));
        say("PRFHazardSC - Too many steps in routing qromo");
        out[b.j] = b.ss;
    }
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
