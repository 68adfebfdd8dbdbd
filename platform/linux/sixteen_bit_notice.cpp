// The host's lines on 16-bit samples: the channels that could not play on 16-bit voices, the
// first sample of a run that plays byte by byte, and a setting whose value is not known.
#include <string>

#include "console.h"
#include "cp437.h"
#include "services.h"

namespace platform {
namespace {

// A sample's name from the directory, as it is shown: without its padding.
std::string Shown(const std::uint8_t (&name)[8]) {
    std::string shown(reinterpret_cast<const char*>(name), sizeof(name));
    shown.erase(shown.find_last_not_of(' ') + 1);
    return host::Cp437ToUtf8(shown, host::ControlBytes::kGraphic);
}

// A value from the environment cut to this many characters, so that a long one stays one line.
constexpr std::uint16_t kShownValueMax = 40;

}  // namespace

void SixteenBitNotNative(const std::uint8_t (&name)[8], std::uint8_t channels) {
    std::string which;
    int count = 0;
    for (int k = 0; k < 8; ++k) {
        if ((channels & (1u << k)) == 0) continue;
        which.append(count++ == 0 ? "" : ", ").append(std::to_string(k + 1));
    }
    host::ErrorLine(Shown(name) + (count == 1 ? ": channel " : ": channels ") + which +
                    (count == 1 ? " crosses" : " cross") +
                    " a 256 KB bank of card memory, which a 16-bit voice cannot; played byte by "
                    "byte instead");
}

void SixteenBitByteByByte(const std::uint8_t (&name)[8], const char* setting, const char* native) {
    host::ErrorLine(Shown(name) + " is 16-bit and plays byte by byte, which sounds noisy; " +
                    setting + "=" + native + " plays it as 16-bit");
}

void SettingNotKnown(const char* setting, const ShortString& value, const char* known) {
    const bool cut = value.length > kShownValueMax;
    const std::string shown(reinterpret_cast<const char*>(value.chars),
                            cut ? kShownValueMax : value.length);
    host::ErrorLine(std::string(setting) + " is \"" +
                    host::Cp437ToUtf8(shown, host::ControlBytes::kGraphic) +
                    (cut ? "...\"" : "\"") + ", a value it does not know, and is taken as unset; " +
                    "the values it knows: " + known);
}

}  // namespace platform
