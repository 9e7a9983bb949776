#include "files/grid_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "files/input.h"
#include "files/output.h"
#include "numeric/errors.h"
#include "spectrum/cache.h"
#include "spectrum/extrapolated_spectrum.h"
#include "state/state.h"

namespace dfe {

void read_ingrid_file(const std::string& name) {
    std::FILE* f = open_for_reading(name);
    if (!f) {
        say("WARNING: Can't open input grid file %s; de novo calcs will be used...\n", name.c_str());
        iter = 0;
        return;
    }
    // Both integers are read wide, so that a count beyond the range of an
    // int is reported as it stands rather than wrapped.
    long long file_n = 0;
    if (std::fscanf(f, "%lli", &file_n) != 1) file_n = 0;
    if (accurate_level && file_n > 0) {
        say("WARNING: input grid file %s was not written with --accurate; de novo calcs used\n",
            name.c_str());
        std::fclose(f);
        return;
    }
    if (accurate_level) {
        file_n = file_n < -LLONG_MAX ? 0 : -file_n;
        // Rows of one level of extrapolation are not those of another, nor
        // rows of other numerics: the level and the numerics version follow
        // the sample size on its line. A file without the level holds level
        // 2, one without the version the numerics of version 1.
        char rest[64] = "";
        if (!std::fgets(rest, sizeof rest, f)) rest[0] = '\0';
        char* end = nullptr;
        long level = std::strtol(rest, &end, 10);
        if (end == rest) level = 2;
        char* after = end;
        long numerics = std::strtol(after, &end, 10);
        if (end == after) numerics = 1;
        if (level != accurate_level) {
            say("WARNING: input grid file %s was written with --accurate %ld, not --accurate %d; "
                "de novo calcs used\n",
                name.c_str(), level, accurate_level);
            std::fclose(f);
            return;
        }
        if (numerics != kAccurateNumerics) {
            say("WARNING: input grid file %s was written by the numerics %ld of --accurate, not "
                "%d; de novo calcs used\n",
                name.c_str(), numerics, kAccurateNumerics);
            std::fclose(f);
            return;
        }
    }
    if (file_n != samplesize) {
        say("samplesizes not comparable: %lld <> %i; de novo calcs used\n", file_n, samplesize);
        std::fclose(f);
        return;
    }
    long long wide_rows = 0;
    if (std::fscanf(f, "%lli", &wide_rows) != 1) wide_rows = 0;
    say("iter = %lld, samplesize = %lld\n", wide_rows, file_n);
    if (wide_rows < 0 || wide_rows > kCacheRows) {
        say("WARNING: input grid file %s holds %lld rows, outside 0..%lld; de novo calcs used\n",
            name.c_str(), wide_rows, static_cast<long long>(kCacheRows));
        iter = 0;
        std::fclose(f);
        return;
    }
    const int rows = static_cast<int>(wide_rows);
    // Storage grows with the rows actually present, so a header that claims
    // more rows than the file holds costs nothing.
    int complete = 0;
    for (int r = 0; r < rows; r++) {
        esfs.ensure_rows(static_cast<std::int64_t>(r) + 1);
        double* row = esfs.row(r);
        bool whole = true;
        for (int c = 0; c <= samplesize; c++) {
            if (std::fscanf(f, "%lf", &row[c]) != 1) {
                whole = false;
                break;
            }
            // A value that is not a finite number (nan, inf, or a literal
            // beyond the range of a double) cannot come from the writer: the
            // file is damaged, and no row of it is trusted. The run goes on
            // with an empty cache, as for the reader's other problems.
            if (!std::isfinite(row[c])) {
                say("WARNING: input grid file %s holds a value that is not a finite number "
                    "(esfs[%i][%i]=%f); de novo calcs used\n",
                    name.c_str(), r, c, row[c]);
                std::fclose(f);
                esfs.reset_shape(samplesize + 1);
                iter = 0;
                return;
            }
            if (r == 0) say("esfs[0][%i]=%f\n", c, row[c]);
        }
        if (!whole) break;
        complete = r + 1;
    }
    std::fclose(f);
    iter = complete;
    if (complete < rows)
        say("WARNING: input grid file %s ends after %i of %i rows; only the complete rows are "
            "used\n",
            name.c_str(), complete, rows);
}

namespace {

// A value of the file against the same value computed now. The file holds
// 13 significant digits (a relative rounding of at most 5e-13), and its
// coefficient is rounded too, which moves a bin by about as much again; 2e-12
// leaves room for both and is still far below what another setting changes.
// The absolute floor only lets values of the size of an underflow agree.
bool grid_value_agrees(double in_file, double now) {
    const double scale = std::fabs(in_file) > std::fabs(now) ? std::fabs(in_file) : std::fabs(now);
    return std::fabs(in_file - now) <= 2e-12 * scale + 1e-300;
}

// What differs between a row of the file and the row computed now, bins 1..n,
// with a guess at the setting behind it; "" when every bin agrees.
std::string grid_row_difference(const double* in_file, const std::vector<double>& now, int n) {
    int first = 0, count = 0;
    for (int k = 1; k <= n; k++)
        if (!grid_value_agrees(in_file[k], now[static_cast<std::size_t>(k)])) {
            if (!first) first = k;
            count++;
        }
    if (!first) return "";
    const double file_k = in_file[first], now_k = now[static_cast<std::size_t>(first)];
    std::string what = format("bin %d is %.12e in the file and %.12e in this run, and %d of %d "
                              "bins differ",
                              first, file_k, now_k, count, n);
    // Every count is proportional to THETA: the same ratio in every bin
    // points there. Bin n alone holds the divergence term (tdiv, fixed).
    bool same_ratio = now_k != 0 && file_k != 0;
    const double ratio = same_ratio ? file_k / now_k : 0;
    for (int k = 1; k <= n && same_ratio; k++) {
        const double r = now[static_cast<std::size_t>(k)] != 0 ? in_file[k] / now[static_cast<std::size_t>(k)] : 0;
        same_ratio = std::fabs(r - ratio) <= 1e-9 * std::fabs(ratio);
    }
    if (same_ratio)
        what += format(": every bin is %.6g times this run's, as with another THETA", ratio);
    else if (count == 1 && first == n)
        what += ": only bin n, as with another tdiv or fixed";
    else
        what += ", as with another Ne or demographic history";
    return what;
}

}  // namespace

bool check_loaded_grid(const std::string& name) {
    if (iter <= 0) return true;
    int r0 = 0;
    for (int r = 1; r < iter; r++)
        if (std::fabs(esfs.row(r)[0]) < std::fabs(esfs.row(r0)[0])) r0 = r;
    const double* in_file = esfs.row(r0);
    const int n = samplesize;
    std::vector<double> now(static_cast<std::size_t>(n) + 1, 0.0);
    {
        // Nothing of this computation reaches the run: its messages, its
        // solver's memory and its integration error stay here.
        std::string quiet;
        const MessageCapture capture(&quiet);
        const double eps = max_eps;
        DiffusionSolver own;
        if (!accurate_level) own.allocate(arsize);
        compute_spectrum_row(in_file[0], n, current_history(), current_constants(), tdiv, fixed, own,
                             now.data());
        max_eps = eps;
    }
    const std::string what = grid_row_difference(in_file, now, n);
    if (what.empty()) return true;
    say("WARNING: input grid file %s was not written for this run: at its row of smallest "
        "|gamma| (gamma = %.12g), %s; de novo calcs used\n",
        name.c_str(), in_file[0], what.c_str());
    esfs.reset_shape(samplesize + 1);
    iter = 0;
    return false;
}

namespace {

// The file a write to `name` lands in: a symbolic link is followed, so that
// replacing the file keeps the link (as writing through it would).
std::string write_target(const std::string& name) {
    struct stat st;
    if (lstat(name.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return name;
    char* resolved = realpath(name.c_str(), nullptr);
    if (!resolved) return name;
    std::string target(resolved);
    std::free(resolved);
    return target;
}

// Creates a new file beside `target` with a name no other file has; the
// mode is that of a plain fopen(..., "w"). Returns nullptr when no such file
// can be created.
// Name of the temporary being written, for a signal handler to remove.
char temporary_path[4096];
volatile std::sig_atomic_t temporary_active = 0;

void note_temporary(const std::string& name) {
    if (name.size() >= sizeof temporary_path) return;
    std::memcpy(temporary_path, name.c_str(), name.size() + 1);
    temporary_active = 1;
}

std::FILE* create_temporary(const std::string& target, std::string* temp_name) {
    for (int attempt = 0; attempt < 100; attempt++) {
        *temp_name = target + format(".tmp.%ld.%d", static_cast<long>(getpid()), attempt);
        note_temporary(*temp_name);
        const int fd = open(temp_name->c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        if (fd >= 0) {
            std::FILE* f = fdopen(fd, "w");
            if (f) return f;
            close(fd);
            std::remove(temp_name->c_str());
            temporary_active = 0;
            return nullptr;
        }
        temporary_active = 0;
        if (errno != EEXIST) return nullptr;
    }
    return nullptr;
}

}  // namespace

void remove_grid_temporary() {
    if (temporary_active) unlink(temporary_path);
}

// Writes the header and the first iter rows; false when a write failed.
bool write_rows(std::FILE* f) {
    // An accurate grid holds -n, its level and the version of its numerics.
    if (accurate_level)
        std::fprintf(f, "%i %i %i\n", -samplesize, accurate_level, kAccurateNumerics);
    else
        std::fprintf(f, "%i\n", samplesize);
    std::fprintf(f, "%i\n", iter);
    for (int r = 0; r < iter; r++) {
        const double* row = esfs.row(r);
        for (int c = 0; c <= samplesize; c++) std::fprintf(f, "%24.12e\n", row[c]);
    }
    return std::fflush(f) == 0 && !std::ferror(f);
}

// The grid is written under a temporary name beside the target and renamed
// into place only once it is complete and closed, so a run that is stopped
// while writing, or a full disk, leaves the previous file (or none) instead
// of a truncated grid that a later run would load. A name that is neither a
// regular file nor a folder (a device or a pipe) cannot be replaced and is
// written directly, as before.
void write_grid_file() {
    const std::string target = write_target(outgridfilename);
    struct stat st;
    if (stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        std::FILE* f = std::fopen(target.c_str(), "w");
        if (!f) {
            say("Warning: could not open outgrid file %s; values not saved.\n",
                outgridfilename.c_str());
            return;
        }
        bool written = write_rows(f);
        int err = errno;
        if (std::fclose(f) != 0 && written) {
            written = false;
            err = errno;
        }
        if (!written) throw_write_error("outgrid file", outgridfilename, err);
        return;
    }

    std::string temp_name;
    std::FILE* f = create_temporary(target, &temp_name);
    if (!f) {
        say("Warning: could not open outgrid file %s; values not saved.\n", outgridfilename.c_str());
        return;
    }
    // A write that fails once the file is open ends the run; the previous
    // file (or none) stays.
    bool written = write_rows(f);
    if (written) written = fsync(fileno(f)) == 0;
    int err = errno;
    if (std::fclose(f) != 0 && written) {
        written = false;
        err = errno;
    }
    if (!written) {
        std::remove(temp_name.c_str());
        temporary_active = 0;
        throw_write_error("outgrid file", outgridfilename, err);
    }
    const bool renamed = std::rename(temp_name.c_str(), target.c_str()) == 0;
    temporary_active = 0;
    if (!renamed) {
        // The name cannot be replaced (it is a folder, say): as if it could
        // not be opened.
        std::remove(temp_name.c_str());
        say("Warning: could not open outgrid file %s; values not saved.\n", outgridfilename.c_str());
    }
}

}  // namespace dfe
