// The port functions of the DOS edition: the processor's IN and OUT instructions, inline, so
// that a memory transfer loop keeps its state in registers across them.
#pragma once

#include <cstdint>

namespace platform {

inline std::uint8_t PortInByte(std::uint16_t port) {
    std::uint8_t value;
    asm volatile("inb %1, %0" : "=a"(value) : "Nd"(port));
    return value;
}

inline void PortOutByte(std::uint16_t port, std::uint8_t value) {
    asm volatile("outb %0, %1" : : "a"(value), "Nd"(port));
}

inline std::uint16_t PortInWord(std::uint16_t port) {
    std::uint16_t value;
    asm volatile("inw %1, %0" : "=a"(value) : "Nd"(port));
    return value;
}

inline void PortOutWord(std::uint16_t port, std::uint16_t value) {
    asm volatile("outw %0, %1" : : "a"(value), "Nd"(port));
}

}  // namespace platform

namespace platform {

// The run loops keep everything in registers: SI/DI walk the bytes (LODSB/STOSB), the other of
// the two counts the address, BX holds the end, CL/CH the flip and its toggle, and DX the port,
// switched between the two ports by an XOR with BP (saved around the loop, as the frame pointer
// may live there). 11 instructions per byte. DS = ES and the direction flag is clear.
inline void PortWriteRun(std::uint16_t address_port, std::uint16_t data_port, std::uint16_t low,
                         const std::uint8_t* bytes, std::uint16_t count, std::uint8_t flip,
                         std::uint8_t toggle) {
    if (count == 0) return;
    std::uint16_t switch_ports = static_cast<std::uint16_t>(address_port ^ data_port);
    const std::uint8_t* end = bytes + count;
    std::uint16_t flips = static_cast<std::uint16_t>(flip | toggle << 8);
    asm volatile(
        "pushl %%ebp\n\t"
        "movw %%ax, %%bp\n"
        "1:\n\t"
        "movw %%di, %%ax\n\t"
        "outw %%ax, %%dx\n\t"
        "xorw %%bp, %%dx\n\t"
        "lodsb\n\t"
        "xorb %%cl, %%al\n\t"
        "outb %%al, %%dx\n\t"
        "xorw %%bp, %%dx\n\t"
        "xorb %%ch, %%cl\n\t"
        "incw %%di\n\t"
        "cmpw %%bx, %%si\n\t"
        "jne 1b\n\t"
        "popl %%ebp"
        : "+S"(bytes), "+D"(low), "+d"(address_port), "+a"(switch_ports), "+c"(flips)
        : "b"(end)
        : "cc", "memory");
}

inline void PortReadRun(std::uint16_t address_port, std::uint16_t data_port, std::uint16_t low,
                        std::uint8_t* bytes, std::uint16_t count, std::uint8_t flip,
                        std::uint8_t toggle) {
    if (count == 0) return;
    std::uint16_t switch_ports = static_cast<std::uint16_t>(address_port ^ data_port);
    std::uint8_t* end = bytes + count;
    std::uint16_t flips = static_cast<std::uint16_t>(flip | toggle << 8);
    asm volatile(
        "pushl %%ebp\n\t"
        "movw %%ax, %%bp\n"
        "1:\n\t"
        "movw %%si, %%ax\n\t"
        "outw %%ax, %%dx\n\t"
        "xorw %%bp, %%dx\n\t"
        "inb %%dx, %%al\n\t"
        "xorb %%cl, %%al\n\t"
        "stosb\n\t"
        "xorw %%bp, %%dx\n\t"
        "xorb %%ch, %%cl\n\t"
        "incw %%si\n\t"
        "cmpw %%bx, %%di\n\t"
        "jne 1b\n\t"
        "popl %%ebp"
        : "+D"(bytes), "+S"(low), "+d"(address_port), "+a"(switch_ports), "+c"(flips)
        : "b"(end)
        : "cc", "memory");
}

}  // namespace platform

#include "port_sequence.h"

namespace platform {

inline void PortReadAddressed(const AddressedPorts& ports, std::uint32_t address,
                              std::uint8_t* bytes, std::uint16_t count) {
    bytewise::ReadAddressed(ports, address, bytes, count);
}

}  // namespace platform
