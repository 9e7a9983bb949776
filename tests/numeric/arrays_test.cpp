/*
 * Checks the array helpers on index ranges that include both ends, on the layout of a matrix, and
 * on failures, which arrive as a thrown FatalError.
 */
#include "numeric/arrays.h"

#include <gtest/gtest.h>

#include "numeric/errors.h"

namespace dfe {
namespace {

TEST(Arrays, OffsetVectorAddressesItsRange) {
    double* v = dvector(0, 5);
    for (int i = 0; i <= 5; i++) v[i] = i;
    EXPECT_EQ(v[5], 5.0);
    free_dvector(v, 0, 5);

    double* w = dvector(1, 4);  // block of 5: one spare in front, so w is the block itself
    for (int i = 1; i <= 4; i++) w[i] = i;
    EXPECT_EQ(w[4], 4.0);
    free_dvector(w, 1, 4);
}

TEST(Arrays, MatrixRowsFollowEachOtherInOneBlock) {
    double** m = dmatrix(0, 2, 0, 3);
    // Columns 0..3 make rows of 4 doubles, so m[2][3] lies 2 * 4 + 3 = 11 past m[0][0].
    EXPECT_EQ(m[1], m[0] + 4);
    EXPECT_EQ(m[2], m[0] + 8);
    m[2][3] = 7;
    EXPECT_EQ(m[0][11], 7.0);
    free_dmatrix(m, 0, 2, 0, 3);
}

TEST(Arrays, NrerrorWritesTheThreeLineReport) {
    try {
        nrerror("allocation failure in dvector()");
        // Reached only if nrerror returns, which it must not do.
        FAIL();
    } catch (const FatalError& e) {
        EXPECT_EQ(e.stream, Stream::Err);
        EXPECT_EQ(e.status, 1);
        EXPECT_EQ(e.text,
                  "Numerical Recipes run-time error...\n"
                  "allocation failure in dvector() \n"
                  "...now exiting to system...\n");
    }
}

TEST(Arrays, ImpossibleSizesReportTheirAllocationFailure) {
    struct Case {
        int which;
        const char* message;
    } cases[] = {
        {0, "allocation failure in dvector()"},
        {1, "allocation failure 1 in matrix()"},
        {2, "allocation failure 2 in matrix()"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        try {
            // Just over 2^60 doubles of 8 bytes pass 2^63 bytes, which no allocation can supply.
            if (c.which == 0) dvector(0, INT64_C(1) << 60);
            if (c.which == 1) dmatrix(0, INT64_C(1) << 60, 0, 1);
            // The 2^20 + 1 row pointers need only about 8 MB, so the failure comes from the second
            // block, of about 2^20 * 2^40 = 2^60 doubles.
            if (c.which == 2) dmatrix(0, INT64_C(1) << 20, 0, INT64_C(1) << 40);
            FAIL();
        } catch (const FatalError& e) {
            EXPECT_NE(e.text.find(c.message), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace dfe
