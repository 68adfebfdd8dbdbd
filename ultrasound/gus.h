// The card library: port and register access, card search, reset and voice control, and card
// memory transfer. Plain procedures over one set of globals per program run. The library prints
// nothing and never ends the program.
//
// Playing a sound takes these calls, in this order (the installed example tone.cpp does it):
//   1. GusInit: searches the ports for the card; BasePort is 0 when none answered.
//   2. GusReset(voices): a card fresh from power-on is held in reset and sounds nothing until it
//      is reset. The reset also sets the number of active voices (14 to 32), which sets the rate
//      at which every voice is stepped (44100 frames a second at 14, fewer with more voices), and
//      stops and silences every voice. Reset once, before any voice is programmed; a reset later
//      stops whatever plays.
//   3. GusPoke: the sound into card memory. The card plays signed 8-bit samples (or signed
//      16-bit little-endian ones on a voice in 16-bit mode); GusPoke writes the bytes as they
//      are, unless ConvertSign is set, which flips each sample's sign bit on the way (for
//      unsigned data such as an 8-bit wave file's).
//   4. For a voice below the active count: GusSetBalance (pan 0 left to 15 right, CentrePan),
//      GusSetVolume (12 bits, 0 to 0xFFF, logarithmic: 0xF00 is half, -6 dB, and every 0x100
//      less halves it again), GusVoiceMode (0: 8-bit data, forward once, no loop),
//      GusSetFrequency (the sound's rate in Hz, turned into the voice's step for the active
//      count, so after the reset), GusSetAddresses (current, start and end addresses in card
//      memory; the voice stops by itself when it reaches the end address).
//   5. GusVoiceStart. The voice plays on its own; GusVoiceActive tells whether it still does.
#pragma once

#include <cstdint>

#include "registers.h"

// The library's names live in its own namespace, gus, with the register map, so that a program
// that includes this header keeps the global namespace to itself.
namespace gus {

// ---- Library state (zero at program start, as every global).
extern std::uint16_t BasePort;    // base port of the card found; 0 = no card
extern std::uint16_t DramSizeKB;  // 1024, 768, 512 or 256; 0 = no card
// The voices the card generates, 14 to 32: read from the card by GusInit, set by GusReset. The
// card's frame rate, and so every voice's pitch, follows from it.
extern std::uint8_t ActiveVoices;
extern bool ActiveVoicesKnown;  // the card is known to run ActiveVoices voices
// The divisor of a rate in Hz that gives the frequency control for ActiveVoices (the entry of
// FreqDivisorTable); set with ActiveVoices.
extern std::uint16_t FreqDivisor;
extern std::uint8_t SelectedVoice;  // 0xFF = none selected yet
// The transfer flags, for GusPoke and GusPeek: ConvertSign flips the sign bit of the bytes moved,
// of every byte, or with SixteenBit of every odd byte only (the high byte of a little-endian
// 16-bit sample). A loader sets them for its data; both are off otherwise.
extern bool ConvertSign;
extern bool SixteenBit;
// Where the last transfer ended inside a 16-bit sample while both flags were on: 2 when it ended
// after a low byte, 1 otherwise.
extern std::uint8_t BytePhase;

// Port addresses for the current base, computed by GusDetect for every base it tries. Each
// port's type says which accesses it takes.
struct GusPorts {
    gus::Port<gus::MixControlOffset.access> MixControlPort;
    gus::Port<gus::VoiceSelectOffset.access> VoiceSelectPort;
    gus::Port<gus::RegisterSelectOffset.access> RegisterSelectPort;
    gus::Port<gus::DataLowOffset.access> DataLowPort;
    gus::Port<gus::DataHighOffset.access> DataHighPort;
    gus::Port<gus::DramDataOffset.access> DramDataPort;
};
extern GusPorts Ports;

// ---- Register primitives. Registers are the typed constants of registers.h, so that a byte
// register cannot be reached as a word.
void GusDelay();
void GusWriteByte(gus::Reg8 reg, std::uint8_t value);
void GusWriteWord(gus::Reg16 reg, std::uint16_t value);
std::uint8_t GusReadByte(gus::Reg8 reg);
std::uint16_t GusReadWord(gus::Reg16 reg);
void GusWriteAddress(gus::AddressPair pair, std::uint32_t address);
std::uint32_t GusReadAddress(gus::AddressPair pair);
void GusSelectVoice(std::uint8_t voice);
void GusVoiceControl(std::uint8_t keep, std::uint8_t set);
void GusVolumeControl(std::uint8_t keep, std::uint8_t set);

// ---- Detection and start-up.
void GusSetPorts(std::uint16_t base);
bool GusDetect();
std::uint16_t GusProbeDram();
// The voice count that the active-voice register's read-back vouches for (registers.h).
gus::VoiceCount GusReadActiveVoices();
bool MegaEmPresent();
void GusInit();

// ---- Card reset and voice control.
// Takes the card out of reset with `voices` active voices (14 to 32), every voice stopped and
// silent. A fresh card is held in reset and makes no sound before this.
void GusReset(std::uint8_t voices);
// Sets `voices` active voices, but only while none of the card's voices runs; true when it did.
bool GusSetVoicesWhenSilent(std::uint8_t voices);
void GusSetMixer(std::int8_t value);
void GusSetBalance(std::uint8_t voice, std::uint8_t pan);
// `volume` is 12 bits (0 to 0xFFF), logarithmic: 256 steps make a factor of two.
void GusSetVolume(std::uint8_t voice, std::uint16_t volume);
// `rate` in Hz, for the active voice count set by GusReset (ActiveVoices).
void GusSetFrequency(std::uint8_t voice, std::uint32_t rate);
void GusVoiceStart(std::uint8_t voice);
void GusVoiceStop(std::uint8_t voice);
void GusVoiceMode(std::uint8_t voice, std::uint8_t mode);
void GusSetAddresses(std::uint8_t voice, std::uint32_t current, std::uint32_t start,
                     std::uint32_t end);
// `pair` is the read form of an address pair (StartAddressRead, EndAddressRead,
// CurrentAddressRead).
std::uint32_t GusReadVoiceAddress(std::uint8_t voice, gus::AddressPair pair);
bool GusVoiceActive(std::uint8_t voice);
void GusRampStart(std::uint8_t voice);
void GusRampStop(std::uint8_t voice);
void GusRampMode(std::uint8_t voice, std::uint8_t mode);
void GusSetRampRate(std::uint8_t voice, std::uint8_t scale, std::uint8_t increment);
void GusSetRampRange(std::uint8_t voice, std::uint16_t low, std::uint16_t high);
void GusVoiceReset(std::uint8_t voice);

// ---- Card memory transfer. The card's samples are signed; with ConvertSign set, GusPoke flips
// the sign bit of each sample it writes (of every byte, or with SixteenBit of each odd one).
void GusPoke(std::uint32_t address, const std::uint8_t* buffer, std::uint16_t count);
void GusPeek(std::uint32_t address, std::uint8_t* buffer, std::uint16_t count);
void GusPokeByte(std::uint32_t address, std::uint8_t value);
std::uint8_t GusPeekByte(std::uint32_t address);
// `count` bytes from `address` on, each read as GusPeekByte reads it (its whole address first).
void GusPeekBytes(std::uint32_t address, std::uint8_t* buffer, std::uint16_t count);

// ---- Shared text helper: five upper-case hexadecimal digits of address bits 19..0.
struct HexAddressText {
    char digits[6];  // NUL-terminated
};
HexAddressText HexAddress(std::uint32_t value);

}  // namespace gus

// The system's own sources are written with the library's names unqualified, as the programs
// for the card's own platform know them (GusInit, BasePort): their build defines
// ULTRA_LIBRARY_NAMES_UNQUALIFIED. A program that includes the installed header writes
// gus::GusInit, or brings the names in itself.
#ifdef ULTRA_LIBRARY_NAMES_UNQUALIFIED
// One line of names for each part of the library, in the order of this header.
// clang-format off
using gus::ActiveVoices, gus::ActiveVoicesKnown, gus::BasePort, gus::BytePhase, gus::ConvertSign,
    gus::DramSizeKB, gus::FreqDivisor, gus::FreqDivisorTable, gus::Ports, gus::SelectedVoice,
    gus::SixteenBit;
using gus::GusPorts, gus::HexAddress, gus::HexAddressText, gus::MegaEmPresent;
using gus::GusDelay, gus::GusWriteByte, gus::GusWriteWord, gus::GusReadByte, gus::GusReadWord,
    gus::GusWriteAddress, gus::GusReadAddress, gus::GusSelectVoice, gus::GusVoiceControl,
    gus::GusVolumeControl;
using gus::GusSetPorts, gus::GusDetect, gus::GusProbeDram, gus::GusReadActiveVoices, gus::GusInit;
using gus::GusReset, gus::GusSetVoicesWhenSilent, gus::GusSetMixer, gus::GusSetBalance,
    gus::GusSetVolume, gus::GusSetFrequency, gus::GusVoiceStart, gus::GusVoiceStop,
    gus::GusVoiceMode, gus::GusSetAddresses, gus::GusReadVoiceAddress, gus::GusVoiceActive,
    gus::GusRampStart, gus::GusRampStop, gus::GusRampMode, gus::GusSetRampRate,
    gus::GusSetRampRange, gus::GusVoiceReset;
using gus::GusPoke, gus::GusPeek, gus::GusPokeByte, gus::GusPeekByte, gus::GusPeekBytes;
// clang-format on
#endif
