// KELPIN: shows card memory as hexadecimal bytes or as characters.
#include "dumptool.h"
#include "program_info.h"
#include "services.h"

namespace {

// The title ends in code page 437 character 0xE1, a beta sign.
constexpr DumpTexts kTexts = {
    .title = "Gravis UltraSound Memory Dump     v0.3\xE1",
    .notice = "Free software of the ultrasound sample tools project; no warranty.",
    .mega_em = "Mega-Em from Orvendel is active, sorry cant read GUS DRAM",
    .usage = "Usage : KELPIN  [hex start address 0 - FFFFF] [-X] [-L#]",
};

// What the host's --help adds after the usage line.
constexpr const char* kHelpLines[] = {
    "",
    "Shows card memory from the start address (hexadecimal, default 0) on.",
    "  -X    rows of 16 bytes in hexadecimal (default: rows of 64 characters)",
    "  -L#   the number of rows, 1 to 65535 (default 17); -L$40 is hexadecimal",
    "Letters may be upper or lower case, the arguments in any order.",
    nullptr,
};

}  // namespace

const platform::ProgramInfo platform::kProgramInfo = {"kelpin", nullptr, kTexts.usage, kHelpLines};

int ProgramMain() {
    return RunDump(kTexts);
}
