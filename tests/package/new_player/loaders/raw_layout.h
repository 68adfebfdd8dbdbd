// The tagged raw file: "RAW8", the rate in Hz (16 bits), then 8-bit unsigned mono sound to the
// end of the file. Its loader (raw_loader.cpp) and the host's notes (notes/raw_notes.cpp) both
// read files through this.
#pragma once

#include <cstdint>

#include "fields.h"
#include "loaders.h"

namespace loaders::raw {

// The file read always has this extension, whatever was typed.
inline constexpr char kExtension[] = ".RAW";

inline constexpr char kTag[] = "RAW8";
inline constexpr Field kRate{4, 2};
inline constexpr std::uint16_t kHeaderSize = 6;

// What the loader finds, for the host's notes.
enum class Finding : std::uint8_t {
    kNoHeader,  // the file does not begin with the tag and the rate
};

}  // namespace loaders::raw

// The raw file player's loader (see loaders.h).
loaders::Loader LoadRawFile;
