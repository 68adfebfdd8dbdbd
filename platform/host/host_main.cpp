#include "host.h"
#include "services.h"

int main(int argc, char** argv) {
    platform::host::SetCommandLine(argc, argv);
    platform::host::AttachBackend();
    platform::Exit(static_cast<std::uint8_t>(ProgramMain()));
}
