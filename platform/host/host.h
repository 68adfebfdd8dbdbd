// Host edition set-up, called by the host main() before the program runs.
#pragma once

namespace platform::host {

// Keeps the command-line words, converted from the user's locale to code page 437.
void SetCommandLine(int argc, char** argv);

// Opens the emulated card named by ULTRASOUND_CARD (or the user's default card), takes it for
// this run, and connects the port seam to it. A card file that cannot be used is reported in
// one line on standard error; the run then goes on as if no card were present.
void AttachCard();

// Connects the port seam to the card this run drives: the real card when the launcher started
// the run, else the emulated card (AttachCard).
void AttachBackend();

}  // namespace platform::host
