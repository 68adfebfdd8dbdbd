// The card kit: a memory test of the card, a raw dump of its memory into a file, and a fixed
// programme of sounds that a recording of the card's output can be measured by. It keeps the
// samples that the players stored: it writes only to memory above the last of them, or saves
// and puts back the few bytes it must touch below.
#pragma once

#include <cstdint>

#include "short_string.h"

namespace kit {

// ---- One line of output, built up and then written with its line end.
class Line {
  public:
    Line& Text(const char* text);
    Line& Text(const platform::ShortString& text);
    Line& Hex(std::uint32_t value, std::uint8_t digits);  // upper case, no prefix or suffix
    Line& Address(std::uint32_t address);                 // five hex digits and "h"
    Line& Decimal(std::uint32_t value);
    Line& Signed(std::int32_t value);
    void Emit();  // writes the line to standard output and starts a new one

  private:
    platform::ShortString text_;
};

// ---- The card's memory: banks of 256 KB, four of them at most.
inline constexpr std::uint32_t kBankBytes = 256 * 1024;
inline constexpr std::uint8_t kBanks = 4;
inline constexpr std::uint32_t kCardBytes = kBanks * kBankBytes;

// The first address above the samples of the players' directory (1 KB, the directory itself,
// when the card holds none, and when the card holds no directory at all).
std::uint32_t FreeMemoryStart();

// The library finds the card by its memory, which a fault can hide; this looks again at each
// base for memory that holds two patterns at all (as the memory test's presence test does), and
// sets the library's base port where it finds it. The memory size stays unknown (0).
bool FindCardDespiteMemory();

// ---- The memory test.
enum class HighBits : std::uint8_t {
    kWrap,    // the address bits above 19 are ignored: the byte lands at the bottom of the card
    kAbsent,  // addresses from 100000h on hold nothing
    kOwn,     // they hold bytes of their own (memory beyond 1 MB)
};

struct BankResult {
    bool answers = false;             // holds bytes of its own
    std::int8_t mirrors = -1;         // the bank whose bytes its addresses reach, or -1
    std::uint8_t silent_value = 0;    // what a bank that does not answer reads
    std::uint8_t stuck_at_one = 0;    // data bits that read 1 whatever was written
    std::uint8_t stuck_at_zero = 0;   // data bits that read 0 whatever was written
    std::uint8_t other_bits = 0;      // data bits that fail otherwise
    std::uint32_t address_lines = 0;  // bit k: address line k fails inside the bank
    std::uint32_t tested_from = 0;    // the stretch every byte of which was tested
    std::uint32_t tested_to = 0;      // (exclusive; equal to tested_from when none)
    std::uint32_t bad_bytes = 0;      // bytes of that stretch that did not hold both patterns
    std::uint32_t first_bad = 0;
    std::uint8_t bad_bits = 0;  // the bits they failed in
};

struct MemoryResult {
    BankResult banks[kBanks];
    HighBits high_bits[4] = {};  // register 44h bits 4 to 7
    std::uint8_t high_absent_value[4] = {};
    bool every_byte = false;  // the every-byte test was made, from `from` on
    std::uint32_t from = 0;
    bool fault = false;
};

// Tests card memory: every bank's presence, data bits and address lines (touching a few bytes of
// each, which are put back), then every byte above the samples, or of the whole card.
MemoryResult TestMemory(bool whole);
// Writes the report of `result`, one line per bank and one for register 44h.
void ReportMemory(const MemoryResult& result);

// ---- The raw dump: `count` bytes of card memory from `start` into the file named by the
// command-line word `word_index`. False when the file could not be written.
bool DumpToFile(std::uint16_t word_index, std::uint32_t start, std::uint32_t count);

// ---- The measurement programme (programme.h).
struct ProgrammeRoom {
    bool fits = false;       // the programme's sounds fit above the samples
    std::uint32_t base = 0;  // where they go
    std::int32_t bank = -1;  // a bank free whole, for the 16-bit voice across its half; or -1
};
ProgrammeRoom FindProgrammeRoom(std::uint32_t free, std::uint32_t installed);
// Plays it; false when the card's clock voice stopped moving (the programme then stops).
bool PlayProgramme(const ProgrammeRoom& room);

// ---- The program's own texts.
struct KitTexts {
    const char* title;
    const char* usage;               // the usage line
    const char* const* usage_lines;  // the lines after it, ended by nullptr
};

// The whole run after the host's start-up. Returns the exit code: 0 when all went well, 1 when
// the memory test found a fault or a job failed, 2 for a command line it cannot use.
int RunKit(const KitTexts& texts);

}  // namespace kit
