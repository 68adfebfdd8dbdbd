// The I/O port seam. Only the card library includes this header; the build gives its folder to
// no other target. A 16-bit access to port p carries its low byte at p and its high byte at p + 1.
#pragma once

#include <cstdint>

namespace platform {

std::uint8_t PortInByte(std::uint16_t port);
void PortOutByte(std::uint16_t port, std::uint8_t value);
std::uint16_t PortInWord(std::uint16_t port);
void PortOutWord(std::uint16_t port, std::uint16_t value);

}  // namespace platform
