// The patch loader on any file, through the player's front end: stored into the first free slot
// of a 512 KB card that already holds one sample, then played at a note taken from the input, and
// read by the check. A refused file leaves card memory exactly as it was, and the program's copy
// of the directory too. A stored one fills consecutive slots from the first free one, each a
// sample of one channel whose tag matches its record, inside card memory above the sample before
// it, a 16-bit one inside one 256 KB bank; nothing is written outside the waveforms and their
// records. Every file is closed and the transfer flags are off after each step.
#include <cstdint>
#include <string>
#include <vector>

#include "command_line.h"
#include "fuzz_support.h"
#include "pat_layout.h"
#include "patch_player.h"
#include "patch_record.h"

namespace {

using namespace fuzzsupport;

constexpr PlayerTexts kTexts = {"TITLE", "USAGE"};
constexpr std::uint32_t kBefore = 20000;  // the sample already on the card ends here

void RunWords(const std::vector<std::string>& words) {
    std::vector<std::string> typed = {"patnel"};
    typed.insert(typed.end(), words.begin(), words.end());
    std::vector<char*> argv;
    for (std::string& w : typed) argv.push_back(w.data());
    platform::host::SetCommandLine(static_cast<int>(argv.size()), argv.data());
    const std::size_t descriptors = OpenDescriptorCount();
    std::string output;
    platform::host::CaptureOutput(&output);
    for (CurrentWord = 0; CurrentWord < platform::WordCount(); ++CurrentWord) {
        ShortString word;
        platform::GetWord(CurrentWord, word);
        ProcessWord(word);
    }
    platform::host::ConsoleFlush();
    platform::host::CaptureOutput(nullptr);
    Check(OpenDescriptorCount() == descriptors, "a file was left open");
    Check(!ConvertSign && !SixteenBit, "a transfer flag was left on");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static FuzzCard card(512);
    card.Reset();
    GusInit();
    Check(DramSizeKB == 512, "the card was not found");
    // As the players' start sets it (LoadDirectory); left at 0, every patch would be refused as
    // not fitting, and nothing stored or played.
    DramTop = static_cast<std::int32_t>(DramSizeKB) * 1024 - 1;
    ProgramTexts = &kTexts;
    ProgramLoader = LoadPatFile;
    ProgramExtension = &kPatchPlayer;
    kPatchPlayer.start();
    NativeSixteenBit = true;
    ClearDirectory();
    SampleEntry& before = SampleDirectory[0];
    std::memcpy(before.name, "BEFORE  ", 8);
    before.start = kFirstSampleStart;
    before.stop = kBefore;
    before.freq = 8000;
    before.bits = 8;
    before.channels = 1;
    SaveDirectory();
    SampleEntry directory[kSlotCount];
    std::memcpy(directory, SampleDirectory, sizeof directory);
    const std::string memory(reinterpret_cast<const char*>(card.Memory()), card.Bytes());

    WriteFile(ScratchFolder() + "/DRUM.PAT", data, size);
    const std::string word = ScratchFolder() + "/drum";
    RunWords({"-L", word});

    const std::string after(reinterpret_cast<const char*>(card.Memory()), card.Bytes());
    if (SampleDirectory[1].freq == 0) {
        Check(after == memory, "a refused patch changed card memory");
        Check(std::memcmp(directory + 1, SampleDirectory + 1,
                          sizeof directory - sizeof *directory) == 0,
              "a refused patch changed the directory");
    } else {
        std::uint32_t written_to = kBefore + 1;  // the end of what was checked so far
        std::uint8_t q = 2;
        for (; q <= kSlotCount && SampleDirectory[q - 1].freq != 0; ++q) {
            const SampleEntry& entry = SampleDirectory[q - 1];
            CheckStoredEntry(entry, card.Bytes());
            loaders::pat::Stored stored{};
            Check(ReadStoredWave(entry, stored), "a stored waveform's tag does not match");
            Check(stored.index == q - 2, "a waveform's record has the wrong place in its patch");
            Check(entry.channels == 1, "a waveform of more than one channel");
            Check(entry.start >= written_to + loaders::pat::kRecordBytes,
                  "a waveform overlaps the one before");
            if (entry.bits == 16 && entry.stop > entry.start)
                Check(gus::BankOf(entry.start) == gus::BankOf(entry.stop - 1),
                      "a 16-bit waveform crosses a bank");
            Check(memory.compare(written_to, entry.start - loaders::pat::kRecordBytes - written_to,
                                 after, written_to,
                                 entry.start - loaders::pat::kRecordBytes - written_to) == 0,
                  "written between two waveforms");
            written_to = entry.stop;
        }
        Check(card.Untouched(written_to, card.Bytes()), "written behind the patch");
    }
    // Played at a note from the input, released, and read by the check (-P: after the -L above,
    // the words would store without playing).
    const std::string note = "-N" + std::to_string(size == 0 ? 60 : data[size - 1] % 128);
    RunWords({"-P", note, word, "-S", "-X"});
    std::vector<std::string> check = {"--check", word};
    std::vector<char*> argv;
    for (std::string& w : check) argv.push_back(w.data());
    platform::host::SetCommandLine(static_cast<int>(argv.size()), argv.data());
    std::string output;
    platform::host::CaptureOutput(&output);
    CheckPatchFiles();
    platform::host::ConsoleFlush();
    platform::host::CaptureOutput(nullptr);
    return 0;
}
