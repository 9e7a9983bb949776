#include "run/driver.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include <gsl/gsl_errno.h>

#include "files/grid_file.h"
#include "files/output.h"
#include "files/spectrum_files.h"
#include "files/surface_file.h"
#include "likelihood/likelihood.h"
#include "likelihood/misorientation.h"
#include "likelihood/refine.h"
#include "likelihood/search.h"
#include "likelihood/two_spectra.h"
#include "likelihood/surface_rows.h"
#include "numeric/errors.h"
#include "run/adaptive_substitutions.h"
#include "run/bootstrap.h"
#include "run/checkpoint.h"
#include "run/options.h"
#include "run/replicates.h"
#include "run/settings.h"
#include "spectrum/cache.h"
#include "state/state.h"
#include "run/vennor.h"
#include "spectrum/prefetch.h"

namespace dfe {

namespace {

void allocate_run_arrays() {
    const auto n = static_cast<std::size_t>(samplesize) + 1;
    try {
        sfs.assign(n, 0.0);
        neut_exp_sfs.assign(n, 0.0);
        full_exp_sfs.assign(n, 0.0);
        solver.allocate(arsize);
    } catch (const std::bad_alloc&) {
        nrerror("allocation failure in dvector()");
    }
}

void expected_spectrum_report() {
    for (int d = 0; d < num_dims; d++) param[d] = minp[d];
    MISID = misid_lo;
    LL(0);
    double poly = 0;
    for (int j = 1; j <= samplesize - 1; j++) poly += sfs[j];
    std::fprintf(outfile, "expected poly:div = %f : %f\n", poly, sfs[samplesize]);
    for (int j = 1; j <= samplesize; j++) std::fprintf(outfile, "expected sfs[%d]=%lf\n", j, sfs[j]);
}

// `replicates`: the resamples of run type 3 from --replicates, or null for
// the Poisson draws.
void iteration_loop(const Startup& st, const ReplicateSpectra* replicates) {
    // At least two rows, so the matrix exists even when no iteration runs.
    param_est_rows = (num_iter + 2 > 2) ? num_iter + 2 : 2;
    param_est = dmatrix(0, param_est_rows - 1, 0, num_dims);

    std::vector<double> saved_sfs, saved_neutral;
    if (run_type == 3) saved_sfs = sfs;
    if (run_type == 3 && neutral_data_requested) saved_neutral = neut_exp_sfs;
    std::vector<AdaptiveEstimate> adaptive;  // one per fit, with --alpha
    // The refined values of each resample (--refine in run type 3).
    std::vector<std::vector<double>> refined;
    bool any_refined = false;

    for (int i = 0; i < num_iter; i++) {
        if (run_type == 3 && replicates) {
            replicates->use(i);
        } else {
            if (run_type == 3 && (read_in_snps || !neutral_data_requested)) resample_sfs(saved_sfs);
            if (run_type == 3 && neutral_data_requested) {
                resample_neutral_sfs(saved_neutral);
                // Each spectrum of a fit of two is scaled to its own total:
                // a resample's totals are its own, as a replicate line's are.
                tot_neutral = likelihood_bins_total(neut_exp_sfs);
                if (read_in_snps) tot_snps = likelihood_bins_total(sfs);
            }
        }
        const double m = FindMaxLikelihood(i);
        say("bestOMEGA=%f, bestTAU=%f\n", bestOMEGA, bestTAU);

        if (st.num_epochs >= 2) std::fprintf(outfile, "OMEGA = %lf\tTAU = %lf\n", bestOMEGA, bestTAU);
        if (st.num_epochs >= 3) std::fprintf(outfile, "OMEGA_B = %e\tTAU_B = %e\n", bestOMEGA_B, bestTAU_B);
        if (st.num_epochs == 4)
            std::fprintf(outfile, "OMEGA_B2 = %e\tTAU_B2 = %e\n", bestOMEGA_B2, bestTAU_B2);
        // The evaluation below belongs to the best point: every demographic
        // value returns to it, and the spectra of the search's last
        // demographic point are dropped.
        OMEGA = bestOMEGA;
        TAU = bestTAU;
        OMEGA_B = bestOMEGA_B;
        TAU_B = bestTAU_B;
        OMEGA_B2 = bestOMEGA_B2;
        TAU_B2 = bestTAU_B2;

        std::fprintf(outfile, "%lf %lf ", bestOMEGA, bestTAU);
        for (int d = 0; d < num_dims; d++) {
            std::fprintf(outfile, "%e\t", param_est[i][d]);
            param[d] = param_est[i][d];
        }
        if (misid_requested) {
            MISID = param_est[i][num_dims];
            std::fprintf(outfile, "%e\t", MISID);
        }
        std::fprintf(outfile, "\n");

        say("OMEGA=%f, TAU = %f, OMEGA_B = %f, TAU_B = %f\n", OMEGA, TAU, OMEGA_B, TAU_B);
        if (demography_is_searched()) iter = 0;
        LL(1);
        // The expected spectrum of the best fit, as the likelihood scaled it.
        for (int j = 1; j <= samplesize; j++)
            std::fprintf(outfile, "expected sfs[%d]=%lf\n", j, full_exp_sfs[j]);
        if (run_type != 3) {
            say("\nmax LL=%f\n", -m);
            std::fprintf(outfile, "max LL=%f\n", -m);
        }
        if (alpha_requested) {
            adaptive.push_back(estimate_adaptive_substitutions());
            write_adaptive_record(outfile, adaptive.back());
        }
        if (neutral_data_requested) write_two_spectra_records(outfile);
        // The refined block and its own --alpha record (the refined point
        // is the one LL evaluated last). A resample's refine has no
        // intervals; its values make the bootstrap table.
        if (refine_requested && run_type == 3) {
            refined.emplace_back();
            if (refine_resample(outfile, i, st.num_epochs, m, &refined.back())) any_refined = true;
        } else if (refine_requested && refine_fit(outfile, i, st.num_epochs, m) && alpha_requested) {
            write_adaptive_record(outfile, estimate_adaptive_substitutions(), "refined ");
        }
        // A fit whose records could not be written ends the run before the
        // next one is searched.
        check_writes_so_far();
    }
    if (run_type == 3 && num_iter > 0) {
        // With --refine the table summarises the refined values: they take
        // the place of the grid's in the rows of the estimates.
        if (any_refined)
            for (std::size_t k = 0; k < refined.size(); k++)
                for (std::size_t c = 0; c < refined[k].size(); c++) param_est[k][c] = refined[k][c];
        write_bootstrap_table(outfile, any_refined);
        if (alpha_requested) write_adaptive_summary(outfile, adaptive);
    }

    free_dmatrix(param_est, 0, param_est_rows - 1, 0, num_dims);
    param_est = nullptr;
    param_est_rows = 0;
}

bool same_file(const std::string& a, const std::string& b) {
    if (a == b) return true;
    struct stat sa, sb;
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// The output file must be a file of its own: named like a file the run
// reads (or like the grid file it writes at the end), that file would be
// lost when the output is emptied for the results. Nothing has been emptied
// yet when this runs.
void check_output_file(const Startup& st, const std::string& neut_sfs_filename) {
    std::vector<std::pair<const char*, std::string>> named = {{"the settings file", st.args[1]}};
    if (read_in_snps) named.emplace_back("the SNP file", st.input_snps_filename);
    if (input_grids) named.emplace_back("the input grid file", st.input_grid_filename);
    if (output_grids) named.emplace_back("the output grid file", outgridfilename);
    named.emplace_back("the neutral spectrum file", neut_sfs_filename);
    const std::string& output = st.args[2];
    for (const auto& [what, other] : named)
        if (same_file(output, other))
            fatal("Error: the output file %s is %s; give it a name of its own\n", output.c_str(), what);
}

// The files that the leading options make the run write (the surface rows,
// the checkpoint) must be files of their own: named like an input, the
// output or each other, the run would overwrite what it reads or writes.
void check_option_files(const Startup& st, const std::string& neut_sfs_filename) {
    std::vector<std::pair<const char*, std::string>> named = {
        {"the settings file", st.args[1]},
        {"the output file", st.args[2]},
        {"the neutral spectrum file", neut_sfs_filename}};
    if (read_in_snps) named.emplace_back("the SNP file", st.input_snps_filename);
    if (input_grids) named.emplace_back("the input grid file", st.input_grid_filename);
    if (output_grids) named.emplace_back("the output grid file", outgridfilename);
    auto check = [&](const char* option, const std::string& name) {
        for (const auto& [what, other] : named)
            if (same_file(name, other))
                fatal("Error: the file %s of %s is %s; give it a name of its own\n", name.c_str(),
                      option, what);
    };
    if (!surface_filename.empty()) {
        check("--surface", surface_filename);
        check("--surface", surface_filename + ".partial");
        named.emplace_back("the surface file", surface_filename);
        named.emplace_back("the surface file", surface_filename + ".partial");
    }
    if (!checkpoint_filename.empty()) check("--checkpoint", checkpoint_filename);
}

// --replicates names a file the run reads; the files it writes must not be
// it. Nothing has been written yet when this runs.
void check_replicates_file(const Startup& st) {
    const std::pair<const char*, std::string> written[] = {
        {"the output file", st.args[2]},
        {"the surface file", surface_filename},
        {"the checkpoint file", checkpoint_filename},
        {"the output grid file", output_grids ? outgridfilename : std::string()}};
    for (const std::string& read : {replicates_filename, replicates_neutral_filename})
        for (const auto& [what, name] : written)
            if (!read.empty() && !name.empty() && same_file(read, name))
                fatal("Error: the replicate file %s of --replicates is %s; give it a name of its "
                      "own\n",
                      read.c_str(), what);
}

// The checkpoint of this run, serving the search while it is open.
class OpenCheckpoint {
public:
    OpenCheckpoint(const Startup& st, const std::string& neut_sfs_filename) {
        if (checkpoint_filename.empty() || !writes_outputs) return;
        CheckpointInputs in;
        in.command = result_options;
        in.command.insert(in.command.end(), st.args.begin() + 1, st.args.end());
        in.files.emplace_back("settings", st.args[1]);
        in.files.emplace_back("neutral spectrum", neut_sfs_filename);
        if (read_in_snps) in.files.emplace_back("SNP", st.input_snps_filename);
        if (input_grids) in.files.emplace_back("input grid", st.input_grid_filename);
        if (!replicates_filename.empty()) in.files.emplace_back("replicates", replicates_filename);
        if (!replicates_neutral_filename.empty())
            in.files.emplace_back("neutral replicates", replicates_neutral_filename);
        // An input that cannot be read ends the run when it is read, with
        // the message of that file; the checkpoint is left as it is.
        // A missing input grid file is no error (the spectra are computed
        // afresh, and its digest says "missing"), so it does not stop the
        // checkpoint.
        for (const auto& f : in.files) {
            if (f.first == "input grid") continue;
            const int fd = ::open(f.second.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) return;
            ::close(fd);
        }
        // A refused checkpoint ends the run here, before the output file is
        // emptied.
        file_ = std::make_unique<CheckpointFile>(checkpoint_filename, in);
        point_journal = file_.get();
    }
    ~OpenCheckpoint() {
        if (file_) point_journal = nullptr;
    }
    OpenCheckpoint(const OpenCheckpoint&) = delete;
    OpenCheckpoint& operator=(const OpenCheckpoint&) = delete;

private:
    std::unique_ptr<CheckpointFile> file_;
};

}  // namespace

void start_run(Startup& st, std::string* neut_sfs_filename) {
    read_settings(st);
    if (alpha_requested) check_alpha_settings();
    if (misid_requested) check_misid_settings();
    if (neutral_data_requested) check_neutral_data_settings();
    if (refine_requested) check_refine_settings();
    // Each record reaches the file when its line is complete, so a run that
    // is stopped leaves only whole records behind.
    std::setvbuf(outfile, nullptr, _IOLBF, 0);
    *neut_sfs_filename = take_argument(st);
}

void read_run_data(const Startup& st, const std::string& neut_sfs_filename) {
    allocate_run_arrays();
    if (neutral_data_requested) check_spectrum_file_count(neut_sfs_filename, "neutral spectrum");
    read_neut_sfs_file(neut_sfs_filename);
    for (int j = 1; j <= samplesize; j++) std::fprintf(stderr, "exp_sfs:\t%lf\n", neut_exp_sfs[j]);
    if (neutral_data_requested) take_neutral_total(neut_sfs_filename);

    if (read_in_snps && neutral_data_requested) check_spectrum_file_count(st.input_snps_filename, "SNP");
    if (read_in_snps) read_snp_file(st.input_snps_filename);
    if (read_in_snps && misid_requested) warn_if_observed_looks_folded(sfs);
    // Every input has been read: only now is the output file emptied, so
    // that a run refused at start-up (a name missing or misspelt, a
    // malformed file) leaves a previous result as it was. The header is the
    // first record; nothing before it writes to the file.
    if (writes_outputs) commit_output_file();
    std::fprintf(outfile, "samplesize=%d,Ne=%f,THETA=%f,TAU=%f,tdiv=%f,OMEGA=%f\n", samplesize, Ne,
                 THETA, TAU, tdiv, OMEGA);
    // The options that change which values the records carry, or what a
    // reader must know to make sense of them (the pieces a report
    // integrates), bring the options record.
    if (misid_requested || neutral_data_requested || refine_requested || decade_pieces_bound > 0)
        write_options_record(outfile, result_options);
}

std::string end_run() {
    stop_prefetch_workers();
    abandon_surface_file();
    std::string failure = flush_and_close_outputs(&outfile);
    std::fflush(stderr);
    remove_uncommitted_output();
    return failure;
}

namespace {

// --check-grid, once every setting is read: the loaded rows are checked
// against the start values' history, the one they serve. A search over the
// demography empties the cache at each of its points, and after it, so
// there the rows are never used (unless the expected spectrum of the start
// values is reported first, in run type 3 without data).
void check_input_grid(const Startup& st) {
    if (!check_grid || !input_grids || iter == 0) return;
    const bool searched_only = demography_is_searched() && read_in_snps &&
                               (run_type == 1 || run_type == 3) && num_iter > 0;
    if (searched_only) {
        say("--check-grid: input grid file %s not checked: the search over the demography "
            "computes its own spectra\n",
            st.input_grid_filename.c_str());
        return;
    }
    check_loaded_grid(st.input_grid_filename);
}

void run(Startup& st) {
    std::string neut_sfs_filename;
    start_run(st, &neut_sfs_filename);
    if (writes_outputs) {
        check_output_file(st, neut_sfs_filename);
        check_option_files(st, neut_sfs_filename);
    }
    // Read and checked before anything is written: a refused file leaves the
    // output as it was.
    std::unique_ptr<ReplicateSpectra> replicates;
    if (!replicates_filename.empty()) {
        if (writes_outputs) check_replicates_file(st);
        replicates = std::make_unique<ReplicateSpectra>(
            ReplicateSpectra::read(replicates_filename, replicates_neutral_filename));
    }
    check_input_grid(st);
    const OpenCheckpoint checkpoint(st, neut_sfs_filename);
    // After the checkpoint is accepted, so that a refused resume leaves the
    // surface rows of the stopped run where they are.
    if (!surface_filename.empty() && writes_outputs)
        open_surface_file(surface_filename, surface_header(num_dims, surface_extra_columns()));
    read_run_data(st, neut_sfs_filename);
    if (run_type == 4 || run_type == 5) {
        run_simulated_data();
    } else {
        // With two observed spectra and no SNP file the neutral spectrum
        // alone is fitted: there is no expected-spectrum report.
        if (!read_in_snps && !neutral_data_requested) {
            expected_spectrum_report();
            if (run_type == 3) {
                // Resamples of the expected spectrum under the multinomial
                // model need the total that an SNP file would have given.
                tot_snps = 0;
                for (int j = 1; j <= samplesize; j++) tot_snps += sfs[j];
                if (fixed == 0 || fixed == 3) tot_snps -= sfs[samplesize];
            } else {
                num_iter = 0;
            }
        }
        iteration_loop(st, replicates.get());
    }

    if (output_grids && writes_outputs) write_grid_file();
    finish_surface_file();
    stop_prefetch_workers();
    solver = DiffusionSolver{};
    esfs.release();
    free_dvector(hesfs, 0, samplesize);
    hesfs = nullptr;

    long long sec, usec;
    wall_clock(&sec, &usec);
    const double elapsed = static_cast<double>(sec - st.start_sec) + 1e-06 * static_cast<double>(usec - st.start_usec);
    say("Total time was %f sec\n", elapsed);
    say("Max error (eps) = %e\n", max_eps);
}

}  // namespace

namespace {
// SIGINT and SIGTERM end the run at once with 128 + the signal number. The
// output file is line buffered, so what it holds is whole records; a line
// still in its buffer is dropped. A grid file being written is left as it
// was: its temporary is removed. The surface file keeps its whole rows. An
// output file that start-up created and the run has not yet begun to write
// is removed. With the announcement on, a line on standard error says that
// the run was stopped (under mpirun, whose own status does not tell a stop
// from an error).
bool g_announce_stop = false;

extern "C" void stop_on_signal(int sig) {
    remove_grid_temporary();
    remove_checkpoint_temporary();
    remove_uncommitted_output();
    trim_surface_file();
    if (g_announce_stop) {
        static const char kInt[] = "Stopped by SIGINT\n";
        static const char kTerm[] = "Stopped by SIGTERM\n";
        const bool term = sig == SIGTERM;
        [[maybe_unused]] const ssize_t n =
            write(2, term ? kTerm : kInt, term ? sizeof kTerm - 1 : sizeof kInt - 1);
    }
    _exit(128 + sig);
}
}  // namespace

void install_signal_handlers(bool announce_stop) {
    g_announce_stop = announce_stop;
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = stop_on_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

int run_program(const std::vector<std::string>& args) {
    Startup st;
    st.args = args;
    int status = 0;
    InfoRequest info = InfoRequest::None;
    const std::string bad_option = take_leading_options(st.args, &info);
    if (!bad_option.empty()) {
        std::fputs(bad_option.c_str(), stdout);
        std::fflush(stdout);
        return 1;
    }
    reset_standard_output_error();
    if (info != InfoRequest::None) {
        const std::string program = program_name(args);
        std::fputs((info == InfoRequest::Help ? help_text(program) : version_text(program)).c_str(),
                   stdout);
        const std::string failure = end_run();
        if (failure.empty()) return 0;
        std::fputs(failure.c_str(), stderr);
        return 1;
    }
    // Out-of-range distribution parameters make the distribution functions
    // return NaN (a likelihood the search never selects) instead of aborting.
    gsl_set_error_handler_off();
    try {
        run(st);
    } catch (const FatalError& e) {
        std::fflush(stdout);
        std::FILE* stream = e.stream == Stream::Out ? stdout : stderr;
        std::fputs(e.text.c_str(), stream);
        status = e.status;
    }
    // A write that failed at the end (the last buffered lines, the close of
    // the output file) fails the run too.
    const std::string failure = end_run();
    if (!failure.empty()) {
        std::fputs(failure.c_str(), stderr);
        std::fflush(stderr);
        status = 1;
    }
    return status;
}

}  // namespace dfe
