// PATNEL: stores instrument patch files in the card, every waveform in a slot of its own, lists
// them and plays them at any note.
#include "pat_layout.h"
#include "patch_player.h"
#include "program_info.h"
#include "samplemanager.h"

namespace {

constexpr const char* kMoreHelp[] = {
    " Note      -N#    Play the patches after it at MIDI note # (0-127);",
    "                  without it, each waveform plays at its root note.",
    "",
    "PATNEL --CHECK file|folder ...  Lists what is odd in patches; no card needed.",
    nullptr,
};

// The title ends in 0xE1, the beta sign of code page 437.
constexpr PlayerTexts kTexts = {
    "Gravis Ultrasound Patch Player           V0.1\xE1",
    "Usage : PATNEL [options] [switches] [drive:][path][filename] [#no]",
    kMoreHelp,
};

}  // namespace

// On the host, --help shows the help text that -? shows; --check runs without a card.
const platform::ProgramInfo platform::kProgramInfo = {"patnel", "-?",      nullptr,
                                                      nullptr,  "--check", ".pat"};

int ProgramMain() {
    if (CheckRequested()) return CheckPatchFiles();
    return RunPlayer(kTexts, LoadPatFile, &kPatchPlayer);
}
