// The memory test. A bank answers when two different patterns written side by side read back
// apart, which neither a floating bus (it holds the last byte written) nor missing memory (it
// reads one value) can do; each bank writes patterns of its own, and the banks tested before are
// read again, so that a bank whose addresses wrap onto another is seen to change it. Data bits
// are walked with a one and with a zero at one address of each bank; address lines inside a bank
// are tested by writing at each power-of-two offset and reading every other. These touch a few
// bytes of each bank, which are read first and put back afterwards, in the opposite order, so
// that a byte reached through two addresses gets its first value back. Only then is every byte
// of the stretch asked for written and read with two patterns.
#include <initializer_list>

#include "gus.h"
#include "kit.h"

namespace kit {
namespace {

constexpr std::uint32_t kProbeOffset = 0x3FFF0;  // near the top of each bank
constexpr std::uint32_t kHighBitsAddress = 0x100000;

int BitCount(std::uint8_t value) {
    int count = 0;
    for (; value != 0; value = static_cast<std::uint8_t>(value & (value - 1))) ++count;
    return count;
}

// Bytes written for a test, with their first value, to be put back.
class SavedBytes {
  public:
    void Write(std::uint32_t address, std::uint8_t value) {
        if (count_ < kRoom) {
            saved_[count_].address = address;
            saved_[count_].value = GusPeekByte(address);
            ++count_;
        }
        GusPokeByte(address, value);
    }
    ~SavedBytes() {
        while (count_ > 0) {
            --count_;
            GusPokeByte(saved_[count_].address, saved_[count_].value);
        }
    }

  private:
    static constexpr std::uint8_t kRoom = 64;
    struct Saved {
        std::uint32_t address;
        std::uint8_t value;
    };
    Saved saved_[kRoom];
    std::uint8_t count_ = 0;
};

std::uint32_t BankStart(std::uint8_t bank) {
    return std::uint32_t{bank} * kBankBytes;
}

void TestPresence(MemoryResult& result) {
    SavedBytes saved;
    std::uint8_t read_back[kBanks][2] = {};
    for (std::uint8_t k = 0; k < kBanks; ++k) {
        BankResult& bank = result.banks[k];
        const std::uint32_t at = BankStart(k) + kProbeOffset;
        const auto low = static_cast<std::uint8_t>(0x5A ^ k);
        saved.Write(at, low);
        saved.Write(at + 1, static_cast<std::uint8_t>(~low));
        read_back[k][0] = GusPeekByte(at);
        read_back[k][1] = GusPeekByte(at + 1);
        bank.answers = BitCount(static_cast<std::uint8_t>(read_back[k][0] ^ read_back[k][1])) >= 6;
        // A bank below that now reads otherwise is where these addresses went.
        for (std::uint8_t j = 0; j < k; ++j) {
            if (!result.banks[j].answers) continue;
            const std::uint32_t below = BankStart(j) + kProbeOffset;
            if (GusPeekByte(below) == read_back[j][0] && GusPeekByte(below + 1) == read_back[j][1])
                continue;
            bank.answers = false;
            bank.mirrors = static_cast<std::int8_t>(j);
            GusPokeByte(below, read_back[j][0]);
            GusPokeByte(below + 1, read_back[j][1]);
            break;
        }
        if (!bank.answers) bank.silent_value = read_back[k][0];
    }
}

void TestHighBits(MemoryResult& result) {
    for (std::uint8_t b = 0; b < 4; ++b) {
        SavedBytes saved;
        const std::uint32_t high = kHighBitsAddress << b;
        saved.Write(0, 0x3C);
        saved.Write(high, 0xC3);
        const std::uint8_t bottom = GusPeekByte(0);
        const std::uint8_t there = GusPeekByte(high);
        if (BitCount(static_cast<std::uint8_t>(bottom ^ 0xC3)) <= 1) {
            result.high_bits[b] = HighBits::kWrap;
        } else if (BitCount(static_cast<std::uint8_t>(there ^ 0xC3)) <= 1) {
            result.high_bits[b] = HighBits::kOwn;
        } else {
            result.high_bits[b] = HighBits::kAbsent;
            result.high_absent_value[b] = there;
        }
    }
}

void TestDataBits(std::uint8_t k, BankResult& bank) {
    SavedBytes saved;
    const std::uint32_t at = BankStart(k) + kProbeOffset + 2;
    std::uint8_t all_and = 0xFF;
    std::uint8_t all_or = 0x00;
    std::uint8_t wrong = 0x00;
    for (std::uint8_t b = 0; b < 8; ++b) {
        for (const auto value :
             {static_cast<std::uint8_t>(1u << b), static_cast<std::uint8_t>(~(1u << b))}) {
            saved.Write(at, value);
            const std::uint8_t got = GusPeekByte(at);
            all_and &= got;
            all_or |= got;
            wrong |= static_cast<std::uint8_t>(got ^ value);
        }
    }
    bank.stuck_at_one = all_and;
    bank.stuck_at_zero = static_cast<std::uint8_t>(~all_or);
    bank.other_bits = static_cast<std::uint8_t>(wrong & ~all_and & all_or);
}

// Offsets 0 and 1, 2, 4 ... 20000h of the bank: each written in turn with one pattern while
// all the others hold the opposite one; an offset that then reads otherwise shares a cell with
// the one written, and the line of that power of two fails (offset 0: the one written).
void TestAddressLines(std::uint8_t k, BankResult& bank) {
    constexpr std::uint8_t kLines = 18;
    const std::uint8_t good = static_cast<std::uint8_t>(~(bank.stuck_at_one | bank.stuck_at_zero));
    const std::uint32_t base = BankStart(k);
    auto offset = [](std::uint8_t n) { return n == 0 ? 0u : 1u << (n - 1); };
    SavedBytes saved;
    for (std::uint8_t n = 0; n <= kLines; ++n) saved.Write(base + offset(n), 0xC3);
    for (std::uint8_t n = 1; n <= kLines; ++n) {
        GusPokeByte(base + offset(n), 0x3C);
        for (std::uint8_t m = 0; m <= kLines; ++m) {
            if (m == n) continue;
            if (((GusPeekByte(base + offset(m)) ^ 0xC3) & good) == 0) continue;
            bank.address_lines |= 1u << (n - 1);
            GusPokeByte(base + offset(m), 0xC3);
        }
        GusPokeByte(base + offset(n), 0xC3);
    }
}

// The two patterns of the every-byte test: each address bit changes the byte, so a byte that
// two addresses reach fails.
std::uint8_t Pattern(std::uint32_t address, bool inverted) {
    const auto value =
        static_cast<std::uint8_t>(address ^ (address >> 8) ^ ((address >> 16) * 0x1B));
    return inverted ? static_cast<std::uint8_t>(~value) : value;
}

// Each chunk is written and read with one pattern, then with the other, and each byte is counted
// once, however many of the two it failed. Addresses far apart that reach one byte are the
// address-line test's to find.
void TestEveryByte(BankResult& bank, std::uint32_t from, std::uint32_t to) {
    constexpr std::uint16_t kChunk = 4096;
    static std::uint8_t chunk[kChunk];
    static std::uint8_t wrong[kChunk];
    const std::uint8_t good = static_cast<std::uint8_t>(~(bank.stuck_at_one | bank.stuck_at_zero));
    bank.tested_from = from;
    bank.tested_to = to;
    for (std::uint32_t at = from; at < to; at += kChunk) {
        const auto count = static_cast<std::uint16_t>(to - at < kChunk ? to - at : kChunk);
        for (std::uint16_t i = 0; i < count; ++i) wrong[i] = 0;
        for (const bool inverted : {false, true}) {
            for (std::uint16_t i = 0; i < count; ++i) chunk[i] = Pattern(at + i, inverted);
            GusPoke(at, chunk, count);
            GusPeek(at, chunk, count);
            for (std::uint16_t i = 0; i < count; ++i)
                wrong[i] |=
                    static_cast<std::uint8_t>((chunk[i] ^ Pattern(at + i, inverted)) & good);
        }
        for (std::uint16_t i = 0; i < count; ++i) {
            if (wrong[i] == 0) continue;
            if (bank.bad_bytes == 0) bank.first_bad = at + i;
            ++bank.bad_bytes;
            bank.bad_bits |= wrong[i];
        }
    }
}

}  // namespace

MemoryResult TestMemory(bool whole) {
    MemoryResult result;
    TestPresence(result);
    TestHighBits(result);
    bool any_above = false;
    bool lines_fail = false;
    for (std::int8_t k = kBanks - 1; k >= 0; --k) {
        BankResult& bank = result.banks[k];
        if (!bank.answers) {
            // A bank that does not answer below one that does, or bank 0, is a hole in memory.
            if (any_above || k == 0) result.fault = true;
            continue;
        }
        any_above = true;
        TestDataBits(static_cast<std::uint8_t>(k), bank);
        TestAddressLines(static_cast<std::uint8_t>(k), bank);
        if (bank.stuck_at_one != 0 || bank.stuck_at_zero != 0 || bank.other_bits != 0 ||
            bank.address_lines != 0)
            lines_fail = true;
    }
    // With data bits or address lines that fail, the directory does not read as it is, so where
    // the samples end is not known, and a byte written above them may land on one: only the
    // whole card's test goes on.
    result.every_byte = whole || !lines_fail;
    result.from = whole ? 0 : lines_fail ? kCardBytes : FreeMemoryStart();
    for (std::uint8_t k = 0; k < kBanks; ++k) {
        BankResult& bank = result.banks[k];
        const std::uint32_t start = BankStart(k);
        const std::uint32_t end = start + kBankBytes;
        const std::uint32_t first = result.from > start ? result.from : start;
        if (bank.answers && result.every_byte && first < end) TestEveryByte(bank, first, end);
        if (bank.stuck_at_one != 0 || bank.stuck_at_zero != 0 || bank.other_bits != 0 ||
            bank.address_lines != 0 || bank.bad_bytes != 0)
            result.fault = true;
    }
    return result;
}

}  // namespace kit
