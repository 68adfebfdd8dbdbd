// A whole player run (the program's ProgramMain, linked in from programs/) on a card held in
// memory, with command-line words from the input: words are separated by zero bytes, at most 64.
// The run's folder holds voice, wave and patch files named A to Z and BIG, so that words can store
// samples until the directory or the card is full. After every run: the exit code is 0 (a card is
// there), every file is closed and the transfer flags are off, the directory in card memory is
// the program's copy, every entry keeps its signature, and every stored sample lies inside card
// memory above the directory, on the 32-byte grid, clear of every other.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "command_line.h"
#include "fuzz_support.h"
#include "pat_builder.h"
#include "patch_player.h"
#include "program_info.h"
#include "services.h"
#include "voc_builder.h"
#include "wav_builder.h"

namespace {

using namespace fuzzsupport;

constexpr std::size_t kMaxWords = 64;

void WriteText(const std::string& name, const std::string& bytes) {
    WriteFile(ScratchFolder() + "/" + name, reinterpret_cast<const std::uint8_t*>(bytes.data()),
              bytes.size());
}

// A to Z in a few formats each, small; BIG fills a quarter of the card.
void WriteSampleFiles() {
    const std::uint16_t channels[] = {1, 2, 1, 4, 8, 3};
    for (char c = 'A'; c <= 'Z'; ++c) {
        const int k = c - 'A';
        const std::string data(100 + 37 * k, static_cast<char>(0x80 + k));
        WriteText(std::string(1, c) + ".WAV",
                  testsupport::WavBuilder{}
                      .Format(channels[k % 6], 8000 + 1000 * k, k % 2 == 0 ? 8 : 16)
                      .Data(data)
                      .Bytes());
        testsupport::VocBuilder voc;
        voc.Sound(static_cast<std::uint8_t>(100 + k), data);
        if (k % 3 == 1) voc.Silence(500).Continuation(data);
        WriteText(std::string(1, c) + ".VOC", voc.Terminator().Bytes());
        testsupport::PatBuilder pat;
        for (int w = 0; w <= k % 3; ++w)
            pat.Wave({.data = data,
                      .loop_start = 10,
                      .loop_end = static_cast<std::uint32_t>(data.size() - 10),
                      .rate_hz = static_cast<std::uint16_t>(8000 + 1000 * k),
                      .modes = static_cast<std::uint8_t>(k % 16)});
        WriteText(std::string(1, c) + ".PAT", pat.Bytes());
    }
    WriteText("BIG.WAV",
              testsupport::WavBuilder{}.Format(1, 22050, 8).Data(std::string(65000, 'x')).Bytes());
    WriteText("BIG.VOC", testsupport::VocBuilder{}.Sound(211, 65000).Terminator().Bytes());
    WriteText("BIG.PAT", testsupport::PatBuilder{}.Wave({.data = std::string(65000, 'x')}).Bytes());
}

// The listing waits for a key on the controlling terminal when it is long; a fuzzer started
// from a terminal goes on in a session of its own, without one.
void LeaveTheTerminal() {
    const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty < 0) return;
    ::close(tty);
    if (::setsid() >= 0) return;
    const pid_t child = ::fork();
    if (child < 0) Fail("cannot leave the terminal");
    if (child > 0) {
        int status = 0;
        ::waitpid(child, &status, 0);
        ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }
    if (::setsid() < 0) Fail("cannot leave the terminal");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    LeaveTheTerminal();
    WriteSampleFiles();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static FuzzCard card(256);
    card.Reset();

    std::vector<std::string> words(1, "player");
    std::string word;
    for (std::size_t i = 0; i <= size && words.size() <= kMaxWords; ++i) {
        if (i == size || data[i] == 0) {
            words.push_back(word);
            word.clear();
        } else {
            word += static_cast<char>(data[i]);
        }
    }
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    platform::host::SetCommandLine(static_cast<int>(argv.size()), argv.data());

    const int here = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    Check(here >= 0 && ::chdir(ScratchFolder().c_str()) == 0, "cannot enter the scratch folder");
    const std::size_t descriptors = OpenDescriptorCount();
    std::string output;
    platform::host::CaptureOutput(&output);
    const int exit_code = ProgramMain();
    platform::host::ConsoleFlush();
    platform::host::CaptureOutput(nullptr);
    Check(OpenDescriptorCount() == descriptors, "the run left a file open");
    Check(::fchdir(here) == 0, "cannot go back to the folder the fuzzer runs in");
    ::close(here);

    // A program that also runs without a card (the patch check) ends with its own codes there.
    const bool without_card = platform::kProgramInfo.no_card_word != nullptr && CheckRequested();
    if (without_card) {
        Check(card.Untouched(0, card.Bytes()), "the check without a card wrote to the card");
        return 0;
    }
    Check(exit_code == 0, "the run ended with an exit code other than 0");
    Check(!ConvertSign && !SixteenBit, "the run left a transfer flag on");
    const auto* on_card = reinterpret_cast<const SampleEntry*>(card.Memory());
    for (std::uint8_t q = 0; q < kSlotCount; ++q) {
        const SampleEntry& entry = on_card[q];
        Check(std::memcmp(&entry, &SampleDirectory[q], sizeof entry) == 0,
              "the directory on the card differs from the program's copy");
        Check(std::memcmp(entry.signature, EmptyEntry.signature, 4) == 0,
              "a directory entry lost its signature");
        if (entry.freq == 0) continue;
        CheckStoredEntry(entry, card.Bytes());
        for (std::uint8_t r = 0; r < q; ++r) {
            const SampleEntry& other = on_card[r];
            if (other.freq == 0) continue;
            Check(entry.stop < other.start || other.stop < entry.start, "two samples overlap");
        }
    }
    return 0;
}
