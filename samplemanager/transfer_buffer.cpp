// The one buffer of all file-to-card transfers, shared by both loaders.
#include "samplemanager.h"

std::uint8_t TransferBuffer[kTransferBufferSize];
platform::FileHandle SampleFile = platform::kNoFile;
