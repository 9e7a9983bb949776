#include "run/bootstrap.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "files/surface_file.h"
#include "likelihood/refine.h"
#include "likelihood/search.h"
#include "numeric/arrays.h"
#include "numeric/errors.h"
#include "numeric/random.h"
#include "run/adaptive_substitutions.h"
#include "spectrum/cache.h"
#include "state/state.h"

namespace dfe {

void resample_sfs(const std::vector<double>& saved) {
    for (int j = 0; j <= samplesize; j++) sfs[j] = poidev(generator_seeds(), saved[j]);
}

void resample_neutral_sfs(const std::vector<double>& saved) {
    // The neutral draws come from a generator of their own, so the selected
    // draws are the ones a run with one spectrum makes.
    const RandomSeeds neutral{neutral_seed1, neutral_seed2, neutral_seed3};
    for (int j = 0; j <= samplesize; j++) neut_exp_sfs[j] = poidev(neutral, saved[j]);
}

int comp(const double* a, const double* b) {
    const double x = a[currParam], y = b[currParam];
    if (x < y) return -1;
    if (x > y) return 1;
    return 0;
}

ColumnSummary summarise_sorted(const double* x, int N) {
    ColumnSummary s{};
    s.mean = 0;
    for (int k = 0; k < N; k++) s.mean += x[k] / N;
    double ss = 0;
    for (int k = 0; k < N; k++) ss += (x[k] - s.mean) * (x[k] - s.mean);
    // One estimate has no spread; 0/0 would print as nan.
    s.sd = N > 1 ? std::sqrt(ss / (N - 1)) : 0.0;
    // Order statistics at 2.5% and 97.5%, each the mean of the two ranks
    // around the point; ranks are kept inside 0..N-1 for small N.
    auto at = [&](double idx) {
        long k = static_cast<long>(idx);
        k = std::clamp(k, 0L, static_cast<long>(N) - 1);
        return x[k];
    };
    s.lo = 0.5 * at(std::floor(0.025 * N)) + 0.5 * at(std::ceil(0.025 * N));
    s.hi = 0.5 * at(std::floor(0.975 * N) - 1) + 0.5 * at(std::ceil(0.975 * N) - 1);
    s.min = x[0];
    s.max = x[N - 1];
    return s;
}

namespace {
// NaN sorts last, so the order is a strict weak ordering.
bool before(double a, double b) {
    if (std::isnan(a)) return false;
    if (std::isnan(b)) return true;
    return a < b;
}
}  // namespace

ColumnSummary summarise_values(std::vector<double> x) {
    std::sort(x.begin(), x.end(), before);
    return summarise_sorted(x.data(), static_cast<int>(x.size()));
}

void write_bootstrap_table(std::FILE* out, bool refined) {
    const int N = num_iter;
    std::fprintf(out, "\nPARAM\t\t95%% C.I.\t\t[min, max]%s\n", refined ? "\trefined" : "");
    // Row references are sorted; the matrix keeps its own row pointers.
    std::vector<double*> rows(static_cast<std::size_t>(N));
    for (int k = 0; k < N; k++) rows[static_cast<std::size_t>(k)] = param_est[k];
    std::vector<double> x(static_cast<std::size_t>(N));
    // With --misid the fitted share is one more column, at index num_dims.
    const int columns = num_dims + (misid_requested ? 1 : 0);
    for (int c = 0; c < columns; c++) {
        currParam = c;
        // NaN estimates sort last, so the order is a strict weak ordering.
        std::stable_sort(rows.begin(), rows.end(), [](const double* a, const double* b) {
            const double va = a[currParam], vb = b[currParam];
            if (std::isnan(va)) return false;
            if (std::isnan(vb)) return true;
            return comp(a, b) < 0;
        });
        for (int k = 0; k < N; k++) x[static_cast<std::size_t>(k)] = rows[static_cast<std::size_t>(k)][c];
        const ColumnSummary s = summarise_sorted(x.data(), N);
        std::fprintf(out, "%i\t%6.3f\t%6.3f\t(%6.3f, %6.3f)\t[%6.3f, %6.3f]\n", c, s.mean, s.sd, s.lo,
                     s.hi, s.min, s.max);
    }
}

namespace {

// The fields of a resample's refine record beside those every record has:
// the output records it wrote, and its refined values.
constexpr std::uint32_t kRefinedRecordsTag = 0x52460001;
constexpr std::uint32_t kRefinedValuesTag = 0x52460002;
// The refine record follows the resample's one grid point (index 0).
constexpr std::int64_t kRefineIndex = 1;

std::string bytes_of(const std::vector<double>& v) {
    std::string b(v.size() * sizeof(double), '\0');
    if (!v.empty()) std::memcpy(b.data(), v.data(), b.size());
    return b;
}

bool doubles_of(const std::string& b, std::size_t count, std::vector<double>* v) {
    if (b.size() != count * sizeof(double)) return false;
    v->assign(count, 0.0);
    if (count) std::memcpy(v->data(), b.data(), b.size());
    return true;
}

// Text written to a FILE*, kept in memory.
class MemoryStream {
public:
    MemoryStream() : file_(open_memstream(&data_, &size_)) {
        if (!file_) nrerror("allocation failure in open_memstream()");
    }
    ~MemoryStream() {
        if (file_) std::fclose(file_);
        std::free(data_);
    }
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;
    std::FILE* file() const { return file_; }
    std::string take() {
        std::fclose(file_);
        file_ = nullptr;
        return std::string(data_ ? data_ : "", size_);
    }

private:
    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::FILE* file_;
};

}  // namespace

bool refine_resample(std::FILE* out, int index, int num_epochs, double grid_S,
                     std::vector<double>* refined) {
    const std::size_t columns = static_cast<std::size_t>(num_dims) + (misid_requested ? 1 : 0);
    PointJournal* journal = shares_cache_across_searches() ? point_journal : nullptr;
    DemographicPoint p;
    p.search = index;
    p.index = kRefineIndex;
    p.OMEGA = bestOMEGA;
    p.TAU = bestTAU;
    p.OMEGA_B = bestOMEGA_B;
    p.TAU_B = bestTAU_B;
    p.OMEGA_B2 = bestOMEGA_B2;
    p.TAU_B2 = bestTAU_B2;

    PointRecord rec;
    if (journal && journal->take(p, &rec)) {
        const auto records = rec.extra.find(kRefinedRecordsTag);
        const auto values = rec.extra.find(kRefinedValuesTag);
        if (records == rec.extra.end() || values == rec.extra.end() ||
            !doubles_of(values->second, columns, refined) || !rec.carries_cache ||
            !restore_cache_rows(rec))
            fatal("Error: the checkpoint's record of the refine of resample %d does not continue "
                  "the spectrum cache of this run; remove the checkpoint file %s to start "
                  "afresh\n",
                  index + 1, checkpoint_filename.c_str());
        replay_point(rec, false);
        std::fputs(records->second.c_str(), out);
        // No records: there was nothing to refine.
        return !records->second.empty();
    }

    rec.point = p;
    const int rows_before = iter;
    const double eps_before = max_eps;
    max_eps = 0;
    std::string records;
    bool done = false;
    {
        // Kept for the record only where a journal keeps it; what is said
        // is printed as it comes either way.
        std::optional<MessageCapture> said;
        std::optional<SurfaceRowsCapture> rows;
        if (journal) {
            said.emplace(&rec.messages, true);
            rows.emplace(&rec.surface_rows);
        }
        MemoryStream block;
        done = refine_fit(block.file(), index, num_epochs, grid_S, false);
        if (done && alpha_requested)
            write_adaptive_record(block.file(), estimate_adaptive_substitutions(), "refined ");
        records = block.take();
    }
    rec.max_eps = max_eps;
    max_eps = eps_before;
    refined->assign(columns, 0.0);
    for (std::size_t c = 0; c < columns; c++)
        (*refined)[c] = done ? (c < static_cast<std::size_t>(num_dims) ? param[c] : MISID)
                             : param_est[index][c];
    if (journal) {
        rec.ran = true;
        rec.end_memory = solver.memory();
        keep_cache_rows(rows_before, &rec);
        rec.extra[kRefinedRecordsTag] = records;
        rec.extra[kRefinedValuesTag] = bytes_of(*refined);
    }
    // Its surface rows reach the file, its integration error max_eps.
    replay_point(rec, true);
    std::fputs(records.c_str(), out);
    if (journal) journal->keep(rec);
    return done;
}

}  // namespace dfe
