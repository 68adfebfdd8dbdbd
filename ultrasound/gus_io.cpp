// Library state and the register primitives on which every other operation is built.
#include "gus_io.h"

#include "gus.h"

namespace gus {

std::uint16_t BasePort;
std::uint16_t DramSizeKB;
std::uint8_t ActiveVoices;
bool ActiveVoicesKnown;
std::uint16_t FreqDivisor;
std::uint8_t SelectedVoice;
bool ConvertSign;
bool SixteenBit;
std::uint8_t BytePhase;
GusPorts Ports;

namespace {
// Reading the DRAM port is a bus cycle of known length on every card; 80 of them give the card
// the settling time it needs after a reset-register write, without a timer.
constexpr int kDelayReads = 80;

inline void Select(std::uint8_t number) {
    OutByte(Ports.RegisterSelectPort, number);
}
}  // namespace

void GusDelay() {
    for (int i = 0; i < kDelayReads; ++i) (void)InByte(Ports.DramDataPort);
}

void GusWriteByte(Reg8 reg, std::uint8_t value) {
    Select(reg.number);
    OutByte(Ports.DataHighPort, value);
}

void GusWriteWord(Reg16 reg, std::uint16_t value) {
    Select(reg.number);
    OutWord(Ports.DataLowPort, value);
}

std::uint8_t GusReadByte(Reg8 reg) {
    Select(reg.number);
    return InByte(Ports.DataHighPort);
}

std::uint16_t GusReadWord(Reg16 reg) {
    Select(reg.number);
    return InWord(Ports.DataLowPort);
}

void GusWriteAddress(AddressPair pair, std::uint32_t address) {
    GusWriteWord(pair.High(), PackAddressHigh(address));
    GusWriteWord(pair.Low(), PackAddressLow(address));
}

std::uint32_t GusReadAddress(AddressPair pair) {
    const std::uint16_t high = GusReadWord(pair.High());
    const std::uint16_t low = GusReadWord(pair.Low());
    return UnpackAddress(high, low);
}

void GusSelectVoice(std::uint8_t voice) {
    if (voice == SelectedVoice) return;
    SelectedVoice = voice;
    OutByte(Ports.VoiceSelectPort, voice);
}

void GusVoiceControl(std::uint8_t keep, std::uint8_t set) {
    const std::uint8_t value = GusReadByte(VoiceControlRead);
    GusWriteByte(VoiceControl, static_cast<std::uint8_t>((value & keep) | set));
}

void GusVolumeControl(std::uint8_t keep, std::uint8_t set) {
    const std::uint8_t value = GusReadByte(VolumeControlRead);
    GusWriteByte(VolumeControl, static_cast<std::uint8_t>((value & keep) | set));
}

}  // namespace gus
