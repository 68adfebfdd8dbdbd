// Moving bytes between program memory and card memory by programmed I/O, one byte at a time.
// The card does not advance its DRAM address by itself (docs/card-notes.md, 9), so the address
// goes out before every byte; register 0x43 stays selected for the whole loop and is selected
// again only after a 64 KB boundary, where register 0x44 takes the carry.
#include "gus.h"
#include "gus_io.h"

namespace gus {

namespace {

constexpr std::uint8_t kSignBit = 0x80;

// The sign conversion as a pair of xor masks, for the bytes at even and at odd block offsets.
// 16-bit samples are little-endian, so only their high (odd) bytes carry the sign.
struct SignFlips {
    std::uint8_t even;
    std::uint8_t odd;
};

SignFlips FlipsForFlags() {
    if (!ConvertSign) return SignFlips{0, 0};
    if (!SixteenBit) return SignFlips{kSignBit, kSignBit};
    return SignFlips{0, kSignBit};
}

// BytePhase counts down from 1 over the block and restarts at 2 on every even offset, so after a
// block it says whether the block ended inside a sample. It only moves while both flags are set.
void SettleBytePhase(std::uint16_t count) {
    BytePhase = 1;
    if (ConvertSign && SixteenBit) BytePhase = (count & 1) != 0 ? 2 : 1;
}

void SelectDramHigh(std::uint8_t high) {
    GusWriteByte(DramAddressHigh, high);
    OutByte(Ports.RegisterSelectPort, DramAddressLow.number);
}

// One pass over `count` bytes of card memory from `address`: `move(i, low, n, flip, toggle)`
// moves bytes i to i + n - 1 through the data port, the address going out before each, in runs
// that end at the transfer's end or at a 64 KB boundary.
template <typename MoveRun>
void TransferBytes(std::uint32_t address, std::uint16_t count, MoveRun move) {
    if (count == 0) return;
    const SignFlips flips = FlipsForFlags();
    const std::uint8_t toggle = static_cast<std::uint8_t>(flips.even ^ flips.odd);
    std::uint8_t flip = flips.even;
    std::uint8_t high = static_cast<std::uint8_t>(address >> 16);
    std::uint16_t low = static_cast<std::uint16_t>(address);

    SelectDramHigh(high);
    std::uint16_t done = 0;
    while (done != count) {
        const std::uint32_t to_boundary = 0x10000u - low;
        const std::uint16_t left = static_cast<std::uint16_t>(count - done);
        const auto run = static_cast<std::uint16_t>(to_boundary < left ? to_boundary : left);
        move(done, low, run, flip, toggle);
        if ((run & 1) != 0) flip ^= toggle;
        done = static_cast<std::uint16_t>(done + run);
        low = static_cast<std::uint16_t>(low + run);
        if (low == 0) SelectDramHigh(++high);
    }
    SettleBytePhase(count);
}

}  // namespace

void GusPoke(std::uint32_t address, const std::uint8_t* buffer, std::uint16_t count) {
    TransferBytes(address, count,
                  [buffer](std::uint16_t i, std::uint16_t low, std::uint16_t run, std::uint8_t flip,
                           std::uint8_t toggle) {
                      OutRun(Ports.DataLowPort, Ports.DramDataPort, low, buffer + i, run, flip,
                             toggle);
                  });
}

void GusPeek(std::uint32_t address, std::uint8_t* buffer, std::uint16_t count) {
    TransferBytes(address, count,
                  [buffer](std::uint16_t i, std::uint16_t low, std::uint16_t run, std::uint8_t flip,
                           std::uint8_t toggle) {
                      InRun(Ports.DataLowPort, Ports.DramDataPort, low, buffer + i, run, flip,
                            toggle);
                  });
}

namespace {

// The DRAM address for one byte: the same accesses as GusWriteWord(DramAddressLow, ...) and
// GusWriteByte(DramAddressHigh, ...), written out here so that the port accesses inline into the
// byte functions, which a memory dump calls for every byte.
void SetDramAddress(std::uint32_t address) {
    OutByte(Ports.RegisterSelectPort, DramAddressLow.number);
    OutWord(Ports.DataLowPort, static_cast<std::uint16_t>(address));
    OutByte(Ports.RegisterSelectPort, DramAddressHigh.number);
    OutByte(Ports.DataHighPort, static_cast<std::uint8_t>(address >> 16));
}

}  // namespace

void GusPokeByte(std::uint32_t address, std::uint8_t value) {
    SetDramAddress(address);
    OutByte(Ports.DramDataPort, value);
}

std::uint8_t GusPeekByte(std::uint32_t address) {
    SetDramAddress(address);
    return InByte(Ports.DramDataPort);
}

void GusPeekBytes(std::uint32_t address, std::uint8_t* buffer, std::uint16_t count) {
    InAddressed(Ports.RegisterSelectPort, DramAddressLow, Ports.DataLowPort, DramAddressHigh,
                Ports.DataHighPort, Ports.DramDataPort, address, buffer, count);
}

}  // namespace gus
