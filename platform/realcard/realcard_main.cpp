#include "card_lock.h"
#include "launcher.h"

int main(int argc, char** argv) {
    platform::realcard::KernelPortSystem system;
    platform::realcard::LauncherSetup setup;
    setup.system = &system;
    setup.lock_path = platform::realcard::kCardLockPath;
    setup.fallback_lock_path = platform::realcard::kFallbackCardLockPath;
    return platform::realcard::LauncherMain(argc, argv, setup);
}
