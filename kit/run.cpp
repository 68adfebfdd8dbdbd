// The kit's command line and its jobs:
//   -T [-W]                 the memory test (-W: the whole card, its samples lost)
//   -D FILE [START [COUNT]]  card memory into FILE as raw bytes (hexadecimal start and count)
//   -P                      the measurement programme
// Switch letters in either case.
#include "gus.h"
#include "hex_digit.h"
#include "kit.h"
#include "programme.h"
#include "services.h"

namespace kit {
namespace {

using platform::ShortString;

// kNone stands both for a command line without a job and, in ReadCommand, for a word that is no
// job switch.
enum class Job : std::uint8_t { kNone, kTest, kDump, kProgramme };

// What is wrong with a command line, said before the usage.
constexpr char kNoJob[] = "Name a job: -T, -D FILE or -P.";
constexpr char kTwoJobs[] = "One job at a time: -T, -D FILE or -P.";
constexpr char kNoFile[] = "-D needs the file to dump into.";
constexpr char kSwitchForFile[] =
    "-D needs the file to dump into, not a switch (./-T names a file called -T).";
constexpr char kWholeWithoutTest[] = "-W goes with -T only.";
// This text and kUnexpected end in a colon and a space because RunKit puts the offending word
// straight after them.
constexpr char kNotHex[] = "Not a hexadecimal START or COUNT of up to 6 digits: ";
constexpr char kUnexpected[] = "Unexpected: ";
constexpr char kStartPast[] = "START lies past the card's addresses, which end at FFFFFh.";
constexpr char kCountZero[] = "A COUNT of 0 dumps nothing: leave it out for the rest of the card.";
constexpr char kCountPast[] =
    "START plus COUNT runs past the card's addresses, which end at FFFFFh.";

struct Command {
    Job job = Job::kNone;
    bool whole = false;
    // The index of the word on the command line, not its text; DumpToFile is given this index.
    std::uint16_t file_word = 0;
    std::uint32_t start = 0;
    std::uint32_t count = 0;  // 0: the card's memory from start on
    // The first thing wrong with the command line (nullptr: nothing), and the word it is about.
    const char* fault = nullptr;
    ShortString fault_word;
    bool bad() const { return fault != nullptr; }
    void Fault(const char* why, const ShortString& word = ShortString()) {
        // The first fault stays and later ones are ignored, so ReadCommand can read on after an
        // error, and the order of its checks decides which message the user sees.
        if (fault != nullptr) return;
        fault = why;
        fault_word = word;
    }
};

bool IsSwitch(const ShortString& word, char letter) {
    // `letter` must be a capital: the lower-case form is worked out from it, 'T' (84) - 65 + 97 =
    // 116, 't'. The length must be exactly 2, so "-T1" is no switch.
    return word.length == 2 && word[0] == '-' &&
           (word[1] == static_cast<std::uint8_t>(letter) ||
            word[1] == static_cast<std::uint8_t>(letter - 'A' + 'a'));
}

// Hexadecimal digits, at most six; false for anything else.
bool HexNumber(const ShortString& word, std::uint32_t& value) {
    // Six digits give at most FFFFFFh, so the shifts below cannot overflow 32 bits.
    if (word.length == 0 || word.length > 6) return false;
    value = 0;
    for (std::uint8_t i = 0; i < word.length; ++i) {
        const int digit = card::HexDigit(static_cast<char>(word[i]));
        if (digit < 0) return false;
        // Each digit moves the earlier ones up by four bits: "1F0" gives 1h, 1Fh, then 1F0h.
        value = value << 4 | static_cast<std::uint32_t>(digit);
    }
    return true;
}

Command ReadCommand() {
    Command command;
    const std::uint16_t words = platform::WordCount();
    std::uint8_t numbers = 0;
    for (std::uint16_t i = 0; i < words; ++i) {
        ShortString word;
        platform::GetWord(i, word);
        Job job = Job::kNone;
        if (IsSwitch(word, 'T')) job = Job::kTest;
        if (IsSwitch(word, 'D')) job = Job::kDump;
        if (IsSwitch(word, 'P')) job = Job::kProgramme;
        if (job != Job::kNone) {
            // Any second job switch is a fault, the same one repeated included.
            if (command.job != Job::kNone) command.Fault(kTwoJobs);
            command.job = job;
            if (job == Job::kDump) {
                if (i + 1 >= words) command.Fault(kNoFile);
                // Steps over the file's word so that the loop does not take it for a START. With
                // -D as the last word, i is now equal to `words`: GetWord is skipped, `file` stays
                // empty and the loop ends.
                command.file_word = ++i;
                // "-D -T" is a switch forgotten, not a file named -T (./-T names one).
                ShortString file;
                if (i < words) platform::GetWord(i, file);
                if (IsSwitch(file, 'T') || IsSwitch(file, 'D') || IsSwitch(file, 'P') ||
                    IsSwitch(file, 'W'))
                    command.Fault(kSwitchForFile);
            }
        } else if (IsSwitch(word, 'W')) {
            // Taken wherever it stands, before or after -T; whether it fits the job is known only
            // once all words are read.
            command.whole = true;
        } else if (command.job == Job::kDump && numbers < 2) {
            // The first number after the file is START, the second COUNT. A third one finds
            // `numbers` at 2 and falls through to kUnexpected, as does a number before -D.
            std::uint32_t value = 0;
            if (!HexNumber(word, value)) command.Fault(kNotHex, word);
            (numbers++ == 0 ? command.start : command.count) = value;
        } else {
            command.Fault(kUnexpected, word);
        }
    }
    if (command.job == Job::kNone) command.Fault(kNoJob);
    if (command.whole && command.job != Job::kTest) command.Fault(kWholeWithoutTest);
    if (command.job == Job::kDump) {
        // START is checked first so that the subtraction further down cannot wrap below zero.
        // `numbers` tells a typed COUNT of 0 from one left out, which is also 0 but means the rest
        // of the card. With START FFFF0h a COUNT of 10h just fits and 11h is refused.
        if (command.start >= kCardBytes)
            command.Fault(kStartPast);
        else if (numbers == 2 && command.count == 0)
            command.Fault(kCountZero);
        else if (command.count > kCardBytes - command.start)
            command.Fault(kCountPast);
    }
    return command;
}

int MemoryTest(bool whole) {
    const MemoryResult result = TestMemory(whole);
    Line line;
    if (whole) {
        // The directory goes with the samples, so that the players start on an empty card.
        static const std::uint8_t kZeros[1024] = {};
        GusPoke(0, kZeros, sizeof kZeros);
        line.Text("Every byte of the card tested: the samples stored on it are gone.").Emit();
    } else if (result.every_byte) {
        // `from` is where the full test began; the banks below it had only a few bytes tried.
        line.Text("Every byte from ")
            .Address(result.from)
            .Text(" up tested, above the samples, which stay;")
            .Emit();
        line.Text("below, a few bytes of each bank, put back. -W tests every byte.").Emit();
    } else {
        line.Text("Data bits or address lines fail, so where the samples end cannot be read: only")
            .Emit();
        line.Text("a few bytes of each bank tested, and put back. -W tests every byte.").Emit();
    }
    ReportMemory(result);
    line.Text(result.fault ? "Faults found." : "No faults.").Emit();
    // The exit code follows the test's verdict: 1 with faults, 0 without.
    return result.fault ? 1 : 0;
}

int Dump(const Command& command) {
    // A card whose memory the probe did not find (a stuck data bit defeats it) has no end to go
    // by: its whole address space, which is what its owner wants to look at.
    const std::uint32_t installed = DramSizeKB != 0 ? std::uint32_t{DramSizeKB} * 1024 : kCardBytes;
    std::uint32_t count = command.count;
    // A START at or past the installed memory gives 0 here, where the bare subtraction would wrap
    // to a huge count. On a 256 KB card START 40000h gives 0, and the message names 3FFFFh as the
    // end. A typed COUNT is not cut to the installed size; ReadCommand has only held it within the
    // card's addresses.
    if (count == 0) count = command.start < installed ? installed - command.start : 0;
    Line line;
    if (count == 0) {
        line.Text("Nothing to dump: the card's memory ends at ")
            .Address(installed - 1)
            .Text(".")
            .Emit();
        return 1;
    }
    if (!DumpToFile(command.file_word, command.start, count)) {
        line.Text("The dump was not written.").Emit();
        return 1;
    }
    line.Text("Dumped ")
        .Decimal(count)
        .Text(" bytes from ")
        .Address(command.start)
        .Text(".")
        .Emit();
    return 0;
}

int Programme() {
    // Widened before multiplying, since 1024 KB is 1048576 bytes, more than 16 bits hold. Unlike
    // in Dump, a size the probe did not find stays 0 here rather than standing for the whole
    // address space.
    const std::uint32_t installed = std::uint32_t{DramSizeKB} * 1024;
    const ProgrammeRoom room = FindProgrammeRoom(FreeMemoryStart(), installed);
    Line line;
    if (!room.fits) {
        line.Text("No room above the samples for the programme's sounds (")
            .Decimal(programme::kProgrammeBytes);
        line.Text(" bytes): clear some samples.").Emit();
        return 1;
    }
    line.Text("The programme's sounds at ")
        .Address(room.base)
        .Text(", above the samples, which stay.")
        .Emit();
    // A negative `bank` does not stop the programme; it only costs that one voice.
    if (room.bank < 0)
        line.Text("No bank is free whole: the 16-bit voice across a bank's half is left out.")
            .Emit();
    line.Text("Playing:").Emit();
    if (!PlayProgramme(room)) {
        line.Text("The card's clock voice does not move: the programme stopped.").Emit();
        return 1;
    }
    line.Text("Done.").Emit();
    return 0;
}

}  // namespace

int RunKit(const KitTexts& texts) {
    // Comes first because the card's port and memory size are read further down. The command line
    // is read before the card is looked for, so a mistyped one gets its usage text even without a
    // card. Returns 0 for a job done, 1 for a failure or faults found, and 2 for a bad command
    // line.
    GusInit();
    Line line;
    line.Text(texts.title).Emit();
    const Command command = ReadCommand();
    if (command.bad()) {
        line.Text(command.fault).Text(command.fault_word).Emit();
        line.Text(texts.usage).Emit();
        // The list has no count: a nullptr must close it.
        for (const char* const* usage = texts.usage_lines; *usage != nullptr; ++usage)
            line.Text(*usage).Emit();
        return 2;
    }
    // The second search runs only if GusInit left no port. A card found with its memory size
    // unknown still goes on to its job.
    if (BasePort == 0 && !FindCardDespiteMemory()) {
        line.Text("No card found.").Emit();
        return 1;
    }
    line.Text("Card at ").Hex(BasePort, 3).Text("h, ");
    if (DramSizeKB != 0)
        line.Decimal(DramSizeKB).Text(" KB of memory.").Emit();
    else
        line.Text("its memory not found by the card library's probe.").Emit();
    switch (command.job) {
        case Job::kTest:
            return MemoryTest(command.whole);
        case Job::kDump:
            return Dump(command);
        case Job::kProgramme:
            return Programme();
        case Job::kNone:
            break;
    }
    // ReadCommand makes a missing job a fault, so kNone has already returned above; this closes
    // the path for the compiler.
    return 2;
}

}  // namespace kit
