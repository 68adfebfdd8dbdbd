// Finds the card, writes a few bytes into its memory and reads them back.
#include <ultrasound/emulated/host.h>
#include <ultrasound/gus.h>

#include <cstdio>

int main() {
    platform::host::AttachCard();  // the emulated card: $ULTRASOUND_CARD or the user's own
    gus::GusInit();                // searches the ports as ULTRASND says
    if (gus::BasePort == 0) {
        std::puts("no card");
        return 1;
    }
    const std::uint8_t hello[] = {'H', 'e', 'l', 'l', 'o'};
    gus::GusPoke(0x3FF00, hello, sizeof hello);
    std::uint8_t back[sizeof hello] = {};
    gus::GusPeek(0x3FF00, back, sizeof back);
    std::printf("card at %X with %u KB: %.5s\n", gus::BasePort, gus::DramSizeKB, back);
}
