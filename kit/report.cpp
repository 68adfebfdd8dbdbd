// The memory test's report: one line per bank, one for the address bits above the card's 20.
#include "kit.h"

namespace kit {
namespace {

// "3", "0, 3 and 5": the bits set in `bits`, from `first` on.
void Bits(Line& line, std::uint32_t bits, std::uint8_t first) {
    // The count is taken first because the separator depends on how many bits are still to come; b
    // &= b - 1 clears the lowest set bit, so the loop runs once per set bit. For 29h (bits 0, 3
    // and 5) left starts at 3: after "0" it is 2 and gives ", ", after "3" it is 1 and gives " and
    // ", after "5" it is 0 and gives nothing.
    int left = 0;
    for (std::uint32_t b = bits; b != 0; b &= b - 1) ++left;
    for (std::uint8_t b = 0; b < 32; ++b) {
        if ((bits & (1u << b)) == 0) continue;
        line.Decimal(b + first);
        --left;
        if (left > 1) line.Text(", ");
        if (left == 1) line.Text(" and ");
    }
}

bool Several(std::uint32_t bits) {
    // Clearing the lowest set bit leaves something only if there were two or more: 6 & 5 = 4 is
    // true, 4 & 3 = 0 is false. Zero also gives false.
    return (bits & (bits - 1)) != 0;
}

void Separate(Line& line, bool& first) {
    // A comma joins the first finding to the size, semicolons part the later ones. Each finding
    // must call this once before its text, since ReportBank takes a `first` that is still true to
    // mean no faults.
    line.Text(first ? ", " : "; ");
    first = false;
}

void ReportBank(std::uint8_t k, const BankResult& bank, bool hole) {
    Line line;
    line.Text("bank ").Decimal(k).Text(", ").Address(k * kBankBytes).Text("-");
    // The end shown is the bank's last byte, hence the - 1.
    line.Address((k + 1) * kBankBytes - 1).Text(": ");
    if (!bank.answers) {
        line.Text("does not answer");
        // A negative `mirrors` names no bank, so the value read there is shown instead.
        if (bank.mirrors >= 0)
            line.Text(": its addresses reach bank ")
                .Decimal(static_cast<std::uint32_t>(bank.mirrors));
        else
            line.Text(": reads ").Hex(bank.silent_value, 2).Text("h");
        if (hole) line.Text(" (a fault: memory above it answers)");
        line.Emit();
        return;
    }
    // `tested_to` is exclusive, and the division drops a part of a KB.
    line.Text("answers, ").Decimal((bank.tested_to - bank.tested_from) / 1024).Text(" KB");
    bool first = true;
    if (bank.stuck_at_one != 0) {
        Separate(line, first);
        line.Text(Several(bank.stuck_at_one) ? "data bits " : "data bit ");
        Bits(line, bank.stuck_at_one, 0);
        line.Text(" stuck at 1");
    }
    if (bank.stuck_at_zero != 0) {
        Separate(line, first);
        line.Text(Several(bank.stuck_at_zero) ? "data bits " : "data bit ");
        Bits(line, bank.stuck_at_zero, 0);
        line.Text(" stuck at 0");
    }
    if (bank.other_bits != 0) {
        Separate(line, first);
        line.Text(Several(bank.other_bits) ? "data bits " : "data bit ");
        Bits(line, bank.other_bits, 0);
        line.Text(Several(bank.other_bits) ? " fail" : " fails");
    }
    if (bank.address_lines != 0) {
        Separate(line, first);
        line.Text(Several(bank.address_lines) ? "address lines A" : "address line A");
        Bits(line, bank.address_lines, 0);
        line.Text(Several(bank.address_lines) ? " fail" : " fails");
    }
    if (bank.bad_bytes != 0) {
        Separate(line, first);
        line.Decimal(bank.bad_bytes).Text(bank.bad_bytes == 1 ? " byte fails" : " bytes fail");
        line.Text(Several(bank.bad_bits) ? " in bits " : " in bit ");
        Bits(line, bank.bad_bits, 0);
        line.Text(", the first at ").Address(bank.first_bad);
    }
    if (first) line.Text(", no faults");
    line.Emit();
}

}  // namespace

void ReportMemory(const MemoryResult& result) {
    bool any_above = false;
    bool hole[kBanks] = {};
    // Runs downwards so that `any_above` speaks only of the banks above k when it is read; it
    // takes in bank k itself afterwards. The index is signed because the loop ends at -1.
    for (std::int8_t k = kBanks - 1; k >= 0; --k) {
        hole[k] = !result.banks[k].answers && (any_above || k == 0);
        any_above = any_above || result.banks[k].answers;
    }
    for (std::uint8_t k = 0; k < kBanks; ++k) ReportBank(k, result.banks[k], hole[k]);

    // Register 44h bits 4 to 7: all alike on one line, else a line each.
    bool alike = true;
    for (std::uint8_t b = 1; b < 4; ++b)
        alike = alike && result.high_bits[b] == result.high_bits[0] &&
                result.high_absent_value[b] == result.high_absent_value[0];
    // When all four agree, entry 0 speaks for them. Otherwise entry b is register bit 4 + b and
    // address 100000h << b: b = 1 is bit 5 at 200000h, b = 3 is bit 7 at 800000h.
    for (std::uint8_t b = 0; b < (alike ? 1 : 4); ++b) {
        Line line;
        if (alike)
            line.Text("register 44h bits 4-7, addresses 100000h and up: ");
        else
            line.Text("register 44h bit ")
                .Decimal(4u + b)
                .Text(", address ")
                .Address(0x100000u << b)
                .Text(": ");
        switch (result.high_bits[b]) {
            case HighBits::kWrap:
                line.Text("ignored, the address wraps to 00000h");
                break;
            case HighBits::kAbsent:
                line.Text("no memory there, reads ").Hex(result.high_absent_value[b], 2).Text("h");
                break;
            case HighBits::kOwn:
                line.Text("memory of its own");
                break;
        }
        line.Emit();
    }
}

}  // namespace kit
