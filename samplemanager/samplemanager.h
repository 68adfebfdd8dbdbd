// The players' shared front end: the sample directory kept in card memory, the command-line
// driver, the index listing, playback and the upload stream.
#pragma once

#include <cstddef>
#include <cstdint>

#include "registers.h"
#include "services.h"
#include "short_string.h"

using platform::ShortString;

// ---- Sample directory: 32 entries of 32 bytes at card memory 0..1023, and the program's copy.
// This is the one description of the layout; 'ultracard' reads the card's directory through it.
inline constexpr std::uint32_t kDirectoryAddress = 0;
inline constexpr char kSlotSignature[] = "VEXA";  // in every slot, used or free
struct SampleEntry {
    std::uint8_t signature[4];  // "VEXA" in every slot
    std::uint8_t name[8];       // upper case, blank padded
    std::uint32_t start;
    std::uint32_t stop;
    std::uint16_t freq;  // 0 marks a free slot
    std::uint8_t bits;
    std::uint8_t channels;
    std::uint8_t reserved[8];
};
static_assert(sizeof(SampleEntry) == 32);
static_assert(offsetof(SampleEntry, start) == 12 && offsetof(SampleEntry, stop) == 16);
static_assert(offsetof(SampleEntry, freq) == 20 && offsetof(SampleEntry, bits) == 22);
static_assert(offsetof(SampleEntry, channels) == 23 && offsetof(SampleEntry, reserved) == 24);

inline constexpr std::uint8_t kSlotCount = 32;
extern SampleEntry SampleDirectory[kSlotCount];  // slot q is SampleDirectory[q - 1]
extern const SampleEntry EmptyEntry;

extern std::int32_t DramTop;        // last card memory address; -1 without a card
extern std::uint32_t WriteAddress;  // where the next byte of a load goes

// Start address of a sample stored after one whose last address is `previous_stop`: the first
// multiple of 32 above it.
constexpr std::uint32_t NextSampleStart(std::uint32_t previous_stop) {
    return ((previous_stop >> 5) + 1) << 5;
}
static_assert(NextSampleStart(2023) == 2048 && NextSampleStart(2047) == 2048);
static_assert(NextSampleStart(2048) == 2080);
inline constexpr std::uint32_t kFirstSampleStart = 1024;

// How the players set the card up when they reset it (INIT, or a directory that is not there):
// this many active voices, and this mixer setting (line output and line input on).
inline constexpr std::uint8_t kResetVoices = 14;
static_assert(kResetVoices == gus::StandardVoices, "the count start-up assumes when unsure");
inline constexpr std::int8_t kMixerSetting = -3;

void LoadDirectory();
void SaveDirectory();
void ClearDirectory();
std::uint8_t LoadSample(const ShortString& name);

// The program's file loader (LoadVocFile or LoadWavFile), set by the program before RunPlayer.
using SampleLoader = bool (*)(std::uint8_t slot);
extern SampleLoader ProgramLoader;

// ---- Command-line driver.
extern bool PlayAfterLoad;
extern ShortString ArgDir;
extern ShortString ArgName;
extern ShortString ArgExt;
extern std::uint16_t CurrentWord;  // index of the command-line word being processed

struct PlayerTexts {
    const char* title;  // banner title line, code page 437
    const char* usage;  // usage line of the help text
};
extern const PlayerTexts* ProgramTexts;

ShortString UpperCase(const ShortString& s);
// Splits an upper-cased word into ArgDir, ArgName and ArgExt.
void SplitWord(const ShortString& word);
// Reads a whole number ("+"/"-", then decimal digits or "$" and hex digits); false if none.
bool ParseNumber(const ShortString& text, std::int32_t& value);
// Does what one command-line word asks.
void ProcessWord(const ShortString& word);
void ShowBanner();
void ResetIdleVoices();
void ResetAllVoices();
// The whole run of a player; returns the exit code (the index listing without a card ends the
// program itself).
int RunPlayer(const PlayerTexts& texts, SampleLoader loader);

// ---- Index listing and playback.
void ShowIndex();
void PlaySample(std::uint8_t slot);

// ---- Native 16-bit voices, by choice (ULTRASOUND_16BIT=native in the environment). Without the
// setting a 16-bit sample is played byte by byte at twice its rate, its low bytes heard as noise;
// with it a 16-bit sample plays on 16-bit voices, and one that fits in a 256 KB bank of card memory
// is stored inside one, since a 16-bit voice cannot leave its bank.
extern bool NativeSixteenBit;
// Reads the setting from the environment; called once per run before any word is taken. A value
// other than "native" (any case) or empty is told of, and taken as unset.
void ReadSixteenBitSetting();
// The `bits` of a 16-bit entry; every other width is stored and played as bytes.
inline constexpr std::uint8_t kSixteenBitWidth = 16;
// A 16-bit `entry` was just stored or played without the setting: byte by byte, its low bytes
// heard as noise. The first such sample of a run is told of.
void NoteByteByByte(const SampleEntry& entry);
// Where a 16-bit sample of `bytes` bytes stored from `start` begins when the setting is on: at
// `start`, or at the next bank when it would cross into it, fits in a bank and fits on the card.
std::uint32_t SixteenBitStart(std::uint32_t start, std::uint32_t bytes);

// ---- Upload stream.
inline constexpr std::uint16_t kTransferBufferSize = 40320;  // 8!: whole frames of 1..8 bytes
extern std::uint8_t TransferBuffer[kTransferBufferSize];
void UploadData(std::int32_t count);

// The sample file of the load in progress: OpenArgFile opens it, UploadData reads from it, the
// loader closes it.
extern platform::FileHandle SampleFile;
// Opens ArgDir + ArgName (the loader has appended its extension) for the current word, keeps the
// handle in SampleFile and returns it (platform::kNoFile when it cannot be opened).
platform::FileHandle OpenArgFile();
