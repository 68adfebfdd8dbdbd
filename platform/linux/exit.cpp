#include <cstdlib>

#include "command_line.h"
#include "console.h"
#include "person_wait.h"
#include "services.h"

namespace platform {
namespace {
host::WorkLostCheck work_lost_check = nullptr;
}  // namespace

void host::SetWorkLostCheck(WorkLostCheck check) {
    work_lost_check = check;
}

// Normal process end, so that the card's state file is written back by its owner's handlers. A
// run in which a named sample was not stored, or whose work was not kept, ends with
// kExitNotStored, unless the program's own code already says that it failed.
[[noreturn]] void Exit(std::uint8_t code) {
    host::EndHelp();
    int status = code;
    if (status == 0 &&
        (host::AnySampleNotStored() || (work_lost_check != nullptr && work_lost_check())))
        status = host::kExitNotStored;
    std::exit(host::EndOfOutput(status));
}

}  // namespace platform
