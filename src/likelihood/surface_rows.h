// Rows of the likelihood surface: one tab-separated row per likelihood
// evaluation of the grid search, in evaluation order. The search keeps the
// rows of the demographic point it is working on here and hands them over as
// one block when the point is complete, so whatever receives them (the
// surface file) only ever sees whole points, and a point's rows can travel
// with the rest of that point's output.
#pragma once

#include <string>
#include <vector>

namespace dfe {

// The header row for `dims` distribution parameters:
// resample, phase, OMEGA, TAU, OMEGA_B, TAU_B, OMEGA_B2, TAU_B2, p0 .. p{dims-1},
// the names of the further fitted values of the run (`extra`), LL.
std::string surface_header(int dims, const std::vector<std::string>& extra = {});

// The further fitted values of this run's rows, between the distribution
// parameters and LL: their column names, and their values at the current
// point, in this order: "misid", the share MISID (--misid), and "theta",
// the fitted theta of the latest evaluation (--neutral-data).
std::vector<std::string> surface_extra_columns();
std::vector<double> surface_extra_values();

class SurfaceRows {
public:
    // Appends the row of one evaluation: the resample it belongs to (0 when
    // the data are not resampled), the demographic values in the order
    // OMEGA, TAU, OMEGA_B, TAU_B, OMEGA_B2, TAU_B2, the distribution
    // parameters p[0..dims-1] and S as LL returned it. The row carries -S,
    // the log-likelihood in its usual sign; every number is written with 17
    // significant digits, so it reads back as the same double.
    // `extra` holds the further fitted values of the point, in the header's
    // order, written between the distribution parameters and LL. `phase`
    // says which search made the evaluation: "grid", or "refine" for the
    // search between grid points.
    void add(int resample, const double demography[6], const double* p, int dims, double S,
             const std::vector<double>& extra = {}, const char* phase = "grid");

    // The rows added since the last call, oldest first; the buffer is left
    // empty.
    std::string take();

private:
    std::string rows_;
};

}  // namespace dfe
