/*
 * Turns text and base addresses into lists of inclusive port ranges. BasesToOpen gives the bases
 * for a run, CardWindows expands one base into ranges, and FindClaim checks a range against the
 * list that ParseIoports made from the kernel's text. FormatRanges and ParseRanges are the two
 * ends of one text form, so a change to either must be matched in the other. Both parsers leave
 * out an entry they cannot read and go on with the next.
 */
#include "port_plan.h"

#include <algorithm>

#include "hex_digit.h"

namespace platform::realcard {
namespace {

using card::HexDigit;

// Hexadecimal digits at `at`, advancing it; nullopt when there are none or the value overflows.
std::optional<std::uint32_t> ReadHex(std::string_view text, std::size_t& at,
                                     std::size_t max_digits) {
    // Eight digits fill 32 bits exactly, so a max_digits of 8 or less cannot overflow `value`.
    std::uint32_t value = 0;
    std::size_t digits = 0;
    while (at < text.size() && digits < max_digits && HexDigit(text[at]) >= 0) {
        value = value * 16 + static_cast<std::uint32_t>(HexDigit(text[at]));
        ++at;
        ++digits;
    }
    // A digit still waiting means the number is too long: "12345" with max_digits 4 gives nullopt,
    // not 1234.
    if (digits == 0 || (at < text.size() && HexDigit(text[at]) >= 0)) return std::nullopt;
    return value;
}

// Both ends are inclusive, so sharing one port is enough: 240-24F overlaps 24F-25F but not
// 250-25F.
bool Overlap(PortRange a, PortRange b) {
    return a.first <= b.last && b.first <= a.last;
}

}  // namespace

std::vector<PortRange> CardWindows(std::uint16_t base) {
    using card::kUpperWindowOffset;
    using card::kWindowPorts;
    return {PortRange{base, static_cast<std::uint16_t>(base + kWindowPorts - 1)},
            PortRange{static_cast<std::uint16_t>(base + kUpperWindowOffset),
                      static_cast<std::uint16_t>(base + kUpperWindowOffset + kWindowPorts - 1)}};
}

std::optional<std::uint16_t> UltrasndBase(const char* ultrasnd) {
    if (ultrasnd == nullptr) return std::nullopt;
    // Stopping at the terminator keeps a shorter text from being read past its end.
    std::uint32_t length = 0;  // as far as the base goes: the first three characters
    while (length < 3 && ultrasnd[length] != '\0') ++length;
    const std::uint16_t base = card::UltrasndBase(ultrasnd, length);
    if (base == 0) return std::nullopt;
    return base;
}

std::vector<std::uint16_t> BasesToOpen(const char* ultrasnd, bool search) {
    const std::optional<std::uint16_t> named = UltrasndBase(ultrasnd);
    std::vector<std::uint16_t> bases;
    if (!search) {
        if (named) bases.push_back(*named);
        return bases;
    }
    // A named base is where the walk starts, so with 260 named the bases below it stay out.
    for (std::uint16_t base = named.value_or(card::kLowestBase); base <= card::kHighestBase;
         base += card::kBaseStep)
        bases.push_back(base);
    return bases;
}

ClaimList ParseIoports(std::string_view text) {
    ClaimList list;
    bool any_address = false;
    while (!text.empty()) {
        // Without a final newline, find gives npos and min takes the rest of the text; the min
        // below likewise keeps remove_prefix within bounds.
        const std::size_t end = std::min(text.find('\n'), text.size());
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        std::size_t at = line.find_first_not_of(' ');
        if (at == std::string_view::npos) continue;
        const int depth = static_cast<int>(at / 2);
        const auto first = ReadHex(line, at, 8);
        if (!first || at >= line.size() || line[at] != '-') continue;
        ++at;
        const auto last = ReadHex(line, at, 8);
        const std::size_t colon = line.find(" : ", at);
        if (!last || colon == std::string_view::npos || *first > *last) continue;
        // Ports have 16 bits: a range that starts beyond FFFF is dropped, one that only ends
        // beyond it is cut to FFFF.
        if (*first > 0xFFFF) continue;
        Claim claim;
        claim.range = PortRange{static_cast<std::uint16_t>(*first),
                                static_cast<std::uint16_t>(std::min<std::uint32_t>(*last, 0xFFFF))};
        claim.holder = std::string(line.substr(colon + 3));
        claim.depth = depth;
        if (*last != 0) any_address = true;
        list.claims.push_back(std::move(claim));
    }
    // An empty list does not count as hidden; there must be entries, with every one ending at 0.
    list.addresses_hidden = !list.claims.empty() && !any_address;
    return list;
}

const Claim* FindClaim(const ClaimList& claims, PortRange range) {
    const Claim* found = nullptr;
    for (const Claim& claim : claims.claims) {
        if (claim.holder.starts_with("PCI Bus")) continue;
        if (!Overlap(claim.range, range)) continue;
        // The comparison is strict, so among equally deep claims the first in the list wins.
        if (found == nullptr || claim.depth > found->depth) found = &claim;
    }
    return found;
}

std::string HexPort(std::uint16_t port, int digits) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    // Goes from the highest digit down: 0x240 with three digits uses shifts 8, 4 and 0. Higher
    // digits are not shown, so a port above FFF needs `digits` of 4.
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        text += kDigits[(port >> shift) & 0xF];
    return text;
}

std::string FormatRanges(const std::vector<PortRange>& ranges) {
    std::string text;
    for (const PortRange& range : ranges) {
        if (!text.empty()) text += ',';
        text += HexPort(range.first) + '-' + HexPort(range.last);
    }
    return text;
}

std::vector<PortRange> ParseRanges(std::string_view text) {
    std::vector<PortRange> ranges;
    while (!text.empty()) {
        const std::size_t end = std::min(text.find(','), text.size());
        const std::string_view item = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        std::size_t at = 0;
        const auto first = ReadHex(item, at, 4);
        if (!first || at >= item.size() || item[at] != '-') continue;
        ++at;
        const auto last = ReadHex(item, at, 4);
        // The second number must end the item, so "240-24F x" is left out while its neighbours are
        // kept.
        if (!last || at != item.size() || *first > *last) continue;
        ranges.push_back(
            PortRange{static_cast<std::uint16_t>(*first), static_cast<std::uint16_t>(*last)});
    }
    return ranges;
}

}  // namespace platform::realcard
