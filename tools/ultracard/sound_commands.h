// The card tool's commands that hear the card: record (into a file or to standard output) and
// play.
#pragma once

#include <string>
#include <vector>

namespace ultracard {

// Each takes the path of the card's state file (and the words after the command) and returns the
// tool's exit code.
int Record(const std::string& path, const std::vector<std::string>& args);
int Play(const std::string& path);

}  // namespace ultracard
