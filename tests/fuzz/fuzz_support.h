// What the fuzz targets share: an emulated card held in memory behind the port seam, a scratch
// folder for the files the players read, and the checks made after every input. A broken check
// aborts, so that the fuzzer keeps the input that broke it.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "card_bus.h"
#include "console.h"
#include "descriptors.h"
#include "gus.h"
#include "samplemanager.h"

namespace fuzzsupport {

constexpr std::uint8_t kUntouched = 0x55;  // card memory that no load may write

[[noreturn]] inline void Fail(const char* what) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}
inline void Check(bool ok, const char* what) {
    if (!ok) Fail(what);
}

using testsupport::OpenDescriptorCount;

inline void RemoveFolder(const std::string& dir) {
    if (DIR* d = ::opendir(dir.c_str())) {
        while (const dirent* e = ::readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                ::unlink((dir + "/" + e->d_name).c_str());
        ::closedir(d);
    }
    ::rmdir(dir.c_str());
}

// A private folder under TMPDIR (or /tmp), removed with its files when the process exits.
inline const std::string& ScratchFolder() {
    static const std::string path = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern =
            std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/ultra-fuzz-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) Fail("no scratch folder");
        return pattern;
    }();
    static const bool removed_at_exit = std::atexit([] { RemoveFolder(ScratchFolder()); }) == 0;
    (void)removed_at_exit;
    return path;
}

inline void WriteFile(const std::string& path, const std::uint8_t* bytes, std::size_t size) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) Fail("cannot write a scratch file");
    if (size != 0 && std::fwrite(bytes, 1, size, file) != size) Fail("cannot write a scratch file");
    std::fclose(file);
}

// The card every input starts from: fresh from power-on with `memory_kb`, every byte of its
// memory set to kUntouched, installed as the port bus and found by the library.
class FuzzCard {
  public:
    explicit FuzzCard(std::uint16_t memory_kb) : memory_kb_(memory_kb) { ::unsetenv("ULTRASND"); }

    void Reset() {
        card_.Uninstall();
        emulator::CardState& state = *card_.state;
        // Power-on once; after that the registers are put back from the copy kept then, and
        // only the memory the card has is filled again.
        if (!powered_on_) {
            emulator::PowerOn(state, 0x220, memory_kb_);
            std::memcpy(&registers_, &state, kRegisterBytes);
            powered_on_ = true;
        }
        std::memcpy(&state, &registers_, kRegisterBytes);
        std::memset(state.memory, kUntouched, Bytes());
        card_.Install();
    }
    const std::uint8_t* Memory() const { return card_.state->memory; }
    std::uint32_t Bytes() const { return std::uint32_t{memory_kb_} * 1024; }

    // Whether card memory [from, to) still holds kUntouched throughout.
    bool Untouched(std::uint32_t from, std::uint32_t to) const {
        static const std::string kBlock(4096, static_cast<char>(kUntouched));
        to = to < Bytes() ? to : Bytes();
        for (std::uint32_t a = from; a < to;) {
            const std::uint32_t n = to - a < kBlock.size() ? to - a : kBlock.size();
            if (std::memcmp(Memory() + a, kBlock.data(), n) != 0) return false;
            a += n;
        }
        return true;
    }

  private:
    static constexpr std::size_t kRegisterBytes = offsetof(emulator::CardState, memory);
    std::uint16_t memory_kb_;
    platform::host::MemoryCard card_{0x220, 1024};
    bool powered_on_ = false;
    std::uint8_t registers_[kRegisterBytes] = {};
};

// A directory entry that holds a sample (its rate is not 0): its place lies inside card memory
// above the directory and starts on the 32-byte grid. The place may be empty (a voice file of a
// terminator alone stops one byte before its start). The format fields are the file's own, as
// the players take them, and are not checked.
inline void CheckStoredEntry(const SampleEntry& entry, std::uint32_t card_bytes) {
    const char* problem = nullptr;
    if (entry.start < kFirstSampleStart) {
        problem = "a sample starts inside the directory";
    } else if (entry.start % 32 != 0) {
        problem = "a sample starts off the 32-byte grid";
    } else if (entry.stop + 1 < entry.start) {
        problem = "a sample stops before it starts";
    } else if (entry.stop >= card_bytes) {
        problem = "a sample stops beyond card memory";
    }
    if (problem == nullptr) return;
    std::fprintf(stderr, "entry: start %u, stop %u, freq %u, bits %u, channels %u\n",
                 unsigned(entry.start), unsigned(entry.stop), unsigned(entry.freq),
                 unsigned(entry.bits), unsigned(entry.channels));
    Fail(problem);
}

}  // namespace fuzzsupport
