#include "realcard_bus.h"

#include <ucontext.h>

#include <csignal>
#include <cstring>

#include "readback_latch.h"

namespace platform::realcard {

RealCardBus::RealCardBus(host::PortBus& machine, const std::vector<PortRange>& granted)
    : machine_(machine) {
    for (const PortRange& range : granted)
        for (std::uint32_t port = range.first; port <= range.last && port < kPorts; ++port)
            granted_[port] = true;
}

std::uint8_t RealCardBus::InByte(std::uint16_t port) {
    return Granted(port) ? machine_.InByte(port) : 0xFF;
}

void RealCardBus::OutByte(std::uint16_t port, std::uint8_t value) {
    if (Granted(port)) machine_.OutByte(port, value);
}

std::uint16_t RealCardBus::InWord(std::uint16_t port) {
    return WordGranted(port) ? machine_.InWord(port) : 0xFFFF;
}

void RealCardBus::OutWord(std::uint16_t port, std::uint16_t value) {
    if (WordGranted(port)) machine_.OutWord(port, value);
}

#if defined(__x86_64__)
// Each instruction sits between two labels, so that the fault handler knows it by its address
// and where to carry on after it. On entry the port is in %di and the value in %si.
extern "C" {
extern const char ultra_in8_at[], ultra_in8_after[], ultra_in16_at[], ultra_in16_after[];
extern const char ultra_out8_at[], ultra_out8_after[], ultra_out16_at[], ultra_out16_after[];
std::uint8_t ultra_in8(std::uint16_t port);
std::uint16_t ultra_in16(std::uint16_t port);
void ultra_out8(std::uint16_t port, std::uint8_t value);
void ultra_out16(std::uint16_t port, std::uint16_t value);
}
asm(R"(
    .text
    .p2align 4
    .globl ultra_in8, ultra_in16, ultra_out8, ultra_out16
    .globl ultra_in8_at, ultra_in8_after, ultra_in16_at, ultra_in16_after
    .globl ultra_out8_at, ultra_out8_after, ultra_out16_at, ultra_out16_after
    .hidden ultra_in8, ultra_in16, ultra_out8, ultra_out16
    .hidden ultra_in8_at, ultra_in8_after, ultra_in16_at, ultra_in16_after
    .hidden ultra_out8_at, ultra_out8_after, ultra_out16_at, ultra_out16_after
    .type ultra_in8, @function
ultra_in8:
    movl %edi, %edx
ultra_in8_at:
    inb %dx, %al
ultra_in8_after:
    ret
    .type ultra_in16, @function
ultra_in16:
    movl %edi, %edx
ultra_in16_at:
    inw %dx, %ax
ultra_in16_after:
    ret
    .type ultra_out8, @function
ultra_out8:
    movl %edi, %edx
    movl %esi, %eax
ultra_out8_at:
    outb %al, %dx
ultra_out8_after:
    ret
    .type ultra_out16, @function
ultra_out16:
    movl %edi, %edx
    movl %esi, %eax
ultra_out16_at:
    outw %ax, %dx
ultra_out16_after:
    ret
)");

namespace {

struct sigaction previous_action;

void OnFault(int signal, siginfo_t* info, void* context) {
    auto* uc = static_cast<ucontext_t*>(context);
    greg_t& ip = uc->uc_mcontext.gregs[REG_RIP];
    greg_t& ax = uc->uc_mcontext.gregs[REG_RAX];
    const auto at = reinterpret_cast<const char*>(ip);
    if (at == ultra_in8_at) {
        ax = (ax & ~greg_t{0xFF}) | 0xFF;
        ip = reinterpret_cast<greg_t>(ultra_in8_after);
    } else if (at == ultra_in16_at) {
        ax = (ax & ~greg_t{0xFFFF}) | 0xFFFF;
        ip = reinterpret_cast<greg_t>(ultra_in16_after);
    } else if (at == ultra_out8_at) {
        ip = reinterpret_cast<greg_t>(ultra_out8_after);
    } else if (at == ultra_out16_at) {
        ip = reinterpret_cast<greg_t>(ultra_out16_after);
    } else if (previous_action.sa_flags & SA_SIGINFO) {
        previous_action.sa_sigaction(signal, info, context);
    } else {
        // Not ours: with the previous handling back in place, the fault happens again and is
        // handled as it would have been without us.
        sigaction(SIGSEGV, &previous_action, nullptr);
    }
}

}  // namespace

HardwarePorts::HardwarePorts() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    struct sigaction action {};
    action.sa_sigaction = OnFault;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGSEGV, &action, &previous_action);
}

std::uint8_t HardwarePorts::InByte(std::uint16_t port) {
    return ultra_in8(port);
}
void HardwarePorts::OutByte(std::uint16_t port, std::uint8_t value) {
    ultra_out8(port, value);
}
std::uint16_t HardwarePorts::InWord(std::uint16_t port) {
    return ultra_in16(port);
}
void HardwarePorts::OutWord(std::uint16_t port, std::uint16_t value) {
    ultra_out16(port, value);
}
#else
// No port instructions on this processor: the bus is empty.
HardwarePorts::HardwarePorts() = default;
std::uint8_t HardwarePorts::InByte(std::uint16_t) {
    return 0xFF;
}
void HardwarePorts::OutByte(std::uint16_t, std::uint8_t) {}
std::uint16_t HardwarePorts::InWord(std::uint16_t) {
    return 0xFFFF;
}
void HardwarePorts::OutWord(std::uint16_t, std::uint16_t) {}
#endif

void AttachRealCard(const char* granted_ranges) {
    // Kept for the whole run and never destroyed, so that nothing at exit reaches a bus that is
    // gone. A second attachment (tests) replaces the first.
    static HardwarePorts* ports = new HardwarePorts;
    static RealCardBus* bus = nullptr;
    RealCardBus* replaced = bus;
    bus = new RealCardBus(*ports, ParseRanges(granted_ranges != nullptr ? granted_ranges : ""));
#ifdef ULTRA_QEMU_READBACK_LATCH
    static ReadBackLatchBus* latch = nullptr;
    ReadBackLatchBus* replaced_latch = latch;
    latch = new ReadBackLatchBus(*bus);
    host::SetPortBus(latch);
    delete replaced_latch;
#else
    host::SetPortBus(bus);
#endif
    delete replaced;
}

}  // namespace platform::realcard
