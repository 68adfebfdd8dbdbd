// Patches against the references: Debian's freepats stored one file at a time on an empty 1 MB
// card (each stored whole or refused with its reason), and notes of freepats and of patches made
// here played by patnel on the emulated card, recorded with the card tool, and measured: the loop
// length (the lag at which the recording repeats, times the card's step) against the patch's, and
// the pitch against TiMidity++ rendering the same note, which must differ by what the two steps
// predict. The figures are printed. Without freepats or timidity (scripts/setup.sh installs both)
// the tests that need them say so and skip.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e.h"
#include "loop_measure.h"
#include "pat_builder.h"
#include "recording.h"

namespace {

using testsupport::CardDir;
using testsupport::LoopedWave;
using testsupport::PatBuilder;
using testsupport::PatWave;
using testsupport::RunResult;

const std::string kFreepats = "/usr/share/midi/freepats";
const std::string kTimidity = "/usr/bin/timidity";

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A mono signal: both channels added.
std::vector<double> Mono(const testsupport::Recording& r) {
    std::vector<double> x(r.Frames());
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = r.left[i] + r.right[i];
    return x;
}

// A MIDI file of one note held `seconds` on `channel`.
std::string NoteMidi(int note, int channel, double seconds) {
    std::string track;
    const auto var = [&](std::uint32_t v) {
        std::string out(1, static_cast<char>(v & 0x7F));
        while (v >>= 7) out.insert(out.begin(), static_cast<char>(0x80 | (v & 0x7F)));
        track += out;
    };
    var(0);
    track += {static_cast<char>(0x90 | channel), static_cast<char>(note), 100};
    var(static_cast<std::uint32_t>(seconds * 960));  // 480 ticks a beat at 120 beats a minute
    track += {static_cast<char>(0x80 | channel), static_cast<char>(note), 0};
    var(0);
    track += std::string("\xFF\x2F\x00", 3);
    std::string file = std::string("MThd\0\0\0\6\0\0\0\1\x01\xE0", 14) + "MTrk";
    for (int shift = 24; shift >= 0; shift -= 8)
        file += static_cast<char>(track.size() >> shift & 0xFF);
    return file + track;
}

// The patch file's bytes with every waveform's vibrato (sweep, rate, depth) set to none.
std::string WithoutVibrato(std::string file) {
    std::size_t at = 239;
    for (int i = 0; i < static_cast<std::uint8_t>(file[198]) && at + 96 <= file.size(); ++i) {
        file.replace(at + 52, 3, 3, '\0');
        at += 96 + testsupport::LittleEndian(file, at + 8, 4);
    }
    return file;
}

class PatchReference : public ::testing::Test {
  protected:
    // Records `seconds` of the card while patnel plays `note` of the stored patch NAME; returns
    // the recording and the card tool's line of the voice.
    testsupport::Recording PlayAndRecord(const std::string& name, int note, double seconds,
                                         std::string& voice_line) {
        const std::string wav = card_.dir().File("rec.wav");
        unlink(wav.c_str());
        const pid_t recorder =
            card_.StartCardTool({"record", wav, "--seconds", std::to_string(seconds)},
                                card_.dir().File("rec.out"), card_.dir().File("rec.err"));
        testsupport::WaitFor([&] { return testsupport::Exists(wav); });
        EXPECT_EQ(card_.Run("patnel", {"-N" + std::to_string(note), name}).exit_code, 0);
        const std::string shown = card_.Card({"show"});
        const std::size_t at = shown.find("\nvoice 1: ");
        voice_line =
            at == std::string::npos ? "" : shown.substr(at + 1, shown.find('\n', at + 1) - at - 1);
        card_.Card({"advance", std::to_string(static_cast<int>(seconds * 1000) + 500)});
        EXPECT_NE(testsupport::EndOf(recorder), -1)
            << "the recorder did not end: " << card_.dir().Read("rec.err");
        return testsupport::ReadRecording(card_.dir().Read("rec.wav"));
    }

    // TiMidity++'s rendering of the note, as the reference renders exactly: resample cache off,
    // effects off, the envelope stripped.
    testsupport::Recording Render(const std::string& patch, int note, bool drum, double seconds) {
        const std::string cfg = card_.dir().File("one.cfg");
        std::ofstream(cfg) << (drum ? "drumset 0\n" + std::to_string(note) + " " + patch +
                                          " keep=loop strip=env\n"
                                    : "bank 0\n0 " + patch + " strip=env\n");
        std::ofstream(card_.dir().File("note.mid"), std::ios::binary)
            << NoteMidi(note, drum ? 9 : 0, seconds);
        const RunResult run = testsupport::Run(
            kTimidity,
            {"-c", cfg, "-s", "44100", "-OwM1sl", "-o", card_.dir().File("ref.wav"), "-EFreverb=d",
             "-EFchorus=d", "-EFdelay=d", "-EFvlpf=d", "-EFns=0", "-EFresamp=l", "--no-anti-alias",
             "-A100", "-S", "0", "--preserve-silence", card_.dir().File("note.mid")},
            card_.Options());
        EXPECT_EQ(run.exit_code, 0) << run.err;
        testsupport::Recording r;
        for (const double v : testsupport::MonoWavSamples(ReadFile(card_.dir().File("ref.wav")))) {
            r.left.push_back(v / 2);
            r.right.push_back(v / 2);
        }
        r.rate_hz = 44100;
        return r;
    }

    CardDir card_;
};

TEST_F(PatchReference, FreepatsEachStoredAloneOrRefusedWithItsReason) {
    if (!testsupport::Exists(kFreepats))
        GTEST_SKIP() << "freepats is not installed (scripts/setup.sh)";
    std::vector<std::string> files;
    for (const char* folder : {"Tone_000", "Drum_000"})
        for (const std::string& name : testsupport::FolderEntries(kFreepats + "/" + folder))
            if (name.size() > 4 && name.substr(name.size() - 4) == ".pat")
                files.push_back(kFreepats + "/" + folder + "/" + name);
    int stored = 0, larger_than_bank = 0, larger_than_card = 0;
    for (const std::string& path : files) {
        const std::string bytes = ReadFile(path);
        const std::size_t waves = static_cast<std::uint8_t>(bytes[198]);
        const RunResult run = card_.Run("patnel", {"-C", "-L", path, "-X"});
        // The listing's rows: a slot number, two blanks, a name.
        std::size_t rows = 0;
        std::istringstream lines(run.out);
        for (std::string line; std::getline(lines, line);)
            if (line.size() > 4 && line[2] == ' ' && line[3] == ' ' && std::isdigit(line[1]))
                ++rows;
        if (run.exit_code == 0) {
            ++stored;
            EXPECT_EQ(run.err, "") << path;
            EXPECT_EQ(rows, waves) << path << ": not every waveform in a slot of its own";
            continue;
        }
        EXPECT_EQ(run.exit_code, 2) << path;
        EXPECT_EQ(rows, 0u) << path << ": a refused patch left slots";
        const std::string head = "patnel: " + path + ": not stored: ";
        EXPECT_EQ(run.err.compare(0, head.size(), head), 0) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        if (run.err.find("larger than a 256 KB bank") != std::string::npos)
            ++larger_than_bank;
        else if (run.err.find("card memory is full") != std::string::npos)
            ++larger_than_card;
        else
            ADD_FAILURE() << "refused for another reason: " << run.err;
    }
    std::cout << "freepats: " << files.size() << " files, " << stored
              << " stored alone on an empty "
              << "1 MB card, " << larger_than_bank << " refused for a waveform larger than a bank, "
              << larger_than_card << " for more than the card holds\n";
    EXPECT_EQ(files.size(), 128u);
    EXPECT_EQ(stored, 115);
    EXPECT_EQ(larger_than_bank, 8);
    EXPECT_EQ(larger_than_card, 5);
}

struct Note {
    std::string label;
    std::string patch;  // a freepats path, or the name of a patch made below
    int note;
    bool drum = false;
    bool reference = true;  // TiMidity++ renders it as patnel plays it
};

// Patches made here, of three sines that do not share a period (so that only the loop makes them
// repeat).
std::string Made(const std::string& name) {
    using namespace testsupport;
    PatWave w{.data = "", .rate_hz = 22050, .root_mhz = 261626};
    w.modes = kPatLooped | kPatSustain;
    if (name == "signed8") {
        w.data = PatSines(6000, false, false), w.loop_start = 1500, w.loop_end = 4500;
        w.fractions = 0x84;
    } else if (name == "unsigned8") {
        w.data = PatSines(6000, false, true), w.loop_start = 1000, w.loop_end = 3777;
        w.modes |= kPatUnsigned;
    } else if (name == "unsigned16") {
        w.data = PatSines(6000, true, true), w.loop_start = 2000, w.loop_end = 9000;
        w.fractions = 0x3C;
        w.modes |= kPat16Bit | kPatUnsigned;
    } else if (name == "reverse") {
        w.data = PatSines(6000, true, false), w.loop_start = 3000, w.loop_end = 9000;
        w.modes |= kPat16Bit | kPatReverse;
    } else if (name == "swapped") {
        w.data = PatSines(6000, true, false), w.loop_start = 9000, w.loop_end = 2000;
        w.fractions = 0x5A;
        w.modes |= kPat16Bit;
    } else if (name == "fixed") {
        w.data = PatSines(6000, true, false), w.loop_start = 2000, w.loop_end = 8000;
        w.modes |= kPat16Bit;
        w.scale_pivot = 72, w.scale_factor = 0;
    } else if (name == "ten") {
        w.data = PatSines(6000, false, false), w.loop_start = 3000, w.loop_end = 3010;
    } else if (name == "pingpong") {
        w.data = PatSines(6000, true, false), w.loop_start = 2000, w.loop_end = 8000;
        w.fractions = 0x48;
        w.modes |= kPat16Bit | kPatPingPong;
    }
    return PatBuilder{}.Wave(w).Bytes();
}

TEST_F(PatchReference, LoopLengthAndPitchAgainstTimidity) {
    const bool corpus = testsupport::Exists(kFreepats);
    const bool timidity = testsupport::Exists(kTimidity);
    if (!corpus && !timidity)
        GTEST_SKIP() << "neither freepats nor timidity is installed (scripts/setup.sh)";
    const std::string t = kFreepats + "/Tone_000/", d = kFreepats + "/Drum_000/";
    std::vector<Note> notes = {
        {"clarinet-root", t + "071_Clarinet.pat", 60},
        {"clarinet+24", t + "071_Clarinet.pat", 84},
        {"clarinet-24", t + "071_Clarinet.pat", 36},
        // Four waveforms with vibrato (alto sax, oboe, soprano sax, recorder).
        {"alto-sax-fractions", t + "065_Alto_Sax.pat", 60},
        {"oboe-fractions", t + "068_Oboe.pat", 67},
        {"soprano-sax", t + "064_Soprano_Sax.pat", 72},
        {"bassoon-multi-low", t + "070_Bassoon.pat", 36},
        {"bassoon-multi-high", t + "070_Bassoon.pat", 55},
        {"recorder-fractions", t + "074_Recorder.pat", 82},
        {"trombone", t + "057_Trombone.pat", 37},
        {"muted-trumpet", t + "059_Muted_Trumpet.pat", 62},
        {"baritone-sax", t + "067_Baritone_Sax.pat", 52},
        {"finger-bass", t + "033_Finger_Bass.pat", 40},
        {"square-pingpong-unsigned", t + "080_Square_Wave.pat", 60},
        {"square-pingpong+24", t + "080_Square_Wave.pat", 84},
        {"tenor-sax", t + "066_Tenor_Sax.pat", 53},
        {"pizzicato", t + "045_Pizzicato_Strings.pat", 46},
        {"metronome-bell-fixed", d + "034_Metronome_Bell.pat", 34, true},
        {"belltree-fixed", d + "084_Belltree.pat", 84, true},
    };
    for (const char* name :
         {"signed8", "unsigned8", "unsigned16", "reverse", "swapped", "fixed", "ten", "pingpong"})
        notes.push_back({std::string("made-") + name, name, name == std::string("fixed") ? 40 : 67,
                         false, name != std::string("swapped")});
    notes.push_back({"made-signed8+24", "signed8", 84});
    notes.push_back({"made-unsigned16-24", "unsigned16", 36});
    for (Note& n : notes) {
        SCOPED_TRACE(n.label);
        const bool made = n.patch.find('/') == std::string::npos;
        if (!made && !corpus) continue;
        std::string bytes;
        std::string path = n.patch;
        if (made) {
            bytes = Made(n.patch);
            path = card_.dir().File(n.patch + ".pat");
            card_.dir().Write(n.patch + ".pat", bytes);
        } else {
            bytes = ReadFile(path);
        }
        ASSERT_EQ(card_.Run("patnel", {"-C", "-L", path}).exit_code, 0);
        const std::vector<LoopedWave> waves = testsupport::ReadLoopedWaves(bytes);
        const std::string name = [&] {
            std::string base = path.substr(path.rfind('/') + 1);
            base = base.substr(0, base.find('.'));
            return base.substr(0, 8);
        }();
        std::string voice;
        const testsupport::Recording rec = PlayAndRecord(name, n.note, 3.0, voice);
        // The card tool says which slot the voice plays and its frequency control.
        const std::string shown = card_.Card({"show"});
        const std::size_t on_voice = shown.find(" on voice 1:");
        ASSERT_NE(on_voice, std::string::npos) << shown;
        const std::size_t slot_at = shown.rfind("\nslot ", on_voice);
        ASSERT_NE(slot_at, std::string::npos) << shown;
        const int slot = std::stoi(shown.substr(slot_at + 6));
        ASSERT_GE(slot, 1);
        ASSERT_LE(static_cast<std::size_t>(slot), waves.size());
        const LoopedWave& w = waves[slot - 1];
        const std::size_t fc_at = voice.find("FC ");
        ASSERT_NE(fc_at, std::string::npos) << voice;
        const int fc = std::stoi(voice.substr(fc_at + 3, 4), nullptr, 16);
        const double step = testsupport::CardStep(fc);
        EXPECT_EQ(fc, testsupport::NearestFc(n.note, w)) << "not the nearest frequency control";
        const bool pingpong = w.PingPong();
        const double loop = w.LoopLength();
        const double lag = testsupport::CardLag(Mono(rec), fc, w);
        ASSERT_GT(lag, 0) << "the recording is too short for a whole loop";
        const double measured = lag * step / (pingpong ? 2 : 1);
        std::printf("%-28s note %3d  slot %2d  FC %5d  loop %10.4f  measured %10.4f  (%+.4f)",
                    n.label.c_str(), n.note, slot, fc, loop, measured, measured - loop);
        EXPECT_NEAR(measured, loop, 0.01);
        if (timidity && n.reference) {
            // The patch without its vibrato, which the card does not play: TiMidity++ moves the
            // step up and down around the note, so its pitch lies off its own step.
            card_.dir().Write("ref.pat", WithoutVibrato(bytes));
            const testsupport::Recording ref =
                Render(card_.dir().File("ref.pat"), n.note, n.drum, 3.0);
            // Only while the note is held: a lag measured across the note's end, where the
            // rendering falls silent, comes out short.
            std::vector<double> y = Mono(ref);
            y.resize(std::min(y.size(), static_cast<std::size_t>(3.0 * 44100)));
            const double its_step = testsupport::RendererStep(n.note, w);
            const double its_lag = testsupport::RenderedLag(y, n.note, w);
            const double cents = 1200 * std::log2(its_lag / lag);
            const double predicted = 1200 * std::log2(step / its_step);
            std::printf("  vs TiMidity++ %+8.4f cents, predicted %+8.4f (%+.4f); its loop %.4f",
                        cents, predicted, cents - predicted,
                        its_lag * its_step / (pingpong ? 2 : 1));
            EXPECT_NEAR(cents, predicted, 0.1);
        }
        std::printf("\n");
        std::fflush(stdout);
    }
}

}  // namespace
