// The settings the report needs, read with the program's own fixed formats
// and in its order. The file is only read.
#pragma once

#include <string>
#include <vector>

#include "likelihood/decade_pieces.h"

namespace dfetools {

// A search range as a settings line gives it: lower end, upper end and
// number of intervals.
struct SearchRange {
    double lo = 0, hi = 0, count = 1;
    // More than one grid value: the search adds the width (hi - lo) / count
    // to lo and visits the sum while it is at most hi.
    bool searched() const;
};

struct RunSettings {
    int fixed = 0, poisson = 0, samplesize = 0;
    double Ne = 0, THETA = 0, tdiv = 0;
    int num_epochs = 0;
    // The range lines read for num_epochs, in file order (TAU, OMEGA, TAU_B,
    // OMEGA_B, TAU_B2, OMEGA_B2); the others stay single values.
    SearchRange demography[6];
    int distrib = 0, num_dims = 0;
    double minp[5] = {0, 0, 0, 0, 0};
    SearchRange p[5];  // the P lines
    std::vector<dfe::IntegrationPiece> pieces;  // the I lines, as the program reads them
    int read_in_snps = 0, run_type = 0;
};

// Throws ToolError when the file cannot be opened or names no usable
// sample size or distribution.
RunSettings read_run_settings(const std::string& path);

// Names of the parameters of distribution type `code`, in P-line order.
const char* param_name(int code, int d);

// Short name of distribution type `code` ("gamma", "lognormal", ...).
const char* family_name(int code);

}  // namespace dfetools
