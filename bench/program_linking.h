// How a built program has the C and C++ run times: linked in (ULTRA_STATIC_RUNTIME, a standalone
// copy) or loaded at start (the default, and what the packages hold). A run of a few milliseconds
// differs by about one between the two, so the benchmarks that time the programs say which they
// timed.
#pragma once

#include <elf.h>

#include <cstring>
#include <fstream>
#include <string>

namespace bench {

inline std::string ProgramLinking(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    Elf64_Ehdr header{};
    if (!file.read(reinterpret_cast<char*>(&header), sizeof header) ||
        std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64)
        return "run times: not known";
    // A program that loads shared libraries names the loader that does it.
    for (unsigned i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment{};
        file.seekg(static_cast<std::streamoff>(header.e_phoff + i * header.e_phentsize));
        if (!file.read(reinterpret_cast<char*>(&segment), sizeof segment)) break;
        if (segment.p_type == PT_INTERP) return "run times linked dynamically";
    }
    return "run times linked statically";
}

}  // namespace bench
