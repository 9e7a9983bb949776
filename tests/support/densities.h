// Test support: densities on a frequency grid with known integrals.
#pragma once

#include <vector>

#include "spectrum/sampling.h"

namespace dfe::test {

// Two tents of opposite sign on a grid of spacing 0.1, sized so that their
// integrals against 3x(1-x)^2 (bin 1 of a sample of 3) cancel exactly:
//   int P(c+t) (1 - |t|/d) dt = d P(c) + d^3 P''(c) / 12  (P cubic),
// leaving a true integral of 0. The kinks keep every extrapolation more
// than 1e-10 away from the next, so that bin never converges.
struct CancellingTents {
    Grid g{0.1, 10};
    std::vector<double> u = std::vector<double>(11, 0.0);
    CancellingTents() {
        const double d = 0.1;
        auto P = [](double x) { return 3 * x * (1 - x) * (1 - x); };
        auto P2 = [](double x) { return -12 + 18 * x; };
        u[3] = 1e6;
        u[7] = -1e6 * (P(0.3) + P2(0.3) * d * d / 12) / (P(0.7) + P2(0.7) * d * d / 12);
    }
};

}  // namespace dfe::test
