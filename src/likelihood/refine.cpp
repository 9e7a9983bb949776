#include "likelihood/refine.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>

#include <gsl/gsl_multimin.h>
#include <gsl/gsl_vector.h>

#include "files/output.h"
#include "files/surface_file.h"
#include "likelihood/likelihood.h"
#include "likelihood/misorientation.h"
#include "likelihood/search.h"
#include "likelihood/surface_rows.h"
#include "likelihood/two_spectra.h"
#include "numeric/errors.h"
#include "spectrum/cache.h"
#include "spectrum/prefetch.h"
#include "spectrum/solver.h"
#include "state/state.h"

namespace dfe {

namespace {

// What the minimiser sees counts as 9.9e99 where S has no finite value: the
// grid search's "no value" as well.
constexpr double kNoValue = 9.9e99;
// The weight of the squared distance outside the bounds, in grid steps: a
// point one step outside costs 1e4 in S, far more than the likelihood
// differences within one grid step.
constexpr double kOutsideWeight = 1e4;

struct SearchContext {
    const std::vector<RefineCoordinate>* c;
    const RefineObjective* S;
    int evaluations = 0;
    int budget = -1;         // evaluations allowed over every search; -1: no hard bound
    bool exhausted = false;  // the minimiser asked for a value beyond the budget
    bool found = false;  // best_x and best_S hold a point
    std::vector<double> best_x;
    double best_S = kNoValue;
};

// x of scaled coordinate y: lo + step * y.
std::vector<double> unscaled(const std::vector<RefineCoordinate>& c, const gsl_vector* y) {
    std::vector<double> x(c.size());
    for (std::size_t i = 0; i < c.size(); i++) x[i] = c[i].lo + c[i].step * gsl_vector_get(y, i);
    return x;
}

double minimiser_value(const gsl_vector* y, void* params) {
    auto* ctx = static_cast<SearchContext*>(params);
    if (ctx->budget >= 0 && ctx->evaluations >= ctx->budget) {
        ctx->exhausted = true;
        return kNoValue;
    }
    const std::vector<double> x = unscaled(*ctx->c, y);
    std::vector<double> clamped;
    double S = kNoValue;
    const double f = penalised_value(*ctx->c, *ctx->S, x, &clamped, &S);
    ctx->evaluations++;
    if (std::isfinite(S) && (!ctx->found || S < ctx->best_S)) {
        ctx->found = true;
        ctx->best_S = S;
        ctx->best_x = clamped;
    }
    return f;
}

// One simplex search from `start`; the best point it evaluates is kept in
// ctx. Returns why it ended.
const char* simplex_search(SearchContext& ctx, const std::vector<double>& start,
                           const SearchLimits& limits) {
    const std::vector<RefineCoordinate>& c = *ctx.c;
    const std::size_t n = c.size();
    gsl_vector* y = gsl_vector_alloc(n);
    gsl_vector* first_steps = gsl_vector_alloc(n);
    for (std::size_t i = 0; i < n; i++) {
        gsl_vector_set(y, i, (start[i] - c[i].lo) / c[i].step);
        // One grid step up, or down where up leaves the bounds.
        gsl_vector_set(first_steps, i, start[i] + c[i].step <= c[i].hi ? 1.0 : -1.0);
    }
    gsl_multimin_function f;
    f.n = n;
    f.f = minimiser_value;
    f.params = &ctx;
    gsl_multimin_fminimizer* m = gsl_multimin_fminimizer_alloc(gsl_multimin_fminimizer_nmsimplex2, n);
    const int first = ctx.evaluations;
    gsl_multimin_fminimizer_set(m, &f, y, first_steps);
    const char* stop = "size";
    for (;;) {
        // An iteration that cannot go on (a simplex that no longer moves)
        // ends the search as a small simplex does.
        if (ctx.exhausted) {
            stop = "evaluations";
            break;
        }
        if (gsl_multimin_fminimizer_iterate(m) != GSL_SUCCESS) break;
        if (ctx.exhausted) {
            stop = "evaluations";
            break;
        }
        if (gsl_multimin_test_size(gsl_multimin_fminimizer_size(m), limits.size_tolerance) ==
            GSL_SUCCESS)
            break;
        if (!limits.hard_bound && ctx.evaluations - first >= limits.max_evaluations) {
            stop = "evaluations";
            break;
        }
    }
    gsl_multimin_fminimizer_free(m);
    gsl_vector_free(first_steps);
    gsl_vector_free(y);
    return stop;
}

// A distribution parameter that the refine searches: one whose grid visits
// more than one value, with the bounds the grid visited (FindMaxLikelihood
// has set its degenerate ranges to one value), starting from best[d].
struct DistributionCoordinate {
    int d;  // the index into param
    RefineCoordinate c;
};

// The coordinate of a grid range from lo to hi in `count` intervals, when
// the grid loop visits more than one value of it: its bounds are the values
// the loop visits, by the same repeated addition (its last value may fall
// short of the written upper end).
bool visited_range(const std::string& name, double lo, double hi, double count, double start,
                   RefineCoordinate* c) {
    if (!(hi > lo)) return false;
    const double w = (hi - lo) / count;
    double last = lo;
    int visited = 0;
    for (double v = lo; hi >= v; v += w) {
        last = v;
        visited++;
    }
    if (visited < 2) return false;
    c->name = name;
    c->lo = lo;
    c->hi = last;
    c->step = w;
    c->start = start;
    return true;
}

std::vector<DistributionCoordinate> distribution_parameters(const double* best) {
    std::vector<DistributionCoordinate> out;
    for (int d = 0; d < num_dims; d++) {
        RefineCoordinate c;
        if (visited_range(format("p%d", d), minp[d], maxp[d], step[d], best[d], &c))
            out.push_back({d, c});
    }
    return out;
}

// The demographic values, in the order of the surface's columns.
constexpr int kDemographicValues = 6;
const char* const kDemographicNames[kDemographicValues] = {"OMEGA", "TAU",      "OMEGA_B",
                                                           "TAU_B", "OMEGA_B2", "TAU_B2"};
// TAU, TAU_B and TAU_B2 are times: inside the refine each is replaced by the
// end of its time step.
constexpr bool kIsTime[kDemographicValues] = {false, true, false, true, false, true};

void demography_now(double v[kDemographicValues]) {
    v[0] = OMEGA;
    v[1] = TAU;
    v[2] = OMEGA_B;
    v[3] = TAU_B;
    v[4] = OMEGA_B2;
    v[5] = TAU_B2;
}

void set_demography(const double v[kDemographicValues]) {
    OMEGA = v[0];
    TAU = v[1];
    OMEGA_B = v[2];
    TAU_B = v[3];
    OMEGA_B2 = v[4];
    TAU_B2 = v[5];
}

// Moves to the demography v on an empty cache: the cached spectra, and the
// rows computed ahead, belong to one demography.
void start_demography(const double v[kDemographicValues]) {
    set_demography(v);
    iter = 0;
    iguess = 0;
    clear_prefetched_rows();
}

// A demographic value that the outer search moves: one whose range visits
// more than one value.
struct DemographicCoordinate {
    int v;  // the index into the demographic values
    RefineCoordinate c;
};

std::vector<DemographicCoordinate> demographic_parameters(const double start[kDemographicValues]) {
    const double ranges[kDemographicValues][3] = {
        {minOMEGA, maxOMEGA, stepOMEGA},       {minTAU, maxTAU, stepTAU},
        {minOMEGA_B, maxOMEGA_B, stepOMEGA_B}, {minTAU_B, maxTAU_B, stepTAU_B},
        {minOMEGA_B2, maxOMEGA_B2, stepOMEGA_B2}, {minTAU_B2, maxTAU_B2, stepTAU_B2}};
    std::vector<DemographicCoordinate> out;
    for (int v = 0; v < kDemographicValues; v++) {
        RefineCoordinate c;
        if (visited_range(kDemographicNames[v], ranges[v][0], ranges[v][1], ranges[v][2], start[v], &c))
            out.push_back({v, c});
    }
    return out;
}

// "NAME at the lower end" (or upper) for each coordinate whose value lies on
// its bound.
std::vector<std::string> bound_warnings(const std::vector<RefineCoordinate>& c,
                                        const std::vector<double>& x) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < c.size(); i++) {
        if (x[i] == c[i].lo)
            out.push_back(c[i].name + " at the lower end");
        else if (x[i] == c[i].hi)
            out.push_back(c[i].name + " at the upper end");
    }
    return out;
}

// The first line of a message, without its line break.
std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

}  // namespace

double penalised_value(const std::vector<RefineCoordinate>& c, const RefineObjective& S,
                       const std::vector<double>& x, std::vector<double>* clamped,
                       double* S_clamped) {
    clamped->resize(c.size());
    double d2 = 0;
    for (std::size_t i = 0; i < c.size(); i++) {
        double v = x[i];
        double outside = 0;
        if (v < c[i].lo) {
            outside = (c[i].lo - v) / c[i].step;
            v = c[i].lo;
        } else if (v > c[i].hi) {
            outside = (v - c[i].hi) / c[i].step;
            v = c[i].hi;
        }
        d2 += outside * outside;
        (*clamped)[i] = v;
    }
    const double s = S(*clamped);
    *S_clamped = s;
    return (std::isfinite(s) ? s : kNoValue) + kOutsideWeight * d2;
}

BoxMinimum minimise_in_box(const std::vector<RefineCoordinate>& c, const RefineObjective& S,
                           int max_evaluations, double size_tolerance) {
    SearchLimits limits;
    limits.max_evaluations = max_evaluations;
    limits.size_tolerance = size_tolerance;
    return minimise_in_box(c, S, limits);
}

BoxMinimum minimise_in_box(const std::vector<RefineCoordinate>& c, const RefineObjective& S,
                           const SearchLimits& limits) {
    BoxMinimum r;
    std::vector<double> start(c.size());
    for (std::size_t i = 0; i < c.size(); i++) start[i] = c[i].start;
    r.x = start;
    if (c.empty()) return r;
    SearchContext ctx;
    ctx.c = &c;
    ctx.S = &S;
    if (limits.hard_bound) ctx.budget = limits.max_evaluations;
    r.stop = simplex_search(ctx, start, limits);
    // Restarted once from its result: a fresh simplex of one grid step
    // catches a simplex that collapsed before reaching the optimum.
    if (limits.restart && !ctx.exhausted)
        r.stop = simplex_search(ctx, ctx.found ? ctx.best_x : start, limits);
    r.evaluations = ctx.evaluations;
    if (ctx.found) {
        r.x = ctx.best_x;
        r.S = ctx.best_S;
    }
    return r;
}

ProfileInterval profile_interval(const std::vector<RefineCoordinate>& c, const RefineObjective& S,
                                 std::size_t k, const std::vector<double>& x_min, double S_min,
                                 double cut, double tolerance) {
    ProfileInterval r;
    const double target = S_min + cut;
    // The profile at v; `others` holds the other coordinates' start on entry
    // and their best values on return. A value without a finite S counts as
    // outside.
    auto profile_at = [&](double v, std::vector<double>& others) {
        std::vector<RefineCoordinate> rest;
        for (std::size_t i = 0, j = 0; i < c.size(); i++) {
            if (i == k) continue;
            RefineCoordinate o = c[i];
            o.start = others[j++];
            rest.push_back(o);
        }
        auto full = [&](const std::vector<double>& y) {
            std::vector<double> x(c.size());
            for (std::size_t i = 0, j = 0; i < c.size(); i++) x[i] = i == k ? v : y[j++];
            return x;
        };
        if (rest.empty()) {
            r.evaluations++;
            const double s = S(full({}));
            return std::isfinite(s) ? s : kNoValue;
        }
        const RefineObjective held = [&](const std::vector<double>& y) { return S(full(y)); };
        const BoxMinimum m = minimise_in_box(rest, held);
        r.evaluations += m.evaluations;
        others = m.x;
        return m.S;
    };
    std::vector<double> start_others;
    for (std::size_t i = 0; i < c.size(); i++)
        if (i != k) start_others.push_back(x_min[i]);
    for (int side = -1; side <= 1; side += 2) {
        const double bound = side < 0 ? c[k].lo : c[k].hi;
        double inside = x_min[k];
        std::vector<double> inside_others = start_others;
        std::vector<double> others = start_others;
        double end = bound;
        if (inside != bound && profile_at(bound, others) > target) {
            double outside = bound;
            while (std::fabs(outside - inside) > tolerance * c[k].step) {
                const double mid = 0.5 * (inside + outside);
                others = inside_others;
                if (profile_at(mid, others) > target) {
                    outside = mid;
                } else {
                    inside = mid;
                    inside_others = others;
                }
            }
            end = 0.5 * (inside + outside);
        } else if (side < 0) {
            r.at_lower = true;
        } else {
            r.at_upper = true;
        }
        (side < 0 ? r.lo : r.hi) = end;
    }
    return r;
}

void check_refine_settings() {
    if (!((run_type == 1 || run_type == 3) && (read_in_snps || neutral_data_requested)))
        fatal("Error: --refine needs a maximum-likelihood fit: run type 1 or 3 with an SNP file "
              "or --neutral-data\n");
}

double time_step_end(double value, double time_step) {
    // As the solver's loop: it starts at delt and steps while t < TAU.
    double t = time_step;
    while (t < value) t = t + time_step;
    return t;
}

namespace {

// The outer evaluation's contents in its checkpoint record, beside the
// record's own fields: the inner search's result.
std::string encode_outer_result(const BoxMinimum& m) {
    std::string out;
    auto u64 = [&](std::uint64_t v) {
        for (int i = 0; i < 8; i++) out.push_back(static_cast<char>(v >> (8 * i)));
    };
    auto f64 = [&](double v) {
        std::uint64_t b;
        std::memcpy(&b, &v, sizeof b);
        u64(b);
    };
    u64(static_cast<std::uint64_t>(m.evaluations));
    u64(std::strcmp(m.stop, "evaluations") == 0 ? 1 : 0);
    f64(m.S);
    u64(m.x.size());
    for (double v : m.x) f64(v);
    return out;
}

bool decode_outer_result(const std::string& s, std::size_t coordinates, BoxMinimum* m) {
    std::size_t at = 0;
    auto u64 = [&](std::uint64_t* v) {
        if (s.size() - at < 8) return false;
        *v = 0;
        for (int i = 0; i < 8; i++)
            *v |= static_cast<std::uint64_t>(static_cast<unsigned char>(s[at + i])) << (8 * i);
        at += 8;
        return true;
    };
    auto f64 = [&](double* v) {
        std::uint64_t b;
        if (!u64(&b)) return false;
        std::memcpy(v, &b, sizeof *v);
        return true;
    };
    std::uint64_t evaluations = 0, stop = 0, n = 0;
    if (!u64(&evaluations) || evaluations > 0x7fffffff || !u64(&stop) || stop > 1 || !f64(&m->S) ||
        !u64(&n) || n != coordinates)
        return false;
    m->evaluations = static_cast<int>(evaluations);
    m->stop = stop ? "evaluations" : "size";
    m->x.assign(coordinates, 0.0);
    for (double& v : m->x)
        if (!f64(&v)) return false;
    return at == s.size();
}

// The refine of one fit: its coordinates, the state it sets for each
// evaluation and the records it writes.
class FitRefine {
public:
    FitRefine(int index, double grid_S, bool intervals)
        : index_(index), grid_S_(grid_S), intervals_(intervals) {
        for (int d = 0; d < num_dims; d++) grid_param_[d] = param_est[index][d];
        searched_ = distribution_parameters(grid_param_);
        for (const DistributionCoordinate& p : searched_) c_.push_back(p.c);
        // The misoriented share (--misid), when searched, is one more
        // coordinate, after the distribution parameters; its grid values
        // are computed from their index, so its bounds are LO and HI
        // themselves.
        with_misid_ = misid_requested && misid_searched();
        if (with_misid_) {
            RefineCoordinate e;
            e.name = "misid";
            e.lo = misid_value(0);
            e.hi = misid_value(misid_count() - 1);
            e.step = (misid_hi - misid_lo) / misid_steps;
            e.start = MISID;  // the grid's best, set by the driver
            c_.push_back(e);
        }
        // The demography of the best grid point, which the driver has set.
        demography_now(grid_demography_);
        if (demography_is_searched()) demographic_ = demographic_parameters(grid_demography_);
        surface_ = surface_file_open();
    }

    bool nothing_to_refine() const { return c_.empty() && demographic_.empty(); }
    bool has_outer_search() const { return !demographic_.empty(); }

    // The inner search alone, on the cache of the grid point's demography.
    void refine_inner(std::FILE* out, int num_epochs);
    // The outer search over the demography, each evaluation an inner search.
    void refine_outer(std::FILE* out, int num_epochs);

private:
    void set_point(const std::vector<double>& x) {
        for (int d = 0; d < num_dims; d++) param[d] = grid_param_[d];
        for (std::size_t i = 0; i < searched_.size(); i++) param[searched_[i].d] = x[i];
        if (with_misid_) MISID = x.back();
    }
    std::vector<double> grid_inner_point() const {
        std::vector<double> x;
        for (const RefineCoordinate& k : c_) x.push_back(k.start);
        return x;
    }

    // S of the inner coordinates x on the current demography's cache: one
    // likelihood evaluation, a surface row unless the rows are paused; a
    // fatal condition counts as 9.9e99 with one line.
    double inner_S(const std::vector<double>& x);

    // The inner search from `start` on the current demography. Without inner
    // coordinates, the one evaluation at the start.
    BoxMinimum inner_search(const std::vector<double>& start);

    // The demography the outer search evaluates at coordinates xd: the grid
    // point's, with the searched values from xd, and every time in the
    // default numerics replaced by the end of its time step.
    void outer_demography(const std::vector<double>& xd, double v[kDemographicValues]) const;

    // One outer evaluation (k-th of the search) at the demography v: taken
    // from the checkpoint when it holds it, else computed (the cache emptied,
    // the inner search from the best inner point so far) and kept there.
    BoxMinimum outer_evaluation(int k, const double v[kDemographicValues]);

    // The cache emptied for the demography v and the inner point x evaluated
    // there: the refined expected spectrum and the records that follow.
    double evaluate_afresh(const double v[kDemographicValues], const std::vector<double>& x);

    // The records after the search, with the refined point (inner
    // coordinates x) evaluated last, giving S_refined: the block from the
    // demography's lines to the warnings, then the profile intervals from
    // the minimum S_at_x, which leave the refined point evaluated again.
    void write_block(std::FILE* out, int num_epochs, double S_refined, double S_at_x,
                     const char* stop, const std::vector<std::string>& warnings,
                     const std::vector<double>& x);

    int index_;
    double grid_S_;
    bool intervals_;
    double grid_param_[5] = {0, 0, 0, 0, 0};
    double grid_demography_[kDemographicValues] = {0, 0, 0, 0, 0, 0};
    std::vector<DistributionCoordinate> searched_;
    std::vector<RefineCoordinate> c_;  // the inner coordinates
    bool with_misid_ = false;
    std::vector<DemographicCoordinate> demographic_;
    bool surface_ = false;
    bool surface_paused_ = false;  // the intervals' evaluations are not rows
    SurfaceRows rows_;
    // In an outer evaluation: whether its first inner evaluation is still to
    // come, and whether that one failed (the rest then count as 9.9e99
    // without an evaluation: the demography itself has no value).
    bool in_outer_ = false;
    bool first_inner_ = false;
    bool abandoned_ = false;
    // The best inner point so far over the outer evaluations.
    bool have_best_inner_ = false;
    double best_inner_S_ = kNoValue;
    std::vector<double> best_inner_x_;
};

double FitRefine::inner_S(const std::vector<double>& x) {
    if (abandoned_) return kNoValue;
    const bool first = first_inner_;
    first_inner_ = false;
    set_point(x);
    double s = 0;
    try {
        s = LL(1);
    } catch (const FatalError& e) {
        // The search goes on: the point counts as having no value.
        clear_prefetched_rows();
        std::string at;
        if (in_outer_ && first) {
            // At the start of an outer evaluation (a point that had a value
            // on another demography) the demography itself fails: the whole
            // outer evaluation counts as no value.
            abandoned_ = true;
            double v[kDemographicValues];
            demography_now(v);
            for (const DemographicCoordinate& d : demographic_)
                at += format("%s%s = %.17g", at.empty() ? "" : ", ", d.c.name.c_str(), v[d.v]);
            say("refine: the outer evaluation at %s counts as 9.9e99: %s\n", at.c_str(),
                first_line(e.text).c_str());
            return kNoValue;
        }
        for (std::size_t i = 0; i < x.size(); i++)
            at += format("%s%s = %.17g", i ? ", " : "", c_[i].name.c_str(), x[i]);
        say("refine: the evaluation at %s counts as 9.9e99: %s\n", at.c_str(),
            first_line(e.text).c_str());
        return kNoValue;
    }
    if (surface_ && !surface_paused_) {
        const double demography[6] = {OMEGA, TAU, OMEGA_B, TAU_B, OMEGA_B2, TAU_B2};
        rows_.add(run_type == 3 ? index_ + 1 : 0, demography, param, num_dims, s,
                  surface_extra_values(), "refine");
    }
    return s;
}

BoxMinimum FitRefine::inner_search(const std::vector<double>& start) {
    std::vector<RefineCoordinate> c = c_;
    for (std::size_t i = 0; i < c.size(); i++) c[i].start = start[i];
    const RefineObjective S = [this](const std::vector<double>& x) { return inner_S(x); };
    if (!c.empty()) return minimise_in_box(c, S);
    BoxMinimum m;
    m.x = start;
    const double s = S(start);
    m.S = std::isfinite(s) ? s : kNoValue;
    m.evaluations = 1;
    return m;
}

void FitRefine::refine_inner(std::FILE* out, int num_epochs) {
    if (demography_is_searched())
        say("refine: the distribution parameters are refined on the demography of the best grid "
            "point; the demographic values are the grid's\n");
    const BoxMinimum best = inner_search(grid_inner_point());
    if (surface_) write_surface_rows(rows_.take());

    // Never worse than the grid: a search that found nothing better keeps
    // the grid point.
    const bool kept = !(best.S < grid_S_);
    const std::vector<double> x = kept ? grid_inner_point() : best.x;
    say("refine: %d evaluations, stop = %s\n", best.evaluations, kept ? "grid point kept" : best.stop);

    // The refined point evaluated once more: its expected spectrum and the
    // records that follow come from this evaluation.
    set_point(x);
    const double S_refined = LL(1);
    // The intervals start from S at the point as the search found it.
    write_block(out, num_epochs, S_refined, kept ? grid_S_ : best.S,
                kept ? "grid point kept" : best.stop, bound_warnings(c_, x), x);
}

void FitRefine::outer_demography(const std::vector<double>& xd, double v[kDemographicValues]) const {
    for (int k = 0; k < kDemographicValues; k++) v[k] = grid_demography_[k];
    for (std::size_t i = 0; i < demographic_.size(); i++) {
        const int k = demographic_[i].v;
        v[k] = xd[i];
        // The solver's loop stops at a whole step: every time in (end -
        // delt, end] takes the steps of the end, and the divergence term is
        // taken there too, so that the likelihood is a step function of the
        // time. The accurate numerics divide each epoch into whole steps of
        // its own length and are not stepped in this way.
        if (kIsTime[k] && accurate_level == 0) v[k] = time_step_end(xd[i], delt);
    }
}

BoxMinimum FitRefine::outer_evaluation(int k, const double v[kDemographicValues]) {
    PointRecord rec;
    rec.point.search = index_;
    rec.point.index = k;
    rec.point.OMEGA = v[0];
    rec.point.TAU = v[1];
    rec.point.OMEGA_B = v[2];
    rec.point.TAU_B = v[3];
    rec.point.OMEGA_B2 = v[4];
    rec.point.TAU_B2 = v[5];
    BoxMinimum m;
    PointJournal* journal = point_journal;
    if (journal && journal->take(rec.point, &rec)) {
        // Replayed: what the evaluation said, its rows, its largest error
        // and the solver's memory after it, as if it had been computed here.
        const auto tag = rec.extra.find(kRefineEvaluationTag);
        if (tag == rec.extra.end() || !decode_outer_result(tag->second, c_.size(), &m))
            fatal("Error: the checkpoint's record %lld of search %d is not an evaluation of the "
                  "refine's outer search of this run; remove the checkpoint file %s to start "
                  "afresh\n",
                  static_cast<long long>(k), index_ + 1, checkpoint_filename.c_str());
        say_text(rec.messages);
        flush_messages();
        if (rec.ran) solver.assume_memory(rec.end_memory);
        if (surface_) write_surface_rows(rec.surface_rows);
        if (rec.max_eps > max_eps) max_eps = rec.max_eps;
        return m;
    }
    const double eps_before = max_eps;
    max_eps = 0;
    {
        // What the evaluation says travels in its record when there is a
        // checkpoint; it is printed as it comes all the same.
        std::optional<MessageCapture> capture;
        if (journal) capture.emplace(&rec.messages, true);
        start_demography(v);
        in_outer_ = true;
        first_inner_ = true;
        abandoned_ = false;
        m = inner_search(have_best_inner_ ? best_inner_x_ : grid_inner_point());
        in_outer_ = false;
        if (abandoned_) {
            m.S = kNoValue;
            m.evaluations = 1;
        }
        std::string at;
        for (const DemographicCoordinate& d : demographic_)
            at += format("%s%s = %.17g", at.empty() ? "" : ", ", d.c.name.c_str(), v[d.v]);
        if (abandoned_)
            say("refine: outer evaluation %lld at %s: no value\n", static_cast<long long>(k), at.c_str());
        else
            say("refine: outer evaluation %lld at %s: LL = %f after %d evaluations\n",
                static_cast<long long>(k), at.c_str(), -m.S, m.evaluations);
        flush_messages();
    }
    rec.best = m.S;
    for (int d = 0; d < num_dims; d++) rec.best_param[d] = grid_param_[d];
    for (std::size_t i = 0; i < searched_.size(); i++) rec.best_param[searched_[i].d] = m.x[i];
    rec.has_misid = with_misid_;
    if (with_misid_) rec.best_misid = m.x.back();
    rec.max_eps = max_eps;
    max_eps = eps_before > rec.max_eps ? eps_before : rec.max_eps;
    rec.ran = true;
    rec.end_memory = solver.memory();
    rec.surface_rows = rows_.take();
    rec.extra[kRefineEvaluationTag] = encode_outer_result(m);
    if (surface_) write_surface_rows(rec.surface_rows);
    if (journal) journal->keep(rec);
    check_writes_so_far();
    return m;
}

double FitRefine::evaluate_afresh(const double v[kDemographicValues], const std::vector<double>& x) {
    start_demography(v);
    set_point(x);
    return LL(1);
}

void FitRefine::refine_outer(std::FILE* out, int num_epochs) {
    say("refine: the demographic values are searched too, at most %d outer evaluations, each an "
        "inner search on its demography; their intervals are those of the grid profile or of a "
        "bootstrap\n",
        refine_max_evaluations);
    // The outer evaluations' records follow the grid's points in the
    // checkpoint.
    const double saved[kDemographicValues] = {OMEGA, TAU, OMEGA_B, TAU_B, OMEGA_B2, TAU_B2};
    const std::int64_t first_index = static_cast<std::int64_t>(demographic_points(index_).size());
    set_demography(saved);

    std::vector<RefineCoordinate> cd;
    for (const DemographicCoordinate& d : demographic_) cd.push_back(d.c);
    int evaluations = 0;        // outer
    int inner_evaluations = 0;  // likelihood evaluations over them
    bool found = false;
    double best_S = kNoValue;
    std::vector<double> best_xd, best_x;
    double best_v[kDemographicValues] = {0, 0, 0, 0, 0, 0};
    const RefineObjective outer = [&](const std::vector<double>& xd) {
        double v[kDemographicValues];
        outer_demography(xd, v);
        const BoxMinimum m = outer_evaluation(first_index + evaluations, v);
        evaluations++;
        inner_evaluations += m.evaluations;
        // The next inner search starts from the best inner point so far.
        if (m.S < best_inner_S_ || !have_best_inner_) {
            have_best_inner_ = true;
            best_inner_S_ = m.S;
            best_inner_x_ = m.x;
        }
        // The first of the smallest values, as the minimiser keeps it.
        if (!found || m.S < best_S) {
            found = true;
            best_S = m.S;
            best_xd = xd;
            best_x = m.x;
            for (int k = 0; k < kDemographicValues; k++) best_v[k] = v[k];
        }
        return m.S;
    };
    SearchLimits limits;
    limits.max_evaluations = refine_max_evaluations;
    limits.size_tolerance = 1e-3;
    limits.hard_bound = true;
    const BoxMinimum best = minimise_in_box(cd, outer, limits);

    // Never worse than the grid: the refined point evaluated afresh on its
    // demography's cache must lie above the grid's best, or the grid point
    // is kept.
    bool kept = !(found && best_S < grid_S_);
    double S_refined = 0;
    if (!kept) {
        S_refined = evaluate_afresh(best_v, best_x);
        kept = !(S_refined < grid_S_);
    }
    std::vector<double> xd = best_xd, x = best_x;
    if (kept) {
        xd.clear();
        for (const RefineCoordinate& k : cd) xd.push_back(k.start);
        x = grid_inner_point();
        S_refined = evaluate_afresh(grid_demography_, x);
    }
    const char* stop = kept ? "grid point kept" : best.stop;
    say("refine: %d outer evaluations, %d inner evaluations, stop = %s\n", evaluations,
        inner_evaluations, stop);
    // The warnings of the demographic values first, in the simplex's
    // coordinates (a time before its step end).
    std::vector<std::string> warnings = bound_warnings(cd, xd);
    for (const std::string& w : bound_warnings(c_, x)) warnings.push_back(w);
    write_block(out, num_epochs, S_refined, S_refined, stop, warnings, x);
}

void FitRefine::write_block(std::FILE* out, int num_epochs, double S_refined, double S_at_x,
                            const char* stop, const std::vector<std::string>& warnings,
                            const std::vector<double>& x) {
    // The demographic values are those the refined point was evaluated at.
    if (num_epochs >= 2) std::fprintf(out, "refined OMEGA = %lf\tTAU = %lf\n", OMEGA, TAU);
    if (num_epochs >= 3) std::fprintf(out, "refined OMEGA_B = %e\tTAU_B = %e\n", OMEGA_B, TAU_B);
    if (num_epochs == 4) std::fprintf(out, "refined OMEGA_B2 = %e\tTAU_B2 = %e\n", OMEGA_B2, TAU_B2);
    std::fprintf(out, "refined fit = %lf %lf ", OMEGA, TAU);
    for (int d = 0; d < num_dims; d++) std::fprintf(out, "%e\t", param[d]);
    if (misid_requested) std::fprintf(out, "%e\t", MISID);
    std::fprintf(out, "\n");
    for (int j = 1; j <= samplesize; j++)
        std::fprintf(out, "refined expected sfs[%d]=%lf\n", j, full_exp_sfs[j]);
    if (neutral_data_requested)
        std::fprintf(out, "refined theta = %f\ttheta_N = %f\n", fitted_theta(), fitted_theta_neutral());
    std::fprintf(out, "refined max LL=%f\n", -S_refined);
    std::fprintf(out, "refined stop = %s\n", stop);
    for (const std::string& w : warnings) std::fprintf(out, "refined warning = %s\n", w.c_str());

    // The profile interval of each inner coordinate at the 1.92 cut (the
    // 95% point of a chi-square with one degree of freedom, halved), the
    // others searched again at every profile point, on the refined
    // demography's cache. Its evaluations are not rows of the surface. An
    // end on the grid's bound says only that the interval reaches it.
    // Without intervals (a bootstrap resample) the refined point is the
    // one evaluated last already.
    if (!intervals_) return;
    surface_paused_ = true;
    const RefineObjective S = [this](const std::vector<double>& y) { return inner_S(y); };
    for (std::size_t k = 0; k < c_.size(); k++) {
        const ProfileInterval iv = profile_interval(c_, S, k, x, S_at_x);
        std::fprintf(out, "refined interval %s = %e %e\n", c_[k].name.c_str(), iv.lo, iv.hi);
        say("refine: the interval of %s took %d evaluations%s%s\n", c_[k].name.c_str(), iv.evaluations,
            iv.at_lower ? "; it reaches the lower end of the grid" : "",
            iv.at_upper ? "; it reaches the upper end of the grid" : "");
    }
    // The state of the refined point, as the records above describe it.
    set_point(x);
    LL(1);
}

}  // namespace

bool refine_fit(std::FILE* out, int index, int num_epochs, double grid_S, bool intervals) {
    FitRefine r(index, grid_S, intervals);
    if (r.nothing_to_refine()) {
        say("refine: nothing to refine: no distribution parameter, misoriented share or "
            "demographic value takes more than one grid value\n");
        return false;
    }
    if (r.has_outer_search())
        r.refine_outer(out, num_epochs);
    else
        r.refine_inner(out, num_epochs);
    return true;
}

}  // namespace dfe
