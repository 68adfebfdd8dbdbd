// DOS shows the programs' own texts and nothing more: the host's note on a bad note switch is not
// given here.
#include "patch_notes.h"

#include "services.h"

namespace platform {

void NoteBadNote(std::uint16_t) {}

bool CheckedWordIsFolder(std::uint16_t) {
    return false;
}

void WriteTypedWord(std::uint16_t word_index) {
    ShortString word;
    GetWord(word_index, word);
    WriteOut(word);
}

}  // namespace platform
