// The host's side of the patch player's own seam: a note switch out of range, and a file named as
// the user typed it, and a folder named to the check.
#include "patch_notes.h"

#include <sys/stat.h>

#include <string>

#include "command_line.h"
#include "console.h"
#include "services.h"

namespace platform {

void NoteBadNote(std::uint16_t word_index) {
    const std::string* word = host::OriginalWord(word_index);
    host::ErrorLine((word != nullptr ? *word : std::string("-N")) +
                    ": not a note: -N takes a MIDI note number from 0 to 127");
}

bool CheckedWordIsFolder(std::uint16_t word_index) {
    const std::string* word = host::OriginalWord(word_index);
    struct stat info {};
    return word != nullptr && ::stat(word->c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

void WriteTypedWord(std::uint16_t word_index) {
    const std::string* word = host::OriginalWord(word_index);
    if (word == nullptr) return;
    const std::string text = host::HostTextToCp437(*word);
    WriteOut(reinterpret_cast<const std::uint8_t*>(text.data()),
             static_cast<std::uint16_t>(text.size() < 0xFFFF ? text.size() : 0xFFFF));
}

}  // namespace platform
