// Port access with the processor's IN and OUT instructions.
#include "port_io.h"

namespace platform {

// Each access is one IN or OUT instruction, volatile because reading or writing a port can itself
// act on the device.
std::uint8_t PortInByte(std::uint16_t port) {
    std::uint8_t value;
    asm volatile("inb %1, %0" : "=a"(value) : "Nd"(port));
    return value;
}

void PortOutByte(std::uint16_t port, std::uint8_t value) {
    asm volatile("outb %0, %1" : : "a"(value), "Nd"(port));
}

std::uint16_t PortInWord(std::uint16_t port) {
    std::uint16_t value;
    asm volatile("inw %1, %0" : "=a"(value) : "Nd"(port));
    return value;
}

void PortOutWord(std::uint16_t port, std::uint16_t value) {
    // A constant port up to 255 may be encoded directly; otherwise it goes in DX.
    asm volatile("outw %0, %1" : : "a"(value), "Nd"(port));
}

}  // namespace platform
