// The host's command line and text in the user's locale, beyond what the core sees.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::host {

// The command-line word `index` (0 is the first word after the program name) exactly as the
// user typed it, in the host's own encoding; nullptr when there is no such word.
const std::string* OriginalWord(std::uint16_t index);

// Text in the user's locale (as SetCommandLine found it) to code page 437; characters without an
// equivalent become '?'. Before SetCommandLine, and in the "C" locale, the text is read as UTF-8.
std::string HostTextToCp437(std::string_view text);

}  // namespace platform::host
