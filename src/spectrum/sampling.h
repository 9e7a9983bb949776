// The sampling integral of a frequency density against binomial sampling,
// and the equilibrium density of the Poisson random field model.
//
// Bin j of a sample of n chromosomes has the expected count
//     E_j = int_0^1 C(n, j) x^j (1 - x)^(n - j) f(x) dx,
// with f held on the grid x_i = i * delx, i = 0..arsize.
#pragma once

#include <vector>

namespace dfe {

// What the sampling integral and the equilibrium density read of the grid.
struct Grid {
    double delx;
    int arsize;
};

// ln(n!) (0 for n < 2); values for n <= 100 come from a table.
double factln(int n);

// Binomial coefficient C(n, j) as the integrand uses it: n for j = 1, 1 for
// j = 0, otherwise exp of log-factorials rounded to the nearest integer.
double binomial_coefficient(int n, int j);

// Integrand of bin j at frequency x: C(n, j) x^j (1-x)^(n-j) times the density
// at x, read from u by linear interpolation between grid points (constant
// u[1] over the first cell, u[arsize] over a partial last cell).
double mrate(int j, int n, const double* u, double x, const Grid& g);

// Stage `stage` (1, 2, ...) of the extended midpoint rule with tripling on
// [a, b]; `s` and `it` carry the previous stage of the same integral.
struct MidpointStages {
    double s = 0.0;
    int it = 0;
};
double midpnt0(int stage, int j, int n, const double* u, double a, double b, const Grid& g,
               MidpointStages& st);

// E_j by Romberg extrapolation of midpnt0 stages on (0, 1); up to 15 stages,
// tolerance 1e-5. A bin that does not converge prints its two messages and
// returns the last estimate.
double PRFHazardSC(int j, int n, const double* u, const Grid& g);

// E_1..E_n into out[1..n]: the same values, and the same messages in the
// same order, as PRFHazardSC for j = 1..n in turn. All bins advance stage by
// stage together, so the density at each abscissa is read once for all of
// them, and the sampling probabilities of the stages most integrals reach
// come from a table.
void sample_all_bins(int n, const double* u, const Grid& g, double* out);

// Fills u[0..arsize] with the stationary density for coefficient gamma in a
// population of relative size omega, scaled by theta; both end cells are 0.
void equilibrium_density(double gamma, double theta, double omega, const Grid& g, double* u);

}  // namespace dfe
