/*
 * Hands out vectors and matrices whose indices start at a chosen lower bound, by shifting the
 * malloc pointer so that the first index lands just past one spare element. The free functions
 * undo that shift, so they need the lower bounds given at allocation. Allocation failures leave
 * through nrerror, which throws.
 */
#include "numeric/arrays.h"

#include <cstdlib>
#include <limits>
#include <string>

#include "numeric/errors.h"

namespace dfe {

std::string nrerror_report(const char* message) {
    std::string text = "Numerical Recipes run-time error...\n";
    text += message;
    text += " \n";
    text += "...now exiting to system...\n";
    return text;
}

void nrerror(const char* message) { throw FatalError(nrerror_report(message), Stream::Err, 1); }

namespace {
// Number of elements of a block for the range lo..hi plus `spare`, or -1 when
// the range is empty or too large to allocate.
std::int64_t block_count(std::int64_t lo, std::int64_t hi, std::int64_t spare) {
    // hi = lo - 1 passes as zero elements, leaving only the spare.
    if (hi < lo - 1) return -1;
    const std::int64_t span = hi - lo + 1;
    if (span < 0 || span > std::numeric_limits<std::int64_t>::max() / 16 - spare) return -1;
    return span + spare;
}
}  // namespace

double* dvector(std::int64_t nl, std::int64_t nh) {
    const std::int64_t count = block_count(nl, nh, 1);
    if (count < 0) nrerror("allocation failure in dvector()");
    auto* block = static_cast<double*>(std::malloc(static_cast<std::size_t>(count) * sizeof(double)));
    if (!block) nrerror("allocation failure in dvector()");
    // For nl = 0, nh = 4 the block has 6 elements: v[0] is block[1] and v[4] is block[5].
    return block + 1 - nl;
}

void free_dvector(double* v, std::int64_t nl, std::int64_t /*nh*/) {
    if (v) std::free(v + nl - 1);
}

double** dmatrix(std::int64_t nrl, std::int64_t nrh, std::int64_t ncl, std::int64_t nch) {
    const std::int64_t nrow = nrh - nrl + 1;
    const std::int64_t ncol = nch - ncl + 1;
    const std::int64_t prow = block_count(nrl, nrh, 1);
    if (prow < 0) nrerror("allocation failure 1 in matrix()");
    auto** m = static_cast<double**>(std::malloc(static_cast<std::size_t>(prow) * sizeof(double*)));
    if (!m) nrerror("allocation failure 1 in matrix()");
    m = m + 1 - nrl;

    if (ncol < 0 || (ncol > 0 && nrow > (std::numeric_limits<std::int64_t>::max() / 16) / ncol)) {
        // nrerror throws, so the row pointers must be released before it is called.
        std::free(m + nrl - 1);
        nrerror("allocation failure 2 in matrix()");
    }
    const std::int64_t cells = nrow * ncol + 1;
    auto* data = static_cast<double*>(std::malloc(static_cast<std::size_t>(cells) * sizeof(double)));
    if (!data) {
        std::free(m + nrl - 1);
        nrerror("allocation failure 2 in matrix()");
    }
    // With rows 1..3 and columns 1..4 there are 13 cells: m[1][1] is data[1] and m[3][4] is
    // data[12].
    m[nrl] = data + 1 - ncl;
    for (std::int64_t i = nrl + 1; i <= nrh; i++) m[i] = m[i - 1] + ncol;
    return m;
}

void free_dmatrix(double** m, std::int64_t nrl, std::int64_t /*nrh*/, std::int64_t ncl,
                  std::int64_t /*nch*/) {
    if (!m) return;
    // The data block is found through m[nrl], so it is freed before the row pointers, and m[nrl]
    // must still hold what dmatrix stored.
    std::free(m[nrl] + ncl - 1);
    std::free(m + nrl - 1);
}

}  // namespace dfe
