// The players' main flow: start-up, the command-line words from left to right, and the end.
#include "gus.h"
#include "hex_digit.h"
#include "sample_notes.h"
#include "samplemanager.h"
#include "texts.h"

// Runs a player from start-up to its exit code. RunPlayer readies the card and the sample
// directory, then passes the words one by one to ProcessWord, which offers each to the program's
// extension, then tries it as a command, as a slot number and last as a sample name. The variables
// here carry state between those steps, so word order matters: PlayAfterLoad set by one word holds
// for later ones, while ArgDir, ArgName and ArgExt are overwritten by the next word that is split.
bool PlayAfterLoad;
ShortString ArgDir;
ShortString ArgName;
ShortString ArgExt;
std::uint16_t CurrentWord;
const PlayerTexts* ProgramTexts;
const PlayerExtension* ProgramExtension;

namespace {

constexpr std::uint8_t kDirMax = 67;
constexpr std::uint8_t kNameMax = 8;
constexpr std::uint8_t kExtMax = 4;

enum class Command : std::uint8_t { kNone, kIndex, kLoad, kPlay, kInit, kClear, kHelp, kStop };

struct CommandWord {
    const char* long_form;
    const char* short_form;
    Command command;
};
// Compared in this order; the first match wins.
constexpr CommandWord kCommands[] = {
    {"INDEX", "X", Command::kIndex}, {"LOAD", "L", Command::kLoad},   {"PLAY", "P", Command::kPlay},
    {"INIT", "I", Command::kInit},   {"CLEAR", "C", Command::kClear}, {"HELP", "?", Command::kHelp},
    {"STOP", "S", Command::kStop},
};

// Only a whole name matches, so "PL" is no command. The table is in capitals, which ProcessWord
// has already given the word.
Command FindCommand(const ShortString& name) {
    for (const CommandWord& word : kCommands) {
        if (name == ShortString(word.long_form) || name == ShortString(word.short_form)) {
            // The word may name a file as well ("c.voc"); it is the command all the same.
            platform::NoteCommandWord(CurrentWord, word.long_form, word.short_form);
            return word.command;
        }
    }
    return Command::kNone;
}

void WriteLine(const char* text) {
    platform::WriteOut(text);
    platform::WriteLineEnd();
}

void ShowHelp() {
    ShowBanner();
    WriteLine(ProgramTexts->usage);
    for (const char* line : texts::kHelpLines) WriteLine(line);
    if (ProgramTexts->more_help != nullptr)
        for (const char* const* line = ProgramTexts->more_help; *line != nullptr; ++line)
            WriteLine(*line);
}

}  // namespace

// A whole number: an optional sign, then decimal digits or "$" and hexadecimal digits. Anything
// else, nothing at all, or a value beyond 32 signed bits is no number.
bool ParseNumber(const ShortString& text, std::int32_t& value) {
    std::uint8_t i = 0;
    bool negative = false;
    if (i < text.length && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::uint32_t base = 10;
    if (i < text.length && text[i] == '$') {
        base = 16;
        ++i;
    }
    // A lone sign or "$" ends here, as does empty text.
    if (i == text.length) return false;
    // A negative number may reach one further, to -2147483648.
    const std::uint32_t limit = negative ? 0x80000000u : 0x7FFFFFFFu;
    std::uint32_t magnitude = 0;
    for (; i < text.length; ++i) {
        const int digit = card::HexDigit(static_cast<char>(text[i]));
        if (digit < 0 || static_cast<std::uint32_t>(digit) >= base) return false;
        // Tested before multiplying, so `magnitude` cannot wrap. With 214748364 read so far and a
        // limit of 2147483647, a digit 7 passes, since (limit - 7) / 10 is 214748364, but an 8
        // gives 214748363 and is refused.
        if (magnitude > (limit - static_cast<std::uint32_t>(digit)) / base) return false;
        magnitude = magnitude * base + static_cast<std::uint32_t>(digit);
    }
    value =
        negative ? static_cast<std::int32_t>(0u - magnitude) : static_cast<std::int32_t>(magnitude);
    return true;
}

// Cuts after the last backslash or colon, then at the first dot that follows:
// "C:\SND\DRUMLOOPS.WAV" gives "C:\SND\", "DRUMLOOP" and ".WAV". A "/" is no separator, so a
// switch keeps it at the front of ArgName.
void SplitWord(const ShortString& word) {
    std::uint16_t name_from = 0;
    for (std::uint16_t i = 0; i < word.length; ++i)
        if (word[static_cast<std::uint8_t>(i)] == '\\' || word[static_cast<std::uint8_t>(i)] == ':')
            name_from = i + 1;
    std::uint16_t ext_from = name_from;
    while (ext_from < word.length && word[static_cast<std::uint8_t>(ext_from)] != '.') ++ext_from;
    ArgDir = word.Sub(0, static_cast<std::uint8_t>(name_from < kDirMax ? name_from : kDirMax));
    const std::uint16_t name_length = ext_from - name_from;
    ArgName = word.Sub(static_cast<std::uint8_t>(name_from),
                       static_cast<std::uint8_t>(name_length < kNameMax ? name_length : kNameMax));
    ArgExt = ext_from < word.length ? word.Sub(static_cast<std::uint8_t>(ext_from), kExtMax)
                                    : ShortString();
}

ShortString UpperCase(const ShortString& s) {
    // Code page 437: a-z, then ä ü ö å æ é ñ ç.
    constexpr std::uint8_t kLower[] = {0x84, 0x81, 0x94, 0x86, 0x91, 0x82, 0xA4, 0x87};
    constexpr std::uint8_t kUpper[] = {0x8E, 0x9A, 0x99, 0x8F, 0x92, 0x90, 0xA5, 0x80};
    ShortString out = s;
    for (std::uint8_t i = 0; i < out.length; ++i) {
        std::uint8_t& c = out.chars[i];
        if (c >= 'a' && c <= 'z') {
            c = static_cast<std::uint8_t>(c - 'a' + 'A');
            continue;
        }
        for (std::uint8_t k = 0; k < sizeof(kLower); ++k) {
            if (c == kLower[k]) {
                c = kUpper[k];
                break;
            }
        }
    }
    return out;
}

// Active voices are left alone, so a sample that is still sounding when RunPlayer ends can play
// on.
void ResetIdleVoices() {
    for (std::uint8_t v = 0; v < ActiveVoices; ++v)
        if (!GusVoiceActive(v)) GusVoiceReset(v);
}

void ResetAllVoices() {
    for (std::uint8_t v = 0; v < ActiveVoices; ++v) GusVoiceReset(v);
}

platform::FileHandle OpenArgFile() {
    ShortString path = ArgDir;
    path.Append(ArgName);
    SampleFile = platform::FileOpen(path, CurrentWord);
    return SampleFile;
}

void ProcessWord(const ShortString& word) {
    if (ProgramExtension != nullptr && ProgramExtension->take_word != nullptr &&
        ProgramExtension->take_word(UpperCase(word)))
        return;
    // The cut counts the switch character: "-DRUMLOOP" becomes "-DRUMLOO", then "DRUMLOO".
    SplitWord(UpperCase(word));
    // One leading "/" or "-" goes, after the name was cut to 8 characters.
    if (ArgName.length > 0 && (ArgName[0] == '/' || ArgName[0] == '-'))
        ArgName = ArgName.Sub(1, 255);

    switch (FindCommand(ArgName)) {
        case Command::kIndex:
            ShowIndex();
            return;
        case Command::kLoad:
            PlayAfterLoad = false;
            return;
        case Command::kPlay:
            PlayAfterLoad = true;
            return;
        case Command::kInit:
            GusReset(kResetVoices);
            GusSetMixer(kMixerSetting);
            PlayAfterLoad = true;
            return;
        case Command::kClear:
            // Voices go first, so that none is left playing a sample whose slot the directory
            // already calls free.
            ResetAllVoices();
            ClearDirectory();
            return;
        case Command::kHelp:
            ShowHelp();
            return;
        case Command::kStop:
            if (ProgramExtension != nullptr && ProgramExtension->stop != nullptr)
                ProgramExtension->stop();
            else
                ResetAllVoices();
            return;
        case Command::kNone:
            break;
    }

    std::int32_t number = 0;
    // "$1F" is slot 31, while "33" is out of range and goes on as a sample name. A number in range
    // never reaches the loader, even when its slot is empty.
    if (ParseNumber(ArgName, number) && number >= 1 && number <= kSlotCount) {
        const std::uint8_t slot = static_cast<std::uint8_t>(number);
        if (SampleDirectory[slot - 1].freq != 0) PlaySample(slot);
        return;
    }
    // LoadSample compares names only, so a file with the name of a stored sample gets that
    // sample's slot, whatever its directory or extension. PlaySample is also called with 0, when
    // nothing was stored.
    PlaySample(LoadSample(ArgName));
}

int RunPlayer(const PlayerTexts& texts, SampleLoader loader, const PlayerExtension* extension) {
    ProgramTexts = &texts;
    ProgramLoader = loader;
    ProgramExtension = extension;
    GusInit();
    ReadSixteenBitSetting();
    // Comes after ReadSixteenBitSetting so that the extension's choice prevails; it can only
    // switch the mode on.
    if (extension != nullptr && extension->native_sixteen_bit) NativeSixteenBit = true;
    if (extension != nullptr && extension->start != nullptr) extension->start();
    // Sets PlayAfterLoad to true, so a value given by the extension's `start` would not last.
    LoadDirectory();
    ResetIdleVoices();
    const std::uint16_t words = platform::WordCount();
    if (words == 0) {
        ShowIndex();
    } else {
        // The counter is shared: LoadSample, FindCommand and OpenArgFile pass it on to name the
        // word at hand, so nothing called in this loop may change it.
        for (CurrentWord = 0; CurrentWord < words; ++CurrentWord) {
            ShortString word;
            platform::GetWord(CurrentWord, word);
            ProcessWord(word);
        }
    }
    ResetIdleVoices();
    return 0;
}
