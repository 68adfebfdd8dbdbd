// Builds RIFF WAVE files in memory, chunk by chunk, for the loader tests:
//   WavBuilder{}.Format(2, 22050, 16).Data(bytes).Bytes()
// The RIFF size is filled in; every chunk is written as given (odd sizes are not padded, so a
// test can place chunks byte-exactly).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

class WavBuilder {
  public:
    // A "fmt " chunk: tag 1 (plain PCM), byte rate and block align from the other fields, and
    // `extra_bytes` zero bytes behind the usual 16 (2 gives the 18-byte form).
    WavBuilder& Format(std::uint16_t channels, std::uint32_t rate_hz, std::uint16_t bits,
                       std::uint16_t extra_bytes = 0, std::uint16_t tag = 1) {
        std::string body;
        const std::uint16_t block_align = static_cast<std::uint16_t>(channels * ((bits + 7) / 8));
        Put16(body, tag);
        Put16(body, channels);
        Put32(body, rate_hz);
        Put32(body, rate_hz * block_align);
        Put16(body, block_align);
        Put16(body, bits);
        body.append(extra_bytes, '\0');
        return Chunk("fmt ", body);
    }

    // A "data" chunk holding `bytes`.
    WavBuilder& Data(const std::string& bytes) { return Chunk("data", bytes); }
    WavBuilder& Data(const std::vector<std::uint8_t>& bytes) {
        return Data(std::string(bytes.begin(), bytes.end()));
    }

    // Any chunk: four-letter id, size, contents.
    WavBuilder& Chunk(const std::string& id, const std::string& contents) {
        body_ += id.substr(0, 4);
        Put32(body_, static_cast<std::uint32_t>(contents.size()));
        body_ += contents;
        return *this;
    }

    // Raw bytes, for damaged files.
    WavBuilder& Raw(const std::string& bytes) {
        body_ += bytes;
        return *this;
    }

    // The whole file: "RIFF", size, "WAVE", the chunks.
    std::string Bytes() const {
        std::string file = "RIFF";
        Put32(file, static_cast<std::uint32_t>(body_.size() + 4));
        file += "WAVE";
        return file + body_;
    }

    static void Put16(std::string& out, std::uint16_t value) {
        out += static_cast<char>(value & 0xFF);
        out += static_cast<char>(value >> 8);
    }
    static void Put32(std::string& out, std::uint32_t value) {
        Put16(out, static_cast<std::uint16_t>(value & 0xFFFF));
        Put16(out, static_cast<std::uint16_t>(value >> 16));
    }

  private:
    std::string body_;
};

// Interleaves per-channel byte streams of equal length into frames, `unit` bytes per sample.
inline std::string Interleave(const std::vector<std::string>& channels, std::size_t unit) {
    std::string out;
    if (channels.empty()) return out;
    for (std::size_t at = 0; at + unit <= channels[0].size(); at += unit)
        for (const std::string& channel : channels) out += channel.substr(at, unit);
    return out;
}

}  // namespace testsupport
