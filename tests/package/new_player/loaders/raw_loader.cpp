// The tagged raw file loader: the header, then the sound as it lies in the file.
#include <cstdint>

#include "gus.h"
#include "load_support.h"
#include "raw_layout.h"
#include "samplemanager.h"
#include "services.h"

using namespace loaders::raw;

// Slots count from 1. The entry's freq, bits, channels and stop are set only after the header
// passes, so a refused file leaves them as they were.
bool LoadRawFile(std::uint8_t slot) {
    SampleEntry& entry = SampleDirectory[slot - 1];
    loaders::LoadScope scope;
    if (!scope.Open(entry.start, kExtension)) return false;
    // The length is tested first, so the tag is compared only when all six header bytes were read.
    if (platform::FileRead(scope.file, TransferBuffer, kHeaderSize) < kHeaderSize ||
        !loaders::IsTag(TransferBuffer, kTag)) {
        loaders::WriteFileError("Not a raw file: ");
        loaders::Note(kExtension, loaders::Facts(Finding::kNoHeader));
        return false;
    }
    entry.freq = static_cast<std::uint16_t>(loaders::Read(TransferBuffer, kRate));
    entry.bits = 8;
    entry.channels = 1;
    ConvertSign = true;
    SixteenBit = false;
    WriteAddress = entry.start;
    // At least six bytes were read above, so a file holding just the header gives length 0, not a
    // negative one.
    UploadData(static_cast<std::int32_t>(platform::FileSize(scope.file) - kHeaderSize));
    entry.stop = WriteAddress - 1;
    return true;
}
