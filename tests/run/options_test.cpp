/*
 * Tests the reader of the options that stand before the settings file. Each test hands
 * take_leading_options an argument vector; the call removes the options it understood in place and
 * returns an empty string, or returns the error text to print. What it read lands in global
 * variables, which the tests check next to the shortened vector. One of these, result_options, is
 * a normalised list of the options that change results, with default values filled in and an order
 * that does not depend on the command line. Because the globals outlive a call, several tests end
 * with a call without options or put a value back by hand.
 */
#include "run/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "state/state.h"

namespace dfe {
namespace {

// The program name stays at index 0 and the options between it and the settings file disappear, so
// later code can count positional arguments from fixed places. A bare -- is removed too and ends
// the options: {p, --, --threads, 3} becomes {p, --threads, 3}, with both words left as file
// names.
TEST(LeadingOptions, AreTakenOffBeforeTheArgumentsAreCounted) {
    struct Case {
        std::vector<std::string> args, rest;
        int threads;          // 0: the default
        const char* surface;  // "": off
    } cases[] = {
        {{"p", "s.txt", "o.txt"}, {"p", "s.txt", "o.txt"}, 0, ""},
        {{"p", "--threads", "3", "s.txt"}, {"p", "s.txt"}, 3, ""},
        {{"p", "--", "--threads", "3"}, {"p", "--threads", "3"}, 0, ""},  // a file named --threads
        {{"p", "--surface", "f.tsv", "--threads", "2", "s.txt"}, {"p", "s.txt"}, 2, "f.tsv"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.args.size());
        // The call shortens its argument in place, so it gets a copy and the table keeps its rows
        // as written.
        std::vector<std::string> a = c.args;
        // ASSERT rather than EXPECT: after a refusal the vector and the globals need not hold what
        // the row describes, so the checks below would only add noise.
        ASSERT_EQ(take_leading_options(a), "");
        EXPECT_EQ(a, c.rest);
        // Without --threads the count is not fixed by the table, so only a lower bound of 1 is
        // checked. The else belongs to if (c.threads), because the gtest macro in between already
        // closes its own if.
        if (c.threads) EXPECT_EQ(num_threads, c.threads);
        else EXPECT_GE(num_threads, 1);
        EXPECT_EQ(surface_filename, c.surface);
    }
}

// --accurate takes an optional level; a word of digits after it is a level,
// any other word the next argument.
TEST(LeadingOptions, AccurateTakesAnOptionalLevel) {
    // Level 0 means the option was not given, and a bare --accurate means 2. In the row with --
    // the 4 has to stay an argument; read as a level it would be refused, since 2 and 3 are the
    // levels allowed.
    struct Case {
        std::vector<std::string> args, rest;
        int level;
    } cases[] = {
        {{"p", "s.txt"}, {"p", "s.txt"}, 0},
        {{"p", "--accurate", "s.txt"}, {"p", "s.txt"}, 2},
        {{"p", "--accurate", "3", "s.txt"}, {"p", "s.txt"}, 3},
        {{"p", "--accurate", "2", "s.txt"}, {"p", "s.txt"}, 2},
        {{"p", "--accurate", "--threads", "2", "s.txt"}, {"p", "s.txt"}, 2},
        {{"p", "--accurate", "--", "4", "s.txt"}, {"p", "4", "s.txt"}, 2},  // a settings file named 4
        {{"p", "--accurate"}, {"p"}, 2},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        std::vector<std::string> a = c.args;
        ASSERT_EQ(take_leading_options(a), "");
        EXPECT_EQ(a, c.rest);
        EXPECT_EQ(accurate_level, c.level);
    }
    // The first --accurate finds no digits after it and settles for its default, so the second one
    // is read as an option in its own right and refused as a repeat.
    std::vector<std::string> twice = {"p", "--accurate", "--accurate", "3", "s"};
    EXPECT_EQ(take_leading_options(twice), "Error: --accurate given twice\n");
    // The refused call may have left a level behind, and this global is shared with the tests that
    // run later in the same process.
    accurate_level = 0;
}

// --alpha takes two numbers of sites, in any order with the others.
TEST(LeadingOptions, AlphaTakesTwoNumbersOfSites) {
    // Numbers of sites may be written in floating notation, so 2.5e4 is read as 25000. The
    // --threads that follows shows that exactly two words are consumed.
    std::vector<std::string> a = {"p", "--alpha", "2.5e4", "1000", "--threads", "2", "s.txt"};
    ASSERT_EQ(take_leading_options(a), "");
    EXPECT_EQ(a, (std::vector<std::string>{"p", "s.txt"}));
    EXPECT_TRUE(alpha_requested);
    EXPECT_EQ(alpha_sites_selected, 25000);
    EXPECT_EQ(alpha_sites_neutral, 1000);
    // A call without --alpha has to clear the request made by the call before it, not merely leave
    // it alone.
    a = {"p", "s.txt"};
    ASSERT_EQ(take_leading_options(a), "");
    EXPECT_FALSE(alpha_requested);
}

// --refine takes an optional MAXEVAL and has one written form in the result
// options: "--refine" is "--refine 400".
TEST(LeadingOptions, RefineTakesAnOptionalBoundOfEvaluations) {
    // maxeval is 400 even in the row where refinement is off: the bound has its default whether or
    // not the option is given, and only the flag tells the two apart.
    struct Case {
        std::vector<std::string> args, rest;
        bool on;
        int maxeval;
        std::vector<std::string> result;
    } cases[] = {
        {{"p", "s.txt"}, {"p", "s.txt"}, false, 400, {}},
        {{"p", "--refine", "s.txt"}, {"p", "s.txt"}, true, 400, {"--refine", "400"}},
        {{"p", "--refine", "400", "s.txt"}, {"p", "s.txt"}, true, 400, {"--refine", "400"}},
        {{"p", "--refine", "25", "--accurate", "s.txt"},
         {"p", "s.txt"},
         true,
         25,
         {"--accurate", "2", "--refine", "25"}},
        {{"p", "--refine", "--", "7", "o.txt"}, {"p", "7", "o.txt"}, true, 400, {"--refine", "400"}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        std::vector<std::string> a = c.args;
        ASSERT_EQ(take_leading_options(a), "");
        EXPECT_EQ(a, c.rest);
        EXPECT_EQ(refine_requested, c.on);
        EXPECT_EQ(refine_max_evaluations, c.maxeval);
        // In the row with --refine 25 --accurate the record starts with --accurate 2, although it
        // was typed last.
        EXPECT_EQ(result_options, c.result);
    }
    // The two refused values lie just outside the range: 0 is one below its lower end and 1000001
    // one above its upper end.
    const char* bad = "Error: MAXEVAL of --refine is a whole number from 1 to 1000000\n";
    for (std::vector<std::string> a : std::vector<std::vector<std::string>>{
             {"p", "--refine", "0", "s"}, {"p", "--refine", "1000001", "s"}}) {
        // Read before the call, while index 2 still holds the bound under test.
        SCOPED_TRACE(a[2]);
        EXPECT_EQ(take_leading_options(a), bad);
    }
    std::vector<std::string> twice = {"p", "--refine", "--refine", "s"};
    EXPECT_EQ(take_leading_options(twice), "Error: --refine given twice\n");
    std::vector<std::string> none = {"p", "s"};
    EXPECT_EQ(take_leading_options(none), "");
}

// One message serves both forms. With --neutral-data present a single name is not enough, and a
// following word that begins with -- is not taken as a file name, so "--replicates a --threads 2"
// is refused there.
const char* const kReplicatesBad =
    "Error: --replicates needs the name of a file of spectra (with --neutral-data two: SELECTED_FILE "
    "NEUTRAL_FILE)\n";
// The lower end is exclusive: 1e-5 itself is refused, while 2.5e-5 is accepted in the test of
// --decade-pieces. Infinity, zero and negative bounds get the same message.
const char* const kPiecesBad =
    "Error: --decade-pieces takes a bound on |gamma| above 1e-05 and at most 1e+12\n";
// 0 belongs to the range, so the refused rows use -1, a fraction and a missing value.
const char* const kWatchdogBad =
    "Error: --watchdog needs a whole number of seconds from 0 to 1000000000\n";
// --misid takes the range of the misoriented share and its interval count;
// the checkpoint's written form gives each share the digits of its double.
TEST(LeadingOptions, MisidTakesARangeOfShares) {
    std::vector<std::string> a = {"p", "--misid", "0", "0.1", "10", "--threads", "2", "s.txt"};
    ASSERT_EQ(take_leading_options(a), "");
    EXPECT_EQ(a, (std::vector<std::string>{"p", "s.txt"}));
    EXPECT_TRUE(misid_requested);
    // Exact comparison is right for these doubles: the text 0.1 and the literal 0.1 convert to the
    // same nearest double.
    EXPECT_EQ(misid_lo, 0);
    EXPECT_EQ(misid_hi, 0.1);
    EXPECT_EQ(misid_steps, 10);
    EXPECT_EQ(MISID, 0);  // the share of evaluations outside the search: LO
    // Seventeen significant digits bring back the same double when read again, hence
    // 0.10000000000000001 for 0.1, whereas 0.5 is exact in binary and stays short.
    EXPECT_EQ(result_options,
              (std::vector<std::string>{"--misid", "0", "0.10000000000000001", "10"}));
    // The ends of the range and -0 written as 0.
    a = {"p", "--misid", "-0", "0.5", "0", "s.txt"};
    // -0 passes the check 0 <= LO because it compares equal to 0. Writing it as 0 keeps two
    // spellings of the same range from looking like different options. K = 0 is accepted even
    // where LO and HI differ.
    ASSERT_EQ(take_leading_options(a), "");
    EXPECT_EQ(result_options, (std::vector<std::string>{"--misid", "0", "0.5", "0"}));
    a = {"p", "s.txt"};
    ASSERT_EQ(take_leading_options(a), "");
    EXPECT_FALSE(misid_requested);
}

// Shared by the rows with too few words, LO above HI, an end outside 0 to 0.5, a NaN, trailing
// letters, and a K that is negative, fractional or above 100000.
const char* const kMisidBad =
    "Error: --misid needs LO HI K: shares with 0 <= LO <= HI <= 0.5 and a whole number of "
    "intervals K from 0 to 100000\n";

// Zero, negative, infinite and NaN counts are refused alike, as are a missing second number and
// one with trailing letters such as 1e3x.
const char* const kAlphaBad = "Error: --alpha needs two numbers of sites above 0: L_SELECTED L_NEUTRAL\n";

// A checkpoint names the options that change results, not those that only
// change how the run gets there.
TEST(LeadingOptions, CheckpointFileAndResultOptions) {
    std::vector<std::string> a{"p", "--checkpoint", "ck", "--watchdog", "30", "--threads", "2", "s.txt", "o.txt"};
    EXPECT_EQ(take_leading_options(a), "");
    EXPECT_EQ(a, (std::vector<std::string>{"p", "s.txt", "o.txt"}));
    EXPECT_EQ(checkpoint_filename, "ck");
    EXPECT_EQ(watchdog_seconds, 30);
    // The checkpoint file, the watchdog time and the thread count all belong to the second kind,
    // so none of them is recorded.
    EXPECT_TRUE(result_options.empty());
    a = {"p", "s.txt"};
    EXPECT_EQ(take_leading_options(a), "");
    EXPECT_EQ(checkpoint_filename, "");
    // 600 is the value without --watchdog; the 30 of the call before must not linger.
    EXPECT_EQ(watchdog_seconds, 600);
    // The options that change results, whatever order they came in.
    a = {"p", "--surface", "f.tsv", "--threads", "2", "--accurate", "s.txt"};
    EXPECT_EQ(take_leading_options(a), "");
    // Expected from two different command lines: one gives --accurate last and without a level,
    // the other first with level 2 and a checkpoint file in between. Both must yield this same
    // list.
    const std::vector<std::string> want{"--accurate", "2", "--surface", "f.tsv"};
    EXPECT_EQ(result_options, want);
    a = {"p", "--accurate", "2", "--checkpoint", "ck", "--surface", "f.tsv", "s.txt"};
    EXPECT_EQ(take_leading_options(a), "");
    EXPECT_EQ(result_options, want);
    // The same numbers of sites, written two ways.
    a = {"p", "--alpha", "3e3", "1000.0", "s.txt"};
    EXPECT_EQ(take_leading_options(a), "");
    // The record is written from the parsed numbers, not from the words typed, so 3e3 becomes 3000
    // and 1000.0 becomes 1000.
    EXPECT_EQ(result_options, (std::vector<std::string>{"--alpha", "3000", "1000"}));
    // The resamples of a bootstrap change its results.
    a = {"p", "--replicates", "boot.sfs", "--threads", "2", "s.txt"};
    EXPECT_EQ(take_leading_options(a), "");
    EXPECT_EQ(a, (std::vector<std::string>{"p", "s.txt"}));
    EXPECT_EQ(replicates_filename, "boot.sfs");
    EXPECT_EQ(result_options, (std::vector<std::string>{"--replicates", "boot.sfs"}));
    // With --neutral-data, before it or after it, two files.
    for (const auto& given : {std::vector<std::string>{"p", "--replicates", "s.boot", "n.boot", "--neutral-data", "10", "20", "s.txt"},
                              std::vector<std::string>{"p", "--neutral-data", "10", "20", "--replicates", "s.boot", "n.boot", "s.txt"}}) {
        // How many names --replicates takes depends on --neutral-data, even when that comes later
        // on the line. If the later option were overlooked, n.boot would be left standing as the
        // settings file.
        a = given;
        EXPECT_EQ(take_leading_options(a), "");
        EXPECT_EQ(a, (std::vector<std::string>{"p", "s.txt"}));
        EXPECT_EQ(replicates_filename, "s.boot");
        EXPECT_EQ(replicates_neutral_filename, "n.boot");
        EXPECT_EQ(result_options, (std::vector<std::string>{"--neutral-data", "10", "20", "--replicates", "s.boot", "n.boot"}));
    }
    // Ends without options, so that the file names set above do not reach later tests.
    a = {"p", "s.txt"};
    EXPECT_EQ(take_leading_options(a), "");
}

// --check-grid takes nothing; --decade-pieces an optional bound on |gamma|
// (1e4 without one). Both change results, so a checkpoint names them, the
// bound in the one written form of its double.
TEST(LeadingOptions, CheckGridAndDecadePieces) {
    // The rows are run in order on the same globals, so one without --check-grid that follows one
    // with it also shows that the flag is cleared again.
    struct Case {
        std::vector<std::string> args, rest;
        bool check;
        double bound;  // 0: off
        std::vector<std::string> result;
    } cases[] = {
        {{"p", "s.txt"}, {"p", "s.txt"}, false, 0, {}},
        {{"p", "--check-grid", "s.txt"}, {"p", "s.txt"}, true, 0, {"--check-grid"}},
        {{"p", "--decade-pieces", "s.txt"}, {"p", "s.txt"}, false, 1e4, {"--decade-pieces", "10000"}},
        {{"p", "--decade-pieces", "1e6", "s.txt"}, {"p", "s.txt"}, false, 1e6,
         {"--decade-pieces", "1000000"}},
        {{"p", "--decade-pieces", "2.5e-5", "--check-grid", "s.txt"}, {"p", "s.txt"}, true, 2.5e-5,
         {"--check-grid", "--decade-pieces", "2.5000000000000001e-05"}},
        {{"p", "--decade-pieces", "--", "100"}, {"p", "100"}, false, 1e4, {"--decade-pieces", "10000"}},
        {{"p", "--decade-pieces"}, {"p"}, false, 1e4, {"--decade-pieces", "10000"}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        std::vector<std::string> a = c.args;
        ASSERT_EQ(take_leading_options(a), "");
        EXPECT_EQ(a, c.rest);
        EXPECT_EQ(check_grid, c.check);
        EXPECT_EQ(decade_pieces_bound, c.bound);
        // The bound is recorded even when it was not typed, so a bare --decade-pieces gives 10000.
        // The pair --decade-pieces 2.5e-5 --check-grid comes out with --check-grid first.
        EXPECT_EQ(result_options, c.result);
    }
    std::vector<std::string> none = {"p", "s.txt"};
    EXPECT_EQ(take_leading_options(none), "");
}

// Besides bad values the rows cover spelling and place. --thread is unknown, as names are not
// completed from a prefix; 02 is no level although its value is 2; a thread count of twenty
// digits, too large for 64 bits, must be refused and not wrap round. After -- a settings file may
// be called --s.txt, but a further -- behind it is refused.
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
        {{"p", "--alpha", "3000"}, kAlphaBad},
        {{"p", "--alpha", "3000", "0", "s"}, kAlphaBad},
        {{"p", "--alpha", "-1", "10", "s"}, kAlphaBad},
        {{"p", "--alpha", "3000", "1e3x", "s"}, kAlphaBad},
        {{"p", "--alpha", "inf", "10", "s"}, kAlphaBad},
        {{"p", "--alpha", "nan", "10", "s"}, kAlphaBad},
        {{"p", "--alpha", "1", "2", "--alpha", "1", "2", "s"}, "Error: --alpha given twice\n"},
        {{"p", "--surface"}, "Error: --surface needs a file name\n"},
        {{"p", "--surface", "", "s"}, "Error: --surface needs a file name\n"},
        {{"p", "--surface", "--threads", "2", "s"}, "Error: --surface needs a file name\n"},
        {{"p", "--surface", "a", "--surface", "b", "s"}, "Error: --surface given twice\n"},
        {{"p", "--checkpoint", "--threads", "2", "s"},
         "Error: --checkpoint needs the name of a checkpoint file\n"},
        {{"p", "--checkpoint"}, "Error: --checkpoint needs the name of a checkpoint file\n"},
        {{"p", "--checkpoint", "", "s"}, "Error: --checkpoint needs the name of a checkpoint file\n"},
        {{"p", "--replicates", "--threads", "2", "s"}, kReplicatesBad},
        {{"p", "--neutral-data", "10", "20", "--replicates", "a", "--threads", "2", "s"}, kReplicatesBad},
        {{"p", "--replicates", "a", "--replicates", "b", "s"}, "Error: --replicates given twice\n"},
        {{"p", "--check-grid", "--check-grid", "s"}, "Error: --check-grid given twice\n"},
        {{"p", "--decade-pieces", "1e-5", "s"}, kPiecesBad},  // no decade below the bound
        {{"p", "--decade-pieces", "2e12", "s"}, kPiecesBad},
        {{"p", "--decade-pieces", "0", "s"}, kPiecesBad},
        {{"p", "--decade-pieces", "-100", "s"}, kPiecesBad},
        {{"p", "--decade-pieces", "inf", "s"}, kPiecesBad},
        {{"p", "--decade-pieces", "--decade-pieces", "s"}, "Error: --decade-pieces given twice\n"},
        {{"p", "--watchdog"}, kWatchdogBad},
        {{"p", "--watchdog", "-1", "s"}, kWatchdogBad},
        {{"p", "--watchdog", "1.5", "s"}, kWatchdogBad},
        {{"p", "--misid", "0", "0.1"}, kMisidBad},
        {{"p", "--misid", "0.2", "0.1", "4", "s"}, kMisidBad},
        {{"p", "--misid", "-0.01", "0.1", "4", "s"}, kMisidBad},
        {{"p", "--misid", "0", "0.6", "4", "s"}, kMisidBad},
        {{"p", "--misid", "0", "nan", "4", "s"}, kMisidBad},
        {{"p", "--misid", "0", "0.1", "2.5", "s"}, kMisidBad},
        {{"p", "--misid", "0", "0.1", "-1", "s"}, kMisidBad},
        {{"p", "--misid", "0", "0.1", "100001", "s"}, kMisidBad},
        {{"p", "--misid", "0", "0.1x", "4", "s"}, kMisidBad},
        {{"p", "--misid", "0", "0", "0", "--misid", "0", "0", "0", "s"}, "Error: --misid given twice\n"},
        {{"p", "--threads", "2", "--accurate", "4", "s"}, "Error: the level of --accurate is 2 or 3\n"},
        {{"p", "--accurate", "1", "s"}, "Error: the level of --accurate is 2 or 3\n"},
        {{"p", "--accurate", "02", "s"}, "Error: the level of --accurate is 2 or 3\n"},
        // After the settings file every name is a file: one that begins with
        // "--" is an option in the wrong place.
        {{"p", "s.txt", "--threads", "3"},
         "Error: --threads comes after the settings file; options come before the settings file\n"},
        {{"p", "--threads", "2", "s.txt", "o.txt", "--surface", "f.tsv", "n.txt"},
         "Error: --surface comes after the settings file; options come before the settings file\n"},
        {{"p", "--", "--s.txt", "o.txt", "--"},
         "Error: -- comes after the settings file; options come before the settings file\n"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<std::string> a = c.args;
        // The whole text is compared, newline included, so a row passes only if the intended check
        // refused it and not another one. The globals are not looked at after a refusal.
        EXPECT_EQ(take_leading_options(a), c.message);
    }
}

// --help and --version stop the reading where they stand; the help text has
// a line for every option of the table.
TEST(LeadingOptions, HelpAndVersion) {
    // The first of the two requests wins: --version --help gives Version. Words behind it are not
    // examined, which is why --bogus brings no error about an unknown option.
    struct Case {
        std::vector<std::string> args;
        InfoRequest info;
    } cases[] = {
        {{"p", "--help"}, InfoRequest::Help},
        {{"p", "--threads", "2", "--version", "--bogus"}, InfoRequest::Version},
        {{"p", "--version", "--help"}, InfoRequest::Version},
        {{"p", "--", "--help"}, InfoRequest::None},  // a settings file named --help
        {{"p", "s.txt", "o.txt"}, InfoRequest::None},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        // Starts from a value other than None, so the rows that expect None pass only if the call
        // itself writes it.
        InfoRequest info = InfoRequest::Help;
        std::vector<std::string> a = c.args;
        EXPECT_EQ(take_leading_options(a, &info), "");
        EXPECT_EQ(info, c.info);
    }
    const std::string help = help_text("dfescan");
    for (const std::string& name : leading_option_names()) {
        SCOPED_TRACE(name);
        // The leading newline and two spaces tie the match to the start of a help line, and the
        // space after the name keeps a longer option with the same beginning from counting as this
        // one.
        EXPECT_NE(help.find("\n  " + name + " "), std::string::npos);
    }
    EXPECT_NE(help.find("neut_sfs_filename\n"), std::string::npos);
    // rfind with position 0 can match only at the very start, so this tests that the text begins
    // with the program name and a space, and leaves the version itself open.
    EXPECT_EQ(version_text("dfescan-mpi").rfind("dfescan-mpi ", 0), 0u);
    // The directories of the first argument are dropped; the other arguments play no part in the
    // name.
    EXPECT_EQ(program_name({"/usr/local/bin/dfescan-mpi", "s"}), "dfescan-mpi");
}

}  // namespace
}  // namespace dfe
