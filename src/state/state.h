// The process-wide model state: every setting, the current parameter point,
// the spectra and the bookkeeping of a run. It is declared here once and
// defined in state.cpp; the routines read and assign these variables
// directly, so this file is the index of what each of them shares. It stands
// below every subsystem and includes nothing of the program but the generic
// numerics.
//
// The one exception: the spectrum cache (`esfs`, `iter`, `iguess`) and the
// diffusion solver object (`solver`) belong to the spectrum subsystem and are
// declared there, in spectrum/cache.h and spectrum/solver.h.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "numeric/arrays.h"
#include "numeric/random.h"

namespace dfe {

// ---- Settings (read once at start-up, in the order of the settings file) ----
extern int fixed;       // treatment of the last (divergence) bin; 3 folds the spectrum
extern int poisson;     // non-zero: Poisson likelihood; zero: multinomial
extern int samplesize;  // n, the number of sampled chromosomes
extern double Ne;       // reference population size: sets the grid and time step
extern double THETA;    // mutation scale of every expected count
extern double tdiv;     // divergence time of the divergence term

// Search ranges of the demographic parameters: lower end, upper end and
// number of grid intervals.
extern double minTAU, maxTAU, stepTAU;
extern double minOMEGA, maxOMEGA, stepOMEGA;
extern double minTAU_B, maxTAU_B, stepTAU_B;
extern double minOMEGA_B, maxOMEGA_B, stepOMEGA_B;
extern double minTAU_B2, maxTAU_B2, stepTAU_B2;
extern double minOMEGA_B2, maxOMEGA_B2, stepOMEGA_B2;

extern int distrib;   // distribution type of the selection coefficients
extern int num_dims;  // number of distribution parameters of `distrib`
extern double minp[5], maxp[5], step[5];  // "P" lines: range and interval count

// A settings file holds at most kSettingsPieces integration lines; the
// pieces that --decade-pieces builds reach 17 a side (|gamma| from 1e-5 to
// its largest bound, 1e12).
constexpr int kSettingsPieces = 14;
constexpr int kMaxPieces = 34;
extern int int_type[kMaxPieces];  // integration piece types 1..4
extern double min_int[kMaxPieces], max_int[kMaxPieces];
extern int num_pieces;

extern int read_in_snps, input_grids, output_grids;  // file switches
extern int run_type;
extern int num_iter;

extern std::FILE* outfile;           // the output file, open for the whole run
// The output file is opened at start-up but emptied for the results only
// once every input has been read (files/output.cpp writes both; end_run and
// the signal handler read them): until then outfile_committed is false, and
// outfile_created names the file when start-up created it, so that a run
// that ends before the commit removes it again.
extern bool outfile_committed;
extern std::string outfile_created;
extern std::string outgridfilename;  // name of the output grid file

// ---- Derived grid constants (from Ne, once) ----
extern double delx, delt, al, be, gam, gam2;
extern int arsize;

// ---- Current parameter point ----
extern double TAU, OMEGA, TAU_B, OMEGA_B, TAU_B2, OMEGA_B2;
extern double param[5];
extern double bestOMEGA, bestTAU, bestOMEGA_B, bestTAU_B, bestOMEGA_B2, bestTAU_B2;

// ---- Spectra, entries 0..samplesize ----
extern std::vector<double> sfs;           // the spectrum the likelihood is computed against
extern std::vector<double> neut_exp_sfs;  // neutral expected spectrum
extern std::vector<double> full_exp_sfs;  // expected spectrum built by LL
extern double* hesfs;                     // spectrum summed over the distribution (dvector 0..n)
extern double tot_snps;                   // observed total over the likelihood bins

// Bin n of the latest LL, split at gamma = 0: what the point masses and the
// integration pieces gave on each side, and the nearly neutral share of
// codes 6 and 9 (c * neut_exp_sfs[n]). Pieces that straddle 0 are counted
// apart; --alpha refuses them before the search.
struct DivergenceSplit {
    double at_most_zero = 0;   // gamma <= 0
    double above_zero = 0;     // gamma > 0
    double nearly_neutral = 0;
    double straddling = 0;
};
extern DivergenceSplit divergence_split;

// With --neutral-data: what the latest LL made of the two spectra. Written
// by LL (likelihood/two_spectra), read by the driver's records.
struct TwoSpectraFit {
    double scale = 1;           // a: the fitted mutation scale over THETA (selected spectrum)
    double scale_neutral = 1;   // the same for the neutral spectrum (differs under the multinomial)
    double S_selected = 0;      // S of each term (sign reversed), without data-only constants
    double S_neutral = 0;
};
extern TwoSpectraFit two_spectra_fit;
extern double tot_neutral;                 // observed neutral total over the likelihood bins
extern std::vector<double> neutral_row;    // gamma = 0 spectrum of the point at THETA (0..n)
extern std::vector<double> neutral_exp_fit; // expected neutral spectrum of the latest LL (0..n)

// ---- Requests of the spectrum routines ----
extern double GAMMA; // coefficient of the latest normal-mode request
extern int currj;    // bin that expectedsfs1 returns; 0 asks for the weight alone
extern int OUTGROUP; // non-zero selects the outgroup mode of expectedsfs1

// ---- Search, bootstrap and run bookkeeping ----
extern double** param_est;  // row i: distribution parameters found by search iteration i
extern int param_est_rows;  // rows 0..param_est_rows-1 of param_est exist
extern int currParam;     // column of param_est the bootstrap table works on
extern double max_eps;    // largest error estimate recorded by the Romberg integration
extern std::int64_t seed1, seed2, seed3;  // uniform generator state
// A second uniform generator for the resamples of the neutral spectrum
// (--neutral-data in run type 3), so that the selected draws stay those of
// the first generator.
extern std::int64_t neutral_seed1, neutral_seed2, neutral_seed3;

// The generator seeds as the random-number routines take them: every draw of
// the bootstrap and the simulated-data mode advances these three.
inline RandomSeeds generator_seeds() { return RandomSeeds{seed1, seed2, seed3}; }

// ---- Leading options (set by take_leading_options) and the processes of a run ----
extern int num_threads;   // threads for spectrum computations (--threads)
extern int accurate_level; // grids of the accurate spectra (--accurate: 2, --accurate 3: 3); 0 off

// --alpha L_SELECTED L_NEUTRAL: the numbers of selected and neutral sites
// behind the divergence counts of the SNP file and of the neutral file.
extern bool alpha_requested;
extern double alpha_sites_selected, alpha_sites_neutral;
// --misid LO HI K: the share of sites whose derived allele is misoriented
// takes the K + 1 values LO + k (HI - LO) / K (the options write the range;
// the likelihood, the search, the driver and the output read it).
extern bool misid_requested;
extern double misid_lo, misid_hi;
extern int misid_steps;  // K
// The misoriented share of the current parameter point: set by the search
// at each of its values and by the driver for the evaluations outside the
// search; read by the likelihood, which mixes the expected spectrum with it.
extern double MISID;
// --neutral-data L_SELECTED L_NEUTRAL: the neutral spectrum file holds the
// observed spectrum of L_NEUTRAL neutral sites and the SNP file that of
// L_SELECTED selected sites; one demography is fitted to both, with the
// mutation scale profiled (likelihood/two_spectra). Set by the options,
// read by the likelihood, the driver and the bootstrap.
extern bool neutral_data_requested;
extern double neutral_sites_selected, neutral_sites_neutral;
// --refine [MAXEVAL]: after the grid search, the maximum-likelihood estimate
// between grid points (likelihood/refine). MAXEVAL bounds the evaluations of
// a search over the demographic parameters (default 400). Set by the
// options, read by the driver and the refine.
extern bool refine_requested;
extern int refine_max_evaluations;
extern std::string surface_filename;  // --surface FILE: the search's likelihood surface; "" when off
extern std::string checkpoint_filename;  // --checkpoint FILE; empty without one
// --replicates FILE: the resamples of run type 3, one spectrum a line, in
// place of the Poisson draws; "" when off. With --neutral-data the option
// names two files, the selected and the neutral resamples (the second ""
// otherwise). Read by the driver.
extern std::string replicates_filename;
extern std::string replicates_neutral_filename;
// --check-grid: a loaded grid file is checked against the run (written by the
// options, read by the driver).
extern bool check_grid;
// --decade-pieces [BOUND]: the upper end in |gamma| of the integration pieces
// built in place of the settings' pieces; 0 when off (written by the options,
// read by the settings reader and the driver's options record).
extern double decade_pieces_bound;
// False in a process that only computes for another one: it writes no output
// file, grid file or checkpoint (its output file is opened on the null
// device).
extern bool writes_outputs;
extern int ranks_on_node;  // processes of the run sharing this machine; the default threads are divided among them
// Threads lent to the integration stages of this process beyond num_threads,
// while it computes one of the last points of a search and other computers
// of its machine are idle (nullptr: none). Written by the process that hands
// out the points (through shared memory for a worker process, by the
// heartbeat thread of a rank); read at the start of every stage.
extern std::atomic<int>* lent_stage_threads;
// --watchdog SECONDS: the least time a demographic point may stay with
// another process without a sign of life (a heartbeat) before rank 0 ends
// the run (also at least 10 times the longest point so far); 0 turns the
// watchdog off. Read by the rank
// coordinator; it changes no result.
extern long watchdog_seconds;
// The leading options that change what a run computes or writes, with their
// values, in the order of the options table (a checkpoint belongs to them;
// --threads and --checkpoint are not among them).
extern std::vector<std::string> result_options;

// Resets every variable above to its value at process start (the run's
// reset_state calls it with the resets of the other subsystems).
void reset_model_state();

}  // namespace dfe
