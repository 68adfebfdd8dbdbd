// What the card tool reads from the emulated card and draws of it: the sample directory in the
// card's first 1024 bytes, the room it leaves, the picture of card memory ('ultracard map') and
// the card's state with its samples and sounding voices ('ultracard show'). The room is what lies
// above the highest sample in the directory, whatever rule placed the samples there. Nothing here
// trusts the card: any bytes in its directory and voices give text that fits the screen.
#pragma once

#include <cstdint>
#include <string>

#include "card_state.h"
#include "samplemanager.h"

namespace ultracard {

// The directory as the card holds it; `valid` when every slot has its signature (else the next
// player run makes an empty one).
struct Directory {
    bool valid = false;
    SampleEntry entries[kSlotCount] = {};
    unsigned used = 0;
    std::uint32_t end = kFirstSampleStart;  // one past the highest byte of a stored sample
};
Directory ReadDirectory(const emulator::CardState& s);

// The bytes a new sample may still take: from the end of the highest sample up to the last byte
// of card memory, which no load writes.
std::uint32_t FreeBytes(const emulator::CardState& s, const Directory& d);

// The lines 'ultracard show' gives for the card's state, from its base port to its voices, with
// `voices` active voices (the card brought up to date first).
std::string StateLines(const emulator::CardState& s, unsigned voices);

// The picture of card memory: a ruler of the 256 KB banks, then a row for each stretch with its
// addresses, a bar where it lies, its size and what it is; every line fits 80 columns. With
// `colour`, the bars are coloured (ANSI); the characters stay the same, so the picture reads the
// same without.
std::string Map(const emulator::CardState& s, bool colour);

}  // namespace ultracard
