// Which ports the launcher asks for: bases from ULTRASND and the search choice, ranges that drivers
// hold left alone, and the kernel's refusals, each as one line. The kernel is a fake here.
#include "port_plan.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "port_grant.h"

namespace {

using platform::realcard::BasesToOpen;
using platform::realcard::GrantCardPorts;
using platform::realcard::GrantResult;
using platform::realcard::PortRange;

// Plays the kernel for GrantCardPorts(): a test sets the answers beforehand and reads in `asked`
// what was requested.
struct FakeKernel : platform::realcard::PortSystem {
    // The bus range spans every card port, yet base 240 is still granted with this text: a "PCI
    // Bus" line does not count as a driver holding the ports.
    std::string claims = "0000-0cf7 : PCI Bus 0000:00\n  0000-001f : dma1\n";
    // The errno value each request gets, with 0 for granted.
    int refusal = 0;
    std::string lockdown;
    bool privileged = true;
    std::vector<PortRange> asked;

    bool MayOpenPorts() override { return privileged; }
    int GrantPorts(std::uint16_t first, std::uint16_t count) override {
        // Noted before the answer, so refused requests count as well. The last port is included:
        // 0x240 with a count of 16 becomes 240-24F.
        asked.push_back(PortRange{first, static_cast<std::uint16_t>(first + count - 1)});
        return refusal;
    }
    bool ReadClaims(std::string& text) override {
        text = claims;
        return true;
    }
    std::string LockdownMode() override { return lockdown; }
};

// The two 16-port windows of each base, the second 0x100 higher: 0x240 gives 240-24F and 340-34F.
// The order matters, as the tests compare whole lists.
std::vector<PortRange> Windows(std::initializer_list<std::uint16_t> bases) {
    std::vector<PortRange> ranges;
    for (std::uint16_t base : bases) {
        ranges.push_back({base, static_cast<std::uint16_t>(base + 0xF)});
        ranges.push_back(
            {static_cast<std::uint16_t>(base + 0x100), static_cast<std::uint16_t>(base + 0x10F)});
    }
    return ranges;
}

TEST(PortPlan, OnlyTheUltrasndBaseUnlessASearchIsAskedFor) {
    const std::vector<std::uint16_t> from_200 = {0x200, 0x210, 0x220, 0x230, 0x240, 0x250,
                                                 0x260, 0x270, 0x280, 0x290, 0x2A0};
    const std::vector<std::uint16_t> from_260 = {0x260, 0x270, 0x280, 0x290, 0x2A0};
    struct Case {
        const char* ultrasnd;
        bool search;
        std::vector<std::uint16_t> bases;
    };
    // Only the text before the first comma names the base, in hexadecimal of either case. Without
    // a search a bad name opens nothing; with one it counts as unset and the search starts at 200.
    const Case cases[] = {
        {"240,3,3,7,7", false, {0x240}},
        {"2a0", false, {0x2A0}},
        {"200", false, {0x200}},
        {nullptr, false, {}},
        {"", false, {}},
        {"24", false, {}},     // too short to name a base
        {"245,1", false, {}},  // not on a base step
        {"2B0", false, {}},    // above the highest base
        {"1F0", false, {}},    // below the lowest
        {"2G0", false, {}},
        {"260", true, from_260},  // the search goes up from the named base
        {nullptr, true, from_200},
        {"junk", true, from_200},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BasesToOpen(c.ultrasnd, c.search), c.bases)
            << (c.ultrasnd ? c.ultrasnd : "(unset)") << (c.search ? " with search" : "");
}

TEST(PortPlan, BothWindowsOfEachBaseAreAskedFor) {
    FakeKernel kernel;
    GrantResult result = GrantCardPorts(BasesToOpen("240,3,3,7,7", false), kernel);
    EXPECT_EQ(kernel.asked, Windows({0x240}));
    // What was granted is kept apart from what was asked for; here the kernel refuses nothing, so
    // the two agree.
    EXPECT_EQ(result.granted, Windows({0x240}));
    EXPECT_TRUE(result.messages.empty());
    EXPECT_EQ(platform::realcard::FormatRanges(result.granted), "240-24F,340-34F");
}

// /proc/ioports as QEMU's PC shows it, with a sound driver holding the card at 220.
constexpr const char* kQemuClaims =
    "0000-0cf7 : PCI Bus 0000:00\n"
    "  0000-001f : dma1\n"
    "  0060-0060 : keyboard\n"
    "  0220-022f : snd-card\n"
    "  0170-0177 : 0000:00:01.1\n"
    "    0170-0177 : ata_piix\n"
    "  0376-0376 : 0000:00:01.1\n"
    "    0376-0376 : ata_piix\n"
    "  03f8-03ff : serial\n"
    "0cf8-0cff : PCI conf1\n"
    "0d00-ffff : PCI Bus 0000:00\n";

TEST(PortPlan, RangesThatDriversHoldAreNeverTouched) {
    FakeKernel kernel;
    kernel.claims = kQemuClaims;
    GrantResult result = GrantCardPorts(BasesToOpen(nullptr, true), kernel);
    // Base 270 is missing although 270-27F is free: its second window, 370-37F, contains port 376,
    // and a base is taken with both windows or not at all. Two lines claim 376, and the message
    // names the inner one, ata_piix. The serial ports at 3F8 stop nobody, as the highest window
    // ends at 3AF.
    EXPECT_EQ(kernel.asked,
              Windows({0x200, 0x210, 0x230, 0x240, 0x250, 0x260, 0x280, 0x290, 0x2A0}));
    EXPECT_EQ(result.granted, kernel.asked);
    EXPECT_EQ(result.messages, (std::vector<std::string>{
                                   "base 220 left alone: ports 0220-022F are held by snd-card",
                                   "base 270 left alone: ports 0376-0376 are held by ata_piix",
                               }));
}

TEST(PortPlan, TheKernelsRefusalsAreOneLineAndOpenNothing) {
    struct Case {
        const char* claims;
        int refusal;
        const char* lockdown;
        // Requests that reach the kernel: 0 when the claims already rule it out, 1 when the first
        // refusal ends the run.
        std::size_t asked;
        const char* message;
    };
    const Case cases[] = {
        {"0000-0000 : PCI Bus 0000:00\n  0000-0000 : dma1\n", 0, "", 0,
         "/proc/ioports hides its addresses from this run (that needs cap_sys_admin too), so "
         "ports held by drivers cannot be seen; no card"},
        // With the privilege in hand, a refusal is the kernel's: not a matter for sudo, even
        // where no securityfs tells the lockdown mode.
        {kQemuClaims, EPERM, "", 1,
         "the kernel refuses direct port access even to root (a locked-down kernel does; "
         "without securityfs at /sys/kernel/security it cannot say so); no card"},
        {kQemuClaims, EPERM, "integrity", 1,
         "the kernel is locked down (integrity) and refuses direct port access even to root; "
         "no card"},
        {kQemuClaims, EINVAL, "", 1, "cannot open the card's ports: Invalid argument; no card"},
    };
    for (const Case& c : cases) {
        FakeKernel kernel;
        kernel.claims = c.claims;
        kernel.refusal = c.refusal;
        kernel.lockdown = c.lockdown;
        // A full search, so many windows are free to ask for; a count of 1 shows that the others
        // are not tried after a refusal.
        GrantResult result = GrantCardPorts(BasesToOpen(nullptr, true), kernel);
        EXPECT_EQ(kernel.asked.size(), c.asked) << c.message;
        EXPECT_TRUE(result.granted.empty()) << c.message;
        EXPECT_EQ(result.messages, std::vector<std::string>{c.message});
    }
    // Hidden addresses and a lockdown are set as well, but only the missing privilege is reported,
    // so it is looked at before either of them.
    FakeKernel unprivileged;
    unprivileged.privileged = false;
    unprivileged.claims = "0000-0000 : PCI Bus 0000:00\n";
    unprivileged.lockdown = "integrity";
    GrantResult refused = GrantCardPorts(BasesToOpen("240", false), unprivileged);
    EXPECT_TRUE(unprivileged.asked.empty());
    EXPECT_EQ(refused.messages,
              std::vector<std::string>{
                  "no permission for the card's ports: run through sudo or give this program "
                  "cap_sys_rawio and cap_sys_admin (see realcard(1)); no card"});

    FakeKernel kernel;
    // 2B0 lies one step above the highest base, so the list of bases is empty and the user is told
    // how to name one.
    GrantResult result = GrantCardPorts(BasesToOpen("2B0", false), kernel);
    EXPECT_TRUE(kernel.asked.empty());
    EXPECT_EQ(result.messages,
              std::vector<std::string>{
                  "ULTRASND names no card base (for example ULTRASND=240,1,1,5,7); give --search "
                  "to try every base from 200 to 2A0; no card"});
}

TEST(PortPlan, TheHandedOnRangesReadBackAndNothingMalformedCounts) {
    using platform::realcard::ParseRanges;
    EXPECT_EQ(ParseRanges("240-24F,340-34F"), Windows({0x240}));
    EXPECT_EQ(ParseRanges(""), std::vector<PortRange>{});
    // A bad item is dropped without spoiling its neighbours. In turn: ends reversed, not
    // hexadecimal, no dash, an end beyond 16 bits, a dash too many, and an empty item. Only the
    // last one counts, its lower-case digit included.
    EXPECT_EQ(ParseRanges("24F-240,x-1,240,2400-2400F,240-24F-,,250-25f"),
              (std::vector<PortRange>{{0x250, 0x25F}}));
}

}  // namespace
