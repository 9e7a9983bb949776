// Romberg integration of the weighted per-coefficient spectrum over a range
// of selection coefficients, on open midpoint formulas with tripling.
#pragma once

namespace dfe {

// The integrand of one integration: expectedsfs1 at the current bin in the
// program, anything in tests.
using Integrand = double (*)(double);

// Told, before a stage evaluates its new abscissae, which arguments of f
// it will request and in which order; called with count 0 when the stage
// has finished.
using Prefetch = void (*)(const double* args, int count);

// A stage function computes the n-th refinement (n = 1, 2, ...) of its
// midpoint rule on [a, b]; s2 carries the result of stage n - 1 of the same
// integration.
using Stage = double (*)(Integrand f, int n, double a, double b, double& s2, Prefetch pf);

// finite [a, b]
double midpnt(Integrand f, int n, double a, double b, double& s2, Prefetch pf = nullptr);
// [a, b] through gamma = 1/t
double midinf(Integrand f, int n, double a, double b, double& s2, Prefetch pf = nullptr);
// [a, +inf) through gamma = -ln t
double midexp(Integrand f, int n, double a, double b, double& s2, Prefetch pf = nullptr);
// (-inf, b] through gamma = ln t
double midexpN(Integrand f, int n, double a, double b, double& s2, Prefetch pf = nullptr);

// Integral of f by the given stage over (a, b): five-point extrapolation
// of up to 15 stages to zero step, relative tolerance 1e-5. Raises max_eps.
double qromo1(Integrand f, Stage stage, double a, double b, Prefetch pf = nullptr);

// The stage function of an integration piece type 1..4 (nullptr otherwise).
Stage stage_of_type(int int_type);

}  // namespace dfe
