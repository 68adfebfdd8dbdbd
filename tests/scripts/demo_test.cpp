// scripts/demo.sh on this build: its last line says whether the tone was heard, and when it was
// not, why, with the card's output recorded into a file instead.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

#include "process.h"

namespace {

using testsupport::RunOptions;
using testsupport::ScratchDir;

std::string LastLine(const std::string& text) {
    const std::size_t end = text.find_last_not_of('\n');
    if (end == std::string::npos) return {};
    const std::size_t start = text.rfind('\n', end);
    return text.substr(start == std::string::npos ? 0 : start + 1, end - start);
}

// Both cases in one test: they share the build's demo folder, so they must not run at once.
TEST(Demo, SaysWhyTheToneWasNotHeardAndRecordsIt) {
    struct Case {
        const char* what;
        bool stand_in_server;  // a socket that takes connections and never answers
        const char* why;
    };
    const Case cases[] = {
        {"no sound server", false, "no sound server runs here (no @/pulse/native)"},
        {"a server that does not answer", true, "the sound server did not answer within 5 s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir runtime;
        std::filesystem::create_directory(runtime.File("pulse"));
        int server = -1;
        if (c.stand_in_server) {
            server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            const std::string path = runtime.File("pulse/native");
            ASSERT_LT(path.size(), sizeof address.sun_path);
            std::strcpy(address.sun_path, path.c_str());
            ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
            ASSERT_EQ(listen(server, 4), 0);
        }
        RunOptions options;
        options.env = {{"XDG_RUNTIME_DIR", runtime.path()}, {"HOME", runtime.path()}};
        options.unset = {"PULSE_SERVER", "ULTRASOUND_AUDIO", "ULTRASOUND_CARD", "ULTRASOUND_CLOCK"};
        const auto result = testsupport::Run(
            "/bin/bash", {ULTRA_SOURCE_DIR "/scripts/demo.sh", ULTRA_BINARY_DIR}, options);
        if (server >= 0) close(server);
        EXPECT_EQ(result.exit_code, 0) << result.err;
        std::string why = c.why;
        if (why.find('@') != std::string::npos) why.replace(why.find('@'), 1, runtime.path());
        const std::string recording = ULTRA_BINARY_DIR "/demo/demo.wav";
        EXPECT_EQ(LastLine(result.out),
                  "Not heard: " + why + "; recorded instead (as 'ultracard record FILE.wav' does)" +
                      " into " + recording + ": play that where there is sound.")
            << result.out << result.err;
        // The tone: 1.5 s of 44100 stereo frames of 4 bytes (the header aside, and a little
        // room at its ends).
        struct stat info {};
        ASSERT_EQ(stat(recording.c_str(), &info), 0);
        EXPECT_GE(info.st_size, 44100 * 4 * 14 / 10);
        // A few lines, not a build's worth.
        EXPECT_LE(std::count(result.out.begin(), result.out.end(), '\n'), 12) << result.out;
    }
}

}  // namespace
