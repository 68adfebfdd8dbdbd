// The host's line for the channels of a 16-bit sample that could not play on 16-bit voices.
#include <string>

#include "console.h"
#include "cp437.h"
#include "services.h"

namespace platform {

void SixteenBitNotNative(const std::uint8_t (&name)[8], std::uint8_t channels) {
    std::string shown(reinterpret_cast<const char*>(name), sizeof(name));
    shown.erase(shown.find_last_not_of(' ') + 1);
    std::string which;
    int count = 0;
    for (int k = 0; k < 8; ++k) {
        if ((channels & (1u << k)) == 0) continue;
        which.append(count++ == 0 ? "" : ", ").append(std::to_string(k + 1));
    }
    host::ErrorLine(host::Cp437ToUtf8(shown, host::ControlBytes::kGraphic) +
                    (count == 1 ? ": channel " : ": channels ") + which +
                    (count == 1 ? " crosses" : " cross") +
                    " a 256 KB bank of card memory, which a 16-bit voice cannot; played byte by "
                    "byte instead");
}

}  // namespace platform
