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
// One slot: a stored sample, or a free slot (freq 0). Numbers little-endian, as card memory holds
// them and the program's copy is moved whole.
struct SampleEntry {
    std::uint8_t signature[4];  // "VEXA" in every slot
    std::uint8_t name[8];       // upper case, code page 437, blank padded
    std::uint32_t start;        // card address of the sample's first byte, a multiple of 32
    // Where the sample ends, as its loader stored it (see loaders/loaders.h): the last data byte
    // of a voice file, one past the last channel's closing zero of a wave file. Playback divides
    // stop - start among the channels; the next slot starts at the multiple of 32 above it.
    std::uint32_t stop;
    std::uint16_t freq;        // rate in Hz of each channel; 0 marks a free slot
    std::uint8_t bits;         // as the file gave it: 16 plays as 16-bit data, every other as 8-bit
    std::uint8_t channels;     // stored one after another, each in an equal share of start..stop
    std::uint8_t reserved[8];  // 0
};
static_assert(sizeof(SampleEntry) == 32);
static_assert(offsetof(SampleEntry, start) == 12 && offsetof(SampleEntry, stop) == 16);
static_assert(offsetof(SampleEntry, freq) == 20 && offsetof(SampleEntry, bits) == 22);
static_assert(offsetof(SampleEntry, channels) == 23 && offsetof(SampleEntry, reserved) == 24);

inline constexpr std::uint8_t kSlotCount = 32;
// The program's copy of the directory, read by LoadDirectory and written back whole by
// SaveDirectory after every change; slot q is SampleDirectory[q - 1].
extern SampleEntry SampleDirectory[kSlotCount];
extern const SampleEntry EmptyEntry;  // a free slot: "VEXA", eight blanks, the rest 0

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

// The program's file loader (its line of programs/list names it; loaders/loaders.h says what a
// loader does), set by RunPlayer for LoadSample.
using SampleLoader = bool (*)(std::uint8_t slot);
extern SampleLoader ProgramLoader;

// ---- Command-line driver.
// Whether a sample named on the command line is played once stored (PLAY, the default) or only
// stored (LOAD); the words switch it for the words after them.
extern bool PlayAfterLoad;
// The current word, upper-cased and split (SplitWord): the directory part up to the last "\" or
// ":" (at most 67 characters), the name part up to its first "." (at most 8; the loader appends
// its extension to it), and the extension typed (at most 4, not used to open the file).
extern ShortString ArgDir;
extern ShortString ArgName;
extern ShortString ArgExt;
extern std::uint16_t CurrentWord;  // index of the command-line word being processed

struct PlayerTexts {
    const char* title;  // banner title line, code page 437
    const char* usage;  // usage line of the help text
    // Lines the help text ends with, for what a player adds; nullptr-terminated, or nullptr.
    const char* const* more_help = nullptr;
};
extern const PlayerTexts* ProgramTexts;  // the running player's, set by RunPlayer

// What a player adds to the shared front end (the patch player: its note switch, its own playing
// and STOP, 16-bit voices always). The players that add nothing give none, and run exactly as
// the front end alone does.
struct PlayerExtension {
    // Called once as the run begins, before any word is taken.
    void (*start)();
    // Takes a command-line word of the player's own (upper case), before the shared words are
    // looked at; true when it took it.
    bool (*take_word)(const ShortString& word);
    // Plays a stored slot the player's own way; false leaves it to the shared playback.
    bool (*play)(std::uint8_t slot);
    // STOP the player's own way.
    void (*stop)();
    // Whether running voice `voice` plays `entry` though its end address does not say so (the
    // listing's rule); nullptr: the listing's rule alone.
    bool (*voice_plays)(std::uint8_t voice, const SampleEntry& entry);
    // 16-bit samples always play on 16-bit voices, whatever the setting says.
    bool native_sixteen_bit;
};
extern const PlayerExtension* ProgramExtension;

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
int RunPlayer(const PlayerTexts& texts, SampleLoader loader,
              const PlayerExtension* extension = nullptr);

// ---- Index listing and playback.
void ShowIndex();
void PlaySample(std::uint8_t slot);

// ---- Native 16-bit voices, by choice (ULTRASOUND_16BIT=native in the environment). Without the
// setting a 16-bit sample is played byte by byte at twice its rate, its low bytes heard as noise;
// with it a 16-bit sample plays on 16-bit voices, and one that fits in a 256 KB bank of card memory
// is stored inside one, since a 16-bit voice cannot leave its bank.
extern bool NativeSixteenBit;  // the setting is on for this run
// The setting's name and the value that turns it on (in any case), as the host's lines name them.
inline constexpr char kSixteenBitSetting[] = "ULTRASOUND_16BIT";
inline constexpr char kSixteenBitNative[] = "native";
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
// The one buffer of every file-to-card transfer, and the loaders' scratch for headers.
extern std::uint8_t TransferBuffer[kTransferBufferSize];
void UploadData(std::int32_t count);

// The sample file of the load in progress: OpenArgFile opens it, UploadData reads from it, the
// loader closes it.
extern platform::FileHandle SampleFile;
// Opens ArgDir + ArgName (the loader has appended its extension) for the current word, keeps the
// handle in SampleFile and returns it (platform::kNoFile when it cannot be opened).
platform::FileHandle OpenArgFile();
