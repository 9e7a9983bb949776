// Offset-indexed vectors and matrices of doubles, and the fatal numerical
// error report.
//
// dvector(nl, nh) returns a handle v through which v[nl..nh] are valid; the
// block behind it holds one spare element in front (v[nl - 1]). dmatrix
// returns a row-pointer handle m with m[nrl..nrh][ncl..nch] valid, all rows
// in one contiguous data block. Elements are not initialised.
#pragma once

#include <cstdint>
#include <string>

namespace dfe {

// Writes the three-line report to standard error and ends the run with
// status 1 (by throwing FatalError; the entry point does the exit).
[[noreturn]] void nrerror(const char* message);

// The report nrerror writes, as text.
std::string nrerror_report(const char* message);

double* dvector(std::int64_t nl, std::int64_t nh);
void free_dvector(double* v, std::int64_t nl, std::int64_t nh);

double** dmatrix(std::int64_t nrl, std::int64_t nrh, std::int64_t ncl, std::int64_t nch);
void free_dmatrix(double** m, std::int64_t nrl, std::int64_t nrh, std::int64_t ncl,
                  std::int64_t nch);

}  // namespace dfe
