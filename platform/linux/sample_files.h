// What the host's sample-file services know of the files that command-line words named, shared
// between the file opening and the notes on sample files.
#pragma once

#include <cstdint>
#include <string>

#include "sample_notes.h"

namespace platform::host {

// The file that word `word_index` was opened as (as found, regardless of case), or the word as
// typed when it was not opened.
std::string SampleFilePath(std::uint16_t word_index);

// Whether `word`, as typed, names an existing regular file (found regardless of case).
bool NamesRegularFile(const std::string& word);

// The reason NoteNoRoom gave for word `word_index`, if any.
bool NoRoomReason(std::uint16_t word_index, NoRoom& why);

// The reason a loader gave for not storing the file of word `word_index`, kept for the line that
// says it was not stored; TakeRefusalReason gives it as ": REASON", once (empty when none).
void KeepRefusalReason(std::uint16_t word_index, const std::string& reason);
std::string TakeRefusalReason(std::uint16_t word_index);

}  // namespace platform::host
