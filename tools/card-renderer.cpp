// The card's background renderer, started by a program run that leaves voices sounding:
//   card-renderer CARD OUTPUT
// with the renderer's lock as descriptor 3 and where to go on from as descriptor 4 (see
// renderer_start.h). It has no terminal; what goes wrong is noted next to the card.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "card_follower.h"
#include "process_start.h"
#include "renderer_start.h"

int main(int argc, char** argv) {
    namespace host = platform::host;
    host::PrepareProcess(host::kRendererName);
    if (argc != 3 || argv[1][0] != '/') {
        std::fprintf(stderr, "card-renderer: started by the card's programs, not by hand\n");
        return 2;
    }
    // Started by hand, it has no lock to let go of.
    const int lock = fcntl(host::kRendererLockFd, F_GETFD) >= 0 ? host::kRendererLockFd : -1;
    static emulator::CardFollower start;
    const bool handed_over = host::ReadRendererStart(host::kRendererStartFd, start);
    close(host::kRendererStartFd);
    host::RenderInBackground(argv[1], argv[2], lock, handed_over ? &start : nullptr);
    return 0;
}
