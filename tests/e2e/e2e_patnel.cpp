// The built patnel against its own emulated card: refused patches (one line on standard error,
// exit code 2, the directory as it was), patches as the other players see them, the check of
// patch files without a card, and a looping note that sounds on after the run until STOP, as the
// card tool records it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "e2e.h"
#include "pat_builder.h"
#include "pat_refusals.h"
#include "recording.h"

namespace {

using testsupport::CardDir;
using testsupport::Lines;
using testsupport::PatBuilder;
using testsupport::PatWave;
using testsupport::RunResult;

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
                  "PATNEL --CHECK file|folder ...  Lists what is odd in patch files; no card "
                  "needed.",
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
        {{"set/good.pat"}, "set/good.pat: nothing odd\n", 0},
        {{"set"}, "set/good.pat: nothing odd\n" + odd, 1},
        {{"set", "broken.pat"},
         "set/good.pat: nothing odd\n" + odd +
             "broken.pat: not read: not a patch file (no GF1PATCH110 or GF1PATCH100 header)\n",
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

// A looping note sounds on after the run, on the card's clock, until a later run's STOP releases
// it; the recorder started on that card says that the card never falls silent, and ends by
// itself once the released note has played out.
TEST_F(Patnel, LoopingNoteSoundsUntilStop) {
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

    const std::string program = testsupport::ProgramPath("ultracard");
    std::vector<std::string> all = {program, "--card", card_.CardFile(), "record",
                                    card_.dir().File("rec.wav")};
    const std::string err = card_.dir().File("rec.err");
    const pid_t recorder = fork();
    ASSERT_GE(recorder, 0);
    if (recorder == 0) {
        const int null = open("/dev/null", O_RDWR);
        const int log = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(null, 0);
        dup2(null, 1);
        dup2(log, 2);
        setenv("ULTRASOUND_AUDIO", "off", 1);
        setenv("ULTRASOUND_CLOCK", "manual", 1);
        std::vector<char*> argv;
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    const auto wait = [&](auto done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return done();
    };
    ASSERT_TRUE(wait([&] { return testsupport::Exists(card_.dir().File("rec.wav")); }));
    // Card time passes and the loop goes on: the recorder has not ended.
    card_.Card({"advance", "2000"});
    int status = 0;
    ASSERT_TRUE(wait([&] { return card_.dir().Read("rec.wav").size() > 80 + 4 * 44100; }));
    EXPECT_EQ(waitpid(recorder, &status, WNOHANG), 0) << "the recorder ended on a looping note";
    EXPECT_EQ(card_.Run("patnel", {"-S"}).exit_code, 0);
    card_.Card({"advance", "1000"});
    bool ended = false;
    wait([&] { return ended = ended || waitpid(recorder, &status, WNOHANG) == recorder; });
    if (!ended) kill(recorder, SIGKILL), waitpid(recorder, &status, 0);
    EXPECT_TRUE(ended && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the recorder did not end after STOP: status " << status << ", "
        << card_.dir().Read("rec.err");
    EXPECT_EQ(card_.dir().Read("rec.err"),
              "ultracard: record: a voice of the card loops, so the card never falls silent: "
              "recording until a player's STOP (-S) or INIT (-I) ends the loop, or Ctrl-C\n");
    const testsupport::Recording rec = testsupport::ReadRecording(card_.dir().Read("rec.wav"));
    EXPECT_TRUE(rec.whole);
    EXPECT_GE(rec.Frames(), 2u * 44100);
}

}  // namespace
