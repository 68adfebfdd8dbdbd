// The launcher's privileged step: open the card's windows at each chosen base with ioperm, unless
// a kernel driver holds any port of them. What the kernel is asked goes through PortSystem, which
// tests replace.
#pragma once

#include <string>
#include <vector>

#include "port_plan.h"

namespace platform::realcard {

class PortSystem {
  public:
    virtual ~PortSystem() = default;
    // Whether this process holds what ioperm asks for (CAP_SYS_RAWIO, which root has).
    virtual bool MayOpenPorts() = 0;
    // ioperm(first, count, 1): 0, or the errno it failed with.
    virtual int GrantPorts(std::uint16_t first, std::uint16_t count) = 0;
    // Opens /proc/ioports, the one thing that needs CAP_SYS_ADMIN (the kernel decides at the
    // open whether the reader sees the addresses), so that it can be given up at once.
    virtual void OpenClaims() {}
    // The text of /proc/ioports; false when it cannot be read.
    virtual bool ReadClaims(std::string& text) = 0;
    // The kernel's lockdown mode ("integrity", "confidentiality"), or "" when not locked down.
    virtual std::string LockdownMode() = 0;
};

struct GrantResult {
    std::vector<PortRange> granted;
    std::vector<std::string> messages;  // one line each, without the program's name
};

GrantResult GrantCardPorts(const std::vector<std::uint16_t>& bases, PortSystem& system);

// The real kernel: ioperm, /proc/ioports, /sys/kernel/security/lockdown.
class KernelPortSystem final : public PortSystem {
  public:
    ~KernelPortSystem() override;
    bool MayOpenPorts() override;
    int GrantPorts(std::uint16_t first, std::uint16_t count) override;
    void OpenClaims() override;
    bool ReadClaims(std::string& text) override;
    std::string LockdownMode() override;

  private:
    int claims_fd_ = -1;
};

}  // namespace platform::realcard
