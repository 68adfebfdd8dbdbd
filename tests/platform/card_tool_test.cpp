// The card tool, run as a user runs it: whole outputs and exit codes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>
#include <string>
#include <vector>

#include "card_file.h"
#include "clock.h"
#include "gf1_card.h"
#include "process.h"

namespace {

using testsupport::RunResult;

// Gives each test its own scratch directory and runs the real ultracard program against one card
// path inside it. The card file is not created here: a test either lets a command make it or
// writes it first. State passes from one call to the next only through that file, since every call
// is a separate run.
struct Tool {
    testsupport::ScratchDir dir;
    std::string Card() const { return dir.File("card"); }
    RunResult operator()(std::vector<std::string> args) const {
        // args is taken by value, so the insertion changes only this copy. The option goes in
        // front because the tool takes --card before the command: {"show"} becomes {"--card",
        // "<dir>/card", "show"}.
        args.insert(args.begin(), {"--card", Card()});
        return testsupport::Run("ultracard", args);
    }
};

// Follows one card through making, showing and removal, each in its own run. Base port and memory
// both differ from the defaults (220, 1024), so a show that ignored the card file could not pass.
TEST(CardTool, NewShowsAsMadeAndOffRemovesIt) {
    Tool tool;
    RunResult made = tool({"new", "--base", "2A0", "--memory", "768"});
    EXPECT_EQ(made.exit_code, 0) << made.err;
    EXPECT_EQ(made.out, "new card at " + tool.Card() + ": base port 2A0, 768 KB\n");
    struct stat info {};
    ASSERT_EQ(stat(tool.Card().c_str(), &info), 0);
    // The card file must be readable and writable by its owner alone. The mask drops the file type
    // bits that st_mode also carries.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    RunResult shown = tool({"show"});
    EXPECT_EQ(shown.exit_code, 0) << shown.err;
    // The free memory figure follows from the size chosen above: 768 KB is 786432 bytes; less the
    // 1024 bytes below address 00400 and one more byte, that leaves 785407. The directory line
    // depends on show not creating the sample directory itself.
    EXPECT_EQ(shown.out, "card file: " + tool.Card() +
                             "\n"
                             "base port: 2A0\n"
                             "memory: 768 KB\n"
                             "samples: no sample directory (the next player run makes an "
                             "empty one)\n"
                             "free memory: 785407 bytes (767.0 KB) from 00400 on\n"
                             "resident driver: off\n"
                             "reset register: 00 (held in reset)\n"
                             "active voices: 14 (44100 frames per second)\n"
                             "no voice is sounding\n");
    RunResult off = tool({"off"});
    EXPECT_EQ(off.exit_code, 0);
    EXPECT_EQ(off.out, "card at " + tool.Card() + " switched off\n");
    // Only the return value counts here: stat must now fail because the file is gone. info still
    // holds what the earlier call left in it.
    EXPECT_NE(stat(tool.Card().c_str(), &info), 0);
}

// Puts a sounding voice straight into the card file, without any player, then checks show while it
// sounds and again once enough card time has passed for it to end.
TEST(CardTool, ShowListsSoundingVoicesAndAdvanceLetsThemFinish) {
    Tool tool;
    ASSERT_EQ(tool({"new"}).exit_code, 0);
    {
        // The inner block ends the life of the opened card before the tool runs, so the edits
        // below have to be in the file by then for show to report them.
        std::string error;
        auto file = platform::host::CardFile::Open(tool.Card(), {}, error);
        ASSERT_TRUE(file) << error;
        emulator::CardState& s = file->state();
        // With 07 show reports the card as running; a fresh card has 00 and is held in reset, as
        // the first test expects.
        s.reset = 0x07;
        // The field holds one less than the number of active voices: 13 is shown as 14 voices,
        // which gives 44100 frames per second.
        s.active_field = 13;
        // The card's frame count starts now, on the clock the tool reads.
        s.epoch_time_ns = s.last_time_ns = platform::host::RealtimeClock().NowNs();
        s.epoch_frame = 0;
        // The array counts from 0 and the tool's output from 1, so index 4 is reported as voice 5.
        emulator::VoiceState& v = s.voices[4];
        v = emulator::VoiceState{};
        v.control = 0x00;
        v.volume_control = 0x01;
        v.frequency = 0x00FF;
        // Addresses are kept with nine fraction bits, hence the shift: 00400 is stored as 0x80000.
        // The voice begins part of the way in, at 00C5A, so that current and start differ in the
        // output.
        v.start = 0x00400 << 9;
        v.current = 0x00C5A << 9;
        v.end = 0xFFFFF << 9;  // 96 s away: still sounding when shown, however busy the machine
        // Multiplying by 512 is the same nine-bit shift as for the addresses; show prints the
        // volume back as F00.
        v.volume = 0xF00 * 512;
        v.pan = 8;
    }
    // A voice moving at about 10.9 kHz: its address and the byte it has reached depend on the
    // moment (masked here), the rest does not. Its frequency control is odd, and the card does not
    // use bit 0: the rate is that of 00FE, 10938.87 Hz, told to the nearest hertz.
    RunResult shown = tool({"show"});
    EXPECT_EQ(shown.exit_code, 0) << shown.err;
    // Everything that must be the same in both shows, kept apart so that the second one also
    // proves that advancing the clock leaves the card's settings alone. Free memory is 1048576 -
    // 1024 - 1 = 1047551.
    const std::string before = "card file: " + tool.Card() +
                               "\n"
                               "base port: 220\n"
                               "memory: 1024 KB\n"
                               "samples: no sample directory (the next player run makes an "
                               "empty one)\n"
                               "free memory: 1047551 bytes (1023.0 KB) from 00400 on\n"
                               "resident driver: off\n"
                               "reset register: 07 (running)\n"
                               "active voices: 14 (44100 frames per second)\n";
    // Only the digits are replaced, and the surrounding words stay, so a missing field still fails
    // the comparison. The address must have exactly five hexadecimal digits to be masked.
    const std::string masked = std::regex_replace(
        std::regex_replace(shown.out, std::regex("current [0-9A-F]{5},"), "current #####,"),
        std::regex("at byte [0-9]+ of"), "at byte # of");
    // FC is printed as stored, 00FF, while the rate uses 00FE: 254 / 1024 * 44100 = 10938.87.
    // Counting bit 0 would give 10982 Hz. The byte total is the span from start to end, FFFFF -
    // 00400 = 1047551.
    EXPECT_EQ(masked,
              before +
                  "no stored sample on voice 5: at byte # of 1047551, volume F00 (-6.0 dB)\n"
                  "voice 5: current #####, start 00400, end FFFFF, FC 00FF (10939 Hz), "
                  "volume F00, pan 8\n");
    // The voice has FFFFF - 00C5A = 1045413 bytes to go, about 95.6 s at 10938.87 bytes per
    // second, so 100 s carries it past its end. A lower frequency above would need a longer
    // advance here.
    RunResult advanced = tool({"advance", "100000"});
    EXPECT_EQ(advanced.exit_code, 0);
    EXPECT_EQ(advanced.out, "card clock advanced by 100000 ms\n");
    shown = tool({"show"});
    EXPECT_EQ(shown.out, before + "no voice is sounding\n");
}

TEST(CardTool, AdvanceStopsWhereTheCardsClockWouldOverflow) {
    Tool tool;
    // 100 years of 365 days in milliseconds: 36500 * 86400000.
    const std::string century = "3153600000000";  // the most one advance takes
    // The first round also makes the card, as no new comes before it. Two centuries are 6.31e18
    // ns, and a third would make 9.46e18, more than the 9.22e18 a signed 64-bit number can hold.
    for (int i = 0; i < 2; ++i) {
        RunResult r = tool({"advance", century});
        EXPECT_EQ(r.exit_code, 0) << r.err;
    }
    RunResult refused = tool({"advance", century});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err,
              "ultracard: advance: the card's clock would run more than two centuries ahead; make "
              "a new card with 'ultracard new'\n");
    // The refusal must leave a card that still opens and shows without complaint, even with its
    // clock two centuries ahead.
    RunResult shown = tool({"show"});
    EXPECT_EQ(shown.exit_code, 0);
    EXPECT_EQ(shown.err, "");
}

TEST(CardTool, ResidentDriverSwitch) {
    Tool tool;
    RunResult on = tool({"megaem", "on"});  // makes the card on first use
    EXPECT_EQ(on.exit_code, 0);
    EXPECT_EQ(on.out, "resident driver on\n");
    // Builds the whole expected output with the driver's state as the one variable part, so
    // switching it must not alter memory, reset or voices.
    const auto shown = [&](const std::string& driver) {
        return "card file: " + tool.Card() +
               "\n"
               "base port: 220\n"
               "memory: 1024 KB\n"
               "samples: no sample directory (the next player run makes an empty one)\n"
               "free memory: 1047551 bytes (1023.0 KB) from 00400 on\n"
               "resident driver: " +
               driver +
               "\n"
               "reset register: 00 (held in reset)\n"
               "active voices: 14 (44100 frames per second)\n"
               "no voice is sounding\n";
    };
    // The switch was made in an earlier run, so this passes only if it was stored in the card
    // file.
    EXPECT_EQ(tool({"show"}).out, shown("on"));
    RunResult off = tool({"megaem", "off"});
    EXPECT_EQ(off.out, "resident driver off\n");
    EXPECT_EQ(tool({"show"}).out, shown("off"));
}

// The help, whole.
const char* const kHelp = R"(Usage: ultracard [--card FILE] COMMAND [ARGS]
Manage the emulated sound card that tombix, radnel, kelpin, cardkit and patnel
use here.

Commands:
  new [--base HEX] [--memory KB]   make a new card, replacing the one there:
                                   base port 200..2A0 in steps of 10 (default
                                   220), memory 256, 512, 768 or 1024 KB
                                   (default 1024); memory starts all zero
  show                             print the card's state, room left and
                                   sounding voices
  map                              draw card memory: the directory, each
                                   sample, the free space and the 256 KB
                                   banks (coloured on a terminal)
  off                              switch the card off (remove its state file)
  megaem on|off                    pretend a resident driver is loaded, or not
  advance MS                       move the card's clock on by MS milliseconds
  record FILE.wav|- [--seconds S] [-- COMMAND...]
                                   record the card's output (16-bit stereo at
                                   the card's first frame rate, at its pitch
                                   throughout) for S seconds of card time, or
                                   until the card falls silent (waiting up to
                                   10 s for it to sound); FILE - writes it to
                                   standard output; a card that never sounds
                                   (or is held in reset) gives silence and a
                                   line saying so, and without --seconds exit
                                   code 1; with COMMAND, runs it once the
                                   recording has begun and records until it
                                   has ended and the card is silent
  play                             play the card's output on the sound device
                                   until the card falls silent
  measure REC.wav [--picture FILE.png]
                                   measure a recording of 'cardkit -P' (any
                                   rate): pan and volume laws, frame rate,
                                   FC bit 0, interpolation, loops, ramps,
                                   clipping, 16-bit voices; a picture of the
                                   pan law and volume ladder (REC.png)

Options:
  -c, --card=FILE  the card's state file (default: $ULTRASOUND_CARD, else
                   $XDG_RUNTIME_DIR/ultrasound/card, else
                   $XDG_STATE_HOME/ultrasound/card or
                   ~/.local/state/ultrasound/card)
  -h, --help       show this help and exit (ultracard COMMAND --help: that
                   command's own)
  -V, --version    show the version and exit
Options take their value as --card=FILE or --card FILE, before the command;
a command's own options (--base, --memory, --seconds) come after it, in the
same forms.

A missing card file is a card fresh from power-on: every command but off makes
it, and so does a run of tombix, radnel, kelpin, cardkit or patnel.
Environment: ULTRASOUND_AUDIO=device|off|FILE.wav says where the sound that
a program run leaves playing goes (default: the sound device, when a sound
server runs).
)";

TEST(CardTool, BadUseSaysWhatIsWrongOnStandardError) {
    // message is just the middle of the expected error; the loop adds the program name before it
    // and the help hint after it.
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // The three bad ports fail in different ways: 230x has a valid number with a stray letter
    // after it, 2B0 is one step past the top, and 215 is in range but not a multiple of
    // hexadecimal 10.
    const Case cases[] = {
        {{}, "no command given"},
        {{"frobnicate"}, "unknown command 'frobnicate'"},
        {{"--colour"}, "unknown option '--colour'"},
        {{"new", "--base", "230x"},
         "new: base port '230x' is not one of 200, 210, ..., 2A0 (hexadecimal)"},
        {{"new", "--base", "2B0"},
         "new: base port '2B0' is not one of 200, 210, ..., 2A0 (hexadecimal)"},
        {{"new", "--base", "215"},
         "new: base port '215' is not one of 200, 210, ..., 2A0 (hexadecimal)"},
        {{"new", "--memory", "640"}, "new: memory '640' is not 256, 512, 768 or 1024 (KB)"},
        {{"new", "--memory"}, "new: --memory needs a value"},
        {{"megaem", "maybe"}, "megaem: say 'on' or 'off'"},
        {{"advance", "-5"}, "advance: give the milliseconds as a whole number from 0 up"},
        {{"show", "extra"}, "show: takes no arguments"},
    };
    for (const Case& k : cases) {
        // A new Tool for each case gives it an empty directory; with a shared one, a card made by
        // one case would fail the check in all the later ones.
        Tool tool;
        RunResult r = tool(k.args);
        // Wrong usage exits with 2 and adds the help hint, while a proper command that cannot be
        // carried out exits with 1 and has no hint.
        EXPECT_EQ(r.exit_code, 2) << k.message;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err,
                  "ultracard: " + k.message + "\nTry 'ultracard --help' for more information.\n");
        struct stat info {};
        // Commands such as show and advance make a missing card when used properly, so the
        // arguments have to be checked before the card file is touched.
        EXPECT_NE(stat(tool.Card().c_str(), &info), 0) << "no card made by: " << k.message;
    }
    RunResult help = testsupport::Run("ultracard", {"--help"});
    EXPECT_EQ(help.exit_code, 0);
    // The text is compared whole, so any change to the tool's help has to be made in kHelp too.
    EXPECT_EQ(help.out, kHelp);
    EXPECT_EQ(help.err, "");
    RunResult version = testsupport::Run("ultracard", {"--version"});
    EXPECT_EQ(version.out, "ultracard 0.1.0\n");
}

TEST(CardTool, RefusesFilesThatAreNotCardsAndLeavesThemAlone) {
    Tool tool;
    tool.dir.Write("card", "my precious notes\n");
    // Both commands meet the same file in turn, and its content is read back after each. The case
    // of off matters most, since its normal work is to delete the file.
    for (const char* command : {"show", "off"}) {
        RunResult r = tool({command});
        EXPECT_EQ(r.exit_code, 1) << command;
        EXPECT_EQ(r.err, "ultracard: card file " + tool.Card() +
                             " is not a card state and was left untouched; remove it or make a "
                             "new card with 'ultracard new'\n");
        EXPECT_EQ(tool.dir.Read("card"), "my precious notes\n");
    }
    // Unlike the other commands, off does not make a missing card, so it has nothing to remove and
    // reports failure. The path lies in the scratch directory, where nothing named none was
    // written.
    RunResult off = testsupport::Run("ultracard", {"--card", tool.dir.File("none"), "off"});
    EXPECT_EQ(off.exit_code, 1);
    EXPECT_EQ(off.err, "ultracard: card file " + tool.dir.File("none") +
                           " does not exist; make a card with 'ultracard new'\n");
}

}  // namespace
