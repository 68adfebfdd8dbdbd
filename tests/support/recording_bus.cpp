/*
 * Records port accesses as they happen and later turns them into register-level steps that a test
 * can compare or print. The four bus methods append to one list, and Decode walks that list from
 * the start on each call, tracking the current card base and the selected register, so recording
 * itself needs no knowledge of the card. A register select is held back until the next access
 * shows whether it merges into a data step or stands alone. DramTraffic builds on Decode, and the
 * small step makers let tests write expectations in the same form.
 */
#include "recording_bus.h"

#include <cstdio>
#include <sstream>

namespace testsupport {

// The decoder keeps its own copy of the card's port map, written apart from the library's, so
// that a wrong offset in the library shows as a raw access instead of passing unseen.
namespace {

constexpr std::uint16_t kMixControl = 0x000;
constexpr std::uint16_t kVoiceSelect = 0x102;
constexpr std::uint16_t kRegisterSelect = 0x103;
constexpr std::uint16_t kDataLow = 0x104;
constexpr std::uint16_t kDataHigh = 0x105;
constexpr std::uint16_t kDramData = 0x107;
constexpr std::uint8_t kDramAddressLow = 0x43;
constexpr std::uint8_t kDramAddressHigh = 0x44;
constexpr std::size_t kDelayReads = 80;
// One above the largest byte, so no register select can produce it; it marks data accesses made
// before the first select and prints as "?".
constexpr std::uint16_t kNoRegister = 0x100;

// The card sits at 0x200 to 0x2A0 in steps of 16; its ports are at base + 0x000 and base + 0x1xx.
bool CardPort(std::uint16_t port, std::uint16_t& base, std::uint16_t& offset) {
    // Splits a port into card base and offset. Port 0x345 is in the upper range: less 0x100 and
    // with the low four bits cleared it gives base 0x240, which leaves offset 0x105, the data-high
    // port. Port 0x242 gives the same base but offset 0x002, which is not in the map, so it is
    // refused. The outputs are written only on success.
    std::uint16_t candidate = 0;
    if (port >= 0x200 && port <= 0x2AF) {
        candidate = port & 0xFF0;
    } else if (port >= 0x300 && port <= 0x3AF) {
        candidate = static_cast<std::uint16_t>((port - 0x100) & 0xFF0);
    } else {
        return false;
    }
    const std::uint16_t off = static_cast<std::uint16_t>(port - candidate);
    if (off != kMixControl && off != kVoiceSelect && off != kRegisterSelect && off != kDataLow &&
        off != kDataHigh && off != kDramData) {
        return false;
    }
    base = candidate;
    offset = off;
    return true;
}

Step Make(Step::Kind kind, std::uint16_t target, std::uint16_t value) {
    // `again` starts false and takes part in comparing steps, so an expectation for a repeated
    // access has to go through Again.
    return Step{kind, target, value, false};
}

Step Raw(const PortAccess& access) {
    switch (access.kind) {
        case PortAccess::Kind::kInByte:
            return Make(Step::Kind::kRawIn8, access.port, access.value);
        case PortAccess::Kind::kOutByte:
            return Make(Step::Kind::kRawOut8, access.port, access.value);
        case PortAccess::Kind::kInWord:
            return Make(Step::Kind::kRawIn16, access.port, access.value);
        case PortAccess::Kind::kOutWord:
            break;
    }
    return Make(Step::Kind::kRawOut16, access.port, access.value);
}

// The data access of a register (select already accounted for), or false when the access is not
// one that the data ports take.
bool DataStep(const PortAccess& access, std::uint16_t offset, std::uint16_t reg, Step& step) {
    using K = PortAccess::Kind;
    // Port, width and direction together pick the step: a byte read is R8 on the data-high port
    // but RL8 on the data-low port. Other combinations, such as a word on the data-high port or a
    // byte write to the data-low port, leave `step` untouched and return false.
    if (offset == kDataHigh && access.kind == K::kOutByte) {
        step = Make(Step::Kind::kW8, reg, access.value);
    } else if (offset == kDataHigh && access.kind == K::kInByte) {
        step = Make(Step::Kind::kR8, reg, access.value);
    } else if (offset == kDataLow && access.kind == K::kOutWord) {
        step = Make(Step::Kind::kW16, reg, access.value);
    } else if (offset == kDataLow && access.kind == K::kInWord) {
        step = Make(Step::Kind::kR16, reg, access.value);
    } else if (offset == kDataLow && access.kind == K::kInByte) {
        step = Make(Step::Kind::kRL8, reg, access.value);
    } else {
        return false;
    }
    return true;
}

// Runs of DRAM reads: every 80 of them were one settling delay.
Steps CollapseDelays(const Steps& steps) {
    // Other steps pass through unchanged and split runs, so 40 reads, a write and 40 more reads
    // give no delay.
    Steps out;
    std::size_t i = 0;
    while (i < steps.size()) {
        if (steps[i].kind != Step::Kind::kDramRead) {
            out.push_back(steps[i++]);
            continue;
        }
        std::size_t end = i;
        while (end < steps.size() && steps[end].kind == Step::Kind::kDramRead) ++end;
        const std::size_t run = end - i;
        // A run of 165 reads gives two Delay steps, then its last 5 reads with their values; the
        // values of the first 160 are dropped.
        for (std::size_t d = 0; d < run / kDelayReads; ++d) out.push_back(Delay());
        for (std::size_t r = i + run / kDelayReads * kDelayReads; r < end; ++r)
            out.push_back(steps[r]);
        i = end;
    }
    return out;
}

// `digits` is a minimum width: a larger value prints in full instead of being cut.
std::string Hex(std::uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

}  // namespace

Step Base(std::uint16_t base) {
    return Make(Step::Kind::kBase, base, 0);
}
Step Mix(std::uint8_t value) {
    return Make(Step::Kind::kMix, 0, value);
}
Step Voice(std::uint8_t voice) {
    return Make(Step::Kind::kVoice, voice, 0);
}
Step Select(std::uint8_t reg) {
    return Make(Step::Kind::kSelect, reg, 0);
}
Step W8(std::uint8_t reg, std::uint8_t value) {
    return Make(Step::Kind::kW8, reg, value);
}
Step W16(std::uint8_t reg, std::uint16_t value) {
    return Make(Step::Kind::kW16, reg, value);
}
Step R8(std::uint8_t reg, std::uint8_t value) {
    return Make(Step::Kind::kR8, reg, value);
}
Step R16(std::uint8_t reg, std::uint16_t value) {
    return Make(Step::Kind::kR16, reg, value);
}
Step RL8(std::uint8_t reg, std::uint8_t value) {
    return Make(Step::Kind::kRL8, reg, value);
}
Step DramWrite(std::uint8_t value) {
    return Make(Step::Kind::kDramWrite, 0, value);
}
Step DramRead(std::uint8_t value) {
    return Make(Step::Kind::kDramRead, 0, value);
}
Step Delay() {
    return Make(Step::Kind::kDelay, 0, 0);
}
// The step is taken by value, so the caller's own step keeps its flag.
Step Again(Step step) {
    step.again = true;
    return step;
}

std::ostream& operator<<(std::ostream& out, const Step& step) {
    // Works on the target of every kind, but only the register steps print the result; voices
    // print in decimal and ports and bases with three digits.
    const std::string reg = step.target == kNoRegister ? std::string("?") : Hex(step.target, 2);
    if (step.again) out << '+';
    switch (step.kind) {
        case Step::Kind::kBase:
            return out << "Base(" << Hex(step.target, 3) << ")";
        case Step::Kind::kMix:
            return out << "Mix(" << Hex(step.value, 2) << ")";
        case Step::Kind::kVoice:
            return out << "Voice(" << step.target << ")";
        case Step::Kind::kSelect:
            return out << "Select(" << reg << ")";
        case Step::Kind::kW8:
            return out << "W8(" << reg << "," << Hex(step.value, 2) << ")";
        case Step::Kind::kW16:
            return out << "W16(" << reg << "," << Hex(step.value, 4) << ")";
        case Step::Kind::kR8:
            return out << "R8(" << reg << ")->" << Hex(step.value, 2);
        case Step::Kind::kR16:
            return out << "R16(" << reg << ")->" << Hex(step.value, 4);
        case Step::Kind::kRL8:
            return out << "RL8(" << reg << ")->" << Hex(step.value, 2);
        case Step::Kind::kDramWrite:
            return out << "DramWrite(" << Hex(step.value, 2) << ")";
        case Step::Kind::kDramRead:
            return out << "DramRead()->" << Hex(step.value, 2);
        case Step::Kind::kDelay:
            return out << "Delay";
        case Step::Kind::kRawIn8:
            return out << "In8(" << Hex(step.target, 3) << ")->" << Hex(step.value, 2);
        case Step::Kind::kRawOut8:
            return out << "Out8(" << Hex(step.target, 3) << "," << Hex(step.value, 2) << ")";
        case Step::Kind::kRawIn16:
            return out << "In16(" << Hex(step.target, 3) << ")->" << Hex(step.value, 4);
        case Step::Kind::kRawOut16:
            return out << "Out16(" << Hex(step.target, 3) << "," << Hex(step.value, 4) << ")";
    }
    // Reached only by a kind outside the enumeration, since each listed kind returns above.
    return out << "?";
}

void PrintTo(const Step& step, std::ostream* out) {
    *out << step;
}

std::string Listing(const Steps& steps) {
    std::ostringstream out;
    for (const Step& step : steps) out << step << '\n';
    return out.str();
}

// Parts are appended as they are: 80 joined DramRead steps do not become a Delay, whereas Decode
// would report one, so expectations must name Delay themselves.
Steps Join(std::initializer_list<Steps> parts) {
    Steps out;
    for (const Steps& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// A write of 0x5A at address 0x40011 prints as "poke 0x40011 0x5A".
std::ostream& operator<<(std::ostream& out, const DramAccess& access) {
    return out << (access.write ? "poke " : "peek ") << Hex(access.address, 5) << " "
               << Hex(access.value, 2);
}

Steps RecordingBus::Decode(std::uint16_t base) const {
    Steps steps;
    // No card base is below 0x200, so a starting base of 0 makes the first card access emit a Base
    // step.
    std::uint16_t current_base = base;
    std::uint16_t selected = kNoRegister;
    bool select_pending = false;  // a select that no data access has used yet

    auto flush_select = [&] {
        // The narrowing loses nothing, because a pending select means `selected` came from a byte
        // write.
        if (select_pending) steps.push_back(Select(static_cast<std::uint8_t>(selected)));
        select_pending = false;
    };

    for (const PortAccess& access : accesses_) {
        std::uint16_t access_base = 0;
        std::uint16_t offset = 0;
        if (!CardPort(access.port, access_base, offset)) {
            // Every step that does not use up the select flushes it first, which keeps the listing
            // in the order of the accesses.
            flush_select();
            steps.push_back(Raw(access));
            continue;
        }
        if (access_base != current_base) {
            // Flushed before the Base step, so the select is listed under the card it was sent to.
            flush_select();
            steps.push_back(Base(access_base));
            current_base = access_base;
        }
        const bool byte_out = access.kind == PortAccess::Kind::kOutByte;
        const bool byte_in = access.kind == PortAccess::Kind::kInByte;
        Step step{};
        if (offset == kRegisterSelect && byte_out) {
            // Two selects in a row show the first one as a Select step; only the second can merge
            // with data.
            flush_select();
            selected = access.value;
            select_pending = true;
        } else if (DataStep(access, offset, selected, step)) {
            // Only the first data access after a select uses it up. Selecting 0x43 and writing
            // words 0x0011 and 0x0022 gives W16(0x43,0x0011), then +W16(0x43,0x0022).
            step.again = !select_pending;
            select_pending = false;
            steps.push_back(step);
        } else if (offset == kVoiceSelect && byte_out) {
            // A voice change between select and data breaks the merge: the result is Select,
            // Voice, then the data step marked with '+', as the register is still selected.
            flush_select();
            steps.push_back(Voice(static_cast<std::uint8_t>(access.value)));
        } else if (offset == kMixControl && byte_out) {
            flush_select();
            steps.push_back(Mix(static_cast<std::uint8_t>(access.value)));
        } else if (offset == kDramData && byte_out) {
            flush_select();
            steps.push_back(DramWrite(static_cast<std::uint8_t>(access.value)));
        } else if (offset == kDramData && byte_in) {
            flush_select();
            steps.push_back(DramRead(static_cast<std::uint8_t>(access.value)));
        } else {
            // A card port used with a width or direction that has no step of its own, such as a
            // byte read of the voice select port, is shown raw.
            flush_select();
            steps.push_back(Raw(access));
        }
    }
    // Without this a select at the very end of the recording would vanish from the result.
    flush_select();
    // Collapsing waits until all steps exist, since a run's length is known only at its end.
    return CollapseDelays(steps);
}

std::vector<DramAccess> RecordingBus::DramTraffic() const {
    std::vector<DramAccess> traffic;
    // The two address parts hold their last written value across transfers and start at 0. With
    // 0x0011 in the low register and 0x04 in the high one, the next byte is reported at 0x40011.
    std::uint32_t low = 0;
    std::uint32_t high = 0;
    for (const Step& step : Decode()) {
        if (step.kind == Step::Kind::kW16 && step.target == kDramAddressLow) low = step.value;
        if (step.kind == Step::Kind::kW8 && step.target == kDramAddressHigh) high = step.value;
        if (step.kind == Step::Kind::kDramWrite || step.kind == Step::Kind::kDramRead) {
            traffic.push_back(DramAccess{step.kind == Step::Kind::kDramWrite, (high << 16) | low,
                                         static_cast<std::uint8_t>(step.value)});
        }
    }
    return traffic;
}

std::uint8_t RecordingBus::InByte(std::uint16_t port) {
    // The preset value stands when there is neither a bus nor a reader. A bus takes precedence,
    // and the reader is then not asked.
    PortAccess access{PortAccess::Kind::kInByte, port, 0xFF};
    if (forward_ != nullptr) {
        access.value = forward_->InByte(port);
    } else if (reader_) {
        // Cut to a byte before it is recorded, so the list holds just what the caller receives.
        access.value = static_cast<std::uint8_t>(reader_(access));
    }
    // Reads are recorded after they are answered, because the entry must carry the result; a
    // reader that looks at the list sees only earlier accesses.
    accesses_.push_back(access);
    return static_cast<std::uint8_t>(access.value);
}

void RecordingBus::OutByte(std::uint16_t port, std::uint8_t value) {
    // Writes are recorded before they are forwarded, so the entry is already in the list while the
    // other bus handles the write.
    accesses_.push_back(PortAccess{PortAccess::Kind::kOutByte, port, value});
    if (forward_ != nullptr) forward_->OutByte(port, value);
}

std::uint16_t RecordingBus::InWord(std::uint16_t port) {
    // A word read stays one entry rather than two byte reads; Decode relies on that to tell R16
    // from RL8 on the data-low port.
    PortAccess access{PortAccess::Kind::kInWord, port, 0xFFFF};
    if (forward_ != nullptr) {
        access.value = forward_->InWord(port);
    } else if (reader_) {
        access.value = reader_(access);
    }
    accesses_.push_back(access);
    return access.value;
}

void RecordingBus::OutWord(std::uint16_t port, std::uint16_t value) {
    // Kept as one word entry for the same reason: on the data-low port only a word write decodes
    // to W16.
    accesses_.push_back(PortAccess{PortAccess::Kind::kOutWord, port, value});
    if (forward_ != nullptr) forward_->OutWord(port, value);
}

}  // namespace testsupport
