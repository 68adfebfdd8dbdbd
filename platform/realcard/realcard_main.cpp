/*
 * Hands LauncherMain a KernelPortSystem and returns its result as exit code.
 */
#include "launcher.h"

int main(int argc, char** argv) {
    platform::realcard::KernelPortSystem system;
    platform::realcard::LauncherSetup setup;
    setup.system = &system;
    return platform::realcard::LauncherMain(argc, argv, setup);
}
