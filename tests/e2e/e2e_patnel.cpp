// The built patnel against its own emulated card: refused patches (one line on standard error,
// exit code 2, the directory as it was), patches as the other players see them, the check of
// patch files without a card, and a looping note that sounds on after the run until STOP, as the
// card tool records it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "e2e.h"
#include "pat_builder.h"
#include "pat_refusals.h"
#include "recording.h"

namespace {

using testsupport::CardDir;
using testsupport::EndOf;
using testsupport::Lines;
using testsupport::PatBuilder;
using testsupport::PatWave;
using testsupport::RunResult;
using testsupport::WaitFor;

const std::string kTable = Lines({
    "Nr  Name      Start   Stop    Freq   Bits        Time    Voices",
    "--  --------  ------  ------  -----  ----------  ------  ------------",
});
const std::string kNotice = "Copyright (c) 1993-2026 The TOMBIX and RADNEL authors";

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at))
        text.replace(at, from.size(), to), at += to.size();
    return text;
}

class Patnel : public ::testing::Test {
  protected:
    CardDir card_;
};

TEST_F(Patnel, RefusedPatchesSayWhyInOneLine) {
    // 31 slots taken for the case that needs them, by voice files.
    std::vector<std::string> fill = {"-L"};
    for (int i = 1; i <= 31; ++i) {
        // (Appended one part at a time: GCC 12 at -O2 misreads "f" + to_string(i) + ".voc" as an
        // overlapping copy, -Wrestrict.)
        std::string name = "f";
        name += std::to_string(i);
        name += ".voc";
        card_.dir().Write(name, testsupport::VocBuilder{}.Sound(156, 10).Terminator().Bytes());
        fill.push_back(name);
    }
    for (const testsupport::RefusalCase& c : testsupport::RefusalCases()) {
        SCOPED_TRACE(c.label);
        card_.Run("patnel", {"-C"});
        if (c.used_slots > 0) {
            ASSERT_EQ(c.used_slots, 31);
            ASSERT_EQ(card_.Run("tombix", fill).exit_code, 0);
        }
        const std::string before = card_.Run("patnel", {}).out;
        card_.dir().Write("bad.pat", c.file);
        const RunResult run = card_.Run("patnel", {"bad.pat"});
        EXPECT_EQ(run.out, "Error in .pat file: BAD.PAT\n");
        EXPECT_EQ(run.err,
                  "patnel: bad.pat: not stored: " + Replaced(c.reason, "PROGRAM", "patnel") + "\n");
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_EQ(card_.Run("patnel", {}).out, before) << "the directory changed";
    }
}

// Each waveform is an ordinary slot to the other players, listed as they list any sample.
TEST_F(Patnel, OtherPlayersListWaveformsAsSamples) {
    card_.dir().Write("Organ.pat", PatBuilder{}
                                       .Wave({.data = std::string(4000, '\1'), .rate_hz = 11025})
                                       .Wave({.data = std::string(8000, '\2'),
                                              .rate_hz = 22050,
                                              .modes = testsupport::kPat16Bit})
                                       .Bytes());
    const RunResult stored = card_.Run("patnel", {"-L", "organ"});
    EXPECT_EQ(stored.out, "");
    EXPECT_EQ(stored.exit_code, 0);
    const std::string rows = Lines({
        " 1  ORGAN     00440h  013E0h  11025   8 Mono       0.4s  ",
        " 2  ORGAN~2   01440h  03380h  22050  16 Mono       0.2s  ",
    });
    for (const char* player : {"tombix", "radnel", "patnel"}) {
        const RunResult listed = card_.Run(player, {"-X"});
        EXPECT_NE(listed.out.find(kTable + rows), std::string::npos) << player << listed.out;
    }
}

TEST_F(Patnel, HelpSaysTheNoteSwitch) {
    const RunResult help = card_.Run("patnel", {"--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_NE(help.out.find(Lines({
                  " Note      -N#    Play the patches after it at MIDI note # (0-127);",
                  "                  without it, each waveform plays at its root note.",
                  "",
                  "PATNEL --CHECK file|folder ...  Lists what is odd in patches; no card needed.",
              })),
              std::string::npos)
        << help.out;
}

TEST_F(Patnel, CheckListsOddDataWithoutACard) {
    const std::string d(200, '\0');
    mkdir(card_.dir().File("set").c_str(), 0700);
    mkdir(card_.dir().File("set/sub").c_str(), 0700);
    card_.dir().Write("set/good.pat", PatBuilder{}.Wave({.data = d}).Bytes());
    card_.dir().Write(
        "set/sub/odd.PAT",
        PatBuilder{}
            .Wave({.data = d, .modes = testsupport::kPatSustain})
            .Wave({.data = d, .low_mhz = 100000, .high_mhz = 200000, .root_mhz = 261626})
            .Bytes());
    card_.dir().Write("set/notes.txt", "not a patch, not looked at");
    mkdir(card_.dir().File("texts").c_str(), 0700);
    card_.dir().Write("texts/notes.txt", "not a patch either");
    card_.dir().Write("broken.pat", "GF1PATCH110");
    const std::string odd = Lines({
        "set/sub/odd.PAT: waveform 1: sustained, but it has no loop: the note ends with its data",
        "set/sub/odd.PAT: waveform 2: its root lies outside its own range: 261.626 Hz: 100.000 Hz "
        "to 200.000 Hz",
    });
    struct Case {
        std::vector<std::string> words;
        std::string out;
        int exit_code;
    };
    const Case cases[] = {
        {{}, "--check: name the patch files or folders to check\n", 2},
        {{"set/good.pat"}, "set/good.pat: nothing odd\n", 0},
        {{"set"}, "set/good.pat: nothing odd\n" + odd, 1},
        {{"set", "broken.pat"},
         "set/good.pat: nothing odd\n" + odd +
             "broken.pat: not read: not a patch file (no GF1PATCH110 or GF1PATCH100 header)\n",
         2},
        // A folder without patches is told as such, in one line (it was a file not found).
        {{"texts", "set/good.pat"},
         "texts: not read: a folder with no readable .pat file in it\nset/good.pat: nothing odd\n",
         2},
    };
    for (const Case& c : cases) {
        std::vector<std::string> words = {"--check"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        const RunResult run = card_.Run("patnel", words);
        EXPECT_EQ(run.out, c.out) << ::testing::PrintToString(c.words);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.exit_code, c.exit_code);
    }
    // The check needs no card: none was made.
    std::remove(card_.CardFile().c_str());
    card_.Run("patnel", {"--check", "set"});
    EXPECT_FALSE(testsupport::Exists(card_.CardFile()));
}

// 'ultracard show' tells where a patch note is in its waveform, found through the slot, not
// through the voice's start: a looping voice's start and end are its loop's, and a 16-bit voice
// counts samples, not bytes. Each waveform has 8000 bytes played at 22050 samples a second (FC
// 0200: half a sample a frame), the loops at bytes 1000 to 1500 (8-bit) and 1000 to 2000
// (16-bit), 500 samples each. 10 ms in (220.5 samples), every note is before its loop; 100 ms in
// (2205 samples), the looping ones are 205 samples into their fourth lap.
TEST_F(Patnel, ShowTellsWhereANoteIsInItsWaveform) {
    struct Note {
        const char* file;
        std::uint8_t modes;
        std::uint32_t loop_end;
    };
    const Note notes[] = {
        {"plain8.pat", 0, 0},
        {"plain16.pat", testsupport::kPat16Bit, 0},
        {"loop8.pat", testsupport::kPatLooped, 1500},
        {"loop16.pat", testsupport::kPat16Bit | testsupport::kPatLooped, 2000},
    };
    std::vector<std::string> words = {"-C"};
    for (const Note& n : notes) {
        card_.dir().Write(n.file, PatBuilder{}
                                      .Wave({.data = std::string(8000, '\x10'),
                                             .loop_start = n.loop_end == 0 ? 0u : 1000u,
                                             .loop_end = n.loop_end,
                                             .modes = n.modes})
                                      .Bytes());
        words.push_back(n.file);
    }
    ASSERT_EQ(card_.Run("patnel", words).exit_code, 0);
    const std::string head = "card file: " + card_.CardFile() +
                             "\n"
                             "base port: 220\n"
                             "memory: 1024 KB\n"
                             "samples: 4 of 32 slots in use, 28 free\n"
                             "slot 1 PLAIN8: 0.363 s, 22050 Hz, 8-bit, 1 channel\n"
                             "slot 2 PLAIN16: 0.181 s, 22050 Hz, 16-bit, 1 channel\n"
                             "slot 3 LOOP8: 0.363 s, 22050 Hz, 8-bit, 1 channel\n"
                             "slot 4 LOOP16: 0.181 s, 22050 Hz, 16-bit, 1 channel\n"
                             "free memory: 1015198 bytes (991.4 KB) from 08261 on\n"
                             "resident driver: off\n"
                             "reset register: 07 (running)\n"
                             "active voices: 14 (44100 frames per second)\n";
    // Card time let pass, in milliseconds (10 ms, then 100 ms after the run), and what 'show'
    // tells of the voices then.
    const std::pair<const char*, std::vector<std::string>> moments[] = {
        {"10",
         {
             "slot 1 PLAIN8 on voice 1: at byte 220 of 8000, volume F00 (-6.0 dB)",
             "voice 1: current 0051C, start 00440, end 02380, FC 0200 (22050 Hz), "
             "volume F00, pan 7",
             "slot 2 PLAIN16 on voice 2: at byte 440 of 8000, volume F00 (-6.0 dB)",
             "voice 2: current 012CC, start 011F0, end 02190, FC 0200 (22050 Hz), "
             "volume F00, pan 7",
             "slot 3 LOOP8 on voice 3: at byte 220 of 8000, volume F00 (-6.0 dB)",
             "voice 3: current 0445C, start 04768, end 0495C, FC 0200 (22050 Hz), "
             "volume F00, pan 7",
             "slot 4 LOOP16 on voice 4: at byte 440 of 8000, volume F00 (-6.0 dB)",
             "voice 4: current 0326C, start 03384, end 03578, FC 0200 (22050 Hz), "
             "volume F00, pan 7",
         }},
        {"90",
         {
             "slot 1 PLAIN8 on voice 1: at byte 2205 of 8000, volume F00 (-6.0 dB)",
             "voice 1: current 00CDD, start 00440, end 02380, FC 0200 (22050 Hz), "
             "volume F00, pan 7",
             "slot 2 PLAIN16 on voice 2: at byte 4410 of 8000, volume F00 (-6.0 dB)",
             "voice 2: current 01A8D, start 011F0, end 02190, FC 0200 (22050 Hz), "
             "volume F00, pan 7",
             "slot 3 LOOP8 on voice 3: at byte 1205 of 8000, volume F00 (-6.0 dB)",
             "voice 3: current 04835, start 04768, end 0495C, FC 0200 (22050 Hz), "
             "volume F00, pan 7",
             "slot 4 LOOP16 on voice 4: at byte 1410 of 8000, volume F00 (-6.0 dB)",
             "voice 4: current 03451, start 03384, end 03578, FC 0200 (22050 Hz), "
             "volume F00, pan 7",
         }},
    };
    for (const auto& [ms, voices] : moments) {
        card_.Card({"advance", ms});
        EXPECT_EQ(card_.Card({"show"}), head + Lines(voices)) << "after " << ms << " ms more";
    }
}

class LoopingNote : public Patnel {
  protected:
    // Stores and plays an 8-bit looping note with a quick release, and lets a second of card time
    // pass.
    void SetUp() override {
        std::string data(8000, '\0');
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<char>(i % 2 == 0 ? 100 : -100);
        PatWave w{.data = data,
                  .loop_start = 1000,
                  .loop_end = 3000,
                  .modes = testsupport::kPatLooped | testsupport::kPatEnvelope};
        w.rates[3] = 0x3F;
        card_.dir().Write("loop.pat", PatBuilder{}.Wave(w).Bytes());
        ASSERT_EQ(card_.Run("patnel", {"loop"}).exit_code, 0);
        card_.Card({"advance", "1000"});
    }
    // With the card tool following the card (`pid`; `taken` the bytes of sound it has written):
    // two seconds of card time pass, a tenth at a time (a tool playing on a device leaps over a
    // longer stretch), and the loop goes on, so it has not ended; after a later run's STOP it
    // ends by itself, with status 0.
    void EndsOnlyAfterStop(pid_t pid, const std::function<std::size_t()>& taken) {
        for (std::size_t tenths = 1; tenths <= 20; ++tenths) {
            card_.Card({"advance", "100"});
            EXPECT_TRUE(WaitFor([&] { return taken() >= tenths * 4410 * 4; }))
                << "the card tool did not follow the card";
        }
        int status = 0;
        EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "the card tool ended on a looping note";
        EXPECT_EQ(card_.Run("patnel", {"-S"}).exit_code, 0);
        card_.Card({"advance", "1000"});
        EXPECT_EQ(EndOf(pid), 0) << "the card tool did not end after STOP";
    }
};

// A looping note sounds on after the run, on the card's clock, until a later run's STOP releases
// it; the recorder started on that card says that the card never falls silent, and ends by
// itself once the released note has played out.
TEST_F(LoopingNote, RecordSaysHowItEnds) {
    const std::string wav = card_.dir().File("rec.wav"), err = card_.dir().File("rec.err");
    const pid_t recorder = card_.StartCardTool({"record", wav}, card_.dir().File("rec.out"), err);
    ASSERT_GE(recorder, 0);
    ASSERT_TRUE(WaitFor([&] { return testsupport::Exists(wav); }));
    EndsOnlyAfterStop(recorder, [&] {
        return std::max<std::size_t>(card_.dir().Read("rec.wav").size(), 80) - 80;
    });
    EXPECT_EQ(card_.dir().Read("rec.err"),
              "ultracard: record: a voice of the card loops, so the card never falls silent: "
              "recording until a player's STOP (-S) or INIT (-I) ends the loop, or Ctrl-C\n");
    const testsupport::Recording rec = testsupport::ReadRecording(card_.dir().Read("rec.wav"));
    EXPECT_TRUE(rec.whole);
    EXPECT_GE(rec.Frames(), 2u * 44100);
}

// The same for `ultracard play`, on a sound device that a stand-in for the sound server's client
// library provides (it keeps what it is given in a file).
TEST_F(LoopingNote, PlaySaysHowItEnds) {
    const std::string out = card_.dir().File("play.out"), err = card_.dir().File("play.err");
    const std::string played = card_.dir().File("played.raw");
    const pid_t player = card_.StartCardTool({"play"}, out, err,
                                             {{"LD_LIBRARY_PATH", ULTRA_NULL_SOUND_DIR},
                                              {"PULSE_SERVER", "unix:" + card_.dir().File("none")},
                                              {"NULL_SOUND_FILE", played}});
    ASSERT_GE(player, 0);
    ASSERT_TRUE(WaitFor([&] { return testsupport::Exists(played); }))
        << card_.dir().Read("play.err");
    EndsOnlyAfterStop(player, [&] { return card_.dir().Read("played.raw").size(); });
    const std::string said = card_.dir().Read("play.out");
    EXPECT_EQ(said.substr(0, 7), "played ") << said;
    EXPECT_EQ(card_.dir().Read("play.err"),
              "ultracard: play: a voice of the card loops, so the card never falls silent: "
              "playing until a player's STOP (-S) or INIT (-I) ends the loop, or Ctrl-C\n");
    // The device was given at least the two seconds the note looped for.
    EXPECT_GE(card_.dir().Read("played.raw").size(), 2u * 4 * 44100);
}

// Without a sound server the looping note is not played, and only that is said (it was told
// first that the card would play until STOP).
TEST_F(LoopingNote, PlayWithoutASoundServerSaysOnlyThat) {
    testsupport::RunOptions options = card_.Options();
    options.env.emplace_back("XDG_RUNTIME_DIR", card_.dir().path());  // no server socket there
    options.unset.push_back("PULSE_SERVER");
    const RunResult play =
        testsupport::Run("ultracard", {"--card", card_.CardFile(), "play"}, options);
    EXPECT_EQ(play.out, "");
    EXPECT_EQ(play.err,
              "ultracard: cannot play the card: no sound server is running (no PulseAudio or "
              "PipeWire socket); record it with 'ultracard record FILE.wav' instead\n");
    EXPECT_EQ(play.exit_code, 1);
}

}  // namespace
