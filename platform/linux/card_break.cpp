// A long-polling program's break from the card: whatever the backend does with it.
#include "console.h"
#include "person_wait.h"
#include "services.h"

namespace platform {
namespace {

host::CardBreakHook card_break_hook = nullptr;

}  // namespace

void host::SetCardBreakHook(CardBreakHook hook) {
    card_break_hook = hook;
}

void LetOthersAtTheCard() {
    // What the run wrote so far is shown meanwhile (the programme's segments as they play).
    host::ConsoleFlush();
    if (card_break_hook != nullptr) card_break_hook();
}

}  // namespace platform
