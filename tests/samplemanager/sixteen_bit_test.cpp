// Native 16-bit voices (ULTRASOUND_16BIT=native): where a 16-bit wave file is stored on cards of
// 256 KB to 1 MB, and how each of its channels is then programmed, compared with the same run
// without the setting.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "card_bus.h"
#include "command_line.h"
#include "console.h"
#include "gus.h"
#include "process.h"
#include "recording_bus.h"
#include "samplemanager.h"
#include "wav_builder.h"
#include "wav_layout.h"

namespace {

using testsupport::Step;

constexpr std::uint16_t kBase = 0x220;

// A sample already in the directory, stored by a run without the setting.
struct Stored {
    const char* name;
    std::uint32_t start, stop;
    std::uint8_t bits, channels;
};

// How one channel's voice is programmed: voice control mode, frequency control, current (= loop
// start) and end address as the registers hold them.
struct Programmed {
    std::uint8_t mode;
    std::uint16_t fc;
    std::uint32_t current, end;
};

// The register writes of one voice's programming and start, one a line, each with its voice.
std::string ExpectedWrites(const std::vector<Programmed>& channels) {
    std::ostringstream out;
    auto line = [&](std::size_t voice, const Step& step) {
        out << "v" << voice << " " << step << "\n";
    };
    auto address = [&](std::size_t voice, std::uint8_t high, std::uint32_t value) {
        line(voice, testsupport::W16(high, gus::PackAddressHigh(value)));
        line(voice, testsupport::W16(high + 1, gus::PackAddressLow(value)));
    };
    for (std::size_t v = 0; v < channels.size(); ++v) {
        const Programmed& c = channels[v];
        line(v, testsupport::W8(0x0C, channels.size() == 1 ? 8 : (v % 2 == 0 ? 0 : 15)));
        line(v, testsupport::W16(0x09, 0));
        line(v, testsupport::W8(0x00, 0x03 | c.mode));  // stopped by the reset, mode set
        line(v, testsupport::W16(0x01, c.fc));
        address(v, 0x0A, c.current);
        address(v, 0x02, c.current);
        address(v, 0x04, c.end);
        line(v, testsupport::W8(0x06, 0x22));
        line(v, testsupport::W8(0x07, 0x00));
        line(v, testsupport::W8(0x08, 0xF0));
        line(v, testsupport::W8(0x0D, 0x03));
    }
    for (std::size_t v = 0; v < channels.size(); ++v) {
        line(v, testsupport::W8(0x00, channels[v].mode));
        line(v, testsupport::W8(0x0D, 0x00));
    }
    return out.str();
}

// The register writes among the recorded steps, each with the voice selected at the time.
std::string Writes(const testsupport::Steps& steps) {
    std::ostringstream out;
    int voice = -1;
    for (const Step& step : steps) {
        if (step.kind == Step::Kind::kVoice) voice = step.target;
        if (step.kind == Step::Kind::kW8 || step.kind == Step::Kind::kW16)
            out << "v" << voice << " " << step << "\n";
    }
    return out.str();
}

// 16-bit data, the same every time (the values are not what is looked at here).
std::string Data(std::uint32_t bytes) {
    std::string out(bytes, '\0');
    for (std::uint32_t i = 0; i < bytes; ++i) out[i] = static_cast<char>(i * 7);
    return out;
}

struct Played {
    SampleEntry entry;
    std::string writes;
    std::string notice;      // what the play said on standard error
    std::string store_said;  // and the store before it
    std::string voices;      // the voices that the listing shows on the sample's line
};

class SixteenBitTest : public ::testing::Test {
  protected:
    void SetUp() override {
        unsetenv("ULTRASND");
        platform::host::SetProgramName("radnel");
        ProgramTexts = &kTexts;
    }
    static constexpr PlayerTexts kTexts = {"TITLE", "USAGE"};
    void TearDown() override {
        unsetenv("ULTRASOUND_16BIT");
        ReadSixteenBitSetting();
    }

    // On a fresh card of `card_kb` holding `before`: stores SONG.WAV (when `file` is not empty)
    // and plays slot `play` (0: the slot it was stored in), with the setting on or off.
    Played Play(bool native, std::uint16_t card_kb, const std::vector<Stored>& before,
                const std::string& file, std::uint8_t play = 0) {
        if (native) {
            setenv("ULTRASOUND_16BIT", "native", 1);
        } else {
            unsetenv("ULTRASOUND_16BIT");
        }
        platform::host::MemoryCard card{kBase, card_kb};
        testsupport::RecordingBus recorder{&card.bus};
        testsupport::ScopedPortBus scoped{&recorder};
        std::string out;
        platform::host::CaptureOutput(&out);
        GusInit();
        ReadSixteenBitSetting();
        LoadDirectory();
        ResetIdleVoices();
        for (std::size_t i = 0; i < before.size(); ++i) {
            SampleEntry& e = SampleDirectory[i];
            std::memcpy(e.name, before[i].name, 8);
            e.start = before[i].start;
            e.stop = before[i].stop;
            e.freq = 44100;
            e.bits = before[i].bits;
            e.channels = before[i].channels;
        }
        SaveDirectory();

        std::uint8_t slot = play;
        testing::internal::CaptureStderr();
        if (!file.empty()) {
            scratch_.Write("SONG.WAV", file);
            std::string program = "radnel";
            std::string word = scratch_.File("SONG");
            std::vector<char*> argv = {program.data(), word.data()};
            platform::host::SetCommandLine(2, argv.data());
            CurrentWord = 0;
            ArgDir = "";
            ProgramLoader = &LoadWavFile;
            PlayAfterLoad = false;
            slot = LoadSample("SONG");
            EXPECT_NE(slot, 0);
            PlayAfterLoad = true;
        }
        Played run{};
        run.store_said = testing::internal::GetCapturedStderr();
        if (slot == 0) return run;
        run.entry = SampleDirectory[slot - 1];
        recorder.Clear();
        testing::internal::CaptureStderr();
        PlaySample(slot);
        run.notice = testing::internal::GetCapturedStderr();
        run.writes = Writes(recorder.Decode(kBase));
        platform::host::ConsoleFlush();
        out.clear();
        ShowIndex();
        platform::host::ConsoleFlush();
        std::string head = slot < 10 ? "\n " : "\n";
        head.append(std::to_string(slot)).append("  ");
        const std::size_t at = out.find(head);
        if (at != std::string::npos) {
            const std::string line = out.substr(at + 1, out.find('\n', at + 1) - at - 1);
            run.voices = line.substr(line.rfind("s  ") + 3);
        }
        platform::host::CaptureOutput(nullptr);
        return run;
    }

    testsupport::ScratchDir scratch_;
};

std::string Wav(std::uint16_t channels, std::uint32_t data_bytes) {
    return testsupport::WavBuilder{}.Format(channels, 44100, 16).Data(Data(data_bytes)).Bytes();
}

std::string Crossing(const char* name, const char* channels) {
    return std::string("radnel: ") + name + ": " + channels +
           " a 256 KB bank of card memory, which a 16-bit voice cannot; played byte by byte "
           "instead\n";
}

// At 44100 Hz and 14 voices: a 16-bit voice gets FC 1025 (44100 / 43), a byte-by-byte one 2051.
constexpr std::uint16_t kNativeFc = 1025;
constexpr std::uint16_t kByteFc = 2051;

TEST_F(SixteenBitTest, PlacementAndProgrammingOnCardsOfEverySize) {
    const Stored old8{"OLD     ", 0x400, 0x3C000, 8, 1};
    const struct Case {
        const char* what;
        std::uint16_t card_kb;
        std::vector<Stored> before;
        std::string file;
        std::uint8_t play;              // a stored slot to play instead of a file
        std::uint32_t start, stop;      // with the setting
        std::uint32_t specified_start;  // without it
        std::vector<Programmed> native;
        std::string notice;
        const char* cut = nullptr;  // how much the store kept without the setting, if not all
    } cases[] = {
        {"fits before a bank boundary",
         1024,
         {},
         Wav(1, 40000),
         0,
         0x400,
         0xA042,
         0x400,
         {{0x04, kNativeFc, 0x00200, 0x05021}},
         ""},
        {"would cross into bank 1, so starts there",
         512,
         {old8},
         Wav(1, 0x10000),
         0,
         0x40000,
         0x50002,
         0x3C020,
         {{0x04, kNativeFc, 0x40000, 0x48001}},
         ""},
        {"larger than a bank: stored as without the setting, played byte by byte",
         1024,
         {},
         Wav(1, 0x50000),
         0,
         0x400,
         0x50402,
         0x400,
         {{0x00, kByteFc, 0x00400, 0x50402}},
         Crossing("SONG", "channel 1 crosses")},
        {"stereo that would cross into bank 2, so starts there",
         768,
         {{"OLD     ", 0x400, 0x7F000, 8, 1}},
         Wav(2, 0x10000),
         0,
         0x80000,
         0x90004,
         0x7F020,
         {{0x04, kNativeFc, 0x80000, 0x84001}, {0x04, kNativeFc, 0x84001, 0x88002}},
         ""},
        {"stereo larger than a bank: only the channel across the boundary plays byte by byte",
         1024,
         {},
         Wav(2, 0x60000),
         0,
         0x400,
         0x60404,
         0x400,
         {{0x04, kNativeFc, 0x00200, 0x18201}, {0x00, kByteFc, 0x30402, 0x60404}},
         Crossing("SONG", "channel 2 crosses")},
        {"four channels, each inside bank 0",
         256,
         {},
         Wav(4, 0x8000),
         0,
         0x400,
         0x8408,
         0x400,
         {{0x04, kNativeFc, 0x00200, 0x01201},
          {0x04, kNativeFc, 0x01201, 0x02202},
          {0x04, kNativeFc, 0x02202, 0x03203},
          {0x04, kNativeFc, 0x03203, 0x04204}},
         ""},
        // The card has no next bank: the sample stays, and the room left cuts it inside bank 0.
        {"256 KB card, no bank to move to",
         256,
         {{"OLD     ", 0x400, 0x30000, 8, 1}},
         Wav(1, 0x20000),
         0,
         0x30020,
         0x3FFFE,
         0x30020,
         {{0x04, kNativeFc, 0x18010, 0x1FFFF}},
         "",
         "stored 0.7 s of 1.5 s"},
        {"filling its bank to the last byte",
         512,
         {{"OLD     ", 0x400, 0x2FFE0, 8, 1}},
         Wav(1, 0xFFFE),
         0,
         0x30000,
         0x40000,
         0x30000,
         {{0x04, kNativeFc, 0x18000, 0x20000}},
         ""},
        // Samples that an earlier run stored without the setting.
        {"earlier 16-bit sample inside a bank",
         1024,
         {{"INSIDE  ", 0x400, 0x8402, 16, 1}, {"ACROSS  ", 0x3F000, 0x41002, 16, 1}},
         "",
         1,
         0x400,
         0x8402,
         0x400,
         {{0x04, kNativeFc, 0x00200, 0x04201}},
         ""},
        {"earlier 16-bit sample across a bank",
         1024,
         {{"INSIDE  ", 0x400, 0x8402, 16, 1}, {"ACROSS  ", 0x3F000, 0x41002, 16, 1}},
         "",
         2,
         0x3F000,
         0x41002,
         0x3F000,
         {{0x00, kByteFc, 0x3F000, 0x41002}},
         Crossing("ACROSS", "channel 1 crosses")},
        {"earlier 8-bit sample",
         1024,
         {old8},
         "",
         1,
         0x400,
         0x3C000,
         0x400,
         {{0x00, 1025, 0x400, 0x3C000}},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Played on = Play(true, c.card_kb, c.before, c.file, c.play);
        EXPECT_EQ(on.entry.start, c.start);
        EXPECT_EQ(on.entry.stop, c.stop);
        EXPECT_EQ(on.writes, ExpectedWrites(c.native));
        EXPECT_EQ(on.notice, c.notice);
        // The listing finds every channel's voice, whatever kind of voice plays it.
        std::string voices;
        for (std::size_t v = 1; v <= c.native.size(); ++v)
            voices.append(v == 1 ? "" : ",").append(std::to_string(v));
        EXPECT_EQ(on.voices, voices);

        // Without the setting: stored where the directory puts it, every channel byte by byte.
        const Played off = Play(false, c.card_kb, c.before, c.file, c.play);
        EXPECT_EQ(off.entry.start, c.specified_start);
        EXPECT_EQ(off.entry.stop - off.entry.start, c.stop - c.start);
        const SampleEntry& e = off.entry;
        const std::uint32_t d = (e.stop - e.start) / e.channels;
        std::vector<Programmed> bytes;
        for (std::uint32_t k = 0; k < e.channels; ++k)
            bytes.push_back({0x00, static_cast<std::uint16_t>((e.freq << (e.bits >> 4)) / 43),
                             e.start + k * d, e.start + (k + 1) * d});
        EXPECT_EQ(off.writes, ExpectedWrites(bytes));
        // A 16-bit sample is told of once, when it is stored (last), else when it is played.
        std::string name(reinterpret_cast<const char*>(e.name), 8);
        name.erase(name.find_last_not_of(' ') + 1);
        const std::string told = e.bits != 16 ? ""
                                              : "radnel: " + name +
                                                    " is 16-bit and plays byte by byte, which "
                                                    "sounds noisy; ULTRASOUND_16BIT=native plays "
                                                    "it as 16-bit\n";
        EXPECT_EQ(off.notice, c.file.empty() ? told : "");
        const std::string cut = c.cut == nullptr ? ""
                                                 : "radnel: " + scratch_.File("SONG.WAV") + ": " +
                                                       c.cut + ": card memory is full\n";
        EXPECT_EQ(off.store_said, c.file.empty() ? "" : cut + told);
        EXPECT_EQ(off.voices, voices);
    }
}

TEST_F(SixteenBitTest, OnlyTheWordNativeTurnsItOn) {
    const struct {
        const char* value;  // nullptr: unset
        bool on;
    } cases[] = {{nullptr, false}, {"native", true},   {"NATIVE", true},   {"Native", true},
                 {"", false},      {"nativ", false},   {"native ", false}, {"1", false},
                 {"on", false},    {"natives", false}, {" native", false}, {"yes", false}};
    for (const auto& c : cases) {
        if (c.value == nullptr) {
            unsetenv("ULTRASOUND_16BIT");
        } else {
            setenv("ULTRASOUND_16BIT", c.value, 1);
        }
        testing::internal::CaptureStderr();
        ReadSixteenBitSetting();
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(NativeSixteenBit, c.on) << (c.value == nullptr ? "unset" : c.value);
        // Any other value that is not empty is told of, as it is not taken.
        const bool told = c.value != nullptr && *c.value != '\0' && !c.on;
        EXPECT_EQ(said, !told ? ""
                              : std::string("radnel: ULTRASOUND_16BIT is \"") + c.value +
                                    "\", a value it does not know, and is taken as unset; the "
                                    "values it knows: native (in any case)\n")
            << c.value;
    }
    // A long value is cut, and control bytes show as glyphs.
    setenv("ULTRASOUND_16BIT", (std::string(50, 'n') + "\x1b[2J").c_str(), 1);
    testing::internal::CaptureStderr();
    ReadSixteenBitSetting();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "radnel: ULTRASOUND_16BIT is \"" + std::string(40, 'n') +
                  "...\", a value it does not know, and is taken as unset; the values it knows: "
                  "native (in any case)\n");
    setenv("ULTRASOUND_16BIT", "\x1b[2J", 1);
    testing::internal::CaptureStderr();
    ReadSixteenBitSetting();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "radnel: ULTRASOUND_16BIT is \"\u2190[2J\", a value it does not know, and is taken "
              "as unset; the values it knows: native (in any case)\n");
}

}  // namespace
