// The wave player: the shared player front end with the RIFF WAVE loader and its own texts.
#include "loaders.h"
#include "program_info.h"
#include "samplemanager.h"
#include "services.h"

namespace {

// The title ends in the beta sign of code page 437.
constexpr PlayerTexts kRadnelTexts = {
    "Gravis Ultrasound Wave Player            V0.8\xE1",
    "Usage : RADNEL [options] [switches] [drive:][path][filename] [#no]",
};

}  // namespace

// On the host, --help shows the help text that -? shows.
const platform::ProgramInfo platform::kProgramInfo = {"radnel", "-?", nullptr, nullptr};

int ProgramMain() {
    return RunPlayer(kRadnelTexts, LoadWavFile);
}
