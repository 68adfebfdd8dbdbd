// Where a run could lose the user's data or report a failure as success: standard files closed,
// a file size limit, files next to the card that are the user's, a card folder that others can
// write, a card file cut short under a run, a renderer far behind the card, a renderer lock or
// note that cannot be had, and control bytes in the card tool's own arguments. The built programs
// run against a card of their own; every wait is for a condition.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "e2e.h"
#include "recording.h"

namespace {

using testsupport::CardDir;
using testsupport::Exists;
using testsupport::FolderEntries;
using testsupport::ReadRecording;
using testsupport::Recording;
using testsupport::RendererEnded;
using testsupport::RunOptions;
using testsupport::RunResult;
using testsupport::VocBuilder;

std::string Program(const std::string& name) {
    return testsupport::ProgramPath(name);
}

RunOptions WithAudio(const CardDir& card, const std::string& audio) {
    RunOptions options = card.Options();
    options.env.emplace_back("ULTRASOUND_AUDIO", audio);
    return options;
}

// `command` run by the shell in the card's folder, against its card.
RunResult Shell(const CardDir& card, const std::string& command, const std::string& audio = "off") {
    return testsupport::Run("/bin/sh", {"-c", command}, WithAudio(card, audio));
}

// Waits (at most 60 s, which only ends a test that has failed) until `ready` holds.
template <typename Ready>
bool WaitFor(Ready ready) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!ready()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

off_t SizeOf(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? info.st_size : -1;
}

// A sample of `bytes` bytes at 10000 Hz, stored as DRUM (and, with `play`, sounding).
void StoreDrum(const CardDir& card, int bytes, bool play = false) {
    card.dir().Write("DRUM.VOC",
                     VocBuilder().Sound(156, std::string(bytes, '\x90')).Terminator().Bytes());
    const RunResult stored = card.Run("tombix", {play ? "-P" : "-L", "DRUM"});
    ASSERT_EQ(stored.exit_code, 0) << stored.err;
}

// The listing of a card that holds StoreDrum's sample of 100 bytes, and nothing else.
const std::string kDrumListing = testsupport::Lines({
    "",
    "Gravis Ultrasound Voice File Player      V0.6\u00DF",
    "Copyright (c) 1993-2026 The TOMBIX and RADNEL authors",
    "",
    "Nr  Name      Start   Stop    Freq   Bits        Time    Voices",
    "--  --------  ------  ------  -----  ----------  ------  ------------",
    " 1  DRUM      00400h  00463h  10000   8 Mono       0.0s  ",
});

// A program started with descriptor 0, 1 or 2 closed gets a file of its own on it when nothing
// holds the place: its listing, dump or error line then goes into the card.
TEST(Losses, AClosedStandardFileNeverBecomesTheCard) {
    struct Case {
        std::string command;  // run by the shell in the card's folder
        int exit_code;
        std::string err;
    };
    const std::string card_tool = Program("ultracard");
    const std::vector<Case> cases = {
        {Program("tombix") + " >&-", 4, "tombix: standard output: Bad file descriptor\n"},
        {Program("tombix") + " 2>&-", 0, ""},
        {Program("tombix") + " <&-", 0, ""},
        {Program("radnel") + " '-?' >&-", 4, "radnel: standard output: Bad file descriptor\n"},
        {Program("radnel") + " NOSUCH 2>&-", 2, ""},
        {Program("radnel") + " <&-", 0, ""},
        {Program("kelpin") + " -X -L65535 >&-", 4,
         "kelpin: standard output: Bad file descriptor\n"},
        {Program("kelpin") + " 0 <&-", 0, ""},
        {Program("kelpin") + " 0 2>&-", 0, ""},
        {card_tool + " show >&-", 1, "ultracard: standard output: Bad file descriptor\n"},
        {card_tool + " advance 1 2>&-", 0, ""},
        {card_tool + " nosuch 2>&-", 2, ""},
        {card_tool + " show <&-", 0, ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.command);
        CardDir card;
        StoreDrum(card, 100);
        const RunResult run = Shell(card, k.command);
        EXPECT_EQ(run.exit_code, k.exit_code);
        EXPECT_EQ(run.err, k.err);
        // Nothing was written into the card: it is still a card, the sample still in it.
        EXPECT_EQ(card.Run("tombix", {}).out, kDrumListing);
    }
}

// The renderer, started with its standard files closed, keeps the card and its recording off
// them too.
TEST(Losses, TheRendererTakesNoStandardDescriptor) {
    CardDir card;
    StoreDrum(card, 20000, true);  // 2 s, sounding while the clock stands still
    const std::string out = card.dir().File("out.wav");
    const std::string renderer =
        std::string(ULTRA_BINARY_DIR) + "/libexec/ultrasound/card-renderer";
    if (access(renderer.c_str(), X_OK) != 0) GTEST_SKIP() << "no renderer at " << renderer;
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        for (int fd = 0; fd <= 4; ++fd) close(fd);
        testsupport::ExecChild(renderer, {card.CardFile(), out}, WithAudio(card, "off"));
    }
    ASSERT_TRUE(WaitFor([&] { return SizeOf(out) > 0; })) << "the renderer did not start";
    for (int fd = 0; fd <= 2; ++fd) {
        char target[4096] = {};
        const std::string link = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd);
        const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
        const std::string held = n > 0 ? std::string(target, static_cast<std::size_t>(n)) : "";
        EXPECT_NE(held, card.CardFile()) << "descriptor " << fd;
        EXPECT_NE(held, out) << "descriptor " << fd;
    }
    card.Card({"advance", "3000"});
    int status = -1;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_TRUE(ReadRecording(card.dir().Read("out.wav")).whole);
}

// Under a file size limit a write fails as on a full disk, with one line and the documented
// exit code, where the limit's signal would end the run without a word.
TEST(Losses, AFileSizeLimitIsToldAsAFullDiskIs) {
    struct Case {
        std::string command;  // run under the limit, in the card's folder
        bool card_missing;    // the run has to make the card
        int exit_code;
        std::string err;  // with CARD for the card file's name
    };
    const std::string limit = "/usr/bin/prlimit --fsize=65536 ";
    const std::string cannot = "cannot create card file CARD: File too large";
    const std::vector<Case> cases = {
        {limit + Program("tombix"), true, 1, "tombix: " + cannot + " (running without a card)\n"},
        {limit + Program("kelpin"), true, 0, "kelpin: " + cannot + " (running without a card)\n"},
        {limit + Program("ultracard") + " show", true, 1, "ultracard: " + cannot + "\n"},
        {limit + Program("ultracard") + " new", false, 1,
         "ultracard: cannot create card file CARD: File too large\n"},
        {limit + Program("kelpin") + " -X -L65535 > dump.txt", false, 4,
         "kelpin: standard output: File too large\n"},
        {"/usr/bin/prlimit --fsize=100 " + Program("tombix") + " '-?' > help.txt", false, 4,
         "tombix: standard output: File too large\n"},
        {"/usr/bin/prlimit --fsize=10 " + Program("ultracard") + " show > show.txt", false, 1,
         "ultracard: standard output: File too large\n"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.command);
        CardDir card;
        if (k.card_missing) {
            ASSERT_EQ(unlink(card.CardFile().c_str()), 0);
        }
        const RunResult run = Shell(card, k.command);
        std::string err = k.err;
        if (const std::size_t at = err.find("CARD"); at != std::string::npos)
            err.replace(at, 4, card.CardFile());
        EXPECT_EQ(run.exit_code, k.exit_code);
        EXPECT_EQ(run.err, err);
        // No card half made, nothing left behind; a card that was there is still one.
        if (k.card_missing) {
            EXPECT_FALSE(Exists(card.CardFile()));
            const auto entries = FolderEntries(card.dir().path());
            EXPECT_TRUE(std::none_of(entries.begin(), entries.end(), [](const std::string& name) {
                return name.find("card") != std::string::npos;
            })) << entries.size();
        } else {
            EXPECT_EQ(card.Run("tombix", {}).err, "");
        }
    }
}

// Only the files that a run killed while it made a card left behind are cleared next to the
// card; the user's own files stay whatever their names.
TEST(Losses, OnlyCardsThatARunOfOursLeftHalfMadeAreCleared) {
    CardDir card;
    const std::string whole = card.dir().Read("card");
    std::string marked = whole;
    marked.replace(0, 8, std::string("GF1MAKE\x1A", 8));
    struct Case {
        std::string name;
        std::string bytes;
        bool cleared;
    };
    const std::vector<Case> cases = {
        {".card.making-Ab12Cd", "", true},
        {".card.making-Ab12Ce", marked, true},
        {".card.making-Ab12Cf", marked.substr(0, 8), true},
        {".card.making-Ab12Cg", whole, true},
        {".card.making-Ab12Ch", "my notes", false},
        {".card.making-Ab12", "", false},
        {"card.new-backup", whole, false},
        {"card.new-2024-1", "", false},
        {"card.new-Ab12Cd", std::string(whole.size(), '\0'), false},
    };
    for (const Case& k : cases) card.dir().Write(k.name, k.bytes);
    ASSERT_EQ(card.Run("tombix", {}).exit_code, 0);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(Exists(card.dir().File(k.name)), !k.cleared);
        if (!k.cleared) {
            EXPECT_EQ(card.dir().Read(k.name), k.bytes);
        }
    }
}

TEST(Losses, ACardFolderOthersCanWriteIsWarnedOf) {
    struct Case {
        mode_t mode;
        bool warned;
    };
    for (const Case k : {Case{0777, true}, Case{0770, true}, Case{01777, false}, Case{0755, false},
                         Case{0700, false}}) {
        SCOPED_TRACE(k.mode);
        CardDir card;
        const std::string folder = card.dir().path();
        ASSERT_EQ(chmod(folder.c_str(), k.mode), 0);
        const std::string warning = "warning: the card folder " + folder +
                                    " can be written by other users, who can put another card "
                                    "in place of this one; 'chmod go-w " +
                                    folder + "' keeps them out\n";
        const RunResult list = card.Run("tombix", {});
        EXPECT_EQ(list.exit_code, 0);
        EXPECT_EQ(list.err, k.warned ? "tombix: " + warning : "");
        const RunResult show = testsupport::Run("ultracard", {"--card", card.CardFile(), "show"});
        EXPECT_EQ(show.exit_code, 0);
        EXPECT_EQ(show.err, k.warned ? "ultracard: " + warning : "");
        // A card made new in such a folder is warned of too.
        const RunResult made = testsupport::Run("ultracard", {"--card", card.CardFile(), "new"});
        EXPECT_EQ(made.exit_code, 0);
        EXPECT_EQ(made.err, k.warned ? "ultracard: " + warning : "");
        chmod(folder.c_str(), 0700);
    }
}

// A recording without a set length, far behind the card's present (here a day), renders in
// pieces and keeps the first minute of the gap: memory stays flat, the recording whole.
TEST(Losses, ARecordingFarBehindTheCardKeepsItsMemoryFlat) {
    CardDir card;
    StoreDrum(card, 10000);  // 1 s
    const std::string rec = card.dir().File("rec.wav");
    const std::string program = Program("ultracard");
    const pid_t recorder = fork();
    ASSERT_GE(recorder, 0);
    if (recorder == 0) {
#if defined(__SANITIZE_ADDRESS__)
        // The sanitizer's shadow memory needs the address space: its own limits instead, and a
        // small quarantine, which would otherwise hold 256 MB of freed pieces.
        const char* given = std::getenv("ASAN_OPTIONS");
        const std::string options = std::string(given != nullptr ? given : "") +
                                    ":quarantine_size_mb=16:max_allocation_size_mb=1024"
                                    ":hard_rss_limit_mb=1024";
        setenv("ASAN_OPTIONS", options.c_str(), 1);
#else
        const rlimit space = {1u << 30, 1u << 30};
        setrlimit(RLIMIT_AS, &space);
#endif
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 1);
        testsupport::ExecChild(program, {"--card", card.CardFile(), "record", rec}, card.Options());
    }
    ASSERT_TRUE(WaitFor([&] { return Exists(rec); })) << "the recorder did not start";
    ASSERT_EQ(card.Run("tombix", {"1"}).exit_code, 0);
    card.Card({"advance", "86400000"});
    int status = -1;
    rusage usage{};
    ASSERT_TRUE(WaitFor([&] { return wait4(recorder, &status, WNOHANG, &usage) == recorder; }));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_LT(usage.ru_maxrss, 192 * 1024) << "KB at most";
    const Recording r = ReadRecording(card.dir().Read("rec.wav"));
    EXPECT_TRUE(r.whole);
    ASSERT_EQ(r.rate_hz, 44100u);
    EXPECT_NEAR(r.HeardSeconds(), 1.0, 0.01);
    EXPECT_GE(r.Frames(), 60u * 44100);
    EXPECT_LT(r.Frames(), 61u * 44100);
}

// A card file cut short under a run that has it mapped ends the run with one line, and what was
// written before stays whole.
TEST(Losses, ACardCutShortUnderARunEndsItWithOneLine) {
    CardDir card;
    StoreDrum(card, 20000, true);  // sounding while the clock stands still
    const std::string rec = card.dir().File("rec.wav");
    RunResult record;
    std::thread recorder([&] {
        record = testsupport::Run("ultracard", {"--card", card.CardFile(), "record", rec},
                                  card.Options());
    });
    ASSERT_TRUE(WaitFor([&] { return SizeOf(rec) > 0; }));
    card.Card({"advance", "500"});
    ASSERT_TRUE(WaitFor([&] { return SizeOf(rec) > 80 + 4 * 20000; }));
    ASSERT_EQ(truncate(card.CardFile().c_str(), 0), 0);
    recorder.join();
    EXPECT_EQ(record.exit_code, 1);
    EXPECT_EQ(record.err, "ultracard: card file " + card.CardFile() +
                              " was cut short by another program; what was written so far is "
                              "kept\n");
    EXPECT_TRUE(ReadRecording(card.dir().Read("rec.wav")).whole);
}

// The same for the background renderer, which has no terminal: it leaves its note.
TEST(Losses, ACardCutShortUnderTheRendererIsNoted) {
    CardDir card;
    const std::string out = card.dir().File("out.wav");
    card.dir().Write("DRUM.VOC",
                     VocBuilder().Sound(156, std::string(20000, '\x90')).Terminator().Bytes());
    ASSERT_EQ(testsupport::Run("tombix", {"DRUM"}, WithAudio(card, out)).exit_code, 0);
    ASSERT_TRUE(WaitFor([&] { return SizeOf(out) > 0; }));
    card.Card({"advance", "500"});
    ASSERT_TRUE(WaitFor([&] { return SizeOf(out) > 80 + 4 * 20000; }));
    ASSERT_EQ(truncate(card.CardFile().c_str(), 0), 0);
    ASSERT_TRUE(RendererEnded(card.CardFile()));
    EXPECT_EQ(card.dir().Read("card.sound-problem"),
              "the card was not heard to its end: card file " + card.CardFile() +
                  " was cut short by another program\n");
    EXPECT_TRUE(ReadRecording(card.dir().Read("out.wav")).whole);
}

// A symbolic link in the place of the renderer's lock would silence the card; it is told.
TEST(Losses, ARendererLockThatCannotBeHadIsTold) {
    CardDir card;
    const std::string lock = card.CardFile() + ".renderer";
    ASSERT_EQ(symlink("/dev/null", lock.c_str()), 0);
    card.dir().Write("DRUM.VOC",
                     VocBuilder().Sound(156, std::string(20000, '\x90')).Terminator().Bytes());
    const std::string why =
        "cannot take the renderer's lock " + lock + ": it is a symbolic link; remove it";
    const RunResult run =
        testsupport::Run("tombix", {"DRUM"}, WithAudio(card, card.dir().File("out.wav")));
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err, "tombix: " + why + "; the card is not heard\n");
    const RunResult play =
        testsupport::Run("ultracard", {"--card", card.CardFile(), "play"}, card.Options());
    EXPECT_EQ(play.exit_code, 1);
    EXPECT_EQ(play.err, "ultracard: " + why + "\n");
}

// A renderer whose note file cannot be written either (a full disk) still leaves its note for
// `ultracard show`.
TEST(Losses, ARenderersFailureIsToldWhenItsNoteFileCannotBeWritten) {
    CardDir card;
    const std::string out = card.dir().File("out.wav");
    // In the note file's place: something that cannot be written as a file.
    ASSERT_EQ(mkdir(card.dir().File("card.sound-problem").c_str(), 0700), 0);
    card.dir().Write("DRUM.VOC",
                     VocBuilder().Sound(156, std::string(20000, '\x90')).Terminator().Bytes());
    const RunResult run =
        Shell(card, "/usr/bin/prlimit --fsize=8192 " + Program("tombix") + " DRUM", out);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    card.Card({"advance", "3000"});
    ASSERT_TRUE(RendererEnded(card.CardFile()));
    const std::string told = "sound: the card was not heard: cannot write the card's output to " +
                             out + ": File too large\n";
    const std::string shown = "card file: " + card.CardFile() +
                              "\n"
                              "base port: 220\n"
                              "memory: 1024 KB\n"
                              "samples: 1 of 32 slots in use, 31 free\n"
                              "slot 1 DRUM: 2.000 s, 10000 Hz, 8-bit, 1 channel\n"
                              "free memory: 1027551 bytes (1003.5 KB) from 05220 on\n"
                              "resident driver: off\n"
                              "reset register: 07 (running)\n"
                              "active voices: 14 (44100 frames per second)\n"
                              "no voice is sounding\n";
    EXPECT_EQ(card.Card({"show"}), shown + told);
    EXPECT_EQ(card.Card({"show"}), shown);  // told once
}

// Runs STEPS in a small memory file system (2 MB) mounted in a mount namespace of the test's own,
// after a new card with LONG.VOC on it; $1 is the card tool and $2 tombix. Skips where the machine
// gives no mount namespace.
RunResult RunOnASmallDisk(const std::string& steps) {
    testsupport::ScratchDir dir;
    dir.Write("LONG.VOC",
              VocBuilder().Sound(156, std::string(200000, '\x90')).Terminator().Bytes());
    EXPECT_EQ(mkdir(dir.File("disk").c_str(), 0700), 0);
    const std::string script =
        "set -e; mount -t tmpfs -o size=2m,mode=700 tmpfs disk; cp LONG.VOC disk; cd disk;"
        "export ULTRASOUND_CARD=$PWD/card ULTRASOUND_CLOCK=manual ULTRASOUND_AUDIO=off;"
        "\"$1\" new >/dev/null;" +
        steps;
    RunOptions options;
    options.directory = dir.path();
    RunResult run = testsupport::Run(
        "/usr/bin/unshare",
        {"-rm", "/bin/sh", "-c", script, "sh", Program("ultracard"), Program("tombix")}, options);
    // The disk's folder as the card tool names it.
    const std::string disk = dir.File("disk");
    for (size_t at = run.out.find(disk); at != std::string::npos; at = run.out.find(disk, at))
        run.out.replace(at, disk.size(), "DISK");
    return run;
}

bool MountNamespaceAvailable() {
    return testsupport::Run("/usr/bin/unshare", {"-rm", "true"}).exit_code == 0;
}

// The same on a disk that is really full, where the machine lets a test have one of its own.
TEST(Losses, OnAFullDiskTheRenderersFailureIsStillTold) {
    if (!MountNamespaceAvailable()) GTEST_SKIP() << "no mount namespace to be had here";
    // The card, the sample and not quite a second of the recording fill the 2 MB.
    const RunResult run = RunOnASmallDisk(
        "ULTRASOUND_AUDIO=$PWD/out.wav \"$2\" -P LONG >/dev/null;"
        "\"$1\" advance 30000 >/dev/null;"
        "flock card.renderer true;"  // the renderer has ended
        "ls; \"$1\" show | tail -n 1");
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out, testsupport::Lines({"LONG.VOC", "card", "card.renderer", "out.wav",
                                           "sound: the card was not heard: cannot write the "
                                           "card's output to DISK/out.wav: No space left on "
                                           "device"}));
}

// On a disk already full when the run starts, the renderer has no room for its note: the run
// says so while it has a terminal.
TEST(Losses, OnADiskAlreadyFullTheRunSaysARenderersFailureWouldGoUntold) {
    if (!MountNamespaceAvailable()) GTEST_SKIP() << "no mount namespace to be had here";
    const RunResult run = RunOnASmallDisk(
        "cat /dev/zero >fill 2>/dev/null || true;"
        "ULTRASOUND_AUDIO=$PWD/out.wav \"$2\" -P LONG >/dev/null");
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err,
              "tombix: no space left on the disk that holds the card for the renderer's note; if "
              "the card's sound fails, nothing will tell it\n");
}

// The card tool shows control bytes of its own arguments as the players do.
TEST(Losses, TheCardToolShowsControlBytesAsGlyphs) {
    CardDir card;
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{"\x1b[2J"},
         "ultracard: unknown command '\u2190[2J'\n"
         "Try 'ultracard --help' for more information.\n"},
        {{"new", "\x1b]0;x\x07"},
         "ultracard: new: unexpected '\u2190]0;x\u2022'\n"
         "Try 'ultracard --help' for more information.\n"},
        {{"\u009B2J\x9B"
          "2J"},
         "ultracard: unknown command '\u00A22J\u00A22J'\n"
         "Try 'ultracard --help' for more information.\n"},
        {{"--card",
          card.dir().File("no\x1b"
                          "dir/card"),
          "show"},
         "ultracard: cannot create card file " + card.dir().File("no\u2190dir/card") +
             ": No such file or directory\n"},
    };
    for (const Case& k : cases) {
        const RunResult run = testsupport::Run("ultracard", k.args, card.Options());
        EXPECT_EQ(run.err, k.err);
        EXPECT_EQ(run.err.find('\x1b'), std::string::npos);
        EXPECT_EQ(run.err.find("\xC2\x9B"), std::string::npos);
    }
}

}  // namespace
