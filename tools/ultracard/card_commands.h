// The card tool's commands on the card's state: new, show, off, megaem, advance and map.
#pragma once

#include <string>
#include <vector>

namespace ultracard {

// Each takes the path of the card's state file (and the words after the command) and returns the
// tool's exit code.
int New(const std::string& path, const std::vector<std::string>& args);
int Show(const std::string& path);
int Off(const std::string& path);
int MegaEm(const std::string& path, const std::vector<std::string>& args);
int Advance(const std::string& path, const std::vector<std::string>& args);
// The picture of card memory; coloured only on a terminal that takes colour.
int Map(const std::string& path);

}  // namespace ultracard
