#include "numeric/special.h"

#include <cmath>
#include <vector>

#include "numeric/arrays.h"

namespace dfe {

double gammln(double x) {
    // ln Gamma(x) = ln(sqrt(2 pi) * s) - t with y = x - 1,
    // t = (y + 5.5) - (y + 0.5) ln(y + 5.5) and s = 1 + sum_k c_k / (y + k).
    // Each denominator y + k is formed directly from y.
    const double y = x - 1.0;
    double t = y + 5.5;
    t = t - (y + 0.5) * std::log(t);
    double s = 1.0;
    s += 76.18009173 / (y + 1.0);
    s += -86.50532033 / (y + 2.0);
    s += 24.01409822 / (y + 3.0);
    s += -1.231739516 / (y + 4.0);
    s += 0.00120858003 / (y + 5.0);
    s += -5.36382e-6 / (y + 6.0);
    return std::log(2.50662827465 * s) - t;
}

void polint(const double xa[], const double ya[], int n, double x, double* y, double* dy) {
    // Neville's tableau; c and d are the upward and downward corrections.
    // Both Romberg loops call this with n = 5, so small fixed storage serves.
    constexpr int kSmall = 16;
    double c_small[kSmall + 1], d_small[kSmall + 1];
    std::vector<double> c_big, d_big;
    double* c = c_small;
    double* d = d_small;
    if (n > kSmall) {
        c_big.resize(static_cast<std::size_t>(n) + 1);
        d_big.resize(static_cast<std::size_t>(n) + 1);
        c = c_big.data();
        d = d_big.data();
    }

    int ns = 1;
    double dif = std::fabs(x - xa[1]);
    for (int i = 1; i <= n; i++) {
        const double dift = std::fabs(x - xa[i]);
        if (dift < dif) {
            ns = i;
            dif = dift;
        }
        c[i] = ya[i];
        d[i] = ya[i];
    }
    *y = ya[ns--];
    for (int m = 1; m < n; m++) {
        for (int i = 1; i <= n - m; i++) {
            const double ho = xa[i] - x;
            const double hp = xa[i + m] - x;
            const double w = c[i + 1] - d[i];
            double den = ho - hp;
            if (den == 0.0) nrerror("Error in routine polint");
            den = w / den;
            d[i] = hp * den;
            c[i] = ho * den;
        }
        *dy = (2 * ns < (n - m)) ? c[ns + 1] : d[ns--];
        *y += *dy;
    }
}

}  // namespace dfe
