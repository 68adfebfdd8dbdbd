// TOMBIX: stores Creative Voice Files in the card, lists and plays them.
#include "loaders.h"
#include "samplemanager.h"

namespace {

// The title ends in 0xE1, the beta sign of code page 437.
constexpr PlayerTexts kTexts = {
    "Gravis Ultrasound Voice File Player      V0.6\xE1",
    "Usage : TOMBIX [options] [switches] [drive:][path][filename] [#no]",
};

}  // namespace

int ProgramMain() {
    return RunPlayer(kTexts, LoadVocFile);
}
