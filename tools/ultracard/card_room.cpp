#include "card_room.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "cp437.h"
#include "gf1_registers.h"
#include "renderer.h"
#include "voice_engine.h"

namespace ultracard {
namespace {

constexpr std::uint32_t kBankBytes = 256 * 1024;
// The bar of a whole card, whatever its size: its banks share it equally.
constexpr int kBarColumns = 32;

// Slot q + 1 as the card holds it, read through the players' own layout (samplemanager.h; the
// tool uses its header only, not its library).
SampleEntry ReadEntry(const emulator::CardState& s, unsigned q) {
    SampleEntry e;
    std::memcpy(&e, s.memory + kDirectoryAddress + q * sizeof e, sizeof e);
    return e;
}

bool HasSignature(const SampleEntry& e) {
    return std::memcmp(e.signature, kSlotSignature, sizeof e.signature) == 0;
}

// A slot's name as the players show it, in code page 437 with the PC's symbols for control
// bytes (so that no name acts on the terminal, and each byte takes one column), its padding of
// blanks or zero bytes dropped.
std::string SlotName(const SampleEntry& e) {
    std::string name = platform::host::Cp437ToUtf8(
        std::string_view(reinterpret_cast<const char*>(e.name), sizeof e.name),
        platform::host::ControlBytes::kGraphic);
    name.erase(name.find_last_not_of(' ') + 1);
    return name;
}

std::uint32_t MemoryBytes(const emulator::CardState& s) {
    return static_cast<std::uint32_t>(s.memory_kb) * 1024u;
}

std::string Size(std::uint32_t bytes) {
    char text[32];
    if (bytes < 1024)
        std::snprintf(text, sizeof text, "%u B", bytes);
    else
        std::snprintf(text, sizeof text, "%.1f KB", bytes / 1024.0);
    return text;
}

// A byte address of card memory, as five hexadecimal digits.
std::string Hex5(std::uint32_t address) {
    char text[8];
    std::snprintf(text, sizeof text, "%05X", address & 0xFFFFF);
    return text;
}

// The sample's length as it plays: its bytes over the bytes of one frame (a byte or two for each
// channel), at its rate. (The players' listing counts 3 to 8 channels as 2 to 4; this is the
// length a listener hears.)
double Seconds(const SampleEntry& e) {
    const std::uint32_t bytes = e.stop > e.start ? e.stop - e.start : 0;
    const std::uint32_t frame = (e.bits > 8 ? 2u : 1u) * std::max<std::uint32_t>(e.channels, 1);
    return static_cast<double>(bytes / frame) / e.freq;
}

// The lines for the room left and the samples stored.
std::string RoomLines(const emulator::CardState& s) {
    const Directory d = ReadDirectory(s);
    std::string out;
    if (!d.valid) {
        out += "samples: no sample directory (the next player run makes an empty one)\n";
    } else {
        out += "samples: " + std::to_string(d.used) + " of 32 slots in use, " +
               std::to_string(kSlotCount - d.used) + " free\n";
        for (unsigned q = 0; q < kSlotCount; ++q) {
            const SampleEntry& e = d.entries[q];
            if (e.freq == 0) continue;
            char line[160];
            std::snprintf(line, sizeof line, "slot %u %s: %.3f s, %u Hz, %u-bit, %u channel%s\n",
                          q + 1, SlotName(e).c_str(), Seconds(e), e.freq, e.bits, e.channels,
                          e.channels == 1 ? "" : "s");
            out += line;
        }
    }
    out += "free memory: " + std::to_string(FreeBytes(s, d)) + " bytes (" + Size(FreeBytes(s, d)) +
           ") from " + Hex5(d.end) + " on\n";
    return out;
}

// A voice's start, current and end addresses as byte addresses of card memory, which is what
// the sample directory holds. A 16-bit voice counts samples: each address is translated as the
// card fetches that sample, but its end, one past the sample where it stops or loops, is one past
// that sample's bytes, so that an end just past a bank's last sample is that bank's end, not the
// bank's start where a fetch would wrap.
struct ByteAddresses {
    std::uint32_t start;
    std::uint32_t current;
    std::uint32_t end;
};
ByteAddresses BytesOf(const emulator::VoiceState& v) {
    const std::uint32_t start = (v.start >> 9) & 0xFFFFF;
    const std::uint32_t current = (v.current >> 9) & 0xFFFFF;
    const std::uint32_t end = (v.end >> 9) & 0xFFFFF;
    if ((v.control & emulator::gf1::control::kSixteenBit) == 0) return {start, current, end};
    return {emulator::SixteenBitSampleByte(start), emulator::SixteenBitSampleByte(current),
            emulator::SixteenBitSampleByte((end - 1) & 0xFFFFF) + 2};
}

// The stretch of card memory a voice plays: the share of a stored sample's bytes that holds the
// channel its end lies in (the players give each channel an equal share and a voice of its own),
// or, where no slot holds it, the voice's own start to end. A looping voice's start and end are
// its loop's, so the stretch is found through the slot, not through the voice's start.
struct PlayedBytes {
    std::string what;
    std::uint32_t from;
    std::uint32_t bytes;
};
PlayedBytes Played(const emulator::CardState& s, const ByteAddresses& at) {
    for (unsigned q = 0; q < kSlotCount; ++q) {
        const SampleEntry e = ReadEntry(s, q);
        const bool in_use = HasSignature(e) && e.freq != 0;
        // (A slot counts on its own signature, even where others are damaged.)
        if (!in_use || !(e.start < at.end && at.end <= e.stop)) continue;
        const std::uint32_t channels = std::max<std::uint32_t>(e.channels, 1);
        const std::uint32_t share = std::max<std::uint32_t>((e.stop - e.start) / channels, 1);
        const std::uint32_t channel = std::min((at.end - e.start - 1) / share, channels - 1);
        return {"slot " + std::to_string(q + 1) + " " + SlotName(e), e.start + channel * share,
                share};
    }
    return {"no stored sample", at.start, at.end >= at.start ? at.end - at.start : 0};
}

// What a sounding voice plays, where it is in it and how loud.
std::string Playing(const emulator::CardState& s, unsigned voice) {
    const emulator::VoiceState& v = s.voices[voice];
    const ByteAddresses at = BytesOf(v);
    const PlayedBytes played = Played(s, at);
    const std::uint32_t volume = std::min<std::uint32_t>(v.volume / 512, 0xFFF);
    const double gain = emulator::VolumeGainQ24(volume) / 16777216.0;
    char where[64];
    if (played.from <= at.current && at.current - played.from <= played.bytes)
        std::snprintf(where, sizeof where, "at byte %u of %u", at.current - played.from,
                      played.bytes);
    else
        std::snprintf(where, sizeof where, "at %s, outside its %u bytes from %s",
                      Hex5(at.current).c_str(), played.bytes, Hex5(played.from).c_str());
    char text[200];
    std::snprintf(text, sizeof text, "%s on voice %u: %s, volume %03X (%.1f dB)",
                  played.what.c_str(), voice + 1, where, volume, 20 * std::log10(gain));
    return text;
}

// One row of the map.
struct Stretch {
    enum Kind { kDirectory, kSample, kFree, kTop } kind;
    std::uint32_t from;
    std::uint32_t to;  // the last byte
    std::string label;
};

std::vector<Stretch> Stretches(const emulator::CardState& s, const Directory& d) {
    std::vector<Stretch> rows;
    rows.push_back(
        {Stretch::kDirectory, 0, kFirstSampleStart - 1, d.valid ? "directory" : "no directory"});
    const std::uint32_t top = MemoryBytes(s) - 1;
    if (d.valid) {
        for (unsigned q = 0; q < kSlotCount; ++q) {
            const SampleEntry& e = d.entries[q];
            if (e.freq == 0) continue;
            // A damaged slot may reach beyond card memory: it is drawn up to the last byte.
            const std::uint32_t start = std::min(e.start & 0xFFFFF, top);
            const std::uint32_t stop = std::clamp(e.stop & 0xFFFFF, start, top);
            char slot[8];
            std::snprintf(slot, sizeof slot, "%2u", q + 1);
            rows.push_back(
                {Stretch::kSample, start, stop, std::string("slot ") + slot + "  " + SlotName(e)});
        }
    }
    // The free space, a row for each bank it reaches into.
    for (std::uint32_t from = d.end; from < top;) {
        const std::uint32_t bank = from / kBankBytes;
        const std::uint32_t to = std::min(top - 1, (bank + 1) * kBankBytes - 1);
        rows.push_back({Stretch::kFree, from, to, "free, bank " + std::to_string(bank + 1)});
        from = to + 1;
    }
    rows.push_back({Stretch::kTop, top, top, "last byte, never loaded"});
    return rows;
}

}  // namespace

Directory ReadDirectory(const emulator::CardState& s) {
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

std::uint32_t FreeBytes(const emulator::CardState& s, const Directory& d) {
    const std::uint32_t top = MemoryBytes(s) - 1;
    return d.end < top ? top - d.end : 0;
}

std::string StateLines(const emulator::CardState& s, unsigned voices) {
    const bool runs = (s.reset & emulator::gf1::reset::kRun) != 0;
    char line[200];
    std::string out;
    std::snprintf(line, sizeof line, "base port: %X\nmemory: %u KB\n", s.base_port, s.memory_kb);
    out += line;
    out += RoomLines(s);
    std::snprintf(line, sizeof line,
                  "resident driver: %s\nreset register: %02X (%s)\nactive voices: %u (%u frames "
                  "per second)\n",
                  s.resident_driver != 0 ? "on" : "off", s.reset,
                  runs ? "running" : "held in reset", voices, emulator::kMasterRateHz / voices);
    out += line;
    unsigned sounding = 0;
    for (unsigned i = 0; i < voices; ++i) {
        const emulator::VoiceState& v = s.voices[i];
        if ((v.control & emulator::gf1::control::kRunMask) != 0) continue;
        ++sounding;
        out += Playing(s, i) + "\n";
        // The rate at which the voice moves through memory: the card steps by its frequency
        // control with bit 0 unused, to the nearest hertz.
        const std::uint64_t rate_hz =
            (std::uint64_t{emulator::AddressStep(v.frequency)} * emulator::kMasterRateHz +
             voices * 256) /
            (voices * 512);
        std::snprintf(
            line, sizeof line,
            "voice %u: current %s, start %s, end %s, FC %04X (%llu Hz), volume %03X, pan %u\n",
            i + 1, Hex5(v.current >> 9).c_str(), Hex5(v.start >> 9).c_str(),
            Hex5(v.end >> 9).c_str(), v.frequency, static_cast<unsigned long long>(rate_hz),
            v.volume / 512, v.pan);
        out += line;
    }
    if (sounding == 0) out += "no voice is sounding\n";
    return out;
}

std::string Map(const emulator::CardState& s, bool colour) {
    const Directory d = ReadDirectory(s);
    const std::uint32_t bytes = MemoryBytes(s);
    const unsigned banks = bytes / kBankBytes;
    std::string out =
        "card memory: " + std::to_string(s.memory_kb) + " KB in " + std::to_string(banks) +
        (banks == 1 ? " bank" : " banks") + " of 256 KB; " +
        (d.valid ? std::to_string(d.used) + " of 32 slots used; " : std::string("no directory; ")) +
        Size(FreeBytes(s, d)) + " free\n";
    const int per_bank = kBarColumns / static_cast<int>(banks);
    const int columns = per_bank * static_cast<int>(banks);
    std::string names(13, ' '), ruler(13, ' ');
    for (unsigned b = 0; b < banks; ++b) {
        std::string name = "bank " + std::to_string(b + 1);
        name.resize(static_cast<std::size_t>(per_bank - 1), ' ');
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
            return static_cast<int>(static_cast<std::uint64_t>(at) * columns / bytes);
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
        bar += std::string(static_cast<std::size_t>(columns - 1 - last), ' ');
        char size[16];
        std::snprintf(size, sizeof size, "%9s", Size(row.to - row.from + 1).c_str());
        out +=
            Hex5(row.from) + "-" + Hex5(row.to) + "  " + bar + " " + size + "  " + row.label + "\n";
    }
    return out;
}

}  // namespace ultracard
