#include "likelihood/refine.h"

#include <cmath>

#include <gsl/gsl_multimin.h>
#include <gsl/gsl_vector.h>

#include "files/surface_file.h"
#include "likelihood/likelihood.h"
#include "likelihood/misorientation.h"
#include "likelihood/search.h"
#include "likelihood/surface_rows.h"
#include "likelihood/two_spectra.h"
#include "numeric/errors.h"
#include "spectrum/prefetch.h"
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
                           int max_evaluations, double size_tolerance) {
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
        if (gsl_multimin_fminimizer_iterate(m) != GSL_SUCCESS) break;
        if (gsl_multimin_test_size(gsl_multimin_fminimizer_size(m), size_tolerance) == GSL_SUCCESS)
            break;
        if (ctx.evaluations - first >= max_evaluations) {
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

std::vector<DistributionCoordinate> distribution_parameters(const double* best) {
    std::vector<DistributionCoordinate> out;
    for (int d = 0; d < num_dims; d++) {
        if (!(maxp[d] > minp[d])) continue;
        const double w = (maxp[d] - minp[d]) / step[d];
        // The values the grid loop visits, by the same repeated addition:
        // its last value may fall short of the written upper end.
        double last = minp[d];
        int count = 0;
        for (double v = minp[d]; maxp[d] >= v; v += w) {
            last = v;
            count++;
        }
        if (count < 2) continue;
        RefineCoordinate c;
        c.name = format("p%d", d);
        c.lo = minp[d];
        c.hi = last;
        c.step = w;
        c.start = best[d];
        out.push_back({d, c});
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
    BoxMinimum r;
    std::vector<double> start(c.size());
    for (std::size_t i = 0; i < c.size(); i++) start[i] = c[i].start;
    r.x = start;
    if (c.empty()) return r;
    SearchContext ctx;
    ctx.c = &c;
    ctx.S = &S;
    simplex_search(ctx, start, max_evaluations, size_tolerance);
    // Restarted once from its result: a fresh simplex of one grid step
    // catches a simplex that collapsed before reaching the optimum.
    r.stop = simplex_search(ctx, ctx.found ? ctx.best_x : start, max_evaluations, size_tolerance);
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

bool refine_fit(std::FILE* out, int index, int num_epochs, double grid_S, bool intervals) {
    double grid_param[5] = {0, 0, 0, 0, 0};
    for (int d = 0; d < num_dims; d++) grid_param[d] = param_est[index][d];
    const std::vector<DistributionCoordinate> searched = distribution_parameters(grid_param);
    // The misoriented share (--misid), when searched, is one more
    // coordinate, after the distribution parameters; its grid values are
    // computed from their index, so its bounds are LO and HI themselves.
    const bool with_misid = misid_requested && misid_searched();
    if (searched.empty() && !with_misid) {
        say("refine: nothing to refine: no distribution parameter takes more than one grid value\n");
        return false;
    }
    if (demography_is_searched())
        say("refine: the distribution parameters are refined on the demography of the best grid "
            "point; the demographic values are the grid's\n");

    std::vector<RefineCoordinate> c;
    for (const DistributionCoordinate& p : searched) c.push_back(p.c);
    if (with_misid) {
        RefineCoordinate e;
        e.name = "misid";
        e.lo = misid_value(0);
        e.hi = misid_value(misid_count() - 1);
        e.step = (misid_hi - misid_lo) / misid_steps;
        e.start = MISID;  // the grid's best, set by the driver
        c.push_back(e);
    }
    const bool surface = surface_file_open();
    bool surface_paused = false;  // the intervals' evaluations are not rows
    SurfaceRows rows;
    auto set_point = [&](const std::vector<double>& x) {
        for (int d = 0; d < num_dims; d++) param[d] = grid_param[d];
        for (std::size_t i = 0; i < searched.size(); i++) param[searched[i].d] = x[i];
        if (with_misid) MISID = x.back();
    };
    const RefineObjective S = [&](const std::vector<double>& x) {
        set_point(x);
        double s = 0;
        try {
            s = LL(1);
        } catch (const FatalError& e) {
            // The search goes on: the point counts as having no value.
            clear_prefetched_rows();
            std::string at;
            for (std::size_t i = 0; i < x.size(); i++)
                at += format("%s%s = %.17g", i ? ", " : "", c[i].name.c_str(), x[i]);
            say("refine: the evaluation at %s counts as 9.9e99: %s\n", at.c_str(),
                first_line(e.text).c_str());
            return kNoValue;
        }
        if (surface && !surface_paused) {
            const double demography[6] = {OMEGA, TAU, OMEGA_B, TAU_B, OMEGA_B2, TAU_B2};
            rows.add(run_type == 3 ? index + 1 : 0, demography, param, num_dims, s,
                     surface_extra_values(), "refine");
        }
        return s;
    };
    const BoxMinimum best = minimise_in_box(c, S);
    if (surface) write_surface_rows(rows.take());

    // Never worse than the grid: a search that found nothing better keeps
    // the grid point.
    const bool kept = !(best.S < grid_S);
    std::vector<double> x = best.x;
    if (kept)
        for (std::size_t i = 0; i < c.size(); i++) x[i] = c[i].start;
    say("refine: %d evaluations, stop = %s\n", best.evaluations, kept ? "grid point kept" : best.stop);

    // The refined point evaluated once more: its expected spectrum and the
    // records that follow come from this evaluation.
    set_point(x);
    const double S_refined = LL(1);

    // The demographic values are those of the best grid point.
    if (num_epochs >= 2) std::fprintf(out, "refined OMEGA = %lf\tTAU = %lf\n", bestOMEGA, bestTAU);
    if (num_epochs >= 3)
        std::fprintf(out, "refined OMEGA_B = %e\tTAU_B = %e\n", bestOMEGA_B, bestTAU_B);
    if (num_epochs == 4)
        std::fprintf(out, "refined OMEGA_B2 = %e\tTAU_B2 = %e\n", bestOMEGA_B2, bestTAU_B2);
    std::fprintf(out, "refined fit = %lf %lf ", bestOMEGA, bestTAU);
    for (int d = 0; d < num_dims; d++) std::fprintf(out, "%e\t", param[d]);
    if (misid_requested) std::fprintf(out, "%e\t", MISID);
    std::fprintf(out, "\n");
    for (int j = 1; j <= samplesize; j++)
        std::fprintf(out, "refined expected sfs[%d]=%lf\n", j, full_exp_sfs[j]);
    if (neutral_data_requested)
        std::fprintf(out, "refined theta = %f\ttheta_N = %f\n", fitted_theta(), fitted_theta_neutral());
    std::fprintf(out, "refined max LL=%f\n", -S_refined);
    std::fprintf(out, "refined stop = %s\n", kept ? "grid point kept" : best.stop);
    for (std::size_t i = 0; i < c.size(); i++) {
        if (x[i] == c[i].lo)
            std::fprintf(out, "refined warning = %s at the lower end\n", c[i].name.c_str());
        else if (x[i] == c[i].hi)
            std::fprintf(out, "refined warning = %s at the upper end\n", c[i].name.c_str());
    }

    // The profile interval of each parameter at the 1.92 cut (the 95% point
    // of a chi-square with one degree of freedom, halved), the others
    // searched again at every profile point. Its evaluations are not rows of
    // the surface. An end on the grid's bound says only that the interval
    // reaches it.
    if (!intervals) return true;
    const double S_at_x = kept ? grid_S : best.S;
    surface_paused = true;
    for (std::size_t k = 0; k < c.size(); k++) {
        const ProfileInterval iv = profile_interval(c, S, k, x, S_at_x);
        std::fprintf(out, "refined interval %s = %e %e\n", c[k].name.c_str(), iv.lo, iv.hi);
        say("refine: the interval of %s took %d evaluations%s%s\n", c[k].name.c_str(), iv.evaluations,
            iv.at_lower ? "; it reaches the lower end of the grid" : "",
            iv.at_upper ? "; it reaches the upper end of the grid" : "");
    }
    // The state of the refined point, as the records above describe it.
    set_point(x);
    LL(1);
    return true;
}

}  // namespace dfe
