#include "gf1_card.h"

#include "card_time.h"
#include "voice_engine.h"

namespace emulator {
namespace {

using gf1::Number;
using gf1::Offset;
using gf1::PortOffset;
using gf1::Register;

bool IsVoiceWrite(std::uint8_t reg) {
    return reg <= gf1::kLastVoiceRegister;
}
bool IsVoiceRead(std::uint8_t reg) {
    return reg >= gf1::kReadForm && reg <= (gf1::kReadForm | gf1::kLastVoiceRegister);
}

bool IsSixteenBit(std::uint8_t reg) {
    switch (static_cast<Register>(reg & ~gf1::kReadForm)) {
        case Register::kFrequency:
        case Register::kStartHigh:
        case Register::kStartLow:
        case Register::kEndHigh:
        case Register::kEndLow:
        case Register::kVolume:
        case Register::kCurrentHigh:
        case Register::kCurrentLow:
            return IsVoiceWrite(reg) || IsVoiceRead(reg);
        case Register::kDmaStart:
        case Register::kDramAddressLow:
            return true;
        default:
            return false;
    }
}

std::uint16_t HighWord(std::uint32_t packed) {
    return static_cast<std::uint16_t>(packed >> 16);
}
std::uint16_t LowWord(std::uint32_t packed) {
    return static_cast<std::uint16_t>(packed);
}
std::uint32_t WithHigh(std::uint32_t packed, std::uint16_t high) {
    return ((high & gf1::kAddressHighMask) << 16) | (packed & 0xFFFF);
}
std::uint32_t WithLow(std::uint32_t packed, std::uint16_t low) {
    return (packed & 0xFFFF0000u) | low;
}

using gf1::control::Runs;

// What a voice register's read number shows of the voice.
std::uint16_t VoiceRegisterValue(const VoiceState& v, std::uint8_t reg) {
    switch (static_cast<Register>(reg & ~gf1::kReadForm)) {
        case Register::kVoiceControl:
            return v.control;
        case Register::kFrequency:
            return v.frequency;
        case Register::kStartHigh:
            return HighWord(v.start);
        case Register::kStartLow:
            return LowWord(v.start);
        case Register::kEndHigh:
            return HighWord(v.end);
        case Register::kEndLow:
            return LowWord(v.end);
        case Register::kRampRate:
            return v.ramp_rate;
        case Register::kRampStart:
            return v.ramp_start;
        case Register::kRampEnd:
            return v.ramp_end;
        case Register::kVolume:
            // The 12-bit volume in bits 15..4, bits 3..0 reading 0 (docs/card-notes.md, 6.1).
            return static_cast<std::uint16_t>(v.volume / 512 << 4);
        case Register::kCurrentHigh:
            return HighWord(v.current);
        case Register::kCurrentLow:
            return LowWord(v.current);
        case Register::kPan:
            return v.pan;
        default:
            return v.volume_control;
    }
}

}  // namespace

std::uint8_t Gf1Card::EffectiveVoicesOf(const CardState& state) {
    return EffectiveVoices(state.active_field);
}

void Gf1Card::KeepChange(std::uint8_t index) {
    VoiceState& voice = state_.voices[index];
    ++voice.changes;
    state_.history[index].after[voice.changes % kVoiceHistory] = voice;
}

void Gf1Card::MaterialiseAll(std::uint64_t frame) {
    for (std::uint8_t i = 0; i < kVoiceCount; ++i) Materialise(i, frame);
}

void Gf1Card::BeginEpoch(std::int64_t now) {
    std::uint64_t frame = FrameAt(now);
    MaterialiseAll(frame);
    state_.epoch_frame = frame;
    state_.epoch_time_ns = now;
}

void Gf1Card::Settle(CardClock& clock) {
    MaterialiseAll(FrameAt(Now(clock)));
}

std::uint8_t Gf1Card::InByteSlow(std::uint16_t port, CardClock& clock) {
    const std::uint16_t offset = OffsetOf(port);
    switch (offset) {
        // A choice: the selections read back as written (docs/card-notes.md, 12.6).
        case Offset(PortOffset::kVoiceSelect):
            return state_.voice_select;
        case Offset(PortOffset::kRegisterSelect):
            return state_.register_select;
        case Offset(PortOffset::kDataLow): {
            RegisterValue r = ReadRegister(clock);
            if (!r.readable) return static_cast<std::uint8_t>(state_.data_latch);
            // A choice: an 8-bit register shows on both ports (docs/card-notes.md, 12.4).
            return static_cast<std::uint8_t>(r.value);
        }
        case Offset(PortOffset::kDataHigh): {
            RegisterValue r = ReadRegister(clock);
            if (!r.readable) return static_cast<std::uint8_t>(state_.data_latch >> 8);
            return static_cast<std::uint8_t>(r.sixteen_bit ? r.value >> 8 : r.value);
        }
        case Offset(PortOffset::kIrqStatus): {
            // A choice: only the voices' two bits, nothing else raises one (docs/card-notes.md,
            // 12.16).
            MaterialiseAll(FrameAt(Now(clock)));
            std::uint8_t status = 0;
            for (const VoiceState& v : state_.voices) {
                if ((v.control & gf1::control::kIrqPending) != 0) status |= gf1::kIrqStatusWave;
                if ((v.volume_control & gf1::control::kIrqPending) != 0)
                    status |= gf1::kIrqStatusRamp;
            }
            return status;
        }
        default:
            // The write-only mix control port, ports the card leaves alone and every port of
            // another base: nothing drives the bus (docs/card-notes.md, 1.1; a choice for the
            // card's own ports, 12.5).
            return gf1::kUndecoded;
    }
}

std::uint16_t Gf1Card::InWord(std::uint16_t port, CardClock& clock) {
    if (OffsetOf(port) == Offset(PortOffset::kDataLow)) {
        RegisterValue r = ReadRegister(clock);
        if (!r.readable) return state_.data_latch;
        if (r.sixteen_bit) return r.value;
        return static_cast<std::uint16_t>(r.value << 8 | r.value);
    }
    std::uint8_t low = InByte(port, clock);
    std::uint8_t high = InByte(static_cast<std::uint16_t>(port + 1), clock);
    return static_cast<std::uint16_t>(high << 8 | low);
}

void Gf1Card::OutByteSlow(std::uint16_t port, std::uint8_t value, CardClock& clock) {
    switch (OffsetOf(port)) {
        case Offset(PortOffset::kMixControl):
            state_.mix_control = value;
            return;
        case Offset(PortOffset::kDataLow):
            // A byte here only fills the latch; the write to the high port commits it.
            state_.data_latch = static_cast<std::uint16_t>((state_.data_latch & 0xFF00) | value);
            return;
        case Offset(PortOffset::kDataHigh):
            state_.data_latch =
                static_cast<std::uint16_t>((state_.data_latch & 0x00FF) | value << 8);
            WriteRegister(state_.data_latch, clock);
            return;
        default:
            return;
    }
}

void Gf1Card::OutWordSlow(std::uint16_t port, std::uint16_t value, CardClock& clock) {
    if (OffsetOf(port) == Offset(PortOffset::kDataLow)) {
        state_.data_latch = value;
        WriteRegister(value, clock);
        return;
    }
    OutByte(port, static_cast<std::uint8_t>(value), clock);
    OutByte(static_cast<std::uint16_t>(port + 1), static_cast<std::uint8_t>(value >> 8), clock);
}

Gf1Card::RegisterValue Gf1Card::ReadRegister(CardClock& clock) {
    const std::uint8_t reg = state_.register_select;
    const bool sixteen_bit = IsSixteenBit(reg);
    if (IsVoiceRead(reg)) {
        Materialise(SelectedVoiceIndex(), FrameAt(Now(clock)));
        return {true, sixteen_bit, VoiceRegisterValue(SelectedVoice(), reg)};
    }
    const std::optional<std::uint16_t> global = ReadGlobalRegister(reg, clock);
    return {global.has_value(), sixteen_bit, global.value_or(0)};
}

std::optional<std::uint16_t> Gf1Card::ReadGlobalRegister(std::uint8_t reg, CardClock& clock) {
    switch (static_cast<Register>(reg)) {
        case Register::kActiveVoicesRead:
            // A choice: bits 7..5 read as 1 beside the field as written, not the count it gives
            // (docs/card-notes.md, 12.2;
            // CardPorts.ActiveVoiceRegisterReadsE0WithTheFieldAsWritten).
            return gf1::kActiveVoicesReadBits | state_.active_field;
        case Register::kReset:
            return state_.reset;
        case Register::kDmaControl:
            // The read form shows the terminal-count interrupt in bit 6 (docs/card-notes.md,
            // 11.3). A choice: this card runs no DMA and never raises it (12.15).
            return state_.dma_control & ~gf1::kDmaIrqPending;
        case Register::kSampleControl:
            // Bit 6 is its interrupt pending, likewise never raised (docs/card-notes.md, 12.15).
            return state_.sample_control & ~gf1::kDmaIrqPending;
        case Register::kTimerControl:
            return state_.timer_control;
        case Register::kIrqSource:
            return TakeIrqSource(clock);
        default:
            // No read form (the DRAM address, write numbers of voice registers, ...). A choice:
            // the ports show the data latch (docs/card-notes.md, 12.3;
            // CardPorts.RegistersWithoutReadFormShowTheDataLatch).
            return std::nullopt;
    }
}

std::uint8_t Gf1Card::TakeIrqSource(CardClock& clock) {
    // The lowest voice with an interrupt pending; reading takes its flags away, and with none
    // pending bits 7 and 6 read as 1 (docs/card-notes.md, 11.3;
    // CardPorts.IrqSourceReportsTheLowestPendingVoiceOnceAndIdlesAtE0).
    MaterialiseAll(FrameAt(Now(clock)));
    for (std::uint8_t i = 0; i < kVoiceCount; ++i) {
        VoiceState& v = state_.voices[i];
        const bool wave = (v.control & gf1::control::kIrqPending) != 0;
        const bool ramp = (v.volume_control & gf1::control::kIrqPending) != 0;
        if (!wave && !ramp) continue;
        v.control &= static_cast<std::uint8_t>(~gf1::control::kIrqPending);
        v.volume_control &= static_cast<std::uint8_t>(~gf1::control::kIrqPending);
        return static_cast<std::uint8_t>(gf1::kIrqSourceFixed | i |
                                         (wave ? 0 : gf1::kIrqSourceNoWave) |
                                         (ramp ? 0 : gf1::kIrqSourceNoRamp));
    }
    return gf1::kIrqSourceIdle;
}

void Gf1Card::WriteRegister(std::uint16_t latch, CardClock& clock) {
    const std::uint8_t reg = state_.register_select;
    // An 8-bit register takes the high byte: the byte written to the high port, or the high
    // half of a word written to the low port.
    const auto byte = static_cast<std::uint8_t>(latch >> 8);
    // A choice: voice registers take writes while the card is held in reset too
    // (docs/card-notes.md, 12.12).
    if (IsVoiceWrite(reg)) {
        const std::uint8_t index = SelectedVoiceIndex();
        Materialise(index, FrameAt(Now(clock)));
        VoiceState& voice = state_.voices[index];
        const bool ran = Runs(voice.control);
        WriteVoiceRegister(voice, reg, latch);
        if (ran || Runs(voice.control)) KeepChange(index);
        return;
    }
    switch (static_cast<Register>(reg)) {
        case Register::kActiveVoices: {
            BeginEpoch(Now(clock));
            state_.active_field = byte & gf1::kActiveVoicesField;
            return;
        }
        case Register::kReset:
            WriteReset(byte, Now(clock));
            return;
        case Register::kDramAddressLow:
            state_.dram_address_low = latch;
            return;
        case Register::kDramAddressHigh:
            state_.dram_address_high = byte;
            return;
        case Register::kDmaControl:
            state_.dma_control = byte;
            return;
        case Register::kDmaStart:
            state_.dma_start = latch;
            return;
        case Register::kTimerControl:
            state_.timer_control = byte;
            return;
        case Register::kTimer1:
            state_.timer1 = byte;
            return;
        case Register::kTimer2:
            state_.timer2 = byte;
            return;
        case Register::kSampleRate:
            state_.sample_rate = byte;
            return;
        case Register::kSampleControl:
            state_.sample_control = byte;
            return;
        default:
            return;  // read-only or unknown: ignored
    }
}

void Gf1Card::WriteVoiceRegister(VoiceState& v, std::uint8_t reg, std::uint16_t latch) {
    const auto byte = static_cast<std::uint8_t>(latch >> 8);
    switch (static_cast<Register>(reg)) {
        case Register::kVoiceControl:
        case Register::kVolumeControl: {
            std::uint8_t& control =
                reg == Number(Register::kVoiceControl) ? v.control : v.volume_control;
            // A choice: the pending bit cannot be set from outside; writing it as 1 keeps it, as
            // 0 clears it (docs/card-notes.md, 12.11).
            const std::uint8_t pending = control & byte & gf1::control::kIrqPending;
            control = static_cast<std::uint8_t>((byte & ~gf1::control::kIrqPending) | pending);
            return;
        }
        case Register::kFrequency:
            v.frequency = latch;
            return;
        case Register::kStartHigh:
            v.start = WithHigh(v.start, latch);
            return;
        case Register::kStartLow:
            v.start = WithLow(v.start, latch & gf1::kBoundLowMask);
            return;
        case Register::kEndHigh:
            v.end = WithHigh(v.end, latch);
            return;
        case Register::kEndLow:
            v.end = WithLow(v.end, latch & gf1::kBoundLowMask);
            return;
        case Register::kRampRate:
            v.ramp_rate = byte;
            v.ramp_phase = 0;
            return;
        case Register::kRampStart:
            v.ramp_start = byte;
            return;
        case Register::kRampEnd:
            v.ramp_end = byte;
            return;
        case Register::kVolume:
            v.volume = static_cast<std::uint32_t>(latch >> 4) * 512;
            return;
        case Register::kCurrentHigh:
            v.current = WithHigh(v.current, latch);
            return;
        case Register::kCurrentLow:
            v.current = WithLow(v.current, latch);
            return;
        case Register::kPan:
            v.pan = byte & 0x0F;
            return;
        default:
            return;
    }
}

void Gf1Card::WriteReset(std::uint8_t value, std::int64_t now) {
    namespace r = gf1::reset;
    const bool was_running = (state_.reset & r::kRun) != 0;
    const bool runs = (value & r::kRun) != 0;
    BeginEpoch(now);
    std::uint8_t stored = value & r::kMask;
    // Entering reset, or leaving it, clears the output and interrupt enables: they stick only
    // when written again while the card runs (docs/card-notes.md, 11.1). A choice: entering
    // reset stops every voice and ramp and sets the fewest voices (12.12).
    if (!runs || !was_running) stored &= r::kRun;
    state_.reset = stored;
    if (runs) return;
    for (std::uint8_t i = 0; i < kVoiceCount; ++i) {
        VoiceState& v = state_.voices[i];
        const bool ran = Runs(v.control);
        v.control = gf1::control::kStopped;
        v.volume_control = gf1::control::kStopped;
        v.volume = 0;
        v.ramp_phase = 0;
        if (ran) KeepChange(i);
    }
    state_.active_field = kFewestVoices - 1;
}

}  // namespace emulator
