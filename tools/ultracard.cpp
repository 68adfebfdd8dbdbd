// ultracard: makes, shows, switches off and adjusts the emulated card that the programs use on
// the host. The card lives in a state file (see --help); the programs find it the same way.
#include <getopt.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "card_file.h"
#include "card_room.h"
#include "card_sound.h"
#include "clock.h"
#include "cp437.h"
#include "gf1_card.h"
#include "gf1_registers.h"
#include "process_start.h"
#include "voice_engine.h"
#include "wav_header.h"

namespace {

using platform::host::CardFile;

// One command: its name, the words after it, and what it does (the lines of the help text).
struct CommandHelp {
    const char* name;
    const char* synopsis;
    const char* description;
};
// The descriptions are wrapped so that every line of the help fits in 80 columns.
constexpr CommandHelp kCommands[] = {
    {"new", "[--base HEX] [--memory KB]",
     "make a new card, replacing the one there:\n"
     "base port 200..2A0 in steps of 10 (default\n"
     "220), memory 256, 512, 768 or 1024 KB\n"
     "(default 1024); memory starts all zero"},
    {"show", "", "print the card's state, room left and\nsounding voices"},
    {"map", "",
     "draw card memory: the directory, each\n"
     "sample, the free space and the 256 KB\n"
     "banks (coloured on a terminal)"},
    {"off", "", "switch the card off (remove its state file)"},
    {"megaem", "on|off", "pretend a resident driver is loaded, or not"},
    {"advance", "MS", "move the card's clock on by MS milliseconds"},
    {"record", "FILE.wav|- [--seconds S]",
     "record the card's output (16-bit stereo at\n"
     "the card's frame rate) for S seconds of card\n"
     "time, or until the card falls silent\n"
     "(waiting up to 10 s for it to sound);\n"
     "FILE - writes it to standard output; a card\n"
     "that never sounds (or is held in reset)\n"
     "gives silence and a line saying so, and\n"
     "without --seconds exit code 1"},
    {"play", "", "play the card's output on the sound device\nuntil the card falls silent"},
};

constexpr const char* kUsageHead =
    "Usage: ultracard [--card FILE] COMMAND [ARGS]\n"
    "Manage the emulated sound card that tombix, radnel and kelpin use here.\n"
    "\n"
    "Commands:\n";
constexpr const char* kUsageTail =
    "\n"
    "Options:\n"
    "  -c, --card=FILE  the card's state file (default: $ULTRASOUND_CARD, else\n"
    "                   $XDG_RUNTIME_DIR/ultrasound/card, else\n"
    "                   $XDG_STATE_HOME/ultrasound/card or\n"
    "                   ~/.local/state/ultrasound/card)\n"
    "  -h, --help       show this help and exit (ultracard COMMAND --help: that\n"
    "                   command's own)\n"
    "  -V, --version    show the version and exit\n"
    "Options take their value as --card=FILE or --card FILE, before the command;\n"
    "a command's own options (--base, --memory, --seconds) come after it, in the\n"
    "same forms.\n"
    "\n"
    "A missing card file is a card fresh from power-on: every command but off makes\n"
    "it, and so does a run of tombix, radnel or kelpin.\n"
    "Environment: ULTRASOUND_AUDIO=device|off|FILE.wav says where the sound that\n"
    "a program run leaves playing goes (default: the sound device, when a sound\n"
    "server runs).\n";

// The command and its synopsis, as the help texts show it.
std::string Synopsis(const CommandHelp& command) {
    std::string text = command.name;
    if (*command.synopsis != '\0') text.append(" ").append(command.synopsis);
    return text;
}

// The lines of the command's description.
std::vector<std::string> DescriptionLines(const CommandHelp& command) {
    std::vector<std::string> lines;
    std::string line;
    for (const char* c = command.description;; ++c) {
        if (*c == '\n' || *c == '\0') {
            lines.push_back(line);
            line.clear();
            if (*c == '\0') break;
        } else {
            line += *c;
        }
    }
    return lines;
}

std::string Usage() {
    // The descriptions start two places after the longest command with its synopsis.
    std::size_t column = 0;
    for (const CommandHelp& command : kCommands)
        column = std::max(column, 2 + Synopsis(command).size() + 2);
    std::string out = kUsageHead;
    for (const CommandHelp& command : kCommands) {
        std::string head(2, ' ');
        head.append(Synopsis(command));
        for (const std::string& line : DescriptionLines(command)) {
            head.resize(column, ' ');
            out.append(head).append(line).append("\n");
            head.clear();
        }
    }
    return out.append(kUsageTail);
}

std::string CommandUsage(const CommandHelp& command) {
    std::string out = "Usage: ultracard [--card FILE] ";
    out.append(Synopsis(command)).append("\n");
    for (const std::string& line : DescriptionLines(command)) out.append("  ").append(line).append("\n");
    return out;
}

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// Text from the command line as the tool shows it: control bytes as the glyphs that the players
// show for them, so that no word typed (or a file name) can act on the terminal.
std::string Shown(const std::string& text) {
    std::string shown;
    for (const char c : text) {
        const auto byte = static_cast<std::uint8_t>(c);
        if (byte < 0x20 || byte == 0x7F) {
            shown += platform::host::Cp437Utf8(byte, platform::host::ControlBytes::kGraphic);
        } else {
            shown += c;
        }
    }
    return shown;
}

int UsageError(const std::string& message) {
    std::fprintf(stderr, "ultracard: %s\nTry 'ultracard --help' for more information.\n",
                 Shown(message).c_str());
    return kExitUsage;
}

int Failure(const std::string& message) {
    std::fprintf(stderr, "ultracard: %s\n", Shown(message).c_str());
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
    if (card)
        for (const std::string& warning : card->warnings())
            std::fprintf(stderr, "ultracard: %s\n", Shown(warning).c_str());
    return card;
}

// A command's own options, read with getopt_long from the words after the command, before or
// after its operands. Returns -1 when they are all read (the operands in `operands`), or an exit
// code for bad use.
struct CommandOption {
    const char* name;
    std::optional<std::string>* value;
};
int ReadOptions(const std::string& command, const std::vector<std::string>& args,
                const std::vector<CommandOption>& known, std::vector<std::string>& operands) {
    std::vector<std::string> words = {"ultracard " + command};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<option> options;
    for (const CommandOption& k : known) options.push_back({k.name, required_argument, nullptr, 0});
    options.push_back({nullptr, 0, nullptr, 0});
    opterr = 0;
    optind = 0;  // a fresh scan (GNU getopt)
    for (;;) {
        int index = -1;
        const int got =
            getopt_long(static_cast<int>(words.size()), argv.data(), ":", options.data(), &index);
        if (got == -1) break;
        const std::string word = argv[static_cast<std::size_t>(optind) - 1];
        if (got == ':') {
            const std::string name = word.substr(0, word.find('='));
            return UsageError(command + ": " + name + " needs a value");
        }
        if (got != 0 || index < 0)
            return UsageError(command + ": unknown option '" + word.substr(0, word.find('=')) +
                              "'");
        *known[static_cast<std::size_t>(index)].value = optarg;
    }
    for (std::size_t i = static_cast<std::size_t>(optind); i + 1 < argv.size(); ++i)
        operands.emplace_back(argv[i]);
    return -1;
}

int New(const std::string& path, const std::vector<std::string>& args) {
    std::uint64_t base = platform::host::kDefaultBasePort;
    std::uint64_t memory = platform::host::kDefaultMemoryKB;
    std::optional<std::string> base_text;
    std::optional<std::string> memory_text;
    std::vector<std::string> operands;
    const int bad =
        ReadOptions("new", args, {{"base", &base_text}, {"memory", &memory_text}}, operands);
    if (bad >= 0) return bad;
    if (!operands.empty()) return UsageError("new: unexpected '" + operands[0] + "'");
    if (base_text && (!ParseNumber(*base_text, 16, 0xFFFF, base) ||
                      !emulator::ValidBasePort(static_cast<std::uint32_t>(base))))
        return UsageError("new: base port '" + *base_text +
                          "' is not one of 200, 210, ..., 2A0 (hexadecimal)");
    if (memory_text && (!ParseNumber(*memory_text, 10, 0xFFFF, memory) ||
                        !emulator::ValidMemoryKB(static_cast<std::uint32_t>(memory))))
        return UsageError("new: memory '" + *memory_text + "' is not 256, 512, 768 or 1024 (KB)");
    std::string error;
    if (!CardFile::Create(path, static_cast<std::uint16_t>(base),
                          static_cast<std::uint16_t>(memory), platform::host::kDefaultLockWaitMs,
                          error))
        return Failure(error);
    std::printf("new card at %s: base port %X, %u KB\n", Shown(path).c_str(),
                static_cast<unsigned>(base), static_cast<unsigned>(memory));
    return 0;
}

std::string Hex5(std::uint32_t packed) {
    char text[8];
    std::snprintf(text, sizeof text, "%05X", (packed >> 9) & 0xFFFFF);
    return text;
}

// What a sounding voice plays, found through its end address in the sample directory (a slot
// counts on its own signature, even where others are damaged), where it is in it and how loud.
std::string Playing(const emulator::CardState& s, unsigned voice) {
    const emulator::VoiceState& v = s.voices[voice];
    const std::uint32_t end = (v.end >> 9) & 0xFFFFF;
    std::string what = "no stored sample";
    for (unsigned q = 0; q < kSlotCount; ++q) {
        const SampleEntry e = cardroom::ReadEntry(s, q);
        const bool in_use = cardroom::HasSignature(e) && e.freq != 0;
        if (!in_use || !(e.start < end && end <= e.stop)) continue;
        std::string name;
        for (const std::uint8_t c : e.name)
            name += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : c == 0 ? ' ' : '?';
        name.erase(name.find_last_not_of(' ') + 1);
        what = "slot " + std::to_string(q + 1) + " " + name;
        break;
    }
    const std::uint32_t from = (v.start >> 9) & 0xFFFFF;
    const std::uint32_t here = (v.current >> 9) & 0xFFFFF;
    const std::uint32_t volume = std::min<std::uint32_t>(v.volume / 512, 0xFFF);
    const double gain = (1 + (volume & 0xFF) / 256.0) * std::ldexp(1.0, int(volume >> 8) - 16);
    char text[160];
    std::snprintf(text, sizeof text, "%s on voice %u: at byte %u of %u, volume %03X (%.1f dB)",
                  what.c_str(), voice + 1, here - from, end - from, volume, 20 * std::log10(gain));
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
        if ((v.control & emulator::gf1::control::kRunMask) != 0) continue;
        ++sounding;
        std::printf("%s\n", Playing(s, i).c_str());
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
    constexpr std::uint64_t kMaxMs = 100ull * 365 * 86400 * 1000;  // a century
    std::uint64_t ms = 0;
    if (args.size() != 1 || !ParseNumber(args[0], 10, kMaxMs, ms))
        return UsageError("advance: give the milliseconds as a whole number from 0 up");
    auto file = OpenCard(path);
    if (!file) return kExitFailure;
    const auto ns = static_cast<std::int64_t>(ms) * 1'000'000;
    const std::int64_t offset = file->state().clock_offset_ns;
    if (offset < 0 || offset > emulator::kMaxClockOffsetNs - ns)
        return Failure(
            "advance: the card's clock would run more than two centuries ahead; make a new card "
            "with 'ultracard new'");
    emulator::Gf1Card(file->state()).AdvanceClock(ns);
    std::printf("card clock advanced by %llu ms\n", static_cast<unsigned long long>(ms));
    return 0;
}

// Why the stream to standard output could not be written (0: it could).
int stream_error = 0;

// The WAV stream on standard output, for a pipe: the header first (sizes for a length not known
// in advance), then the frames.
class StreamWavSink final : public platform::host::AudioSink {
  public:
    explicit StreamWavSink(std::uint32_t rate_hz) : rate_hz_(rate_hz) {}

    bool Write(const std::int16_t* frames, std::size_t count) override {
        if (!header_written_) {
            header_written_ = true;
            unsigned char h[platform::host::wav::kStreamHeaderBytes] = {};
            platform::host::wav::PutStreamHeader(h, rate_hz_);
            if (!WriteAll(h, sizeof h)) return false;
        }
        std::vector<unsigned char> bytes(count * 4);
        for (std::size_t i = 0; i < 2 * count; ++i) {
            const auto sample = static_cast<std::uint16_t>(frames[i]);
            bytes[2 * i] = static_cast<unsigned char>(sample);
            bytes[2 * i + 1] = static_cast<unsigned char>(sample >> 8);
        }
        return WriteAll(bytes.data(), bytes.size());
    }
    void Finish() override {
        if (!header_written_) Write(nullptr, 0);
    }

  private:
    static bool WriteAll(const unsigned char* bytes, std::size_t count) {
        while (count > 0) {
            const ssize_t written = ::write(STDOUT_FILENO, bytes, count);
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) {
                stream_error = written < 0 ? errno : EIO;
                return false;
            }
            bytes += written;
            count -= static_cast<std::size_t>(written);
        }
        return true;
    }
    std::uint32_t rate_hz_;
    bool header_written_ = false;
};

int Record(const std::string& path, const std::vector<std::string>& args) {
    std::optional<std::string> seconds_text;
    std::vector<std::string> operands;
    const int bad = ReadOptions("record", args, {{"seconds", &seconds_text}}, operands);
    if (bad >= 0) return bad;
    if (operands.empty()) return UsageError("record: name the WAV file to record into");
    if (operands.size() > 1) return UsageError("record: unexpected '" + operands[1] + "'");
    const std::string file = operands[0];
    const bool to_output = file == "-";
    if (to_output && isatty(STDOUT_FILENO) != 0)
        return UsageError("record: standard output is a terminal; send it into a pipe or a file");
    platform::host::FollowOptions options;
    options.wait_for_sound_ns = 10'000'000'000;
    if (seconds_text) {
        const std::string& value = *seconds_text;
        char* end = nullptr;
        const double seconds = std::strtod(value.c_str(), &end);
        if (value.empty() || *end != '\0' || !(seconds >= 0.001 && seconds <= 86400))
            return UsageError("record: seconds '" + value +
                              "' is not a number from 0.001 to 86400");
        options.max_ms = static_cast<std::uint64_t>(std::llround(seconds * 1000));
    }
    {
        auto card = OpenCard(path);  // made when missing, and checked, like every command
        if (!card) return kExitFailure;
    }
    auto make = [](const std::string& target, std::uint32_t rate_hz,
                   std::string& error) -> std::unique_ptr<platform::host::AudioSink> {
        if (target == "-") return std::make_unique<StreamWavSink>(rate_hz);
        return platform::host::OpenWavSink(target, rate_hz, error);
    };
    platform::host::FollowResult result = platform::host::FollowCard(path, make, file, options);
    if (to_output && stream_error != 0)
        return Failure(std::string("standard output: ") + std::strerror(stream_error));
    if (!result.ok) return Failure(result.error);
    // A card that never sounded gives silence (or, held in reset, no frames at all): the line
    // says so. A timed recording has what it asked for; an untimed one, which waited for sound,
    // failed.
    std::string silent;
    if (!result.heard)
        silent = result.held_in_reset
                     ? ": nothing but silence, the card is held in reset (a player run starts it)"
                     : ": nothing but silence, the card never sounded";
    // The report goes where it does not mix with the recording.
    std::fprintf(to_output || (!result.heard && !seconds_text) ? stderr : stdout,
                 "%srecorded %.3f s of the card (%llu frames at %u Hz) into %s%s\n",
                 !result.heard && !seconds_text ? "ultracard: " : "",
                 static_cast<double>(result.frames) / result.rate_hz,
                 static_cast<unsigned long long>(result.frames), result.rate_hz,
                 to_output ? "standard output" : Shown(file).c_str(), silent.c_str());
    return !result.heard && !seconds_text ? kExitFailure : 0;
}

int Play(const std::string& path) {
    {
        auto card = OpenCard(path);
        if (!card) return kExitFailure;
    }
    std::string lock_error;
    const int lock = platform::host::TakeRendererLock(path, &lock_error);
    if (lock < 0 && !lock_error.empty()) return Failure(lock_error);
    if (lock < 0) {
        std::printf("the card is already playing on the sound device\n");
        return 0;
    }
    auto make = [](const std::string&, std::uint32_t rate_hz, std::string& error) {
        return platform::host::OpenDeviceSink(rate_hz, error);
    };
    platform::host::FollowOptions options;
    options.device = true;
    options.renderer_lock_fd = lock;
    platform::host::FollowResult result = platform::host::FollowCard(path, make, "", options);
    if (!result.ok)
        return Failure("cannot play the card: " + result.error +
                       "; record it with 'ultracard record FILE.wav' instead");
    std::printf("played %.3f s of the card\n", static_cast<double>(result.frames) / result.rate_hz);
    return 0;
}

// The picture of card memory; coloured only on a terminal that takes colour.
int Map(const std::string& path) {
    auto file = OpenCard(path);
    if (!file) return kExitFailure;
    const char* no_colour = std::getenv("NO_COLOR");
    const char* term = std::getenv("TERM");
    const bool colour = isatty(STDOUT_FILENO) != 0 &&
                        (no_colour == nullptr || *no_colour == '\0') && term != nullptr &&
                        std::strcmp(term, "dumb") != 0;
    std::fputs(cardroom::Map(file->state(), colour).c_str(), stdout);
    return 0;
}

const CommandHelp* FindCommand(const std::string& name) {
    for (const CommandHelp& command : kCommands)
        if (name == command.name) return &command;
    return nullptr;
}

int Run(int argc, char** argv) {
    static const option kOptions[] = {
        {"card", required_argument, nullptr, 'c'},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
        {nullptr, 0, nullptr, 0},
    };
    std::string path;
    opterr = 0;
    for (;;) {
        // "+": the options end at the command; ":": a missing value is told apart.
        const int got = getopt_long(argc, argv, "+:c:hV", kOptions, nullptr);
        if (got == -1) break;
        const std::string word = argv[optind - 1];
        switch (got) {
            case 'h':
                std::fputs(Usage().c_str(), stdout);
                return 0;
            case 'V':
                std::puts("ultracard " ULTRA_VERSION);
                return 0;
            case 'c':
                path = optarg;
                if (path.empty()) return UsageError("--card needs a file name");
                break;
            case ':':
                return UsageError(
                    (optopt == 'c' ? std::string("--card") : word.substr(0, word.find('='))) +
                    " needs a file name");
            default:
                return UsageError("unknown option '" +
                                  (optopt != 0 ? std::string("-") + static_cast<char>(optopt)
                                               : word.substr(0, word.find('='))) +
                                  "'");
        }
    }
    if (optind == argc) return UsageError("no command given");
    const std::string command = argv[optind];
    const std::vector<std::string> rest(argv + optind + 1, argv + argc);
    const CommandHelp* help = FindCommand(command);
    if (help == nullptr) return UsageError("unknown command '" + command + "'");
    // "ultracard COMMAND --help" wherever the word stands among the command's own.
    for (const std::string& word : rest) {
        if (word == "--help" || word == "-h") {
            std::fputs(CommandUsage(*help).c_str(), stdout);
            return 0;
        }
    }
    if ((command == "show" || command == "off" || command == "play" || command == "map") &&
        !rest.empty())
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
    if (command == "record") return Record(path, rest);
    if (command == "play") return Play(path);
    if (command == "map") return Map(path);
    return Advance(path, rest);
}

}  // namespace

int main(int argc, char** argv) {
    platform::host::PrepareProcess("ultracard");
    const int code = Run(argc, argv);
    // Output that could not be written (a full disk, a closed pipe) is a failure of the run.
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        std::fprintf(stderr, "ultracard: standard output: %s\n", std::strerror(errno));
        return code == 0 ? kExitFailure : code;
    }
    return code;
}
