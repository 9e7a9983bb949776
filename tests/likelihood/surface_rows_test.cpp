// Rows of the likelihood surface: the header, the columns of a row, and the
// hand-over of a point's rows.
#include "likelihood/surface_rows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

namespace dfe {
namespace {

TEST(SurfaceRows, HeaderNamesOneColumnPerParameter) {
    EXPECT_EQ(surface_header(0), "resample\tphase\tOMEGA\tTAU\tOMEGA_B\tTAU_B\tOMEGA_B2\tTAU_B2\tLL\n");
    EXPECT_EQ(surface_header(2),
              "resample\tphase\tOMEGA\tTAU\tOMEGA_B\tTAU_B\tOMEGA_B2\tTAU_B2\tp0\tp1\tLL\n");
}

TEST(SurfaceRows, RowsCarryTheLogLikelihoodAndReadBackExactly) {
    SurfaceRows rows;
    const double demography[6] = {0.5, 0.1 + 0.2, 1, 0, 2, 0.25};
    const double p[2] = {-1.0 / 3, 1e-300};
    rows.add(0, demography, p, 2, 12.5);  // LL is -S
    rows.add(3, demography, p, 0, std::numeric_limits<double>::infinity());
    rows.add(3, demography, p, 0, -std::nan(""));  // a NaN of either sign is "nan"
    EXPECT_EQ(rows.take(),
              "0\tgrid\t0.5\t0.30000000000000004\t1\t0\t2\t0.25\t-0.33333333333333331\t1e-300\t-12.5\n"
              "3\tgrid\t0.5\t0.30000000000000004\t1\t0\t2\t0.25\t-inf\n"
              "3\tgrid\t0.5\t0.30000000000000004\t1\t0\t2\t0.25\tnan\n");
    // 17 significant digits give back the same double.
    EXPECT_EQ(std::strtod("-0.33333333333333331", nullptr), -1.0 / 3);
    EXPECT_EQ(std::strtod("0.30000000000000004", nullptr), 0.1 + 0.2);
    // The hand-over empties the buffer: the next point starts afresh.
    EXPECT_EQ(rows.take(), "");
    rows.add(1, demography, p, 1, 0);
    EXPECT_EQ(rows.take(), "1\tgrid\t0.5\t0.30000000000000004\t1\t0\t2\t0.25\t-0.33333333333333331\t-0\n");
}

}  // namespace
}  // namespace dfe
