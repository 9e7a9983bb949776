#include "numeric/random.h"

#include <cmath>

#include "numeric/special.h"

namespace dfe {

double wichmann(RandomSeeds s) {
    s.seed1 = (171 * s.seed1) % 30269;
    s.seed2 = (172 * s.seed2) % 30307;
    s.seed3 = (170 * s.seed3) % 30323;
    return std::fmod(static_cast<double>(s.seed1) / 30269.0 +
                         static_cast<double>(s.seed2) / 30307.0 +
                         static_cast<double>(s.seed3) / 30323.0,
                     1.0);
}

double rnormal(RandomSeeds s, double mean, double sd) {
    const double u1 = wichmann(s);
    double u2 = wichmann(s);
    // ln 0 is infinite: a second uniform of exactly 0 is replaced by the next one.
    while (u2 == 0.0) u2 = wichmann(s);
    // 6.283185308 is the constant the generator has always used for 2 pi.
    const double z = std::cos(6.283185308 * u1) * std::sqrt(-2.0 * std::log(u2));
    return z * sd + mean;
}

namespace {
// Constants of the previous mean, kept so that a repeated mean skips them.
struct PoidevCache {
    // Whether the constants below belong to oldm; a start value of oldm
    // alone could not tell (a first mean equal to it would skip the fill).
    bool filled = false;
    double oldm = -1.0;
    double sq = 0.0, alxm = 0.0, g = 0.0;
};
PoidevCache poidev_cache;
}  // namespace

void reset_poidev() { poidev_cache = PoidevCache{}; }

double poidev(RandomSeeds s, double xm) {
    PoidevCache& pc = poidev_cache;
    double em;
    if (xm < 12.0) {
        // Direct method: multiply uniforms until the product falls to exp(-xm).
        if (!pc.filled || xm != pc.oldm) {
            pc.filled = true;
            pc.oldm = xm;
            pc.g = std::exp(-xm);
        }
        em = -1.0;
        double t = 1.0;
        do {
            em += 1.0;
            t *= wichmann(s);
        } while (t > pc.g);
    } else {
        // Rejection from a Lorentzian envelope; 3.141592654 stands for pi.
        if (!pc.filled || xm != pc.oldm) {
            pc.filled = true;
            pc.oldm = xm;
            pc.sq = std::sqrt(2.0 * xm);
            pc.alxm = std::log(xm);
            pc.g = xm * pc.alxm - gammln(xm + 1.0);
        }
        double t;
        do {
            double y;
            do {
                y = std::tan(3.141592654 * wichmann(s));
                em = pc.sq * y + xm;
            } while (em < 0.0);
            em = std::floor(em);
            t = 0.9 * (1.0 + y * y) * std::exp(em * pc.alxm - gammln(em + 1.0) - pc.g);
        } while (wichmann(s) > t);
    }
    return em;
}

}  // namespace dfe
