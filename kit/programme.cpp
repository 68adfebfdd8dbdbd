// The measurement programme (programme.h says what it plays). It times itself by polling: voice
// 0 loops over zeros at one byte a frame, silent, and the programme reads its position and adds
// the frames it moved, each N / 617400 s, so that its lengths are card time whatever the
// processor. The DOS edition has no interrupt handler to do otherwise.
#include "programme.h"

#include <initializer_list>

#include "gus.h"
#include "kit.h"
#include "samplemanager.h"
#include "services.h"

namespace kit {
namespace {

using namespace programme;
// The card's registers and their values, as the library names them.
using namespace gus;

// ---- The sounds' bytes, made by the compiler: a sine by its Taylor series, after folding the
// angle into [-pi/2, pi/2].
constexpr double kPi = 3.14159265358979323846;
constexpr double Sine(double x) {
    while (x > kPi) x -= 2 * kPi;
    while (x < -kPi) x += 2 * kPi;
    if (x > kPi / 2) x = kPi - x;
    if (x < -kPi / 2) x = -kPi - x;
    double term = x;
    double sum = x;
    for (int n = 1; n < 12; ++n) {
        term *= -x * x / ((2 * n) * (2 * n + 1));
        sum += term;
    }
    return sum;
}
constexpr int Round(double x) {
    return x < 0 ? -static_cast<int>(-x + 0.5) : static_cast<int>(x + 0.5);
}
static_assert(Round(127 * Sine(kPi / 2)) == 127 && Round(1000 * Sine(-kPi / 6)) == -500);

template <unsigned kCount>
struct Bytes {
    std::uint8_t at[kCount];
};
// `count` bytes of a signed 8-bit sine of amplitude 127 and `period` bytes a period.
template <unsigned kCount>
constexpr Bytes<kCount> SineBytes(double period) {
    Bytes<kCount> bytes{};
    for (unsigned i = 0; i < kCount; ++i)
        bytes.at[i] = static_cast<std::uint8_t>(Round(127 * Sine(2 * kPi * i / period)));
    return bytes;
}
// A rise from -120 to 120 over `period` bytes, and on.
template <unsigned kCount>
constexpr Bytes<kCount> RiseBytes(double period) {
    Bytes<kCount> bytes{};
    for (unsigned i = 0; i < kCount; ++i)
        bytes.at[i] = static_cast<std::uint8_t>(Round(-120 + 240 * (i / period)));
    return bytes;
}
// Little-endian signed 16-bit samples of a sine of amplitude 32000.
template <unsigned kSamples>
constexpr Bytes<2 * kSamples> Sine16Bytes(double period) {
    Bytes<2 * kSamples> bytes{};
    for (unsigned i = 0; i < kSamples; ++i) {
        const auto value = static_cast<std::uint16_t>(Round(32000 * Sine(2 * kPi * i / period)));
        bytes.at[2 * i] = static_cast<std::uint8_t>(value);
        bytes.at[2 * i + 1] = static_cast<std::uint8_t>(value >> 8);
    }
    return bytes;
}
constexpr double kLoopLength = kLoopBytes + kLoopEndSixteenths / 16.0;
constexpr auto kSine = SineBytes<2 * kSinePeriod>(kSinePeriod);
constexpr auto kLoopSine = SineBytes<160>(kLoopLength);
constexpr auto kRise = RiseBytes<160>(kLoopLength);
constexpr auto kSine16 = Sine16Bytes<2 * kSinePeriod>(kSinePeriod);
constexpr auto kBankSineA = Sine16Bytes<kBankRulePeriodA>(kBankRulePeriodA);
constexpr auto kBankSineB = Sine16Bytes<kBankRulePeriodB>(kBankRulePeriodB);

// ---- Voice bits.
constexpr std::uint8_t kLoop = 0x08;
constexpr std::uint8_t kPingPong = 0x10;
constexpr std::uint8_t kRollover = 0x04;  // in the volume control
constexpr std::uint8_t kClockVoice = 0;
constexpr std::uint8_t kToneVoice = 1;

// Card time, counted by the clock voice in slots of 1/617400 s (a frame is N slots).
class Clock {
  public:
    void Restart() { last_ = Position(); }
    // Moves on to the clock voice's present position; false when it has not moved for so long
    // that it never will (no card, or a card whose voices do not run).
    bool Poll() {
        const std::uint32_t now = Position();
        const std::uint32_t frames = (now - last_) & (kClockLoop - 1);
        last_ = now;
        if (frames == 0) return ++still_ < kStillPolls;
        still_ = 0;
        slots_ += frames * voices_;
        return true;
    }
    // Waits `ms` milliseconds of card time from the last wait's end. Every 50 ms of card time
    // others may look at the card (a recording of it goes on), but only while more than 20 ms of
    // the wait are left: the host's break (10 ms) then never moves the programme's next step.
    // Between polls the processor rests where the platform can (the host), for what is left of
    // the wait but 2 ms and at most 20 ms at a time, and only after a poll that saw the clock
    // move (a clock that stands still is found out as soon as ever); the last 2 ms are polled.
    bool Wait(std::uint32_t ms) {
        target_ += ms * (kMasterRateHz / 1000) + ms * (kMasterRateHz % 1000) / 1000;
        while (static_cast<std::int32_t>(slots_ - target_) < 0) {
            if (!Poll()) return false;
            const auto left = static_cast<std::int32_t>(target_ - slots_);
            if (slots_ - last_break_ >= kBreakSlots &&
                left > static_cast<std::int32_t>(kBreakRoom)) {
                last_break_ = slots_;
                platform::LetOthersAtTheCard();
                SelectedVoice = 0xFF;  // the card's voice select may have moved meanwhile
            } else if (still_ == 0 && left > static_cast<std::int32_t>(kRestRoom)) {
                std::uint32_t rest = static_cast<std::uint32_t>(left) - kRestRoom;
                if (rest > kLongestRest) rest = kLongestRest;
                platform::RestAbout(rest * 10000u / (kMasterRateHz / 100));  // slots to us
            }
        }
        return true;
    }
    // The voice count changes: what went before counts at the old count, what comes after at the
    // new.
    void SetVoices(std::uint8_t voices) {
        Poll();
        GusWriteByte(ActiveVoicesReg, ActiveVoicesValue(voices));
        Poll();
        voices_ = voices;
    }
    std::uint8_t voices() const { return voices_; }
    void ResetVoices() { voices_ = kBaseVoices; }
    void SetStart(std::uint32_t address) { zeros_ = address; }

  private:
    // The clock voice's position, read until two reads agree within a short step (a read between
    // the card's updates of the two halves of the address is seen as a jump and left out).
    std::uint32_t Position() {
        GusSelectVoice(kClockVoice);
        std::uint32_t before = GusReadAddress(CurrentAddressRead);
        for (int tries = 0; tries < 8; ++tries) {
            const std::uint32_t after = GusReadAddress(CurrentAddressRead);
            if (((after - before) & (kClockLoop - 1)) < 1024) return after - zeros_;
            before = after;
        }
        return before - zeros_;
    }
    static constexpr std::uint32_t kStillPolls = 4000000;
    static constexpr std::uint32_t kBreakSlots = kMasterRateHz / 20;   // 50 ms
    static constexpr std::uint32_t kBreakRoom = kMasterRateHz / 50;    // 20 ms
    static constexpr std::uint32_t kRestRoom = kMasterRateHz / 500;    // 2 ms
    static constexpr std::uint32_t kLongestRest = kMasterRateHz / 50;  // 20 ms
    std::uint32_t zeros_ = 0;
    std::uint32_t last_ = 0;
    std::uint32_t slots_ = 0;
    std::uint32_t target_ = 0;
    std::uint32_t still_ = 0;
    std::uint32_t last_break_ = 0;
    std::uint8_t voices_ = kBaseVoices;
};

struct Voice {
    std::uint32_t current = 0;  // positions: bytes, or samples for a 16-bit voice
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::uint8_t end_sixteenths = 0;
    std::uint8_t control = 0;         // loop, ping-pong, 16-bit
    std::uint8_t volume_control = 0;  // the rollover bit; the ramp stays stopped
    std::uint16_t fc = kUnitFc;
    std::uint16_t volume = kFullVolume;
    std::uint8_t pan = kMiddlePan;
};

// Sets a voice up stopped; Start then sets it going.
void SetUp(std::uint8_t index, const Voice& v) {
    GusSelectVoice(index);
    GusWriteByte(VoiceControl, VoiceStopped);
    GusWriteByte(VolumeControl, RampStopped);
    GusWriteWord(FrequencyControl, v.fc);
    GusWriteAddress(StartAddress, v.start);
    GusWriteWord(EndAddress.High(), PackAddressHigh(v.end));
    GusWriteWord(EndAddress.Low(),
                 static_cast<std::uint16_t>(PackAddressLow(v.end) | v.end_sixteenths << 5));
    GusWriteAddress(CurrentAddress, v.current);
    GusWriteWord(CurrentVolume, VolumeValue(v.volume));
    GusWriteByte(PanPosition, v.pan);
    GusWriteByte(VolumeControl, static_cast<std::uint8_t>(RampStopped | v.volume_control));
}
void Start(std::uint8_t index, const Voice& v) {
    GusSelectVoice(index);
    GusWriteByte(VoiceControl, v.control);
}
void Silence(std::uint8_t index) {
    GusSelectVoice(index);
    GusWriteByte(VoiceControl, VoiceStopped);
    GusWriteByte(VolumeControl, RampStopped);
    GusWriteWord(CurrentVolume, 0);
}

// A 16-bit voice's position for an even byte address (the bank's bits pass, the rest halves).
constexpr std::uint32_t SamplePosition(std::uint32_t byte) {
    return (byte & 0xC0000) | ((byte & 0x3FFFF) >> 1);
}
static_assert(SamplePosition(0x7C000) == 0x5E000);

class Player {
  public:
    Player(std::uint32_t base, std::int32_t bank) : base_(base), bank_(bank) {}

    bool Run() {
        Load();
        GusReset(kBaseVoices);
        GusSetMixer(kMixerSetting);
        StartClock();
        for (std::uint8_t s = 0; s < static_cast<std::uint8_t>(Segment::kCount) && ok_; ++s)
            PlaySegment(static_cast<Segment>(s));
        for (std::uint8_t voice = 0; voice < CardVoices; ++voice) Silence(voice);
        GusReset(kResetVoices);
        GusSetMixer(kMixerSetting);
        return ok_;
    }

  private:
    void Load() {
        static const std::uint8_t kZeros[256] = {};
        for (std::uint32_t at = 0; at < kSineOffset; at += sizeof kZeros)
            GusPoke(base_ + at, kZeros, sizeof kZeros);
        GusPoke(base_ + kRollOffset, kSine.at, kSinePeriod + 1);
        GusPoke(base_ + kSineOffset, kSine.at, sizeof kSine.at);
        GusPoke(base_ + kLoopSineOffset, kLoopSine.at, sizeof kLoopSine.at);
        GusPoke(base_ + kSawOffset, kRise.at, sizeof kRise.at);
        GusPoke(base_ + kSine16Offset, kSine16.at, sizeof kSine16.at);
        if (bank_ < 0) return;
        const std::uint32_t bank = static_cast<std::uint32_t>(bank_) * kBankBytes;
        const std::uint32_t half = 2u * kBankRuleSamples;
        for (std::uint32_t at = 0; at < half; at += sizeof kBankSineA.at)
            GusPoke(bank + at, kBankSineA.at, sizeof kBankSineA.at);
        for (std::uint32_t at = kBankBytes - half; at < kBankBytes; at += sizeof kBankSineB.at)
            GusPoke(bank + at, kBankSineB.at, sizeof kBankSineB.at);
    }

    void StartClock() {
        Voice clock;
        clock.current = clock.start = base_ + kZerosOffset;
        clock.end = base_ + kZerosOffset + kClockLoop;
        clock.control = kLoop;
        clock.volume = 0;
        clock_.SetStart(clock.start);
        SetUp(kClockVoice, clock);
        Start(kClockVoice, clock);
        clock_.Restart();
    }

    void Wait(std::uint32_t ms) {
        if (ok_) ok_ = clock_.Wait(ms);
    }

    // The sine at `fc`, from its start, looping over one period.
    Voice SineVoice(std::uint16_t fc) const {
        Voice v;
        v.current = v.start = base_ + kSineOffset;
        v.end = base_ + kSineOffset + kSinePeriod;
        v.control = kLoop;
        v.fc = fc;
        return v;
    }

    // A tone of `ms`, then `gap_ms` of silence.
    void Tone(const Voice& v, std::uint32_t ms, std::uint32_t gap_ms) {
        SetUp(kToneVoice, v);
        Start(kToneVoice, v);
        Wait(ms);
        Silence(kToneVoice);
        Wait(gap_ms);
    }

    void PlaySegment(Segment segment) {
        Line line;
        line.Text("  ").Text(kSegmentNames[static_cast<std::uint8_t>(segment)]).Emit();
        Tone(SineVoice(kMarkerFc), kMarkerMs, kAfterMarkerMs);
        switch (segment) {
            case Segment::kPans:
                for (const std::uint16_t volume : {kFullVolume, kPanQuietVolume}) {
                    for (std::uint8_t pan = 0; pan < 16; ++pan) {
                        Voice v = SineVoice(kUnitFc);
                        v.volume = volume;
                        v.pan = pan;
                        Tone(v, kStepMs, kGapMs);
                    }
                }
                break;
            case Segment::kVolumes:
                for (const std::uint16_t volume : kLadder) {
                    Voice v = SineVoice(kUnitFc);
                    v.volume = volume;
                    Tone(v, kStepMs, kGapMs);
                }
                break;
            case Segment::kFrequencies:
                for (const std::uint16_t fc : kFrequencyFc) Tone(SineVoice(fc), kFcStepMs, kGapMs);
                break;
            case Segment::kInterpolation:
                for (const std::uint16_t fc : kInterpolationFc)
                    Tone(SineVoice(fc), kLongStepMs, kGapMs);
                break;
            case Segment::kVoiceCounts:
                for (const std::uint8_t voices : kVoiceCountSteps) {
                    clock_.SetVoices(voices);
                    Tone(SineVoice(kUnitFc), kLongStepMs, kGapMs);
                }
                clock_.SetVoices(kBaseVoices);
                break;
            case Segment::kRamps:
                for (const RampStep& ramp : kRamps) Ramp(ramp);
                break;
            case Segment::kInPhase:
                for (const std::uint8_t count : kInPhaseCounts) InPhase(count);
                break;
            case Segment::kLoops:
                Loops();
                break;
            case Segment::kRollover: {
                Voice v;
                v.current = v.start = base_ + kRollOffset;
                v.end = base_ + kRollOffset + kSinePeriod;
                v.control = kLoop;
                v.volume_control = kRollover;
                Tone(v, kLongStepMs, kGapMs);
                break;
            }
            case Segment::kSixteenBit:
                SixteenBit();
                break;
            case Segment::kCount:
                break;
        }
        Wait(kSegmentEndMs);
    }

    void Ramp(const RampStep& ramp) {
        Voice v = SineVoice(kUnitFc);
        v.volume = ramp.from;
        SetUp(kToneVoice, v);
        GusWriteByte(RampStart, static_cast<std::uint8_t>(ramp.from >> 4));
        GusWriteByte(RampEnd, ramp.to);
        GusWriteByte(RampRate, ramp.rate);
        Start(kToneVoice, v);
        GusWriteByte(VolumeControl, 0x00);  // upward, once
        // The ramp's length in frames of 14 voices, then the tone held on at its end.
        Wait(kRampHoldTimes * ramp.frames() * 1000u / (kMasterRateHz / kBaseVoices) + kAfterRampMs);
        Silence(kToneVoice);
        Wait(kGapMs);
    }

    // `count` voices set up while the card is held in reset and let go together, so that they
    // start on one frame; a voice that does not run afterwards (a card that takes no voice
    // writes while in reset) is set up and started then. The clock starts with them.
    void InPhase(std::uint8_t count) {
        GusWriteByte(ResetReg, ResetHeld);
        const Voice v = SineVoice(kUnitFc);
        StartClockVoiceOnly();
        for (std::uint8_t i = 0; i < count; ++i) {
            SetUp(static_cast<std::uint8_t>(kToneVoice + i), v);
            Start(static_cast<std::uint8_t>(kToneVoice + i), v);
        }
        // Leaving reset clears the output and interrupt bits (docs/card-notes.md, 11.1): the
        // second write sets them.
        GusWriteByte(ResetReg, ResetRunWithOutput);
        GusWriteByte(ResetReg, ResetRunWithOutput);
        GusWriteByte(ActiveVoicesReg, ActiveVoicesValue(kInPhaseVoices));
        StartIfStopped(kClockVoice, clock_voice_);
        for (std::uint8_t i = 0; i < count; ++i)
            StartIfStopped(static_cast<std::uint8_t>(kToneVoice + i), v);
        clock_.Restart();
        clock_.ResetVoices();
        clock_.SetVoices(kInPhaseVoices);
        Wait(kLongStepMs);
        for (std::uint8_t i = 0; i < count; ++i) Silence(static_cast<std::uint8_t>(kToneVoice + i));
        clock_.SetVoices(kBaseVoices);
        Wait(kLongStepMs / 3);
    }
    static void StartIfStopped(std::uint8_t index, const Voice& v) {
        GusSelectVoice(index);
        if ((GusReadByte(VoiceControlRead) & VoiceStopped) == 0) return;
        SetUp(index, v);
        Start(index, v);
    }
    void StartClockVoiceOnly() {
        clock_voice_ = Voice{};
        clock_voice_.current = clock_voice_.start = base_ + kZerosOffset;
        clock_voice_.end = base_ + kZerosOffset + kClockLoop;
        clock_voice_.control = kLoop;
        clock_voice_.volume = 0;
        SetUp(kClockVoice, clock_voice_);
        Start(kClockVoice, clock_voice_);
    }

    void Loops() {
        Voice forward;
        forward.current = forward.start = base_ + kLoopSineOffset;
        forward.end = base_ + kLoopSineOffset + kLoopBytes;
        forward.end_sixteenths = kLoopEndSixteenths;
        forward.control = kLoop;
        Tone(forward, kLoopStepMs, kGapMs);
        Voice both = forward;
        both.current = both.start = base_ + kSawOffset;
        both.end = base_ + kSawOffset + kLoopBytes;
        both.control = kLoop | kPingPong;
        Tone(both, kLoopStepMs, kGapMs);
    }

    void SixteenBit() {
        Voice v;
        v.current = v.start = SamplePosition(base_ + kSine16Offset);
        v.end = v.start + kSinePeriod;
        v.control = kLoop | VoiceSixteenBitData;
        Tone(v, kLongStepMs, kGapMs);
        if (bank_ < 0) return;
        const std::uint32_t bank = static_cast<std::uint32_t>(bank_) * kBankBytes;
        Voice across;
        across.current = across.start = SamplePosition(bank + kBankBytes - 2u * kBankRuleSamples);
        across.end = across.start + 2u * kBankRuleSamples;
        across.control = VoiceSixteenBitData;
        Tone(across, 2u * kBankRuleSamples * 1000u / (kMasterRateHz / kBaseVoices) + kGapMs,
             kGapMs);
    }

    std::uint32_t base_;
    std::int32_t bank_;  // a bank free whole, or -1
    Clock clock_;
    Voice clock_voice_;
    bool ok_ = true;
};

}  // namespace

ProgrammeRoom FindProgrammeRoom(std::uint32_t free, std::uint32_t installed) {
    ProgrammeRoom room;
    std::uint32_t base = (free + 255) & ~0xFFu;
    // The 16-bit sine must not cross a bank's end.
    const std::uint32_t sine16 = base + kSine16Offset;
    const std::uint32_t bank_end = (sine16 | (kBankBytes - 1)) + 1;
    if (sine16 + 4 * kSinePeriod > bank_end) base = bank_end - kSine16Offset;
    if (base + kProgrammeBytes > installed) return room;
    room.fits = true;
    room.base = base;
    const std::uint32_t bank = (base + kProgrammeBytes + kBankBytes - 1) / kBankBytes;
    if ((bank + 1) * kBankBytes <= installed) room.bank = static_cast<std::int32_t>(bank);
    return room;
}

bool PlayProgramme(const ProgrammeRoom& room) {
    Player player(room.base, room.bank);
    return player.Run();
}

}  // namespace kit
