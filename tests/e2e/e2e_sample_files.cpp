// The files people have, as sox and other writers make them, through the built players: standard
// output exactly as the players always wrote it, one line on standard error naming what was
// found in the file and the command that converts it (a command that is then run, and its
// result stored), the exit code; samples cut short or not stored for want of room; words that
// are commands although they name a file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e.h"
#include "wav_builder.h"

namespace {

using testsupport::CardDir;
using testsupport::Lines;
using testsupport::RunOptions;
using testsupport::RunResult;
using testsupport::VocBuilder;
using testsupport::WavBuilder;

// A shell command in the card's folder; fails the test when it does not end with 0.
void Shell(const CardDir& card, const std::string& command, RunOptions options = {}) {
    if (options.directory.empty()) options = card.Options();
    const RunResult result = testsupport::Run("/bin/sh", {"-c", command}, options);
    EXPECT_EQ(result.exit_code, 0) << command << ": " << result.err;
}

const std::string kConvert = "; convert it: ";
const std::string kStrip = "; strip them: ";
// The players' listing before its first slot.
const std::string kIndexHead = Lines({
    "",
    "Gravis Ultrasound Voice File Player      V0.6\u00DF",
    "Copyright (c) 1993-2026 The TOMBIX and RADNEL authors",
    "",
    "Nr  Name      Start   Stop    Freq   Bits        Time    Voices",
    "--  --------  ------  ------  -----  ----------  ------  ------------",
});

struct FileCase {
    std::string program;
    std::string file;
    std::string make;  // a sox command (from src.wav), or empty when `bytes` is the file
    std::string bytes;
    std::string out;
    std::string note;  // the line on standard error before "not stored", without "program: file: "
    int exit_code;
    std::string stored_name =
        {};  // of a 16-bit sample stored, which is told of as played byte by byte
};

// The line for the first 16-bit sample of a run stored or played byte by byte.
std::string ByteByByte(const std::string& program, const std::string& name) {
    return program + ": " + name +
           " is 16-bit and plays byte by byte, which sounds noisy; ULTRASOUND_16BIT=native plays "
           "it "
           "as 16-bit";
}

void PrintTo(const FileCase& c, std::ostream* out) {
    *out << c.program << " " << c.file;
}

// `file` with the header's block offset set to `offset` and zeros up to 97 bytes.
std::string FirstBlockAt(std::uint16_t offset, const VocBuilder& blocks) {
    std::string file = blocks.Bytes();
    file[20] = static_cast<char>(offset & 0xFF);
    file[21] = static_cast<char>(offset >> 8);
    file.resize(97, '\0');
    return file;
}

std::vector<FileCase> FileCases() {
    const std::string data(4000, '\x40');
    const std::string wav_pcm = "; convert it: sox ";
    return {
        // sox's defaults that radnel refuses: the extensible format for 3 to 8 channels and for
        // 24 bits, and floating point with its 18-byte format chunk and fact chunk.
        {"radnel", "m3.wav", "sox src.wav -c 3 m3.wav", "", "Error in .wav file: M3.WAV\n",
         "its format chunk holds 40 bytes (extensible format); only the 16-byte plain form is "
         "read; 16-bit samples sound right with ULTRASOUND_16BIT=native; convert it: sox m3.wav -t "
         "wavpcm -b 16 out.wav",
         2},
        {"radnel", "m6.wav", "sox src.wav -c 6 m6.wav", "", "Error in .wav file: M6.WAV\n",
         "its format chunk holds 40 bytes (extensible format); only the 16-byte plain form is "
         "read; convert it: sox m6.wav -t wavpcm -b 8 out.wav",
         2},
        {"radnel", "b24.wav", "sox src.wav -b 24 b24.wav", "", "Error in .wav file: B24.WAV\n",
         "its format chunk holds 40 bytes (extensible format); only the 16-byte plain form is "
         "read; 16-bit samples sound right with ULTRASOUND_16BIT=native; convert it: sox b24.wav "
         "-t wavpcm -b 16 out.wav",
         2},
        {"radnel", "f32.wav", "sox src.wav -e floating-point -b 32 f32.wav", "",
         "Error in .wav file: F32.WAV\n",
         "its format chunk holds 18 bytes (floating point); only the 16-byte plain form is read; "
         "16-bit samples sound right with ULTRASOUND_16BIT=native; convert it: sox f32.wav -t "
         "wavpcm -b 16 out.wav",
         2},
        // A list chunk between the format and the data, as other writers put it.
        {"radnel", "list.wav", "",
         WavBuilder{}
             .Format(2, 22050, 16)
             .Chunk("LIST", std::string("INFOISFT\x0e\0\0\0Lavf58.76.100\0", 26))
             .Data(data)
             .Bytes(),
         "Error in .wav file: LIST.WAV\n",
         "a 'LIST' chunk at byte 36 stands between the format chunk and the data chunk, which "
         "must follow it directly; 16-bit samples sound right with ULTRASOUND_16BIT=native; "
         "convert it: sox list.wav -t wavpcm -b 16 "
         "out.wav",
         2},
        {"radnel", "junk.wav", "",
         WavBuilder{}.Chunk("JUNK", std::string(300, '\0')).Format(1, 22050, 8).Data(data).Bytes(),
         "Error in .wav file: JUNK.WAV\n",
         "no format chunk in bytes 12 to 266, where it is looked for (the first chunk, 'JUNK', "
         "holds 300 bytes); convert it: sox junk.wav -t wavpcm -b 8 out.wav",
         2},
        {"radnel", "cut.wav", "", WavBuilder{}.Format(1, 22050, 8).Raw("da").Bytes(),
         "Error in .wav file: CUT.WAV\n",
         "the file ends at byte 38 before the data chunk that must follow the format chunk", 2},
        {"radnel", "c5.wav", "sox src.wav -t wavpcm -b 16 -c 5 c5.wav", "",
         "16 bits multi-channel .wav files with 5 or more channels are not supported...\n",
         "5 channels of 16 bits; at most 8 channels of 8 bits or 4 of 16 bits are stored; "
         "convert it: sox c5.wav -t wavpcm -b 8 out.wav",
         2},
        {"radnel", "c10.wav", "sox src.wav -t wavpcm -b 8 -c 10 c10.wav", "",
         "8 bits multi-channel .wav files with 9 or more channels are not supported...\n",
         "10 channels of 8 bits; at most 8 channels of 8 bits or 4 of 16 bits are stored; "
         "convert it: sox c10.wav -t wavpcm -b 8 out.wav remix 1 2 3 4 5 6 7 8",
         2},
        // 96000 Hz would be stored as its low 16 bits, 30464 Hz.
        {"radnel", "r96.wav", "sox src.wav -r 96000 r96.wav", "", "Error in .wav file: R96.WAV\n",
         "a rate of 96000 Hz, above the 65535 Hz a sample can hold; 16-bit samples sound right "
         "with ULTRASOUND_16BIT=native; convert it: sox "
         "r96.wav -t wavpcm -b 16 -r 48000 out.wav",
         2},
        // A format chunk of no bytes: what follows it is no format (sox refuses the file too).
        {"radnel", "fmt0.wav", "", WavBuilder{}.Chunk("fmt ", "").Data(data).Bytes(),
         "Error in .wav file: FMT0.WAV\n",
         "its format chunk holds 0 bytes; only the 16-byte plain form is read; 16-bit samples "
         "sound right with ULTRASOUND_16BIT=native; make one from any sound file with: sox IN -t "
         "wavpcm -b 16 out.wav",
         2},
        // Stored with a rate of 0, which marks a free slot: not kept.
        {"radnel", "r0.wav", "", WavBuilder{}.Format(2, 0, 8).Data(data).Bytes(), "",
         "a rate of 0 Hz, which marks a free slot; sox takes the rate from its command line: sox "
         "-r RATE r0.wav -t wavpcm -b 8 out.wav, RATE being the sound's rate in Hz",
         2},
        // Chunks after the data are stored as sound; a pad byte after data of odd size is not told.
        {"radnel", "id3.wav", "",
         WavBuilder{}.Format(1, 22050, 8).Data(data).Chunk("id3 ", std::string(1000, 'I')).Bytes(),
         "",
         "the 1008 bytes after its data chunk (a chunk 'id3 ' of 1000 bytes) are stored as sound "
         "too; strip them: sox id3.wav -t wavpcm out.wav",
         0},
        {"radnel", "two.wav", "",
         WavBuilder{}
             .Format(1, 22050, 16)
             .Data(data)
             .Chunk("LIST", std::string(25, 'L'))
             .Raw(std::string(1, '\0'))
             .Chunk("id3 ", "ab")
             .Bytes(),
         "",
         "the 44 bytes after its data chunk (a chunk 'LIST' of 25 bytes, then more) are stored as "
         "sound too; strip them: sox two.wav -t wavpcm out.wav",
         0, "TWO"},
        // A data chunk of size 0, as a writer to a pipe leaves it: the bytes after it are the
        // sound.
        {"radnel", "pipe.wav", "",
         WavBuilder{}.Format(1, 22050, 8).Chunk("data", "").Raw(data).Bytes(), "",
         "its data chunk gives its size as 0 bytes (as a program writing to a pipe leaves it); "
         "all 4000 bytes after it are stored as its sound; convert it: sox --ignore-length "
         "pipe.wav -t wavpcm out.wav",
         0},
        // Sound after the data that reads like a chunk's header, but of a size beyond the file.
        {"radnel", "more.wav", "",
         WavBuilder{}.Format(1, 22050, 8).Data(data.substr(2000)).Raw(data.substr(2000)).Bytes(),
         "",
         "the 2000 bytes after its data chunk are stored as sound too; strip them: sox more.wav -t "
         "wavpcm out.wav",
         0},
        {"radnel", "odd.wav", "",
         WavBuilder{}.Format(1, 22050, 8).Data(data.substr(1)).Raw(std::string(1, '\0')).Bytes(),
         "", "", 0},
        // Stored as raw bytes, with a warning.
        {"radnel", "p24.wav", "sox src.wav -t wavpcm -b 24 p24.wav", "", "",
         "stored as raw bytes, but its 24-bit samples will not sound right (8 and 16 bits "
         "play); 16-bit samples sound right with ULTRASOUND_16BIT=native; convert it: sox p24.wav "
         "-t wavpcm -b 16 out.wav",
         0},
        // A channel count the directory cannot hold is stored by its low byte, as the DOS program
        // does.
        {"radnel", "ch0.wav", "", WavBuilder{}.Format(0, 22050, 8).Data(data).Bytes(), "",
         "its format chunk gives 0 channels, so an empty sample is stored, which plays nothing; "
         "make one from any sound file with: sox IN -t wavpcm -b 8 out.wav",
         0},
        {"radnel", "ch256.wav", "", WavBuilder{}.Format(256, 22050, 8).Data(data).Bytes(), "",
         "its format chunk gives 256 channels, of which the directory keeps the low byte, 0, so "
         "an empty sample is stored, which plays nothing; make one from any sound file with: sox "
         "IN -t wavpcm -b 8 out.wav",
         0},
        {"radnel", "ch257.wav", "", WavBuilder{}.Format(257, 22050, 8).Data(data).Bytes(), "",
         "its format chunk gives 257 channels, of which the directory keeps the low byte, 1, so "
         "it is stored as 1 channel of interleaved bytes, which will not sound right; convert "
         "it: sox ch257.wav -t wavpcm -b 8 out.wav remix 1 2 3 4 5 6 7 8",
         0},
        {"radnel", "empty.wav", "", WavBuilder{}.Format(1, 22050, 8).Data("").Bytes(), "",
         "its data chunk holds no sound, so an empty sample is stored, which plays nothing; make "
         "one from any sound file with: sox IN -t wavpcm -b 8 out.wav",
         0},
        // A width sox does not read either.
        {"radnel", "b12.wav", "", WavBuilder{}.Format(1, 22050, 12).Data(data).Bytes(), "",
         "stored as raw bytes, but its 12-bit samples will not sound right (8 and 16 bits "
         "play); 16-bit samples sound right with ULTRASOUND_16BIT=native; make one from any "
         "sound file with: sox IN -t wavpcm -b 16 out.wav",
         0},
        {"radnel", "float.wav", "", WavBuilder{}.Format(1, 22050, 32, 0, 3).Data(data).Bytes(), "",
         "stored as raw bytes, but its format tag 0003 (floating point) is not plain PCM and will "
         "not sound right; 16-bit samples sound right with ULTRASOUND_16BIT=native; convert it: "
         "sox float.wav -t wavpcm -b 16 out.wav",
         0},
        {"radnel", "alaw.wav", "", WavBuilder{}.Format(1, 8000, 8, 0, 6).Data(data).Bytes(), "",
         "stored as raw bytes, but its format tag 0006 (A-law) is not plain PCM and will not "
         "sound right; convert it: sox alaw.wav -t wavpcm -b 8 -e unsigned-integer out.wav",
         0},
        {"radnel", "plain.wav", "sox src.wav -t wavpcm -b 16 -c 4 plain.wav", "", "", "", 0,
         "PLAIN"},
        {"radnel", "plain8.wav", "sox src.wav -t wavpcm -b 8 -c 4 plain8.wav", "", "", "", 0},
        // tombix: sox's stereo and 16-bit voice files, and rates above 65535 Hz.
        {"tombix", "st.voc", "sox src.wav -c 2 st.voc", "", "Invalid Block Type : 9\n",
         "block type 9 at byte 26 (sound in the newer form: 16 bits, stereo or another "
         "encoding); only 8-bit mono sound (block type 1) is stored; convert it: sox st.voc -b 8 "
         "-c 1 out.voc",
         2},
        {"tombix", "s16.voc", "sox src.wav s16.voc", "", "Invalid Block Type : 9\n",
         "block type 9 at byte 26 (sound in the newer form: 16 bits, stereo or another "
         "encoding); only 8-bit mono sound (block type 1) is stored; convert it: sox s16.voc -b "
         "8 -c 1 out.voc",
         2},
        {"tombix", "s8.voc", "sox src.wav -c 2 -b 8 s8.voc", "", "Invalid Block Type : 8\n",
         "block type 8 at byte 26 (extended sound: stereo or a high rate); only 8-bit mono sound "
         "(block type 1) is stored; convert it: sox s8.voc -b 8 -c 1 out.voc",
         2},
        // sox's time constant for 96000 Hz is 246 (100000 Hz); 255 is 1000000 Hz.
        {"tombix", "r96.voc", "sox src.wav -r 96000 -b 8 r96.voc", "",
         "Error in .voc file: R96.VOC\n",
         "the sound block at byte 26 has time constant 246, 100000 Hz, above the 65535 Hz a "
         "sample can hold; convert it: sox r96.voc -b 8 -c 1 -r 44100 out.voc",
         2},
        {"tombix", "tc255.voc", "",
         VocBuilder{}.Sound(166, data).Sound(255, data).Terminator().Bytes(),
         "Error in .voc file: TC255.VOC\n",
         "the sound block at byte 4032 has time constant 255, 1000000 Hz, above the 65535 Hz a "
         "sample can hold; convert it: sox tc255.voc -b 8 -c 1 -r 44100 out.voc",
         2},
        {"tombix", "packed.voc", "", VocBuilder{}.Sound(166, data, 1).Terminator().Bytes(),
         "Compression Type other then 8bits not supported.\n",
         "the sound block at byte 26 is packed (pack type 1); only unpacked 8-bit sound is "
         "stored; convert it: sox packed.voc -b 8 -c 1 out.voc",
         2},
        {"tombix", "noend.voc", "", VocBuilder{}.Sound(166, data).Bytes(), "",
         "the file ends at byte 4032 without a terminator block (type 0); convert it: sox "
         "noend.voc -b 8 -c 1 out.voc",
         2},
        // The header's first block lies past the end of the 97-byte file; sox cannot read it.
        {"tombix", "far.voc", "", FirstBlockAt(65535, VocBuilder{}.Sound(166, data.substr(0, 60))),
         "",
         "its header puts the first block at byte 65535, past the file's end at byte 97; make "
         "one from any sound file with: sox IN -b 8 -c 1 out.voc",
         2},
        // Stored with a rate of 0, which marks a free slot: not kept.
        {"tombix", "cont.voc", "",
         VocBuilder{}.Silence(500).Continuation(data).Terminator().Bytes(), "",
         "no sound block (type 1) gives its sound a rate, and a sample without one reads as a "
         "free slot",
         2},
        // A sound block of no sound: stored empty, as the DOS program does.
        {"tombix", "empty.voc", "", VocBuilder{}.Sound(166, std::string()).Terminator().Bytes(), "",
         "its blocks hold no sound, so an empty sample is stored, which plays nothing; make one "
         "from any sound file with: sox IN -b 8 -c 1 out.voc",
         0},
        {"tombix", "mono8.voc", "sox src.wav -b 8 mono8.voc", "", "", "", 0},
    };
}

class SampleFiles : public ::testing::TestWithParam<FileCase> {
  protected:
    void SetUp() override { Shell(card_, "sox -n -r 22050 -c 1 -b 16 src.wav synth 0.2 sine 440"); }
    CardDir card_;
};

TEST_P(SampleFiles, SayWhatWasFoundAndHowToConvertIt) {
    const FileCase& c = GetParam();
    if (c.make.empty())
        card_.dir().Write(c.file, c.bytes);
    else
        Shell(card_, c.make);
    const RunResult result = card_.Run(c.program, {"-L", c.file});
    EXPECT_EQ(result.out, c.out);
    std::vector<std::string> err;
    if (!c.note.empty()) err.push_back(c.program + ": " + c.file + ": " + c.note);
    if (c.exit_code != 0) err.push_back(c.program + ": " + c.file + ": not stored");
    if (!c.stored_name.empty()) err.push_back(ByteByByte(c.program, c.stored_name));
    EXPECT_EQ(result.err, Lines(err));
    EXPECT_EQ(result.exit_code, c.exit_code);

    // The command given converts the file into one that the player stores without a word, but
    // for the line that a 16-bit one plays byte by byte.
    std::size_t command = c.note.find(kConvert);
    if (command != std::string::npos) command += kConvert.size();
    if (command == std::string::npos && c.note.find(kStrip) != std::string::npos)
        command = c.note.find(kStrip) + kStrip.size();
    if (command == std::string::npos) return;
    Shell(card_, c.note.substr(command));
    const std::string out = c.program == "radnel" ? "out.wav" : "out.voc";
    const RunResult converted = card_.Run(c.program, {"-L", out});
    EXPECT_EQ(converted.out, "");
    const bool sixteen = c.note.find(" -b 16 ") != std::string::npos || !c.stored_name.empty();
    EXPECT_EQ(converted.err, sixteen ? Lines({ByteByByte(c.program, "OUT")}) : "");
    EXPECT_EQ(converted.exit_code, 0);
}

INSTANTIATE_TEST_SUITE_P(Files, SampleFiles, ::testing::ValuesIn(FileCases()),
                         [](const auto& info) {
                             std::string name = info.param.program + "_" + info.param.file;
                             for (char& ch : name)
                                 if (ch == '.') ch = '_';
                             return name;
                         });

// A name that the line cannot show as it is (a tab, a byte that is not UTF-8), with a quote,
// spaces and a percent sign: the command still names the file, in any POSIX shell.
TEST(SampleFilesNames, TheCommandNamesTheFileWhateverItsName) {
    CardDir card;
    const std::string name = "it's a\t\x9b 5%.wav";
    card.dir().Write(name,
                     WavBuilder{}.Format(1, 96000, 8).Data(std::string(4000, '\x40')).Bytes());
    const RunResult refused = card.Run("radnel", {"-L", name});
    EXPECT_EQ(refused.exit_code, 2);
    const std::string command =
        "sox \"$(printf 'it'\\''s a\\011\\233 5%%.wav')\" -t wavpcm -b 8 -r 48000 out.wav";
    const std::string cause =
        ": a rate of 96000 Hz, above the 65535 Hz a sample can hold; convert it: ";
    // The name as the line shows it: the tab and the byte 0x9B as code page 437 glyphs.
    const std::string shown = "radnel: it's a\u25CB\u00A2 5%.wav";
    EXPECT_EQ(refused.err, shown + cause + command + "\n" + shown + ": not stored\n");
    Shell(card, command);
    const RunResult converted = card.Run("radnel", {"-L", "out.wav"});
    EXPECT_EQ(converted.err, "");
    EXPECT_EQ(converted.exit_code, 0);
    // A name that would read as an option is given as a path.
    std::filesystem::create_directory(card.dir().File("-d"));
    card.dir().Write("-d/y.wav",
                     WavBuilder{}.Format(1, 96000, 8).Data(std::string(40, '\x40')).Bytes());
    EXPECT_EQ(card.Run("radnel", {"-L", "-d/y.wav"}).err,
              Lines({"radnel: -d/y.wav: a rate of 96000 Hz, above the 65535 Hz a sample can hold; "
                     "convert it: sox ./-d/y.wav -t wavpcm -b 8 -r 48000 out.wav",
                     "radnel: -d/y.wav: not stored"}));
}

// The card tool's recordings are files that radnel stores.
TEST(SampleFilesRecording, TheCardToolsRecordingIsStored) {
    CardDir card;
    card.Run("tombix", {"-S"});  // makes the directory and starts the card
    const RunResult recorded = testsupport::Run(
        "ultracard", {"--card", card.CardFile(), "record", "rec.wav", "--seconds", "0.1"},
        testsupport::RealClock(card.Options()));
    EXPECT_EQ(recorded.exit_code, 0) << recorded.err;
    const RunResult stored = card.Run("radnel", {"-L", "rec.wav"});
    EXPECT_EQ(stored.out, "");
    EXPECT_EQ(stored.err, Lines({ByteByByte("radnel", "REC")}));
    EXPECT_EQ(stored.exit_code, 0);
}

// Card memory full: the sample that was cut says how much of it was stored; the next one, which
// has no room at all, says why it was not stored. Without a card, the line says so.
TEST(SampleFilesRoom, CutShortFullAndNoCard) {
    CardDir card({"--memory", "256"});
    // 10000 Hz: 5.5 s, then 30 s, of which 206111 bytes (20.6 s) fit below the top of the card.
    card.dir().Write("a.voc", VocBuilder().Sound(156, 55000).Terminator().Bytes());
    card.dir().Write("b.voc", VocBuilder().Sound(156, 300000).Terminator().Bytes());
    card.dir().Write("d.voc", VocBuilder().Sound(156, 100).Terminator().Bytes());
    const RunResult full = card.Run("tombix", {"-L", "a", "b", "d"});
    EXPECT_EQ(full.out, "");
    EXPECT_EQ(full.err,
              Lines({"tombix: b.voc: stored 20.6 s of 30.0 s: card memory is full",
                     "tombix: d: not stored: card memory is full; 'tombix -C' clears it"}));
    EXPECT_EQ(full.exit_code, 2);
    EXPECT_EQ(card.Run("tombix", {}).out,
              kIndexHead + Lines({" 1  A         00400h  0DAD7h  10000   8 Mono       5.5s  ",
                                  " 2  B         0DAE0h  3FFFEh  10000   8 Mono      20.6s  "}));

    // Sound, silence and continued sound all count: 35 s, of which 261119 bytes fit.
    CardDir blocks({"--memory", "256"});
    blocks.dir().Write("e.voc", VocBuilder()
                                    .Sound(156, 200000)
                                    .Silence(50000)
                                    .Continuation(std::string(100000, '\x90'))
                                    .Terminator()
                                    .Bytes());
    const RunResult mixed = blocks.Run("tombix", {"-L", "e"});
    EXPECT_EQ(mixed.err, "tombix: e.voc: stored 26.1 s of 35.0 s: card memory is full\n");
    EXPECT_EQ(mixed.exit_code, 0);
    CardDir early({"--memory", "256"});
    early.dir().Write("f.voc", VocBuilder()
                                   .Sound(156, 250000)
                                   .Silence(20000)
                                   .Continuation(std::string(10000, '\x90'))
                                   .Terminator()
                                   .Bytes());
    EXPECT_EQ(early.Run("tombix", {"-L", "f"}).err,
              "tombix: f.voc: stored 26.1 s of 28.0 s: card memory is full\n");

    // 10 s of 16-bit stereo at 11025 Hz into 256 KB: each channel gets 130557 of 220500 bytes.
    CardDir wave({"--memory", "256"});
    wave.dir().Write("song.wav",
                     WavBuilder{}.Format(2, 11025, 16).Data(std::string(441000, '\x10')).Bytes());
    const RunResult cut = wave.Run("radnel", {"-L", "song"});
    EXPECT_EQ(cut.out, "");
    EXPECT_EQ(cut.err, Lines({"radnel: song.wav: stored 5.9 s of 10.0 s: card memory is full",
                              ByteByByte("radnel", "SONG")}));
    EXPECT_EQ(cut.exit_code, 0);

    // 65600 silences of 65535 samples ask for more than 32 bits can count: told whole.
    CardDir silences;
    VocBuilder many;
    many.Sound(156, 100);
    for (int i = 0; i < 65600; ++i) many.Silence(65535);
    silences.dir().Write("many.voc", many.Terminator().Bytes());
    EXPECT_EQ(silences.Run("tombix", {"-L", "many"}).err,
              "tombix: many.voc: stored 104.8 s of 429909.6 s: card memory is full\n");

    CardDir none({"--base", "0x240"});
    none.dir().Write("a.voc", VocBuilder().Sound(156, 100).Terminator().Bytes());
    const RunResult no_card = none.Run("tombix", {"-L", "a.voc"}, "260");
    EXPECT_EQ(no_card.out, "");
    EXPECT_EQ(no_card.err, "tombix: a.voc: not stored: no card found\n");
    EXPECT_EQ(no_card.exit_code, 2);
}

// A word whose name part is a command is that command, whatever file it names; when it names a
// file, one line says so. The run does what the command says, and its exit code is that of the
// command.
TEST(SampleFilesCommandWords, AFileNamedLikeACommandIsTakenAsTheCommand) {
    CardDir card;
    const std::string voc = VocBuilder().Sound(156, 1000).Terminator().Bytes();
    for (const char* name : {"a.voc", "c.voc", "stop.voc", "x.wav", "X.VOC"})
        card.dir().Write(name, name[0] == 'x' ? std::string("RIFF") : voc);
    const std::string why =
        "as its name part is that command's word; a file so named cannot be stored under that "
        "name: copy it to another name and give that";
    ASSERT_EQ(card.Run("tombix", {"-L", "a"}).exit_code, 0);
    EXPECT_EQ(card.Run("tombix", {}).out,
              kIndexHead + Lines({" 1  A         00400h  007E7h  10000   8 Mono       0.1s  "}));
    const struct {
        std::string program;
        std::string word;
        std::string err;
    } cases[] = {
        {"tombix", "stop.voc", "tombix: stop.voc: taken as the command STOP (-S), " + why + "\n"},
        {"radnel", "x.wav", "radnel: x.wav: taken as the command INDEX (-X), " + why + "\n"},
        {"tombix", "x.voc", "tombix: x.voc: taken as the command INDEX (-X), " + why + "\n"},
        // No such file: the command without a word.
        {"tombix", "i.voc", ""},
        {"tombix", "-X", ""},
        // Last: it empties the directory.
        {"tombix", "c.voc", "tombix: c.voc: taken as the command CLEAR (-C), " + why + "\n"},
    };
    for (const auto& c : cases) {
        const RunResult result = card.Run(c.program, {c.word});
        EXPECT_EQ(result.err, c.err) << c.word;
        EXPECT_EQ(result.exit_code, 0) << c.word;
    }
    EXPECT_EQ(card.Run("tombix", {"-X"}).out, kIndexHead);  // CLEAR emptied it
}

}  // namespace
