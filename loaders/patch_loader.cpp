// The patch loader: every waveform of an instrument patch in a slot of its own, from the slot it
// is given on, each an ordinary sample that every player lists and plays once, with what the slot
// cannot hold in a record below its data (patch_record.h). The whole file is read and checked,
// and its place on the card worked out, before anything is written: a refused patch leaves the
// directory and card memory as they were.
#include <cstdint>

#include "gus.h"
#include "load_support.h"
#include "loaders.h"
#include "pat_layout.h"
#include "patch_record.h"
#include "patch_store.h"
#include "sample_notes.h"
#include "samplemanager.h"
#include "services.h"

namespace {

using loaders::pat::Finding;
using loaders::pat::kExtension;

constexpr char kFileErrorText[] = "Error in .pat file: ";

// Where each waveform goes: its header's fields, where its data lies in the file and on the card.
struct Placed {
    loaders::pat::Wave wave;
    std::uint32_t file_at;
    std::uint32_t start;
};
Placed placed[kSlotCount];

// The loader's line, and the finding for the host's notes; `wave` counts from 1.
bool Refuse(Finding why, std::uint16_t wave = 0, std::uint32_t value = 0,
            std::uint32_t value2 = 0) {
    loaders::WriteFileError(kFileErrorText);
    platform::SampleFacts facts;
    facts.finding = static_cast<std::uint8_t>(why);
    facts.value = value;
    facts.value2 = value2;
    facts.count = wave;
    platform::NoteSampleFile(CurrentWord, kExtension, facts);
    return false;
}

// Reads every waveform header into `placed`, checking each against the file; false when the file
// is refused. `count` is the layer's count of waveforms, at most kSlotCount.
bool ReadWaves(platform::FileHandle file, std::uint8_t count) {
    const std::uint32_t size = platform::FileSize(file);
    std::uint32_t at = loaders::pat::kHeaderSize;
    for (std::uint8_t i = 0; i < count; ++i) {
        const std::uint16_t wave = static_cast<std::uint16_t>(i + 1);
        platform::FileSeek(file, at);
        if (platform::FileRead(file, TransferBuffer, loaders::pat::kWaveHeaderSize) <
            loaders::pat::kWaveHeaderSize)
            return Refuse(Finding::kCutShort, wave, at + loaders::pat::kWaveHeaderSize, size);
        const loaders::pat::Wave w = loaders::pat::ReadWave(TransferBuffer);
        const std::uint32_t data_at = at + loaders::pat::kWaveHeaderSize;
        if (w.bytes > size - data_at)
            return Refuse(Finding::kCutShort, wave,
                          w.bytes > 0xFFFFFFFFu - data_at ? 0xFFFFFFFFu : data_at + w.bytes, size);
        if (!loaders::pat::LoopInside(w))
            return Refuse(Finding::kLoopPastData, wave, w.loop_end, w.samples);
        if (!loaders::pat::FitsBank(w)) return Refuse(Finding::kLargerThanBank, wave, w.bytes);
        // A rate of 0 would mark the slot free.
        if (w.rate_hz == 0) return Refuse(Finding::kNoRate, wave);
        placed[i] = Placed{w, data_at, 0};
        at = data_at + w.bytes;
    }
    return true;
}

// Enough free slots from `slot` on, and no later waveform's name in use.
bool SlotsFree(std::uint8_t slot, std::uint8_t count) {
    std::uint8_t free = 0;
    for (std::uint8_t q = slot; q <= kSlotCount && SampleDirectory[q - 1].freq == 0; ++q) ++free;
    if (free < count) return Refuse(Finding::kDirectoryFull, 0, count, free);
    for (std::uint8_t i = 1; i < count; ++i) {
        std::uint8_t name[8];
        loaders::pat::WaveName(SampleDirectory[slot - 1].name, i, name);
        for (std::uint8_t q = 1; q <= kSlotCount; ++q) {
            const SampleEntry& entry = SampleDirectory[q - 1];
            bool same = true;
            for (std::uint8_t k = 0; k < 8; ++k) same = same && entry.name[k] == name[k];
            if (same && entry.freq != 0)
                return Refuse(Finding::kNameTaken, static_cast<std::uint16_t>(i + 1), q);
        }
    }
    return true;
}

// Places every waveform from `from` on: its record first, its data right behind it; a 16-bit
// waveform moves to the next bank when it would cross into it.
bool PlaceAll(std::uint32_t from, std::uint8_t count) {
    std::uint32_t cursor = from;
    std::uint32_t end = from;
    for (std::uint8_t i = 0; i < count; ++i) {
        Placed& p = placed[i];
        p.start = loaders::pat::DataStart(cursor, p.wave);
        end = p.start + p.wave.bytes;
        cursor = NextSampleStart(end);
    }
    // The loaders write below DramTop.
    if (DramTop < 0 || end > static_cast<std::uint32_t>(DramTop))
        return Refuse(Finding::kCardFull, 0, end - from, from);
    return true;
}

// The waveform's data from the file to the card; unsigned data is stored signed.
void StoreData(platform::FileHandle file, const Placed& p) {
    ConvertSign = (p.wave.modes & loaders::pat::kUnsigned) != 0;
    SixteenBit = p.wave.Is16Bit();
    platform::FileSeek(file, p.file_at);
    std::uint32_t left = p.wave.bytes;
    std::uint32_t to = p.start;
    while (left > 0) {
        const std::uint16_t asked =
            left < kTransferBufferSize ? static_cast<std::uint16_t>(left) : kTransferBufferSize;
        const std::uint16_t got = platform::FileRead(file, TransferBuffer, asked);
        if (got == 0) break;  // the size was checked; a file that shrank meanwhile stops here
        GusPoke(to, TransferBuffer, got);
        to += got;
        left -= got;
    }
    ConvertSign = false;
    SixteenBit = false;
}

}  // namespace

bool LoadPatFile(std::uint8_t slot) {
    SampleEntry& first = SampleDirectory[slot - 1];
    loaders::LoadScope scope;
    if (!scope.Open(first.start, kExtension)) return false;

    loaders::pat::Header header{};
    const std::uint16_t n =
        platform::FileRead(scope.file, TransferBuffer, loaders::pat::kHeaderSize);
    switch (loaders::pat::ReadHeader(TransferBuffer, n, header)) {
        case loaders::pat::HeaderVerdict::kNotPatch:
            return Refuse(Finding::kNotPatch);
        case loaders::pat::HeaderVerdict::kInstruments:
            return Refuse(Finding::kInstruments, 0, header.instruments);
        case loaders::pat::HeaderVerdict::kLayers:
            return Refuse(Finding::kLayers, 0, header.layers);
        case loaders::pat::HeaderVerdict::kTaken:
            break;
    }
    const std::uint8_t count = header.waveforms;
    if (count == 0) return Refuse(Finding::kNoWaveforms);
    if (!SlotsFree(slot, count)) return false;
    if (!ReadWaves(scope.file, count) || !PlaceAll(first.start, count)) return false;

    for (std::uint8_t i = 0; i < count; ++i) {
        const Placed& p = placed[i];
        StoreData(scope.file, p);
        std::uint8_t record[loaders::pat::kRecordBytes];
        loaders::pat::MakeRecord(p.wave, i, count, record);
        GusPoke(p.start - loaders::pat::kRecordBytes, record, loaders::pat::kRecordBytes);
        SampleEntry& entry = SampleDirectory[slot - 1 + i];
        if (i > 0) {
            entry = EmptyEntry;
            loaders::pat::WaveName(first.name, i, entry.name);
        }
        entry.start = p.start;
        entry.stop = p.start + p.wave.bytes;
        entry.freq = p.wave.rate_hz;
        entry.bits = p.wave.Is16Bit() ? 16 : 8;
        entry.channels = 1;
        loaders::pat::PutTag(entry, record);
    }
    return true;
}
