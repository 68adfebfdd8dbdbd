// A long-polling program's break from the card, and its rest between polls: whatever the
// backend does with them.
#include <time.h>

#include "console.h"
#include "person_wait.h"
#include "services.h"

namespace platform {
namespace {

host::CardBreakHook card_break_hook = nullptr;
host::CardRestHook card_rest_hook = nullptr;

}  // namespace

void host::SetCardBreakHook(CardBreakHook hook) {
    card_break_hook = hook;
}

void host::SetCardRestHook(CardRestHook hook) {
    card_rest_hook = hook;
}

void host::SleepMicroseconds(std::uint32_t microseconds) {
    const timespec pause{static_cast<time_t>(microseconds / 1'000'000),
                         static_cast<long>(microseconds % 1'000'000) * 1000};
    nanosleep(&pause, nullptr);
}

void RestAbout(std::uint32_t microseconds) {
    if (card_rest_hook != nullptr) card_rest_hook(microseconds);
}

void LetOthersAtTheCard() {
    // What the run wrote so far is shown meanwhile (the programme's segments as they play).
    host::ConsoleFlush();
    if (card_break_hook != nullptr) card_break_hook();
}

}  // namespace platform
