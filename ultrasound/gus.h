// The card library: port and register access, card search, reset and voice control, and card
// memory transfer. Plain procedures over one set of globals per program run. The library prints
// nothing and never ends the program.
#pragma once

#include <cstdint>

// ---- Library state (zero at program start, as every global).
extern std::uint16_t BasePort;    // base port of the card found; 0 = no card
extern std::uint16_t DramSizeKB;  // 1024, 768, 512 or 256; 0 = no card
extern std::uint8_t ActiveVoices;
extern std::uint16_t FreqDivisor;
extern std::uint8_t SelectedVoice;  // 0xFF = none selected yet
extern bool ConvertSign;
extern bool SixteenBit;
extern std::uint8_t BytePhase;

// Port addresses for the current base, computed by GusDetect for every base it tries.
struct GusPorts {
    std::uint16_t MixControlPort;
    std::uint16_t VoiceSelectPort;
    std::uint16_t RegisterSelectPort;
    std::uint16_t DataLowPort;
    std::uint16_t DataHighPort;
    std::uint16_t DramDataPort;
};
extern GusPorts Ports;

extern const std::uint16_t FreqDivisorTable[32];

// ---- Register primitives.
void GusDelay();
void GusWriteByte(std::uint8_t reg, std::uint8_t value);
void GusWriteWord(std::uint8_t reg, std::uint16_t value);
std::uint8_t GusReadByte(std::uint8_t reg);
std::uint16_t GusReadWord(std::uint8_t reg);
void GusWriteAddress(std::uint8_t reg, std::uint32_t address);
std::uint32_t GusReadAddress(std::uint8_t reg);
void GusSelectVoice(std::uint8_t voice);
void GusVoiceControl(std::uint8_t keep, std::uint8_t set);
void GusVolumeControl(std::uint8_t keep, std::uint8_t set);

// ---- Detection and start-up.
void GusSetPorts(std::uint16_t base);
bool GusDetect();
std::uint16_t GusProbeDram();
std::uint8_t GusReadActiveVoices();
bool MegaEmPresent();
void GusInit();

// ---- Card reset and voice control.
void GusReset(std::uint8_t voices);
void GusSetMixer(std::int8_t value);
void GusSetBalance(std::uint8_t voice, std::uint8_t pan);
void GusSetVolume(std::uint8_t voice, std::uint16_t volume);
void GusSetFrequency(std::uint8_t voice, std::uint32_t rate);
void GusVoiceStart(std::uint8_t voice);
void GusVoiceStop(std::uint8_t voice);
void GusVoiceMode(std::uint8_t voice, std::uint8_t mode);
void GusSetAddresses(std::uint8_t voice, std::uint32_t current, std::uint32_t start,
                     std::uint32_t end);
std::uint32_t GusReadVoiceAddress(std::uint8_t voice, std::uint8_t reg);
bool GusVoiceActive(std::uint8_t voice);
void GusRampStart(std::uint8_t voice);
void GusRampStop(std::uint8_t voice);
void GusRampMode(std::uint8_t voice, std::uint8_t mode);
void GusSetRampRate(std::uint8_t voice, std::uint8_t scale, std::uint8_t increment);
void GusSetRampRange(std::uint8_t voice, std::uint16_t low, std::uint16_t high);
void GusVoiceReset(std::uint8_t voice);

// ---- Card memory transfer.
void GusPoke(std::uint32_t address, const std::uint8_t* buffer, std::uint16_t count);
void GusPeek(std::uint32_t address, std::uint8_t* buffer, std::uint16_t count);
void GusPokeByte(std::uint32_t address, std::uint8_t value);
std::uint8_t GusPeekByte(std::uint32_t address);

// ---- Shared text helper: five upper-case hexadecimal digits of address bits 19..0.
struct HexAddressText {
    char digits[6];  // NUL-terminated
};
HexAddressText HexAddress(std::uint32_t value);
