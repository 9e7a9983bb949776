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
        int threads;          // 0: the default
        const char* surface;  // "": off
    } cases[] = {
        {{"p", "s.txt", "o.txt"}, {"p", "s.txt", "o.txt"}, 0, ""},
        {{"p", "--threads", "3", "s.txt"}, {"p", "s.txt"}, 3, ""},
        {{"p", "--", "--threads", "3"}, {"p", "--threads", "3"}, 0, ""},  // a file named --threads
        {{"p", "s.txt", "--threads", "3"}, {"p", "s.txt", "--threads", "3"}, 0, ""},  // leading only
        {{"p", "--surface", "f.tsv", "--threads", "2", "s.txt"}, {"p", "s.txt"}, 2, "f.tsv"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.args.size());
        std::vector<std::string> a = c.args;
        ASSERT_EQ(take_leading_options(a), "");
        EXPECT_EQ(a, c.rest);
        if (c.threads) EXPECT_EQ(num_threads, c.threads);
        else EXPECT_GE(num_threads, 1);
        EXPECT_EQ(surface_filename, c.surface);
    }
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
        {{"p", "--surface"}, "Error: --surface needs a file name\n"},
        {{"p", "--surface", "", "s"}, "Error: --surface needs a file name\n"},
        {{"p", "--surface", "--threads", "2", "s"}, "Error: --surface needs a file name\n"},
        {{"p", "--surface", "a", "--surface", "b", "s"}, "Error: --surface given twice\n"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<std::string> a = c.args;
        EXPECT_EQ(take_leading_options(a), c.message);
    }
}

}  // namespace
}  // namespace dfe
