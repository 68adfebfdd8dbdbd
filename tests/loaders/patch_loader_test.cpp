// The patch loader on files built in code, through the player's front end: where each waveform
// and its record land, what each slot says, the record read back through its tag, which files
// are refused with which reason (the card untouched), and a stale tag never making a plain sample
// a patch.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pat_refusals.h"
#include "patch_fixture.h"
#include "patch_store.h"

namespace testsupport {
namespace {

struct Placed {
    std::string name;
    std::uint32_t start;
    std::string image;  // card memory from start to stop
    std::uint16_t freq;
    std::uint8_t bits;
};

struct StoreCase {
    std::string label;
    std::string file;
    std::vector<Placed> slots;  // from slot 1 on
    // Loop points (samples) and fractions the first waveform's record must give.
    std::uint32_t loop_start = 0;
    std::uint32_t loop_end = 0;
    std::uint8_t start_fraction = 0;
    std::uint8_t end_fraction = 0;
};

void PrintTo(const StoreCase& c, std::ostream* out) {
    *out << c.label;
}

std::vector<StoreCase> StoreCases() {
    std::vector<StoreCase> cases;
    {
        const std::string d = PatPattern(1000, 1);
        cases.push_back({"Signed8Bit",
                         PatBuilder{}.Wave({.data = d, .rate_hz = 11025}).Bytes(),
                         {{"PIANO   ", 1088, d, 11025, 8}}});
    }
    {
        const std::string d = PatPattern(1001, 2);
        cases.push_back({"Unsigned8BitStoredSigned",
                         PatBuilder{}.Wave({.data = d, .modes = kPatUnsigned}).Bytes(),
                         {{"PIANO   ", 1088, SignFlipped(d, 1, 0), 22050, 8}}});
    }
    {
        // Only the high byte of each little-endian sample carries the sign; 60000 bytes take two
        // transfers.
        const std::string d = PatPattern(60000, 3);
        cases.push_back({"Unsigned16BitStoredSigned",
                         PatBuilder{}
                             .Wave({.data = d, .rate_hz = 44100, .modes = kPat16Bit | kPatUnsigned})
                             .Bytes(),
                         {{"PIANO   ", 1088, SignFlipped(d, 2, 1), 44100, 16}}});
    }
    {
        // Three waveforms: each after the one before, on the next multiple of 32 and its record.
        const std::string a = PatPattern(100, 4), b = PatPattern(31, 5), c = PatPattern(64, 6);
        cases.push_back({"ThreeWaveforms",
                         PatBuilder{}
                             .Wave({.data = a, .rate_hz = 8000})
                             .Wave({.data = b, .rate_hz = 16000})
                             .Wave({.data = c, .rate_hz = 32000, .modes = kPat16Bit})
                             .Bytes(),
                         {{"PIANO   ", 1088, a, 8000, 8},
                          {"PIANO~2 ", 1216 + 64, b, 16000, 8},
                          {"PIANO~3 ", 1312 + 64, c, 32000, 16}}});
    }
    {
        // A loop start above its end is swapped, fractions too; 16-bit points are halved.
        const std::string d = PatPattern(400, 7);
        cases.push_back({"LoopStartAboveEnd",
                         PatBuilder{}
                             .Wave({.data = d,
                                    .loop_start = 300,
                                    .loop_end = 100,
                                    .fractions = 0x3A,
                                    .modes = kPat16Bit | kPatLooped})
                             .Bytes(),
                         {{"PIANO   ", 1088, d, 22050, 16}},
                         50,
                         150,
                         3,
                         10});
    }
    {
        const std::string d = PatPattern(50, 8);
        cases.push_back(
            {"OlderMagicAndZeroCounts",
             PatBuilder{}
                 .Magic("GF1PATCH100")
                 .Instruments(0)
                 .Layers(0)
                 .Wave({.data = d, .loop_start = 10, .loop_end = 50, .modes = kPatLooped})
                 .Bytes(),
             {{"PIANO   ", 1088, d, 22050, 8}},
             10,
             50});
    }
    return cases;
}

class PatchStore : public PatchTest, public ::testing::WithParamInterface<StoreCase> {};

TEST_P(PatchStore, EveryWaveformInASlotWithItsRecord) {
    const StoreCase& c = GetParam();
    const std::string before = AllMemory();
    EXPECT_EQ(Run({"-L", Write("piano", c.file)}), "");
    for (std::uint8_t q = 1; q <= c.slots.size(); ++q) {
        const Placed& p = c.slots[q - 1];
        SCOPED_TRACE("slot " + std::to_string(q));
        const SampleEntry entry = CardEntry(q);
        EXPECT_EQ(Name(q), p.name);
        EXPECT_EQ(entry.start, p.start);
        EXPECT_EQ(entry.stop, p.start + p.image.size());
        EXPECT_EQ(entry.freq, p.freq);
        EXPECT_EQ(entry.bits, p.bits);
        EXPECT_EQ(entry.channels, 1);
        EXPECT_TRUE(Memory(p.start, p.image.size()) == p.image) << "card memory differs";
        loaders::pat::Stored stored{};
        ASSERT_TRUE(ReadStoredWave(entry, stored));
        EXPECT_EQ(stored.index, q - 1);
        EXPECT_EQ(stored.count, c.slots.size());
        if (q == 1) {
            EXPECT_EQ(stored.wave.loop_start, c.loop_start);
            EXPECT_EQ(stored.wave.loop_end, c.loop_end);
            EXPECT_EQ(stored.wave.start_fraction, c.start_fraction);
            EXPECT_EQ(stored.wave.end_fraction, c.end_fraction);
        }
        // Between the record and the sample before, nothing was written.
        const std::uint32_t gap_from =
            q == 1 ? 1024 : c.slots[q - 2].start + c.slots[q - 2].image.size();
        EXPECT_EQ(Memory(gap_from, p.start - 64 - gap_from),
                  before.substr(gap_from, p.start - 64 - gap_from));
    }
    EXPECT_EQ(CardEntry(static_cast<std::uint8_t>(c.slots.size() + 1)).freq, 0);
    const std::uint32_t end = c.slots.back().start + c.slots.back().image.size();
    EXPECT_EQ(Memory(end, 1024), before.substr(end, 1024)) << "written behind the patch";
}

INSTANTIATE_TEST_SUITE_P(Patches, PatchStore, ::testing::ValuesIn(StoreCases()),
                         [](const auto& info) { return info.param.label; });

// Everything the record keeps comes back through the tag as the file gave it.
TEST_F(PatchTest, RecordKeepsWhatTheSlotCannot) {
    PatWave w{.data = PatPattern(2000, 9),
              .loop_start = 200,
              .loop_end = 1800,
              .fractions = 0x5C,
              .rate_hz = 31000,
              .low_mhz = 100000,
              .high_mhz = 200000,
              .root_mhz = 150000,
              .pan = 3,
              .rates = {1, 2, 3, 4, 5, 6},
              .offsets = {7, 8, 9, 10, 11, 12},
              .modes = kPat16Bit | kPatLooped | kPatPingPong | kPatSustain | kPatEnvelope,
              .scale_pivot = 48,
              .scale_factor = 512};
    Run({"-L", Write("organ", PatBuilder{}.Wave(w).Bytes())});
    loaders::pat::Stored s{};
    ASSERT_TRUE(ReadStoredWave(CardEntry(1), s));
    EXPECT_EQ(s.wave.samples, 1000u);
    EXPECT_EQ(s.wave.loop_start, 100u);
    EXPECT_EQ(s.wave.loop_end, 900u);
    EXPECT_EQ(s.wave.start_fraction, 0xC);
    EXPECT_EQ(s.wave.end_fraction, 0x5);
    EXPECT_EQ(s.wave.rate_hz, 31000);
    EXPECT_EQ(s.wave.low_mhz, 100000u);
    EXPECT_EQ(s.wave.high_mhz, 200000u);
    EXPECT_EQ(s.wave.root_mhz, 150000u);
    EXPECT_EQ(s.wave.pan, 3);
    EXPECT_EQ(std::vector<std::uint8_t>(s.wave.rates, s.wave.rates + 6),
              (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(std::vector<std::uint8_t>(s.wave.offsets, s.wave.offsets + 6),
              (std::vector<std::uint8_t>{7, 8, 9, 10, 11, 12}));
    EXPECT_EQ(s.wave.modes, w.modes);
    EXPECT_EQ(s.wave.scale_pivot, 48);
    EXPECT_EQ(s.wave.scale_factor, 512);
}

// A 16-bit waveform never crosses a bank: it moves to the next one, its record at the end of the
// bank before. An 8-bit one stays where it would go.
TEST_F(PatchTest, SixteenBitWaveformsStayInOneBank) {
    // A sample before the patch ends 256 bytes below the first bank's end.
    SampleDirectory[0] = EmptyEntry;
    std::memcpy(SampleDirectory[0].name, "BEFORE  ", 8);
    SampleDirectory[0].start = 1024;
    SampleDirectory[0].stop = 0x3FF00 - 1;
    SampleDirectory[0].freq = 8000;
    SampleDirectory[0].bits = 8;
    SampleDirectory[0].channels = 1;
    SaveDirectory();
    const std::string d = PatPattern(512, 10);
    Run({"-L", Write("wide", PatBuilder{}.Wave({.data = d, .modes = kPat16Bit}).Bytes()),
         Write("narrow", PatBuilder{}.Wave({.data = d}).Bytes())});
    EXPECT_EQ(CardEntry(2).start, 0x40000u);
    EXPECT_EQ(Memory(0x40000, 512), d);
    loaders::pat::Stored s{};
    EXPECT_TRUE(ReadStoredWave(CardEntry(2), s));
    EXPECT_EQ(CardEntry(3).start, 0x40220u + 64);
}

class PatchRefusal : public PatchTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(PatchRefusal, LeavesTheCardAsItWas) {
    const RefusalCase& c = GetParam();
    for (std::uint8_t q = 1; q <= c.used_slots; ++q) {
        SampleEntry& e = SampleDirectory[q - 1];
        e.name[0] = static_cast<std::uint8_t>('A' + q % 26);
        e.name[1] = static_cast<std::uint8_t>('0' + q / 26);
        e.start = 1024 + 64u * (q - 1);
        e.stop = e.start + 10;
        e.freq = 8000;
        e.bits = 8;
        e.channels = 1;
    }
    SaveDirectory();
    const std::string before = AllMemory();
    const std::string word = Write("bad", c.file);
    EXPECT_EQ(Run({word}), "Error in .pat file: BAD.PAT\n");
    EXPECT_TRUE(AllMemory() == before) << "the card changed";
}

INSTANTIATE_TEST_SUITE_P(Patches, PatchRefusal, ::testing::ValuesIn(RefusalCases()),
                         [](const auto& info) { return info.param.label; });

TEST_F(PatchTest, LaterNameInUseIsRefused) {
    const PatWave w{.data = PatPattern(10, 12)};
    Run({"-L", Write("piano~2", PatBuilder{}.Wave(w).Bytes())});
    const std::string before = AllMemory();
    EXPECT_EQ(Run({"-L", Write("piano", PatBuilder{}.Wave(w).Wave(w).Bytes())}),
              "Error in .pat file: PIANO.PAT\n");
    EXPECT_TRUE(AllMemory() == before);
}

// The names of later waveforms: as much of the patch's name as leaves room for "~" and a number.
TEST(PatchNames, LaterWaveformsTakeTildeAndNumber) {
    struct Case {
        const char* first;
        std::uint8_t index;
        const char* name;
    };
    for (const Case& c : {Case{"PIANO   ", 0, "PIANO   "}, Case{"PIANO   ", 1, "PIANO~2 "},
                          Case{"BASSDRUM", 1, "BASSDR~2"}, Case{"ACOUSTIC", 9, "ACOUS~10"},
                          Case{"X       ", 20, "X~21    "}, Case{"ABCDEFG ", 1, "ABCDEF~2"}}) {
        std::uint8_t first[8], out[8];
        std::memcpy(first, c.first, 8);
        loaders::pat::WaveName(first, c.index, out);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 8), c.name) << c.first;
    }
}

// A tag only counts while it matches its slot and the record below it: a slot whose fields or
// record have changed since (a later sample stored in a free slot keeps its reserved bytes) is a
// plain sample.
TEST_F(PatchTest, StaleTagMakesNoPatch) {
    Run({"-L", Write("organ", PatBuilder{}.Wave({.data = PatPattern(300, 13)}).Bytes())});
    const SampleEntry stored = CardEntry(1);
    loaders::pat::Stored s{};
    ASSERT_TRUE(ReadStoredWave(stored, s));
    struct Change {
        const char* what;
        void (*apply)(SampleEntry&, std::uint8_t*);
    };
    const Change changes[] = {
        {"another stop", [](SampleEntry& e, std::uint8_t*) { e.stop += 2; }},
        {"another rate", [](SampleEntry& e, std::uint8_t*) { e.freq = 11025; }},
        {"another name", [](SampleEntry& e, std::uint8_t*) { e.name[0] = 'Y'; }},
        {"two channels", [](SampleEntry& e, std::uint8_t*) { e.channels = 2; }},
        {"16 bits", [](SampleEntry& e, std::uint8_t*) { e.bits = 16; }},
        {"record overwritten", [](SampleEntry&, std::uint8_t* m) { m[1088 - 64 + 20] ^= 1; }},
        {"another start", [](SampleEntry& e, std::uint8_t*) { e.start += 32; }},
    };
    for (const Change& c : changes) {
        SampleEntry entry = stored;
        const std::string memory = AllMemory();
        c.apply(entry, card_.state->memory);
        EXPECT_FALSE(ReadStoredWave(entry, s)) << c.what;
        std::memcpy(card_.state->memory, memory.data(), memory.size());
    }
}

}  // namespace
}  // namespace testsupport
