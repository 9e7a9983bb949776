#include "weights/weights.h"

#include <cmath>

#include "numeric/errors.h"
#include "numeric/special.h"
#include "state/state.h"

namespace dfe {

namespace {
constexpr double kSqrt2Pi = 2.5066282746310002;
}

double pdf_norm(double x, double mean, double sd) {
    if (sd < -1e-7) fatal("pdf_norm error: SD < 0! (SD = %f)\n", sd);
    if (sd < 1e-7) return 1;
    return std::exp(-0.5 * (x - mean) * (x - mean) / (sd * sd)) / (sd * kSqrt2Pi);
}

double pdf_lognorm(double x, double mu, double sigma, double shift) {
    if (sigma < -1e-7) fatal("pdf_lognorm error: SD < 0! (SD = %f)\n", sigma);
    if (sigma < 1e-7) return 1;
    const double y = x - shift;
    if (y < -1e-7) fatal("pdf_lognorm error: x < 0! (x = %f)\n", x);
    if (y < 1e-8) return 0;
    const double z = (std::log(y) - mu) / sigma;
    return std::exp(-0.5 * (z * z)) / (y * sigma * kSqrt2Pi);
}

double pdf_gamma(double x, double h, double b) {
    if (x < 0) fatal("Error in pdf_gamma: x<0: x = %lf\n", x);
    if (h < 0) fatal("Error in pdf_gamma: h<0: h = %lf\n", h);
    return std::pow(x, h - 1) * std::exp(-x / b) / (std::pow(b, h) * std::exp(gammln(h)));
}

double weight_of(int code, const double* p, double g) {
    switch (code) {
    case 0:  // all sites neutral
        return std::fabs(g) < 1e-7 ? 1 : 0;
    case 1:  // one point mass at p0
        return std::fabs(g - p[0]) < 1e-7 ? 1 : 0;
    case 2:  // p0 at 0, 1 - p0 at p1
        if (std::fabs(g) < 1e-7) return p[0];
        if (std::fabs(g - p[1]) < 1e-7) return 1 - p[0];
        return 0;
    case 3:  // p0 at 0, p1 at p2, the rest at p3
        if (p[0] < 0 || p[1] < 0 || p[0] + p[1] > 1)
            fatal("ERROR: pneutral = %lf, pneg = %lf\n", p[0], p[1]);
        if (std::fabs(g) < 1e-7) return p[0];
        if (std::fabs(g - p[2]) < 1e-7) return p[1];
        if (std::fabs(g - p[3]) < 1e-7) return 1 - p[0] - p[1];
        return 0;
    case 4:  // normal, mean p0, sd p1
        return pdf_norm(g, p[0], p[1]);
    case 5:  // normal class of weight p2; 1 - p2 outside the spectrum
        if (p[2] < 0 || p[2] > 1) fatal("Error: weight out of range (param[2] = %f)\n", p[2]);
        return p[2] * pdf_norm(g, p[0], p[1]);
    case 6:  // -gamma gamma-distributed, shape p0, scale p1
        if (g > -1e-8) return 1;
        return pdf_gamma(-g, p[0], p[1]);
    case 7:  // |gamma| gamma-distributed, beneficial share p2
        if (p[2] < 0 || p[2] > 1) fatal("Error: weight out of range (param[2]=%f)\n", p[2]);
        if (g < 0) return (1 - p[2]) * pdf_gamma(-g, p[0], p[1]);
        if (g > 0) return p[2] * pdf_gamma(g, p[0], p[1]);
        return 1;
    case 8:  // p2 - gamma gamma-distributed
        if (g > -1e-8) return 1;
        return pdf_gamma(p[2] - g, p[0], p[1]);
    case 9:  // -gamma lognormal
        if (g > -1e-8) return 1;
        return pdf_lognorm(-g, p[0], p[1], 0);
    case 10:  // -gamma - p2 lognormal, no zero band
        return pdf_lognorm(-g, p[0], p[1], p[2]);
    case 11: {  // mixture of two normals, weight p4 on the first
        if (p[4] < 0 || p[4] > 1) fatal("Error: weight out of range (param[4]=%f)\n", p[4]);
        const double first = p[4] * pdf_norm(g, p[0], p[2]);
        return first + (1 - p[4]) * pdf_norm(g, p[1], p[3]);
    }
    case 12:  // exponential deleterious class plus a neutral mass p1
        if (p[0] < 0) fatal("Error: weight out of range (param[0]=%f)\n", p[0]);
        if (g > 0) fatal("Error: weight out of range (gamma=%f)\n", g);
        if (g > -1e-8) return p[1];
        return (1 - p[1] - p[2]) * p[0] * std::exp(p[0] * g);
    case 13:  // masses at -500, -50, -5 and a triangle on [0, p3]
        if (g == -500) return p[0];
        if (g == -50) return p[1];
        if (g == -5) return p[2];
        if (g < 0) {
            say("Error in weight()!\n");
            fatal("ERROR in weight: distrib %d not recognized!\n", code);
        }
        if (p[3] == 0) return 1 - p[0] - p[1] - p[2];
        return (1 - p[0] - p[1] - p[2]) * 2 * (p[3] - g) / (p[3] * p[3]);
    case 14:  // normal class of weight p2 plus a point mass 1 - p2 at +p3
        if (p[2] < 0 || p[2] > 1) say("Error: weight out of range (param[2] = %f)\n", p[2]);
        if (std::fabs(g - p[3]) < 1e-7) return 1 - p[2];
        return p[2] * pdf_norm(g, p[0], p[1]);
    case 16:  // neutral mass alone
        if (std::fabs(g) > 1e-8) fatal("Error: gamma must equal zero (gamm=%f)!\n", g);
        if (p[0] < 0 || p[0] > 1) fatal("Error: pneu out of range (param0=%f)!\n", p[0]);
        return p[0];
    case 17:  // p0 at 0 and p2 at p1, independent weights
        if (std::fabs(g) < 1e-8) return p[0];
        if (std::fabs(g - p[1]) < 1e-8) return p[2];
        say("Warning: gamma not 0 or param[1] (gam=%f)\n", g);
        return 0;
    case 22:  // two-sided exponential, lethal share p1, beneficial share p2
        if (p[1] + p[2] > 1)
            fatal("Error: pleth + ppos > 1! (pleth = %lf, ppos = %lf)\n", p[1], p[2]);
        if (g < -1e-8) return (1 - p[1] - p[2]) * p[0] * std::exp(p[0] * g);
        if (g > 1e-8) return p[2] * p[0] * std::exp(-p[0] * g);
        return (1 - p[1] - p[2]) * p[0] * std::exp(-1e-8 * p[0]);
    default:
        fatal("ERROR in weight: distrib %d not recognized!\n", code);
    }
}

double weight(double gamma) { return weight_of(distrib, param, gamma); }

}  // namespace dfe
