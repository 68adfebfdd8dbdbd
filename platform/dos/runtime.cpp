// The language run time of the DOS programs: what runs between the start-up code and
// ProgramMain, the end of the program, the memory functions that the compiler calls, and the
// few C++ ABI hooks. No heap, no exceptions, no static destructors.
#include <cstddef>
#include <cstdint>

#include "dos.h"
#include "services.h"

using platform::dos::Offset;

extern "C" {

std::uint16_t DosPspSegment;

// Static constructors, in the order the linker collected them (exe.ld).
extern void (*const __init_array_start[])();
extern void (*const __init_array_end[])();

[[noreturn]] void DosStart() {
    for (auto* constructor = __init_array_start; constructor != __init_array_end; ++constructor)
        (*constructor)();
    platform::Exit(static_cast<std::uint8_t>(ProgramMain()));
}

// All buffers live in the one data segment, so 16-bit string instructions suffice.
void* memcpy(void* destination, const void* source, std::size_t count) {
    std::uint16_t di = Offset(destination), si = Offset(source),
                  cx = static_cast<std::uint16_t>(count);
    asm volatile("rep movsb" : "+D"(di), "+S"(si), "+c"(cx) : : "memory");
    return destination;
}

void* memmove(void* destination, const void* source, std::size_t count) {
    if (count == 0) return destination;
    std::uint16_t di = Offset(destination), si = Offset(source),
                  cx = static_cast<std::uint16_t>(count);
    if (di <= si) {
        asm volatile("rep movsb" : "+D"(di), "+S"(si), "+c"(cx) : : "memory");
    } else {
        di = static_cast<std::uint16_t>(di + cx - 1);
        si = static_cast<std::uint16_t>(si + cx - 1);
        asm volatile("std\n\trep movsb\n\tcld" : "+D"(di), "+S"(si), "+c"(cx) : : "memory");
    }
    return destination;
}

void* memset(void* destination, int value, std::size_t count) {
    std::uint16_t di = Offset(destination), cx = static_cast<std::uint16_t>(count);
    asm volatile("rep stosb"
                 : "+D"(di), "+c"(cx)
                 : "a"(static_cast<std::uint8_t>(value))
                 : "memory");
    return destination;
}

int memcmp(const void* left, const void* right, std::size_t count) {
    const auto* a = static_cast<const std::uint8_t*>(left);
    const auto* b = static_cast<const std::uint8_t*>(right);
    for (std::size_t i = 0; i < count; ++i)
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    return 0;
}

std::size_t strlen(const char* text) {
    std::size_t count = 0;
    while (text[count] != '\0') ++count;
    return count;
}

// A pure virtual call is a broken program: end it rather than jump anywhere.
void __cxa_pure_virtual() {
    platform::Exit(255);
}

// Static destructors would run at exit; the programs end through DOS and run none.
int atexit(void (*)()) {
    return 0;
}

}  // extern "C"

// Referenced by virtual destructors; nothing is ever allocated, so nothing is ever freed.
void operator delete(void*) noexcept {}
void operator delete(void*, std::size_t) noexcept {}

namespace platform {

// DOS reports nothing more than the programs' own texts, and its exit code stays theirs.
void SampleNotStored(std::uint16_t) {}
void LetOthersAtTheCard() {}
void RestAbout(std::uint32_t) {}
void SixteenBitNotNative(const std::uint8_t (&)[8], std::uint8_t) {}
void SixteenBitByteByByte(const std::uint8_t (&)[8], const char*, const char*) {}
void SettingNotKnown(const char*, const ShortString&, const char*) {}

[[noreturn]] void Exit(std::uint8_t code) {
    asm volatile("int $0x21" : : "a"(static_cast<std::uint16_t>(0x4C00 | code)));
    __builtin_unreachable();
}

}  // namespace platform
