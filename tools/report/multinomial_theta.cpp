/*
 * Obtains theta for a fit by running the program once more, as a child process, at the best point.
 * multinomial_theta first turns away the cases it cannot repeat, then writes the text from
 * settings_at_fit into a scratch folder, waits for the child and reads its expected spectrum back.
 * The theta of that run is finally scaled by the ratio of the observed to the expected total. The
 * refusals and failures it tests for come back as a sentence in why_not.
 */
#include "multinomial_theta.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "range_ends.h"
#include "tool_error.h"

extern char** environ;

namespace dfetools {

namespace {

// "TAU = 1 2 3" and "TAU=1" both give "TAU". A line without a separator is its own key, and one
// that starts with a blank gives an empty key, so settings_at_fit copies it unchanged.
std::string key_of(const std::string& line) {
    const std::size_t end = line.find_first_of(" \t=");
    return line.substr(0, end);
}

// Equal ends make a single-value range, so the rerun has nothing to search: key P gives "P x x 1",
// the others "TAU = x x 1".
std::string range_line(const std::string& key, double v) {
    const std::string x = exact_number(v);
    return key + (key == "P" ? " " : " = ") + x + " " + x + " 1";
}

// Removes the folder and what it holds when the estimate is done.
struct ScratchFolder {
    std::filesystem::path path;
    ~ScratchFolder() {
        std::error_code ignored;
        // The error_code overload keeps a failed removal from throwing, which inside a destructor
        // would end the process.
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
};

}  // namespace

std::string settings_at_fit(const std::string& settings_text, const RunSettings& s, const FitRecord& fit) {
    // Settings order of the demography: TAU, OMEGA, TAU_B, OMEGA_B, TAU_B2, OMEGA_B2.
    static const char* const kKeys[] = {"TAU", "OMEGA", "TAU_B", "OMEGA_B", "TAU_B2", "OMEGA_B2"};
    const double best[] = {fit.TAU, fit.OMEGA, fit.TAU_B, fit.OMEGA_B, fit.TAU_B2, fit.OMEGA_B2};
    std::istringstream in(settings_text);
    std::string line, out;
    int p_line = 0;
    while (std::getline(in, line)) {
        const std::string key = key_of(line);
        // One epoch touches none of these keys, two epochs the first two, three the first four.
        // The arrays hold six entries, so num_epochs must not exceed 4.
        for (int k = 0; k < 2 * (s.num_epochs - 1); k++)
            if (key == kKeys[k]) line = range_line(key, nearest_visited(s.demography[k], best[k]));
        // P lines all share one key, so they are matched by order: the first takes params[0], the
        // second params[1]. Lines beyond num_dims or beyond the fitted values stay as they are.
        if (key == "P" && p_line < s.num_dims && static_cast<std::size_t>(p_line) < fit.params.size()) {
            line = range_line(key, nearest_visited(s.p[p_line], fit.params[static_cast<std::size_t>(p_line)]));
            p_line++;
        }
        // These keys are replaced only where the settings have them; a missing one is not added.
        if (key == "read_in_snps") line = "read_in_snps = 0";
        if (key == "run_type") line = "run_type = 1";
        if (key == "input_grids") line = "input_grids = 0";
        if (key == "output_grids") line = "output_grids = 0";
        out += line + "\n";
    }
    return out;
}

// Follows the link to the running binary, so the working directory and PATH play no part. Where
// /proc is absent the result is "", which multinomial_theta reports as a program not found.
std::string program_beside_report() {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return "";
    return (self.parent_path() / "dfescan").string();
}

ThetaEstimate multinomial_theta(const ReportInput& in, const std::string& neutral_path, const std::string& program) {
    ThetaEstimate est;
    const RunSettings& s = in.settings;
    // The output must hold at least one fit, as back() on an empty vector is undefined.
    const FitRecord& fit = in.output.fits.back();
    if ((s.distrib == 6 || s.distrib == 9) && neutral_path.empty()) {
        est.why_not = "give the run's neutral spectrum with --neutral FILE (distributions 6 and 9 add it to the "
                      "expected spectrum)";
        return est;
    }
    if (!in.output.options.empty()) {
        std::string words;
        for (const auto& w : in.output.options) words += (words.empty() ? "" : " ") + w;
        est.why_not = "the run's leading options (" + words + ") shape the expected spectrum, which the "
                      "recomputation does not repeat";
        return est;
    }
    if (program.empty() || ::access(program.c_str(), X_OK) != 0) {
        est.why_not = "the program dfescan is not found beside dfescan-report";
        return est;
    }
    std::ifstream settings_file(in.settings_path, std::ios::binary);
    std::ostringstream settings_text;
    settings_text << settings_file.rdbuf();

    std::string tmpl = (std::filesystem::temp_directory_path() / "dfescan-report-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs a writable string, which afterwards
    // holds the folder's real name.
    if (!::mkdtemp(&tmpl[0])) {
        est.why_not = "no temporary folder could be made";
        return est;
    }
    // From here on every return removes the folder through the destructor.
    ScratchFolder scratch{tmpl};
    const auto settings = scratch.path / "settings.txt", output = scratch.path / "output.txt";
    std::string neutral = neutral_path;
    // The unnamed stream closes at the end of this statement, so the file is complete before the
    // child opens it.
    std::ofstream(settings, std::ios::binary) << settings_at_fit(settings_text.str(), s, fit);
    // Codes 6 and 9 have already returned when no neutral file was given, so zeros for entries 1
    // to samplesize can fill the argument here.
    if (neutral.empty()) {
        neutral = (scratch.path / "neutral.sfs").string();
        std::ofstream zeros(neutral);
        for (int j = 1; j <= s.samplesize; j++) zeros << "0\n";
    }

    // The program's own messages are not the report's: both streams go to
    // /dev/null, and its exit status says whether it ran.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // Named strings, because argv holds bare pointers into them that must stay valid through the
    // spawn.
    const std::string settings_arg = settings.string(), output_arg = output.string();
    std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>(settings_arg.c_str()),
                               const_cast<char*>(output_arg.c_str()), const_cast<char*>(neutral.c_str()), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // The order matters: waitpid runs only if a child was started, and the exit status is read
    // only if it exited normally. A child ended by a signal counts as a failure.
    if (spawned != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        est.why_not = "the program could not compute the expected spectrum at the best point (run it on the "
                      "settings with the best values to see why)";
        return est;
    }
    RunOutput at_fit;
    // An unreadable output is not reported here; at_fit then keeps its initial state and the size
    // check below gives the reason.
    try {
        at_fit = read_run_output(output_arg, s.num_dims);
    } catch (const ToolError&) {
    }
    const int n = s.samplesize;
    if (at_fit.report_expected.size() != static_cast<std::size_t>(n) + 1 ||
        fit.expected.size() != static_cast<std::size_t>(n) + 1) {
        est.why_not = "the program wrote no expected spectrum at the best point";
        return est;
    }
    // T over the likelihood bins before rescaling; N the observed total
    // over them (the rescaled expected lines sum to it as well).
    const int last = (s.fixed == 1 || s.fixed == 2) ? n : n - 1;
    double total = 0, observed = 0;
    for (int k = 1; k <= last; k++) {
        total += at_fit.report_expected[static_cast<std::size_t>(k)];
        observed += in.has_observed ? in.observed[static_cast<std::size_t>(k)] : fit.expected[static_cast<std::size_t>(k)];
    }
    // Guards the division below; the negated form also catches a NaN total.
    if (!(total > 0)) {
        est.why_not = "the expected total at the best point is not above 0";
        return est;
    }
    est.computed = true;
    // Expected counts grow in proportion to theta, so matching the totals rescales it: THETA 0.01
    // with an expected total of 50 and 2000 observed gives 0.01 * 2000 / 50 = 0.4.
    est.theta = at_fit.THETA * observed / total;
    return est;
}

}  // namespace dfetools
