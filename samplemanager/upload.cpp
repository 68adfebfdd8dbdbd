// The upload stream: a counted stretch of the open sample file into card memory from
// WriteAddress on, through TransferBuffer, never at or beyond DramTop. Only the voice file
// player links this; the wave loader runs its own loop.
#include "gus.h"
#include "samplemanager.h"

void UploadData(std::int32_t count) {
    // The file's size is asked once: after a whole read, the next read finds its end (a file
    // that grows meanwhile is read on, as one asked each time would be).
    if (platform::FilePosition(SampleFile) >= platform::FileSize(SampleFile)) return;
    while (count > 0) {
        const std::uint16_t asked =
            count < kTransferBufferSize ? static_cast<std::uint16_t>(count) : kTransferBufferSize;
        const std::uint16_t read = platform::FileRead(SampleFile, TransferBuffer, asked);
        // Bytes that do not fit below DramTop are read and dropped, so the file still ends up
        // behind the stretch.
        std::int32_t fits = read;
        const std::int32_t room = DramTop - static_cast<std::int32_t>(WriteAddress);
        if (static_cast<std::int32_t>(WriteAddress) + read >= DramTop) fits = room;
        if (fits > 0) {
            GusPoke(WriteAddress, TransferBuffer, static_cast<std::uint16_t>(fits));
            WriteAddress += static_cast<std::uint32_t>(fits);
        }
        count -= read;
        if (read < asked) break;
    }
}
