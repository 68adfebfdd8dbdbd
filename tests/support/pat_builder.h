// Builds instrument patch files in memory for the patch tests:
//   PatBuilder{}.Wave(PatWave{.data = bytes, .modes = kPat16Bit | kPatLooped}).Bytes()
// The file header's counts follow the waveforms given unless a test sets them; every field of a
// waveform header is written as given (a loop start above its end, a size that the data does not
// match), so that damaged files can be made too.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

inline constexpr std::uint8_t kPat16Bit = 0x01;
inline constexpr std::uint8_t kPatUnsigned = 0x02;
inline constexpr std::uint8_t kPatLooped = 0x04;
inline constexpr std::uint8_t kPatPingPong = 0x08;
inline constexpr std::uint8_t kPatReverse = 0x10;
inline constexpr std::uint8_t kPatSustain = 0x20;
inline constexpr std::uint8_t kPatEnvelope = 0x40;

struct PatWave {
    std::string data;
    std::uint32_t loop_start = 0;  // bytes
    std::uint32_t loop_end = 0;    // bytes
    std::uint8_t fractions = 0;    // low nibble the start's, high nibble the end's
    std::uint16_t rate_hz = 22050;
    std::uint32_t low_mhz = 8176;       // note 0
    std::uint32_t high_mhz = 12543854;  // note 127
    std::uint32_t root_mhz = 261626;    // note 60
    std::uint8_t pan = 7;
    std::uint8_t rates[6] = {63, 63, 63, 63, 63, 63};
    std::uint8_t offsets[6] = {240, 240, 240, 0, 0, 0};
    std::uint8_t modes = 0;
    std::uint16_t scale_pivot = 60;
    std::uint16_t scale_factor = 1024;
    std::int64_t size = -1;  // the data size field; -1: the data's size
};

class PatBuilder {
  public:
    PatBuilder& Wave(const PatWave& wave) {
        waves_.push_back(wave);
        return *this;
    }
    PatBuilder& Magic(const std::string& first11) {
        magic_ = first11;
        return *this;
    }
    PatBuilder& Instruments(std::uint8_t count) {
        instruments_ = count;
        return *this;
    }
    PatBuilder& Layers(std::uint8_t count) {
        layers_ = count;
        return *this;
    }
    PatBuilder& WaveCount(std::uint8_t count) {
        wave_count_ = count;
        return *this;
    }

    std::string Bytes() const {
        std::string file = magic_;
        file.resize(11, ' ');
        file += std::string("\0ID#000002\0", 11);
        file += std::string(60, 'd');  // description
        file += static_cast<char>(instruments_);
        file += std::string(2, '\0');  // voices, channels
        const std::uint8_t count = wave_count_ >= 0 ? static_cast<std::uint8_t>(wave_count_)
                                                    : static_cast<std::uint8_t>(waves_.size());
        Put16(file, count);
        file.resize(151, '\0');
        file += static_cast<char>(layers_);
        file.resize(198, '\0');
        file += static_cast<char>(count);
        file.resize(239, '\0');
        for (const PatWave& w : waves_) {
            std::string h = "wave   ";  // name
            h += static_cast<char>(w.fractions);
            Put32(h, w.size >= 0 ? static_cast<std::uint32_t>(w.size)
                                 : static_cast<std::uint32_t>(w.data.size()));
            Put32(h, w.loop_start);
            Put32(h, w.loop_end);
            Put16(h, w.rate_hz);
            Put32(h, w.low_mhz);
            Put32(h, w.high_mhz);
            Put32(h, w.root_mhz);
            Put16(h, 0);  // tune
            h += static_cast<char>(w.pan);
            for (std::uint8_t r : w.rates) h += static_cast<char>(r);
            for (std::uint8_t o : w.offsets) h += static_cast<char>(o);
            h += std::string(6, '\0');  // tremolo, vibrato
            h += static_cast<char>(w.modes);
            Put16(h, w.scale_pivot);
            Put16(h, w.scale_factor);
            h.resize(96, '\0');
            file += h + w.data;
        }
        return file;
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
    std::vector<PatWave> waves_;
    std::string magic_ = "GF1PATCH110";
    std::uint8_t instruments_ = 1;
    std::uint8_t layers_ = 1;
    int wave_count_ = -1;
};

// Waveform data that only a loop makes repeat: three sines that share no period, 8-bit or 16-bit,
// signed or unsigned.
inline std::string PatSines(std::size_t samples, bool sixteen, bool unsigned_data) {
    std::string out;
    for (std::size_t i = 0; i < samples; ++i) {
        const double v = 0.45 * std::sin(i * 2 * M_PI / 37.3) +
                         0.3 * std::sin(i * 2 * M_PI / 91.7) + 0.2 * std::sin(i * 2 * M_PI / 13.9);
        if (sixteen) {
            auto s = static_cast<std::int16_t>(v * 30000);
            if (unsigned_data) s = static_cast<std::int16_t>(s ^ 0x8000);
            out += static_cast<char>(s & 0xFF);
            out += static_cast<char>(s >> 8 & 0xFF);
        } else {
            auto s = static_cast<std::int8_t>(v * 120);
            out += static_cast<char>(unsigned_data ? s ^ 0x80 : s);
        }
    }
    return out;
}

}  // namespace testsupport
