// The header of the card's output as a WAV file (16-bit stereo PCM at the card's frame rate), for
// both sinks that write one: a recording into a file (audio_output.cpp) and a stream, such as the
// one 'ultracard record -' writes to standard output (wav_stream_sink.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace platform::host::wav {

inline void Put16(unsigned char* at, std::uint16_t v) {
    at[0] = static_cast<unsigned char>(v);
    at[1] = static_cast<unsigned char>(v >> 8);
}
inline void Put32(unsigned char* at, std::uint32_t v) {
    Put16(at, static_cast<std::uint16_t>(v));
    Put16(at + 2, static_cast<std::uint16_t>(v >> 16));
}

// A recording's header: the RIFF header, an INFO list naming the software that wrote it, the
// format chunk, then the data chunk. The list is what marks a file as a recording of the card,
// the one kind of non-empty file that a new recording may replace. It stands before the format
// chunk, where the wave player looks past it; behind it, the player would refuse the file, since
// it takes the data chunk only right after the format chunk.
inline constexpr unsigned char kSoftwareList[] = {
    'L', 'I', 'S', 'T', 28,  0,   0,   0,   'I', 'N', 'F', 'O', 'I', 'S', 'F', 'T', 16,  0,
    0,   0,   'u', 'l', 't', 'r', 'a', 's', 'o', 'u', 'n', 'd', ' ', 'c', 'a', 'r', 'd', 0};
static_assert(sizeof kSoftwareList == 36);
inline constexpr std::size_t kListAt = 12;
inline constexpr std::size_t kFormatAt = kListAt + sizeof kSoftwareList;
inline constexpr std::size_t kDataChunkAt = kFormatAt + 24;
inline constexpr std::size_t kHeaderBytes = kDataChunkAt + 8;
// Recordings made before the list moved: the format chunk first, the list behind it.
inline constexpr std::size_t kOldListAt = 36;

// The stream's header has no list (nothing replaces a stream): the format chunk, then the data.
inline constexpr std::size_t kStreamFormatAt = 12;
inline constexpr std::size_t kStreamHeaderBytes = kStreamFormatAt + 24 + 8;
static_assert(kStreamHeaderBytes == 44);

// "RIFF", its size, "WAVE" at `h`; the format chunk at `format`; the data chunk's name and size
// at `data`.
inline void PutHeader(unsigned char* h, unsigned char* format, unsigned char* data,
                      std::uint32_t rate_hz, std::uint32_t riff_bytes, std::uint32_t data_bytes) {
    std::memcpy(h, "RIFF", 4);
    Put32(h + 4, riff_bytes);
    std::memcpy(h + 8, "WAVE", 4);
    std::memcpy(format, "fmt ", 4);
    Put32(format + 4, 16);
    Put16(format + 8, 1);   // plain PCM
    Put16(format + 10, 2);  // stereo
    Put32(format + 12, rate_hz);
    Put32(format + 16, rate_hz * 4);
    Put16(format + 20, 4);   // bytes a frame
    Put16(format + 22, 16);  // bits a sample
    std::memcpy(data, "data", 4);
    Put32(data + 4, data_bytes);
}

// A recording's header before any data: the sizes follow every write after it.
inline void PutRecordingHeader(unsigned char (&h)[kHeaderBytes], std::uint32_t rate_hz) {
    std::memcpy(h + kListAt, kSoftwareList, sizeof kSoftwareList);
    PutHeader(h, h + kFormatAt, h + kDataChunkAt, rate_hz, kHeaderBytes - 8, 0);
}

// The stream's header, with the largest sizes a WAV file can give since the length is not known
// in advance (a reader takes it as "until the end"): the data size is the largest whole number
// of frames.
inline void PutStreamHeader(unsigned char (&h)[kStreamHeaderBytes], std::uint32_t rate_hz) {
    PutHeader(h, h + kStreamFormatAt, h + kStreamFormatAt + 24, rate_hz, 0xFFFFFFFF, 0xFFFFFFD8);
}

}  // namespace platform::host::wav
