#include <cstdlib>

#include "console.h"
#include "services.h"

namespace platform {

// Normal process end, so that the card's state file is written back by its owner's handlers.
[[noreturn]] void Exit(std::uint8_t code) {
    host::ConsoleFlush();
    std::exit(code);
}

}  // namespace platform
