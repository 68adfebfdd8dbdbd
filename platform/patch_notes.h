// What the patch player tells beyond its console lines and the loaders' notes: a note switch it
// could not take (the host says so on standard error; the DOS edition takes no notice), and a
// file named on the command line written as the user typed it, and a folder named to the check.
#pragma once

#include <cstdint>

namespace platform {

// Word `word_index` asks for a note that is not 0 to 127.
void NoteBadNote(std::uint16_t word_index);

// Writes word `word_index` to standard output as the user typed it (the file it names).
void WriteTypedWord(std::uint16_t word_index);

// Word `word_index` of a check is a folder still: the host puts a folder's patch files in its
// place, so one left is a folder without any it can read. The DOS edition takes folders as
// files, which it cannot read (false: the check says so).
bool CheckedWordIsFolder(std::uint16_t word_index);

}  // namespace platform
