// How a program presents itself where an edition has conventions of its own: the host edition's
// --help and --version, and the program's name at the head of the host's own messages. Each
// program defines kProgramInfo; the DOS edition never refers to it, so its linker drops it.
#pragma once

namespace platform {

struct ProgramInfo {
    const char* name;       // as the host names the program ("tombix")
    const char* help_word;  // a word with which the program shows its own help ("-?"), or nullptr
    // Without such a word, the help is this usage line (code page 437) and the lines after it
    // (UTF-8), the list ended by nullptr; with one, the lines (or nullptr for none) follow the
    // program's own help.
    const char* usage;
    const char* const* help_lines;
    // A word that, first on the command line, runs the program without a card; on the host each
    // folder named after it stands for the files in it and its subfolders whose names end in
    // `folder_extension` (any case), in name order. nullptr for none.
    const char* no_card_word = nullptr;
    const char* folder_extension = nullptr;
};

extern const ProgramInfo kProgramInfo;

}  // namespace platform
