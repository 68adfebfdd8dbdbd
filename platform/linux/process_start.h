// What every host process does before it opens a file of its own.
#pragma once

#include <string_view>

namespace platform::host {

// Names the process `name` for its messages on standard error (see ErrorLine) and makes it safe
// to start in whatever state its parent left it:
// - descriptors 0, 1 and 2 that it was started without are taken by placeholders that cannot be
//   read or written, so that no file it opens lands on them (its output would go into that
//   file); writing to one fails (EBADF) as writing to the closed descriptor would have;
// - a file grown past the process's file size limit is a write error (EFBIG) to report, not a
//   signal that ends the process without a word.
void PrepareProcess(std::string_view name);

}  // namespace platform::host
