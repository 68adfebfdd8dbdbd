// The patch player's part of the front end (patch_player.cpp) and its check of patch files
// without a card (patch_check.cpp).
#pragma once

#include <cstdint>

#include "patch_record.h"
#include "samplemanager.h"

// The note switch, patches played at a note, and STOP releasing looping notes.
extern const PlayerExtension kPatchPlayer;

// The stored waveform that `entry` is, read back from card memory; false when the entry is a
// plain sample (no tag, or one that does not match the entry and the record below it).
bool ReadStoredWave(const SampleEntry& entry, loaders::pat::Stored& stored);

// The word that, first on the command line, checks the patch files named after it.
inline constexpr char kCheckWord[] = "--CHECK";
// Whether the command line asks for the check.
bool CheckRequested();
// Checks every file named after the check word and lists what the card would do with its odd
// data: 0 when nothing is odd, 1 when something is, 2 when a file cannot be read.
int CheckPatchFiles();
