// The launcher's own steps: whom it becomes, that nothing privileged is left when the program
// starts, where it takes its programs and its setting from, and the one-at-a-time lock.
#include "launcher.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <thread>

#include "card_lock.h"
#include "install_place.h"
#include "privileges.h"
#include "process.h"
#include "setting.h"

namespace {

using platform::realcard::Account;
using platform::realcard::Accounts;
using platform::realcard::ChooseDropTarget;
using platform::realcard::DropTarget;
using platform::realcard::Invoker;

TEST(Launcher, BecomesTheInvokingUser) {
    const std::map<std::string, Account> users = {
        {"root", {0, 0, "root"}}, {"ann", {1000, 1000, "ann"}}, {"eve", {1001, 1001, "eve"}}};
    Accounts accounts;
    accounts.by_name = [&](const std::string& name) -> std::optional<Account> {
        const auto found = users.find(name);
        if (found == users.end()) return std::nullopt;
        return found->second;
    };
    accounts.by_uid = [&](uid_t uid) -> std::optional<Account> {
        for (const auto& [name, account] : users)
            if (account.uid == uid) return account;
        return std::nullopt;
    };
    const auto sudo = [](const char* uid, const char* gid, const char* user) {
        Invoker invoker;
        invoker.sudo_uid = uid;
        invoker.sudo_gid = gid;
        invoker.sudo_user = user;
        return invoker;
    };
    const auto doas = [](const char* user) {
        Invoker invoker;
        invoker.doas_user = user;
        return invoker;
    };
    const auto pkexec = [](const char* uid) {
        Invoker invoker;
        invoker.pkexec_uid = uid;
        return invoker;
    };
    const auto login = [](std::optional<uid_t> uid) {
        Invoker invoker;
        invoker.login_uid = uid;
        return invoker;
    };
    const auto with_login = [](Invoker invoker, uid_t uid) {
        invoker.login_uid = uid;
        return invoker;
    };
    const auto with_sudo = [&](Invoker invoker, const char* uid, const char* gid,
                               const char* user) {
        const Invoker forged = sudo(uid, gid, user);
        invoker.sudo_uid = forged.sudo_uid;
        invoker.sudo_gid = forged.sudo_gid;
        invoker.sudo_user = forged.sudo_user;
        return invoker;
    };
    Invoker doas_and_pkexec = doas("ann");
    doas_and_pkexec.pkexec_uid = "1001";
    const std::string sudo_words = "SUDO_UID, SUDO_GID and SUDO_USER do not name a user to run as";
    const std::string unclear = ": who asked is not clear, so nothing is run";
    const std::string root_by_word =
        " names root, and no login tells so: a variable alone never keeps a run root (root may "
        "run realcard itself)";

    struct Case {
        const char* what;
        uid_t uid;
        gid_t gid;
        Invoker invoker;
        std::optional<DropTarget> target;
        std::string error;
        std::string stays_root;
    };
    const Case cases[] = {
        // A capability or set-user-id file: the real user, groups as they are; nobody's word moves
        // it.
        {"capability", 1000, 100, {}, DropTarget{1000, 100, ""}, "", ""},
        {"capability, forged sudo", 1000, 100, sudo("0", "0", "root"), DropTarget{1000, 100, ""},
         "", ""},
        {"capability, forged login", 1000, 100, login(0), DropTarget{1000, 100, ""}, "", ""},
        // Root started it for someone: sudo and run0, doas, pkexec, su (the login); the group is
        // the password database's, whatever SUDO_GID says.
        {"sudo", 0, 0, sudo("1000", "1000", "ann"), DropTarget{1000, 1000, "ann"}, "", ""},
        {"sudo, forged group", 0, 0, sudo("1000", "0", "ann"), DropTarget{1000, 1000, "ann"}, "",
         ""},
        {"sudo within a login", 0, 0, with_login(sudo("1000", "1000", "ann"), 1000),
         DropTarget{1000, 1000, "ann"}, "", ""},
        {"doas", 0, 0, doas("ann"), DropTarget{1000, 1000, "ann"}, "", ""},
        {"doas, keepenv with sudo's words", 0, 0, with_sudo(doas("ann"), "1000", "1000", "ann"),
         DropTarget{1000, 1000, "ann"}, "", ""},
        {"pkexec", 0, 0, pkexec("1001"), DropTarget{1001, 1001, "eve"}, "", ""},
        {"su", 0, 0, login(1000), DropTarget{1000, 1000, "ann"}, "", ""},
        // Root itself stays root, and says why.
        {"root's login", 0, 0, login(0), DropTarget{0, 0, ""}, "", "the login is root's"},
        {"sudo in root's login", 0, 0, with_login(sudo("0", "0", "root"), 0), DropTarget{0, 0, ""},
         "", "the login is root's"},
        {"no login",
         0,
         0,
         {},
         DropTarget{0, 0, ""},
         "",
         "no sudo, run0, doas, pkexec or login names the user who asked"},
        // A variable alone never makes it root's: sudo with SETENV, doas with keepenv.
        {"sudo, SETENV root", 0, 0, sudo("0", "0", "root"), std::nullopt, "SUDO_UID" + root_by_word,
         ""},
        {"doas by root", 0, 0, doas("root"), std::nullopt, "DOAS_USER" + root_by_word, ""},
        {"pkexec, root", 0, 0, pkexec("0"), std::nullopt, "PKEXEC_UID" + root_by_word, ""},
        {"sudo, SETENV root within a login", 0, 0, with_login(sudo("0", "0", "root"), 1000),
         std::nullopt, "the login user id names ann (1000) but SUDO_UID names root (0)" + unclear,
         ""},
        {"doas, keepenv with forged sudo", 0, 0, with_sudo(doas("ann"), "0", "0", "root"),
         std::nullopt, "DOAS_USER names ann (1000) but SUDO_UID names root (0)" + unclear, ""},
        {"sudo, SETENV another user", 0, 0, with_login(sudo("1001", "1001", "eve"), 1000),
         std::nullopt, "the login user id names ann (1000) but SUDO_UID names eve (1001)" + unclear,
         ""},
        {"doas and pkexec", 0, 0, doas_and_pkexec, std::nullopt,
         "DOAS_USER names ann (1000) but PKEXEC_UID names eve (1001)" + unclear, ""},
        // Words that name nobody stop the run rather than guess.
        {"sudo without a group", 0, 0, sudo("1000", nullptr, "ann"), std::nullopt, sudo_words, ""},
        {"sudo, bad number", 0, 0, sudo("10x0", "1000", "ann"), std::nullopt, sudo_words, ""},
        {"sudo, no name", 0, 0, sudo("1000", "1000", ""), std::nullopt, sudo_words, ""},
        {"sudo, another's name", 0, 0, sudo("1000", "1000", "root"), std::nullopt, sudo_words, ""},
        {"sudo, unknown user", 0, 0, sudo("4242", "4242", "ann"), std::nullopt, sudo_words, ""},
        {"sudo, too large", 0, 0, sudo("4294967295", "1000", "ann"), std::nullopt, sudo_words, ""},
        {"doas, unknown", 0, 0, doas("mallory"), std::nullopt,
         "DOAS_USER does not name a user to run as", ""},
        {"doas, empty", 0, 0, doas(""), std::nullopt, "DOAS_USER does not name a user to run as",
         ""},
        {"pkexec, unknown", 0, 0, pkexec("4242"), std::nullopt,
         "PKEXEC_UID does not name a user to run as", ""},
        {"pkexec, not a number", 0, 0, pkexec("ann"), std::nullopt,
         "PKEXEC_UID does not name a user to run as", ""},
        {"su, unknown login", 0, 0, login(4242), std::nullopt,
         "the login user id 4242 names no user to run as", ""},
    };
    for (const Case& c : cases) {
        const auto choice = ChooseDropTarget(c.uid, c.gid, c.invoker, accounts);
        EXPECT_EQ(choice.target, c.target) << c.what;
        EXPECT_EQ(choice.error, c.error) << c.what;
        EXPECT_EQ(choice.stays_root, c.stays_root) << c.what;
    }
}

// Returns void because ASSERT_* needs that, and a failed one leaves only this function, not the
// test that called it. Only the contents are copied: file capabilities do not come along and must
// be set on the copy afterwards.
void CopyProgram(const std::string& from, const std::string& to) {
    const int in = open(from.c_str(), O_RDONLY);
    const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0755);
    ASSERT_GE(in, 0) << from;
    ASSERT_GE(out, 0) << to;
    char buffer[65536];
    ssize_t got;
    while ((got = read(in, buffer, sizeof buffer)) > 0) ASSERT_EQ(write(out, buffer, got), got);
    close(in);
    // The copy is about to be executed, and Linux refuses to run a file that is still open for
    // writing (ETXTBSY).
    close(out);
}

// Whether every user may pass through `folder` and each folder above it.
bool EveryoneReaches(std::string folder) {
    for (; !folder.empty(); folder = folder == "/" ? "" : platform::realcard::FolderOf(folder)) {
        struct stat info {};
        if (stat(folder.c_str(), &info) != 0 || (info.st_mode & S_IXOTH) == 0) return false;
    }
    return true;
}

// A small installation, PREFIX/bin and PREFIX/etc, in a fresh folder of its own under one that only
// root (or, for a test not run as root, the test's user) can change, all the way up, that every
// user may reach, on a file system that honours file capabilities: the build tree when it is such
// a place, else the home folder or a folder of the system's. Wherever the clone lies (a shared
// temporary folder too), the launcher's checks of its folders then see an installation.
class Installation {
  public:
    Installation() {
        const char* home = std::getenv("HOME");
        const std::string parents[] = {ULTRA_BINARY_DIR, home ? home : "", "/var/lib", "/var/cache",
                                       "/opt"};
        for (const std::string& parent : parents) {
            std::string error;
            struct statvfs mount {};
            if (parent.empty() || !platform::realcard::OnlyRootChanges(parent, error, getuid()) ||
                !EveryoneReaches(parent) || statvfs(parent.c_str(), &mount) != 0 ||
                (mount.f_flag & (ST_NOSUID | ST_NOEXEC)) != 0)
                continue;
            std::string pattern = parent + "/realcard-test-XXXXXX";
            if (mkdtemp(pattern.data()) == nullptr) continue;
            prefix_ = pattern;
            break;
        }
        if (prefix_.empty()) return;
        chmod(prefix_.c_str(), 0755);
        mkdir(Bin().c_str(), 0755);
        mkdir((prefix_ + "/etc").c_str(), 0755);
    }
    ~Installation() {
        std::error_code ignored;
        if (!prefix_.empty()) std::filesystem::remove_all(prefix_, ignored);
    }
    // Whether a place was found; when not, why.
    bool Made() const { return !prefix_.empty(); }
    static constexpr const char* kNowhere =
        "no folder here is the installation's alone (the build tree, HOME, /var/lib, /var/cache "
        "and /opt are not, are out of other users' reach, or are mounted nosuid or noexec)";
    std::string Bin() const { return prefix_ + "/bin"; }
    std::string Setting() const { return prefix_ + "/etc/realcard.conf"; }
    const std::string& prefix() const { return prefix_; }

  private:
    std::string prefix_;
};

// The launcher as root runs it through sudo, with a probe in the place of the program: at its
// start, the probe shows its ids, groups, capabilities, no_new_privs and descriptors, then tries
// a file only root may read. Standard input is closed: the launcher must not hand that number to
// a file of its own.
TEST(Launcher, TheProgramStartsAsTheUserWithNoPrivilegeLeft) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, as CI runs";
    Installation install;
    if (!install.Made()) GTEST_SKIP() << Installation::kNowhere;
    const std::string launcher = install.Bin() + "/realcard";
    CopyProgram(ULTRA_BINARY_DIR "/programs/realcard", launcher);
    CopyProgram(ULTRA_BINARY_DIR "/tests/qemu/qemu_guest_tool", install.Bin() + "/kelpin");
    const std::string secret = install.prefix() + "/secret";
    testsupport::ScratchDir out;
    int fd = open(secret.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    close(fd);

    const pid_t child = fork();
    if (child == 0) {
        const int output = open(out.File("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int errors = open(out.File("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(output, 1);
        dup2(errors, 2);
        for (int other = 0; other < 1024; ++other)
            if (other != 1 && other != 2) close(other);
        // Run from a login, the login user id must name the same user as sudo's words (root
        // may set it).
        const int login = open("/proc/self/loginuid", O_RDWR);
        char login_uid[16] = {};
        if (login >= 0 && read(login, login_uid, sizeof login_uid - 1) > 0 &&
            std::string_view(login_uid) != "4294967295")
            (void)!pwrite(login, "65534", 5, 0);
        if (login >= 0) close(login);
        setenv("SUDO_UID", "65534", 1);
        setenv("SUDO_GID", "65534", 1);
        setenv("SUDO_USER", "nobody", 1);
        setenv("ULTRASOUND_PORTS", "200-3FF", 1);
        unsetenv("ULTRASND");
        execl(launcher.c_str(), "realcard", "kelpin", "fds", "-", "open", secret.c_str(), nullptr);
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out.Read("err");
    // Descriptors: 0 reserved with /dev/null, and one more, the card's lock (the launcher's
    // folder), which the program holds until it ends (its number is the launcher's business).
    std::string output = out.Read("out");
    const std::string fds = "fd 0 /dev/null, fd 1 open, fd 2 open, fd ";
    const std::size_t lock_at = output.find(fds);
    ASSERT_NE(lock_at, std::string::npos) << output;
    const std::size_t lock_end = output.find(' ', lock_at + fds.size());
    output.erase(lock_at + fds.size(), lock_end - lock_at - fds.size());
    EXPECT_EQ(output,
              "uid 65534 65534 65534 gid 65534 65534 65534 groups 65534 caps 0 0 0 nnp 1\n"
              "ports \n" +
                  fds + " " + install.Bin() + "\nopen " + secret + ": Permission denied\n");
    EXPECT_EQ(out.Read("err"),
              "realcard: ULTRASND names no card base (for example ULTRASND=240,1,1,5,7); give "
              "--search to try every base from 200 to 2A0; no card\n");
}

// Runs `launcher` with `args` as the user nobody, standard output and error into `out`; the exit
// status.
int RunAsNobody(const std::string& launcher, const std::vector<std::string>& args,
                const testsupport::ScratchDir& out) {
    const pid_t child = fork();
    if (child == 0) {
        // Both files are opened while still root, before the ids change, so nobody needs no rights
        // in the folder. O_TRUNC gives each run a fresh file, so a later Read() does not see what
        // an earlier run printed.
        const int output = open(out.File("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int errors = open(out.File("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(output, 1);
        dup2(errors, 2);
        const gid_t nogroup = 65534;
        // The order matters: once setresuid() has given up root, the process may no longer change
        // its groups. Status 126 keeps a failure here apart from a failed execv(), 127.
        if (setgroups(1, &nogroup) != 0 || setresgid(65534, 65534, 65534) != 0 ||
            setresuid(65534, 65534, 65534) != 0)
            _exit(126);
        // execv() wants pointers to non-const characters and a null at the end. They point into
        // `args`, which stays alive until the program is replaced.
        std::vector<char*> argv{const_cast<char*>("realcard")};
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(launcher.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A launcher ended by a signal has no exit status; -1 cannot be mistaken for one, as those run
    // from 0 to 255.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A copy of the launcher with its capabilities, in a folder that others may change beside a
// program of their own: it runs nothing from there.
TEST(Launcher, RunsProgramsOnlyFromAFolderThatOnlyRootChanges) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, as CI runs";
    Installation install;
    if (!install.Made()) GTEST_SKIP() << Installation::kNowhere;
    const std::string launcher = install.Bin() + "/realcard";
    testsupport::ScratchDir out;
    out.Write("kelpin", "#!/bin/sh\necho ran\n");
    CopyProgram(out.File("kelpin"), install.Bin() + "/kelpin");
    CopyProgram(ULTRA_BINARY_DIR "/programs/realcard", launcher);
    ASSERT_EQ(chmod(out.path().c_str(), 0777), 0);
    vfs_cap_data caps{};
    caps.magic_etc = VFS_CAP_REVISION_2 | VFS_CAP_FLAGS_EFFECTIVE;
    caps.data[0].permitted = (1u << CAP_SYS_RAWIO) | (1u << CAP_SYS_ADMIN);
    ASSERT_EQ(setxattr(launcher.c_str(), "security.capability", &caps, XATTR_CAPS_SZ_2, 0), 0);

    // Where only root may change it, the launcher runs the program found there ...
    EXPECT_EQ(RunAsNobody(launcher, {"kelpin", "-X"}, out), 0) << out.Read("err");
    EXPECT_EQ(out.Read("out"), "ran\n");
    // ... but not once others may change the folder.
    ASSERT_EQ(chmod(install.Bin().c_str(), 0777), 0);
    EXPECT_EQ(RunAsNobody(launcher, {"kelpin", "-X"}, out), 1);
    EXPECT_EQ(out.Read("out"), "");
    EXPECT_EQ(out.Read("err"),
              "realcard: runs programs only from where the installation put them: " +
                  install.Bin() + " may be changed by users other than root\n");
}

TEST(Launcher, RunsOnlyThePlayersAndTheDump) {
    const std::string usage =
        "realcard: usage: realcard [--search] tombix|radnel|kelpin|cardkit|patnel "
        "[ARGUMENTS...]\n";
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{}, usage},
        {{"--search"}, usage},
        {{"sh"}, usage},
        {{"../tombix"}, usage},
        {{"ultracard", "show"}, usage},
        {{"-"}, usage},
        // An option it does not know is named, as names are shown.
        {{"--bogus"}, "realcard: unknown option '--bogus'\n" + usage},
        // One of its own options out of place is named as such.
        {{"--search", "--search", "tombix"},
         "realcard: '--search' is taken once, before the program's name\n" + usage},
        {{"--search", "--help"}, "realcard: '--help' is taken only as the first word\n" + usage},
        {{"-h\x1b[2J", "tombix"}, "realcard: unknown option '-h\u2190[2J'\n" + usage},
    };
    for (const auto& c : cases) {
        testsupport::RunResult run =
            testsupport::Run(ULTRA_BINARY_DIR "/programs/realcard", c.args);
        EXPECT_EQ(run.exit_code, 2) << ::testing::PrintToString(c.args);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.err) << ::testing::PrintToString(c.args);
    }
}

// The help follows the list of programs, and however many there are, every line fits 80 columns
// and names each of them, in the usage and in the text.
TEST(Launcher, TheHelpFitsAnyListOfPrograms) {
    const std::vector<std::string_view> many = {"tombix",      "radnel",  "kelpin",
                                                "patnel",      "cardkit", "longest-player-name",
                                                "another-one", "x"};
    const std::string help = platform::realcard::HelpText(many);
    std::size_t lines = 0;
    for (std::size_t at = 0; at < help.size(); ++lines) {
        const std::size_t end = help.find('\n', at);
        EXPECT_LE(end - at, 80u) << help.substr(at, end - at);
        at = end + 1;
    }
    EXPECT_EQ(help.substr(0, help.find("Run ")),
              "usage: realcard [--search] tombix|radnel|kelpin|patnel|cardkit|\n"
              "                           longest-player-name|another-one|x [ARGUMENTS...]\n");
    const std::string text = help.substr(help.find("Run "), help.find("\n\n") - help.find("Run "));
    EXPECT_EQ(text,
              "Run tombix, radnel, kelpin, patnel, cardkit, longest-player-name, another-one or\n"
              "x, from this program's folder, on the sound card in this PC: opens the card's\n"
              "ports at the base that ULTRASND names (240 in ULTRASND=240,1,1,5,7), then runs\n"
              "the program with them as the user who started realcard.");
    EXPECT_EQ(lines, 12u);
}

TEST(InstallPlace, TheSettingLiesWhereTheInstallationPutsIt) {
    using platform::realcard::SettingPath;
    // Programs under /usr keep their setting in /etc, not in /usr/etc; this is the one case here
    // that does not simply swap the last folder for etc.
    EXPECT_EQ(SettingPath("/usr/bin"), "/etc/realcard.conf");
    EXPECT_EQ(SettingPath("/bin"), "/etc/realcard.conf");
    EXPECT_EQ(SettingPath("/usr/local/bin"), "/usr/local/etc/realcard.conf");
    // The last folder need not be called bin: whatever it is called, etc takes its place.
    EXPECT_EQ(SettingPath("/opt/plain"), "/opt/etc/realcard.conf");
}

TEST(Setting, TheAdministratorsWords) {
    using platform::realcard::Setting;
    struct Case {
        const char* text;
        std::optional<std::uint16_t> base;
        bool search;
        int wait_s;
        const char* error;
    };
    const Case cases[] = {
        {"", std::nullopt, false, 60, ""},
        {"# the card\nbase = 240\nsearch = no\nwait = 5\n", 0x240, false, 5, ""},
        {"  base=2a0   # at the top\r\nsearch=yes\nwait=0", 0x2A0, true, 0, ""},
        {"wait = 3600\n", std::nullopt, false, 3600, ""},
        {"base = 245\n", std::nullopt, false, 60, "line 1: base must be one of 200, 210, ... 2A0"},
        {"base = 2400\n", std::nullopt, false, 60, "line 1: base must be one of 200, 210, ... 2A0"},
        {"base =\n", std::nullopt, false, 60, "line 1: base must be one of 200, 210, ... 2A0"},
        {"\nsearch = maybe\n", std::nullopt, false, 60, "line 2: search must be yes or no"},
        {"wait = 3601\n", std::nullopt, false, 60,
         "line 1: wait must be a number of seconds from 0 to 3600"},
        {"wait = -1\n", std::nullopt, false, 60,
         "line 1: wait must be a number of seconds from 0 to 3600"},
        {"ports = 0-ffff\n", std::nullopt, false, 60, "line 1: unknown key \"ports\""},
        // A key is shown as names are: controls (C0, DEL, C1, bytes that are not UTF-8) as code
        // page 437 characters, and cut to 32 characters.
        {"\x1b]0;x\x07\x7f\xc2\x9b\xff = 1\n", std::nullopt, false, 60,
         "line 1: unknown key \"\u2190]0;x\u2022\u2302\u00a2\u00a0\""},
        {"\nport\xc3\xa9 = 1\n", std::nullopt, false, 60, "line 2: unknown key \"port\u00e9\""},
        {"0123456789abcdefghijklmnopqrstuvwxyz = 1\n", std::nullopt, false, 60,
         "line 1: unknown key \"0123456789abcdefghijklmnopqrstuv...\""},
        {"base 240\n", std::nullopt, false, 60, "line 1: not a \"key = value\" line"},
    };
    for (const Case& c : cases) {
        Setting setting;
        std::string error;
        const bool parsed = platform::realcard::ParseSetting(c.text, setting, error);
        EXPECT_EQ(parsed, *c.error == '\0') << c.text;
        EXPECT_EQ(error, c.error) << c.text;
        if (!parsed) continue;
        EXPECT_EQ(setting.base, c.base) << c.text;
        EXPECT_EQ(setting.search, c.search) << c.text;
        EXPECT_EQ(setting.wait_s, c.wait_s) << c.text;
    }
}

TEST(Setting, TheBasesARunOpens) {
    using platform::realcard::Setting;
    const std::vector<std::uint16_t> from_260 = {0x260, 0x270, 0x280, 0x290, 0x2A0};
    const std::string no_search =
        "--search is for root alone unless the administrator's setting allows it (see "
        "realcard(1)); only the card's base is opened";
    Setting none;
    Setting at_240;
    at_240.base = 0x240;
    Setting searching;
    searching.search = true;
    Setting at_240_searching = at_240;
    at_240_searching.search = true;
    struct Case {
        const char* ultrasnd;
        bool search;
        Setting setting;
        bool root;
        std::vector<std::uint16_t> bases;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"260,3,3,7,7", false, none, false, {0x260}, {}},
        {"260", true, none, true, from_260, {}},
        {"260", true, searching, false, from_260, {}},
        {"260", true, none, false, {0x260}, {no_search}},
        {nullptr, true, none, false, {}, {no_search}},
        // The administrator's base stands against the user's ULTRASND, also for root.
        {"240", false, at_240, false, {0x240}, {}},
        {nullptr, false, at_240, false, {0x240}, {}},
        {"260",
         false,
         at_240,
         true,
         {0x240},
         {"base 260 of ULTRASND is not opened: the administrator's setting names base 240"}},
        // ... and against --search, whoever may search.
        {"260",
         true,
         at_240,
         false,
         {0x240},
         {"--search is not used: the administrator's setting names base 240",
          "base 260 of ULTRASND is not opened: the administrator's setting names base 240"}},
        {"240",
         true,
         at_240_searching,
         false,
         {0x240},
         {"--search is not used: the administrator's setting names base 240"}},
        {nullptr,
         true,
         at_240,
         true,
         {0x240},
         {"--search is not used: the administrator's setting names base 240"}},
    };
    for (const Case& c : cases) {
        const auto plan = platform::realcard::PlanBases(c.ultrasnd, c.search, c.setting, c.root);
        const std::string what = std::string(c.ultrasnd ? c.ultrasnd : "(unset)") +
                                 (c.search ? " search" : "") + (c.root ? " root" : "");
        EXPECT_EQ(plan.bases, c.bases) << what;
        EXPECT_EQ(plan.messages, c.messages) << what;
    }
}

// The setting is read only from a file that is root's alone (here: the test user's, in a folder
// nobody else may change), never through a link, never blocking on a FIFO.
TEST(Setting, OnlyAFileThatIsTheAdministratorsCounts) {
    Installation install;
    if (!install.Made()) GTEST_SKIP() << Installation::kNowhere;
    const std::string path = install.Setting();
    const auto read = [&](std::string& error) {
        platform::realcard::Setting setting;
        error.clear();
        const bool ok = platform::realcard::ReadSetting(path, setting, error, getuid());
        return ok ? setting.wait_s : -1;
    };
    std::string error;
    EXPECT_EQ(read(error), 60);  // no file: the defaults
    {
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_EQ(write(fd, "wait = 7\n", 9), 9);
        close(fd);
    }
    EXPECT_EQ(read(error), 7) << error;
    ASSERT_EQ(chmod(path.c_str(), 0666), 0);
    EXPECT_EQ(read(error), -1);
    EXPECT_EQ(error, path + " may be changed by users other than root");
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    ASSERT_EQ(chmod((install.prefix() + "/etc").c_str(), 0777), 0);
    EXPECT_EQ(read(error), -1);
    EXPECT_EQ(error, install.prefix() + "/etc may be changed by users other than root");
    ASSERT_EQ(chmod((install.prefix() + "/etc").c_str(), 0755), 0);

    ASSERT_EQ(unlink(path.c_str()), 0);
    ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
    EXPECT_EQ(read(error), -1);
    EXPECT_EQ(error, path + " is not a regular file");
    ASSERT_EQ(unlink(path.c_str()), 0);
    ASSERT_EQ(symlink("/etc/passwd", path.c_str()), 0);
    EXPECT_EQ(read(error), -1);
    EXPECT_EQ(error, path + ": Too many levels of symbolic links");
    ASSERT_EQ(unlink(path.c_str()), 0);
    {
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_EQ(write(fd, "search = sure\n", 14), 14);
        close(fd);
    }
    EXPECT_EQ(read(error), -1);
    EXPECT_EQ(error, path + ", line 1: search must be yes or no");
}

TEST(CardLock, TheHolderIsFoundInTheKernelsList) {
    using platform::realcard::LockHolder;
    // Written like /proc/locks: kind of lock, process, then major:minor:inode, with the device
    // numbers in hexadecimal, so "fe:01" is looked up as 0xfe and 1. A line with "->" is a process
    // still waiting.
    const std::string locks =
        "1: POSIX  ADVISORY  WRITE 600 08:01:1234 0 EOF\n"
        "2: FLOCK  ADVISORY  WRITE 700 fe:01:99 0 EOF\n"
        "2: -> FLOCK  ADVISORY  WRITE 701 08:01:1234 0 EOF\n"
        "3: FLOCK  ADVISORY  WRITE 4711 08:01:1234 0 EOF\n";
    EXPECT_EQ(LockHolder(locks, 8, 1, 1234), 4711);  // neither the record lock nor the waiter
    EXPECT_EQ(LockHolder(locks, 0xfe, 1, 99), 700);
    // Inode 99 does appear in the list, but on device fe:01. Inode numbers repeat across file
    // systems, so the device has to match as well.
    EXPECT_EQ(LockHolder(locks, 8, 1, 99), std::nullopt);
    EXPECT_EQ(LockHolder("", 8, 1, 1234), std::nullopt);
    EXPECT_EQ(LockHolder("3: FLOCK  ADVISORY  WRITE x 08:01:1234 0 EOF\n", 8, 1, 1234),
              std::nullopt);
}

// A second run waits, says once who holds the card, and gets it when the first lets go; the
// launcher's file replaced meanwhile (as a package upgrade does) changes nothing, and the lock's
// folder is left as it was.
TEST(CardLock, ASecondRunWaitsNamingTheHolderThenGetsIt) {
    testsupport::ScratchDir dir;
    const std::string path = dir.File("bin");
    ASSERT_EQ(mkdir(path.c_str(), 0750), 0);
    dir.Write("bin/realcard", "old");
    std::string error;
    const int first = platform::realcard::TakeCardLock(
        path, 0, [](std::optional<long>) { FAIL() << "nothing held it"; }, error);
    ASSERT_GE(first, 0) << error;
    dir.Write("bin/realcard.new", "new");
    ASSERT_EQ(rename(dir.File("bin/realcard.new").c_str(), dir.File("bin/realcard").c_str()), 0);

    std::atomic<int> waits{0};
    std::atomic<long> holder{0};
    std::atomic<int> second{-2};
    std::thread run([&] {
        std::string thread_error;
        second = platform::realcard::TakeCardLock(
            path, 600,
            [&](std::optional<long> pid) {
                holder = pid.value_or(-1);
                ++waits;
            },
            thread_error);
    });
    while (waits == 0) std::this_thread::yield();
    EXPECT_EQ(second, -2);  // still waiting
    EXPECT_EQ(holder, getpid());
    close(first);
    run.join();
    EXPECT_EQ(waits, 1);
    EXPECT_GE(second, 0);
    close(second);
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0750u);
}

TEST(CardLock, GivesUpAfterTheTimeLimitNamingTheHolder) {
    testsupport::ScratchDir dir;
    const std::string path = dir.path();
    std::string error;
    const int first = platform::realcard::TakeCardLock(
        path, 0, [](std::optional<long>) {}, error);
    ASSERT_GE(first, 0) << error;
    int waits = 0;
    EXPECT_EQ(platform::realcard::TakeCardLock(
                  path, 0, [&](std::optional<long>) { ++waits; }, error),
              -1);
    EXPECT_EQ(waits, 1);
    EXPECT_EQ(error, "gave up waiting for the card after 0 s; process " + std::to_string(getpid()) +
                         " still holds it");
    close(first);
}

// What another user may have put at the lock's place is never followed, created, waited on in
// open() or changed.
TEST(CardLock, NeverFollowsBlocksOnOrCreatesWhatIsInItsPlace) {
    testsupport::ScratchDir dir;
    dir.Write("secret", "root's\n");
    ASSERT_EQ(chmod(dir.File("secret").c_str(), 0600), 0);
    ASSERT_EQ(mkdir(dir.File("folder").c_str(), 0755), 0);
    ASSERT_EQ(symlink(dir.File("folder").c_str(), dir.File("link").c_str()), 0);
    ASSERT_EQ(symlink(dir.File("elsewhere").c_str(), dir.File("dangling").c_str()), 0);
    ASSERT_EQ(mkfifo(dir.File("fifo").c_str(), 0666), 0);
    struct Case {
        const char* name;
        std::string error;
    };
    const Case cases[] = {
        {"link", "cannot open the card's lock " + dir.File("link") + ": Not a directory"},
        {"dangling", "cannot open the card's lock " + dir.File("dangling") + ": Not a directory"},
        {"secret", "cannot open the card's lock " + dir.File("secret") + ": Not a directory"},
        {"fifo", "cannot open the card's lock " + dir.File("fifo") + ": Not a directory"},
        {"missing",
         "cannot open the card's lock " + dir.File("missing") + ": No such file or directory"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(platform::realcard::TakeCardLock(
                      dir.File(c.name), 600, [](std::optional<long>) {}, error),
                  -1)
            << c.name;
        EXPECT_EQ(error, c.error);
    }
    EXPECT_NE(access(dir.File("elsewhere").c_str(), F_OK), 0);
    EXPECT_NE(access(dir.File("missing").c_str(), F_OK), 0);
    struct stat info {};
    ASSERT_EQ(stat(dir.File("secret").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

}  // namespace
