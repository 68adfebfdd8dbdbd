// KELPIN: shows card memory as hexadecimal bytes or as characters.
#include "dumptool.h"
#include "services.h"

namespace {

// The title ends in code page 437 character 0xE1, a beta sign.
constexpr DumpTexts kTexts = {
    .title = "Gravis UltraSound Memory Dump     v0.3\xE1",
    .notice = "Free software of the ultrasound sample tools project; no warranty.",
    .mega_em = "Mega-Em from Orvendel is active, sorry cant read GUS DRAM",
    .usage = "Usage : KELPIN  [hex start address 0 - FFFFF] [-X] [-L#]",
};

}  // namespace

int ProgramMain() {
    return RunDump(kTexts);
}
