// What the core needs of the machine, apart from ports: the command line, the environment, the
// DOS installation-check interrupt, standard output, sample files, the keyboard, the dump tool's
// screen and the end of the program. Each edition (host, DOS) implements all of it.
#pragma once

#include <cstdint>

#include "short_string.h"

namespace platform {

// ---- Command line: the words, already split, as code page 437 bytes.
std::uint16_t WordCount();
void GetWord(std::uint16_t index, ShortString& word);

// ---- Environment. False when the variable is unset.
bool GetEnvironment(const char* name, ShortString& value);

// ---- DOS interrupt 0x21 with AX and BX in and out (the resident-driver installation check).
struct DosRegisters {
    std::uint16_t ax = 0;
    std::uint16_t bx = 0;
};
void CallDos(DosRegisters& registers);

// ---- Standard output. Text is code page 437; WriteLineEnd ends the line the edition's way.
void WriteOut(const std::uint8_t* bytes, std::uint16_t count);
void WriteOut(const ShortString& text);
void WriteOut(const char* text);
void WriteLineEnd();

// ---- Sample files, read only, as bytes.
using FileHandle = std::int16_t;
inline constexpr FileHandle kNoFile = -1;

// Opens `dos_path` (directory, name and extension as the core built them, code page 437) for
// reading. `word_index` is the command-line word that named the file, so that an edition whose
// file names differ from DOS names can open the file as the user typed it.
FileHandle FileOpen(const ShortString& dos_path, std::uint16_t word_index);
// Reads up to `count` bytes and returns how many came (0 at the end or on error).
std::uint16_t FileRead(FileHandle file, std::uint8_t* buffer, std::uint16_t count);
void FileSeek(FileHandle file, std::uint32_t position);
std::uint32_t FilePosition(FileHandle file);
std::uint32_t FileSize(FileHandle file);
void FileClose(FileHandle file);

// ---- A file the program writes (the card kit's raw dump), named by the command-line word
// `word_index`: made anew, emptied when it exists. OutputFileWrite is false when not every byte
// was written, OutputFileClose when the file could not be finished; after either the caller
// closes it and says the file was not written. The host writes under another name and puts the
// file in place only at a close that succeeds, so a failed write leaves a file of that name as it
// was, and says why on standard error.
FileHandle OutputFileCreate(std::uint16_t word_index);
bool OutputFileWrite(FileHandle file, const std::uint8_t* bytes, std::uint16_t count);
bool OutputFileClose(FileHandle file);

// ---- A program that waits long on the card by polling it (the card kit's programme) says so
// now and then between its accesses. The host writes out pending output and lets other programs
// at the emulated card meanwhile (a recording of what the program plays goes on), then takes it
// back: the card's select registers may have moved, and the caller selects its voice and
// register again. Nothing on DOS.
void LetOthersAtTheCard();

// ---- Such a program may also rest the processor for about `microseconds` before it polls
// again. The host sleeps that long where the card's time runs with the host's clock (the
// emulated card in real time, a real card); elsewhere (DOS, whose programs poll on, and a card
// whose time moves otherwise) it returns at once. The caller rests only for less than it has to
// wait and polls out the rest, so a sleep that ends a little late moves nothing.
void RestAbout(std::uint32_t microseconds);

// ---- A sample that the command-line word `word_index` named was not stored (no file, refused by
// its loader, no room). The DOS edition takes no notice; the host says so on standard error and
// in its exit code.
void SampleNotStored(std::uint16_t word_index);

// ---- Some channels of a 16-bit sample (bit k of `channels` for channel k + 1) could not play on
// 16-bit voices, since their stretch of card memory crosses a 256 KB bank, and played byte by byte
// instead. The DOS edition takes no notice; the host says so on standard error.
void SixteenBitNotNative(const std::uint8_t (&name)[8], std::uint8_t channels);

// ---- The 16-bit sample `name` was stored or played byte by byte and will sound noisy: the setting
// `setting` with the value `native` would play it on 16-bit voices. Called for the first such
// sample of a run only. The DOS edition takes no notice; the host says so on standard error.
void SixteenBitByteByByte(const std::uint8_t (&name)[8], const char* setting, const char* native);

// ---- The environment's setting `setting` holds `value`, which is none of the values it knows
// (`known`, in words), and is taken as unset. The DOS edition takes no notice; the host says so on
// standard error.
void SettingNotKnown(const char* setting, const ShortString& value, const char* known);

// ---- Keyboard: waits for one key from the keyboard itself and throws it away, no echo. (On the
// host only while standard output is a terminal.)
void WaitKey();

// ---- The dump tool's screen: clear it, write characters at the cursor, end a line (scrolling).
void ScreenClear();
void ScreenWrite(const std::uint8_t* bytes, std::uint16_t count);
void ScreenWrite(const char* text);
void ScreenLineEnd();
// The bytes that ScreenLineEnd writes, for text laid out whole with its line ends.
struct LineEnd {
    std::uint8_t bytes[2];
    std::uint8_t count;  // 1 or 2
};
LineEnd ScreenLineEndBytes();
// Whole lines laid out by the caller straight in the screen's output, for long output: printable
// ASCII (0x20 to 0x7E) only, each line ended by the bytes of ScreenLineEndBytes, which every
// edition shows as they are. ScreenLinesRoom gives room for `count` bytes (at most
// kScreenLinesRoom), and ScreenLinesWritten writes the first `count` bytes of it; nothing else
// goes to the screen between the two.
inline constexpr std::uint16_t kScreenLinesRoom = 16 * 1024;
std::uint8_t* ScreenLinesRoom(std::uint16_t count);
void ScreenLinesWritten(std::uint16_t count);

// ---- The processor, on 64-bit x86 hosts: whether it has the SSSE3 byte shuffle that lays out
// hexadecimal rows 16 bytes at a time. Read from what the C library found at its own start, so
// that neither asking nor starting a program probes the processor again.
bool HasByteShuffle();

// ---- End of the program with an exit code. Pending output is written first.
[[noreturn]] void Exit(std::uint8_t code);

}  // namespace platform

// Each program defines its entry point; the edition's start-up calls it once and ends the
// program with the code it returns.
int ProgramMain();
