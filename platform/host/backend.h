// The choice of card for a host program run.
#pragma once

namespace platform::host {

// Connects the port seam to the card this run drives: the real card when the launcher started
// the run, else the emulated card (AttachCard).
void AttachBackend();

}  // namespace platform::host
