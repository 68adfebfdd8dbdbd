/*
 * Checks what the user typed and turns trouble into prefixed lines on standard error. UsageError
 * and Failure both print and hand back an exit code, so a command can return their result
 * directly. ReadOptions passes on such a code for bad use, while OpenCard prints the failure
 * itself and leaves the exit code to its caller.
 */
#include "command_support.h"

#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "cp437.h"

namespace ultracard {

std::string Shown(const std::string& text) {
    return platform::host::ShownText(text);
}

int UsageError(const std::string& message) {
    std::fprintf(stderr, "ultracard: %s\nTry 'ultracard --help' for more information.\n",
                 Shown(message).c_str());
    return kExitUsage;
}

int Failure(const std::string& message) {
    std::fprintf(stderr, "ultracard: %s\n", Shown(message).c_str());
    return kExitFailure;
}

bool ParseNumber(const std::string& text, int base, std::uint64_t limit, std::uint64_t& value) {
    // Twenty characters hold the largest 64-bit decimal, 18446744073709551615; a 0x prefix counts
    // towards them.
    if (text.empty() || text.size() > 20) return false;
    std::string digits = text;
    if (base == 16 && (digits.rfind("0x", 0) == 0 || digits.rfind("0X", 0) == 0))
        digits = digits.substr(2);
    if (digits.empty()) return false;
    char* end = nullptr;
    // strtoull leaves errno alone on success, so an older error would otherwise reject a good
    // number.
    errno = 0;
    unsigned long long parsed = std::strtoull(digits.c_str(), &end, base);
    // strtoull turns "-1" into 18446744073709551615 without an error, hence the test for a leading
    // sign. On failure `value` keeps what it had.
    if (errno != 0 || *end != '\0' || digits[0] == '-' || digits[0] == '+' || parsed > limit)
        return false;
    value = parsed;
    return true;
}

void TellWarnings(const std::vector<std::string>& warnings) {
    for (const std::string& warning : warnings)
        std::fprintf(stderr, "ultracard: %s\n", Shown(warning).c_str());
}

std::unique_ptr<CardFile> OpenCard(const std::string& path, bool kept) {
    std::string error;
    auto card = CardFile::Open(path, platform::host::CardFileOptions{}, error);
    if (!card) {
        Failure(error);
        return card;
    }
    TellWarnings(card->warnings());
    if (kept) {
        const std::string file = "ultracard: card file " + path;
        platform::host::EndWhenCardIsCutShort(
            &card->state(), sizeof(emulator::CardState), card->fd(),
            file + " was cut short by another program while this run used it",
            file + ": " + platform::host::kNoSpaceForCard, "", kExitFailure);
    }
    return card;
}

int ReadOptions(const std::string& command, const std::vector<std::string>& args,
                const std::vector<CommandOption>& known, std::vector<std::string>& operands) {
    std::vector<std::string> words = {"ultracard " + command};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers reach into `words`, which must not grow or change from here on.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<option> options;
    // With a null flag and val 0, getopt_long returns 0 for a match and `index` is the position in
    // `known`, so both lists keep one order.
    for (const CommandOption& k : known) options.push_back({k.name, required_argument, nullptr, 0});
    options.push_back({nullptr, 0, nullptr, 0});
    // getopt's own messages are off; the leading ':' in the option string makes a missing value
    // come back as ':' instead of '?'.
    opterr = 0;
    optind = 0;  // a fresh scan (GNU getopt)
    for (;;) {
        int index = -1;
        const int got =
            getopt_long(static_cast<int>(words.size()), argv.data(), ":", options.data(), &index);
        if (got == -1) break;
        const std::string word = argv[static_cast<std::size_t>(optind) - 1];
        if (got == ':') {
            const std::string name = word.substr(0, word.find('='));
            return UsageError(command + ": " + name + " needs a value");
        }
        if (got != 0 || index < 0)
            return UsageError(command + ": unknown option '" + word.substr(0, word.find('=')) +
                              "'");
        *known[static_cast<std::size_t>(index)].value = optarg;
    }
    // The scan has moved operands behind the options, so they start at optind; the bound leaves
    // out the closing null pointer.
    for (std::size_t i = static_cast<std::size_t>(optind); i + 1 < argv.size(); ++i)
        operands.emplace_back(argv[i]);
    return -1;
}

}  // namespace ultracard
