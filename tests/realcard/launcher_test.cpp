// The launcher's own steps: whom it becomes, that nothing privileged is left when the program
// starts, and the one-at-a-time lock.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "card_lock.h"
#include "privileges.h"
#include "process.h"

namespace {

using platform::realcard::ChooseDropTarget;
using platform::realcard::DropTarget;

TEST(Launcher, BecomesTheInvokingUser) {
    struct Case {
        uid_t uid;
        gid_t gid;
        const char* sudo_uid;
        const char* sudo_gid;
        const char* sudo_user;
        std::optional<DropTarget> target;
    };
    const Case cases[] = {
        // A capability or set-user-id file: the real user, groups as they are.
        {1000, 100, nullptr, nullptr, nullptr, DropTarget{1000, 100, ""}},
        {1000, 100, "0", "0", "root", DropTarget{1000, 100, ""}},  // not root: sudo's word is moot
        // Through sudo: sudo's user, with that user's groups.
        {0, 0, "1000", "1000", "ann", DropTarget{1000, 1000, "ann"}},
        // Root itself stays root.
        {0, 0, nullptr, nullptr, nullptr, DropTarget{0, 0, ""}},
        // Variables that do not make sense name nobody.
        {0, 0, "1000", nullptr, "ann", std::nullopt},
        {0, 0, "10x0", "1000", "ann", std::nullopt},
        {0, 0, "1000", "1000", "", std::nullopt},
        {0, 0, "", "1000", "ann", std::nullopt},
        {0, 0, "4294967295", "1000", "ann", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChooseDropTarget(c.uid, c.gid, c.sudo_uid, c.sudo_gid, c.sudo_user), c.target)
            << c.uid << " " << (c.sudo_uid ? c.sudo_uid : "-") << " "
            << (c.sudo_user ? c.sudo_user : "-");
}

void CopyProgram(const std::string& from, const std::string& to) {
    const int in = open(from.c_str(), O_RDONLY);
    const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0755);
    ASSERT_GE(in, 0) << from;
    ASSERT_GE(out, 0) << to;
    char buffer[65536];
    ssize_t got;
    while ((got = read(in, buffer, sizeof buffer)) > 0) ASSERT_EQ(write(out, buffer, got), got);
    close(in);
    close(out);
}

// The launcher as root runs it through sudo, with a probe in the place of the program: at its
// start, before it opens any file, the probe shows its ids, groups and capabilities, then tries a
// file only root may read.
TEST(Launcher, TheProgramStartsAsTheUserWithNoPrivilegeLeft) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, as CI runs";
    testsupport::ScratchDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    const std::string launcher = dir.File("realcard");
    CopyProgram(ULTRA_BINARY_DIR "/programs/realcard", launcher);
    CopyProgram(ULTRA_BINARY_DIR "/tests/qemu/qemu_guest_tool", dir.File("kelpin"));
    dir.Write("secret", "root's\n");
    ASSERT_EQ(chmod(dir.File("secret").c_str(), 0600), 0);

    testsupport::RunOptions options;
    options.env = {{"SUDO_UID", "65534"},
                   {"SUDO_GID", "65534"},
                   {"SUDO_USER", "nobody"},
                   {"ULTRASOUND_PORTS", "200-3FF"}};
    options.unset = {"ULTRASND"};
    testsupport::RunResult run =
        testsupport::Run(launcher, {"kelpin", "open", dir.File("secret")}, options);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.out,
              "uid 65534 65534 65534 gid 65534 65534 65534 groups 65534 caps 0 0 0\n"
              "ports \n"
              "open " +
                  dir.File("secret") + ": Permission denied\n");
    EXPECT_EQ(run.err,
              "realcard: ULTRASND names no card base (for example ULTRASND=240,1,1,5,7); give "
              "--search to try every base from 200 to 2A0; no card\n");
}

TEST(Launcher, RunsOnlyThePlayersAndTheDump) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{},
                                                 {"--search"},
                                                 {"sh"},
                                                 {"../tombix"},
                                                 {"ultracard", "show"},
                                                 {"--search", "--search", "tombix"}}) {
        testsupport::RunResult run = testsupport::Run(ULTRA_BINARY_DIR "/programs/realcard", args);
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err,
                  "realcard: usage: realcard [--search] tombix|radnel|kelpin [ARGUMENTS...]\n");
    }
}

TEST(CardLock, ASecondRunWaitsSayingSoOnceThenGetsIt) {
    testsupport::ScratchDir dir;
    const std::string path = dir.File("card.lock");
    const mode_t mask = umask(077);
    std::string error;
    const int first = platform::realcard::TakeCardLock(
        path, [] { FAIL() << "nothing held it"; }, error);
    umask(mask);
    ASSERT_GE(first, 0) << error;
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);  // every user can open it to wait

    std::atomic<int> waits{0};
    std::atomic<int> second{-2};
    std::thread run([&] {
        std::string thread_error;
        second = platform::realcard::TakeCardLock(
            path, [&] { ++waits; }, thread_error);
    });
    while (waits == 0) std::this_thread::yield();
    EXPECT_EQ(second, -2);  // still waiting
    close(first);
    run.join();
    EXPECT_EQ(waits, 1);
    EXPECT_GE(second, 0);
    close(second);
}

TEST(CardLock, ALinkOrAFolderInItsPlaceIsRefused) {
    testsupport::ScratchDir dir;
    ASSERT_EQ(symlink(dir.File("elsewhere").c_str(), dir.File("link").c_str()), 0);
    ASSERT_EQ(mkdir(dir.File("folder").c_str(), 0755), 0);
    for (const char* name : {"link", "folder"}) {
        std::string error;
        EXPECT_EQ(platform::realcard::TakeCardLock(
                      dir.File(name), [] {}, error),
                  -1)
            << name;
        EXPECT_FALSE(error.empty());
    }
    EXPECT_NE(access(dir.File("elsewhere").c_str(), F_OK), 0);
}

}  // namespace
