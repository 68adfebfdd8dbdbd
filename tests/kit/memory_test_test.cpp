// The kit's memory test and raw dump against the in-memory emulated card, with faults of its
// memory made through the card's test-only fault setting, the console captured.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "card_bus.h"
#include "command_line.h"
#include "console.h"
#include "gus.h"
#include "kit.h"
#include "memory_ports.h"
#include "samplemanager.h"

namespace {

using emulator::MemoryFault;

const char* const kUsageLines[] = {"LINE", nullptr};
constexpr kit::KitTexts kTexts = {"TITLE", "USAGE", kUsageLines};

struct KitRun {
    std::string out;
    int code;
};

KitRun RunKit(std::vector<std::string> args) {
    std::string program = "cardkit";
    std::vector<char*> argv = {program.data()};
    for (auto& a : args) argv.push_back(a.data());
    platform::host::SetCommandLine(static_cast<int>(argv.size()), argv.data());
    KitRun run;
    platform::host::CaptureOutput(&run.out);
    run.code = kit::RunKit(kTexts);
    platform::host::CaptureOutput(nullptr);
    return run;
}

// A card that holds two samples up to 4FFEFh (so the free memory starts at 50000h, in bank 1) and
// bytes that differ everywhere, before any fault is set.
void StoreSamples(emulator::CardState& state) {
    for (std::uint32_t a = 0; a < emulator::kMaxMemoryBytes; ++a)
        state.memory[a] = static_cast<std::uint8_t>(a * 13 + (a >> 9));
    SampleEntry entries[kSlotCount];
    for (SampleEntry& entry : entries) entry = EmptyEntry;
    entries[0].start = kFirstSampleStart;
    entries[0].stop = 0x20000;
    entries[0].freq = 22050;
    entries[1].start = NextSampleStart(0x20000);
    entries[1].stop = 0x4FFEF;
    entries[1].freq = 44100;
    std::memcpy(state.memory, entries, sizeof entries);
}

// What reads of the card give from 0 up to `end`, through its faults.
std::vector<std::uint8_t> ReadBack(const emulator::CardState& state, std::uint32_t end) {
    std::vector<std::uint8_t> bytes(end);
    for (std::uint32_t a = 0; a < end; ++a) bytes[a] = emulator::ReadMemory(state, a);
    return bytes;
}

// The lines before the banks': the card as found (0 KB: the library's probe does not find it),
// and what was tested.
std::string Head(std::uint16_t probed_kb, bool every_byte) {
    return "TITLE\nCard at 220h, " +
           (probed_kb == 0 ? std::string("its memory not found by the card library's probe.\n")
                           : std::to_string(probed_kb) + " KB of memory.\n") +
           (every_byte ? "Every byte from 50000h up tested, above the samples, which stay;\n"
                         "below, a few bytes of each bank, put back. -W tests every byte.\n"
                       : "Data bits or address lines fail, so where the samples end cannot be "
                         "read: only\na few bytes of each bank tested, and put back. -W tests "
                         "every byte.\n");
}
const std::string kWraps =
    "register 44h bits 4-7, addresses 100000h and up: ignored, the address wraps to 00000h\n";

// Each fault the test should find, and none where there is none; the samples below the free
// memory read back as they did before the test, whatever the fault.
TEST(MemoryTest, FindsEachFaultAndKeepsTheSamples) {
    struct Case {
        const char* what;
        MemoryFault fault;
        std::uint8_t at;
        std::uint16_t probed_kb;  // what the library's probe finds
        bool every_byte;          // the every-byte test is made
        const char* banks;        // the bank lines
        int code;
    };
    const Case cases[] = {
        {"no fault", MemoryFault::kNone, 0, 1024, true,
         "bank 0, 00000h-3FFFFh: answers, 0 KB, no faults\n"
         "bank 1, 40000h-7FFFFh: answers, 192 KB, no faults\n"
         "bank 2, 80000h-BFFFFh: answers, 256 KB, no faults\n"
         "bank 3, C0000h-FFFFFh: answers, 256 KB, no faults\n",
         0},
        {"data bit 3 stuck at 1", MemoryFault::kBitStuckAtOne, 3, 0, false,
         "bank 0, 00000h-3FFFFh: answers, 0 KB, data bit 3 stuck at 1\n"
         "bank 1, 40000h-7FFFFh: answers, 0 KB, data bit 3 stuck at 1\n"
         "bank 2, 80000h-BFFFFh: answers, 0 KB, data bit 3 stuck at 1\n"
         "bank 3, C0000h-FFFFFh: answers, 0 KB, data bit 3 stuck at 1\n",
         1},
        {"data bit 7 stuck at 0", MemoryFault::kBitStuckAtZero, 7, 0, false,
         "bank 0, 00000h-3FFFFh: answers, 0 KB, data bit 7 stuck at 0\n"
         "bank 1, 40000h-7FFFFh: answers, 0 KB, data bit 7 stuck at 0\n"
         "bank 2, 80000h-BFFFFh: answers, 0 KB, data bit 7 stuck at 0\n"
         "bank 3, C0000h-FFFFFh: answers, 0 KB, data bit 7 stuck at 0\n",
         1},
        {"bank 2 missing", MemoryFault::kMissingBank, 2, 1024, true,
         "bank 0, 00000h-3FFFFh: answers, 0 KB, no faults\n"
         "bank 1, 40000h-7FFFFh: answers, 192 KB, no faults\n"
         "bank 2, 80000h-BFFFFh: does not answer: reads 00h (a fault: memory above it answers)\n"
         "bank 3, C0000h-FFFFFh: answers, 256 KB, no faults\n",
         1},
        {"bank 3 missing, as on a card of 768 KB", MemoryFault::kMissingBank, 3, 768, true,
         "bank 0, 00000h-3FFFFh: answers, 0 KB, no faults\n"
         "bank 1, 40000h-7FFFFh: answers, 192 KB, no faults\n"
         "bank 2, 80000h-BFFFFh: answers, 256 KB, no faults\n"
         "bank 3, C0000h-FFFFFh: does not answer: reads 00h\n",
         0},
        {"bank 1 mirrors bank 0", MemoryFault::kMirroredBank, 1 | 0 << 2, 1024, true,
         "bank 0, 00000h-3FFFFh: answers, 0 KB, no faults\n"
         "bank 1, 40000h-7FFFFh: does not answer: its addresses reach bank 0 (a fault: memory "
         "above it answers)\n"
         "bank 2, 80000h-BFFFFh: answers, 256 KB, no faults\n"
         "bank 3, C0000h-FFFFFh: answers, 256 KB, no faults\n",
         1},
        {"bank 3 mirrors bank 1", MemoryFault::kMirroredBank, 3 | 1 << 2, 1024, true,
         "bank 0, 00000h-3FFFFh: answers, 0 KB, no faults\n"
         "bank 1, 40000h-7FFFFh: answers, 192 KB, no faults\n"
         "bank 2, 80000h-BFFFFh: answers, 256 KB, no faults\n"
         "bank 3, C0000h-FFFFFh: does not answer: its addresses reach bank 1\n",
         0},
    };
    for (const Case& c : cases) {
        platform::host::MemoryCard card(0x220, 1024);
        card.Install();
        StoreSamples(*card.state);
        card.state->memory_fault = c.fault;
        card.state->memory_fault_at = c.at;
        const std::vector<std::uint8_t> before = ReadBack(*card.state, 0x4FFF0);
        const KitRun run = RunKit({"-T"});
        const std::string last = c.code == 0 ? "No faults.\n" : "Faults found.\n";
        EXPECT_EQ(run.out, Head(c.probed_kb, c.every_byte) + c.banks + kWraps + last) << c.what;
        EXPECT_EQ(run.code, c.code) << c.what;
        EXPECT_TRUE(ReadBack(*card.state, 0x4FFF0) == before) << c.what << ": samples changed";
    }
}

// Smaller cards: the banks that are not there read 00h and are no fault; the whole card, tested
// with -W, loses its directory so that the players start afresh.
TEST(MemoryTest, WholeCardOfHalfAMegabyte) {
    platform::host::MemoryCard card(0x240, 512);
    card.Install();
    StoreSamples(*card.state);
    const KitRun run = RunKit({"-t", "-w"});
    EXPECT_EQ(run.out,
              "TITLE\n"
              "Card at 240h, 512 KB of memory.\n"
              "Every byte of the card tested: the samples stored on it are gone.\n"
              "bank 0, 00000h-3FFFFh: answers, 256 KB, no faults\n"
              "bank 1, 40000h-7FFFFh: answers, 256 KB, no faults\n"
              "bank 2, 80000h-BFFFFh: does not answer: reads 00h\n"
              "bank 3, C0000h-FFFFFh: does not answer: reads 00h\n" +
                  kWraps + "No faults.\n");
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(std::vector<std::uint8_t>(card.state->memory, card.state->memory + 1024),
              std::vector<std::uint8_t>(1024, 0));
}

// A card whose address line A12 is stuck at 0 (made here, in front of the card: every address
// sent to register 43h loses bit 12): the address-line test names it in every bank, and with it
// failing the every-byte test is left out; what reads gave below the free memory still reads so.
class LineStuckAtZero final : public platform::host::PortBus {
  public:
    explicit LineStuckAtZero(platform::host::PortBus& card) : card_(card) {}
    std::uint8_t InByte(std::uint16_t port) override { return card_.InByte(port); }
    void OutByte(std::uint16_t port, std::uint8_t value) override {
        if (port == 0x220 + 0x103) selected_ = value;
        card_.OutByte(port, value);
    }
    std::uint16_t InWord(std::uint16_t port) override { return card_.InWord(port); }
    void OutWord(std::uint16_t port, std::uint16_t value) override {
        if (port == 0x220 + 0x104 && selected_ == 0x43) value &= ~0x1000;
        card_.OutWord(port, value);
    }

  private:
    platform::host::PortBus& card_;
    std::uint8_t selected_ = 0;
};

TEST(MemoryTest, FindsAnAddressLineStuckAtZero) {
    platform::host::MemoryCard card(0x220, 1024);
    card.Install();
    StoreSamples(*card.state);
    LineStuckAtZero faulty(card.bus);
    platform::host::SetPortBus(&faulty);
    auto seen = [&] {
        std::vector<std::uint8_t> bytes(0x4FFF0);
        for (std::uint32_t a = 0; a < bytes.size(); ++a)
            bytes[a] = card.state->memory[a & ~0x1000u];
        return bytes;
    };
    const std::vector<std::uint8_t> before = seen();
    const KitRun run = RunKit({"-T"});
    platform::host::SetPortBus(&card.bus);
    EXPECT_EQ(run.out, Head(1024, false) +
                           "bank 0, 00000h-3FFFFh: answers, 0 KB, address line A12 fails\n"
                           "bank 1, 40000h-7FFFFh: answers, 0 KB, address line A12 fails\n"
                           "bank 2, 80000h-BFFFFh: answers, 0 KB, address line A12 fails\n"
                           "bank 3, C0000h-FFFFFh: answers, 0 KB, address line A12 fails\n" +
                           kWraps + "Faults found.\n");
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(seen() == before) << "samples changed";
}

class RawDump : public ::testing::Test {
  protected:
    void SetUp() override {
        card_.Install();
        for (std::uint32_t a = 0; a < emulator::kMaxMemoryBytes; ++a)
            card_.state->memory[a] = static_cast<std::uint8_t>(a ^ (a >> 8) ^ (a >> 16));
        char pattern[] = "/tmp/kit-dump-XXXXXX";
        dir_ = ::mkdtemp(pattern);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::vector<std::uint8_t> File(const std::string& name) {
        std::ifstream in(dir_ + "/" + name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    std::vector<std::uint8_t> Memory(std::uint32_t from, std::uint32_t count) {
        std::vector<std::uint8_t> bytes(count);
        for (std::uint32_t i = 0; i < count; ++i)
            bytes[i] = emulator::ReadMemory(*card_.state, from + i);
        return bytes;
    }

    platform::host::MemoryCard card_{0x220, 768};
    std::string dir_;
};

TEST_F(RawDump, WholeCardOrAStretch) {
    const KitRun whole = RunKit({"-D", dir_ + "/all.bin"});
    EXPECT_EQ(whole.code, 0);
    EXPECT_EQ(whole.out,
              "TITLE\nCard at 220h, 768 KB of memory.\nDumped 786432 bytes from 00000h.\n");
    EXPECT_TRUE(File("all.bin") == Memory(0, 768 * 1024));

    // Across a 64 KB boundary, to the last byte of the address space.
    const KitRun stretch = RunKit({"-d", dir_ + "/part.bin", "fff00", "100"});
    EXPECT_EQ(stretch.code, 0) << stretch.out;
    EXPECT_TRUE(File("part.bin") == Memory(0xFFF00, 0x100));
    const KitRun odd = RunKit({"-D", dir_ + "/odd.bin", "1FFF1", "1234f"});
    EXPECT_EQ(odd.code, 0) << odd.out;
    EXPECT_TRUE(File("odd.bin") == Memory(0x1FFF1, 0x1234F));
}

// With a data bit stuck the library's probe finds no memory: the dump then takes the whole
// address space, as the card answers it.
TEST_F(RawDump, MemoryTheProbeDidNotFindIsDumpedWhole) {
    card_.state->memory_fault = MemoryFault::kBitStuckAtOne;
    card_.state->memory_fault_at = 3;
    const KitRun whole = RunKit({"-D", dir_ + "/all.bin"});
    EXPECT_EQ(whole.out,
              "TITLE\nCard at 220h, its memory not found by the card library's probe.\n"
              "Dumped 1048576 bytes from 00000h.\n");
    EXPECT_EQ(whole.code, 0);
    const std::vector<std::uint8_t> bytes = File("all.bin");
    ASSERT_EQ(bytes.size(), 0x100000u);
    EXPECT_TRUE(bytes == Memory(0, 0x100000));
    EXPECT_EQ(bytes[0x400] & 0x08, 0x08) << "not read as the card answers";
}

TEST_F(RawDump, RefusesWhatItCannotDo) {
    // Each refusal names what is wrong, then gives the usage (the usage alone said nothing of it).
    const std::vector<std::pair<std::vector<std::string>, std::string>> refused = {
        {{"-D"}, "-D needs the file to dump into."},
        {{"-D", dir_ + "/x", "100000"},
         "START lies past the card's addresses, which end at FFFFFh."},
        {{"-D", dir_ + "/x", "FFFFF", "2"},
         "START plus COUNT runs past the card's addresses, which end at FFFFFh."},
        {{"-D", dir_ + "/x", "0", "0"},
         "A COUNT of 0 dumps nothing: leave it out for the rest of the card."},
        {{"-D", dir_ + "/x", "12G"}, "Not a hexadecimal START or COUNT of up to 6 digits: 12G"},
        {{"-D", dir_ + "/x", "0", "1", "2"}, "Unexpected: 2"},
        {{"-T", "-D", dir_ + "/x"}, "One job at a time: -T, -D FILE or -P."},
        {{"-D", dir_ + "/x", "-W"}, "-W goes with -T only."},
        {{"-D", "-T"},
         "-D needs the file to dump into, not a switch (./-T names a file called -T)."},
        {{"-D", "-w"},
         "-D needs the file to dump into, not a switch (./-T names a file called -T)."},
        {{}, "Name a job: -T, -D FILE or -P."},
        {{"-Q"}, "Unexpected: -Q"},
    };
    for (const auto& [args, fault] : refused) {
        const KitRun run = RunKit(args);
        EXPECT_EQ(run.out, "TITLE\n" + fault + "\nUSAGE\nLINE\n")
            << (args.empty() ? "" : args.back());
        EXPECT_EQ(run.code, 2);
    }
    EXPECT_TRUE(File("x").empty());

    // A file that cannot be made: nothing is left behind, the exit code says so.
    const KitRun failed = RunKit({"-D", dir_ + "/no/such/dir.bin"});
    EXPECT_EQ(failed.out, "TITLE\nCard at 220h, 768 KB of memory.\nThe dump was not written.\n");
    EXPECT_EQ(failed.code, 1);
    const KitRun directory = RunKit({"-D", dir_});
    EXPECT_EQ(directory.code, 1);
    // Beyond the card's own memory, without a count: nothing to dump.
    const KitRun beyond = RunKit({"-D", dir_ + "/y", "C0000"});
    EXPECT_EQ(beyond.out,
              "TITLE\nCard at 220h, 768 KB of memory.\nNothing to dump: the card's memory ends at "
              "BFFFFh.\n");
    EXPECT_EQ(beyond.code, 1);
    EXPECT_TRUE(std::filesystem::is_empty(dir_)) << "files left";
}

}  // namespace
