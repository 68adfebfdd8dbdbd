// Which of the card's ports a run may open: the bases that ULTRASND and the search choice name,
// the two windows of each base, and the ranges that kernel drivers already hold (from
// /proc/ioports), which are never touched. Pure text and arithmetic, so that tests see every
// decision without a card or privileges.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "card_bases.h"

namespace platform::realcard {

struct PortRange {
    std::uint16_t first = 0;
    std::uint16_t last = 0;  // inclusive
    bool operator==(const PortRange&) const = default;
};

// The two windows the card library uses at `base` (card_bases.h).
std::vector<PortRange> CardWindows(std::uint16_t base);

// The base named by ULTRASND's first three characters (hexadecimal), when it is one the card can
// sit at; nullopt for a missing, empty or unusable value.
std::optional<std::uint16_t> UltrasndBase(const char* ultrasnd);

// The bases a run opens: the ULTRASND base alone; with `search`, every base from the ULTRASND base
// (or the lowest) up to the highest, as the card search walks them. Empty when there is nothing
// to open.
std::vector<std::uint16_t> BasesToOpen(const char* ultrasnd, bool search);

// One entry of /proc/ioports. `depth` is its nesting (leading spaces / 2).
struct Claim {
    PortRange range;
    std::string holder;
    int depth = 0;
};
struct ClaimList {
    std::vector<Claim> claims;
    // The kernel shows every address as 0000-0000 to a reader without CAP_SYS_ADMIN: then no
    // range can be checked.
    bool addresses_hidden = false;
};
ClaimList ParseIoports(std::string_view text);

// The most specific claim overlapping `range` (the driver rather than its bus device), or
// nullptr. Bus windows ("PCI Bus ...") are address space, not a device, and do not count.
const Claim* FindClaim(const ClaimList& claims, PortRange range);

// The variable through which the launcher tells the program which ports it opened; its presence
// is what makes a program drive the real card instead of the emulated one.
inline constexpr const char* kPortsVariable = "ULTRASOUND_PORTS";

// "240-24F,340-34F": how the launcher hands the granted ranges to the program.
std::string FormatRanges(const std::vector<PortRange>& ranges);
// The ranges of such a text; anything malformed is left out.
std::vector<PortRange> ParseRanges(std::string_view text);

std::string HexPort(std::uint16_t port, int digits = 3);

}  // namespace platform::realcard
