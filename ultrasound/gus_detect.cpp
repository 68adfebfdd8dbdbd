// Finding the card: the base port search, the memory probe, the resident-driver check and the
// library's start-up. Start-up resets nothing and writes no voice register, so whatever an
// earlier run left in the card (samples, the directory, sounding voices) survives it.
#include "card_bases.h"
#include "gus.h"
#include "gus_io.h"
#include "services.h"

namespace gus {

namespace {

constexpr std::uint16_t kProbeSizesKB[] = {1024, 768, 512, 256};

constexpr std::uint16_t kMegaEmCheckAx = 0xFD12;
constexpr std::uint16_t kMegaEmCheckBx = 0x3457;
constexpr std::uint16_t kMegaEmAnswerAx = 0x5678;
constexpr std::uint16_t kMegaEmAnswerBx = 0x1235;

// Value of one hexadecimal digit, or -1.
// The base ULTRASND names; anything that is not a plausible base starts the search at the
// bottom.
std::uint16_t SearchStart() {
    platform::ShortString value;
    if (!platform::GetEnvironment("ULTRASND", value)) return card::kLowestBase;
    const std::uint16_t named = card::UltrasndBase(value, value.length);
    return named != 0 ? named : card::kLowestBase;
}

}  // namespace

void GusSetPorts(std::uint16_t base) {
    Ports.MixControlPort = MixControlOffset.At(base);
    Ports.VoiceSelectPort = VoiceSelectOffset.At(base);
    Ports.RegisterSelectPort = RegisterSelectOffset.At(base);
    Ports.DataLowPort = DataLowOffset.At(base);
    Ports.DataHighPort = DataHighOffset.At(base);
    Ports.DramDataPort = DramDataOffset.At(base);
}

std::uint16_t GusProbeDram() {
    for (const std::uint16_t size_kb : kProbeSizesKB) {
        GusWriteWord(DramAddressLow, 0xFFFF);
        GusWriteByte(DramAddressHigh, ProbeHighByte(size_kb));
        const std::uint8_t before = InByte(Ports.DramDataPort);
        OutByte(Ports.DramDataPort, static_cast<std::uint8_t>(before ^ 0xFF));
        GusDelay();
        // Inverting again puts back the byte that was there, where memory holds it.
        const std::uint8_t after = static_cast<std::uint8_t>(InByte(Ports.DramDataPort) ^ 0xFF);
        OutByte(Ports.DramDataPort, after);
        if (after != before) continue;
        // A bus that merely holds the last byte written also echoes; the data ports of a card
        // read the address register back, an empty slot reads 0xFF there (docs/card-notes.md,
        // 1.1 and 11.2; the test Detection.EchoWithAFloatingDataPortIsNoCardAndEndsTheProbe).
        const std::uint8_t low = InByte(Ports.DataLowPort);
        const std::uint8_t high = InByte(Ports.DataHighPort);
        if (low == FloatingBus || high == FloatingBus) return 0;
        return size_kb;
    }
    return 0;
}

bool GusDetect() {
    for (std::uint16_t base = SearchStart(); base <= card::kHighestBase; base += card::kBaseStep) {
        GusSetPorts(base);
        DramSizeKB = GusProbeDram();
        if (DramSizeKB != 0) {
            BasePort = base;
            return true;
        }
    }
    BasePort = 0;
    return false;
}

VoiceCount GusReadActiveVoices() {
    return VoiceCountFromReadBack(GusReadByte(ActiveVoicesRead));
}

bool MegaEmPresent() {
    platform::DosRegisters registers;
    registers.ax = kMegaEmCheckAx;
    registers.bx = kMegaEmCheckBx;
    platform::CallDos(registers);
    return registers.ax == kMegaEmAnswerAx && registers.bx == kMegaEmAnswerBx;
}

void GusInit() {
    GusDetect();  // BasePort tells the programs whether a card was found
    // A count that the read-back does not vouch for is taken as the standard one, which the
    // players then make true before they play (GusSetVoicesWhenSilent).
    const VoiceCount count = GusReadActiveVoices();
    ActiveVoices = count.voices;
    ActiveVoicesKnown = count.known;
    ConvertSign = false;
    SixteenBit = false;
    FreqDivisor = FreqDivisorTable[ActiveVoices - 1];
    SelectedVoice = 0xFF;
}

}  // namespace gus
