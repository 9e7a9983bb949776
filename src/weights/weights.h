// The distribution of scaled selection coefficients: the weight (point mass
// or density) of a coefficient under each distribution type.
#pragma once

namespace dfe {

// Normal density; a standard deviation in [-1e-7, 1e-7) counts as a unit
// weight at every x, below -1e-7 it is fatal.
double pdf_norm(double x, double mean, double sd);

// Lognormal density of x - shift with log-mean mu and log-sd sigma.
double pdf_lognorm(double x, double mu, double sigma, double shift);

// Gamma density with shape h and scale b; x < 0 or h < 0 is fatal.
double pdf_gamma(double x, double h, double b);

// Weight of gamma under distribution type `code` with parameters p[0..4].
double weight_of(int code, const double* p, double gamma);

// Weight of gamma under the current `distrib` and `param`.
double weight(double gamma);

}  // namespace dfe
