/*
 * Carries out the commands that make, inspect and alter the card's state. New and Off work on the
 * file itself through CardFile; the other four go through OpenCard, which makes a missing card and
 * has already told the failure when it returns null. MegaEm and Advance then write into the state
 * that the open file holds, while Show and Map print from it. What the user typed is checked
 * before the card is changed, so a usage error leaves the card as it was.
 */
#include "card_commands.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "../card_room.h"
#include "clock.h"
#include "command_support.h"
#include "gf1_card.h"
#include "gf1_registers.h"
#include "renderer_start.h"
#include "voice_engine.h"

namespace ultracard {

int New(const std::string& path, const std::vector<std::string>& args) {
    std::uint64_t base = platform::host::kDefaultBasePort;
    std::uint64_t memory = platform::host::kDefaultMemoryKB;
    std::optional<std::string> base_text;
    std::optional<std::string> memory_text;
    std::vector<std::string> operands;
    // ReadOptions returns -1 on success, so a code from 0 up is an exit code to hand on. An option
    // not given leaves its optional empty, and the default above stands.
    const int bad =
        ReadOptions("new", args, {{"base", &base_text}, {"memory", &memory_text}}, operands);
    if (bad >= 0) return bad;
    if (!operands.empty()) return UsageError("new: unexpected '" + operands[0] + "'");
    // ParseNumber writes `base` only on success, and its limit of 0xFFFF makes the value fit the
    // 16-bit argument of Create. "2A0" and "0x2A0" both give 672.
    if (base_text && (!ParseNumber(*base_text, 16, 0xFFFF, base) ||
                      !emulator::ValidBasePort(static_cast<std::uint32_t>(base))))
        return UsageError("new: base port '" + *base_text +
                          "' is not one of 200, 210, ..., 2A0 (hexadecimal)");
    if (memory_text && (!ParseNumber(*memory_text, 10, 0xFFFF, memory) ||
                        !emulator::ValidMemoryKB(static_cast<std::uint32_t>(memory))))
        return UsageError("new: memory '" + *memory_text + "' is not 256, 512, 768 or 1024 (KB)");
    std::string error;
    std::vector<std::string> warnings;
    // Create replaces a card already at this path, so it comes after every check on the words.
    if (!CardFile::Create(path, static_cast<std::uint16_t>(base),
                          static_cast<std::uint16_t>(memory), platform::host::kDefaultLockWaitMs,
                          error, &warnings))
        return Failure(error);
    TellWarnings(warnings);
    std::printf("new card at %s: base port %X, %u KB\n", Shown(path).c_str(),
                static_cast<unsigned>(base), static_cast<unsigned>(memory));
    return 0;
}

namespace {

std::string Hex5(std::uint32_t packed) {
    char text[8];
    // Drops the nine fraction bits and keeps 20 bits of address: a packed 0x24680 shows as 00123.
    // This is the voice's own address, so for a 16-bit voice it is not the byte address that
    // Playing works with.
    std::snprintf(text, sizeof text, "%05X", (packed >> 9) & 0xFFFFF);
    return text;
}

// A voice's start, current and end addresses as byte addresses of card memory, which is what
// the sample directory holds. A 16-bit voice counts samples: its start is the byte the card fetches
// for it, and the others lie whole samples from it, so that an end just past a bank's last sample
// is that bank's end, not the bank's start where a fetch would wrap.
struct ByteAddresses {
    std::uint32_t start;
    std::uint32_t current;
    std::uint32_t end;
};
ByteAddresses BytesOf(const emulator::VoiceState& v) {
    const std::uint32_t start = (v.start >> 9) & 0xFFFFF;
    const std::uint32_t current = (v.current >> 9) & 0xFFFFF;
    const std::uint32_t end = (v.end >> 9) & 0xFFFFF;
    if ((v.control & emulator::gf1::control::kSixteenBit) == 0) return {start, current, end};
    const std::uint32_t from = emulator::SixteenBitSampleByte(start);
    // Distances double because a sample takes two bytes: with start 0x100 and end 0x180, the end
    // lies 2 * 0x80 = 256 bytes past `from`.
    return {from, from + 2 * (current - start), from + 2 * (end - start)};
}

// What a sounding voice plays, found through its end address in the sample directory (a slot
// counts on its own signature, even where others are damaged), where it is in it and how loud.
std::string Playing(const emulator::CardState& s, unsigned voice) {
    const emulator::VoiceState& v = s.voices[voice];
    const ByteAddresses at = BytesOf(v);
    std::string what = "no stored sample";
    for (unsigned q = 0; q < kSlotCount; ++q) {
        const SampleEntry e = cardroom::ReadEntry(s, q);
        const bool in_use = cardroom::HasSignature(e) && e.freq != 0;
        // The end must lie above the slot's start and may equal its stop. Where one slot stops at
        // 2000 and the next starts there, a voice ending at 2000 belongs to the first.
        if (!in_use || !(e.start < at.end && at.end <= e.stop)) continue;
        std::string name;
        // Zero bytes become spaces so that the trim below removes them as padding; other
        // unprintable bytes show as '?' and cannot act on the terminal.
        for (const std::uint8_t c : e.name)
            name += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : c == 0 ? ' ' : '?';
        // For a name of nothing but spaces the search gives npos, and npos + 1 is 0, so the whole
        // name is erased.
        name.erase(name.find_last_not_of(' ') + 1);
        what = "slot " + std::to_string(q + 1) + " " + name;
        break;
    }
    // The volume also has nine fraction bits; the cap at 0xFFF keeps the exponent, its top four
    // bits, within 15.
    const std::uint32_t volume = std::min<std::uint32_t>(v.volume / 512, 0xFFF);
    // The low eight bits are the mantissa: F80 gives (1 + 128/256) * 2^(15-16) = 0.75, about -2.5
    // dB. Volume 0 still gives 2^-16, about -96.3 dB, so the logarithm below does not get a zero.
    const double gain = (1 + (volume & 0xFF) / 256.0) * std::ldexp(1.0, int(volume >> 8) - 16);
    char text[160];
    std::snprintf(text, sizeof text, "%s on voice %u: at byte %u of %u, volume %03X (%.1f dB)",
                  what.c_str(), voice + 1, at.current - at.start, at.end - at.start, volume,
                  20 * std::log10(gain));
    return text;
}

}  // namespace

int Show(const std::string& path) {
    auto file = OpenCard(path);
    if (!file) return kExitFailure;
    platform::host::RealtimeClock clock;
    // The card works on the file's state in place, so Settle has to run before the fields are read
    // through `s`; otherwise the voices shown would be those from before it.
    emulator::Gf1Card card(file->state());
    card.Settle(clock);
    const emulator::CardState& s = file->state();
    const unsigned voices = card.ActiveVoiceCount();
    const bool runs = (s.reset & emulator::gf1::reset::kRun) != 0;
    std::printf("card file: %s\n", Shown(path).c_str());
    std::printf("base port: %X\n", s.base_port);
    std::printf("memory: %u KB\n", s.memory_kb);
    std::fputs(cardroom::RoomLines(s).c_str(), stdout);
    std::printf("resident driver: %s\n", s.resident_driver != 0 ? "on" : "off");
    std::printf("reset register: %02X (%s)\n", s.reset, runs ? "running" : "held in reset");
    std::printf("active voices: %u (%u frames per second)\n", voices,
                emulator::kMasterRateHz / voices);
    unsigned sounding = 0;
    for (unsigned i = 0; i < voices; ++i) {
        const emulator::VoiceState& v = s.voices[i];
        // A bit set in kRunMask means that the voice is stopped, so only voices with all of them
        // clear are listed.
        if ((v.control & emulator::gf1::control::kRunMask) != 0) continue;
        ++sounding;
        std::printf("%s\n", Playing(s, i).c_str());
        // An FC of 1024 steps one sample per frame, so it gives the frame rate itself. The product
        // is formed in 64 bits, before the divisions, to lose neither high bits nor precision.
        const std::uint64_t rate_hz =
            std::uint64_t{v.frequency} * emulator::kMasterRateHz / voices / 1024;
        std::printf(
            "voice %u: current %s, start %s, end %s, FC %04X (%llu Hz), volume %03X, pan %u\n",
            i + 1, Hex5(v.current).c_str(), Hex5(v.start).c_str(), Hex5(v.end).c_str(), v.frequency,
            static_cast<unsigned long long>(rate_hz), v.volume / 512, v.pan);
    }
    if (sounding == 0) std::printf("no voice is sounding\n");
    // What stopped a background renderer early, told once.
    const std::string problem = platform::host::TakeSoundProblem(path);
    if (!problem.empty()) std::printf("sound: %s\n", problem.c_str());
    return 0;
}

int Off(const std::string& path) {
    std::string error;
    // Does not use OpenCard, which would first make a card that is missing.
    if (!CardFile::Remove(path, platform::host::kDefaultLockWaitMs, error)) return Failure(error);
    std::printf("card at %s switched off\n", Shown(path).c_str());
    return 0;
}

int MegaEm(const std::string& path, const std::vector<std::string>& args) {
    if (args.size() != 1 || (args[0] != "on" && args[0] != "off"))
        return UsageError("megaem: say 'on' or 'off'");
    auto file = OpenCard(path);
    if (!file) return kExitFailure;
    file->state().resident_driver = args[0] == "on" ? 1 : 0;
    std::printf("resident driver %s\n", args[0].c_str());
    return 0;
}

int Advance(const std::string& path, const std::vector<std::string>& args) {
    // Starting from 100ull makes the whole product 64-bit.
    constexpr std::uint64_t kMaxMs = 100ull * 365 * 86400 * 1000;  // a century
    std::uint64_t ms = 0;
    if (args.size() != 1 || !ParseNumber(args[0], 10, kMaxMs, ms))
        return UsageError("advance: give the milliseconds as a whole number from 0 up");
    auto file = OpenCard(path);
    if (!file) return kExitFailure;
    // Cannot overflow: kMaxMs is about 3.15e12, so `ns` stays near 3.15e18 at most, under the
    // signed 64-bit limit of about 9.22e18.
    const auto ns = static_cast<std::int64_t>(ms) * 1'000'000;
    const std::int64_t offset = file->state().clock_offset_ns;
    // Subtracting from the maximum tests the sum without forming it, as the sum itself might not
    // fit. A negative offset in the state is refused too.
    if (offset < 0 || offset > emulator::kMaxClockOffsetNs - ns)
        return Failure(
            "advance: the card's clock would run more than two centuries ahead; make a new card "
            "with 'ultracard new'");
    emulator::Gf1Card(file->state()).AdvanceClock(ns);
    std::printf("card clock advanced by %llu ms\n", static_cast<unsigned long long>(ms));
    return 0;
}

int Map(const std::string& path) {
    auto file = OpenCard(path);
    if (!file) return kExitFailure;
    // An empty NO_COLOR counts as unset, and a missing TERM means no colour. Output into a pipe or
    // a file is plain whatever these say.
    const char* no_colour = std::getenv("NO_COLOR");
    const char* term = std::getenv("TERM");
    const bool colour = isatty(STDOUT_FILENO) != 0 &&
                        (no_colour == nullptr || *no_colour == '\0') && term != nullptr &&
                        std::strcmp(term, "dumb") != 0;
    std::fputs(cardroom::Map(file->state(), colour).c_str(), stdout);
    return 0;
}

}  // namespace ultracard
