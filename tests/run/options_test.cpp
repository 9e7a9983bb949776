#include "run/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/state.h"

namespace dfe {
namespace {

TEST(LeadingOptions, AreTakenOffBeforeTheArgumentsAreCounted) {
    struct Case {
        std::vector<std::string> args, rest;
        int threads;  // 0: the default
    } cases[] = {
        {{"p", "s.txt", "o.txt"}, {"p", "s.txt", "o.txt"}, 0},
        {{"p", "--threads", "3", "s.txt"}, {"p", "s.txt"}, 3},
        {{"p", "--", "--threads", "3"}, {"p", "--threads", "3"}, 0},  // a file named --threads
        {{"p", "s.txt", "--threads", "3"}, {"p", "s.txt", "--threads", "3"}, 0},  // leading only
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.args.size());
        std::vector<std::string> a = c.args;
        ASSERT_EQ(take_leading_options(a), "");
        EXPECT_EQ(a, c.rest);
        if (c.threads) EXPECT_EQ(num_threads, c.threads);
        else EXPECT_GE(num_threads, 1);
    }
}

// A checkpoint names the options that change results, not those that only
// change how the run gets there.
TEST(LeadingOptions, CheckpointFileAndResultOptions) {
    std::vector<std::string> a{"p", "--checkpoint", "ck", "--threads", "2", "s.txt", "o.txt"};
    EXPECT_EQ(take_leading_options(a), "");
    EXPECT_EQ(a, (std::vector<std::string>{"p", "s.txt", "o.txt"}));
    EXPECT_EQ(checkpoint_filename, "ck");
    EXPECT_TRUE(result_options.empty());
    a = {"p", "s.txt"};
    EXPECT_EQ(take_leading_options(a), "");
    EXPECT_EQ(checkpoint_filename, "");
}

TEST(LeadingOptions, RefusesWhatTheyCannotTake) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"p", "--threads"}, "Error: --threads needs a whole number of threads from 1 to 4096\n"},
        {{"p", "--threads", "0", "s"}, "Error: --threads needs a whole number of threads from 1 to 4096\n"},
        {{"p", "--threads", "2x", "s"}, "Error: --threads needs a whole number of threads from 1 to 4096\n"},
        {{"p", "--threads", "99999999999999999999", "s"},
         "Error: --threads needs a whole number of threads from 1 to 4096\n"},
        {{"p", "--threads", "2", "--threads", "3", "s"}, "Error: --threads given twice\n"},
        {{"p", "--thread", "2", "s"}, "Error: unknown option --thread\n"},
        {{"p", "--checkpoint"}, "Error: --checkpoint needs the name of a checkpoint file\n"},
        {{"p", "--checkpoint", "", "s"}, "Error: --checkpoint needs the name of a checkpoint file\n"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<std::string> a = c.args;
        EXPECT_EQ(take_leading_options(a), c.message);
    }
}

}  // namespace
}  // namespace dfe
