// ultracard: makes, shows, switches off and adjusts the emulated card that the programs use on
// the host. The card lives in a state file (see --help); the programs find it the same way.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "card_file.h"
#include "clock.h"
#include "gf1_card.h"
#include "gf1_registers.h"
#include "voice_engine.h"

namespace {

using platform::host::CardFile;

constexpr const char* kUsage =
    "Usage: ultracard [--card FILE] COMMAND [ARGS]\n"
    "Manage the emulated sound card that tombix, radnel and kelpin use on this machine.\n"
    "\n"
    "Commands:\n"
    "  new [--base HEX] [--memory KB]  make a new card, replacing the one there: base port\n"
    "                                  200..2A0 in steps of 10 (default 220), memory 256, 512,\n"
    "                                  768 or 1024 KB (default 1024); memory starts all zero\n"
    "  show                            print the card's state and its sounding voices\n"
    "  off                             switch the card off (its state file is removed)\n"
    "  megaem on|off                   pretend a resident driver is loaded, or not\n"
    "  advance MS                      move the card's clock forward by MS milliseconds\n"
    "\n"
    "Options:\n"
    "  --card FILE  the card's state file (default: $ULTRASOUND_CARD, else\n"
    "               $XDG_RUNTIME_DIR/ultrasound/card or ~/.local/state/ultrasound/card)\n"
    "  --help       show this help and exit\n"
    "  --version    show the version and exit\n"
    "\n"
    "A missing card file is a card fresh from power-on; show, megaem and advance make it.\n";

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

int UsageError(const std::string& message) {
    std::fprintf(stderr, "ultracard: %s\nTry 'ultracard --help' for more information.\n",
                 message.c_str());
    return kExitUsage;
}

int Failure(const std::string& message) {
    std::fprintf(stderr, "ultracard: %s\n", message.c_str());
    return kExitFailure;
}

bool ParseNumber(const std::string& text, int base, std::uint64_t limit, std::uint64_t& value) {
    if (text.empty() || text.size() > 20) return false;
    std::string digits = text;
    if (base == 16 && (digits.rfind("0x", 0) == 0 || digits.rfind("0X", 0) == 0))
        digits = digits.substr(2);
    if (digits.empty()) return false;
    char* end = nullptr;
    errno = 0;
    unsigned long long parsed = std::strtoull(digits.c_str(), &end, base);
    if (errno != 0 || *end != '\0' || digits[0] == '-' || digits[0] == '+' || parsed > limit)
        return false;
    value = parsed;
    return true;
}

std::unique_ptr<CardFile> OpenCard(const std::string& path) {
    std::string error;
    auto card = CardFile::Open(path, platform::host::CardFileOptions{}, error);
    if (!card) Failure(error);
    return card;
}

int New(const std::string& path, const std::vector<std::string>& args) {
    std::uint64_t base = platform::host::kDefaultBasePort;
    std::uint64_t memory = platform::host::kDefaultMemoryKB;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& option = args[i];
        if (option != "--base" && option != "--memory")
            return UsageError("new: unknown option '" + option + "'");
        if (i + 1 == args.size()) return UsageError("new: " + option + " needs a value");
        const std::string& value = args[++i];
        if (option == "--base") {
            if (!ParseNumber(value, 16, 0xFFFF, base) ||
                !emulator::ValidBasePort(static_cast<std::uint32_t>(base)))
                return UsageError("new: base port '" + value +
                                  "' is not one of 200, 210, ..., 2A0 (hexadecimal)");
        } else if (!ParseNumber(value, 10, 0xFFFF, memory) ||
                   !emulator::ValidMemoryKB(static_cast<std::uint32_t>(memory))) {
            return UsageError("new: memory '" + value + "' is not 256, 512, 768 or 1024 (KB)");
        }
    }
    std::string error;
    if (!CardFile::Create(path, static_cast<std::uint16_t>(base),
                          static_cast<std::uint16_t>(memory), platform::host::kDefaultLockWaitMs,
                          error))
        return Failure(error);
    std::printf("new card at %s: base port %X, %u KB\n", path.c_str(), static_cast<unsigned>(base),
                static_cast<unsigned>(memory));
    return 0;
}

std::string Hex5(std::uint32_t packed) {
    char text[8];
    std::snprintf(text, sizeof text, "%05X", (packed >> 9) & 0xFFFFF);
    return text;
}

int Show(const std::string& path) {
    auto file = OpenCard(path);
    if (!file) return kExitFailure;
    platform::host::RealtimeClock clock;
    emulator::Gf1Card card(file->state());
    card.Settle(clock);
    const emulator::CardState& s = file->state();
    const unsigned voices = card.ActiveVoiceCount();
    const bool runs = (s.reset & emulator::gf1::reset::kRun) != 0;
    std::printf("card file: %s\n", path.c_str());
    std::printf("base port: %X\n", s.base_port);
    std::printf("memory: %u KB\n", s.memory_kb);
    std::printf("resident driver: %s\n", s.resident_driver != 0 ? "on" : "off");
    std::printf("reset register: %02X (%s)\n", s.reset, runs ? "running" : "held in reset");
    std::printf("active voices: %u (%u frames per second)\n", voices,
                emulator::kMasterRateHz / voices);
    unsigned sounding = 0;
    for (unsigned i = 0; i < voices; ++i) {
        const emulator::VoiceState& v = s.voices[i];
        if ((v.control & emulator::gf1::control::kRunMask) != 0) continue;
        ++sounding;
        const std::uint64_t rate_hz =
            std::uint64_t{v.frequency} * emulator::kMasterRateHz / voices / 1024;
        std::printf(
            "voice %u: current %s, start %s, end %s, FC %04X (%llu Hz), volume %03X, pan %u\n",
            i + 1, Hex5(v.current).c_str(), Hex5(v.start).c_str(), Hex5(v.end).c_str(), v.frequency,
            static_cast<unsigned long long>(rate_hz), v.volume / 512, v.pan);
    }
    if (sounding == 0) std::printf("no voice is sounding\n");
    return 0;
}

int Off(const std::string& path) {
    std::string error;
    if (!CardFile::Remove(path, platform::host::kDefaultLockWaitMs, error)) return Failure(error);
    std::printf("card at %s switched off\n", path.c_str());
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
    constexpr std::uint64_t kMaxMs = 100ull * 365 * 86400 * 1000;  // a century
    std::uint64_t ms = 0;
    if (args.size() != 1 || !ParseNumber(args[0], 10, kMaxMs, ms))
        return UsageError("advance: give the milliseconds as a whole number from 0 up");
    auto file = OpenCard(path);
    if (!file) return kExitFailure;
    emulator::Gf1Card(file->state()).AdvanceClock(static_cast<std::int64_t>(ms) * 1'000'000);
    std::printf("card clock advanced by %llu ms\n", static_cast<unsigned long long>(ms));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string path;
    std::size_t i = 0;
    for (; i < args.size() && args[i].rfind("--", 0) == 0; ++i) {
        if (args[i] == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (args[i] == "--version") {
            std::puts("ultracard 0.1.0");
            return 0;
        }
        if (args[i] == "--card") {
            if (i + 1 == args.size()) return UsageError("--card needs a file name");
            path = args[++i];
            if (path.empty()) return UsageError("--card needs a file name");
            continue;
        }
        return UsageError("unknown option '" + args[i] + "'");
    }
    if (i == args.size()) return UsageError("no command given");
    const std::string command = args[i];
    const std::vector<std::string> rest(args.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                        args.end());
    if (command != "new" && command != "show" && command != "off" && command != "megaem" &&
        command != "advance")
        return UsageError("unknown command '" + command + "'");
    if ((command == "show" || command == "off") && !rest.empty())
        return UsageError(command + ": takes no arguments");
    if (path.empty()) {
        std::string error;
        path = platform::host::CardPath(error);
        if (path.empty()) return Failure(error);
    }
    if (command == "new") return New(path, rest);
    if (command == "show") return Show(path);
    if (command == "off") return Off(path);
    if (command == "megaem") return MegaEm(path, rest);
    return Advance(path, rest);
}
