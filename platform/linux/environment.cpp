/*
 * Looks up a host environment variable and hands its text to the caller in code page 437; an unset
 * variable leaves the value cleared.
 */
#include <algorithm>
#include <cstdlib>
#include <string>

#include "command_line.h"
#include "services.h"

namespace platform {

bool GetEnvironment(const char* name, ShortString& value) {
    value.Clear();
    const char* text = std::getenv(name);
    if (text == nullptr) return false;
    const std::string cp437 = host::HostTextToCp437(text);
    // Capped before the cast, as 65536 would otherwise wrap to 0.
    value.Append(reinterpret_cast<const std::uint8_t*>(cp437.data()),
                 static_cast<std::uint16_t>(std::min<std::size_t>(cp437.size(), 0xFFFF)));
    return true;
}

}  // namespace platform
