// The output file and writing to a file descriptor.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace dfe {

// Writes all size bytes, going on after an interrupted or partial write;
// false when a write fails.
bool write_all(int fd, const char* data, std::size_t size);

// The options record of the output file (its line 2): "options = " and the
// result-changing leading options with their values, one written form, as
// the checkpoint header holds them, separated by single blanks.
void write_options_record(std::FILE* out, const std::vector<std::string>& options);

// Opens the output file for writing without emptying it, creating it when no
// file of that name exists (outfile_created then holds the name); nullptr
// when it cannot be opened. The run empties it with commit_output_file once
// every input has been read, so that a run refused before then leaves a file
// that was there as it was.
std::FILE* open_output_file(const std::string& name);

// Empties the output file for the results (a pipe or a device is left as
// it is: it cannot be emptied).
void commit_output_file();

// Before the commit: removes the output file when this run created it, so
// that a refused run leaves no file behind. Safe in a signal handler.
void remove_uncommitted_output();

}  // namespace dfe
