#include "run/settings.h"

#include <sys/time.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "files/grid_file.h"
#include "files/input.h"
#include "likelihood/decade_pieces.h"
#include "likelihood/search.h"
#include "numeric/arrays.h"
#include "numeric/errors.h"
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

std::string take_argument(Startup& st) {
    if (st.next_arg >= static_cast<int>(st.args.size())) fatal("%s", kUsage);
    return st.args[static_cast<std::size_t>(st.next_arg++)];
}

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The settings file being read, named in the non-finite message.
std::string g_settings_name;

// A real setting must be a finite number. The formatted read accepts "nan",
// "inf" and literals beyond the range of a double (which become inf); none
// of them is caught by the range checks that follow, and any of them poisons
// every likelihood. The check runs right after the read, so the message comes
// before any later line is read. `key` names the variable as the program
// knows it (minTAU, maxp[1], min_int[0], ...).
void check_finite(const char* key, double v) {
    if (!std::isfinite(v))
        fatal("Error: settings file %s: %s = %f is not a finite number\n",
              g_settings_name.c_str(), key, v);
}

// The fixed-format reads: a blank or line break in a format matches any run
// of white space; a line that does not match leaves its variables unchanged.
// The three values are checked under the names the program knows them by.
void read_triple(std::FILE* f, const char* format_text, const std::string (&keys)[3], double* lo,
                 double* hi, double* count) {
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
    (void)std::fscanf(f, format_text, &wide);
    if (wide < INT_MIN || wide > INT_MAX)
        fatal("Error: settings file %s: %s = %lld is out of range\n", g_settings_name.c_str(), key,
              wide);
    *v = static_cast<int>(wide);
}

void read_double(std::FILE* f, const char* format_text, const char* key, double* v) {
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

void read_settings(Startup& st) {
    const int argc = static_cast<int>(st.args.size());
    // Two to five names, or six when all three optional files are switched on.
    if (argc < 3 || argc > 7) fatal("%s", kUsage);
    say("argc = %d\n", argc);
    wall_clock(&st.start_sec, &st.start_usec);

    const std::string& settings_filename = st.args[1];
    File sf(open_for_reading(settings_filename));
    if (!sf) fatal("Error opening settings file: %s\n", settings_filename.c_str());
    say("settings file %s is open\n", settings_filename.c_str());

    const std::string& output_filename = st.args[2];
    // A process that only computes for another writes nothing of its own.
    // With a checkpoint the file is emptied only once the checkpoint is
    // accepted, so that a refused resume leaves the output as it was; until
    // then it is opened for appending, which creates it as "w" would.
    const bool keep_until_checked = writes_outputs && !checkpoint_filename.empty();
    outfile = std::fopen(writes_outputs ? output_filename.c_str() : "/dev/null",
                         keep_until_checked ? "a" : "w");
    if (!outfile) fatal("Error opening output file: %s\n", output_filename.c_str());
    say("output file %s is open\n", output_filename.c_str());

    std::FILE* f = sf.get();
    g_settings_name = settings_filename;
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
    num_pieces = 0;
    while (num_pieces < kSettingsPieces) {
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
    if (argc == 7 && !(read_in_snps && input_grids && output_grids)) fatal("%s", kUsage);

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
