// The loader contract. A player stores sample files with one loader, named in programs/list and
// declared in its format's layout header (wav_layout.h: `loaders::Loader LoadWavFile;`).
#pragma once

#include <cstdint>

namespace loaders {

// bool LoadXxxFile(std::uint8_t slot): stores the file that the current command-line word names
// as the sample of directory slot `slot` (1 to 32). LoadSample calls it once it has set the
// slot's `name` and `start` (the first byte of card memory the sample may take, a multiple of 32
// above the previous slot's end); the slot's other fields are 0, so it reads as free. A loader:
//
// 1. opens ArgDir + ArgName + its own extension, which it appends to ArgName (the typed ArgExt
//    plays no part), and only when `start` lies below DramTop (LoadScope::Open does both);
// 2. checks the file's header; a file it refuses gets the loader's own line on standard output
//    where its format has one, and its finding for the host's notes (NoteSampleFile);
// 3. sets ConvertSign and SixteenBit for the data it moves; they are off again on every return
//    (LoadScope), so that the directory is always moved as plain bytes;
// 4. streams the data through TransferBuffer into card memory from WriteAddress = `start` on,
//    never at or beyond DramTop, dropping what finds no room (NoteSampleCut tells the host);
// 5. fills the slot's `stop`, `freq`, `bits` and `channels`. What `stop` means is the format's,
//    as the players always stored it, and playback takes `stop - start` as the sample's bytes
//    either way: LoadVocFile leaves the last data byte written (WriteAddress - 1), LoadWavFile
//    one past the closing zero of the last channel (WriteAddress);
// 6. writes its own messages, as the players always did, and nothing else on standard output;
// 7. closes the file on every path (LoadScope);
// 8. returns true only when the sample is stored. A load that succeeds but leaves `freq` 0 is
//    not kept (LoadSample discards it), since a rate of 0 marks a free slot.
//
// It never writes `name`, and never saves the directory (LoadSample does, on success). It may move
// `start` up to where the sample then begins: with native 16-bit voices LoadWavFile puts a 16-bit
// sample at the next bank rather than across one (SixteenBitStart).
using Loader = bool(std::uint8_t slot);

}  // namespace loaders
