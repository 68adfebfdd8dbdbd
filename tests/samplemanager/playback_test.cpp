// Playback: the voices chosen for each channel and what each is programmed with.
#include <algorithm>
#include <cstring>
#include <string>

#include "player_fixture.h"

namespace {

using testsupport::PlayerTest;

struct Played {
    std::uint8_t pan;
    std::uint32_t current, start, end;
    bool operator==(const Played&) const = default;
};

class PlaybackTest : public PlayerTest {
  protected:
    void SetUp() override {
        PlayerTest::SetUp();
        LoadDirectory();
    }
    void Put(std::uint8_t slot, std::uint32_t start, std::uint32_t stop, std::uint16_t freq,
             std::uint8_t bits, std::uint8_t channels) {
        SampleEntry& entry = SampleDirectory[slot - 1];
        std::memcpy(entry.name, "S       ", 8);
        entry.start = start;
        entry.stop = stop;
        entry.freq = freq;
        entry.bits = bits;
        entry.channels = channels;
    }
    void Busy(std::uint8_t from, std::uint8_t to) {
        for (std::uint8_t v = from; v <= to; ++v) RunVoice(v, 0x80000);
    }
    Played Voice(std::uint8_t v) {
        const emulator::VoiceState& voice = state_->voices[v];
        return Played{voice.pan, voice.current >> 9, voice.start >> 9, voice.end >> 9};
    }
    // Voices that run now, as a string of their numbers.
    std::string Running() {
        std::string out;
        for (std::uint8_t v = 0; v < 32; ++v)
            if (GusVoiceActive(v)) out += std::to_string(v) + " ";
        return out;
    }
};

TEST_F(PlaybackTest, MonoTakesTheLowestFreeVoice) {
    Put(1, 1024, 11023, 22050, 8, 1);
    RunVoice(0, 0x80000);
    GusSetBalance(1, 3);
    PlaySample(1);
    EXPECT_EQ(Running(), "0 1 ");
    EXPECT_EQ(Voice(1), (Played{8, 1024, 1024, 11023}));
    const emulator::VoiceState& v = state_->voices[1];
    EXPECT_EQ(v.frequency, 22050 / 43);
    EXPECT_EQ(v.ramp_rate, 0x22);
    EXPECT_EQ(v.ramp_start, 0x00);
    EXPECT_EQ(v.ramp_end, 0xF0);
    EXPECT_EQ(v.control & 0x7F, 0x00) << "8-bit, forward, once, running";
    EXPECT_EQ(v.volume_control & 0x7F, 0x00) << "ramp up, once, running";
}

TEST_F(PlaybackTest, StereoAfterBusyVoices) {
    Put(1, 1000, 3001, 22050, 8, 2);  // d = 1000, one byte of remainder not played
    Busy(0, 3);
    PlaySample(1);
    EXPECT_EQ(Running(), "0 1 2 3 4 5 ");
    EXPECT_EQ(Voice(4), (Played{0, 1000, 1000, 2000}));
    EXPECT_EQ(Voice(5), (Played{15, 2000, 2000, 3000}));
}

TEST_F(PlaybackTest, StereoWithOneVoiceLeftPlaysTheFirstChannel) {
    Put(1, 1000, 3000, 22050, 8, 2);
    Busy(0, 12);
    PlaySample(1);
    EXPECT_EQ(Voice(13), (Played{0, 1000, 1000, 2000}));
    EXPECT_FALSE(GusVoiceActive(14));
    EXPECT_EQ(Voice(14), (Played{8, 0, 0, 0})) << "beyond the active voices nothing is touched";
}

TEST_F(PlaybackTest, ChannelsTakeVoicesAboveEachOtherAndAlternatePans) {
    Put(1, 0, 3000, 11025, 8, 3);
    RunVoice(1, 0x80000);
    PlaySample(1);
    EXPECT_EQ(Running(), "0 1 2 3 ");
    EXPECT_EQ(Voice(0), (Played{0, 0, 0, 1000}));
    EXPECT_EQ(Voice(2), (Played{15, 1000, 1000, 2000}));
    EXPECT_EQ(Voice(3), (Played{0, 2000, 2000, 3000}));
}

TEST_F(PlaybackTest, MoreThanEightChannelsPlayTheFirstEight) {
    Put(1, 0, 1000, 11025, 8, 10);
    PlaySample(1);
    EXPECT_EQ(Running(), "0 1 2 3 4 5 6 7 ");
    EXPECT_EQ(Voice(7), (Played{15, 700, 700, 800}));
}

TEST_F(PlaybackTest, SixteenBitDoublesTheRate) {
    struct Case {
        std::uint16_t freq;
        std::uint8_t bits;
        std::uint16_t register_value;
    };
    const Case cases[] = {{44100, 16, 2051}, {44100, 8, 1025}, {65535, 16, 3048}};
    for (const Case& c : cases) {
        ResetAllVoices();
        Put(1, 1024, 5000, c.freq, c.bits, 1);
        PlaySample(1);
        EXPECT_EQ(state_->voices[0].frequency, c.register_value) << c.freq << "/" << int(c.bits);
    }
}

TEST_F(PlaybackTest, NothingPlays) {
    Put(1, 1024, 5000, 22050, 8, 1);
    Put(2, 1024, 5000, 22050, 8, 0);
    PlaySample(0);
    PlaySample(33);
    PlaySample(2);  // no channels
    PlaySample(3);  // free slot
    Put(4, 1024, 5000, 0, 8, 2);
    PlaySample(4);  // a rate of 0 marks the slot free, whatever its channels say
    PlayAfterLoad = false;
    PlaySample(1);
    EXPECT_EQ(Running(), "");
}

TEST_F(PlaybackTest, FewerBytesThanChannels) {
    Put(1, 1024, 1025, 22050, 8, 2);
    PlaySample(1);
    EXPECT_EQ(Voice(0), (Played{0, 1024, 1024, 1024}));
    EXPECT_EQ(Voice(1), (Played{15, 1024, 1024, 1024}));
}

TEST_F(PlaybackTest, AllChannelsAreProgrammedBeforeTheFirstStarts) {
    Put(1, 0, 2000, 22050, 8, 2);
    recorder_.Clear();
    PlaySample(1);
    const testsupport::Steps steps = recorder_.Decode(kBase);
    // Voice control (register 0x00) is written twice per voice: the mode while programming, the
    // start at the end. Both starts come after the last address write (voice 1's end, 0x05).
    std::size_t last_address = 0;
    for (std::size_t i = 0; i < steps.size(); ++i)
        if (steps[i].kind == testsupport::Step::Kind::kW16 && steps[i].target == 0x05)
            last_address = i;
    int controls_before = 0, controls_after = 0;
    for (std::size_t i = 0; i < steps.size(); ++i)
        if (steps[i].kind == testsupport::Step::Kind::kW8 && steps[i].target == 0x00)
            ++(i < last_address ? controls_before : controls_after);
    EXPECT_EQ(controls_before, 2) << testsupport::Listing(steps);
    EXPECT_EQ(controls_after, 2) << testsupport::Listing(steps);
}

// Forwards to the emulated card but answers the active-voice register's read-back (0x8E) with a
// fixed byte, as the card emulators do that do not model it.
class ReadBackAs : public platform::host::PortBus {
  public:
    ReadBackAs(platform::host::PortBus* card, std::uint16_t base, std::uint8_t answer)
        : card_(card), base_(base), answer_(answer) {}
    std::uint8_t InByte(std::uint16_t port) override {
        if (port == base_ + 0x105 && selected_ == 0x8E) return answer_;
        return card_->InByte(port);
    }
    void OutByte(std::uint16_t port, std::uint8_t value) override {
        if (port == base_ + 0x103) selected_ = value;
        card_->OutByte(port, value);
    }
    std::uint16_t InWord(std::uint16_t port) override { return card_->InWord(port); }
    void OutWord(std::uint16_t port, std::uint16_t value) override { card_->OutWord(port, value); }

  private:
    platform::host::PortBus* card_;
    std::uint16_t base_;
    std::uint8_t answer_;
    std::uint8_t selected_ = 0;
};

// A later run (start-up again) plays a stereo sample on a card whose read-back does not vouch for
// its count, or vouches for another one. Where the count is not known the players set the card to
// 14 voices, but only while no voice sounds, and always program rates for 14; a count the card
// vouches for is used as it is. Both channels play in every case.
TEST_F(PlaybackTest, LaterRunPlaysAtTheCountTheCardRunsWithoutRetuningASoundingVoice) {
    const struct {
        const char* card;
        int reads;                // the read-back; -1: the emulated card's own (a real card's)
        std::uint8_t voices;      // set by an earlier program
        int sounding;             // a voice sounding from earlier; -1: none
        bool writes_count;        // the run writes register 0x0E
        std::uint8_t runs;        // the count the card runs afterwards
        std::uint16_t frequency;  // 22050 Hz programmed for that count
    } cases[] = {
        {"reads 0, silent", 0x00, 14, -1, true, 14, 512},
        {"reads 0, a voice sounds", 0x00, 14, 0, false, 14, 512},
        {"reads 0xFF, silent", 0xFF, 14, -1, true, 14, 512},
        {"reads 0xC0 | voices", 0xCE, 14, -1, true, 14, 512},
        {"real card at 14", -1, 14, -1, false, 14, 512},
        {"real card another program left at 20", -1, 20, 5, false, 20, 735},
        {"real card another program left at 32, silent", -1, 32, -1, true, 14, 512},
        // Its sounding voice keeps its pitch; the sample is programmed for 14 voices, since 0xFF
        // is also what some emulators read at 14.
        {"real card another program left at 32, a voice sounds", -1, 32, 20, false, 32, 512},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.card);
        GusReset(c.voices);
        if (c.sounding >= 0) RunVoice(static_cast<std::uint8_t>(c.sounding), 0x80000);
        ReadBackAs emulator(&card_.bus, kBase, static_cast<std::uint8_t>(c.reads));
        if (c.reads >= 0) recorder_.ForwardTo(&emulator);
        GusInit();
        Put(1, 1000, 3000, 22050, 8, 2);
        recorder_.Clear();
        PlaySample(1);
        const testsupport::Steps steps = recorder_.Decode(kBase);
        recorder_.ForwardTo(&card_.bus);
        const bool wrote = std::count(steps.begin(), steps.end(), testsupport::W8(0x0E, 0xCD)) == 1;
        EXPECT_EQ(wrote, c.writes_count) << testsupport::Listing(steps);
        EXPECT_EQ(state_->active_field + 1, c.runs);
        const std::uint8_t first = c.sounding == 0 ? 1 : 0;
        EXPECT_EQ(Voice(first), (Played{0, 1000, 1000, 2000}));
        EXPECT_EQ(Voice(first + 1), (Played{15, 2000, 2000, 3000}));
        EXPECT_EQ(state_->voices[first].frequency, c.frequency);
        EXPECT_EQ(state_->voices[first + 1].frequency, c.frequency);
        EXPECT_TRUE(GusVoiceActive(first) && GusVoiceActive(first + 1));
    }
}

}  // namespace
