// The I/O port seam. Only the card library includes this header; the build gives its folder to
// no other target. A 16-bit access to port p carries its low byte at p and its high byte at p + 1.
//
// Each edition defines the port functions in its own port_access.h (ports/host/ or ports/dos/,
// whichever the build puts on the include path), inline where it can; the library installed for
// other programs takes ports/generic/, where the program defines the four port functions and
// the runs below are loops over them:
//
//     std::uint8_t PortInByte(std::uint16_t port);
//     void PortOutByte(std::uint16_t port, std::uint8_t value);
//     std::uint16_t PortInWord(std::uint16_t port);
//     void PortOutWord(std::uint16_t port, std::uint16_t value);
//
// and the two accesses of every byte of a memory transfer, for a run of `count` bytes (the
// transfer loops make two port accesses per byte, and a call for each was most of their time):
//
//     void PortWriteRun(std::uint16_t address_port, std::uint16_t data_port, std::uint16_t low,
//                       const std::uint8_t* bytes, std::uint16_t count, std::uint8_t flip,
//                       std::uint8_t toggle);
//     void PortReadRun(std::uint16_t address_port, std::uint16_t data_port, std::uint16_t low,
//                      std::uint8_t* bytes, std::uint16_t count, std::uint8_t flip,
//                      std::uint8_t toggle);
//
// Byte k of a run is exactly this port sequence:
//
//     PortOutWord(address_port, low + k);          // wrapping at 16 bits
//     PortOutByte(data_port, bytes[k] ^ flip_k);   // write run, or
//     bytes[k] = PortInByte(data_port) ^ flip_k;   // read run
//
// with flip_0 = flip and flip_k+1 = flip_k ^ toggle. And bytes read one by one, each with its
// whole address sent before it (a memory dump):
//
//     void PortReadAddressed(const AddressedPorts& ports, std::uint32_t address,
//                            std::uint8_t* bytes, std::uint16_t count);
//
// where byte k, at a = address + k, is
//
//     PortOutByte(ports.select, ports.low_register);
//     PortOutWord(ports.data_low, a & 0xFFFF);
//     PortOutByte(ports.select, ports.high_register);
//     PortOutByte(ports.data_high, (a >> 16) & 0xFF);
//     bytes[k] = PortInByte(ports.data);
#pragma once

#include <cstdint>

namespace platform {

struct AddressedPorts {
    std::uint16_t select;
    std::uint16_t data_low;
    std::uint16_t data_high;
    std::uint16_t data;
    std::uint8_t low_register;
    std::uint8_t high_register;
};

}  // namespace platform

#include "port_access.h"
