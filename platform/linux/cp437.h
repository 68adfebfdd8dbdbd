// Code page 437, the character set of the system's texts, and its conversion to and from the
// host's UTF-8. Table based: every byte has one Unicode character, and every Unicode character
// that code page 437 can show has one byte.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::host {

// What to do with the bytes 0..31 and 0x7F on the way out.
enum class ControlBytes {
    kKeep,     // text: the bytes stay control characters (tab, line feed, bell ...)
    kGraphic,  // screen: the symbols the PC shows for them (0x01 "☺", 0x7F "⌂"; 0x00 a blank)
};

// The Unicode character that code page 437 shows for `byte` (its graphic form for 0..31, 0x7F).
char32_t Cp437ToUnicode(std::uint8_t byte);

// The code page 437 byte for `character`, or '?' when it has none. Below 0x80 the byte is the
// character itself, control characters included.
std::uint8_t UnicodeToCp437(char32_t character);

// The UTF-8 form of `byte`, at most 3 bytes plus a NUL; control bytes as `controls` says. The
// byte 0 kept as text gives "": the caller writes the NUL itself.
const char* Cp437Utf8(std::uint8_t byte, ControlBytes controls);

void AppendUtf8(std::string& out, char32_t character);

std::string Cp437ToUtf8(std::string_view cp437, ControlBytes controls = ControlBytes::kKeep);

// Decodes UTF-8; every character without a code page 437 equivalent, and every byte that is not
// part of a well-formed sequence, becomes '?'.
std::string Utf8ToCp437(std::string_view utf8);

// UTF-8 text from outside (a file name, a word of a setting, a message holding one) made safe to
// show on a terminal: every control character, C0 (0x00..0x1F), DEL and C1 (U+0080..U+009F),
// shows as the character that code page 437 has at its number (escape as "←", U+009B as "¢"), and
// so does each byte that is not part of well-formed UTF-8; everything else passes unchanged.
std::string ShownText(std::string_view utf8);

}  // namespace platform::host
