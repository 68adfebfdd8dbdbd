// The host's command line and text in the user's locale, beyond what the core sees.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
struct ProgramInfo;
}

namespace platform::host {

// Keeps the command-line words, converted from the user's locale to code page 437.
void SetCommandLine(int argc, char** argv);
// The same for words as typed, in place of the command line's.
void SetWords(const std::vector<std::string>& typed);
// Every word after the first that names a folder stands for the regular files in it and its
// subfolders whose names end in `extension` (any case), in byte order of their paths.
void ExpandFolders(const std::string& extension);

// The start of a program run: names the program for the host's messages, keeps the command line
// (SetCommandLine), and answers --help and --version. Ends the run itself when that is all there
// is to do, or when the command line is refused; false when the program is to run without the
// card (to show its help), true when it runs as usual.
bool StartProgram(int argc, char** argv, const ProgramInfo& info);

// After a program's own help, shown for --help: the lines the host adds to it, if any. Called at
// the end of the run.
void EndHelp();

// The command-line word `index` (0 is the first word after the program name) exactly as the
// user typed it, in the host's own encoding; nullptr when there is no such word.
const std::string* OriginalWord(std::uint16_t index);

// Text in the user's locale (as SetCommandLine found it) to code page 437; characters without an
// equivalent become '?'. Before SetCommandLine, and in the "C" locale, the text is read as UTF-8.
std::string HostTextToCp437(std::string_view text);

// How many words the command line holds, however many that is (WordCount stops at 65535).
std::size_t TypedWordCount();

// True once a sample named on the command line was not stored (see SampleNotStored).
bool AnySampleNotStored();

}  // namespace platform::host
