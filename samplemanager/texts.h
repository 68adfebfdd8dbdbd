// Every console text of the players' front end, byte for byte, in code page 437. The two
// programs add only their title and usage lines (programs/*.cpp).
#pragma once

namespace texts {

// Banner: an empty line, the program's title, this notice, an empty line.
inline constexpr const char* kNotice = "Copyright (c) 1993-2026 The TOMBIX and RADNEL authors";

// Help text, after the banner and the program's usage line.
inline constexpr const char* kHelpLines[] = {
    "",
    "Options   Short  Explanation",
    "--------  -----  -------------------------------------------------------",
    " Stop      -S     Stop all samples from playing.",
    " Init      -I     Initialize the Ultrasound but leave samples in memory.",
    " Clear     -C     Clear all samples from the Ultrasound memory.",
    " Index     -X     Show the samples in the Ultrasound memory (default).",
    " Help      -?     Shows this help text.",
    "",
    "Switches  Short  Explanation",
    "--------  -----  -------------------------------------------------------",
    " Load      -L     Just load samples, don't play.",
    " Play      -P     Load and play samples (default).",
};

// Index listing.
inline constexpr const char* kError = "Error: ";
inline constexpr const char* kMegaEmActive = "Mega-Em is active.";
inline constexpr const char* kNoCard = "No Ultrasound card found.";
inline constexpr const char* kIndexHeader =
    "Nr  Name      Start   Stop    Freq   Bits        Time    Voices";
inline constexpr const char* kIndexRule =
    "--  --------  ------  ------  -----  ----------  ------  ------------";
inline constexpr const char* kMore = "-- More --";
inline constexpr const char* kColumnGap = "  ";
inline constexpr const char* kAddressEnd = "h  ";
inline constexpr const char* kMono = "Mono     ";
inline constexpr const char* kStereo = "Stereo   ";
inline constexpr const char* kMulti = "Multi-";
inline constexpr const char* kTimeEnd = "s  ";
inline constexpr const char* kVoiceDots = "....";

}  // namespace texts
