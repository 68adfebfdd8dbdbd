// The voice file loader on any file.
#include "fuzz_loader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsupport::LoadOne(data, size, ".VOC", LoadVocFile);
    return 0;
}
