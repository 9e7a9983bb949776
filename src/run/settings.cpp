#include "run/settings.h"

#include <sys/time.h>

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "files/grid_file.h"
#include "files/input.h"
#include "files/output.h"
#include "likelihood/decade_pieces.h"
#include "likelihood/search.h"
#include "numeric/arrays.h"
#include "numeric/errors.h"
#include "run/options.h"
#include "spectrum/cache.h"
#include "state/state.h"

namespace dfe {

const char* const kUsage =
    "Usage: settings_filename output_filename [input_snps_filename input_grid_filename "
    "output_grid_filename]\n";

void wall_clock(long long* sec, long long* usec) {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    *sec = tv.tv_sec;
    *usec = tv.tv_usec;
}

namespace {

// The usage line is a fixed text that leaves out the neutral spectrum file;
// the whole command line, with that file in its place, goes to standard
// error beside it.
[[noreturn]] void usage_error(const Startup& st) {
    const std::string program = program_name(st.args);
    std::fprintf(stderr, "%s(%s --help explains every name and option)\n",
                 usage_lines(program).c_str(), program.c_str());
    fatal("%s", kUsage);
}

}  // namespace

std::string take_argument(Startup& st) {
    if (st.next_arg >= static_cast<int>(st.args.size())) usage_error(st);
    return st.args[static_cast<std::size_t>(st.next_arg++)];
}

namespace {

using File = InputFile;

// The settings file being read: its name (for the messages) and its whole
// text, which the fixed-format reads take from a stream over it, so that the
// place where a read starts gives its line.
struct SettingsText {
    std::string name;
    std::string text;
    std::FILE* stream = nullptr;
    bool end_said = false;  // the end of the file has been reported
};
SettingsText g_settings;

bool is_blank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// A warning about the settings file: on standard output with the others,
// and again on standard error, where the progress lines do not bury it.
void settings_warning(const std::string& text) {
    say_text(text);
    std::fputs(text.c_str(), stderr);
}

// The line (from 1) of the character at `at` of the settings text.
int line_at(std::size_t at) {
    int line = 1;
    for (std::size_t i = 0; i < at && i < g_settings.text.size(); i++)
        if (g_settings.text[i] == '\n') line++;
    return line;
}

// The word at `at` as a message shows it: from the start of the key it
// stands in (a failed read may have taken the first letters of a key) to the
// next blank or '='.
std::string word_at(std::size_t at) {
    const std::string& t = g_settings.text;
    std::size_t start = at;
    while (start > 0 && (std::isalpha(static_cast<unsigned char>(t[start - 1])) || t[start - 1] == '_'))
        start--;
    std::size_t end = at;
    while (end < t.size() && !is_blank(t[end]) && t[end] != '=') end++;
    if (end == at && at < t.size()) end = at + 1;  // a lone '='
    return shown_in_message(t.substr(start, end - start));
}

// The settings file is read in one fixed order of keys. Before each keyed
// read this checks that the text where the read starts holds the key its
// format expects (the format's text before the first conversion, a blank
// in it standing for any run of white space, as the read itself matches
// it). Where it does not, the read assigns nothing and the setting keeps the
// value it had; the line, the key found and the key expected are reported.
// The run goes on, as it always has with such a line: the warning only
// makes it visible.
void check_key(const char* format_text) {
    std::FILE* f = g_settings.stream;
    const std::string& t = g_settings.text;
    const long pos = f ? std::ftell(f) : -1;
    const std::size_t start = pos < 0 ? t.size() : static_cast<std::size_t>(pos);
    const std::string fmt(format_text);
    const std::string key = fmt.substr(0, fmt.find(' '));
    std::size_t at = start;
    bool matches = true;
    for (std::size_t k = 0; k < fmt.size() && fmt[k] != '%'; k++) {
        if (is_blank(fmt[k])) {
            while (at < t.size() && is_blank(t[at])) at++;
        } else if (at < t.size() && t[at] == fmt[k]) {
            at++;
        } else {
            matches = false;
            break;
        }
    }
    if (matches) return;
    std::size_t word = start;
    while (word < t.size() && is_blank(t[word])) word++;
    if (word == t.size()) {
        if (!g_settings.end_said)
            settings_warning(format("Warning: settings file %s ends at line %d, where the key %s "
                                    "was expected; it and every later setting keep their values\n",
                                    g_settings.name.c_str(), line_at(word), key.c_str()));
        g_settings.end_said = true;
        return;
    }
    const std::string found = word_at(word);
    // The read does not skip white space before its key (only the read
    // before it skips what follows its line).
    if (found == key)
        settings_warning(format("Warning: settings file %s, line %d: blank space before the key %s "
                                "stops its read; %s keeps its value\n",
                                g_settings.name.c_str(), line_at(word), key.c_str(), key.c_str()));
    else
        settings_warning(format("Warning: settings file %s, line %d: the key %s stands where the key "
                                "%s was expected; %s keeps its value\n",
                                g_settings.name.c_str(), line_at(word), found.c_str(), key.c_str(),
                                key.c_str()));
}

// A real setting must be a finite number. The formatted read accepts "nan",
// "inf" and literals beyond the range of a double (which become inf); none
// of them is caught by the range checks that follow, and any of them poisons
// every likelihood. The check runs right after the read, so the message comes
// before any later line is read. `key` names the variable as the program
// knows it (minTAU, maxp[1], min_int[0], ...).
void check_finite(const char* key, double v) {
    if (!std::isfinite(v))
        fatal("Error: settings file %s: %s = %f is not a finite number\n",
              g_settings.name.c_str(), key, v);
}

// The fixed-format reads: a blank or line break in a format matches any run
// of white space; a line that does not match leaves its variables unchanged.
// The three values are checked under the names the program knows them by.
void read_triple(std::FILE* f, const char* format_text, const std::string (&keys)[3], double* lo,
                 double* hi, double* count) {
    check_key(format_text);
    // The results are deliberately not tested (see above).
    (void)std::fscanf(f, format_text, lo, hi, count);
    check_finite(keys[0].c_str(), *lo);
    check_finite(keys[1].c_str(), *hi);
    check_finite(keys[2].c_str(), *count);
}

// A range line (TAU, OMEGA_B, ...): its values are min<name>, max<name> and
// step<name>.
void read_range(std::FILE* f, const char* format_text, const char* name, double* lo, double* hi,
                double* count) {
    const std::string key(name);
    read_triple(f, format_text, {"min" + key, "max" + key, "step" + key}, lo, hi, count);
}

// Integer settings are read as integer literals with base prefixes into a
// wider integer, so that a value beyond the range of an int is refused
// rather than wrapped into some other setting.
void read_int(std::FILE* f, const char* format_text, const char* key, int* v) {
    long long wide = *v;
    check_key(format_text);
    (void)std::fscanf(f, format_text, &wide);
    if (wide < INT_MIN || wide > INT_MAX)
        fatal("Error: settings file %s: %s = %lld is out of range\n", g_settings.name.c_str(), key,
              wide);
    *v = static_cast<int>(wide);
}

void read_double(std::FILE* f, const char* format_text, const char* key, double* v) {
    check_key(format_text);
    (void)std::fscanf(f, format_text, v);
    check_finite(key, *v);
}


}  // namespace

int num_dims_of(int code) {
    switch (code) {
    case 0: return 0;
    case 1: case 16: return 1;
    case 2: case 4: case 6: case 9: return 2;
    case 5: case 7: case 8: case 10: case 12: case 17: case 22: return 3;
    case 3: case 13: case 14: return 4;
    case 11: return 5;
    default: return -1;
    }
}

void set_grid_constants(double Ne_value, double THETA_value) {
    const SolverConstants k = grid_constants(Ne_value, THETA_value);
    delx = k.delx;
    delt = k.delt;
    al = k.al;
    be = k.be;
    gam = k.gam;
    gam2 = k.gam2;
    arsize = k.arsize;
}

namespace {

const char* banner() {
    if (TAU < delt || OMEGA == 1) return "RUNNING STATIONARY DEMOGRAPHIC MODEL...\n";
    if ((TAU_B < delt || OMEGA_B == 1) && OMEGA < 1) return "RUNNING POPULATION EXPANSION MODEL...\n";
    if ((TAU_B < delt || OMEGA_B == 1) && OMEGA > 1) return "RUNNING POPULATION CONTRACTION MODEL...\n";
    if (OMEGA_B < 1) return "RUNNING BOTTLENECK MODEL...\n";
    return "RUNNING INVERSE BOTTLENECK MODEL...\n";
}

// Largest value a range reaches in the search (its lower end when degenerate).
double range_top(double lo, double hi) { return hi > lo ? hi : lo; }

// A size at or below 0 for an epoch that lasts would place new mutations
// outside the grid and divide the drift term by zero.
void check_epoch_size(const char* name, double omega_lo, double tau_lo, double tau_hi) {
    if (range_top(tau_lo, tau_hi) > 0 && omega_lo <= 0)
        fatal("Error: %s must be above 0 for an epoch of non-zero length (%s = %f)\n", name, name,
              omega_lo);
}

// One line per integration piece, then an empty line; an unknown type ends
// the run at its line.
void say_integration_plan() {
    for (int k = 0; k < num_pieces; k++) {
        static const char* const names[] = {"midpnt", "midinf", "midexp", "midexpN"};
        if (int_type[k] < 1 || int_type[k] > 4) fatal("ERROR: unknown integration type!\n");
        say("\tqromo1(%lf, %lf, %s)\n", min_int[k], max_int[k], names[int_type[k] - 1]);
    }
    say("\n");
}

// --decade-pieces: the settings' pieces (read and checked all the same) give
// way to one midpoint piece per decade of |gamma|.
void use_decade_pieces() {
    set_integration_pieces(decade_pieces(distrib, decade_pieces_bound));
    say("--decade-pieces: the integration routine will be, in place of the settings' pieces, one "
        "piece per decade of |gamma| from %g to %g:\n",
        kDecadePiecesStart, decade_pieces_bound);
    say_integration_plan();
}

}  // namespace

namespace {

// The line that ended the integration lines, at offset `at` of the text, is
// the read_in_snps line when it begins with 'r' (`taken`, read by its 16th
// character), and is skipped otherwise; either way a key other than
// read_in_snps is reported.
void check_line_key(long at, bool taken) {
    if (at < 0) return;
    const auto start = static_cast<std::size_t>(at);
    std::size_t end = start;
    const std::string& t = g_settings.text;
    while (end < t.size() && !is_blank(t[end]) && t[end] != '=') end++;
    if (t.compare(start, end - start, "read_in_snps") == 0) return;
    const std::string found =
        start < t.size() && is_blank(t[start]) ? "blank space" : "the key " + word_at(start);
    settings_warning(format("Warning: settings file %s, line %d: %s stands where the key "
                            "read_in_snps was expected; %s\n",
                            g_settings.name.c_str(), line_at(start), found.c_str(),
                            taken ? "the line is read as read_in_snps by its 16th character"
                                  : "the line is skipped"));
}

// Every name after the output file must have a use: the files that the
// switches read_in_snps, input_grids and output_grids call for, in that
// order, then the neutral spectrum file. A further name would otherwise
// shift the others (an SNP file given with read_in_snps = 0 is read as the
// neutral file) or be dropped without a word.
void check_no_surplus_names(const Startup& st) {
    const std::size_t used = static_cast<std::size_t>(st.next_arg) + 1;  // and the neutral file
    if (st.args.size() <= used) return;
    struct Switch {
        const char* name;
        const char* file;
        int on;
    };
    const Switch switches[] = {{"read_in_snps", "SNP", read_in_snps},
                               {"input_grids", "input grid", input_grids},
                               {"output_grids", "output grid", output_grids}};
    std::string files = "settings, output", off;
    for (const auto& s : switches) {
        if (s.on) files += std::string(", ") + s.file;
        else off += std::string(off.empty() ? "" : ", ") + s.name + " (" + s.file + " file)";
    }
    fatal("Error: the command line names %zu files, and the settings use %zu (the %s and neutral "
          "spectrum files, in this order); a further name is used only by a switch set to 1: %s\n",
          st.args.size() - 1, used - 1, files.c_str(), off.c_str());
}

}  // namespace

void read_settings(Startup& st) {
    const int argc = static_cast<int>(st.args.size());
    // Two to five names, or six when all three optional files are switched on.
    if (argc < 3 || argc > 7) usage_error(st);
    say("argc = %d\n", argc);
    wall_clock(&st.start_sec, &st.start_usec);

    const std::string& settings_filename = st.args[1];
    File sf(open_for_reading(settings_filename));
    if (!sf) fatal("Error opening settings file: %s\n", settings_filename.c_str());
    say("settings file %s is open\n", settings_filename.c_str());

    const std::string& output_filename = st.args[2];
    // A process that only computes for another writes nothing of its own.
    // The file is opened here but emptied only once every input has been
    // read (see open_output_file).
    outfile = open_output_file(writes_outputs ? output_filename : "/dev/null");
    if (!outfile) fatal("Error opening output file: %s\n", output_filename.c_str());
    outfile = checked_output_stream(outfile, output_filename);
    say("output file %s is open\n", output_filename.c_str());

    // The settings are read from their text in memory, so that each read
    // knows the line it starts on; an empty file is read as it stands. No
    // settings file comes near the limit: a larger file is some other file.
    constexpr std::size_t kMaxSettingsBytes = std::size_t{16} << 20;
    struct Forget {
        ~Forget() { g_settings = SettingsText{}; }
    } forget_at_end;
    g_settings.name = settings_filename;
    bool cut = false;
    g_settings.text = read_all(sf.get(), kMaxSettingsBytes, &cut);
    if (cut)
        settings_warning(format("Warning: settings file %s is larger than 16 MiB; only its first "
                                "16 MiB are read\n",
                                settings_filename.c_str()));
    File text_stream;
    if (!g_settings.text.empty()) {
        text_stream.reset(fmemopen(g_settings.text.data(), g_settings.text.size(), "r"));
        if (!text_stream) fatal("Error opening settings file: %s\n", settings_filename.c_str());
    }
    std::FILE* f = text_stream ? text_stream.get() : sf.get();
    g_settings.stream = text_stream.get();
    read_int(f, "fixed = %lli\n", "fixed", &fixed);
    read_int(f, "poisson = %lli\n", "poisson", &poisson);
    read_int(f, "samplesize = %lli\n", "samplesize", &samplesize);
    read_double(f, "Ne = %lf\n", "Ne", &Ne);
    read_double(f, "THETA = %lf\n", "THETA", &THETA);
    read_double(f, "tdiv = %lf\n", "tdiv", &tdiv);
    if (samplesize < 1 || Ne <= 0 || THETA < 0 || tdiv <= 0)
        fatal("ERROR: samplesize = %d, Ne = %lf, THETA = %lf, tdiv = %lf\n", samplesize, Ne, THETA,
              tdiv);
    // The grid needs at least two cells, and its last index must fit an int.
    if (Ne < 1) fatal("ERROR: Ne = %lf is below 1; the frequency grid would be empty\n", Ne);
    if (Ne + Ne > static_cast<double>(INT_MAX - 1))
        fatal("ERROR: Ne = %lf is too large for the frequency grid\n", Ne);

    say("POISSON = %d\n", poisson);
    set_grid_constants(Ne, THETA);

    int num_epochs = 0;
    read_int(f, "num_epochs = %lli\n", "num_epochs", &num_epochs);
    if (num_epochs < 1 || num_epochs > 4) {
        say("Warning: num_epochs = %i not valid, changed to 1\n", num_epochs);
        num_epochs = 1;
    }
    st.num_epochs = num_epochs;
    if (num_epochs >= 2) {
        read_range(f, "TAU = %lf %lf %lf\n", "TAU", &minTAU, &maxTAU, &stepTAU);
        read_range(f, "OMEGA = %lf %lf %lf\n", "OMEGA", &minOMEGA, &maxOMEGA, &stepOMEGA);
    } else {
        minTAU = 0, maxTAU = 0, stepTAU = 1;
        minOMEGA = 1, maxOMEGA = 1, stepOMEGA = 1;
    }
    if (num_epochs >= 3) {
        read_range(f, "TAU_B = %lf %lf %lf\n", "TAU_B", &minTAU_B, &maxTAU_B, &stepTAU_B);
        read_range(f, "OMEGA_B = %lf %lf %lf\n", "OMEGA_B", &minOMEGA_B, &maxOMEGA_B, &stepOMEGA_B);
    } else {
        minTAU_B = 0, maxTAU_B = 0, stepTAU_B = 1;
        minOMEGA_B = 1, maxOMEGA_B = 1, stepOMEGA_B = 1;
    }
    if (num_epochs == 4) {
        read_range(f, "TAU_B2 = %lf %lf %lf\n", "TAU_B2", &minTAU_B2, &maxTAU_B2, &stepTAU_B2);
        read_range(f, "OMEGA_B2 = %lf %lf %lf\n", "OMEGA_B2", &minOMEGA_B2, &maxOMEGA_B2, &stepOMEGA_B2);
    } else {
        minTAU_B2 = 0, maxTAU_B2 = 0, stepTAU_B2 = 1;
        minOMEGA_B2 = 1, maxOMEGA_B2 = 1, stepOMEGA_B2 = 1;
    }

    TAU = minTAU;
    OMEGA = minOMEGA;
    TAU_B = minTAU_B;
    OMEGA_B = minOMEGA_B;
    TAU_B2 = minTAU_B2;
    OMEGA_B2 = minOMEGA_B2;

    if (TAU_B2 < 0 || TAU_B < 0 || TAU < 0) say("Warning: TAU, TAU_B, TAU_B2 should not be negative...\n");
    if (OMEGA < 0) say("Warning: OMEGA should not be negative...\n");
    say("%s", banner());
    if (TAU_B + TAU_B2 > TAU) {
        say("Warning: TAU(bottleneck) > TAU(bottleneck+expansion)!\n");
        say("bottleneck simulating will stop after time = TAU (%f)\n", TAU);
    }
    check_epoch_size("OMEGA_B", minOMEGA_B, minTAU_B, maxTAU_B);
    check_epoch_size("OMEGA_B2", minOMEGA_B2, minTAU_B2, maxTAU_B2);

    // Rows of samplesize + 1 columns are addressed with int indices; the
    // largest int leaves no room for the extra column, so it is reported as
    // the cache allocation failure it would be (rather than overflowing).
    if (samplesize == INT_MAX) nrerror("allocation failure 2 in matrix()");
    esfs.reset_shape(samplesize + 1);
    hesfs = dvector(0, samplesize);
    max_eps = 0;

    read_int(f, "distrib = %lli\n", "distrib", &distrib);
    num_dims = num_dims_of(distrib);
    if (num_dims < 0) fatal("Error: distribution type %d not recognized!\n", distrib);
    say("distrib = %d, num_dims = %d\n", distrib, num_dims);

    for (int d = 0; d < num_dims; d++) {
        read_triple(f, "P %lf %lf %lf\n",
                    {format("minp[%d]", d), format("maxp[%d]", d), format("step[%d]", d)}, &minp[d],
                    &maxp[d], &step[d]);
        say("dim %d: min=%lf, max=%lf, step=%lf\n", d, minp[d], maxp[d], step[d]);
    }

    // Integration lines: each begins with 'I' in its first column. The line
    // that ends the list is consumed; a read_in_snps line there is used.
    char line[128];
    bool stopped_on_line = false;
    long line_start = -1;  // where the line that ended the list starts
    num_pieces = 0;
    while (num_pieces < kSettingsPieces) {
        line_start = g_settings.stream ? std::ftell(f) : -1;
        if (!std::fgets(line, sizeof line, f)) break;
        if (line[0] != 'I') {
            stopped_on_line = true;
            break;
        }
        char letter;
        const int k = num_pieces;
        long long type = int_type[k];
        (void)std::sscanf(line, "%c %lld %lf %lf\n", &letter, &type, &min_int[k], &max_int[k]);
        // A type beyond the range of an int is no known type.
        int_type[k] = (type < INT_MIN || type > INT_MAX) ? 0 : static_cast<int>(type);
        // Both ends must be finite, also the one that midexp (type 3, the
        // upper end) or midexpN (type 4, the lower end) does not use: the
        // plan and the non-convergence message print it, and a non-finite
        // number there means a damaged line rather than a wish for an
        // infinite end, which those two types already give.
        check_finite(format("min_int[%d]", k).c_str(), min_int[k]);
        check_finite(format("max_int[%d]", k).c_str(), max_int[k]);
        num_pieces++;
    }

    say("Integration routine will be: \n");
    say_integration_plan();
    if (decade_pieces_bound > 0) use_decade_pieces();

    if (stopped_on_line) check_line_key(line_start, line[0] == 'r');
    if (stopped_on_line && line[0] == 'r') {
        // The digit of "read_in_snps = N" stands at index 15.
        read_in_snps = (std::strlen(line) > 15 && line[15] == '0') ? 0 : 1;
    } else {
        read_int(f, "read_in_snps = %lli\n", "read_in_snps", &read_in_snps);
    }
    if (read_in_snps) st.input_snps_filename = take_argument(st);

    read_int(f, "run_type = %lli\n", "run_type", &run_type);
    if (run_type < 1 || run_type > 5)
        fatal("Error: run_type %d is not supported; must be 1 thru 5\n", run_type);
    if (run_type == 4 || run_type == 5) {
        if (distrib != 4) fatal("Error: distrib must be normal (4) for vennor/vennorint mode!\n");
        if (fixed < 1) fixed = 1;
    }

    read_int(f, "input_grids = %lli\n", "input_grids", &input_grids);
    if (input_grids) {
        st.input_grid_filename = take_argument(st);
        read_ingrid_file(st.input_grid_filename);
    } else {
        iter = 0;
    }

    read_int(f, "output_grids = %lli\n", "output_grids", &output_grids);
    if (output_grids) outgridfilename = take_argument(st);
    // Six names are only right when all three optional files are used.
    if (argc == 7 && !(read_in_snps && input_grids && output_grids)) usage_error(st);
    check_no_surplus_names(st);

    read_int(f, "num_iters = %lli\n", "num_iters", &num_iter);
    if (run_type == 1 || run_type == 2) num_iter = 1;
    if ((run_type == 1 || run_type == 2 || run_type == 3) && THETA == 0) {
        THETA = 1.0;
        num_iter = 0;
    }

    const bool searches = (run_type == 3 || (run_type == 1 && read_in_snps)) && num_iter > 0;
    if (searches) check_search_ranges();
}

}  // namespace dfe
