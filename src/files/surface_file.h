// The surface file of --surface FILE: the rows of the likelihood surface are
// written to FILE.partial as each demographic point completes, and the file
// is renamed to FILE when the run ends normally. A run that is stopped or
// ends with an error leaves FILE.partial, holding whole rows only.
#pragma once

#include <string>

namespace dfe {

// Opens name + ".partial", locks it (a file that another run holds is
// refused, FatalError, and left as it is), empties it and writes the header
// row into it. Ends the run (FatalError) when the file cannot be created.
void open_surface_file(const std::string& name, const std::string& header);

// True between open_surface_file and finish_surface_file.
bool surface_file_open();

// Appends a block of whole rows and makes it visible at once (no buffering
// in the process). A write that fails is taken back, so the file keeps
// whole rows, and ends the run (FatalError naming the file and the reason).
void write_surface_rows(const std::string& block);

// While alive, write_surface_rows appends its blocks to `buffer` instead of
// writing them (rows that travel in a record and reach the file when the
// record is replayed).
class SurfaceRowsCapture {
public:
    explicit SurfaceRowsCapture(std::string* buffer);
    ~SurfaceRowsCapture();
    SurfaceRowsCapture(const SurfaceRowsCapture&) = delete;
    SurfaceRowsCapture& operator=(const SurfaceRowsCapture&) = delete;

private:
    std::string* previous_;
};

// End of a complete run: closes the file and renames it to its final name;
// a close or rename that fails ends the run (FatalError), the rows staying
// under the .partial name.
void finish_surface_file();

// End of a run that did not complete: closes the file under its .partial
// name.
void abandon_surface_file();

// Cuts off a block whose write was interrupted, so the file ends with a
// whole row. Safe to call from a signal handler.
void trim_surface_file();

}  // namespace dfe
