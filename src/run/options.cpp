#include "run/options.h"

#include <sched.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "dfescan_version.h"
#include "likelihood/decade_pieces.h"
#include "numeric/errors.h"
#include "state/state.h"

namespace dfe {

namespace {

// One leading option. `take` reads the option's values from args[at...]
// (the option itself is args[at - 1]) and returns how many it used, or -1
// when they are missing or malformed; `bad` is the message for that case.
struct LeadingOption {
    const char* name;
    int (*take)(const std::vector<std::string>& args, std::size_t at);
    const char* bad;
    void (*set_default)();
    // The option as a checkpoint names it: its name and its values in one
    // written form (so that "--accurate" and "--accurate 2" are the same
    // run). None for an option that changes neither results nor outputs, so
    // that a checkpoint written with it serves a run without it.
    std::vector<std::string> (*as_result)() = nullptr;
};

// A whole number in [lo, hi], the whole string.
bool whole_number(const std::string& v, long lo, long hi, long* out) {
    if (v.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(v.c_str(), &end, 10);
    if (*end != '\0' || errno != 0 || n < lo || n > hi) return false;
    *out = n;
    return true;
}

void default_threads() {
    // Every core this process may run on (a batch system's CPU set, for
    // one), else every core of the machine.
    num_threads = 0;
    cpu_set_t cpus;
    if (sched_getaffinity(0, sizeof cpus, &cpus) == 0) num_threads = CPU_COUNT(&cpus);
    if (num_threads < 1) num_threads = static_cast<int>(std::thread::hardware_concurrency());
    // Several processes of one run on this machine share its cores.
    if (ranks_on_node > 1) num_threads /= ranks_on_node;
    if (num_threads < 1) num_threads = 1;
}

int take_threads(const std::vector<std::string>& args, std::size_t at) {
    long n = 0;
    if (at >= args.size() || !whole_number(args[at], 1, 4096, &n)) return -1;
    num_threads = static_cast<int>(n);
    return 1;
}

void default_accurate() { accurate_level = 0; }

// The level is optional: "--accurate" alone uses two grids, "--accurate 3"
// three ("--accurate 2" says the default level). A word of digits after it
// is taken for a level, so that "--accurate 4" is refused as a level rather
// than read as the name of a settings file; any other word is the next
// argument.
int take_accurate(const std::vector<std::string>& args, std::size_t at) {
    accurate_level = 2;
    if (at >= args.size() || args[at].empty() ||
        args[at].find_first_not_of("0123456789") != std::string::npos)
        return 0;
    if (args[at] != "2" && args[at] != "3") return -1;
    accurate_level = args[at][0] - '0';
    return 1;
}

// A finite number above 0, the whole string.
bool positive_number(const std::string& v, double* out) {
    if (v.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const double x = std::strtod(v.c_str(), &end);
    if (*end != '\0' || errno != 0 || !std::isfinite(x) || !(x > 0)) return false;
    *out = x;
    return true;
}

// L_SELECTED L_NEUTRAL: two numbers of sites above 0, into *selected and
// *neutral and *given set; -1 when they are missing or malformed.
int take_site_numbers(const std::vector<std::string>& args, std::size_t at, double* selected,
                      double* neutral, bool* given) {
    if (at + 1 >= args.size() || !positive_number(args[at], selected) ||
        !positive_number(args[at + 1], neutral))
        return -1;
    *given = true;
    return 2;
}

void default_alpha() {
    alpha_requested = false;
    alpha_sites_selected = alpha_sites_neutral = 0;
}

int take_alpha(const std::vector<std::string>& args, std::size_t at) {
    return take_site_numbers(args, at, &alpha_sites_selected, &alpha_sites_neutral, &alpha_requested);
}

void default_neutral_data() {
    neutral_data_requested = false;
    neutral_sites_selected = neutral_sites_neutral = 0;
}

int take_neutral_data(const std::vector<std::string>& args, std::size_t at) {
    return take_site_numbers(args, at, &neutral_sites_selected, &neutral_sites_neutral,
                             &neutral_data_requested);
}

// A finite number in [0, 0.5], the whole string: a share of misoriented
// sites (a share above one half would swap the meaning of the orientation).
bool misid_share(const std::string& v, double* out) {
    if (v.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const double x = std::strtod(v.c_str(), &end);
    if (*end != '\0' || errno != 0 || !std::isfinite(x) || !(x >= 0) || !(x <= 0.5)) return false;
    *out = x + 0.0;  // -0 is written as 0
    return true;
}

void default_misid() {
    misid_requested = false;
    misid_lo = misid_hi = 0;
    misid_steps = 0;
    MISID = 0;
}

int take_misid(const std::vector<std::string>& args, std::size_t at) {
    long k = 0;
    if (at + 2 >= args.size() || !misid_share(args[at], &misid_lo) ||
        !misid_share(args[at + 1], &misid_hi) || !(misid_lo <= misid_hi) ||
        !whole_number(args[at + 2], 0, 100000, &k))
        return -1;
    misid_steps = static_cast<int>(k);
    misid_requested = true;
    MISID = misid_lo;
    return 3;
}

// A file name into *name; one that begins with "--" is taken for a
// forgotten name followed by the next option.
int take_file_name(const std::vector<std::string>& args, std::size_t at, std::string* name) {
    if (at >= args.size() || args[at].empty() || args[at].compare(0, 2, "--") == 0) return -1;
    *name = args[at];
    return 1;
}

void default_surface() { surface_filename.clear(); }

int take_surface(const std::vector<std::string>& args, std::size_t at) {
    return take_file_name(args, at, &surface_filename);
}

void default_checkpoint() { checkpoint_filename.clear(); }

int take_checkpoint(const std::vector<std::string>& args, std::size_t at) {
    return take_file_name(args, at, &checkpoint_filename);
}

void default_refine() {
    refine_requested = false;
    refine_max_evaluations = 400;
}

// MAXEVAL is optional, as the level of --accurate is: a word of digits after
// --refine is taken for it (so that "--refine 0" is refused rather than read
// as a settings file named 0); any other word is the next argument.
int take_refine(const std::vector<std::string>& args, std::size_t at) {
    refine_requested = true;
    refine_max_evaluations = 400;
    if (at >= args.size() || args[at].empty() ||
        args[at].find_first_not_of("0123456789") != std::string::npos)
        return 0;
    long n = 0;
    if (!whole_number(args[at], 1, 1000000, &n)) return -1;
    refine_max_evaluations = static_cast<int>(n);
    return 1;
}

void default_replicates() {
    replicates_filename.clear();
    replicates_neutral_filename.clear();
}

// Whether --neutral-data is among the leading options. The word can be
// nothing else before a lone "--": no value of a leading option begins with
// "--", and a word after the settings file that does is refused.
bool neutral_data_given(const std::vector<std::string>& args) {
    for (std::size_t i = 1; i < args.size() && args[i] != "--"; i++)
        if (args[i] == "--neutral-data") return true;
    return false;
}

// One file of selected resamples; with --neutral-data (given before or
// after it) the file of neutral resamples follows.
int take_replicates(const std::vector<std::string>& args, std::size_t at) {
    if (take_file_name(args, at, &replicates_filename) < 0) return -1;
    if (!neutral_data_given(args)) return 1;
    if (take_file_name(args, at + 1, &replicates_neutral_filename) < 0) return -1;
    return 2;
}

// Ten minutes: far beyond the time a rank needs to answer, short beside the
// time limits of batch jobs.
void default_watchdog() { watchdog_seconds = 600; }

int take_watchdog(const std::vector<std::string>& args, std::size_t at) {
    long n = 0;
    if (at >= args.size() || !whole_number(args[at], 0, 1000000000, &n)) return -1;
    watchdog_seconds = n;
    return 1;
}

void default_check_grid() { check_grid = false; }

int take_check_grid(const std::vector<std::string>&, std::size_t) {
    check_grid = true;
    return 0;
}

void default_decade_pieces() { decade_pieces_bound = 0; }

// The bound is optional: "--decade-pieces" alone reaches |gamma| = 1e4, a
// number after it (above 1e-5, at most 1e12) is the bound, and anything else
// is the next argument.
int take_decade_pieces(const std::vector<std::string>& args, std::size_t at) {
    decade_pieces_bound = kDecadePiecesDefaultBound;
    double bound = 0;
    if (at >= args.size() || !positive_number(args[at], &bound)) {
        // A word that reads as a number but is out of range is a mistake,
        // not a file name.
        if (at < args.size() && !args[at].empty()) {
            char* end = nullptr;
            (void)std::strtod(args[at].c_str(), &end);
            if (*end == '\0') return -1;
        }
        return 0;
    }
    if (!(bound > kDecadePiecesStart) || bound > kDecadePiecesMaxBound) return -1;
    decade_pieces_bound = bound;
    return 1;
}

std::vector<std::string> check_grid_result() { return {"--check-grid"}; }

std::vector<std::string> decade_pieces_result() {
    return {"--decade-pieces", format("%.17g", decade_pieces_bound)};
}

std::vector<std::string> accurate_result() { return {"--accurate", std::to_string(accurate_level)}; }

std::vector<std::string> alpha_result() {
    // Each number with 17 significant digits: the double it was read as.
    return {"--alpha", format("%.17g", alpha_sites_selected), format("%.17g", alpha_sites_neutral)};
}

std::vector<std::string> neutral_data_result() {
    return {"--neutral-data", format("%.17g", neutral_sites_selected),
            format("%.17g", neutral_sites_neutral)};
}

// One written form: "--refine" and "--refine 400" are the same run.
std::vector<std::string> refine_result() {
    return {"--refine", std::to_string(refine_max_evaluations)};
}

std::vector<std::string> surface_result() { return {"--surface", surface_filename}; }

std::vector<std::string> replicates_result() {
    std::vector<std::string> r{"--replicates", replicates_filename};
    if (!replicates_neutral_filename.empty()) r.push_back(replicates_neutral_filename);
    return r;
}

std::vector<std::string> misid_result() {
    return {"--misid", format("%.17g", misid_lo), format("%.17g", misid_hi),
            std::to_string(misid_steps)};
}

const LeadingOption kOptions[] = {
    {"--threads", take_threads, "Error: --threads needs a whole number of threads from 1 to 4096\n",
     default_threads},
    {"--checkpoint", take_checkpoint, "Error: --checkpoint needs the name of a checkpoint file\n",
     default_checkpoint},
    {"--accurate", take_accurate, "Error: the level of --accurate is 2 or 3\n", default_accurate,
     accurate_result},
    {"--alpha", take_alpha,
     "Error: --alpha needs two numbers of sites above 0: L_SELECTED L_NEUTRAL\n", default_alpha,
     alpha_result},
    {"--surface", take_surface, "Error: --surface needs a file name\n", default_surface,
     surface_result},
    {"--neutral-data", take_neutral_data,
     "Error: --neutral-data needs two numbers of sites above 0: L_SELECTED L_NEUTRAL\n",
     default_neutral_data, neutral_data_result},
    {"--replicates", take_replicates, "Error: --replicates needs the name of a file of spectra (with --neutral-data two: "
     "SELECTED_FILE NEUTRAL_FILE)\n",
     default_replicates, replicates_result},
    {"--watchdog", take_watchdog,
     "Error: --watchdog needs a whole number of seconds from 0 to 1000000000\n", default_watchdog},
    {"--misid", take_misid,
     "Error: --misid needs LO HI K: shares with 0 <= LO <= HI <= 0.5 and a whole number of "
     "intervals K from 0 to 100000\n",
     default_misid, misid_result},
    {"--refine", take_refine, "Error: MAXEVAL of --refine is a whole number from 1 to 1000000\n",
     default_refine, refine_result},
    {"--check-grid", take_check_grid, "", default_check_grid, check_grid_result},
    {"--decade-pieces", take_decade_pieces,
     "Error: --decade-pieces takes a bound on |gamma| above 1e-05 and at most 1e+12\n",
     default_decade_pieces, decade_pieces_result},
};

// One line of the help text for each option of the table, in its order.
struct OptionHelp {
    const char* name;
    const char* line;
};

const OptionHelp kOptionHelp[] = {
    {"--threads", "  --threads N                   threads to compute with (default: every core it may use)\n"},
    {"--checkpoint", "  --checkpoint FILE             keep completed demographic points in FILE; resume from it\n"},
    {"--accurate", "  --accurate [2|3]              spectra extrapolated over 2 (default) or 3 frequency grids\n"},
    {"--alpha", "  --alpha L_SELECTED L_NEUTRAL  share of adaptive substitutions, from the numbers of sites\n"},
    {"--surface", "  --surface FILE                every likelihood evaluation of the search as a row of FILE\n"},
    {"--neutral-data", "  --neutral-data L_SELECTED L_NEUTRAL\n"
                       "                                the neutral file is the observed spectrum of L_NEUTRAL\n"
                       "                                neutral sites: one demography, theta fitted\n"},
    {"--replicates", "  --replicates FILE [NEUTRAL_FILE]\n"
                     "                                run type 3: the resamples are FILE's spectra, one a line\n"
                     "                                (and NEUTRAL_FILE's, which --neutral-data needs)\n"},
    {"--watchdog", "  --watchdog SECONDS            dfescan-mpi: end the job when a rank keeps a point this long\n"
                   "                                and 10 times the longest point (default 600; 0: never)\n"},
    {"--misid", "  --misid LO HI K               fit the share of misoriented sites on K + 1 values LO..HI\n"},
    {"--refine", "  --refine [MAXEVAL]            search on from the best grid point to the optimum between\n"
                 "                                grid points (a settings file named like a number needs --)\n"},
    {"--check-grid",
     "  --check-grid                  check a loaded grid file against this run; afresh if it differs\n"},
    {"--decade-pieces",
     "  --decade-pieces [BOUND]       integration pieces one per decade of |gamma|, 1e-5 to BOUND (1e4)\n"},
};

bool information_option(const std::string& a, InfoRequest* info) {
    if (a == "--help") *info = InfoRequest::Help;
    else if (a == "--version") *info = InfoRequest::Version;
    else return false;
    return true;
}

}  // namespace

std::vector<std::string> leading_option_names() {
    std::vector<std::string> names;
    for (const auto& o : kOptions) names.emplace_back(o.name);
    return names;
}

std::string program_name(const std::vector<std::string>& args) {
    if (args.empty() || args[0].empty()) return "dfescan";
    const std::size_t slash = args[0].rfind('/');
    return slash == std::string::npos ? args[0] : args[0].substr(slash + 1);
}

std::string usage_lines(const std::string& program) {
    return "Usage: " + program +
           " [options] settings_filename output_filename [input_snps_filename]\n"
           "       [input_grid_filename] [output_grid_filename] neut_sfs_filename\n";
}

std::string help_text(const std::string& program) {
    std::string text = usage_lines(program) +
                       "  settings_filename     the settings file\n"
                       "  output_filename       the results; written once every input has been read\n"
                       "  input_snps_filename   the observed spectrum; only with read_in_snps = 1\n"
                       "  input_grid_filename   a grid file to load; only with input_grids = 1\n"
                       "  output_grid_filename  the grid file to write; only with output_grids = 1\n"
                       "  neut_sfs_filename     the neutral expected spectrum; always last\n"
                       "Options, before the settings file, in any order, each at most once:\n";
    for (const auto& o : kOptions)
        for (const auto& h : kOptionHelp)
            if (std::strcmp(h.name, o.name) == 0) text += h.line;
    text += "  --help                        this text\n"
            "  --version                     the version\n"
            "  --                            ends the options\n";
    return text;
}

std::string version_text(const std::string& program) {
    return program + " " + DFESCAN_VERSION + "\n";
}

std::string take_leading_options(std::vector<std::string>& args, InfoRequest* info) {
    if (info) *info = InfoRequest::None;
    for (const auto& o : kOptions) o.set_default();
    result_options.clear();
    std::vector<bool> seen(sizeof kOptions / sizeof kOptions[0], false);
    std::size_t i = 1;
    while (i < args.size() && args[i].compare(0, 2, "--") == 0) {
        if (args[i] == "--") {
            i++;
            break;
        }
        if (info && information_option(args[i], info)) return "";
        std::size_t k = 0;
        while (k < seen.size() && args[i] != kOptions[k].name) k++;
        if (k == seen.size()) return "Error: unknown option " + args[i] + "\n";
        if (seen[k]) return "Error: " + args[i] + " given twice\n";
        seen[k] = true;
        const int used = kOptions[k].take(args, i + 1);
        if (used < 0) return kOptions[k].bad;
        i += 1 + static_cast<std::size_t>(used);
    }
    // In the table's order, so that the order in which they were given does
    // not matter.
    for (std::size_t k = 0; k < seen.size(); k++) {
        if (!seen[k] || !kOptions[k].as_result) continue;
        const std::vector<std::string> r = kOptions[k].as_result();
        result_options.insert(result_options.end(), r.begin(), r.end());
    }
    args.erase(args.begin() + 1, args.begin() + static_cast<std::ptrdiff_t>(i));
    // A name after the settings file that begins with "--" is an option in
    // the wrong place (or a forgotten name before one): taken as a file, it
    // would be created, or read, under that name.
    for (std::size_t k = 2; k < args.size(); k++)
        if (args[k].compare(0, 2, "--") == 0)
            return "Error: " + args[k] + " comes after the settings file; options come before the "
                   "settings file\n";
    return "";
}

}  // namespace dfe
