/*
 * Carries out the commands that make, show, switch off and adjust the card, each given the path of
 * its state file and returning the tool's exit code. Arguments are checked before the card is
 * touched, so a usage error leaves it as it was. Commands on an existing state go through OpenCard
 * and work on the state it gives, while New and Off act on the path alone. The text for showing
 * and mapping is built from that state by StateLines and the other Map.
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

#include "card_room.h"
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
    const int bad =
        ReadOptions("new", args, {{"base", &base_text}, {"memory", &memory_text}}, operands);
    // A negative result means the options were read; anything from 0 up is an exit code to hand
    // back at once.
    if (bad >= 0) return bad;
    if (!operands.empty()) return UsageError("new: unexpected '" + operands[0] + "'");
    // The parse comes first, so the validity check sees only a number that was read. The 0xFFFF
    // limit keeps the later cast to 16 bits lossless; "220" is read as hexadecimal, 544 in
    // decimal.
    if (base_text && (!ParseNumber(*base_text, 16, 0xFFFF, base) ||
                      !emulator::ValidBasePort(static_cast<std::uint32_t>(base))))
        return UsageError("new: base port '" + *base_text +
                          "' is not one of 200, 210, ..., 2A0 (hexadecimal)");
    if (memory_text && (!ParseNumber(*memory_text, 10, 0xFFFF, memory) ||
                        !emulator::ValidMemoryKB(static_cast<std::uint32_t>(memory))))
        return UsageError("new: memory '" + *memory_text + "' is not 256, 512, 768 or 1024 (KB)");
    std::string error;
    std::vector<std::string> warnings;
    if (!CardFile::Create(path, static_cast<std::uint16_t>(base),
                          static_cast<std::uint16_t>(memory), platform::host::kDefaultLockWaitMs,
                          error, &warnings))
        return Failure(error);
    TellWarnings(warnings);
    std::printf("new card at %s: base port %X, %u KB\n", Shown(path).c_str(),
                static_cast<unsigned>(base), static_cast<unsigned>(memory));
    return 0;
}

int Show(const std::string& path) {
    auto file = OpenCard(path);
    if (!file) return kExitFailure;
    platform::host::RealtimeClock clock;
    emulator::Gf1Card card(file->state());
    // Settling must precede StateLines, which prints voice positions straight from the state.
    card.Settle(clock);
    std::printf("card file: %s\n", Shown(path).c_str());
    std::fputs(StateLines(file->state(), card.ActiveVoiceCount()).c_str(), stdout);
    // What stopped a background renderer early, told once.
    const std::string problem = platform::host::TakeSoundProblem(path);
    if (!problem.empty()) std::printf("sound: %s\n", problem.c_str());
    return 0;
}

int Off(const std::string& path) {
    std::string error;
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
    // In nanoseconds this is about 3.15e18, below the signed 64-bit limit of about 9.22e18, so the
    // multiplication below cannot overflow.
    constexpr std::uint64_t kMaxMs = 100ull * 365 * 86400 * 1000;  // a century
    std::uint64_t ms = 0;
    if (args.size() != 1 || !ParseNumber(args[0], 10, kMaxMs, ms))
        return UsageError("advance: give the milliseconds as a whole number from 0 up");
    auto file = OpenCard(path);
    if (!file) return kExitFailure;
    const auto ns = static_cast<std::int64_t>(ms) * 1'000'000;
    const std::int64_t offset = file->state().clock_offset_ns;
    // Subtracting from the limit avoids the overflow that offset + ns could cause. A negative
    // stored offset is refused with the same message.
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
    const char* no_colour = std::getenv("NO_COLOR");
    const char* term = std::getenv("TERM");
    // An empty NO_COLOR counts as unset, whereas a missing TERM turns colour off.
    const bool colour = isatty(STDOUT_FILENO) != 0 &&
                        (no_colour == nullptr || *no_colour == '\0') && term != nullptr &&
                        std::strcmp(term, "dumb") != 0;
    // The two arguments select the overload that returns the picture as text, so this is not
    // recursion.
    std::fputs(Map(file->state(), colour).c_str(), stdout);
    return 0;
}

}  // namespace ultracard
