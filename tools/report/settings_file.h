// The settings the report needs, read with the program's own fixed formats
// and in its order. The file is only read.
#pragma once

#include <string>

namespace dfetools {

struct RunSettings {
    int fixed = 0, poisson = 0, samplesize = 0;
    double Ne = 0, THETA = 0, tdiv = 0;
    int num_epochs = 0;
    int distrib = 0, num_dims = 0;
    double minp[5] = {0, 0, 0, 0, 0};
    int read_in_snps = 0, run_type = 0;
};

// Throws ToolError when the file cannot be opened or names no usable
// sample size or distribution.
RunSettings read_run_settings(const std::string& path);

// Names of the parameters of distribution type `code`, in P-line order.
const char* param_name(int code, int d);

}  // namespace dfetools
