// A player's front end against an emulated card held in memory, with a clock that stands still,
// the console captured, and a loader that does what each test scripts.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "card_bus.h"
#include "console.h"
#include "gus.h"
#include "recording_bus.h"
#include "samplemanager.h"

namespace testsupport {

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

    void SetUp() override {
        unsetenv("ULTRASND");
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

    // The card is reached through the recorder, not installed itself.
    platform::host::MemoryCard card_{kBase, 1024};
    emulator::CardState* const state_ = card_.state.get();
    RecordingBus recorder_{&card_.bus};
    ScopedPortBus scoped_{&recorder_};
    std::string output_;
    static inline std::vector<LoaderScript> script_;
    static inline std::vector<LoaderCall> calls_;
};

}  // namespace testsupport
