// What every loader shares: the guard that closes the file and turns the transfer flags off on
// every way out, and the console lines it writes.
#pragma once

#include "samplemanager.h"
#include "services.h"
#include "short_string.h"

namespace loaders {

// Closes the file and turns the transfer flags off on every way out of the loader, so that the
// directory is always moved as plain bytes afterwards.
struct LoadScope {
    platform::FileHandle file = platform::kNoFile;

    LoadScope() = default;
    LoadScope(const LoadScope&) = delete;
    LoadScope& operator=(const LoadScope&) = delete;
    ~LoadScope() {
        if (file != platform::kNoFile) platform::FileClose(file);
        ConvertSign = false;
        SixteenBit = false;
    }
};

inline void WriteLine(const platform::ShortString& line) {
    platform::WriteOut(line);
    platform::WriteLineEnd();
}

// The loader's file error text followed by the file's name.
inline void WriteFileError(const char* text) {
    platform::ShortString line(text);
    line.Append(ArgName);
    WriteLine(line);
}

}  // namespace loaders
