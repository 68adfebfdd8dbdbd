// The card that outlives each run: the state file, its mapping and lock, real processes sharing
// one card, and the DOS installation check answered from the card.
#include "card_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "attach_card.h"
#include "card_bus.h"
#include "clock.h"
#include "port_bus.h"
#include "process.h"
#include "services.h"
#include "voice_engine.h"

namespace {

using platform::host::CardFile;
using platform::host::CardFileOptions;
using platform::host::CurrentPortBus;
using platform::host::PortBus;

// Register-level access over whatever bus is installed, at base 0x220.
struct Ports {
    // A reference, so the caller must have a bus installed first: `*CurrentPortBus()` is valid in
    // the children below because each of them opened a good card.
    PortBus& bus;
    std::uint16_t base = 0x220;

    // Selecting the register and moving its data are separate port accesses, so the select has to
    // come first. An 8-bit register goes through the high half of the data port (base + 0x105), a
    // 16-bit one as a word at base + 0x104.
    void W8(std::uint8_t reg, std::uint8_t v) {
        bus.OutByte(static_cast<std::uint16_t>(base + 0x103), reg);
        bus.OutByte(static_cast<std::uint16_t>(base + 0x105), v);
    }
    void W16(std::uint8_t reg, std::uint16_t v) {
        bus.OutByte(static_cast<std::uint16_t>(base + 0x103), reg);
        bus.OutWord(static_cast<std::uint16_t>(base + 0x104), v);
    }
    std::uint8_t R8(std::uint8_t reg) {
        bus.OutByte(static_cast<std::uint16_t>(base + 0x103), reg);
        return bus.InByte(static_cast<std::uint16_t>(base + 0x105));
    }
    // The 20-bit address is split over two registers: 0x12345 puts 0x2345 in 0x43 and 0x01 in
    // 0x44. The byte then goes through the memory port at base + 0x107, outside the register pair.
    void Poke(std::uint32_t address, std::uint8_t v) {
        W16(0x43, static_cast<std::uint16_t>(address));
        W8(0x44, static_cast<std::uint8_t>(address >> 16));
        bus.OutByte(static_cast<std::uint16_t>(base + 0x107), v);
    }
    std::uint8_t Peek(std::uint32_t address) {
        W16(0x43, static_cast<std::uint16_t>(address));
        W8(0x44, static_cast<std::uint8_t>(address >> 16));
        return bus.InByte(static_cast<std::uint16_t>(base + 0x107));
    }
    // Selects the voice that later accesses to per-voice registers act on, so it must precede them
    // in each process that looks at a voice.
    void Voice(std::uint8_t v) { bus.OutByte(static_cast<std::uint16_t>(base + 0x102), v); }
};

struct ChildResult {
    // Stays -1 when no child could be started. A child that exits gives its own code, and one
    // ended by a signal gives 128 plus the signal number, for example 139 for signal 11.
    int exit_code = -1;
    std::string err;
};

// Runs `body` in a child process with ULTRASOUND_CARD set to `card`, after AttachCard; the
// child's exit code is what `body` returns. Standard error is captured.
ChildResult InChild(const std::string& card, const std::function<int()>& body) {
    int err_pipe[2];
    if (pipe(err_pipe) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
        // Redirected before AttachCard, so that what it prints about the card is captured too.
        dup2(err_pipe[1], 2);
        close(err_pipe[0]);
        close(err_pipe[1]);
        setenv("ULTRASOUND_CARD", card.c_str(), 1);
        // Called in children and not in the test process, whose own bus therefore stays empty. The
        // installation check test at the end counts on that.
        platform::host::AttachCard();
        // _exit skips the exit handlers and stream buffers copied from the test process, which
        // would otherwise run or be flushed a second time.
        _exit(body());
    }
    // The read loop ends when no writer is left, so the parent has to give up its own copy of the
    // write end. Reading to the end before waitpid also keeps a child with much to say from
    // blocking on a full pipe.
    close(err_pipe[1]);
    ChildResult result;
    char buffer[4096];
    for (ssize_t n; (n = read(err_pipe[0], buffer, sizeof buffer)) > 0;)
        result.err.append(buffer, static_cast<std::size_t>(n));
    close(err_pipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

// Turns a condition into a child's exit code. The callers pass different non-zero codes, so a
// failed run shows which check it was.
int Check(bool ok, int code) {
    return ok ? 0 : code;
}

std::size_t Lines(const std::string& text) {
    std::size_t n = 0;
    for (char c : text) n += c == '\n';
    return n;
}

TEST(CardFile, MissingFileBecomesAPrivateCardFreshFromPowerOn) {
    testsupport::ScratchDir dir;
    std::string error;
    auto card = CardFile::Open(dir.File("card"), CardFileOptions{}, error);
    ASSERT_TRUE(card) << error;
    // The `struct` keyword is needed because a function of the same name hides the type.
    struct stat info {};
    ASSERT_EQ(stat(dir.File("card").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(static_cast<std::size_t>(info.st_size), sizeof(emulator::CardState));
    EXPECT_EQ(card->state().base_port, 0x220);
    EXPECT_EQ(card->state().memory_kb, 1024);
    EXPECT_EQ(card->state().reset, 0);
    // The last of the 32 voices, so the power-on values must have reached the end of the voice
    // table and not just its first entries.
    EXPECT_EQ(card->state().voices[31].pan, 7);
    // Nothing is left behind next to it.
    int entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) entries += e.exists();
    EXPECT_EQ(entries, 1);
}

// A run reads the card's folder for cards left half made only while something may have changed
// there: once the folder has been found holding none, the card keeps a stamp of it. A card being
// made that was still held then keeps the stamp from being taken, so that it is cleared once its
// maker is gone; a card left half made later is cleared all the same.
TEST(CardFile, CardsLeftHalfMadeAreClearedWhateverTheFolderLastLookedLike) {
    testsupport::ScratchDir dir;
    const std::string path = dir.File("card");
    std::string error;
    // The folder's change time counts here as soon as the system's clock has passed it (the
    // clock that stamps files may run ahead of the one read): the test waits for that before each
    // run that could stamp the folder and before each change after a stamp, so that the change
    // moves the folder's change time on.
    CardFileOptions options;
    options.folder_settle_ns = 0;
    const auto take = [&] {
        auto card = CardFile::Open(path, options, error);
        EXPECT_TRUE(card) << error;
        return card;
    };
    const auto past_folder_change = [&] {
        struct stat folder {};
        timespec now{};
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < give_up) {
            if (stat(dir.path().c_str(), &folder) != 0 ||
                clock_gettime(CLOCK_REALTIME_COARSE, &now) != 0)
                break;
            if (now.tv_sec > folder.st_ctim.tv_sec ||
                (now.tv_sec == folder.st_ctim.tv_sec && now.tv_nsec > folder.st_ctim.tv_nsec))
                return true;
            sched_yield();
        }
        return false;
    };
    // Made with the usual settle time: the folder has only just changed, so it is not stamped.
    ASSERT_TRUE(CardFile::Open(path, CardFileOptions{}, error)) << error;
    const std::string held = dir.File(".card.making-Ab12Cd");
    const int maker = open(held.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(maker, 0);
    ASSERT_EQ(flock(maker, LOCK_EX), 0);
    ASSERT_TRUE(past_folder_change());
    EXPECT_EQ(take()->state().folder_checked, 0);
    EXPECT_TRUE(std::filesystem::exists(held));
    close(maker);  // its maker is gone; the folder is as it was
    EXPECT_EQ(take()->state().folder_checked, 0);
    EXPECT_FALSE(std::filesystem::exists(held));
    ASSERT_TRUE(past_folder_change());
    EXPECT_EQ(take()->state().folder_checked, 1);
    EXPECT_EQ(take()->state().folder_checked, 1);
    ASSERT_TRUE(past_folder_change());
    dir.Write(".card.making-Ef34Gh", "");
    take();
    EXPECT_FALSE(std::filesystem::exists(dir.File(".card.making-Ef34Gh")));
}

// Sets environment variables for one scope and puts back what was there.
class ScopedEnvironment {
  public:
    void Set(const char* name, const char* value) {
        // The old value is saved before the change. A null `value` removes the variable, which is
        // not the same as setting it to an empty text.
        Remember(name);
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedEnvironment() {
        for (const auto& [name, value] : saved_) {
            if (value.has_value()) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
    }

  private:
    void Remember(const char* name) {
        // The first value saved wins. The default folder test sets XDG_RUNTIME_DIR twice, and
        // saving again at the second call would put back the scratch folder instead of what was
        // there before the test.
        for (const auto& entry : saved_)
            if (entry.first == name) return;
        const char* old = std::getenv(name);
        // Copied at once, since a later setenv may invalidate the pointer from getenv. An empty
        // optional records that the variable was not set, so the destructor removes it again.
        saved_.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(CardFile, DefaultCardLivesInAPrivateFolder) {
    testsupport::ScratchDir dir;
    ScopedEnvironment env;
    // ULTRASOUND_CARD takes precedence over both folders, as the last check shows, so it must be
    // out of the way before the defaults can be seen.
    env.Set("ULTRASOUND_CARD", nullptr);
    env.Set("XDG_RUNTIME_DIR", dir.path().c_str());
    std::string error;
    EXPECT_EQ(platform::host::CardPath(error), dir.File("ultrasound/card")) << error;
    // Asking for the path is enough to create the folder: no card has been opened at this point,
    // yet the folder must exist and be closed to other users.
    struct stat info {};
    ASSERT_EQ(stat(dir.File("ultrasound").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    env.Set("XDG_RUNTIME_DIR", nullptr);
    env.Set("HOME", dir.path().c_str());
    EXPECT_EQ(platform::host::CardPath(error), dir.File(".local/state/ultrasound/card")) << error;
    env.Set("HOME", nullptr);
    EXPECT_EQ(platform::host::CardPath(error), "");
    EXPECT_EQ(error,
              "no place for the card file (neither XDG_RUNTIME_DIR nor HOME is set); set "
              "ULTRASOUND_CARD to a card file");
    env.Set("ULTRASOUND_CARD", "/somewhere/card");
    EXPECT_EQ(platform::host::CardPath(error), "/somewhere/card");
}

TEST(CardFile, SymbolicLinkIsRefusedAndNothingIsCreatedThroughIt) {
    testsupport::ScratchDir dir;
    // The link dangles on purpose. An ordinary creating open would follow it and make the target,
    // so the target's absence shows that neither Open nor Create went through the link.
    ASSERT_EQ(symlink(dir.File("target").c_str(), dir.File("card").c_str()), 0);
    std::string error;
    EXPECT_FALSE(CardFile::Open(dir.File("card"), CardFileOptions{}, error));
    EXPECT_EQ(error, "card file " + dir.File("card") +
                         " is a symbolic link; point ULTRASOUND_CARD at the card file itself");
    EXPECT_FALSE(std::filesystem::exists(dir.File("target")));
    EXPECT_FALSE(CardFile::Create(dir.File("card"), 0x220, 1024, 100, error));
    EXPECT_FALSE(std::filesystem::exists(dir.File("target")));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.File("card")));
}

TEST(CardFile, DamagedFileIsLeftByteForByteAndTheRunGoesOnWithoutACard) {
    std::string good(sizeof(emulator::CardState), '\0');
    // Every damaged case starts from this valid image and alters one thing, so the reported
    // problem can come from that change alone.
    emulator::PowerOn(*reinterpret_cast<emulator::CardState*>(good.data()), 0x220, 1024);
    struct Case {
        const char* name;
        std::string bytes;
        const char* problem;
    };
    std::string wrong_version = good;
    // The format version is at offset 8.
    wrong_version[8] = 9;
    std::string bad_base = good;
    // Offset 16 holds the low byte of the little-endian base port. 0x220 is stored as 20 02, and
    // with the first byte replaced by B0 it reads as 0x2B0.
    bad_base[16] = static_cast<char>(0xB0);  // base port 0x2B0
    // The card's clock (offset, last time seen, epoch) at offsets 48, 56 and 64.
    auto with_time = [&good](std::size_t at, std::int64_t ns) {
        std::string bytes = good;
        std::memcpy(bytes.data() + at, &ns, sizeof ns);
        return bytes;
    };
    // The order of the checks shows in the messages. The 26 bytes of text are far shorter than a
    // card state, but are reported as not being one rather than as a wrong size. The 5000-byte cut
    // keeps the whole header, so there the size is what is wrong.
    const Case cases[] = {
        {"empty", "", "too short to be a card state"},
        {"text", "hello, this is not a card\n", "not a card state"},
        {"truncated", good.substr(0, 5000),
         "a card state of the wrong size (truncated or damaged)"},
        {"longer", good + "x", "a card state of the wrong size (truncated or damaged)"},
        {"version", wrong_version, "a card state of another version"},
        {"settings", bad_base, "a card state with an impossible base port or memory size"},
        {"offset behind", with_time(48, -1), "a card state with an impossible clock"},
        {"offset too far", with_time(48, INT64_MAX), "a card state with an impossible clock"},
        {"time too far", with_time(56, INT64_MAX), "a card state with an impossible clock"},
        {"epoch ahead", with_time(64, 1), "a card state with an impossible clock"},
        {"epoch before zero", with_time(64, INT64_MIN), "a card state with an impossible clock"},
    };
    for (const Case& k : cases) {
        testsupport::ScratchDir dir;
        dir.Write("card", k.bytes);
        // The same mode as a card made by Open, so the contents are what differs from a good card
        // and not the permissions.
        chmod(dir.File("card").c_str(), 0600);
        struct stat before {};
        stat(dir.File("card").c_str(), &before);
        ChildResult run = InChild(dir.File("card"), [] {
            PortBus* bus = CurrentPortBus();
            return Check(bus == nullptr, 3);
        });
        EXPECT_EQ(run.exit_code, 0) << k.name;
        EXPECT_EQ(run.err, "ultrasound: card file " + dir.File("card") + " is " + k.problem +
                               " and was left untouched; remove it or make a new card with "
                               "'ultracard new' (running without a card)\n")
            << k.name;
        EXPECT_EQ(dir.Read("card"), k.bytes) << k.name;
        // Comparing the bytes would miss a rewrite with identical contents. The modification time,
        // checked in seconds and nanoseconds, shows that as well.
        struct stat after {};
        stat(dir.File("card").c_str(), &after);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec) << k.name;
        EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec) << k.name;
    }
}

TEST(CardFile, WithoutACardEveryPortReadsFFAndTheCheckSaysAbsent) {
    testsupport::ScratchDir dir;
    dir.Write("card", "not a card");
    ChildResult run = InChild(dir.File("card"), [] {
        platform::DosRegisters r;
        r.ax = 0xFD12;
        r.bx = 0x3457;
        platform::CallDos(r);
        // The registers come back exactly as they went in, which is how the caller of this check
        // learns that nothing answered.
        return Check(CurrentPortBus() == nullptr && r.ax == 0xFD12 && r.bx == 0x3457, 4);
    });
    EXPECT_EQ(run.exit_code, 0);
    // Attaching reports the bad file in one line, and the DOS call after it must add no second
    // one.
    EXPECT_EQ(Lines(run.err), 1u);
}

TEST(CardFile, BytesAndVoicesCarryFromOneProcessToTheNext) {
    testsupport::ScratchDir dir;
    const std::string card = dir.File("card");
    ChildResult first = InChild(card, [] {
        Ports p{*CurrentPortBus()};
        // The addresses are spread over the whole megabyte, and each of the 256 gets a different
        // value, so a byte that lands in the wrong place is noticed. From a = 240 (0x100FF0) they
        // pass 20 bits, but the step is odd, so their low 20 bits still differ and no byte
        // overwrites another.
        for (std::uint32_t a = 0; a < 256; ++a)
            p.Poke(0x1000 + a * 0x1111, static_cast<std::uint8_t>(a ^ 0x5A));
        // The reset comes after the pokes, so the next process also proves that a reset leaves
        // card memory alone. 0xCD is 0xC0 plus 13 and asks for 14 voices, at which a frame lasts
        // 1/44100 s: 65535 / 44100 gives the 1.486 s below.
        p.W8(0x4C, 0x00);
        p.W8(0x4C, 0x01);
        p.W8(0x0E, 0xCD);
        p.W8(0x4C, 0x07);
        // A one-shot voice of 65535 bytes at one byte a frame: 1.486 s.
        p.Voice(3);
        // Frequency 0x400 is a step of exactly one byte a frame. An address is split into its bits
        // from 7 up and its low 7 bits shifted left by 9, so the end 0xFFFF becomes 0x1FF and
        // 0xFE00. The control register is written last, because clearing its two stop bits starts
        // the voice, which must find its position and limits in place.
        p.W16(0x01, 0x400);
        p.W16(0x0A, 0);
        p.W16(0x0B, 0);
        p.W16(0x02, 0);
        p.W16(0x03, 0);
        p.W16(0x04, 0xFFFF >> 7);
        p.W16(0x05, (0xFFFF & 0x7F) << 9);
        p.W8(0x00, 0x00);
        return Check((p.R8(0x80) & 3) == 0, 5);
    });
    ASSERT_EQ(first.exit_code, 0) << first.err;
    EXPECT_EQ(first.err, "");
    ChildResult second = InChild(card, [] {
        Ports p{*CurrentPortBus()};
        for (std::uint32_t a = 0; a < 256; ++a)
            if (p.Peek(0x1000 + a * 0x1111) != static_cast<std::uint8_t>(a ^ 0x5A)) return 6;
        p.Voice(3);
        // The voice must still be running, so this process has to get here within the 1.486 s.
        // Register 0x8E reads 0xED for the 0xCD written: the low five bits are the same and the
        // upper three read as ones.
        return Check((p.R8(0x80) & 3) == 0 && p.R8(0x4C) == 0x07 && p.R8(0x8E) == 0xED, 7);
    });
    EXPECT_EQ(second.exit_code, 0) << second.err;
    {
        std::string error;
        // The block ends the parent's hold on the card before the next child starts. Otherwise
        // that child would wait for the lock and then run without a card.
        auto file = CardFile::Open(card, CardFileOptions{}, error);
        ASSERT_TRUE(file) << error;
        // 1.5 s is just over the voice's 1.486 s, so it reaches its end without the test having to
        // sleep.
        emulator::Gf1Card(file->state()).AdvanceClock(1'500'000'000);
    }
    ChildResult third = InChild(card, [] {
        Ports p{*CurrentPortBus()};
        p.Voice(3);
        // Exactly 0x01: the bit for a stopped voice is set, while bit 1, which a program sets to
        // force a stop, is clear. The voice ended by itself.
        return Check(p.R8(0x80) == 0x01, 8);
    });
    EXPECT_EQ(third.exit_code, 0) << third.err;
}

TEST(CardFile, TwoRunsAtOnceTakeTurns) {
    testsupport::ScratchDir dir;
    const std::string card = dir.File("card");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t holder = fork();
    if (holder == 0) {
        // With the parent's write end closed as well, a holder that dies early makes the parent's
        // read return 0 and the test fail, instead of hanging.
        close(ready[0]);
        setenv("ULTRASOUND_CARD", card.c_str(), 1);
        platform::host::AttachCard();
        Ports p{*CurrentPortBus()};
        p.Poke(0x10, 1);
        // The value is of no interest; its arrival says that the holder has the card and has
        // written 1. Starting the waiter sooner could let it take the lock first. The `!` below is
        // there because a bare cast to void does not silence gcc's warning about an unused result.
        char go = 'x';
        (void)!write(ready[1], &go, 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        p.Poke(0x10, 2);
        _exit(0);
    }
    close(ready[1]);
    char got = 0;
    ASSERT_EQ(read(ready[0], &got, 1), 1);
    close(ready[0]);
    ChildResult waiter = InChild(card, [] {
        Ports p{*CurrentPortBus()};
        // Reading 1 would mean that the waiter got in during the 400 ms between the holder's two
        // writes.
        return Check(p.Peek(0x10) == 2, 9);  // the first run had finished
    });
    EXPECT_EQ(waiter.exit_code, 0) << waiter.err;
    int status = 0;
    waitpid(holder, &status, 0);
}

TEST(CardFile, ACardThatStaysBusyIsGivenUpAfterTheWait) {
    testsupport::ScratchDir dir;
    std::string error;
    auto holder = CardFile::Open(dir.File("card"), CardFileOptions{}, error);
    ASSERT_TRUE(holder) << error;
    pid_t pid = fork();
    if (pid == 0) {
        CardFileOptions options;
        options.lock_wait_ms = 200;
        std::string child_error;
        // The steady clock cannot be set back or forward, so a change of the system time does not
        // disturb the measured wait.
        auto start = std::chrono::steady_clock::now();
        // Plain booleans and an exit code instead of EXPECT: a failure recorded in the child would
        // stay in the child's copy of the test state and never reach the parent.
        bool refused = !CardFile::Open(dir.File("card"), options, child_error);
        auto waited = std::chrono::steady_clock::now() - start;
        bool message = child_error == "card file " + dir.File("card") +
                                          " is in use by another program (waited 200 ms); try "
                                          "again when it has finished";
        // At least the wait it reports (however busy the machine, never less).
        _exit(refused && message && waited >= std::chrono::milliseconds(200) ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// How many descriptors of this process have the file at `path` open.
int OpenedHere(const std::string& path) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        // A descriptor may be closed by the other thread between being listed and being read. The
        // error form then yields an empty path, which matches nothing, instead of throwing. Once a
        // file is removed its link no longer reads as the plain path, so the count has to be taken
        // before that.
        std::error_code error;
        count += std::filesystem::read_symlink(entry.path(), error) == path;
    }
    return count;
}

// A run that waited for the card while another program replaced or removed it must end up with
// the card now at the path, not the old file it had opened: changes made to that one are lost.
TEST(CardFile, AWaitingRunTakesTheCardThatIsThereOnceItGetsTheLock) {
    struct Case {
        const char* name;
        bool replace;  // else the card is removed
    };
    for (const Case k : {Case{"replaced", true}, Case{"removed", false}}) {
        testsupport::ScratchDir dir;
        const std::string path = dir.File("card");
        std::string error;
        auto holder = CardFile::Open(path, CardFileOptions{}, error);
        ASSERT_TRUE(holder) << error;
        holder->state().memory[5] = 0x11;  // marks the old card
        // Kept apart from `error`, which this thread goes on using while the other one may be
        // writing its message.
        std::string waiter_error;
        std::unique_ptr<CardFile> waiter;
        // Both opens are in one process, so the lock has to keep two opens apart even there, not
        // just two processes.
        std::thread wait([&] { waiter = CardFile::Open(path, CardFileOptions{}, waiter_error); });
        // It has opened the old one and waits for its lock.
        while (OpenedHere(path) < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (k.replace) {
            {
                // Closed again before the rename, so that the card put in place is not itself
                // locked.
                auto fresh = CardFile::Open(dir.File("fresh"), CardFileOptions{}, error);
                ASSERT_TRUE(fresh) << error;
            }
            ASSERT_EQ(rename(dir.File("fresh").c_str(), path.c_str()), 0);
        } else {
            ASSERT_EQ(unlink(path.c_str()), 0);
        }
        // Released only after the swap, so the waiter gets its lock on a file that is no longer at
        // the path and has to notice that.
        holder.reset();
        wait.join();
        ASSERT_TRUE(waiter) << k.name << ": " << waiter_error;
        // The old card holds 0x11 here, a new one 0. After a removal this also means that the
        // waiter made a new card.
        EXPECT_EQ(waiter->state().memory[5], 0) << k.name;
        waiter->state().memory[6] = 0x22;
        // Must be closed first, or the next Open would wait for this very lock. Reopening by path
        // then shows whether the change went to the file that is really there.
        waiter.reset();
        auto after = CardFile::Open(path, CardFileOptions{}, error);
        ASSERT_TRUE(after) << k.name << ": " << error;
        EXPECT_EQ(after->state().memory[6], 0x22) << k.name << ": the run's change went astray";
    }
}

// Runs `work` in a child with `folder` a memory file system of `size` (as "256k") in a mount
// namespace of the child's own; what the child writes to standard error (which `work` may end
// by calling _exit) comes back. Empty, with `skipped` set, where the machine gives no namespace.
std::string OnASmallDisk(const std::string& folder, const char* size,
                         const std::function<void()>& work, bool& skipped) {
    int err_pipe[2];
    EXPECT_EQ(pipe(err_pipe), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        close(err_pipe[0]);
        const uid_t uid = geteuid();
        const gid_t gid = getegid();
        if (unshare(uid == 0 ? CLONE_NEWNS : CLONE_NEWUSER | CLONE_NEWNS) != 0) _exit(77);
        if (uid != 0) {
            const std::string uid_map = std::to_string(uid) + " " + std::to_string(uid) + " 1";
            const std::string gid_map = std::to_string(gid) + " " + std::to_string(gid) + " 1";
            auto write_file = [](const char* name, const std::string& text) {
                const int fd = open(name, O_WRONLY);
                const bool ok = fd >= 0 && write(fd, text.data(), text.size()) ==
                                               static_cast<ssize_t>(text.size());
                if (fd >= 0) close(fd);
                return ok;
            };
            write_file("/proc/self/setgroups", "deny");
            if (!write_file("/proc/self/uid_map", uid_map) ||
                !write_file("/proc/self/gid_map", gid_map))
                _exit(77);
        }
        const std::string options = std::string("size=") + size + ",mode=0700";
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("none", folder.c_str(), "tmpfs", 0, options.c_str()) != 0)
            _exit(77);
        dup2(err_pipe[1], STDERR_FILENO);
        work();
        _exit(0);
    }
    close(err_pipe[1]);
    std::string report;
    char buffer[4096];
    for (ssize_t n; (n = read(err_pipe[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, static_cast<std::size_t>(n));
    close(err_pipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    skipped = WIFEXITED(status) && WEXITSTATUS(status) == 77;
    EXPECT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
    return report;
}

void Tell(const std::string& text) {
    (void)!write(STDERR_FILENO, text.data(), text.size());
}

// A card made on a full disk: the file cannot be filled in, which must be said in one line and
// leave nothing behind, not end the run with a bus error when its mapping is first written.
TEST(CardFile, AFullDiskIsReportedAndLeavesNoHalfMadeCard) {
    testsupport::ScratchDir dir;
    const std::string small = dir.File("small");
    ASSERT_EQ(mkdir(small.c_str(), 0700), 0);
    const std::string card = small + "/card";
    bool skipped = false;
    const std::string report = OnASmallDisk(
        small, "256k",
        [&] {
            std::string error;
            auto file = CardFile::Open(card, CardFileOptions{}, error);
            int entries = 0;
            for (const auto& e : std::filesystem::directory_iterator(small)) entries += e.exists();
            Tell((file ? "opened" : error) + "|" + std::to_string(entries));
        },
        skipped);
    if (skipped) GTEST_SKIP() << "no mount namespace for a small file system here";
    EXPECT_EQ(report, "cannot create card file " + card + ": " + std::strerror(ENOSPC) + "|0");
}

// A whole card with holes (as a sparse copy or a backup leaves it) on a full disk has no blocks
// for what a run writes. Opening it says so and leaves it as it was; and where the blocks cannot
// be taken in advance, a write that finds none is told as a full disk, not as a card cut short.
TEST(CardFile, ASparseCardOnAFullDiskIsToldAsAFullDisk) {
    testsupport::ScratchDir dir;
    const std::string small = dir.File("small");
    ASSERT_EQ(mkdir(small.c_str(), 0700), 0);
    std::string error;
    const std::string whole = dir.File("card");
    std::vector<char> bytes;
    {
        auto made = CardFile::Open(whole, CardFileOptions{}, error);
        ASSERT_TRUE(made) << error;
        const auto* at = reinterpret_cast<const char*>(&made->state());
        bytes.assign(at, at + sizeof(emulator::CardState));
    }
    const std::string card = small + "/card";
    bool skipped = false;
    const std::string report = OnASmallDisk(
        small, "512k",
        [&] {
            // The card's blocks that hold more than zeros, the rest left as holes; then the disk
            // filled up.
            const int fd = open(card.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
            constexpr std::size_t kBlock = 4096;
            const std::vector<char> zeros(kBlock);
            for (std::size_t at = 0; at < bytes.size(); at += kBlock) {
                const std::size_t n = std::min(kBlock, bytes.size() - at);
                if (std::memcmp(bytes.data() + at, zeros.data(), n) != 0)
                    (void)!pwrite(fd, bytes.data() + at, n, static_cast<off_t>(at));
            }
            (void)!ftruncate(fd, static_cast<off_t>(bytes.size()));
            const int fill = open((small + "/fill").c_str(), O_WRONLY | O_CREAT, 0600);
            while (write(fill, zeros.data(), zeros.size()) > 0) {
            }
            close(fill);
            std::string why;
            Tell((CardFile::Open(card, CardFileOptions{}, why) ? std::string("opened") : why) +
                 "|");
            // Without the blocks taken in advance.
            auto* map = static_cast<char*>(
                mmap(nullptr, bytes.size(), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
            platform::host::EndWhenCardIsCutShort(map, bytes.size(), fd, "cut short", "full", "",
                                                  3);
            for (std::size_t at = 0; at < bytes.size(); at += kBlock) map[at] = 1;
            Tell("written");
        },
        skipped);
    if (skipped) GTEST_SKIP() << "no mount namespace for a small file system here";
    EXPECT_EQ(report,
              "card file " + card + ": no space left on the disk that holds the card|full\n");
}

// The host's clock keeps a reading for a moment only: reads close together may share one, a read
// after a wait sees the time the wait took, and none goes back.
TEST(CardClock, TheHostClockKeepsAReadingForAMomentOnly) {
    if (platform::host::ManualClockChosen())
        GTEST_SKIP() << "ULTRASOUND_CLOCK=manual is set: the host clock stands still";
    platform::host::RealtimeClock clock;
    for (const std::chrono::microseconds wait :
         {std::chrono::microseconds(20), std::chrono::microseconds(2000)}) {
        SCOPED_TRACE(wait.count());
        const std::int64_t before = clock.NowNs();
        std::int64_t last = before;
        for (int i = 0; i < 1000; ++i) {
            const std::int64_t now = clock.NowNs();
            EXPECT_GE(now, last);
            last = now;
        }
        const auto slept = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(wait);
        const auto waited = std::chrono::steady_clock::now() - slept;
        EXPECT_GE(clock.NowNs() - last, std::chrono::nanoseconds(waited).count() * 9 / 10);
    }
}

TEST(CardFile, InstallationCheckAnswersFromTheCardOnTheBus) {
    platform::host::MemoryCard card;
    // Fresh registers for each call, so an answer cannot be left over from the one before.
    auto check = [] {
        platform::DosRegisters r;
        r.ax = 0xFD12;
        r.bx = 0x3457;
        platform::CallDos(r);
        return std::pair<int, int>(r.ax, r.bx);
    };
    EXPECT_EQ(check(), (std::pair<int, int>(0xFD12, 0x3457)));  // no bus
    card.Install();
    EXPECT_EQ(check(), (std::pair<int, int>(0xFD12, 0x3457)));
    // Set after Install, so the answer must be taken from the card's state at the time of the
    // call. A card on the bus is not enough without this flag.
    card.state->resident_driver = 1;
    EXPECT_EQ(check(), (std::pair<int, int>(0x5678, 0x1235)));
    platform::DosRegisters other;
    other.ax = 0xFD12;
    // One off from the expected BX, with the driver still marked present: AX alone must not
    // trigger the answer.
    other.bx = 0x3456;
    platform::CallDos(other);
    EXPECT_EQ(other.ax, 0xFD12);
    card.Uninstall();
    EXPECT_EQ(CurrentPortBus(), nullptr);
    EXPECT_EQ(check(), (std::pair<int, int>(0xFD12, 0x3457)));
}

}  // namespace
