// FOURTH: stores tagged raw files in the card, lists and plays them.
#include "program_info.h"
#include "raw_layout.h"
#include "samplemanager.h"

namespace {

constexpr PlayerTexts kTexts = {
    "Gravis Ultrasound Raw File Player        V0.1",
    "Usage : FOURTH [options] [switches] [drive:][path][filename] [#no]",
};

}  // namespace

// On the host, --help shows the help text that -? shows.
const platform::ProgramInfo platform::kProgramInfo = {"fourth", "-?", nullptr, nullptr};

int ProgramMain() {
    return RunPlayer(kTexts, LoadRawFile);
}
