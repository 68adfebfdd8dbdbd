// The fixture of the library's tests: a recording bus installed as the port seam, the library's
// state as a fresh program run finds it, and its ports set to a card at 0x240.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>

#include "gus.h"
#include "recording_bus.h"

namespace testsupport {

inline constexpr std::uint16_t kTestBase = 0x240;

// Answers register reads from a table by the register selected last: byte reads of the data-high
// port get the value's low byte, word reads of the data-low port the whole value. Everything else
// reads 0xFF.
inline void AnswerRegisters(RecordingBus& bus, std::map<std::uint8_t, std::uint16_t> values) {
    bus.AnswerReads([&bus, values](const PortAccess& access) -> std::uint16_t {
        std::uint8_t selected = 0;
        for (auto it = bus.Accesses().rbegin(); it != bus.Accesses().rend(); ++it) {
            if (it->kind == PortAccess::Kind::kOutByte && it->port == kTestBase + 0x103) {
                selected = static_cast<std::uint8_t>(it->value);
                break;
            }
        }
        const auto found = values.find(selected);
        if (found == values.end()) return 0xFFFF;
        if (access.kind == PortAccess::Kind::kInByte && access.port == kTestBase + 0x105)
            return found->second & 0xFF;
        if (access.kind == PortAccess::Kind::kInWord && access.port == kTestBase + 0x104)
            return found->second;
        return 0xFFFF;
    });
}

class LibraryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        BasePort = 0;
        DramSizeKB = 0;
        ActiveVoices = 14;
        ActiveVoicesKnown = true;
        FreqDivisor = 43;
        SelectedVoice = 0xFF;
        ConvertSign = false;
        SixteenBit = false;
        BytePhase = 0;
        GusSetPorts(kTestBase);
    }

    // The decoded trace, relative to the card at the test base.
    Steps Trace() const { return bus.Decode(kTestBase); }

    RecordingBus bus;
    ScopedPortBus installed{&bus};
};

}  // namespace testsupport
