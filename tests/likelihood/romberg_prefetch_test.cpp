// A stage tells its prefetch callback the arguments it is about to request:
// in the order it then requests them, a bounded number at a time, and ends
// with a call of count 0. The stage value must not depend on the callback.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "likelihood/romberg.h"

namespace dfe {
namespace {

std::vector<double> requested, announced;
std::vector<int> chunk_sizes;
bool ended = false;

double record(double g) {
    requested.push_back(g);
    return std::exp(-g * g);
}

void announce(const double* args, int count) {
    if (count == 0) {
        ended = true;
        return;
    }
    // Every announced argument must be requested before the next chunk.
    EXPECT_EQ(requested.size(), announced.size());
    announced.insert(announced.end(), args, args + count);
    chunk_sizes.push_back(count);
}

TEST(StagePrefetch, AnnouncesExactlyWhatTheStageRequestsInOrder) {
    struct Case {
        const char* name;
        Stage stage;
        double a, b;
    } cases[] = {
        {"midpnt", midpnt, -3.0, 2.0},
        {"midinf", midinf, 1.0, 40.0},
        {"midexp", midexp, 0.5, 0.0},
        {"midexpN", midexpN, 0.0, -0.5},
    };
    for (const auto& c : cases) {
        for (int n : {2, 5, 11}) {  // stage 11 adds 2 * 3^9 = 39366 abscissae
            SCOPED_TRACE(testing::Message() << c.name << " stage " << n);
            double plain_s2 = 0.25, told_s2 = 0.25;
            const double plain = c.stage(record, n, c.a, c.b, plain_s2, nullptr);
            const std::vector<double> plain_requests = requested;
            requested.clear();
            announced.clear();
            chunk_sizes.clear();
            ended = false;
            const double told = c.stage(record, n, c.a, c.b, told_s2, announce);
            EXPECT_EQ(plain, told);
            EXPECT_TRUE(ended);
            ASSERT_EQ(announced.size(), requested.size());
            for (std::size_t i = 0; i < requested.size(); i++)
                ASSERT_EQ(announced[i], requested[i]) << "argument " << i;
            EXPECT_EQ(requested, plain_requests);
            for (int size : chunk_sizes) EXPECT_LE(size, 8192);
            requested.clear();
        }
    }
}

}  // namespace
}  // namespace dfe
