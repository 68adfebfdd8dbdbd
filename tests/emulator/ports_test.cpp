// The card seen through its ports: decoding, the data latch, card memory and the probe a driver
// makes, the reset and active-voice registers.
#include <gtest/gtest.h>

#include <cstdio>

#include "card_harness.h"

namespace {

using cardtest::Card;

// Checks the emulated card by port access, with a look at its state or clock where a port cannot
// tell. Most tests make a new card in its power-on state, write registers through the harness and
// read them back under the numbers meant for reading. Tests that need voices to move release reset
// first and then set the clock by hand. The probe does its own port access instead, because it
// must also try bases where no card answers.
TEST(CardPorts, PowerOnStateHeldInResetWith14StoppedVoices) {
    Card c;
    EXPECT_EQ(c.R8(0x4C), 0x00);
    EXPECT_EQ(c.R8(0x8E), 0xED);  // 0xE0 | (14 - 1)
    for (std::uint8_t v = 0; v < 32; ++v) {
        c.Voice(v);
        EXPECT_EQ(c.R8(0x80), 0x01) << "voice " << int(v);
        EXPECT_EQ(c.R8(0x8D), 0x01) << "voice " << int(v);
        EXPECT_EQ(c.R8(0x8C), 7) << "voice " << int(v);
        EXPECT_EQ(c.R16(0x89), 0) << "voice " << int(v);
    }
    EXPECT_EQ(c.Peek(0), 0);
    EXPECT_EQ(c.Peek(0xFFFFF), 0);
}

TEST(CardPorts, OnlyTheCardsOwnWindowsAnswerAndMixControlReadsFF) {
    Card c(0x240);
    c.Poke(0x10, 0x5A);
    c.W8(0x4C, 0x01);
    // Steps through the other possible bases; with no card there, each port must read as a
    // floating bus, all bits set.
    for (std::uint16_t base = 0x200; base <= 0x2A0; base += 0x10) {
        if (base == 0x240) continue;
        for (std::uint16_t offset : {0x000, 0x006, 0x102, 0x103, 0x104, 0x105, 0x107}) {
            auto port = static_cast<std::uint16_t>(base + offset);
            EXPECT_EQ(c.card.InByte(port, c.clock), 0xFF) << std::hex << "port " << port;
        }
        EXPECT_EQ(c.card.InWord(static_cast<std::uint16_t>(base + 0x104), c.clock), 0xFFFF);
    }
    EXPECT_EQ(c.In(0x000), 0xFF);  // write-only
    c.Out(0x000, 0x08);
    EXPECT_EQ(c.In(0x000), 0xFF);
    // The port cannot be read back, so the state is the place to see that the write arrived.
    EXPECT_EQ(c.state->mix_control, 0x08);
    c.Voice(5);
    EXPECT_EQ(c.In(cardtest::kVoiceSelect), 5);
    c.Select(0x8E);
    EXPECT_EQ(c.In(cardtest::kRegisterSelect), 0x8E);
    // Writes to other bases reach nothing.
    c.card.OutByte(0x250 + 0x103, 0x43, c.clock);
    // With the two writes around it, this would put 0x99 at address 0x10 if the card listened at
    // 0x250, and the 0x5A stored at the start would be gone.
    c.card.OutWord(0x250 + 0x104, 0x0010, c.clock);
    c.card.OutByte(0x250 + 0x107, 0x99, c.clock);
    EXPECT_EQ(c.Peek(0x10), 0x5A);
}

TEST(CardPorts, RegistersWithoutReadFormShowTheDataLatch) {
    Card c;
    c.W8(0x44, 0x0F);
    EXPECT_EQ(c.In(cardtest::kDataLow), 0x00);
    EXPECT_EQ(c.In(cardtest::kDataHigh), 0x0F);
    c.Select(0x44);  // selecting clears the latch
    EXPECT_EQ(c.In(cardtest::kDataLow), 0x00);
    EXPECT_EQ(c.In(cardtest::kDataHigh), 0x00);
    c.W16(0x43, 0xBEEF);
    EXPECT_EQ(c.In(cardtest::kDataLow), 0xEF);
    EXPECT_EQ(c.In(cardtest::kDataHigh), 0xBE);
    // A byte to the low port fills the latch without committing; the high byte commits both.
    c.Voice(3);
    c.Select(0x01);
    c.Out(cardtest::kDataLow, 0x34);
    // Still 0, as the low byte alone commits nothing. Selecting 0x81 for this read has also
    // cleared the latch, so the low byte is sent again below.
    EXPECT_EQ(c.R16(0x81), 0x0000);
    c.Select(0x01);
    c.Out(cardtest::kDataLow, 0x34);
    c.Out(cardtest::kDataHigh, 0x12);
    EXPECT_EQ(c.R16(0x81), 0x1234);
    // Write numbers of voice registers have no read form either.
    c.Select(0x01);
    // Voice 3 holds 0x1234 by now, but selecting 0x01 shows the cleared latch and not the stored
    // value.
    EXPECT_EQ(c.card.InWord(c.Port(cardtest::kDataLow), c.clock), 0x0000);
}

TEST(CardPorts, VoiceRegistersReadBackUnderTheirReadNumbers) {
    Card c;
    c.Voice(9);
    c.Address(0x02, 0x12345);
    c.Address(0x04, 0x1FFFF);
    c.Address(0x0A, 0xFFFFF);
    // 0x12345 >> 7 is 0x0246, and the remaining 0x45 << 9 is 0x8A00.
    EXPECT_EQ(c.R16(0x82), 0x0246);
    EXPECT_EQ(c.R16(0x83), 0x8A00);
    EXPECT_EQ(c.ReadAddress(0x84), 0x1FFFFu);
    EXPECT_EQ(c.ReadAddress(0x8A), 0xFFFFFu);
    // Start and end keep four fraction bits, the current address all nine.
    c.W16(0x03, 0x01FF);
    c.W16(0x0B, 0x01FF);
    // Of the nine fraction bits 0x1FF the upper four are kept, 0x1E0.
    EXPECT_EQ(c.R16(0x83), 0x01E0);
    EXPECT_EQ(c.R16(0x8B), 0x01FF);
    c.W16(0x09, 0xFFF0);
    EXPECT_EQ(c.R16(0x89), 0xFFF0);
    c.W8(0x0C, 8);
    c.W8(0x06, 0x22);
    c.W8(0x07, 0x00);
    c.W8(0x08, 0xF0);
    EXPECT_EQ(c.R8(0x8C), 8);
    EXPECT_EQ(c.R8(0x86), 0x22);
    EXPECT_EQ(c.R8(0x88), 0xF0);
    c.Voice(8);  // another voice keeps its own registers
    EXPECT_EQ(c.ReadAddress(0x84), 0u);
    EXPECT_EQ(c.R8(0x8C), 7);
}

TEST(CardPorts, ControlWritesCannotRaiseAPendingInterrupt) {
    Card c;
    c.Start();
    c.Voice(0);
    c.W8(0x00, 0x83);  // pending bit written while nothing is pending
    EXPECT_EQ(c.R8(0x80), 0x03);
    c.Play(0, 0, 0x10, 0x400);
    // Play has just cleared the control register, so the enable bit is added by a second write
    // before the clock moves.
    c.W8(0x00, 0x20);  // interrupt enable, running
    // At 0x400 the voice moves one position a frame and reaches 0x10 long before frame 100.
    c.clock.Set(emulator::NanosecondsFor(100, 14));
    // 0x80 pending, 0x20 enable and 0x01 stopped.
    EXPECT_EQ(c.R8(0x80), 0xA1);  // stopped by the card, interrupt pending
    c.W8(0x00, 0x81);             // written back as read (mode change keeps it)
    EXPECT_EQ(c.R8(0x80), 0x81);
    c.W8(0x00, 0x01);  // written as 0: cleared
    EXPECT_EQ(c.R8(0x80), 0x01);
}

// The memory-size probe a driver makes: the last byte of each size, flipped and restored, then
// the two data ports with register 0x44 still selected must not float.
std::uint16_t Probe(Card& c, std::uint16_t base) {
    auto in = [&](std::uint16_t offset) {
        return c.card.InByte(static_cast<std::uint16_t>(base + offset), c.clock);
    };
    auto out = [&](std::uint16_t offset, std::uint8_t v) {
        c.card.OutByte(static_cast<std::uint16_t>(base + offset), v, c.clock);
    };
    // Largest size first, so the first size that passes is the installed one. On a 256 KB card the
    // 1024 KB try reads 0, its write is dropped, and w becomes 0xFF, which differs from v.
    for (std::uint16_t size : {1024, 768, 512, 256}) {
        out(cardtest::kRegisterSelect, 0x43);
        c.card.OutWord(static_cast<std::uint16_t>(base + cardtest::kDataLow), 0xFFFF, c.clock);
        out(cardtest::kRegisterSelect, 0x44);
        // Upper address bits of the last byte: 1024 / 64 - 1 is 0x0F, giving 0xFFFFF; 256 gives
        // 0x03 and 0x3FFFF.
        out(cardtest::kDataHigh, static_cast<std::uint8_t>(size / 64 - 1));
        std::uint8_t v = in(cardtest::kDramData);
        out(cardtest::kDramData, v ^ 0xFF);
        // Reading does not advance the address, so these reads pass time and stay on the byte just
        // written.
        for (int i = 0; i < 80; ++i) in(cardtest::kDramData);
        std::uint8_t w = in(cardtest::kDramData) ^ 0xFF;
        // Flipped back, w equals v if the write was kept, so this puts the old byte back: 0x3C,
        // stored as 0xC3, returns as 0x3C.
        out(cardtest::kDramData, w);
        if (w != v) continue;
        if (in(cardtest::kDataLow) == 0xFF || in(cardtest::kDataHigh) == 0xFF) return 0;
        return size;
    }
    return 0;
}

TEST(CardPorts, ProbeFindsEveryMemorySizeAtEveryBaseAndRestoresTheByte) {
    for (std::uint16_t size : {256, 512, 768, 1024}) {
        for (std::uint16_t base = 0x200; base <= 0x2A0; base += 0x10) {
            Card c(base, size);
            const std::uint32_t last = std::uint32_t{size} * 1024 - 1;
            c.Poke(last, 0x3C);
            // The probe must find the card at its own base alone, and tries elsewhere must leave
            // its memory as it was.
            for (std::uint16_t tried = 0x200; tried <= 0x2A0; tried += 0x10) {
                std::uint16_t found = Probe(c, tried);
                EXPECT_EQ(found, tried == base ? size : 0)
                    << std::hex << "card at " << base << " with " << std::dec << size
                    << " KB, probed at " << std::hex << tried;
            }
            EXPECT_EQ(c.Peek(last), 0x3C) << size << " KB";
        }
    }
}

TEST(CardPorts, MemoryAboveTheInstalledSizeReadsZeroAndDropsWrites) {
    struct Case {
        std::uint16_t kb;
        std::uint32_t first_absent;
    };
    for (Case k : {Case{256, 0x40000}, Case{512, 0x80000}, Case{768, 0xC0000}}) {
        Card c(0x220, k.kb);
        c.Poke(k.first_absent - 1, 0x11);
        c.Poke(k.first_absent, 0x22);
        c.Poke(0xFFFFF, 0x33);
        EXPECT_EQ(c.Peek(k.first_absent - 1), 0x11) << k.kb;
        EXPECT_EQ(c.Peek(k.first_absent), 0x00) << k.kb;
        EXPECT_EQ(c.Peek(0xFFFFF), 0x00) << k.kb;
        // The masked address is 0 in all three cases; if the address wrapped at 256 KB, the 0x22
        // written above would show up here.
        EXPECT_EQ(c.Peek(k.first_absent & 0x3FFFF), 0x00) << k.kb << ": no aliasing";
    }
}

TEST(CardPorts, DramAddressUsesTwentyBitsAndDoesNotAdvance) {
    Card c;
    c.Poke(0xF1234, 0x77);  // written with 0x44 = 0x0F
    c.W16(0x43, 0x1234);
    // The address is still 0xF1234, since the register gives only bits 16 to 19.
    c.W8(0x44, 0xFF);  // upper nibble ignored
    EXPECT_EQ(c.In(cardtest::kDramData), 0x77);
    EXPECT_EQ(c.In(cardtest::kDramData), 0x77);
    c.Out(cardtest::kDramData, 0x78);
    EXPECT_EQ(c.Peek(0xF1234), 0x78);
    EXPECT_EQ(c.Peek(0xF1235), 0x00);
}

TEST(CardPorts, ResetRegisterReadsBackWithTheEnableBitsClearedOnEachTransition) {
    Card c;
    struct Step {
        std::uint8_t write;
        std::uint8_t reads;
    };
    // Bit 0 releases reset. The first 0x07 changes it from 0 to 1 and so reads back as 0x01; the
    // second changes nothing there and is kept whole. 0x06 clears bit 0 and loses its other bits
    // too. 0xFF shows that three bits are stored.
    const Step steps[] = {{0x00, 0x00}, {0x07, 0x01}, {0x07, 0x07}, {0x03, 0x03},
                          {0x06, 0x00}, {0x01, 0x01}, {0x05, 0x05}, {0xFF, 0x07}};
    for (const Step& s : steps) {
        c.W8(0x4C, s.write);
        EXPECT_EQ(c.R8(0x4C), s.reads) << "after writing " << int(s.write);
        c.Select(0x4C);  // the same byte on the low port
        EXPECT_EQ(c.In(cardtest::kDataLow), s.reads);
    }
}

TEST(CardPorts, EnteringResetStopsEveryVoiceAndRampButKeepsMemory) {
    Card c;
    // 20 voices, so that the count's return to 14 on reset can be seen in 0x8E below.
    c.Start(20);
    c.Poke(0x400, 0xAB);
    for (std::uint8_t v = 0; v < 32; ++v) {
        c.Play(v, 0, 0xFFFFF, 0x400);
        c.W16(0x09, 0x8000);
        c.W8(0x08, 0xFF);
        c.W8(0x06, 0x01);
        // Starts the volume ramp, after its end points and rate have been set.
        c.W8(0x0D, 0x00);
    }
    c.clock.Set(1'000'000);
    c.W8(0x4C, 0x00);
    for (std::uint8_t v = 0; v < 32; ++v) {
        c.Voice(v);
        EXPECT_EQ(c.R8(0x80) & 0x03, 0x01) << int(v);
        EXPECT_EQ(c.R8(0x8D) & 0x03, 0x01) << int(v);
    }
    EXPECT_EQ(c.R8(0x8E), 0xED);
    EXPECT_EQ(c.Peek(0x400), 0xAB);
    // Voice registers can be written while in reset; nothing moves until it is released.
    c.Play(0, 0, 0x100, 0x400);
    c.clock.Set(1'000'000'000);
    // Running looks at the stop bits alone, so the voice counts as running although its address
    // has not moved in the whole second.
    EXPECT_TRUE(c.Running(0));
    EXPECT_EQ(c.ReadAddress(0x8A), 0u);
}

TEST(CardPorts, ActiveVoiceRegisterReadsE0WithTheFieldAsWritten) {
    Card c;
    struct Case {
        std::uint8_t write;
        std::uint8_t reads;
        std::uint8_t voices;
    };
    // The count is the low five bits plus one, but at least 14. 0x05 would mean 6 voices and gives
    // 14, yet reads back as 0xE5; 0x2E keeps 0x0E and gives 15.
    for (Case k : {Case{0xCD, 0xED, 14}, Case{0xDF, 0xFF, 32}, Case{0xC0, 0xE0, 14},
                   Case{0x05, 0xE5, 14}, Case{0xD7, 0xF7, 24}, Case{0x2E, 0xEE, 15}}) {
        c.W8(0x0E, k.write);
        EXPECT_EQ(c.R8(0x8E), k.reads) << "wrote " << int(k.write);
        EXPECT_EQ(c.card.ActiveVoiceCount(), k.voices) << "wrote " << int(k.write);
    }
}

TEST(CardPorts, MemoryAndItsAddressNeverAskForTheTime) {
    Card c;
    c.Start();
    std::uint64_t before = c.clock.reads();
    c.Select(0x43);
    for (std::uint32_t a = 0; a < 4096; ++a) {
        c.card.OutWord(c.Port(cardtest::kDataLow), static_cast<std::uint16_t>(a), c.clock);
        c.Out(cardtest::kDramData, static_cast<std::uint8_t>(a));
        (void)c.In(cardtest::kDramData);
    }
    c.W8(0x44, 0x01);
    c.W16(0x43, 0x0000);
    (void)c.R8(0x4C);
    (void)c.R8(0x8E);
    // Memory access and these two registers leave the clock's read count unchanged, so a driver's
    // upload loop does not pay for looking up the time.
    EXPECT_EQ(c.clock.reads(), before);
    c.Voice(0);
    (void)c.R8(0x80);
    // Voice control depends on how far the voice has run, so reading it asks for the time, once.
    EXPECT_EQ(c.clock.reads(), before + 1);
}

TEST(CardPorts, IrqSourceReportsTheLowestPendingVoiceOnceAndIdlesAtE0) {
    Card c;
    c.Start();
    EXPECT_EQ(c.R8(0x8F), 0xE0);
    // Voice 6 is started before voice 3, so the order of the reports below follows the voice
    // number and not the start.
    for (std::uint8_t v : {6, 3}) {
        c.Play(v, 0, 0x10, 0x400);
        c.W8(0x00, 0x20);
    }
    // 16 frames at one position a frame bring both voices exactly to their end at 0x10.
    c.clock.Set(emulator::NanosecondsFor(16, 14));
    EXPECT_EQ(c.In(0x006) & 0x60, 0x20);  // wave interrupt in the status
    // Reading the source takes the report away: voice 3 comes first, then 6, then the idle value.
    // Reading the status port before it has not used one up.
    EXPECT_EQ(c.R8(0x8F), 0x20 | 0x40 | 3);
    EXPECT_EQ(c.R8(0x8F), 0x20 | 0x40 | 6);
    EXPECT_EQ(c.R8(0x8F), 0xE0);
}

}  // namespace
