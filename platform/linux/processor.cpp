// What the processor offers, as the C library found it when the program started: asking reads
// the C library's table and costs no probe of the processor.
#if defined(__x86_64__)
// The C library's header spells the C type _Bool, which C++ calls bool.
#define _Bool bool
#include <sys/platform/x86.h>
#undef _Bool
#endif

#include "services.h"

namespace platform {

bool HasByteShuffle() {
#if defined(__x86_64__)
    return CPU_FEATURE_ACTIVE(SSSE3);
#else
    return false;
#endif
}

}  // namespace platform
