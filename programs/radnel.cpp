// The wave player: the shared player front end with the RIFF WAVE loader and its own texts.
#include "program_info.h"
#include "samplemanager.h"
#include "services.h"
#include "wav_layout.h"

namespace {

// The title ends in the beta sign of code page 437.
constexpr PlayerTexts kRadnelTexts = {
    "Gravis Ultrasound Wave Player            V0.8\xE1",
    "Usage : RADNEL [options] [switches] [drive:][path][filename] [#no]",
};

// What the host's --help adds after that help text.
constexpr const char* kHelpLines[] = {
    "",
    "A 16-bit file is stored and played byte by byte, which sounds noisy;",
    "ULTRASOUND_16BIT=native plays it as 16-bit.",
    nullptr,
};

}  // namespace

// On the host, --help shows the help text that -? shows, and the lines above.
const platform::ProgramInfo platform::kProgramInfo = {"radnel", "-?", nullptr, kHelpLines};

int ProgramMain() {
    return RunPlayer(kRadnelTexts, LoadWavFile);
}
