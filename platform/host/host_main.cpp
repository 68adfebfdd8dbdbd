/*
 * Attaches a card only when StartProgram returns true; ProgramMain runs either way, then Exit.
 */
#include "backend.h"
#include "command_line.h"
#include "program_info.h"
#include "services.h"

int main(int argc, char** argv) {
    if (platform::host::StartProgram(argc, argv, platform::kProgramInfo))
        platform::host::AttachBackend();
    platform::Exit(static_cast<std::uint8_t>(ProgramMain()));
}
