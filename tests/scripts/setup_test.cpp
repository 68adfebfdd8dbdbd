// scripts/setup.sh against a stand-in package manager: which packages it takes for missing, and
// how it asks apt-get for them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e.h"
#include "process.h"

namespace {

using testsupport::RunOptions;
using testsupport::ScratchDir;

// A folder of stand-ins for dpkg-query (each package's state from the file "states", a package
// not named there installed), apt-get (its words, one call a line, into "apt-get.log") and sudo.
struct FakePackages {
    ScratchDir dir;
    FakePackages() {
        std::filesystem::create_directory(dir.File("bin"));
        dir.Write("bin/dpkg-query",
                  "#!/bin/sh\n"
                  "for p; do :; done\n"
                  "state=$(sed -n \"s/^$p //p\" \"$FAKE_DIR/states\")\n"
                  "[ \"$state\" = not-known ] && { echo \"no packages found matching $p\" >&2;"
                  " exit 1; }\n"
                  "printf '%s' \"${state:-installed}\"\n");
        dir.Write("bin/apt-get",
                  "#!/bin/sh\necho \"$DEBIAN_FRONTEND $*\" >> \"$FAKE_DIR/apt-get.log\"\n");
        dir.Write("bin/sudo", "#!/bin/sh\nexec \"$@\"\n");
        for (const char* tool : {"dpkg-query", "apt-get", "sudo"})
            chmod(dir.File(std::string("bin/") + tool).c_str(), 0755);
    }
    // Runs setup.sh with the states given and returns what apt-get was asked.
    std::string Setup(const std::string& states, const std::string& argument = "") {
        dir.Write("states", states);
        dir.Write("apt-get.log", "");
        RunOptions options;
        options.env = {{"FAKE_DIR", dir.path()}, {"PATH", dir.File("bin") + ":/usr/bin:/bin"}};
        options.unset = {"DEBIAN_FRONTEND"};
        std::vector<std::string> args = {ULTRA_SOURCE_DIR "/scripts/setup.sh"};
        if (!argument.empty()) args.push_back(argument);
        const auto result = testsupport::Run("/bin/bash", args, options);
        EXPECT_EQ(result.exit_code, 0) << result.err;
        return dir.Read("apt-get.log");
    }
};

TEST(Setup, PackagesInstalledInAnySettledStateAreNotAskedFor) {
    FakePackages fake;
    EXPECT_EQ(fake.Setup("cmake triggers-pending\n"
                         "libpulse0 triggers-awaited\n"
                         "sox installed\n"),
              "");
}

TEST(Setup, MissingPackagesAreInstalledWaitingForTheLock) {
    FakePackages fake;
    const std::string asked = "noninteractive -o DPkg::Lock::Timeout=900 ";
    EXPECT_EQ(
        fake.Setup("cmake half-configured\n"
                   "sox not-known\n"
                   "lintian config-files\n"
                   "zip unpacked\n"
                   "libpulse0 triggers-pending\n"),
        testsupport::Lines({asked + "update -qq", asked + "install -y -qq cmake sox lintian zip"}));
    // A build for users asks for what it needs and nothing of the tests.
    EXPECT_EQ(fake.Setup("g++ not-known\ncmake not-known\nmake not-known\nlibpulse0 not-known\n"
                         "sox not-known\nlibgtest-dev not-known\nlintian not-known\n",
                         "--user"),
              testsupport::Lines(
                  {asked + "update -qq", asked + "install -y -qq g++ cmake make libpulse0 sox"}));
}

}  // namespace
