// Exclusive locks on the files one run owns (its checkpoint, the .partial
// file of its surface), so that a second run started on the same names is
// refused at once instead of writing into them.
//
// The locks are open-file-description locks taken with fcntl: they belong to
// the descriptor that took them (closing another descriptor of the same file
// does not drop them) and end with it, so a run that is killed leaves none
// behind. Some cluster file systems refuse locks altogether; the run then
// goes on without them after one warning.
#pragma once

#include <string>

namespace dfe {

// Locks the whole file open on fd, named `name` in messages and described
// as `what` ("checkpoint file", "surface file"). Returns normally when the
// lock is held, or when the file system does not lock (a warning on
// standard error, once per process); a file locked by another process ends
// the run (FatalError naming it) with fd left open for the caller to close.
void lock_or_refuse(int fd, const std::string& name, const char* what);

}  // namespace dfe
