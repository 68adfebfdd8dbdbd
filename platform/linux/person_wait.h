// The key wait's word to a card backend that holds its card for the run, and the backend's word
// back to the run's end.
#pragma once

#include <cstdint>

namespace platform::host {

// Called by the key wait just before it waits for a person at the terminal (`waiting` true) and
// again once the key has come (false): no run holds its card while a person is to answer, so a
// card backend lets go of the card in between. Not called when there is no one to wait for.
using PersonWaitHook = void (*)(bool waiting);
void SetPersonWaitHook(PersonWaitHook hook);

// Asked as the run ends: whether work the run did was not kept after all (a card backend that
// ended the run on a private copy of the card); such a run ends with kExitNotStored.
using WorkLostCheck = bool (*)();
void SetWorkLostCheck(WorkLostCheck check);

// Called by LetOthersAtTheCard: a card backend that holds its card for the run lets go of it
// and takes it back.
using CardBreakHook = void (*)();
void SetCardBreakHook(CardBreakHook hook);

// Called by RestAbout: a card backend whose card's time runs with the host's clock sleeps. With
// none set, RestAbout returns at once.
using CardRestHook = void (*)(std::uint32_t microseconds);
void SetCardRestHook(CardRestHook hook);
// Sleeps for about `microseconds` (a rest hook for a card whose time is the host's clock).
void SleepMicroseconds(std::uint32_t microseconds);

}  // namespace platform::host
