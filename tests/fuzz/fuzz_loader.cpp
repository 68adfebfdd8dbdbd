// A player's loader on any file: ULTRA_FUZZ_LOADER names the loader and ULTRA_FUZZ_EXTENSION the
// extension of the files it loads (".VOC"); tests/fuzz/CMakeLists.txt sets both for each loader
// of programs/list.
#include "fuzz_loader.h"

// The loader, declared as its format's layout header declares it.
loaders::Loader ULTRA_FUZZ_LOADER;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsupport::LoadOne(data, size, ULTRA_FUZZ_EXTENSION, ULTRA_FUZZ_LOADER);
    return 0;
}
