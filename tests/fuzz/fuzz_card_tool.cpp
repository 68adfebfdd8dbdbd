// The card tool's pictures of a card ('ultracard map' and 'ultracard show') on a crafted card:
// the first byte chooses the memory size (bits 1..0), whether every slot gets its signature (bit
// 2, so that most inputs reach the drawing of slots) and colour (bit 3); the second and third are
// the active-voice field and the reset register; then come the sample directory (1024 bytes) and
// the voices, each as far as the input reaches. After every input: nothing crashed, every line of
// the plain map fits 80 columns, and neither text holds a control character (C0, DEL or C1) but
// the line end (and, in colour, the escape of a colour).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "card_room.h"
#include "card_state.h"
#include "samplemanager.h"
#include "voice_engine.h"

namespace {

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

// Whether `text` holds no control character but line ends and (when `escapes`) escape bytes.
bool Clean(const std::string& text, bool escapes) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '\n' || (escapes && byte == 0x1B)) continue;
        if (byte < 0x20 || byte == 0x7F) return false;
        const bool c1 = byte == 0xC2 && i + 1 < text.size() &&
                        static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(text[i + 1]) <= 0x9F;
        if (c1) return false;
    }
    return true;
}

// Whether every line of `text` fits 80 columns, a character (UTF-8) to a column.
bool LinesFit(const std::string& text) {
    std::size_t column = 0;
    for (const char c : text) {
        if ((static_cast<unsigned char>(c) & 0xC0) == 0x80) continue;
        column = c == '\n' ? 0 : column + 1;
        if (column > 80) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto card = std::make_unique<emulator::CardState>();
    constexpr std::uint16_t kSizes[] = {256, 512, 768, 1024};
    const std::uint8_t flags = size > 0 ? data[0] : 0;
    emulator::PowerOn(*card, 0x220, kSizes[flags & 3]);
    if (size > 1) card->active_field = data[1];
    if (size > 2) card->reset = data[2];
    std::size_t at = 3;
    auto take = [&](void* into, std::size_t room) {
        const std::size_t n = at < size ? std::min(room, size - at) : 0;
        if (n != 0) std::memcpy(into, data + at, n);
        at += room;
    };
    take(card->memory + kDirectoryAddress, kSlotCount * sizeof(SampleEntry));
    if ((flags & 4) != 0)
        for (unsigned q = 0; q < kSlotCount; ++q)
            std::memcpy(card->memory + kDirectoryAddress + q * sizeof(SampleEntry), kSlotSignature,
                        sizeof(SampleEntry{}.signature));
    take(card->voices, sizeof card->voices);

    const bool colour = (flags & 8) != 0;
    const std::string map = ultracard::Map(*card, colour);
    if (!Clean(map, colour)) Fail("a control byte in the map");
    if (!colour && !LinesFit(map)) Fail("a row of the map wider than 80 columns");
    const std::string shown =
        ultracard::StateLines(*card, emulator::EffectiveVoices(card->active_field));
    if (!Clean(shown, false)) Fail("a control byte in what show prints");
    return 0;
}
