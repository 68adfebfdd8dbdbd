// The host's notes on sample files that belong to no format, one line on standard error each: how
// much of a sample found room, why a sample was not stored, a word that names a file but was taken
// as a command. What a loader found in a file is told in its format's words (loaders/notes/).
#include "sample_notes.h"

#include <cstdio>
#include <string>
#include <unordered_map>

#include "command_line.h"
#include "console.h"
#include "sample_files.h"

namespace platform {
namespace {

// `bytes_per_second` is never 0: a sample without a rate is not kept, and no cut is told of it.
std::string Seconds(std::uint64_t bytes, std::uint32_t bytes_per_second) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / bytes_per_second);
    return text;
}

std::unordered_map<std::uint16_t, NoRoom>& NoRoomNotes() {
    static std::unordered_map<std::uint16_t, NoRoom> notes;
    return notes;
}

}  // namespace

void NoteSampleCut(std::uint16_t word_index, std::uint32_t stored, std::uint64_t total,
                   std::uint32_t bytes_per_second) {
    host::ErrorLine(host::SampleFilePath(word_index) + ": stored " +
                    Seconds(stored, bytes_per_second) + " s of " +
                    Seconds(total, bytes_per_second) + " s: card memory is full");
}

void NoteNoRoom(std::uint16_t word_index, NoRoom why) {
    NoRoomNotes()[word_index] = why;
}

void NoteCommandWord(std::uint16_t word_index, const char* long_form, const char* short_form) {
    const std::string* word = host::OriginalWord(word_index);
    if (word == nullptr || !host::NamesRegularFile(*word)) return;
    host::ErrorLine(*word + ": taken as the command " + long_form + " (-" + short_form +
                    "), as its name part is that command's word; a file so named cannot be "
                    "stored under that name: copy it to another name and give that");
}

bool host::NoRoomReason(std::uint16_t word_index, NoRoom& why) {
    const auto found = NoRoomNotes().find(word_index);
    if (found == NoRoomNotes().end()) return false;
    why = found->second;
    return true;
}

}  // namespace platform
