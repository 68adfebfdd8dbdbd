// The card kit as a built program on the emulated card: its programme holds the card for half a
// minute of polling, yet lets other programs at it (a recording of it goes on meanwhile), and
// rests the processor between its polls; and the card tool's measure of recordings that are not
// of the programme.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "e2e.h"
#include "wav_builder.h"

namespace {

using testsupport::CardDir;
using testsupport::RunResult;

std::string Read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// What 'ultracard measure' says of a second at 8000 Hz that is no recording of the programme.
std::string NotOfTheProgramme(const std::string& name) {
    return name +
           ": 8000 Hz, 1.00 s\n"
           "segments found: 0 of 10\n"
           "not measured: no marker tone found: not a recording of the programme\n";
}

// Starts `cardkit -P` with `options`, its standard output into the file `out`; its process id
// (-1 when it could not start).
pid_t StartProgramme(const testsupport::RunOptions& options, const std::string& out) {
    const pid_t kit = fork();
    if (kit == 0) {
        const int file = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(file, 1);
        testsupport::ExecChild(testsupport::ProgramPath("cardkit"), {"-P"}, options);
    }
    return kit;
}

TEST(CardKit, TheProgrammeLetsOthersAtTheCardWhileItPlays) {
    CardDir card;
    const testsupport::RunOptions options = testsupport::RealClock(card.Options());
    const std::string out = card.dir().File("kit.out");
    const pid_t kit = StartProgramme(options, out);
    ASSERT_GE(kit, 0);
    // The wait only ends a test that failed: the programme says "Playing:" at once.
    testsupport::WaitFor([&] { return Read(out).find("Playing:") != std::string::npos; });
    // While it plays, the card tool gets the card (within its wait for the card's lock) and finds
    // the programme's voices: the clock voice (the first) at least.
    const RunResult show =
        testsupport::Run("ultracard", {"--card", card.CardFile(), "show"}, options);
    kill(kit, SIGKILL);
    waitpid(kit, nullptr, 0);
    EXPECT_NE(Read(out).find("Playing:"), std::string::npos) << Read(out);
    EXPECT_EQ(show.exit_code, 0) << show.err;
    EXPECT_NE(show.out.find("voice 1: current "), std::string::npos) << show.out;
}

// From its start on, in 400 looks at its state while it plays its first segment (the pans, tones
// of 120 ms), the programme is seldom found runnable: it sleeps between its polls. (Polling
// without rest, it was runnable all but its breaks from the card. A busy machine keeps such a run
// runnable, waiting for a processor, so it cannot make it look asleep; nor is a look timed.)
TEST(CardKit, TheProgrammeRestsBetweenItsPolls) {
    CardDir card;
    const testsupport::RunOptions options = testsupport::RealClock(card.Options());
    const std::string out = card.dir().File("kit.out");
    const pid_t kit = StartProgramme(options, out);
    ASSERT_GE(kit, 0);
    const std::string stat = "/proc/" + std::to_string(kit) + "/stat";
    int looks = 0, runnable = 0;
    const bool looked = testsupport::WaitFor([&] {
        // The state follows the program's name, which is in brackets; a run that has ended
        // (Z) is not looked at.
        const std::string fields = Read(stat);
        const auto name_end = fields.rfind(')');
        const char state = name_end != std::string::npos && name_end + 2 < fields.size()
                               ? fields[name_end + 2]
                               : 'Z';
        if (state == 'R' || state == 'S' || state == 'D') ++looks, runnable += state == 'R';
        return looks >= 400;
    });
    const std::string said = Read(out);
    kill(kit, SIGKILL);
    waitpid(kit, nullptr, 0);
    ASSERT_TRUE(looked) << "the programme ended after " << looks << " looks: " << said;
    EXPECT_NE(said.find("  pans"), std::string::npos) << said;
    EXPECT_LT(runnable, 0.3 * looks) << "runnable at " << runnable << " of " << looks << " looks";
}

// A recording that is not of the programme is told as such, and the picture that would be drawn
// beside it is not: a file of that name is the user's. One at too low a rate says so.
TEST(CardKit, MeasureLeavesThePictureOfARecordingOfSomethingElseAlone) {
    CardDir card;
    std::string sine;
    for (int i = 0; i < 8000; ++i) {
        const auto v = static_cast<std::int16_t>(10000 * std::sin(i * 0.3));
        sine += static_cast<char>(v & 0xFF);
        sine += static_cast<char>((v >> 8) & 0xFF);
    }
    card.dir().Write("holiday.wav",
                     testsupport::WavBuilder{}.Format(1, 8000, 16).Data(sine).Bytes());
    card.dir().Write("holiday.png", "the user's own picture");
    const RunResult other = card.Run("ultracard", {"measure", "holiday.wav"});
    EXPECT_EQ(other.out, NotOfTheProgramme("holiday.wav"));
    EXPECT_EQ(other.exit_code, 1);
    EXPECT_EQ(card.dir().Read("holiday.png"), "the user's own picture");
    // Nor does a picture ever take the recording's place.
    const std::string recording = card.dir().Read("holiday.wav");
    const RunResult same =
        card.Run("ultracard", {"measure", "--picture", "holiday.wav", "holiday.wav"});
    EXPECT_EQ(same.err,
              "ultracard: holiday.wav: that is the recording; name another picture with "
              "--picture FILE.png\n");
    EXPECT_EQ(same.exit_code, 1);
    EXPECT_EQ(card.dir().Read("holiday.wav"), recording);

    card.dir().Write("slow.wav", testsupport::WavBuilder{}.Format(2, 500, 16).Data(sine).Bytes());
    const RunResult slow = card.Run("ultracard", {"measure", "slow.wav"});
    EXPECT_EQ(slow.err,
              "ultracard: slow.wav: recorded at 500 Hz; the programme's tones need 1000 Hz or "
              "more\n");
    EXPECT_EQ(slow.exit_code, 1);
    EXPECT_FALSE(std::ifstream(card.dir().File("slow.png")).good());
}

// Only the data chunk of a recording is read, and a recording far longer than the programme is
// refused before it is read: memory stays bounded by the recording's own samples whatever the
// file. (The whole file was read, then held as bytes and samples together: a WAV padded to 4 GB
// ran for minutes over gigabytes.) Both files are sparse, so they take no room on the disk.
TEST(CardKit, MeasureReadsNoMoreOfAFileThanTheRecordingNeeds) {
    CardDir card;
    // Its data chunk's size unknown (0, as a stream leaves it): the data runs to the file's end,
    // 20 MB of 8-bit mono at 1000 Hz, 5 hours and a half.
    card.dir().Write("long.wav", testsupport::WavBuilder{}.Format(1, 1000, 8).Data("").Bytes());
    ASSERT_EQ(truncate(card.dir().File("long.wav").c_str(), 20'000'044), 0);
    const RunResult long_run = card.Run("ultracard", {"measure", "long.wav"});
    EXPECT_EQ(long_run.err,
              "ultracard: long.wav: 20000 s long; a recording of the programme needs less than "
              "180 s (cut it to the programme and its marker tones)\n");
    EXPECT_EQ(long_run.out, "");
    ASSERT_EQ(long_run.exit_code, 1);

    // A second of sound, then the file padded out to 4 GB: the second is measured.
    card.dir().Write(
        "padded.wav",
        testsupport::WavBuilder{}.Format(1, 8000, 8).Data(std::string(8000, '\x80')).Bytes());
    ASSERT_EQ(truncate(card.dir().File("padded.wav").c_str(), 4'294'967'400), 0);
    const RunResult padded = card.Run("ultracard", {"measure", "padded.wav"});
    EXPECT_EQ(padded.out, NotOfTheProgramme("padded.wav"));
    EXPECT_EQ(padded.exit_code, 1);

    // Through a pipe, which cannot be sought in, the chunks are walked by reading on (a chunk
    // before the format and the data).
    testsupport::RunOptions piped = card.Options();
    piped.stdin_data = testsupport::WavBuilder{}
                           .Chunk("LIST", std::string(100, 'x'))
                           .Format(1, 8000, 8)
                           .Data(std::string(8000, '\x80'))
                           .Bytes();
    const RunResult pipe = testsupport::Run("ultracard", {"measure", "/dev/stdin"}, piped);
    EXPECT_EQ(pipe.out, NotOfTheProgramme("/dev/stdin")) << pipe.err;
    EXPECT_EQ(pipe.exit_code, 1);
}

}  // namespace
