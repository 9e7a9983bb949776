/*
 * Gives the shared model state its storage and starting values, and puts those values back so that
 * one process can make several runs. Starting values stand twice, in the definitions and in the
 * reset, with nothing tying the two together: a new variable or a changed default has to be
 * entered in both. Where zero has a meaning of its own, as for currj or watchdog_seconds, the
 * start is another value. These are plain globals without locks, so the reset must not overlap
 * with code that uses them.
 */
#include "state/state.h"

namespace dfe {

int fixed = 0;
int poisson = 0;
int samplesize = 0;
double Ne = 0, THETA = 0, tdiv = 0;

double minTAU = 0, maxTAU = 0, stepTAU = 0;
double minOMEGA = 0, maxOMEGA = 0, stepOMEGA = 0;
double minTAU_B = 0, maxTAU_B = 0, stepTAU_B = 0;
double minOMEGA_B = 0, maxOMEGA_B = 0, stepOMEGA_B = 0;
double minTAU_B2 = 0, maxTAU_B2 = 0, stepTAU_B2 = 0;
double minOMEGA_B2 = 0, maxOMEGA_B2 = 0, stepOMEGA_B2 = 0;

// With code 0, weight() reads no parameter: it gives 1 for |gamma| below 1e-7 and 0 elsewhere,
// which agrees with num_dims = 0.
int distrib = 0;
int num_dims = 0;
// Five slots, because the widest distribution, code 11 in weight_of, reads p[0] to p[4].
double minp[5] = {0, 0, 0, 0, 0}, maxp[5] = {0, 0, 0, 0, 0}, step[5] = {0, 0, 0, 0, 0};

int int_type[kMaxPieces] = {};
double min_int[kMaxPieces] = {}, max_int[kMaxPieces] = {};
int num_pieces = 0;

int read_in_snps = 0, input_grids = 0, output_grids = 0;
int run_type = 0;
int num_iter = 0;

std::FILE* outfile = nullptr;
bool outfile_committed = false;
std::string outfile_created;
std::string outgridfilename;

double delx = 0, delt = 0, al = 0, be = 0, gam = 0, gam2 = 0;
int arsize = 0;

double TAU = 0, OMEGA = 0, TAU_B = 0, OMEGA_B = 0, TAU_B2 = 0, OMEGA_B2 = 0;
double param[5] = {0, 0, 0, 0, 0};
double bestOMEGA = 0, bestTAU = 0, bestOMEGA_B = 0, bestTAU_B = 0, bestOMEGA_B2 = 0, bestTAU_B2 = 0;

std::vector<double> sfs, neut_exp_sfs, full_exp_sfs;
double* hesfs = nullptr;
double tot_snps = 0;
DivergenceSplit divergence_split;

double GAMMA = 0;
// Not 0, which would ask expectedsfs1 for the weight alone.
int currj = 1;
int OUTGROUP = 0;

double** param_est = nullptr;
int param_est_rows = 0;
int currParam = 0;
double max_eps = 0;
std::int64_t seed1 = 13, seed2 = 4, seed3 = 1972;
std::int64_t neutral_seed1 = 5, neutral_seed2 = 2027, neutral_seed3 = 311;
bool neutral_data_requested = false;
double neutral_sites_selected = 0, neutral_sites_neutral = 0;
TwoSpectraFit two_spectra_fit;
double tot_neutral = 0;
std::vector<double> neutral_row;
std::vector<double> neutral_exp_fit;
int num_threads = 1;
int accurate_level = 0;
bool alpha_requested = false;
double alpha_sites_selected = 0, alpha_sites_neutral = 0;
bool misid_requested = false;
double misid_lo = 0, misid_hi = 0;
// As the divisor K of the range formula, 0 is no usable value; the range counts only once
// misid_requested is set.
int misid_steps = 0;
double MISID = 0;
bool refine_requested = false;
int refine_max_evaluations = 400;
std::string surface_filename;
std::string checkpoint_filename;
std::string replicates_filename;
std::string replicates_neutral_filename;
bool check_grid = false;
double decade_pieces_bound = 0;
bool writes_outputs = true;
// The default threads are divided by this number, so 1 leaves a lone process the full share.
int ranks_on_node = 1;
std::atomic<int>* lent_stage_threads = nullptr;
long watchdog_seconds = 600;
std::vector<std::string> result_options;

void reset_model_state() {
    fixed = poisson = samplesize = 0;
    Ne = THETA = tdiv = 0;
    minTAU = maxTAU = stepTAU = minOMEGA = maxOMEGA = stepOMEGA = 0;
    minTAU_B = maxTAU_B = stepTAU_B = minOMEGA_B = maxOMEGA_B = stepOMEGA_B = 0;
    minTAU_B2 = maxTAU_B2 = stepTAU_B2 = minOMEGA_B2 = maxOMEGA_B2 = stepOMEGA_B2 = 0;
    distrib = num_dims = 0;
    // The bound 5 repeats the size of these four arrays and has to follow it.
    for (int d = 0; d < 5; d++) minp[d] = maxp[d] = step[d] = param[d] = 0;
    // Clears the full capacity, not just the first num_pieces entries, so no piece of a longer
    // earlier list stays behind.
    for (int k = 0; k < kMaxPieces; k++) {
        int_type[k] = 0;
        min_int[k] = max_int[k] = 0;
    }
    num_pieces = 0;
    read_in_snps = input_grids = output_grids = run_type = num_iter = 0;
    // Only forgets the stream; nothing is closed here.
    outfile = nullptr;
    outfile_committed = false;
    outfile_created.clear();
    outgridfilename.clear();
    surface_filename.clear();
    delx = delt = al = be = gam = gam2 = 0;
    arsize = 0;
    TAU = OMEGA = TAU_B = OMEGA_B = TAU_B2 = OMEGA_B2 = 0;
    bestOMEGA = bestTAU = bestOMEGA_B = bestTAU_B = bestOMEGA_B2 = bestTAU_B2 = 0;
    // Leaves the spectra with size 0, so they must be sized again before entries 0..n are indexed.
    sfs.clear();
    neut_exp_sfs.clear();
    full_exp_sfs.clear();
    if (hesfs) free_dvector(hesfs, 0, samplesize);
    hesfs = nullptr;
    tot_snps = 0;
    divergence_split = DivergenceSplit{};
    GAMMA = 0;
    currj = 1;
    OUTGROUP = 0;
    if (param_est) free_dmatrix(param_est, 0, param_est_rows - 1, 0, num_dims);
    param_est = nullptr;
    param_est_rows = 0;
    currParam = 0;
    max_eps = 0;
    // Rewinds the generators, so a run after a reset draws the same sequence as one in a new
    // process.
    seed1 = 13;
    seed2 = 4;
    seed3 = 1972;
    neutral_seed1 = 5;
    neutral_seed2 = 2027;
    neutral_seed3 = 311;
    neutral_data_requested = false;
    neutral_sites_selected = neutral_sites_neutral = 0;
    // Brings both scales back to 1, not 0, through the member defaults.
    two_spectra_fit = TwoSpectraFit{};
    tot_neutral = 0;
    neutral_row.clear();
    neutral_exp_fit.clear();
    accurate_level = 0;
    alpha_requested = false;
    alpha_sites_selected = alpha_sites_neutral = 0;
    misid_requested = false;
    misid_lo = misid_hi = 0;
    misid_steps = 0;
    MISID = 0;
    refine_requested = false;
    refine_max_evaluations = 400;
    surface_filename.clear();
    checkpoint_filename.clear();
    replicates_filename.clear();
    replicates_neutral_filename.clear();
    check_grid = false;
    decade_pieces_bound = 0;
    writes_outputs = true;
    ranks_on_node = 1;
    lent_stage_threads = nullptr;
    watchdog_seconds = 600;
    result_options.clear();
}

}  // namespace dfe
