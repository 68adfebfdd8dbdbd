// A port bus for tests: it records every port access, answers reads from a callback or by
// forwarding to another bus (the emulated card, a small fake), and decodes what it recorded into
// register-level steps that read like the card's programming manual:
//
//     Voice(5)             byte write of the voice select port
//     W8(0x0C,0x08)        register select, then a byte write of the data-high port
//     W16(0x0A,0x0246)     register select, then a word write of the data-low port
//     R8(0x80)->0x00       register select, then a byte read of the data-high port
//     R16(0x8A)->0x0246    register select, then a word read of the data-low port
//     RL8(0x44)->0x00      register select, then a byte read of the data-low port
//     +W16(0x43,0x0011)    the same accesses on the register that is still selected (no select)
//     Select(0x43)         a register select that no data access followed
//     DramWrite(0x5A)      byte write of the DRAM data port; DramRead()->0x5A, its read
//     Delay                80 DRAM reads in a row (the settling delay)
//     Mix(0x08)            byte write of the mix control port
//     Base(0x240)          the accesses from here on go to the card at this base
//
// Accesses outside the card's port map show raw: In8(0x3F0)->0xFF, Out16(0x3F0,0x1234).
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "port_bus.h"

namespace testsupport {

struct PortAccess {
    enum class Kind : std::uint8_t { kInByte, kOutByte, kInWord, kOutWord };
    Kind kind;
    std::uint16_t port;
    std::uint16_t value;  // written, or what the read returned

    bool operator==(const PortAccess&) const = default;
};

struct Step {
    enum class Kind : std::uint8_t {
        kBase,
        kMix,
        kVoice,
        kSelect,
        kW8,
        kW16,
        kR8,
        kR16,
        kRL8,
        kDramWrite,
        kDramRead,
        kDelay,
        kRawIn8,
        kRawOut8,
        kRawIn16,
        kRawOut16,
    };
    Kind kind;
    std::uint16_t target = 0;  // register number, port, voice or base
    std::uint16_t value = 0;
    bool again = false;  // a data access on the register still selected, with no select

    bool operator==(const Step&) const = default;
};
using Steps = std::vector<Step>;

Step Base(std::uint16_t base);
Step Mix(std::uint8_t value);
Step Voice(std::uint8_t voice);
Step Select(std::uint8_t reg);
Step W8(std::uint8_t reg, std::uint8_t value);
Step W16(std::uint8_t reg, std::uint16_t value);
Step R8(std::uint8_t reg, std::uint8_t value);
Step R16(std::uint8_t reg, std::uint16_t value);
Step RL8(std::uint8_t reg, std::uint8_t value);
Step DramWrite(std::uint8_t value);
Step DramRead(std::uint8_t value);
Step Delay();
Step Again(Step step);  // the same access without the register select before it

std::ostream& operator<<(std::ostream& out, const Step& step);
void PrintTo(const Step& step, std::ostream* out);
// One step a line: compared as strings, a failing test shows a line diff of the two sequences.
std::string Listing(const Steps& steps);

// Concatenates sequences, for expectations built from parts.
Steps Join(std::initializer_list<Steps> parts);

// One byte that crossed the DRAM data port, with the card memory address set in registers 0x43
// (bits 15..0) and 0x44 (bits 23..16) at that moment.
struct DramAccess {
    bool write;
    std::uint32_t address;
    std::uint8_t value;

    bool operator==(const DramAccess&) const = default;
};
std::ostream& operator<<(std::ostream& out, const DramAccess& access);

class RecordingBus : public platform::host::PortBus {
  public:
    // Answers a read; the access holds the port and the kind, its value is to be given.
    using Reader = std::function<std::uint16_t(const PortAccess& access)>;

    RecordingBus() = default;
    explicit RecordingBus(platform::host::PortBus* forward) : forward_(forward) {}

    // Reads and writes go on to `bus` (nullptr: none); reads then return what it answers.
    void ForwardTo(platform::host::PortBus* bus) { forward_ = bus; }
    // Without a bus to forward to, reads come from `reader`; without either, they give 0xFF
    // (0xFFFF for a word), as ports where no card sits.
    void AnswerReads(Reader reader) { reader_ = std::move(reader); }

    const std::vector<PortAccess>& Accesses() const { return accesses_; }
    void Clear() { accesses_.clear(); }

    // The recorded accesses as register-level steps. A Base step is shown wherever the accesses
    // move to another card base than the one before, starting from `base` (0: shows the first).
    // A run of DRAM reads longer than a multiple of 80 shows its delays first.
    Steps Decode(std::uint16_t base = 0) const;
    // The bytes that crossed the DRAM data port, in order.
    std::vector<DramAccess> DramTraffic() const;

    std::uint8_t InByte(std::uint16_t port) override;
    void OutByte(std::uint16_t port, std::uint8_t value) override;
    std::uint16_t InWord(std::uint16_t port) override;
    void OutWord(std::uint16_t port, std::uint16_t value) override;

  private:
    platform::host::PortBus* forward_ = nullptr;
    Reader reader_;
    std::vector<PortAccess> accesses_;
};

// Installs a bus as the port seam's bus for one scope, and puts the previous one back.
class ScopedPortBus {
  public:
    explicit ScopedPortBus(platform::host::PortBus* bus)
        : previous_(platform::host::SetPortBus(bus)) {}
    ~ScopedPortBus() { platform::host::SetPortBus(previous_); }
    ScopedPortBus(const ScopedPortBus&) = delete;
    ScopedPortBus& operator=(const ScopedPortBus&) = delete;

  private:
    platform::host::PortBus* previous_;
};

}  // namespace testsupport
