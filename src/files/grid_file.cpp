#include "files/grid_file.h"

#include <cstdio>

#include "files/input.h"
#include "numeric/errors.h"
#include "run/state.h"

namespace dfe {

void read_ingrid_file(const std::string& name) {
    std::FILE* f = open_for_reading(name);
    if (!f) {
        say("WARNING: Can't open input grid file %s; de novo calcs will be used...\n", name.c_str());
        iter = 0;
        return;
    }
    int file_n = 0;
    if (std::fscanf(f, "%i", &file_n) != 1) file_n = 0;
    if (file_n != samplesize) {
        say("samplesizes not comparable: %i <> %i; de novo calcs used\n", file_n, samplesize);
        std::fclose(f);
        return;
    }
    int rows = 0;
    if (std::fscanf(f, "%i", &rows) != 1) rows = 0;
    say("iter = %i, samplesize = %i\n", rows, file_n);
    if (rows < 0 || rows > kCacheRows) {
        say("WARNING: input grid file %s holds %i rows, outside 0..%lld; de novo calcs used\n",
            name.c_str(), rows, static_cast<long long>(kCacheRows));
        iter = 0;
        std::fclose(f);
        return;
    }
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

void write_grid_file() {
    std::FILE* f = std::fopen(outgridfilename.c_str(), "w");
    if (!f) {
        say("Warning: could not open outgrid file %s; values not saved.\n", outgridfilename.c_str());
        return;
    }
    std::fprintf(f, "%i\n", samplesize);
    std::fprintf(f, "%i\n", iter);
    for (int r = 0; r < iter; r++) {
        const double* row = esfs.row(r);
        for (int c = 0; c <= samplesize; c++) std::fprintf(f, "%24.12e\n", row[c]);
    }
    std::fclose(f);
}

}  // namespace dfe
