// How much room the emulated card has left for samples, and a picture of its memory, both read
// from the sample directory in the card's first 1024 bytes: for 'ultracard show' and
// 'ultracard map'. The room is what lies above the highest sample in the directory, whatever
// rule placed the samples there.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "card_state.h"
#include "samplemanager.h"

namespace cardroom {

constexpr std::uint32_t kBankBytes = 256 * 1024;
constexpr int kBarColumns = 48;  // a whole card, whatever its size

// The directory as the card holds it; `valid` when every slot has its signature (else the next
// player run makes an empty one).
struct Directory {
    bool valid = false;
    SampleEntry entries[kSlotCount] = {};
    unsigned used = 0;
    std::uint32_t end = kFirstSampleStart;  // one past the highest byte of a stored sample
};

// Slot q + 1 as the card holds it, read through the players' own layout (samplemanager.h; the
// tool uses its header only, not its library).
inline SampleEntry ReadEntry(const emulator::CardState& s, unsigned q) {
    SampleEntry e;
    std::memcpy(&e, s.memory + kDirectoryAddress + q * sizeof e, sizeof e);
    return e;
}

inline bool HasSignature(const SampleEntry& e) {
    return std::memcmp(e.signature, kSlotSignature, sizeof e.signature) == 0;
}

inline Directory ReadDirectory(const emulator::CardState& s) {
    Directory d;
    static_assert(sizeof d.entries == 1024);
    for (unsigned q = 0; q < kSlotCount; ++q) d.entries[q] = ReadEntry(s, q);
    d.valid = true;
    for (const SampleEntry& e : d.entries) d.valid = d.valid && HasSignature(e);
    if (!d.valid) return d;
    for (const SampleEntry& e : d.entries) {
        if (e.freq == 0) continue;
        ++d.used;
        const std::uint32_t stop = e.stop & 0xFFFFF;
        d.end = std::max(d.end, stop + 1);
    }
    return d;
}

inline std::uint32_t MemoryBytes(const emulator::CardState& s) {
    return static_cast<std::uint32_t>(s.memory_kb) * 1024u;
}

// The bytes a new sample may still take: from the end of the highest sample up to the last byte
// of card memory, which no load writes.
inline std::uint32_t FreeBytes(const emulator::CardState& s, const Directory& d) {
    const std::uint32_t top = MemoryBytes(s) - 1;
    return d.end < top ? top - d.end : 0;
}

inline std::string Size(std::uint32_t bytes) {
    char text[32];
    if (bytes < 1024)
        std::snprintf(text, sizeof text, "%u B", bytes);
    else
        std::snprintf(text, sizeof text, "%.1f KB", bytes / 1024.0);
    return text;
}

inline std::string Hex5(std::uint32_t address) {
    char text[8];
    std::snprintf(text, sizeof text, "%05X", address & 0xFFFFF);
    return text;
}

// The lines 'ultracard show' gives for the room left.
inline std::string RoomLines(const emulator::CardState& s) {
    const Directory d = ReadDirectory(s);
    std::string out;
    if (!d.valid) {
        out += "samples: no sample directory (the next player run makes an empty one)\n";
    } else {
        out += "samples: " + std::to_string(d.used) + " of 32 slots in use, " +
               std::to_string(kSlotCount - d.used) + " free\n";
    }
    out += "free memory: " + std::to_string(FreeBytes(s, d)) + " bytes (" + Size(FreeBytes(s, d)) +
           ") from " + Hex5(d.end) + " on\n";
    return out;
}

// One row of the map.
struct Stretch {
    enum Kind { kDirectory, kSample, kFree, kTop } kind;
    std::uint32_t from;
    std::uint32_t to;  // the last byte
    std::string label;
};

inline std::vector<Stretch> Stretches(const emulator::CardState& s, const Directory& d) {
    std::vector<Stretch> rows;
    rows.push_back({Stretch::kDirectory, 0, kFirstSampleStart - 1,
                    d.valid ? "directory" : "no directory (the next player run makes one)"});
    if (d.valid) {
        for (unsigned q = 0; q < kSlotCount; ++q) {
            const SampleEntry& e = d.entries[q];
            if (e.freq == 0) continue;
            std::string name(reinterpret_cast<const char*>(e.name), 8);
            for (char& c : name)
                if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F)
                    c = '?';
            name.erase(name.find_last_not_of(' ') + 1);
            const std::uint32_t start = e.start & 0xFFFFF;
            const std::uint32_t stop = std::max(start, e.stop & 0xFFFFF);
            char slot[8];
            std::snprintf(slot, sizeof slot, "%2u", q + 1);
            rows.push_back(
                {Stretch::kSample, start, stop, std::string("slot ") + slot + "  " + name});
        }
    }
    // The free space, a row for each bank it reaches into.
    const std::uint32_t top = MemoryBytes(s) - 1;
    for (std::uint32_t from = d.end; from < top;) {
        const std::uint32_t bank = from / kBankBytes;
        const std::uint32_t to = std::min(top - 1, (bank + 1) * kBankBytes - 1);
        rows.push_back({Stretch::kFree, from, to, "free, bank " + std::to_string(bank + 1)});
        from = to + 1;
    }
    rows.push_back({Stretch::kTop, top, top, "last byte, never written by a load"});
    return rows;
}

// The picture of card memory: a ruler of the 256 KB banks, then a row for each stretch with its
// addresses, a bar where it lies, its size and what it is. With `colour`, the bars are coloured
// (ANSI); the characters stay the same, so the picture reads the same without.
inline std::string Map(const emulator::CardState& s, bool colour) {
    const Directory d = ReadDirectory(s);
    const std::uint32_t bytes = MemoryBytes(s);
    const unsigned banks = bytes / kBankBytes;
    std::string out = "card memory: " + std::to_string(s.memory_kb) + " KB in " +
                      std::to_string(banks) + (banks == 1 ? " bank" : " banks") + " of 256 KB; " +
                      (d.valid ? std::to_string(d.used) + " of 32 slots in use; "
                               : std::string("no directory; ")) +
                      Size(FreeBytes(s, d)) + " free\n";
    const int per_bank = kBarColumns / static_cast<int>(banks);
    std::string names(13, ' '), ruler(13, ' ');
    for (unsigned b = 0; b < banks; ++b) {
        std::string name = "bank ";
        name += std::to_string(b + 1);
        name.resize(static_cast<std::size_t>(per_bank), ' ');
        names += ' ';
        names += name;
        ruler += '|';
        ruler.append(static_cast<std::size_t>(per_bank - 1), '-');
    }
    ruler += "|";
    names.erase(names.find_last_not_of(' ') + 1);
    out += names + "\n" + ruler + "\n";

    const char* const kColours[] = {"\x1b[36m", "\x1b[33m"};  // samples, by turns
    unsigned sample = 0;
    for (const Stretch& row : Stretches(s, d)) {
        const auto column = [&](std::uint32_t at) {
            return static_cast<int>(static_cast<std::uint64_t>(at) * kBarColumns / bytes);
        };
        const int first = column(row.from), last = column(row.to);
        char mark = '#';
        const char* paint = kColours[sample % 2];
        switch (row.kind) {
            case Stretch::kDirectory:
                mark = '=';
                paint = "\x1b[34m";
                break;
            case Stretch::kSample:
                ++sample;
                break;
            case Stretch::kFree:
                mark = '.';
                paint = "\x1b[32m";
                break;
            case Stretch::kTop:
                mark = '^';
                paint = "\x1b[2m";
                break;
        }
        std::string bar = std::string(static_cast<std::size_t>(first), ' ');
        const std::string marks(static_cast<std::size_t>(last - first + 1), mark);
        bar += colour ? std::string(paint) + marks + "\x1b[0m" : marks;
        bar += std::string(static_cast<std::size_t>(kBarColumns - 1 - last), ' ');
        char size[16];
        std::snprintf(size, sizeof size, "%9s", Size(row.to - row.from + 1).c_str());
        out +=
            Hex5(row.from) + "-" + Hex5(row.to) + "  " + bar + " " + size + "  " + row.label + "\n";
    }
    return out;
}

}  // namespace cardroom
