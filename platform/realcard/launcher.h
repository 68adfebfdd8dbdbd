// The launcher: `realcard [--search] PROGRAM [ARGUMENTS...]`. It opens the card's ports, gives up
// every privilege, waits for the card to be free, and executes PROGRAM (one of the players or the
// dump tool, from the launcher's own folder, which only root may change), which drives the card
// through the ports it inherits.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "port_grant.h"

namespace platform::realcard {

struct LauncherSetup {
    PortSystem* system = nullptr;
};

// The launcher's --help for these programs (programs/list), every line at most 80 columns however
// many names there are and however long.
std::string HelpText(std::span<const std::string_view> programs);

// Runs the launcher; returns only when it fails (the exit code), else PROGRAM has replaced it.
int LauncherMain(int argc, char** argv, const LauncherSetup& setup);

}  // namespace platform::realcard
