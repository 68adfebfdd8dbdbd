// TOMBIX: stores Creative Voice Files in the card, lists and plays them.
#include "program_info.h"
#include "samplemanager.h"
#include "voc_layout.h"

namespace {

// The title ends in 0xE1, the beta sign of code page 437.
constexpr PlayerTexts kTexts = {
    "Gravis Ultrasound Voice File Player      V0.6\xE1",
    "Usage : TOMBIX [options] [switches] [drive:][path][filename] [#no]",
};

}  // namespace

// On the host, --help shows the help text that -? shows.
const platform::ProgramInfo platform::kProgramInfo = {"tombix", "-?", nullptr, nullptr};

int ProgramMain() {
    return RunPlayer(kTexts, LoadVocFile);
}
