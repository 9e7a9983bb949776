// The logarithm of the gamma function and Neville's polynomial extrapolation.
#pragma once

namespace dfe {

// ln Gamma(x) for x > 0 by the six-term Lanczos series (absolute error about
// 2e-10). Nothing is tested: x <= 0 gives whatever the arithmetic gives.
double gammln(double x);

// Value at x of the polynomial of degree n-1 through (xa[i], ya[i]),
// i = 1..n (both arrays indexed from 1), returned in y; dy receives the last
// correction added, which callers use as the error estimate.
// Two equal abscissae end the run through nrerror.
void polint(const double xa[], const double ya[], int n, double x, double* y, double* dy);

}  // namespace dfe
