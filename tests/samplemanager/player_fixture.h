// A player's front end against an emulated card held in memory, with a clock that stands still,
// the console captured, and a loader that does what each test scripts.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "card_state.h"
#include "console.h"
#include "gf1_card.h"
#include "gus.h"
#include "port_bus.h"
#include "recording_bus.h"
#include "samplemanager.h"

namespace testsupport {

class MemoryCardBus : public platform::host::PortBus {
  public:
    MemoryCardBus(emulator::Gf1Card& card, emulator::ManualClock& clock)
        : card_(card), clock_(clock) {}
    std::uint8_t InByte(std::uint16_t port) override { return card_.InByte(port, clock_); }
    void OutByte(std::uint16_t port, std::uint8_t value) override {
        card_.OutByte(port, value, clock_);
    }
    std::uint16_t InWord(std::uint16_t port) override { return card_.InWord(port, clock_); }
    void OutWord(std::uint16_t port, std::uint16_t value) override {
        card_.OutWord(port, value, clock_);
    }

  private:
    emulator::Gf1Card& card_;
    emulator::ManualClock& clock_;
};

// What the scripted loader is to do for one call, and what it saw.
struct LoaderCall {
    std::uint8_t slot = 0;
    std::string dir;
    std::string name;
    std::uint32_t start = 0;
};
struct LoaderScript {
    bool result = true;
    std::uint32_t size = 100;  // stop = start + size - 1
    std::uint16_t freq = 22050;
    std::uint8_t bits = 8;
    std::uint8_t channels = 1;
};

class PlayerTest : public ::testing::Test {
  protected:
    static constexpr std::uint16_t kBase = 0x220;
    static constexpr PlayerTexts kTexts = {"TITLE", "USAGE"};

    PlayerTest()
        : state_(std::make_unique<emulator::CardState>()),
          card_(*state_),
          bus_(card_, clock_),
          recorder_(&bus_),
          scoped_(&recorder_) {}

    void SetUp() override {
        unsetenv("ULTRASND");
        emulator::PowerOn(*state_, kBase, 1024);
        GusInit();
        ProgramTexts = &kTexts;
        ProgramLoader = &ScriptedLoader;
        script_.clear();
        calls_.clear();
        platform::host::CaptureOutput(&output_);
    }
    void TearDown() override { platform::host::CaptureOutput(nullptr); }

    std::uint8_t* Memory() { return state_->memory; }
    // What the console took so far (it buffers).
    const std::string& Output() {
        platform::host::ConsoleFlush();
        return output_;
    }
    void ClearOutput() {
        platform::host::ConsoleFlush();
        output_.clear();
    }
    // The directory as card memory holds it.
    SampleEntry CardEntry(std::uint8_t slot) {
        SampleEntry entry;
        std::memcpy(&entry, Memory() + 32 * (slot - 1), sizeof entry);
        return entry;
    }
    // A voice running (its frequency 0, so it stays running) with `end` as its end address.
    void RunVoice(std::uint8_t voice, std::uint32_t end) {
        GusSetFrequency(voice, 0);
        GusSetAddresses(voice, 0, 0, end);
        GusVoiceStart(voice);
    }

    static bool ScriptedLoader(std::uint8_t slot) {
        SampleEntry& entry = SampleDirectory[slot - 1];
        calls_.push_back(LoaderCall{slot, std::string(ArgDir.chars, ArgDir.chars + ArgDir.length),
                                    std::string(ArgName.chars, ArgName.chars + ArgName.length),
                                    entry.start});
        const LoaderScript step = script_.empty() ? LoaderScript{} : script_.front();
        if (!script_.empty()) script_.erase(script_.begin());
        if (!step.result) return false;
        entry.stop = entry.start + step.size - 1;
        entry.freq = step.freq;
        entry.bits = step.bits;
        entry.channels = step.channels;
        return true;
    }

    std::unique_ptr<emulator::CardState> state_;
    emulator::ManualClock clock_;
    emulator::Gf1Card card_;
    MemoryCardBus bus_;
    RecordingBus recorder_;
    ScopedPortBus scoped_;
    std::string output_;
    static inline std::vector<LoaderScript> script_;
    static inline std::vector<LoaderCall> calls_;
};

}  // namespace testsupport
