// The card a program run attaches: its card file opened and held for the whole run, its bus
// installed, the listing's pause worked on a copy, and the background sound started at its end.
#include "attach_card.h"

#include <time.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "card_bus.h"
#include "card_file.h"
#include "clock.h"
#include "console.h"
#include "person_wait.h"
#include "renderer_start.h"
#include "services.h"

namespace platform::host {

namespace {

// The card this run attached, kept for the whole run and never destroyed, so that nothing at
// exit can reach a card that is gone; the mapping and the lock end with the process.
struct AttachedCard {
    CardFile* file = nullptr;
    RealtimeClock* clock = nullptr;
    CardBus* bus = nullptr;
    // While a person is waited for: a private copy of the card, what the port seam reaches.
    std::unique_ptr<emulator::CardState> copy;
    std::unique_ptr<CardBus> copy_bus;
    // The copy as the key left it, to tell at the end whether the run changed it afterwards.
    std::unique_ptr<emulator::CardState> at_key;
};
AttachedCard& attached = *new AttachedCard;

// Whether the card, retaken after a wait, is still the card the run knew: the same memory (the
// directory and the samples) and the same settings. Voices may have been started or stopped by
// other runs; the run asks the card about them when it needs to.
bool SameAsTheCopy(const emulator::CardState& card, const emulator::CardState& copy) {
    return card.base_port == copy.base_port && card.memory_kb == copy.memory_kb &&
           card.resident_driver == copy.resident_driver && card.reset == copy.reset &&
           card.active_field == copy.active_field && card.mix_control == copy.mix_control &&
           std::memcmp(card.memory, copy.memory, sizeof card.memory) == 0;
}

// Whether the run changed its copy after the key: memory, settings or a voice.
bool ChangedSinceTheKey() {
    const emulator::CardState& now = *attached.copy;
    const emulator::CardState& then = *attached.at_key;
    if (!SameAsTheCopy(now, then)) return true;
    for (std::uint8_t i = 0; i < emulator::kVoiceCount; ++i)
        if (now.voices[i].changes != then.voices[i].changes) return true;
    return false;
}

// While a person is waited for: the run goes on on a copy of the card and lets go of the card,
// having started the renderer for what it leaves sounding.
void WorkOnACopy() {
    StartBackgroundSoundBeforeLettingGo();
    attached.copy = std::make_unique<emulator::CardState>(attached.file->state());
    attached.copy_bus = std::make_unique<CardBus>(*attached.copy, *attached.clock);
    SetPortBus(attached.copy_bus.get());
    attached.file->Release();
}

// After the key: the run takes the card back, when nothing it knew of the card changed
// meanwhile; false (the card let go again) else.
bool GoBackToTheCard() {
    if (!attached.file->Retake(kDefaultLockWaitMs)) return false;
    emulator::CardState& card = attached.file->state();
    if (!SameAsTheCopy(card, *attached.copy)) {
        attached.file->Release();
        return false;
    }
    // The port-side latches as the run left them on its copy: other runs have used the ports
    // since.
    card.voice_select = attached.copy->voice_select;
    card.register_select = attached.copy->register_select;
    card.data_latch = attached.copy->data_latch;
    card.dram_address_low = attached.copy->dram_address_low;
    card.dram_address_high = attached.copy->dram_address_high;
    SetPortBus(attached.bus);
    TakeBackCard();
    attached.copy_bus.reset();
    attached.copy.reset();
    return true;
}

// The run ends on its copy, which is never written back; at its end it says so if it changed
// the copy after the key.
void StayOnTheCopy() {
    attached.at_key = std::make_unique<emulator::CardState>(*attached.copy);
    CancelBackgroundSoundAtExit();
    SetWorkLostCheck(ChangedSinceTheKey);
    std::atexit([] {
        if (ChangedSinceTheKey())
            ErrorLine(
                "the card changed while the listing waited for a key; what "
                "this run did after the listing was not kept");
    });
}

// The listing's pause. While the person is waited for, the run works on a copy of the card (the
// listing shows what it saw) and lets go of the card, so that other runs and the renderer go on.
// After the key the run goes back to the card if nothing it knew of the card changed meanwhile;
// else it ends on its copy, which is never written back: what it does after the listing is lost,
// and when it has done something it says so and ends as a run whose sample was not stored
// (CardEdges.APausedListingLetsOtherRunsAndTheRendererGoOn,
// CardEdges.WordsAfterAPausedListingAreKeptOnlyOnAnUnchangedCard).
void LetGoWhilePersonWaits(bool waiting) {
    if (waiting) {
        if (!attached.copy) WorkOnACopy();  // else on the copy already
        return;
    }
    if (!attached.copy || attached.at_key) return;  // not waiting, or staying on the copy
    if (!GoBackToTheCard()) StayOnTheCopy();
}

// A long-polling run's break: the card let go for 10 ms, longer than a recorder or renderer
// waits between its tries for the card (CardFile's retry), so that it gets its look. A run on
// its copy (after the listing's pause) has let go already.
void LetGoForAMoment() {
    if (attached.copy) return;
    attached.file->Release();
    const timespec pause{0, 10'000'000};
    nanosleep(&pause, nullptr);
    if (attached.file->Retake(kDefaultLockWaitMs)) return;
    ErrorLine("card file " + attached.file->path() +
              ": another program held it too long; the run ends here");
    Exit(1);
}

// A long-polling run's rest: the card's time is the host's clock, so a sleep lets it pass. With
// the manual clock nothing passes while the run sleeps: it polls on (and finds the card still).
void RestForAWhile(std::uint32_t microseconds) {
    if (!ManualClockChosen()) SleepMicroseconds(microseconds);
}

}  // namespace

void AttachCard() {
    std::string error;
    std::string path = CardPath(error);
    std::unique_ptr<CardFile> file;
    if (!path.empty()) file = CardFile::Open(path, CardFileOptions{}, error);
    if (!file) {
        ErrorLine(error + " (running without a card)");
        return;
    }
    for (const std::string& warning : file->warnings()) ErrorLine(warning);
    attached.file = file.release();
    const std::string card = ProgramName() + ": card file " + attached.file->path();
    EndWhenCardIsCutShort(&attached.file->state(), sizeof(emulator::CardState), attached.file->fd(),
                          card +
                              " was cut short by another program while this run used it; the "
                              "run ends here",
                          card + ": " + kNoSpaceForCard + "; the run ends here", "", 1);
    attached.clock = new RealtimeClock;
    attached.bus = new CardBus(attached.file->state(), *attached.clock);
    SetPortBus(attached.bus);
    SetPersonWaitHook(LetGoWhilePersonWaits);
    SetCardBreakHook(LetGoForAMoment);
    SetCardRestHook(RestForAWhile);
    // What the run leaves sounding goes on being heard after it.
    StartBackgroundSoundAtExit(attached.file->path(), attached.file->state());
}

}  // namespace platform::host
