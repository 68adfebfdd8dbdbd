#include <cstdlib>

#include "command_line.h"
#include "console.h"
#include "services.h"

namespace platform {

// Normal process end, so that the card's state file is written back by its owner's handlers. A
// run in which a named sample was not stored ends with kExitNotStored, unless the program's own
// code already says that it failed.
[[noreturn]] void Exit(std::uint8_t code) {
    int status = code;
    if (status == 0 && host::AnySampleNotStored()) status = host::kExitNotStored;
    std::exit(host::EndOfOutput(status));
}

}  // namespace platform
