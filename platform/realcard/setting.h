// The administrator's setting for the launcher: a small root-owned file that names the card's base,
// whether a run may search other bases, and how long a run waits for the card. Without the file
// a run opens only the base ULTRASND names, and only root may search.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::realcard {

struct Setting {
    std::optional<std::uint16_t> base;  // the only base a run opens, whatever ULTRASND says
    bool search = false;                // --search for every user, not for root alone
    int wait_s = 60;                    // how long a run waits for another to free the card
};

inline constexpr int kLongestWait_s = 3600;

// Reads the setting's text: "key = value" lines, "#" starts a comment. Keys: base (a base the
// card can sit at, hexadecimal), search (yes or no), wait (seconds, 0 to 3600). False, with
// `error` naming the line, for anything else.
bool ParseSetting(std::string_view text, Setting& setting, std::string& error);

// The bases a run opens, with a line for each wish it does not grant: the setting's base, or
// ULTRASND's; with --search (when the setting allows it, or for a run that stays root) every
// base from there up. A base in the setting wins over ULTRASND and --search alike.
struct BasePlan {
    std::vector<std::uint16_t> bases;
    std::vector<std::string> messages;
};
BasePlan PlanBases(const char* ultrasnd, bool search, const Setting& setting, bool runs_as_root);

}  // namespace platform::realcard

namespace platform::realcard {

// Reads the setting from `path`: a missing file is the defaults; a file that cannot be read or
// understood is an error, and so is one that is not root's alone (see install_place.h; also
// `also_trusted_uid`'s, for tests), in every run. Opened without following a link or blocking.
bool ReadSetting(const std::string& path, Setting& setting, std::string& error,
                 unsigned also_trusted_uid = 0);

}  // namespace platform::realcard
