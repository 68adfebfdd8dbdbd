// Builds Creative Voice Files in memory, block by block, for the loader tests:
//   VocBuilder{}.Sound(166, bytes).Silence(1000).Terminator().Bytes()
// The header is the usual 26 bytes; a larger block offset pads the gap after it with `pad`.
// Every block is written as given, so a test can also write lengths that do not match.
#pragma once

#include <cstdint>
#include <string>

namespace testsupport {

class VocBuilder {
  public:
    static constexpr std::uint16_t kUsualOffset = 26;

    explicit VocBuilder(std::uint16_t block_offset = kUsualOffset, char pad = '\0') {
        file_ = "Creative Voice File\x1A";
        Put16(file_, block_offset);
        Put16(file_, 0x010A);                // version 1.10
        Put16(file_, 0x1234 + ~0x010A + 1);  // check word
        if (block_offset > file_.size()) file_.append(block_offset - file_.size(), pad);
    }

    // Type 1: length (time constant and pack byte included), time constant, pack type, data.
    VocBuilder& Sound(std::uint8_t time_constant, const std::string& data, std::uint8_t pack = 0) {
        return Block(1,
                     std::string{static_cast<char>(time_constant), static_cast<char>(pack)} + data);
    }
    // Type 1 with `count` bytes of a repeating ramp (byte i is i * 7), for tests that need bulk.
    VocBuilder& Sound(std::uint8_t time_constant, std::uint32_t count) {
        std::string data(count, '\0');
        for (std::uint32_t i = 0; i < count; ++i) data[i] = static_cast<char>(i * 7);
        return Sound(time_constant, data);
    }
    // Type 2: more sound at the rate of the last type-1 block.
    VocBuilder& Continuation(const std::string& data) { return Block(2, data); }
    // Type 3: silence of `samples` samples (the length field holds samples - 1 in real files;
    // the loader takes it as written).
    VocBuilder& Silence(std::uint16_t samples, std::uint8_t time_constant = 166) {
        std::string body;
        Put16(body, samples);
        body += static_cast<char>(time_constant);
        return Block(3, body);
    }
    VocBuilder& Marker(std::uint16_t number) {
        std::string body;
        Put16(body, number);
        return Block(4, body);
    }
    VocBuilder& Text(const std::string& text) { return Block(5, text); }
    VocBuilder& RepeatStart(std::uint16_t count) {
        std::string body;
        Put16(body, count);
        return Block(6, body);
    }
    VocBuilder& RepeatEnd() { return Block(7, ""); }

    // Any block: type, 3-byte length of `body`, body.
    VocBuilder& Block(std::uint8_t type, const std::string& body) {
        file_ += static_cast<char>(type);
        Put24(file_, static_cast<std::uint32_t>(body.size()));
        file_ += body;
        return *this;
    }
    VocBuilder& Raw(const std::string& bytes) {
        file_ += bytes;
        return *this;
    }
    VocBuilder& Terminator() {
        file_ += '\0';
        return *this;
    }

    std::string Bytes() const { return file_; }

    static void Put16(std::string& out, std::uint32_t value) {
        out += static_cast<char>(value & 0xFF);
        out += static_cast<char>((value >> 8) & 0xFF);
    }
    static void Put24(std::string& out, std::uint32_t value) {
        Put16(out, value);
        out += static_cast<char>((value >> 16) & 0xFF);
    }

  private:
    std::string file_;
};

// `count` bytes of a ramp that crosses the sign bit, so a missed or doubled sign flip shows.
inline std::string Ramp(std::size_t count, std::uint8_t first = 0) {
    std::string bytes(count, '\0');
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>(first + i * 7);
    return bytes;
}

// The bytes as the card holds them: sign bit flipped.
inline std::string Signed(const std::string& unsigned_bytes) {
    std::string out = unsigned_bytes;
    for (char& c : out) c = static_cast<char>(c ^ 0x80);
    return out;
}

}  // namespace testsupport
