// Where the emulated card's sound goes: the ULTRASOUND_AUDIO setting ("device", the default: the
// desktop's sound server, when there is one; "off"; or the name of a file ending in ".wav"), and
// the sinks that take rendered frames (a WAV file, a WAV stream, the sound device).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform::host {

enum class AudioOutput { kDevice, kOff, kFile };
struct AudioSetting {
    AudioOutput output = AudioOutput::kDevice;
    std::string file;  // for kFile
};
// The setting in ULTRASOUND_AUDIO; `error` is set (and the output off) when it names none.
AudioSetting AudioSettingFromEnvironment(std::string& error);

// Where rendered frames go: interleaved left/right, signed 16-bit.
class AudioSink {
  public:
    virtual ~AudioSink() = default;
    virtual bool Write(const std::int16_t* frames, std::size_t count) = 0;
    // Waits for what was written to be heard (a device) or completes the file.
    virtual void Finish() {}
    // Why the last Write failed, in a few words.
    virtual std::string Problem() const { return {}; }
};
// A 16-bit stereo WAV file at `rate_hz`, its header kept up to date as frames come in. Only an
// empty file or an earlier recording is replaced: a symbolic link, a card's state file or any
// other file is refused with `error` set, and left as it is; a character device (/dev/null) is
// written to as it is. A write that fails (a full disk, a file size limit) fails the sink and
// leaves the file whole up to the last frame written.
std::unique_ptr<AudioSink> OpenWavSink(const std::string& path, std::uint32_t rate_hz,
                                       std::string& error);
// A 16-bit stereo WAV stream at `rate_hz` on `fd` (standard output into a pipe, which cannot be
// gone back in): the header first, with the largest sizes since the length is not known in
// advance, then the frames as they come; a stream that ends before its first frame still gets
// its header. `fd` stays open. A write that fails fails the sink and leaves its errno in
// `write_error` (EIO when nothing could be written), which must outlive the sink.
std::unique_ptr<AudioSink> OpenWavStreamSink(int fd, std::uint32_t rate_hz, int& write_error);
// Whether `path` may be recorded into (as OpenWavSink would, made empty when missing); `error`
// says why not.
bool CheckRecordingFile(const std::string& path, std::string& error);
// Notes that `fd` is a card file, so that no recording made by this process goes into it.
void RememberCardFile(int fd);
// A playback stream on the desktop's sound server (PulseAudio or PipeWire), with the client
// library loaded at run time; empty with `error` set when there is no server or no library, or
// when the server does not answer within a few seconds (then a write that hangs fails too).
std::unique_ptr<AudioSink> OpenDeviceSink(std::uint32_t rate_hz, std::string& error);
// Whether a sound server is there to be asked, without asking it (no library loaded, nothing
// started): its socket exists, or PULSE_SERVER names one.
bool SoundServerPresent();

}  // namespace platform::host
