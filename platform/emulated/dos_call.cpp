// DOS interrupt 0x21 on the host. The only call the programs make is the resident driver's
// installation check; on the host the emulated card carries whether such a driver is "loaded"
// (the card tool switches it), so the answer comes from the card on the bus
// (StartUpOnCardBus.ResetVoiceCountSurvivesIntoTheNextStartUpAndMegaEmFollowsTheCard).
#include "card_state.h"
#include "port_bus.h"
#include "services.h"

namespace platform {
namespace {
constexpr std::uint16_t kCheckAx = 0xFD12;
constexpr std::uint16_t kCheckBx = 0x3457;
constexpr std::uint16_t kPresentAx = 0x5678;
constexpr std::uint16_t kPresentBx = 0x1235;
}  // namespace

void CallDos(DosRegisters& registers) {
    if (registers.ax != kCheckAx || registers.bx != kCheckBx) return;
    const host::PortBus* bus = host::CurrentPortBus();
    const emulator::CardState* card = bus != nullptr ? bus->emulated_card() : nullptr;
    if (card == nullptr || card->resident_driver == 0) return;  // registers unchanged
    registers.ax = kPresentAx;
    registers.bx = kPresentBx;
}

}  // namespace platform
