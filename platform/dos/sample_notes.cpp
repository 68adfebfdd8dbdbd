// DOS shows the programs' own texts and nothing more: the host's notes on sample files are not
// given here.
#include "sample_notes.h"

namespace platform {

void NoteSampleFile(std::uint16_t, const char*, const SampleFacts&) {}
void NoteSampleCut(std::uint16_t, std::uint32_t, std::uint64_t, std::uint32_t) {}
void NoteNoRoom(std::uint16_t, NoRoom) {}
void NoteCommandWord(std::uint16_t, const char*, const char*) {}

}  // namespace platform
