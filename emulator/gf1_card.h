// The emulated card as its ports see it: decodes port accesses into register reads and writes,
// keeps the data latch and card memory, and brings voices up to date before anything reads or
// changes them. All state lives in a CardState that the caller owns (in memory or mapped from a
// file); any number of cards can exist side by side.
//
// Time is an input. Nothing here reads a clock: the port functions take a CardClock and ask it
// for the time only when the access depends on it (voice registers, the active-voice count, the
// reset register, the interrupt registers). Card memory and its address registers never ask.
#pragma once

#include <cstdint>
#include <optional>

#include "card_state.h"
#include "card_time.h"
#include "gf1_registers.h"
#include "memory_ports.h"

namespace emulator {

class CardClock {
  public:
    // Nanoseconds on a time line shared by everything that uses the card (for the host:
    // CLOCK_REALTIME, so that separate program runs agree).
    virtual std::int64_t NowNs() = 0;

  protected:
    ~CardClock() = default;
};

// A clock that moves only when told to, for tests and tools.
class ManualClock final : public CardClock {
  public:
    explicit ManualClock(std::int64_t start_ns = 0) : now_ns_(start_ns) {}
    std::int64_t NowNs() override {
        ++reads_;
        return now_ns_;
    }
    void Set(std::int64_t ns) { now_ns_ = ns; }
    void AdvanceNs(std::int64_t ns) { now_ns_ += ns; }
    std::uint64_t reads() const { return reads_; }

  private:
    std::int64_t now_ns_;
    std::uint64_t reads_ = 0;
};

class Gf1Card {
  public:
    explicit Gf1Card(CardState& state) : state_(state) {}

    CardState& state() { return state_; }
    const CardState& state() const { return state_; }

    // Port accesses. A 16-bit access to port p carries its low byte at p, its high byte at p + 1.
    // The accesses of memory transfers and dumps go the card's fast paths (memory_ports.h).
    std::uint8_t InByte(std::uint16_t port, CardClock& clock) {
        std::uint8_t value;
        if (FastInByte(state_, port, value)) return value;
        return InByteSlow(port, clock);
    }
    void OutByte(std::uint16_t port, std::uint8_t value, CardClock& clock) {
        if (!FastOutByte(state_, port, value)) OutByteSlow(port, value, clock);
    }
    std::uint16_t InWord(std::uint16_t port, CardClock& clock);
    void OutWord(std::uint16_t port, std::uint16_t value, CardClock& clock) {
        if (!FastOutWord(state_, port, value)) OutWordSlow(port, value, clock);
    }

    // Card time now: the clock plus the card's offset, never earlier than before.
    std::int64_t Now(CardClock& clock) {
        const std::int64_t now = CardTimeAt(state_, clock.NowNs());
        state_.last_time_ns = now;
        return now;
    }
    // Moves the card's own time forward, as if `ns` had passed.
    void AdvanceClock(std::int64_t ns) { state_.clock_offset_ns += ns; }
    // The global frame at card time `now_ns` (frozen while the card is held in reset): as
    // CardFrameAt, with the last count kept. Here, as a voice access asks it, with Now and
    // Materialise: inline, these are most of the work of one.
    std::uint64_t FrameAt(std::int64_t now_ns) const {
        if ((state_.reset & gf1::reset::kRun) == 0) return state_.epoch_frame;
        const std::int64_t span = now_ns - state_.epoch_time_ns;
        const std::uint8_t voices = EffectiveVoices(state_.active_field);
        if (span != span_ns_ || voices != span_voices_) {
            span_ns_ = span;
            span_voices_ = voices;
            span_frames_ = FramesIn(span, voices);
        }
        return state_.epoch_frame + span_frames_;
    }
    std::uint8_t ActiveVoiceCount() const { return EffectiveVoicesOf(state_); }
    // Brings every voice up to card time now (for inspection).
    void Settle(CardClock& clock);

    static std::uint8_t EffectiveVoicesOf(const CardState& state);

  private:
    std::uint16_t OffsetOf(std::uint16_t port) const { return PortOffsetOf(state_, port); }

    std::uint8_t InByteSlow(std::uint16_t port, CardClock& clock);
    void OutByteSlow(std::uint16_t port, std::uint8_t value, CardClock& clock);
    void OutWordSlow(std::uint16_t port, std::uint16_t value, CardClock& clock);

    struct RegisterValue {
        bool readable = false;
        bool sixteen_bit = false;
        std::uint16_t value = 0;
    };
    RegisterValue ReadRegister(CardClock& clock);
    // A global register's read form; nothing for a register without one.
    std::optional<std::uint16_t> ReadGlobalRegister(std::uint8_t reg, CardClock& clock);
    // Reads the interrupt source, taking away the flags it reports.
    std::uint8_t TakeIrqSource(CardClock& clock);
    void WriteRegister(std::uint16_t latch, CardClock& clock);
    void WriteVoiceRegister(VoiceState& voice, std::uint8_t reg, std::uint16_t latch);
    void WriteReset(std::uint8_t value, std::int64_t now);

    VoiceState& SelectedVoice() { return state_.voices[state_.voice_select & 0x1F]; }
    std::uint8_t SelectedVoiceIndex() const { return state_.voice_select & 0x1F; }
    void Materialise(std::uint8_t index, std::uint64_t frame) {
        VoiceState& voice = state_.voices[index];
        // Voices above the active count are not processed by the card at all; they do not catch
        // up later either, when the count is raised.
        if (frame > voice.frame && index < ActiveVoiceCount())
            AdvanceVoice(voice, frame - voice.frame);
        voice.frame = frame;
    }
    void MaterialiseAll(std::uint64_t frame);
    // Counts a change just made to a voice and keeps the voice as it is now in its history.
    void KeepChange(std::uint8_t voice);
    // Brings all voices to `now` and starts a new epoch there; the caller then changes the rate
    // or the run bit.
    void BeginEpoch(std::int64_t now);

    CardState& state_;
    // The frames in the span FrameAt last counted: a run asks again and again for the same time
    // while its clock keeps a reading.
    mutable std::int64_t span_ns_ = -1;
    mutable std::uint8_t span_voices_ = 0;
    mutable std::uint64_t span_frames_ = 0;
};

}  // namespace emulator
