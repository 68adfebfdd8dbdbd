// The check of patch files without a card: each file named after the check word is read through,
// and what the card would do with its odd data is listed, one line each.
#include <cstdint>

#include "format.h"
#include "pat_layout.h"
#include "patch_notes.h"
#include "patch_player.h"
#include "patch_store.h"
#include "samplemanager.h"
#include "services.h"

namespace {

// 1 MB in bytes. The size test in CheckFile lets data end at 0xFFFFF at the highest, one byte
// below this.
constexpr std::uint32_t kLargestCard = 0x100000;

// The texts of the check.
constexpr char kSeparator[] = ": ";
constexpr char kWaveform[] = "waveform ";
constexpr char kNothingOdd[] = "nothing odd";
constexpr char kNotRead[] = "not read: ";
constexpr char kNoFile[] = "not read: no such file, or not a readable file";
constexpr char kEmptyFolder[] = "not read: a folder with no readable .pat file in it";
constexpr char kNotPatch[] = "not read: not a patch file (no GF1PATCH110 or GF1PATCH100 header)";
constexpr char kInstruments[] = " instruments; only patches of one are read";
constexpr char kLayers[] = " layers; only patches of one are read";
constexpr char kCutShort[] = " is cut short: the file ends at byte ";
constexpr char kSustainNoLoop[] = "sustained, but it has no loop: the note ends with its data";
constexpr char kRootOutside[] = "its root lies outside its own range: ";
constexpr char kRootOutsideTo[] = " to ";
constexpr char kHz[] = " Hz";
constexpr char kReleaseSwapped[] =
    "its normal release (envelope point 5) is slower than its sustained release (point 4): "
    "the two look swapped";
constexpr char kLoopPast[] = "its loop ends past its data: not stored (loop end at sample ";
constexpr char kOf[] = " of ";
constexpr char kClose[] = ")";
constexpr char kOddLoop[] =
    "a loop point on an odd byte of 16-bit data: the card starts the loop on the sample below";
constexpr char kLargerThanBank[] = "16-bit and larger than a 256 KB bank: not stored (";
constexpr char kBytes[] = " bytes)";
constexpr char kLargerThanCard[] = "larger than a 1 MB card: not stored (it takes ";
constexpr char kCardBytes[] = " bytes from the directory's end)";
constexpr char kManyWaves[] = " waveforms, more than the directory's 32 slots: not stored";
constexpr char kNoWaves[] = "not read: its layer holds no waveform";
constexpr char kNothingNamed[] = "--check: name the patch files or folders to check";

// A ramp rate's speed against another's: the increment over the frames between steps.
bool SlowerThan(std::uint8_t a, std::uint8_t b) {
    // The top two bits of a rate byte pick how many frames pass between steps, 1, 8, 64 or 512,
    // and the low six bits are the increment per step.
    const auto period = [](std::uint8_t rate) { return std::uint32_t{1} << (3 * (rate >> 6)); };
    // Compares increment over period by cross-multiplying, so nothing is lost to division. With a
    // = 0x48 (8 every 8 frames) and b = 0x02 (2 every frame) this is 8 * 1 < 2 * 8, so a is
    // slower. Equal speeds give false, and the largest product, 63 * 512, is far from overflowing.
    return std::uint32_t{a & 0x3Fu} * period(b) < std::uint32_t{b & 0x3Fu} * period(a);
}

void AppendMilliHz(ShortString& line, std::uint32_t mhz) {
    format::AppendDecimal(line, mhz / 1000);
    line.Append('.');
    const std::uint32_t rest = mhz % 1000;
    // The three decimals are written digit by digit so that leading zeros stay: 440005 gives
    // "440.005 Hz", where a plain decimal of the remainder would give "440.5".
    line.Append(static_cast<std::uint8_t>('0' + rest / 100));
    line.Append(static_cast<std::uint8_t>('0' + rest / 10 % 10));
    line.Append(static_cast<std::uint8_t>('0' + rest % 10));
    line.Append(kHz);
}

// One line: the file as named, then the text.
void Line(std::uint16_t word, const ShortString& text) {
    platform::WriteTypedWord(word);
    platform::WriteOut(kSeparator);
    platform::WriteOut(text);
    platform::WriteLineEnd();
}

void WaveLine(std::uint16_t word, std::uint16_t wave, const ShortString& text) {
    // Builds for instance "waveform 3: its loop ends past its data...", which Line then puts
    // behind the file's name.
    ShortString line(kWaveform);
    format::AppendDecimal(line, wave);
    line.Append(kSeparator);
    line.Append(text);
    Line(word, line);
}

// What is odd in waveform `wave` of a file; true when something is.
bool CheckWave(std::uint16_t word, std::uint16_t wave, const loaders::pat::Wave& w) {
    bool odd = false;
    // Each finding goes through here, so the returned flag and the printed lines cannot disagree.
    // The tests below are independent, and one waveform can get several lines.
    const auto say = [&](const ShortString& text) {
        WaveLine(word, wave, text);
        odd = true;
    };
    if ((w.modes & loaders::pat::kSustain) != 0 && !w.Loops()) say(ShortString(kSustainNoLoop));
    // Both ends of the range are allowed for the root. A root of 440000 with a range of 220000 to
    // 400000 is reported as "440.000 Hz: 220.000 Hz to 400.000 Hz".
    if (w.root_mhz < w.low_mhz || w.root_mhz > w.high_mhz) {
        ShortString text(kRootOutside);
        AppendMilliHz(text, w.root_mhz);
        text.Append(kSeparator);
        AppendMilliHz(text, w.low_mhz);
        text.Append(kRootOutsideTo);
        AppendMilliHz(text, w.high_mhz);
        say(text);
    }
    // The rates count from 0 and the message from 1: rates[4] is point 5, rates[3] is point 4.
    if (SlowerThan(w.rates[4], w.rates[3])) say(ShortString(kReleaseSwapped));
    // A loop end equal to the sample count still fails when it has a fraction. The fraction is not
    // printed, so such a line shows the same number twice, as in "100 of 100".
    if (!loaders::pat::LoopInside(w)) {
        ShortString text(kLoopPast);
        format::AppendDecimal(text, w.loop_end);
        text.Append(kOf);
        format::AppendDecimal(text, w.samples);
        text.Append(kClose);
        say(text);
    }
    // ReadWave sets the odd-byte flag whether or not the waveform loops, so the mode is tested
    // here too. A loop start at byte 101 becomes sample 50.
    if (w.Loops() && w.odd_loop_byte) say(ShortString(kOddLoop));
    if (!loaders::pat::FitsBank(w)) {
        ShortString text(kLargerThanBank);
        format::AppendDecimal(text, w.bytes);
        text.Append(kBytes);
        say(text);
    }
    return odd;
}

// 0, 1 or 2 for one file, as CheckPatchFiles.
int CheckFile(std::uint16_t word) {
    if (platform::CheckedWordIsFolder(word)) {
        Line(word, ShortString(kEmptyFolder));
        return 2;
    }
    ShortString name;
    platform::GetWord(word, name);
    // OpenArgFile takes no arguments: the name with its extension, and CurrentWord, have to be in
    // place before it is called.
    SplitWord(UpperCase(name));
    ArgName.Append(loaders::pat::kExtension);
    CurrentWord = word;
    const platform::FileHandle file = OpenArgFile();
    if (file == platform::kNoFile) {
        Line(word, ShortString(kNoFile));
        return 2;
    }
    // From here on the file is open, and each way out must close it.
    const std::uint32_t size = platform::FileSize(file);
    loaders::pat::Header header{};
    const std::uint16_t n = platform::FileRead(file, TransferBuffer, loaders::pat::kHeaderSize);
    // A file shorter than the header gives a small n, which ReadHeader refuses before it looks at
    // the buffer, so bytes left from an earlier file do not matter.
    const loaders::pat::HeaderVerdict verdict = loaders::pat::ReadHeader(TransferBuffer, n, header);
    int result = 0;
    if (verdict != loaders::pat::HeaderVerdict::kTaken) {
        ShortString text(kNotRead);
        if (verdict == loaders::pat::HeaderVerdict::kNotPatch) {
            // Replaces the whole text, since this message brings its own "not read: "; the other
            // two verdicts add a count and their words to the prefix.
            text = ShortString(kNotPatch);
        } else if (verdict == loaders::pat::HeaderVerdict::kInstruments) {
            format::AppendDecimal(text, header.instruments);
            text.Append(kInstruments);
        } else {
            format::AppendDecimal(text, header.layers);
            text.Append(kLayers);
        }
        Line(word, text);
        platform::FileClose(file);
        return 2;
    }
    if (header.waveforms == 0) {
        Line(word, ShortString(kNoWaves));
        platform::FileClose(file);
        return 2;
    }
    std::uint32_t at = loaders::pat::kHeaderSize;
    // Where the patch would end on an empty card, its records and banks included.
    std::uint32_t cursor = kFirstSampleStart;
    std::uint32_t end = cursor;
    // The header's count can be as high as 255. All are walked, even past the directory's 32
    // slots, as nothing is kept per waveform.
    for (std::uint16_t i = 0; i < header.waveforms; ++i) {
        const std::uint16_t wave = static_cast<std::uint16_t>(i + 1);
        platform::FileSeek(file, at);
        const bool whole_header =
            platform::FileRead(file, TransferBuffer, loaders::pat::kWaveHeaderSize) ==
            loaders::pat::kWaveHeaderSize;
        // After a short read these fields come from stale bytes, so w must not be used until
        // whole_header has been tested.
        const loaders::pat::Wave w = loaders::pat::ReadWave(TransferBuffer);
        const std::uint32_t data_at = at + loaders::pat::kWaveHeaderSize;
        // The order matters: with a whole header read, data_at is at most size and the subtraction
        // cannot wrap. Adding w.bytes to data_at instead could overflow on a huge size field. In a
        // file of 1000 bytes the first waveform's data starts at 335 and may take up to 665 bytes.
        if (!whole_header || w.bytes > size - data_at) {
            ShortString text(kNotRead);
            text.Append(kWaveform);
            format::AppendDecimal(text, wave);
            text.Append(kCutShort);
            format::AppendDecimal(text, size);
            Line(word, text);
            platform::FileClose(file);
            return 2;
        }
        // An odd waveform does not stop the walk, so later ones are listed too; one cut short ends
        // it with 2, whatever was found before.
        if (CheckWave(word, wave, w)) result = 1;
        // Below 4 GB: the data of every waveform lies in the file.
        end = loaders::pat::DataStart(cursor, w) + w.bytes;
        // Kept apart from end: the size test after the loop needs where the last data stops, not
        // where another sample could start.
        cursor = NextSampleStart(end);
        // The next header follows the data without padding. The data itself is skipped, never
        // read.
        at = data_at + w.bytes;
    }
    platform::FileClose(file);
    if (header.waveforms > kSlotCount) {
        ShortString text;
        format::AppendDecimal(text, header.waveforms);
        text.Append(kManyWaves);
        Line(word, text);
        result = 1;
    }
    // The loaders write below the card's last byte.
    if (end > kLargestCard - 1) {
        ShortString text(kLargerThanCard);
        // Counts the space between samples as well, so it can be more than the waveforms' data
        // together.
        format::AppendDecimal(text, end - kFirstSampleStart);
        text.Append(kCardBytes);
        Line(word, text);
        result = 1;
    }
    // A result of 0 means no line was written for this file, so each file named gets at least one.
    if (result == 0) Line(word, ShortString(kNothingOdd));
    return result;
}

}  // namespace

bool CheckRequested() {
    if (platform::WordCount() == 0) return false;
    ShortString word;
    platform::GetWord(0, word);
    // The typed word is raised to capitals before comparing, so it matches in any mix of case as
    // long as kCheckWord is in capitals.
    return UpperCase(word) == ShortString(kCheckWord);
}

int CheckPatchFiles() {
    // Nothing named is a command line gone wrong (an empty variable), not a check that passed.
    if (platform::WordCount() < 2) {
        platform::WriteOut(kNothingNamed);
        platform::WriteLineEnd();
        return 2;
    }
    int result = 0;
    // Word 0 is the check word itself. A file that cannot be read does not stop the others, and
    // the worst result wins: 0 nothing odd, 1 something odd, 2 something not read.
    for (std::uint16_t word = 1; word < platform::WordCount(); ++word) {
        const int one = CheckFile(word);
        if (one > result) result = one;
    }
    return result;
}
