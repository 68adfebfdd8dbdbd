// Where the host edition meets the rest of the machine: the listing's pause lets go of the card,
// the sound file is never one the user did not mean, voices that cannot move, runs killed while
// they make a card, a card file that others can write, the renderer's working folder and a sound
// server that never answers. The built programs are run against a card of their own; the card's
// clock is moved on with `ultracard advance`, and every wait is for a condition.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "e2e.h"
#include "recording.h"
#include "wav_builder.h"

namespace {

using testsupport::CardDir;
using testsupport::Exists;
using testsupport::FolderEntries;
using testsupport::Lines;
using testsupport::ReadRecording;
using testsupport::Recording;
using testsupport::RendererEnded;
using testsupport::RunOptions;
using testsupport::RunResult;

bool SoxInstalled() {
    return std::system("command -v sox >/dev/null 2>&1") == 0;
}

// The process that holds the card's renderer lock open, or 0.
pid_t RendererPid(const std::string& card) {
    const std::string lock = card + ".renderer";
    DIR* proc = opendir("/proc");
    pid_t found = 0;
    while (const dirent* e = proc != nullptr ? readdir(proc) : nullptr) {
        const pid_t pid = std::atoi(e->d_name);
        if (pid <= 0) continue;
        const std::string fds = "/proc/" + std::string(e->d_name) + "/fd";
        DIR* dir = opendir(fds.c_str());
        while (const dirent* f = dir != nullptr ? readdir(dir) : nullptr) {
            char target[4096];
            const ssize_t n = readlink((fds + "/" + f->d_name).c_str(), target, sizeof target);
            if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == lock) found = pid;
        }
        if (dir != nullptr) closedir(dir);
        if (found != 0) break;
    }
    if (proc != nullptr) closedir(proc);
    return found;
}

// A player's listing: its banner, the table's head, then `rows`.
std::string Listing(const std::string& player, const std::vector<std::string>& rows) {
    const std::string title = player == "tombix"
                                  ? "Gravis Ultrasound Voice File Player      V0.6\u00DF"
                                  : "Gravis Ultrasound Wave Player            V0.8\u00DF";
    return Lines({"", title, "Copyright (c) 1993-2026 The TOMBIX and RADNEL authors", ""}) +
           Lines({"Nr  Name      Start   Stop    Freq   Bits        Time    Voices",
                  "--  --------  ------  ------  -----  ----------  ------  ------------"}) +
           Lines(rows);
}

// The listing's rows of StoreSeventeen's samples, paused before the 17th as it is when no
// terminal waits, then `eighteenth`.
std::vector<std::string> SeventeenRows(const std::string& eighteenth) {
    std::vector<std::string> rows;
    for (int i = 0; i < 17; ++i) {
        if (i == 16) rows.insert(rows.end(), {"-- More --", ""});
        char row[80];
        const unsigned start = 0x400 + 0x80 * static_cast<unsigned>(i);
        std::snprintf(row, sizeof row, "%2d  N%-7d  %05Xh  %05Xh  10000   8 Mono       0.0s  ",
                      i + 1, 11 + i, start, start + 0x63);
        rows.push_back(row);
    }
    rows.push_back(eighteenth);
    return rows;
}

// What 'ultracard show' prints of a running card at 220 of 1 MB with 14 voices: `samples` (its
// slots and free memory) and `voices` (what sounds, and any line on the sound) in their places.
std::string Shown(const CardDir& card, const std::string& samples, const std::string& voices) {
    return "card file: " + card.CardFile() + "\nbase port: 220\nmemory: 1024 KB\n" + samples +
           "resident driver: off\n"
           "reset register: 07 (running)\n"
           "active voices: 14 (44100 frames per second)\n" +
           voices;
}

// Voice files named `names` in the card's folder.
void WriteVoiceFiles(const CardDir& card, const std::vector<std::string>& names) {
    for (const std::string& name : names)
        card.dir().Write(name + ".VOC",
                         testsupport::VocBuilder().Sound(156, 100).Terminator().Bytes());
}

// Stores 17 small samples, N11 to N27: a listing on a terminal pauses before the 17th.
void StoreSeventeen(const CardDir& card) {
    std::vector<std::string> names;
    for (int i = 11; i <= 27; ++i) {
        const char name[4] = {'N', static_cast<char>('0' + i / 10), static_cast<char>('0' + i % 10),
                              0};
        names.push_back(name);
    }
    WriteVoiceFiles(card, names);
    names.insert(names.begin(), "-L");
    ASSERT_EQ(card.Run("tombix", names).exit_code, 0);
}

class CardEdges : public ::testing::Test {
  protected:
    RunOptions Options(const std::string& audio = "off") const {
        RunOptions options = card_.Options();
        options.env.emplace_back("ULTRASOUND_AUDIO", audio);
        return options;
    }
    // An 8-bit mono sine made by sox in the card's folder.
    void Sine(const std::string& name, double seconds) {
        const std::string command = "cd '" + card_.dir().path() +
                                    "' && sox -n -r 22050 -b 8 -c 1 -e unsigned-integer " + name +
                                    " synth " + std::to_string(seconds) + " sine 1000 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    CardDir card_;
};

TEST_F(CardEdges, APausedListingLetsOtherRunsAndTheRendererGoOn) {
    if (!SoxInstalled()) GTEST_SKIP() << "sox is not installed";
    StoreSeventeen(card_);
    Sine("sine.wav", 0.5);
    const std::string during = card_.dir().File("during.wav");
    const std::string before = card_.Run("tombix", {}).out;

    // While the listing waits for its key: another run stores and plays a sample (it would wait
    // for the card and give up after 10 s), its renderer records all of it, and the card tool
    // moves the clock on.
    RunResult second;
    const testsupport::KeyWaitResult listing =
        testsupport::RunWithKey("tombix", {}, card_.Options(), "-- More --", 300, [&] {
            second = testsupport::Run("radnel", {"sine.wav"}, Options(during));
            card_.Card({"advance", "1000"});
            EXPECT_TRUE(RendererEnded(card_.CardFile())) << "the renderer did not end by itself";
        });
    ASSERT_TRUE(listing.waited);
    EXPECT_EQ(second.exit_code, 0) << second.err;
    EXPECT_EQ(second.err, "");
    const Recording r = ReadRecording(card_.dir().Read("during.wav"));
    EXPECT_TRUE(r.whole);
    EXPECT_NEAR(r.HeardSeconds(), 0.5, 0.020);

    // The listing shows what it saw: the same as a listing before it, no slot 18.
    EXPECT_EQ(listing.out, before);
    EXPECT_EQ(listing.exit_code, 0);
    EXPECT_EQ(listing.err, "");
    // The directory holds both runs' samples.
    EXPECT_EQ(card_.Run("tombix", {}).out,
              Listing("tombix",
                      SeventeenRows("18  SINE      00C80h  03793h  22050   8 Mono       0.5s  ")));
}

// The words after a paused listing: the run goes back to the card when nothing it knew of the
// card changed during the pause; else it ends on its own copy of the card, which is never
// written back (that would undo the other run), and says that what it did was not kept.
TEST_F(CardEdges, WordsAfterAPausedListingAreKeptOnlyOnAnUnchangedCard) {
    struct Case {
        const char* what;
        std::vector<std::string> meanwhile;  // a run of the card tool or of tombix in the pause
        bool kept;
        std::string after;  // the card's listing afterwards
    };
    const Case cases[] = {
        {"the card only read",
         {"tombix", "-X"},
         true,
         Listing("tombix",
                 SeventeenRows("18  LAST      00C80h  00CE3h  10000   8 Mono       0.0s  "))},
        {"another sample stored",
         {"tombix", "-L", "OTHER"},
         false,
         Listing("tombix",
                 SeventeenRows("18  OTHER     00C80h  00CE3h  10000   8 Mono       0.0s  "))},
        {"the card replaced", {"ultracard", "new"}, false, Listing("tombix", {})},
        // Cut short: the listing's run can no longer read it, and the next finds no card.
        {"the card cut short",
         {"/usr/bin/truncate", "-s", "0"},
         false,
         Lines({"", "Gravis Ultrasound Voice File Player      V0.6\u00DF",
                "Copyright (c) 1993-2026 The TOMBIX and RADNEL authors", "",
                "Error: No Ultrasound card found."})},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        CardDir card;
        WriteVoiceFiles(card, {"OTHER", "LAST"});
        StoreSeventeen(card);
        RunResult meanwhile;
        auto during = [&] {
            std::vector<std::string> args(k.meanwhile.begin() + 1, k.meanwhile.end());
            if (k.meanwhile[0] == "ultracard")
                args.insert(args.begin(), {"--card", card.CardFile()});
            if (k.meanwhile[0] == "/usr/bin/truncate") args.push_back(card.CardFile());
            meanwhile = testsupport::Run(k.meanwhile[0], args, card.Options());
        };
        const testsupport::KeyWaitResult listing = testsupport::RunWithKey(
            "tombix", {"-X", "-L", "LAST"}, card.Options(), "-- More --", 300, during);
        ASSERT_TRUE(listing.waited);
        // LAST stored on a copy that is not kept is a sample not stored.
        EXPECT_EQ(listing.exit_code, k.kept ? 0 : 2);
        EXPECT_EQ(meanwhile.exit_code, 0);
        EXPECT_EQ(meanwhile.err, "");  // not given up after a wait for the card
        const std::string told =
            "tombix: the card changed while the listing waited for a key; what this run did "
            "after the listing was not kept";
        EXPECT_EQ(listing.err, k.kept ? "" : told + "\n");
        EXPECT_EQ(card.Run("tombix", {}).out, k.after);
    }
}

TEST_F(CardEdges, TheSoundFileIsNeverALinkTheCardOrAnotherFile) {
    if (!SoxInstalled()) GTEST_SKIP() << "sox is not installed";
    Sine("sine.wav", 0.2);
    const std::string dir = card_.dir().path();
    card_.dir().Write("precious.txt", "keep me");
    ASSERT_EQ(symlink((dir + "/precious.txt").c_str(), (dir + "/link.wav").c_str()), 0);
    card_.dir().Write("song.wav", std::string("RIFF\x24\0\0\0WAVEfmt ", 16) + std::string(28, 'x'));
    // A card whose file name ends in .wav, used as the card and named as the sound file.
    testsupport::ScratchDir other;
    const std::string card_wav = other.File("card.wav");
    struct Case {
        const char* what;
        std::string file;
        std::string reason;
    };
    const Case cases[] = {
        {"a link", dir + "/link.wav", "it is a symbolic link; name the file itself"},
        {"the card", card_wav, "it is the card's state file; name another file"},
        {"a file of the user's", dir + "/song.wav",
         "it is not a recording of the card and was left as it is; remove it or name another "
         "file"},
    };
    std::string voices;  // each round's run plays the sample on one more voice
    int runs = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        RunOptions options = Options(k.file);
        options.env.emplace_back("ULTRASOUND_CARD", card_wav);
        const std::string song = card_.dir().Read("song.wav");
        const RunResult run = testsupport::Run("radnel", {"sine.wav"}, options);
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_EQ(run.err, "radnel: cannot write " + k.file + " (ULTRASOUND_AUDIO): " + k.reason +
                               "; the card is not heard\n");
        const RunResult record = testsupport::Run(
            "ultracard", {"--card", card_wav, "record", k.file, "--seconds", "0.1"}, options);
        EXPECT_EQ(record.exit_code, 1);
        EXPECT_EQ(record.err, "ultracard: cannot write " + k.file + ": " + k.reason + "\n");
        // All left as they were: the link's target, the user's file, the card with its sample.
        EXPECT_EQ(card_.dir().Read("precious.txt"), "keep me");
        EXPECT_EQ(card_.dir().Read("song.wav"), song);
        const RunResult list = testsupport::Run("radnel", {}, options);
        ++runs;
        voices += (runs == 1 ? "" : ",") + std::to_string(runs);
        EXPECT_EQ(list.out,
                  Listing("radnel",
                          {" 1  SINE      00400h  0153Bh  22050   8 Mono       0.2s  " + voices}))
            << list.err;
    }
    // An empty file and an earlier recording are what may be written.
    card_.dir().Write("empty.wav", "");
    for (int round = 0; round < 2; ++round) {
        const RunResult record = testsupport::Run(
            "ultracard",
            {"--card", card_.CardFile(), "record", dir + "/empty.wav", "--seconds", "0.1"},
            RealClock(Options()));
        EXPECT_EQ(record.exit_code, 0) << record.err;
        EXPECT_TRUE(ReadRecording(card_.dir().Read("empty.wav")).whole);
    }
}

// Runs `program args` with files limited to `bytes` (a full disk, as far as the run can tell).
RunResult RunLimited(std::size_t bytes, const std::string& program,
                     const std::vector<std::string>& args, const RunOptions& options) {
    std::vector<std::string> all = {"--fsize=" + std::to_string(bytes),
                                    testsupport::ProgramPath(program)};
    all.insert(all.end(), args.begin(), args.end());
    return testsupport::Run("/usr/bin/prlimit", all, options);
}

TEST_F(CardEdges, ASoundFileThatCannotBeWrittenIsToldAndStaysWhole) {
    if (!SoxInstalled()) GTEST_SKIP() << "sox is not installed";
    Sine("sine.wav", 1);
    const std::string file = card_.dir().File("out.wav");
    // The renderer has no terminal: the next `ultracard show` tells, once.
    const RunResult run = RunLimited(8192, "radnel", {"sine.wav"}, Options(file));
    EXPECT_EQ(run.exit_code, 0) << run.err;
    card_.Card({"advance", "2000"});
    ASSERT_TRUE(RendererEnded(card_.CardFile()));
    const std::string told = "sound: the card was not heard: cannot write the card's output to " +
                             file + ": File too large\n";
    const std::string shown = card_.Card({"show"});
    const std::string samples =
        "samples: 1 of 32 slots in use, 31 free\n"
        "slot 1 SINE: 1.000 s, 22050 Hz, 8-bit, 1 channel\n"
        "free memory: 1025499 bytes (1001.5 KB) from 05A24 on\n";
    EXPECT_EQ(shown, Shown(card_, samples, "no voice is sounding\n" + told));
    EXPECT_EQ(card_.Card({"show"}), Shown(card_, samples, "no voice is sounding\n"));
    const Recording kept = ReadRecording(card_.dir().Read("out.wav"));
    EXPECT_TRUE(kept.whole);
    EXPECT_EQ(card_.dir().Read("out.wav").size(), 8192u);
    // The card tool says it on its own standard error.
    const RunResult record = RunLimited(
        8192, "ultracard", {"--card", card_.CardFile(), "record", file, "--seconds", "1"},
        RealClock(Options()));
    EXPECT_EQ(record.exit_code, 1);
    EXPECT_EQ(record.err,
              "ultracard: cannot write the card's output to " + file + ": File too large\n");
    EXPECT_TRUE(ReadRecording(card_.dir().Read("out.wav")).whole);
}

TEST_F(CardEdges, AVoiceThatCannotMoveIsNotWaitedForByTheRendererOrARecording) {
    // 1 Hz: the voice's step is 0. The card reports it running, as a card would; the renderer and
    // a recording end all the same, with nothing heard.
    card_.dir().Write(
        "slow.wav", testsupport::WavBuilder{}.Format(1, 1, 8).Data(std::string(8, '\xF0')).Bytes());
    const std::string file = card_.dir().File("slow-out.wav");
    const RunResult run = testsupport::Run("radnel", {"slow.wav"}, Options(file));
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(card_.Card({"show"}),
              Shown(card_,
                    "samples: 1 of 32 slots in use, 31 free\n"
                    "slot 1 SLOW: 9.000 s, 1 Hz, 8-bit, 1 channel\n"
                    "free memory: 1047541 bytes (1023.0 KB) from 0040A on\n",
                    "slot 1 SLOW on voice 1: at byte 0 of 9, volume 000 (-96.3 dB)\n"
                    "voice 1: current 00400, start 00400, end 00409, FC 0000 (0 Hz), volume 000, "
                    "pan 8\n"));
    EXPECT_TRUE(RendererEnded(card_.CardFile()));
    // A recording waits up to 10 s of card time for sound; then, with nothing to hear, it ends.
    const std::string rec = card_.dir().File("rec.wav");
    const std::string ultracard = testsupport::ProgramPath("ultracard");
    const pid_t recorder = fork();
    ASSERT_GE(recorder, 0);
    if (recorder == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 1);
        execl(ultracard.c_str(), ultracard.c_str(), "--card", card_.CardFile().c_str(), "record",
              rec.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    struct stat info {};
    while (stat(rec.c_str(), &info) != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    card_.Card({"advance", "11000"});
    int status = -1;
    while (waitpid(recorder, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!WIFEXITED(status)) {
        kill(recorder, SIGKILL);
        waitpid(recorder, nullptr, 0);
    }
    // It waited for sound that never came: it says so and ends with 1.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
    const Recording r = ReadRecording(card_.dir().Read("rec.wav"));
    EXPECT_TRUE(r.whole);
    EXPECT_EQ(r.HeardSeconds(), 0);
    EXPECT_FALSE(Exists(file)) << "a renderer was started for a card with nothing to hear";
}

TEST_F(CardEdges, RunsKilledWhileTheyMakeACardLeaveNothingBehind) {
    std::mt19937 random(11);
    const std::string dir = card_.dir().path();
    const std::string ultracard = testsupport::ProgramPath("ultracard");
    // How long a whole run takes here (it depends on the build and the machine's load): the
    // kills land anywhere within it.
    const auto begin = std::chrono::steady_clock::now();
    card_.Card({"new"});
    const auto run_us =
        std::max<std::int64_t>(1000, std::chrono::duration_cast<std::chrono::microseconds>(
                                         std::chrono::steady_clock::now() - begin)
                                         .count());
    for (int i = 0; i < 30; ++i) {
        // Half replace the card, half make a missing one.
        const bool replace = i % 2 == 0;
        if (!replace) unlink(card_.CardFile().c_str());
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const char* command = replace ? "new" : "show";
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 1);
            dup2(null, 2);
            execl(ultracard.c_str(), ultracard.c_str(), "--card", card_.CardFile().c_str(), command,
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        // Any moment of the run will do: the check below holds wherever the kill lands.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % run_us));
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        // The next run finds a whole card, and nothing else is left.
        const RunResult show = testsupport::Run("ultracard", {"--card", card_.CardFile(), "show"});
        ASSERT_EQ(show.exit_code, 0) << show.err;
        ASSERT_EQ(FolderEntries(dir), std::vector<std::string>{"card"}) << "round " << i;
    }
}

TEST_F(CardEdges, ACardOthersCanWriteIsUsedWithOneWarning) {
    struct Case {
        mode_t mode;
        bool warned;
    };
    for (const Case k :
         {Case{0620, true}, Case{0602, true}, Case{0644, false}, Case{0600, false}}) {
        SCOPED_TRACE(k.mode);
        ASSERT_EQ(chmod(card_.CardFile().c_str(), k.mode), 0);
        const std::string warning = "warning: card file " + card_.CardFile() +
                                    " can be written by other users, who can change what it "
                                    "plays; 'chmod 600 " +
                                    card_.CardFile() + "' makes it yours alone\n";
        const RunResult list = card_.Run("tombix", {});
        EXPECT_EQ(list.exit_code, 0);
        EXPECT_EQ(list.out, Listing("tombix", {}));
        EXPECT_EQ(list.err, k.warned ? "tombix: " + warning : "");
        const RunResult show = testsupport::Run("ultracard", {"--card", card_.CardFile(), "show"});
        EXPECT_EQ(show.exit_code, 0);
        EXPECT_EQ(show.err, k.warned ? "ultracard: " + warning : "");
    }
}

TEST_F(CardEdges, TheRendererDoesNotKeepTheRunsFolder) {
    if (!SoxInstalled()) GTEST_SKIP() << "sox is not installed";
    Sine("long.wav", 3);
    const std::string work = card_.dir().File("work");
    ASSERT_EQ(mkdir(work.c_str(), 0700), 0);
    ASSERT_EQ(rename(card_.dir().File("long.wav").c_str(), (work + "/long.wav").c_str()), 0);
    RunOptions options = Options("here.wav");  // relative to the run's folder
    options.directory = work;
    const RunResult run = testsupport::Run("radnel", {"long.wav"}, options);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    const pid_t renderer = RendererPid(card_.CardFile());
    ASSERT_NE(renderer, 0) << "no renderer runs";
    // Found by its lock, it may still be the run's fork: its folder is judged once it has become
    // the renderer program, which it does only after leaving the run's folder.
    const std::string exe = "/proc/" + std::to_string(renderer) + "/exe";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        char program[4096] = {};
        const ssize_t got = readlink(exe.c_str(), program, sizeof program - 1);
        if (got > 0 && std::string(program).find("card-renderer") != std::string::npos) break;
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the renderer did not start";
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    char cwd[4096] = {};
    const ssize_t n =
        readlink(("/proc/" + std::to_string(renderer) + "/cwd").c_str(), cwd, sizeof cwd);
    EXPECT_EQ(std::string(cwd, n > 0 ? static_cast<std::size_t>(n) : 0), "/");
    card_.Card({"advance", "4000"});
    ASSERT_TRUE(RendererEnded(card_.CardFile()));
    EXPECT_NEAR(ReadRecording(card_.dir().Read("work/here.wav")).HeardSeconds(), 3, 0.020);
}

TEST_F(CardEdges, AProgramWithoutItsRendererSaysSoAndStillStores) {
    if (!SoxInstalled()) GTEST_SKIP() << "sox is not installed";
    Sine("tone.wav", 1);
    // A copy of the program away from its installation: nothing beside it, nothing installed.
    const std::string alone = card_.dir().File("alone");
    ASSERT_EQ(mkdir(alone.c_str(), 0700), 0);
    const std::string copy = alone + "/radnel";
    ASSERT_EQ(std::system(("cp " + testsupport::ProgramPath("radnel") + " " + copy).c_str()), 0);
    for (const char* place :
         {ULTRA_RENDERER_INSTALLED, "/usr/local/libexec/ultrasound", "/usr/libexec/ultrasound"})
        if (access((std::string(place) + "/card-renderer").c_str(), X_OK) == 0)
            GTEST_SKIP() << "a renderer is installed on this machine";
    const RunResult run = testsupport::Run(copy, {"tone.wav"}, Options("out.wav"));
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err,
              "radnel: cannot find the card's renderer (card-renderer); the card is not "
              "heard\n");
    EXPECT_EQ(RendererPid(card_.CardFile()), 0);
    const RunResult list = testsupport::Run("radnel", {}, Options());
    EXPECT_EQ(list.out,
              Listing("radnel", {" 1  TONE      00400h  05A23h  22050   8 Mono       1.0s  1"}));
}

// A sound server that takes every connection and never says a word.
class SilentServer {
  public:
    explicit SilentServer(const std::string& path) {
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        ok_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
              listen(fd_, 16) == 0;
        if (ok_)
            thread_ = std::thread([this] {
                for (int c; (c = accept(fd_, nullptr, nullptr)) >= 0;) held_.push_back(c);
            });
    }
    ~SilentServer() {
        shutdown(fd_, SHUT_RDWR);
        close(fd_);
        if (thread_.joinable()) thread_.join();
        for (int c : held_) close(c);
    }
    bool ok() const { return ok_; }

  private:
    int fd_ = -1;
    bool ok_ = false;
    std::thread thread_;
    std::vector<int> held_;
};

TEST_F(CardEdges, ASoundServerThatNeverAnswersIsGivenUpWithOneLine) {
    if (!SoxInstalled()) GTEST_SKIP() << "sox is not installed";
    void* library = dlopen("libpulse-simple.so.0", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) GTEST_SKIP() << "no sound server client library (libpulse0)";
    dlclose(library);
    const std::string socket_path = card_.dir().File("native");
    SilentServer server(socket_path);
    ASSERT_TRUE(server.ok());
    Sine("long.wav", 30);
    RunOptions options = Options("device");
    options.env.emplace_back("PULSE_SERVER", "unix:" + socket_path);
    // The renderer a run leaves behind gives up, and the next `ultracard show` tells why.
    const RunResult run = testsupport::Run("radnel", {"long.wav"}, options);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    ASSERT_TRUE(RendererEnded(card_.CardFile()));
    const std::string shown = card_.Card({"show"});
    EXPECT_EQ(shown,
              Shown(card_,
                    "samples: 1 of 32 slots in use, 31 free\n"
                    "slot 1 LONG: 30.000 s, 22050 Hz, 8-bit, 1 channel\n"
                    "free memory: 386049 bytes (377.0 KB) from A1BFE on\n",
                    "slot 1 LONG on voice 1: at byte 0 of 661501, volume 000 (-96.3 dB)\n"
                    "voice 1: current 00400, start 00400, end A1BFD, FC 0200 (22050 Hz), volume "
                    "000, pan 8\n"
                    "sound: the card was not heard: the sound server did not answer within 5 "
                    "s\n"));
    // `ultracard play` says so itself.
    const RunResult play =
        testsupport::Run("ultracard", {"--card", card_.CardFile(), "play"}, options);
    EXPECT_EQ(play.exit_code, 1);
    EXPECT_EQ(play.err,
              "ultracard: cannot play the card: the sound server did not answer within 5 s; "
              "record it with 'ultracard record FILE.wav' instead\n");
}

}  // namespace
