// What a stored patch waveform keeps beyond its directory entry: a 64-byte record in card memory
// right below the waveform's data, and the tag in the entry's 8 reserved bytes that ties the two.
// The tag holds a magic, a version, the record's distance below `start` and a CRC-32 over the
// record and the entry's bytes 4 to 23 (name, start, stop, rate, bits, channels). A free slot
// keeps its reserved bytes for the next sample stored there, so a tag alone proves nothing: only
// a CRC that matches the entry as it stands now, and the record below it, makes a slot a patch.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pat_layout.h"
#include "samplemanager.h"

namespace loaders::pat {

inline constexpr std::uint8_t kTagMagic[2] = {'P', 'w'};
inline constexpr std::uint8_t kTagVersion = 1;
inline constexpr std::uint8_t kRecordBytes = 64;

// The record, field by field (little-endian in card memory).
inline constexpr Field kRecLoopStart{0, 4};  // samples
inline constexpr Field kRecLoopEnd{4, 4};    // samples
inline constexpr Field kRecFractions{8, 1};  // low nibble start, high nibble end
inline constexpr Field kRecModes{9, 1};      // the file's mode bits
inline constexpr Field kRecPan{10, 1};       // 0..15
inline constexpr Field kRecIndex{11, 1};     // the waveform's place in its patch, from 0
inline constexpr Field kRecCount{12, 1};     // waveforms in the patch
inline constexpr Field kRecLow{16, 4};       // 1/1000 Hz
inline constexpr Field kRecHigh{20, 4};
inline constexpr Field kRecRoot{24, 4};
inline constexpr std::uint8_t kRecRates = 28;    // 6: envelope ramp rates
inline constexpr std::uint8_t kRecOffsets = 34;  // 6: envelope ramp limits
inline constexpr Field kRecScalePivot{40, 2};
inline constexpr Field kRecScaleFactor{42, 2};
static_assert(End(kRecScaleFactor) <= kRecordBytes && kRecOffsets + 6 <= kRecScalePivot.offset);
// The tag's CRC, in the entry's reserved bytes.
inline constexpr Field kTagCrc{4, 4};

// The entry's bytes that the CRC covers: everything but the signature and the tag itself.
inline constexpr std::uint8_t kEntryCoveredFrom = 4;
inline constexpr std::uint8_t kEntryCoveredTo = 24;
static_assert(offsetof(SampleEntry, name) == kEntryCoveredFrom &&
              offsetof(SampleEntry, reserved) == kEntryCoveredTo);

// CRC-32 (the reflected 0xEDB88320 polynomial), carried on from `crc` over `count` bytes; start
// from 0. Bit by bit: 84 bytes a waveform need no table.
constexpr std::uint32_t Crc32(std::uint32_t crc, const std::uint8_t* bytes, std::uint16_t count) {
    crc = ~crc;
    for (std::uint16_t i = 0; i < count; ++i) {
        crc ^= bytes[i];
        for (std::uint8_t bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}
constexpr std::uint8_t kCrcCheck[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
static_assert(Crc32(0, kCrcCheck, 9) == 0xCBF43926);

// Writes `value` into the field, lowest byte first.
inline void Put(std::uint8_t* bytes, Field field, std::uint32_t value) {
    for (std::uint8_t i = 0; i < field.width; ++i)
        bytes[field.offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The record of waveform `index` of `count`.
inline void MakeRecord(const Wave& w, std::uint8_t index, std::uint8_t count,
                       std::uint8_t (&record)[kRecordBytes]) {
    for (std::uint8_t& b : record) b = 0;
    Put(record, kRecLoopStart, w.loop_start);
    Put(record, kRecLoopEnd, w.loop_end);
    Put(record, kRecFractions, static_cast<std::uint32_t>(w.start_fraction | w.end_fraction << 4));
    Put(record, kRecModes, w.modes);
    Put(record, kRecPan, w.pan);
    Put(record, kRecIndex, index);
    Put(record, kRecCount, count);
    Put(record, kRecLow, w.low_mhz);
    Put(record, kRecHigh, w.high_mhz);
    Put(record, kRecRoot, w.root_mhz);
    for (std::uint8_t i = 0; i < kEnvelopePoints; ++i) {
        record[kRecRates + i] = w.rates[i];
        record[kRecOffsets + i] = w.offsets[i];
    }
    Put(record, kRecScalePivot, w.scale_pivot);
    Put(record, kRecScaleFactor, w.scale_factor);
}

// A stored waveform as the player reads it back: the record's fields and the entry's.
struct Stored {
    Wave wave;  // bytes and samples from the entry; the rest from the record
    std::uint8_t index;
    std::uint8_t count;
};

inline Stored ReadRecord(const SampleEntry& entry, const std::uint8_t (&r)[kRecordBytes]) {
    Stored s{};
    Wave& w = s.wave;
    w.modes = static_cast<std::uint8_t>(Read(r, kRecModes));
    w.bytes = entry.stop - entry.start;
    w.samples = w.bytes >> (w.Is16Bit() ? 1 : 0);
    w.loop_start = Read(r, kRecLoopStart);
    w.loop_end = Read(r, kRecLoopEnd);
    const std::uint32_t fractions = Read(r, kRecFractions);
    w.start_fraction = static_cast<std::uint8_t>(fractions & 0x0F);
    w.end_fraction = static_cast<std::uint8_t>(fractions >> 4);
    w.rate_hz = entry.freq;
    w.pan = static_cast<std::uint8_t>(Read(r, kRecPan));
    w.low_mhz = Read(r, kRecLow);
    w.high_mhz = Read(r, kRecHigh);
    w.root_mhz = Read(r, kRecRoot);
    for (std::uint8_t i = 0; i < kEnvelopePoints; ++i) {
        w.rates[i] = r[kRecRates + i];
        w.offsets[i] = r[kRecOffsets + i];
    }
    w.scale_pivot = static_cast<std::uint16_t>(Read(r, kRecScalePivot));
    w.scale_factor = static_cast<std::uint16_t>(Read(r, kRecScaleFactor));
    s.index = static_cast<std::uint8_t>(Read(r, kRecIndex));
    s.count = static_cast<std::uint8_t>(Read(r, kRecCount));
    return s;
}

inline std::uint32_t TagCrc(const SampleEntry& entry, const std::uint8_t (&record)[kRecordBytes]) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&entry);
    const std::uint32_t crc = Crc32(0, record, kRecordBytes);
    return Crc32(crc, bytes + kEntryCoveredFrom, kEntryCoveredTo - kEntryCoveredFrom);
}

// Writes the tag into the entry, once its other fields are final.
inline void PutTag(SampleEntry& entry, const std::uint8_t (&record)[kRecordBytes]) {
    entry.reserved[0] = kTagMagic[0];
    entry.reserved[1] = kTagMagic[1];
    entry.reserved[2] = kTagVersion;
    entry.reserved[3] = kRecordBytes;
    Put(entry.reserved, kTagCrc, TagCrc(entry, record));
}

// Where the entry's tag says its record lies; false when the entry carries no tag of this form
// (or its record could not lie below its start, above the directory).
inline bool RecordAddress(const SampleEntry& entry, std::uint32_t& address) {
    if (entry.freq == 0 || entry.reserved[0] != kTagMagic[0] || entry.reserved[1] != kTagMagic[1] ||
        entry.reserved[2] != kTagVersion || entry.reserved[3] != kRecordBytes)
        return false;
    if (entry.start < kFirstSampleStart + kRecordBytes || entry.stop < entry.start) return false;
    address = entry.start - kRecordBytes;
    return true;
}

// Whether the record read from below the entry belongs to it as it stands.
inline bool TagMatches(const SampleEntry& entry, const std::uint8_t (&record)[kRecordBytes]) {
    return Read(entry.reserved, kTagCrc) == TagCrc(entry, record);
}

}  // namespace loaders::pat
