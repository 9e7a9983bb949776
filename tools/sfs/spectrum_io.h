// Spectrum files as the program reads them: one number per bin, bins 1..n.
#pragma once

#include <string>
#include <vector>

namespace dfetools {

// A spectrum file's bins 1..n as entries 1..n of the result (entry 0 is 0).
// The file must hold exactly n numbers. Throws ToolError.
std::vector<double> read_spectrum_file(const std::string& path, int n);

// The text of a spectrum file for entries 1..n of `bins`, one per line,
// printed with %.17g so that every value reads back exactly.
std::string spectrum_text(const std::vector<double>& bins);

// Writes every (path, text) pair so that a name either keeps what it held
// or receives its complete new content: each text goes to a temporary file
// beside its target first, and the targets are renamed only when all of
// them are written. Throws ToolError and removes the temporary files.
void write_files_atomically(const std::vector<std::pair<std::string, std::string>>& files);

}  // namespace dfetools
