// Host edition set-up, called by the host main() before the program runs.
#pragma once

namespace platform::host {

// Keeps the command-line words, converted from the user's locale to code page 437.
void SetCommandLine(int argc, char** argv);

// Called by the key wait just before it waits for a person at the terminal (`waiting` true) and
// again once the key has come (false): no run holds its card while a person is to answer, so a
// card backend lets go of the card in between. Not called when there is no one to wait for.
using PersonWaitHook = void (*)(bool waiting);
void SetPersonWaitHook(PersonWaitHook hook);

// Asked as the run ends: whether work the run did was not kept after all (a card backend that
// ended the run on a private copy of the card); such a run ends with kExitNotStored.
using WorkLostCheck = bool (*)();
void SetWorkLostCheck(WorkLostCheck check);

// Opens the emulated card named by ULTRASOUND_CARD (or the user's default card), takes it for
// this run, and connects the port seam to it. A card file that cannot be used is reported in
// one line on standard error; the run then goes on as if no card were present.
void AttachCard();

// Connects the port seam to the card this run drives: the real card when the launcher started
// the run, else the emulated card (AttachCard).
void AttachBackend();

}  // namespace platform::host
