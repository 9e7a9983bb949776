// The output file, and writing to files and streams with every failure
// seen.
//
// A write that fails (a full disk, a quota, a file-size limit, an I/O error)
// ends the run with status 1 and a message on standard error naming the file
// and the reason: standard output may be the file that failed. What was
// whole before the failure stays: the output file keeps its whole lines.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace dfe {

// Writes all size bytes, going on after an interrupted or partial write;
// false when a write fails (errno says why).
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

// Ends the run: FatalError with "Error: cannot write WHAT NAME: REASON" on
// standard error, status 1.
[[noreturn]] void throw_write_error(const char* what, const std::string& name, int err);

// The output file as a checked stream: takes over f (open on the file
// `name`) and returns the stream to write in its place. Every write of the
// stream is checked; the first failure is kept with its reason, what was
// written of the failing write is taken back (a regular file then ends with
// a whole line) and nothing more is written. Closing the stream closes f.
std::FILE* checked_output_stream(std::FILE* f, const std::string& name);

// The descriptor beneath a stream of checked_output_stream (or of any
// other stream).
int output_descriptor(std::FILE* f);

// Ends the run (FatalError, as throw_write_error) when a write to standard
// output or to the checked output stream has failed so far; the failure is
// reported once.
void check_writes_so_far();

// Flushes standard output and closes the checked output stream, then
// reports a write failure as check_writes_so_far would: "" when everything
// was written, else the message (not reported before) to print on standard
// error.
std::string flush_and_close_outputs(std::FILE** out);

}  // namespace dfe
