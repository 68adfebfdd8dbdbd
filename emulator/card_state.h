// The whole state of one emulated card in one plain struct: fixed layout, no pointers, nothing
// that needs constructing. The host maps it from a file so that the card outlives each program
// run; tests keep it in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "card_bases.h"

namespace emulator {

inline constexpr std::uint32_t kMaxMemoryBytes = 1u << 20;
inline constexpr std::uint8_t kVoiceCount = 32;
// The fewest voices the card plays: a smaller active-voice count in register 0x0E counts as this.
inline constexpr std::uint8_t kFewestVoices = 14;

// One voice: its registers and the moment (global frame) they were last brought up to date.
struct VoiceState {
    std::uint8_t control;         // voice control, 0x00
    std::uint8_t volume_control;  // volume (ramp) control, 0x0D
    std::uint8_t ramp_rate;       // 0x06: bits 7..6 scale, 5..0 increment
    std::uint8_t ramp_start;      // 0x07
    std::uint8_t ramp_end;        // 0x08
    std::uint8_t pan;             // 0x0C
    std::uint16_t frequency;      // 0x01
    std::uint32_t start;          // packed: address << 9 | fraction (29 bits)
    std::uint32_t end;            // packed
    std::uint32_t current;        // packed
    std::uint32_t volume;         // 12-bit volume in 1/512 steps
    std::uint32_t ramp_phase;     // frames since the ramp last applied its increment
    std::uint32_t changes;        // writes kept in the voice's history so far (see VoiceHistory)
    std::uint64_t frame;          // global frame this voice was last evolved to
};
static_assert(sizeof(VoiceState) == 40);

// The voice as each of its last few audible writes left it. A write counts when the voice runs
// before or after it (it starts, stops or changes a sounding voice; setting up a stopped voice is
// not heard) and when entering reset stops a running voice. Write number n (the voice's
// `changes` after it) is kept at n % kVoiceHistory, with that `changes` and the write's frame.
// A renderer that could not look at the card during a program run (the run holds the card) takes
// each change from here at the frame it was made, rather than at the frame the run last touched
// the voice.
inline constexpr std::uint32_t kVoiceHistory = 4;
struct VoiceHistory {
    VoiceState after[kVoiceHistory];
};

// A fault of the card's memory chips, made only by tests (of memory tests): every card the card
// tool makes has none. `memory_fault_at` says where: the bit for a stuck bit (0 to 7), the bank
// for a missing one (0 to 3), and for a mirrored bank the bank in bits 1..0 and, in bits 3..2, the
// bank whose cells its addresses reach.
enum class MemoryFault : std::uint8_t {
    kNone,
    kBitStuckAtZero,
    kBitStuckAtOne,
    kMissingBank,
    kMirroredBank,
};
inline constexpr std::uint8_t kLastMemoryFault =
    static_cast<std::uint8_t>(MemoryFault::kMirroredBank);

struct CardHeader {
    std::uint8_t magic[8];
    std::uint32_t version;
    std::uint32_t size;  // sizeof(CardState)
};

inline constexpr std::uint8_t kCardMagic[8] = {'G', 'F', '1', 'C', 'A', 'R', 'D', 0x1A};
inline constexpr std::uint32_t kCardVersion = 2;

struct CardState {
    CardHeader header;

    // Made with the card.
    std::uint16_t base_port;       // one of card_bases.h
    std::uint16_t memory_kb;       // 256, 512, 768 or 1024
    std::uint8_t resident_driver;  // 1: a resident driver answers the DOS installation check
    MemoryFault memory_fault;      // kNone but in tests
    std::uint8_t memory_fault_at;
    std::uint8_t folder_checked;  // 1: folder_stamp holds the host's stamp of the card's folder

    // Global registers and the port-side latches.
    std::uint8_t mix_control;
    std::uint8_t voice_select;     // as written
    std::uint8_t register_select;  // as written
    std::uint8_t reset;            // 0x4C, bits 2..0
    std::uint16_t data_latch;
    std::uint16_t dram_address_low;  // 0x43
    std::uint8_t dram_address_high;  // 0x44 as written; bits 3..0 are used
    std::uint8_t active_field;       // 0x0E bits 4..0 as written
    std::uint8_t dma_control;        // 0x41
    std::uint8_t timer_control;      // 0x45
    std::uint16_t dma_start;         // 0x42
    std::uint8_t timer1;             // 0x46
    std::uint8_t timer2;             // 0x47
    std::uint8_t sample_rate;        // 0x48
    std::uint8_t sample_control;     // 0x49
    // Kept by the host, not the card: its folder as last found holding no card left half made
    // (platform/emulated/card_file.cpp).
    std::uint8_t folder_stamp[6];

    // The card's clock. Card time is host time plus the offset, never earlier than the last
    // time seen. The epoch is the card time and global frame of the last change of the frame
    // rate or of the run bit; frames are counted from there.
    std::int64_t clock_offset_ns;
    std::int64_t last_time_ns;
    std::int64_t epoch_time_ns;
    std::uint64_t epoch_frame;

    VoiceState voices[kVoiceCount];
    VoiceHistory history[kVoiceCount];
    std::uint8_t memory[kMaxMemoryBytes];
};

static_assert(std::is_trivially_copyable_v<CardState>);
static_assert(std::is_standard_layout_v<CardState>);
static_assert(offsetof(CardState, base_port) == 16);
static_assert(offsetof(CardState, mix_control) == 24);
static_assert(offsetof(CardState, clock_offset_ns) == 48);
static_assert(offsetof(CardState, voices) == 80);
static_assert(offsetof(CardState, history) == 80 + 32 * 40);
static_assert(offsetof(CardState, memory) == 80 + 32 * 40 + 32 * 4 * 40);
static_assert(sizeof(CardState) == 80 + 32 * 40 + 32 * 4 * 40 + kMaxMemoryBytes);

// The card's clock, in signed 64-bit nanoseconds: its offset from host time is moved on by at
// most two centuries in all, and no time it has seen lies beyond this bound, so that host time
// plus the offset, and differences of the card's times, never overflow.
inline constexpr std::int64_t kMaxClockOffsetNs = 2ll * 100 * 365 * 86'400 * 1'000'000'000;
inline constexpr std::int64_t kMaxCardTimeNs = 9'000'000'000'000'000'000ll;

constexpr bool ValidBasePort(std::uint32_t base) {
    return card::IsCardBase(base);
}
constexpr bool ValidMemoryKB(std::uint32_t kb) {
    return kb == 256 || kb == 512 || kb == 768 || kb == 1024;
}

// Fills `state` with a card fresh from power-on: held in reset, 14 voices, every voice stopped
// with pan 7, memory zero, clock at zero.
void PowerOn(CardState& state, std::uint16_t base_port, std::uint16_t memory_kb);

enum class StateProblem {
    kNone,
    kTooShort,
    kWrongMagic,
    kWrongVersion,
    kWrongSize,
    kBadSettings,
    kBadClock,
};

// Whether `size` bytes at `bytes` hold a card state this build can use.
StateProblem CheckState(const void* bytes, std::size_t size);
const char* DescribeProblem(StateProblem problem);

}  // namespace emulator
