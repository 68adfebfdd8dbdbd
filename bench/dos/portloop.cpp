// PORTLOOP.EXE KB: writes KB kilobytes into card memory from 1024 on through the card library's
// transfer loop, from a buffer of the players' transfer size: the port writes of a store and
// nothing else (no file, no conversion), the floor that the players' stores are held against.
#include <cstdint>

#include "gus.h"
#include "samplemanager.h"
#include "services.h"
#include "short_string.h"

int ProgramMain() {
    std::uint32_t kb = 0;
    if (platform::WordCount() > 0) {
        platform::ShortString word;
        platform::GetWord(0, word);
        for (std::uint8_t i = 0; i < word.length && word[i] >= '0' && word[i] <= '9'; ++i)
            kb = kb * 10 + static_cast<std::uint32_t>(word[i] - '0');
    }
    GusInit();
    if (BasePort == 0) return 1;
    for (std::uint16_t i = 0; i < kTransferBufferSize; ++i)
        TransferBuffer[i] = static_cast<std::uint8_t>(i * 37);
    std::uint32_t left = kb * 1024;
    std::uint32_t address = kFirstSampleStart;
    while (left > 0) {
        const std::uint16_t n =
            left < kTransferBufferSize ? static_cast<std::uint16_t>(left) : kTransferBufferSize;
        GusPoke(address, TransferBuffer, n);
        address += n;
        left -= n;
    }
    return 0;
}
