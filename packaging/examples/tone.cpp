// Plays a 440 Hz tone for one second on the emulated card, the way any program plays a sound on
// the card: find the card, take it out of reset, put the sound into card memory, program a
// voice, start it. Build it with
//
//   g++ -std=c++20 tone.cpp $(pkg-config --cflags --libs ultrasound-emulated) -o tone
//
// or with the CMakeLists.txt beside it. It writes over card memory from 0x10000 on, which may
// hold samples that the players stored there.
#include <ultrasound/emulated/host.h>
#include <ultrasound/gus.h>

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace {

constexpr std::uint32_t kRate = 44100;    // frames a second of the sound in card memory
constexpr double kPitch = 440.0;          // Hz
constexpr std::uint32_t kFrames = kRate;  // one second
constexpr std::uint32_t kAt = 0x10000;    // where in card memory it goes
constexpr std::uint8_t kVoices = 14;      // active voices: the card's rate is 44100 Hz at 14
constexpr std::uint8_t kVoice = 0;        // the voice that plays it
constexpr std::uint16_t kVolume = 0xF00;  // of 0xFFF (12 bits, logarithmic): about -6 dB
constexpr double kTwoPi = 6.283185307179586;

}  // namespace

int main() {
    // 1. The card: the emulated one ($ULTRASOUND_CARD, or the user's own), then the search of
    //    its ports (ULTRASND names the base to start at).
    platform::host::AttachCard();
    gus::GusInit();
    if (gus::BasePort == 0) {
        std::puts("no card");
        return 1;
    }
    // 2. Out of reset: a card fresh from power-on is held in reset and makes no sound. GusReset
    //    also sets the number of active voices, which sets the rate every voice is stepped at, and
    //    silences all of them: call it before any voice is programmed.
    gus::GusReset(kVoices);

    // 3. The sound into card memory: signed 8-bit samples, one byte a frame (the card's own
    //    format; GusPoke writes the bytes as they are).
    std::uint8_t block[4096];
    for (std::uint32_t done = 0; done < kFrames;) {
        const std::uint32_t count = kFrames - done < sizeof block ? kFrames - done : sizeof block;
        for (std::uint32_t i = 0; i < count; ++i) {
            const double phase = kTwoPi * kPitch * (done + i) / kRate;
            block[i] = static_cast<std::uint8_t>(static_cast<std::int8_t>(100.0 * std::sin(phase)));
        }
        gus::GusPoke(kAt + done, block, static_cast<std::uint16_t>(count));
        done += count;
    }

    // 4. The voice: pan, volume, mode (0: 8-bit data, forward once, no loop), the sound's rate
    //    (turned into the voice's step for the active voice count), and where it starts and
    //    where it stops: the voice stops by itself when it reaches the end address.
    gus::GusSetBalance(kVoice, gus::CentrePan);
    gus::GusSetVolume(kVoice, kVolume);
    gus::GusVoiceMode(kVoice, 0);
    gus::GusSetFrequency(kVoice, kRate);
    gus::GusSetAddresses(kVoice, kAt, kAt, kAt + kFrames - 1);
    // 5. Start it. The card plays it on its own and stops the voice at the end address; this
    //    program may end meanwhile (on the emulated card, the background renderer plays on).
    gus::GusVoiceStart(kVoice);
    std::printf("tone: %.0f Hz for %u ms on voice %u of the card at %X\n", kPitch,
                static_cast<unsigned>(kFrames * 1000 / kRate), static_cast<unsigned>(kVoice),
                static_cast<unsigned>(gus::BasePort));
}
