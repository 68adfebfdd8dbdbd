// Card reset, the mix control, and the programming of single voices. The per-voice setters write
// their registers directly, with no settling delay; only the reset waits.
#include "gus.h"
#include "gus_io.h"

namespace gus {

namespace {
void WriteAndSettle(Reg8 reg, std::uint8_t value) {
    GusWriteByte(reg, value);
    GusDelay();
}
}  // namespace

void GusReset(std::uint8_t voices) {
    WriteAndSettle(ResetReg, ResetHeld);
    WriteAndSettle(ResetReg, ResetRun);
    WriteAndSettle(DramDmaControl, 0x00);
    WriteAndSettle(TimerControl, 0x00);
    WriteAndSettle(SamplingControl, 0x00);
    ActiveVoices = voices;
    ActiveVoicesKnown = true;
    FreqDivisor = FreqDivisorTable[voices - 1];
    WriteAndSettle(ActiveVoicesReg, ActiveVoicesValue(voices));
    // Every voice the card has, not only the active ones: a later reset to more voices must not
    // wake a voice that an earlier run left programmed.
    for (std::uint8_t voice = 0; voice < CardVoices; ++voice) {
        GusSelectVoice(voice);
        GusDelay();
        GusWriteByte(VoiceControl, VoiceStopped);
        GusWriteByte(VolumeControl, RampStopped);
        GusWriteWord(FrequencyControl, 0);
        GusWriteWord(StartAddress.High(), 0);
        GusWriteWord(StartAddress.Low(), 0);
        GusWriteWord(EndAddress.High(), 0);
        GusWriteWord(EndAddress.Low(), 0);
        GusWriteByte(RampStart, 0);
        GusWriteByte(RampEnd, 0);
        GusWriteWord(CurrentVolume, 0);
        GusWriteWord(CurrentAddress.High(), 0);
        GusWriteWord(CurrentAddress.Low(), 0);
        GusWriteByte(RampRate, 0);
        GusWriteByte(PanPosition, CentrePan);
    }
    WriteAndSettle(ResetReg, ResetRunWithOutput);
}

// The frame rate follows the voice count (docs/card-notes.md, 8), and every running voice's
// pitch with it: the count changes only while no voice runs (all of the card's voices are looked
// at, since which of them the card generates is what is not known), so no sounding sample is
// ever retuned.
bool GusSetVoicesWhenSilent(std::uint8_t voices) {
    for (std::uint8_t voice = 0; voice < CardVoices; ++voice)
        if (GusVoiceActive(voice)) return false;
    ActiveVoices = voices;
    ActiveVoicesKnown = true;
    FreqDivisor = FreqDivisorTable[voices - 1];
    WriteAndSettle(ActiveVoicesReg, ActiveVoicesValue(voices));
    return true;
}

void GusSetMixer(std::int8_t value) {
    OutByte(Ports.MixControlPort, MixControlValue(value));
}

void GusSetBalance(std::uint8_t voice, std::uint8_t pan) {
    GusSelectVoice(voice);
    GusWriteByte(PanPosition, pan);
}

void GusSetVolume(std::uint8_t voice, std::uint16_t volume) {
    GusSelectVoice(voice);
    GusWriteWord(CurrentVolume, VolumeValue(volume));
}

void GusSetFrequency(std::uint8_t voice, std::uint32_t rate) {
    GusSelectVoice(voice);
    GusWriteWord(FrequencyControl, FrequencyValue(rate, FreqDivisor));
}

void GusVoiceStart(std::uint8_t voice) {
    GusSelectVoice(voice);
    GusVoiceControl(KeepAllButRun, 0x00);
}

void GusVoiceStop(std::uint8_t voice) {
    GusSelectVoice(voice);
    GusVoiceControl(KeepAllButRun, VoiceStopped);
}

// The mode is ORed in whole: bits outside those the keep mask clears are set too.
void GusVoiceMode(std::uint8_t voice, std::uint8_t mode) {
    GusSelectVoice(voice);
    GusVoiceControl(VoiceModeKeep, mode);
}

void GusSetAddresses(std::uint8_t voice, std::uint32_t current, std::uint32_t start,
                     std::uint32_t end) {
    GusSelectVoice(voice);
    GusWriteAddress(CurrentAddress, current);
    GusWriteAddress(StartAddress, start);
    GusWriteAddress(EndAddress, end);
}

std::uint32_t GusReadVoiceAddress(std::uint8_t voice, AddressPair pair) {
    GusSelectVoice(voice);
    return GusReadAddress(pair);
}

bool GusVoiceActive(std::uint8_t voice) {
    GusSelectVoice(voice);
    return (GusReadByte(VoiceControlRead) & RunBits) == 0;
}

void GusRampStart(std::uint8_t voice) {
    GusSelectVoice(voice);
    GusVolumeControl(KeepAllButRun, 0x00);
}

void GusRampStop(std::uint8_t voice) {
    GusSelectVoice(voice);
    GusVolumeControl(KeepAllButRun, RampStopped);
}

void GusRampMode(std::uint8_t voice, std::uint8_t mode) {
    GusSelectVoice(voice);
    GusVolumeControl(RampModeKeep, mode);
}

void GusSetRampRate(std::uint8_t voice, std::uint8_t scale, std::uint8_t increment) {
    GusSelectVoice(voice);
    GusWriteByte(RampRate, RampRateValue(scale, increment));
}

void GusSetRampRange(std::uint8_t voice, std::uint16_t low, std::uint16_t high) {
    GusSelectVoice(voice);
    GusWriteByte(RampStart, RampLimitValue(low));
    GusWriteByte(RampEnd, RampLimitValue(high));
}

void GusVoiceReset(std::uint8_t voice) {
    GusVoiceStop(voice);
    GusRampStop(voice);
    GusRampMode(voice, 0);
    GusSetRampRange(voice, 0, 0);
    GusSetRampRate(voice, 0, 0);
    GusVoiceMode(voice, 0);
    GusSetFrequency(voice, 0);
    GusSetBalance(voice, CentrePan);
    GusSetVolume(voice, 0);
    GusSetAddresses(voice, 0, 0, 0);
}

}  // namespace gus
