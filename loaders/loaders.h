// The sample file loaders, one per player. Each stores the file named by the current
// command-line word in the given directory slot (see samplemanager.h for the contract).
#pragma once

#include <cstdint>

bool LoadVocFile(std::uint8_t slot);
bool LoadWavFile(std::uint8_t slot);
