#include "voice_engine.h"

#include "gf1_registers.h"

namespace emulator {
namespace {

constexpr std::int64_t kNsPerSecond = 1'000'000'000;
constexpr std::int64_t kPositionWrap = std::int64_t{1} << 29;  // 1 MB in 1/512 units
constexpr std::int64_t kVolumeUnit = 512;                      // one step of the 12-bit volume
constexpr std::int64_t kNever = -1;

std::int64_t Modulo(std::int64_t value, std::int64_t modulus) {
    std::int64_t r = value % modulus;
    return r < 0 ? r + modulus : r;
}

// (a * b) mod m without overflow for a, b >= 0 and m < 2^31.
std::int64_t MulMod(std::uint64_t a, std::int64_t b, std::int64_t m) {
    return static_cast<std::int64_t>((a % static_cast<std::uint64_t>(m)) *
                                     static_cast<std::uint64_t>(b % m) %
                                     static_cast<std::uint64_t>(m));
}

// Updates until the first one that reaches a bound (1 when already at or past it). A choice: a
// bound is reached at or past it, not only strictly past (docs/card-notes.md, 12.9).
std::int64_t UpdatesToBound(const Track& t, const TrackRules& r) {
    std::int64_t distance = t.backward ? t.position - r.low : r.high - t.position;
    if (distance <= r.step) return 1;
    if (r.step == 0) return kNever;
    return (distance + r.step - 1) / r.step;
}

// Where a loop puts the point, from a position reached by moving past a bound. Looping carries
// the overshoot into the next lap; a bidirectional loop is a triangle wave, laid out here as one
// forward lap [0, L) followed by one backward lap [L, 2L).
void Wrap(Track& t, const TrackRules& r, std::int64_t reached, std::uint64_t more_updates) {
    std::int64_t lap = r.high - r.low;
    if (lap <= 0) {  // empty loop: the point parks at the low bound
        t.position = r.low;
        return;
    }
    if (r.bidirectional) {
        std::int64_t u = t.backward ? lap + (r.high - reached) : reached - r.low;
        u = Modulo(Modulo(u, 2 * lap) + MulMod(more_updates, r.step, 2 * lap), 2 * lap);
        t.backward = u >= lap;
        t.position = t.backward ? r.high - (u - lap) : r.low + u;
    } else if (t.backward) {
        std::int64_t y = Modulo(r.high - reached, lap);
        y = (y + MulMod(more_updates, r.step, lap)) % lap;
        t.position = r.high - y;
    } else {
        std::int64_t x = Modulo(reached - r.low, lap);
        x = (x + MulMod(more_updates, r.step, lap)) % lap;
        t.position = r.low + x;
    }
}

// The rules that apply at the update that reaches a bound; `more_updates` follow it.
TrackOutcome Cross(Track& t, const TrackRules& r, std::int64_t reached,
                   std::uint64_t more_updates) {
    TrackOutcome outcome;
    outcome.crossed = true;
    if (r.loop) {
        Wrap(t, r, reached, more_updates);
    } else if (r.rollover) {
        std::int64_t travel = MulMod(more_updates, r.step, r.wrap);
        t.position = Modulo(reached + (t.backward ? -travel : travel), r.wrap);
    } else {
        // A choice: the point stops on the bound itself, the overshoot dropped
        // (docs/card-notes.md, 12.8).
        t.position = t.backward ? r.low : r.high;
        outcome.stopped = true;
    }
    return outcome;
}

struct VoiceTracks {
    Track wave;
    TrackRules wave_rules;
    Track ramp;
    TrackRules ramp_rules;
    std::uint32_t ramp_period;  // frames per ramp update
};

VoiceTracks TracksOf(const VoiceState& v) {
    namespace c = gf1::control;
    VoiceTracks t{};
    t.wave = {v.current, (v.control & c::kBackward) != 0};
    t.wave_rules = {v.start,
                    v.end,
                    AddressStep(v.frequency),
                    (v.control & c::kLoop) != 0,
                    (v.control & c::kBidirectional) != 0,
                    (v.volume_control & c::kRollover) != 0,
                    kPositionWrap};
    t.ramp = {v.volume, (v.volume_control & c::kBackward) != 0};
    t.ramp_rules = {std::int64_t{v.ramp_start} * 16 * kVolumeUnit,
                    std::int64_t{v.ramp_end} * 16 * kVolumeUnit,
                    std::int64_t{v.ramp_rate & 0x3F} * kVolumeUnit,
                    (v.volume_control & c::kLoop) != 0,
                    (v.volume_control & c::kBidirectional) != 0,
                    false,
                    0};
    t.ramp_period = RampPeriod(v.ramp_rate);
    return t;
}

// Writes a track back into a control byte: direction, and the stop and pending bits the card
// sets itself.
void WriteBackTrack(std::uint8_t& control, const Track& t, TrackOutcome outcome) {
    namespace c = gf1::control;
    control =
        static_cast<std::uint8_t>(t.backward ? control | c::kBackward : control & ~c::kBackward);
    if (outcome.stopped) control |= c::kStopped;
    if (outcome.crossed && (control & c::kIrqEnable) != 0) control |= c::kIrqPending;
}

using gf1::control::Runs;

}  // namespace

std::uint64_t FramesIn(std::int64_t elapsed_ns, std::uint8_t voices) {
    if (elapsed_ns <= 0) return 0;
    // frames = elapsed * 617400 / (voices * 1e9), split so that nothing overflows.
    const auto per = static_cast<std::uint64_t>(voices) * kNsPerSecond;
    const auto e = static_cast<std::uint64_t>(elapsed_ns);
    return e / per * kMasterRateHz + e % per * kMasterRateHz / per;
}

std::int64_t NanosecondsFor(std::uint64_t frames, std::uint8_t voices) {
    // Smallest ns with FramesIn(ns) >= frames: ceil(frames * voices * 1e9 / 617400).
    const std::uint64_t whole = frames / kMasterRateHz;
    const std::uint64_t rest = frames % kMasterRateHz;
    const std::uint64_t scale = static_cast<std::uint64_t>(voices) * kNsPerSecond;
    return static_cast<std::int64_t>(whole * scale +
                                     (rest * scale + kMasterRateHz - 1) / kMasterRateHz);
}

TrackOutcome StepTrack(Track& t, const TrackRules& r) {
    std::int64_t reached = t.backward ? t.position - r.step : t.position + r.step;
    bool past = t.backward ? reached <= r.low : reached >= r.high;
    if (!past) {
        t.position = reached;
        return {};
    }
    return Cross(t, r, reached, 0);
}

TrackOutcome AdvanceTrack(Track& t, const TrackRules& r, std::uint64_t updates) {
    if (updates == 0) return {};
    std::int64_t k = UpdatesToBound(t, r);
    if (k == kNever || static_cast<std::uint64_t>(k) > updates) {
        // No bound in reach: updates * step is less than the distance to it.
        std::int64_t travel = static_cast<std::int64_t>(updates) * r.step;
        t.position += t.backward ? -travel : travel;
        return {};
    }
    std::int64_t travel = k * r.step;
    std::int64_t reached = t.backward ? t.position - travel : t.position + travel;
    return Cross(t, r, reached, updates - static_cast<std::uint64_t>(k));
}

void StepVoiceFrame(VoiceState& voice) {
    VoiceTracks t = TracksOf(voice);
    if (Runs(voice.control)) {
        TrackOutcome outcome = StepTrack(t.wave, t.wave_rules);
        voice.current = static_cast<std::uint32_t>(t.wave.position);
        WriteBackTrack(voice.control, t.wave, outcome);
    }
    if (Runs(voice.volume_control)) {
        voice.ramp_phase %= t.ramp_period;
        if (++voice.ramp_phase >= t.ramp_period) {
            voice.ramp_phase = 0;
            TrackOutcome outcome = StepTrack(t.ramp, t.ramp_rules);
            voice.volume = static_cast<std::uint32_t>(t.ramp.position);
            WriteBackTrack(voice.volume_control, t.ramp, outcome);
        }
        if ((voice.volume_control & gf1::control::kStopped) != 0) voice.ramp_phase = 0;
    }
}

void AdvanceVoice(VoiceState& voice, std::uint64_t frames) {
    // A voice whose wave and ramp both stand still (most voices, most of the time) has nothing to
    // work out: every register read catches its voice up first.
    if (frames == 0 || (!Runs(voice.control) && !Runs(voice.volume_control))) return;
    VoiceTracks t = TracksOf(voice);
    if (Runs(voice.control)) {
        TrackOutcome outcome = AdvanceTrack(t.wave, t.wave_rules, frames);
        voice.current = static_cast<std::uint32_t>(t.wave.position);
        WriteBackTrack(voice.control, t.wave, outcome);
    }
    if (Runs(voice.volume_control)) {
        std::uint64_t counted = voice.ramp_phase % t.ramp_period + frames;
        std::uint64_t updates = counted / t.ramp_period;
        voice.ramp_phase = static_cast<std::uint32_t>(counted % t.ramp_period);
        TrackOutcome outcome = AdvanceTrack(t.ramp, t.ramp_rules, updates);
        voice.volume = static_cast<std::uint32_t>(t.ramp.position);
        WriteBackTrack(voice.volume_control, t.ramp, outcome);
        // A ramp that ends forgets where it was within its period.
        if (outcome.stopped) voice.ramp_phase = 0;
    }
}

std::uint64_t FramesUntilStop(const VoiceState& voice) {
    if (!Runs(voice.control)) return 0;
    VoiceTracks t = TracksOf(voice);
    if (t.wave_rules.loop || t.wave_rules.rollover) return 0;
    std::int64_t k = UpdatesToBound(t.wave, t.wave_rules);
    return k == kNever ? 0 : static_cast<std::uint64_t>(k);
}

}  // namespace emulator
