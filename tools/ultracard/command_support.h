// The card tool's shared means: its exit codes and messages, how it shows what the user typed,
// how a command reads its numbers and options, and how it opens the card.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "card_file.h"

namespace ultracard {

using platform::host::CardFile;

inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// Text from the command line as the tool shows it (platform::host::ShownText): control characters
// and stray bytes as the characters that the players show for them, so that no word typed (or a
// file name) can act on the terminal.
std::string Shown(const std::string& text);

// The message on standard error, with the pointer to --help; returns kExitUsage.
int UsageError(const std::string& message);
// The message on standard error; returns kExitFailure.
int Failure(const std::string& message);

// `text` as a number in `base` (hexadecimal with or without 0x) no greater than `limit`.
bool ParseNumber(const std::string& text, int base, std::uint64_t limit, std::uint64_t& value);

// Each of a card's warnings, a line on standard error.
void TellWarnings(const std::vector<std::string>& warnings);
// The card at `path`, made when missing, its warnings told; null (and the failure told) when it
// cannot be opened. A card that is used, not only checked (`kept`), is watched for the rest of the
// run: cut short under it, or on a disk with no block left for what it writes, the run ends with
// one line.
std::unique_ptr<CardFile> OpenCard(const std::string& path, bool kept = true);

// A command's own options, read with getopt_long from the words after the command, before or
// after its operands. Returns -1 when they are all read (the operands in `operands`), or an exit
// code for bad use.
struct CommandOption {
    const char* name;
    std::optional<std::string>* value;
};
int ReadOptions(const std::string& command, const std::vector<std::string>& args,
                const std::vector<CommandOption>& known, std::vector<std::string>& operands);

}  // namespace ultracard
