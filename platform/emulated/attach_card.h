// Attaching the emulated card, as the host programs do at start-up; also installed for other
// programs that drive the emulated card through the card library.
#pragma once

namespace platform::host {

// Opens the emulated card named by ULTRASOUND_CARD (or the user's default card), takes it for
// this run, and connects the port seam to it. A card file that cannot be used is reported in
// one line on standard error; the run then goes on as if no card were present.
void AttachCard();

}  // namespace platform::host
