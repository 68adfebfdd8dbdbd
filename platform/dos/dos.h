// Shared parts of the DOS edition's platform layer: the PSP, far reads, DOS calls.
#pragma once

#include <cstdint>

// Segment of the program segment prefix, stored by the start-up code.
extern "C" std::uint16_t DosPspSegment;

namespace platform::dos {

// The 16-bit offset of a pointer in the data segment (DS = ES = SS).
inline std::uint16_t Offset(const void* pointer) {
    return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

inline std::uint8_t PeekByte(std::uint16_t segment, std::uint16_t offset) {
    std::uint8_t value;
    asm volatile("movw %1, %%fs\n\tmovb %%fs:(%%bx), %0" : "=q"(value) : "r"(segment), "b"(offset));
    return value;
}

inline std::uint16_t PeekWord(std::uint16_t segment, std::uint16_t offset) {
    std::uint16_t value;
    asm volatile("movw %1, %%fs\n\tmovw %%fs:(%%bx), %0" : "=r"(value) : "r"(segment), "b"(offset));
    return value;
}

// INT 21h with AX, BX, CX and DX in and out (DS:DX addresses the data segment). False when DOS
// reports an error through the carry flag.
struct Registers {
    std::uint16_t ax = 0;
    std::uint16_t bx = 0;
    std::uint16_t cx = 0;
    std::uint16_t dx = 0;
};

inline bool Int21(Registers& r) {
    bool carry;
    asm volatile("int $0x21"
                 : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "=@ccc"(carry)
                 :
                 : "memory");
    return !carry;
}

}  // namespace platform::dos
