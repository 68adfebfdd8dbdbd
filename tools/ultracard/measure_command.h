// The card tool's command that measures a recording of the card kit's programme.
#pragma once

#include <string>
#include <vector>

namespace ultracard {

// measure REC.wav [--picture FILE.png]: the report on standard output, the picture beside the
// recording (REC.png) unless named. Needs no card.
int Measure(const std::string& path, const std::vector<std::string>& args);

}  // namespace ultracard
