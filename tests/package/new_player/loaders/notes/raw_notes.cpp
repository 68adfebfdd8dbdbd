// The host's words for what the raw file loader found.
#include <string>

#include "format_notes.h"
#include "raw_layout.h"

namespace loaders::raw {

std::string Notes(const std::string&, const platform::SampleFacts& f) {
    if (static_cast<Finding>(f.finding) == Finding::kNoHeader)
        return std::string("no ") + kTag + " header and rate at its start";
    return "refused";
}

}  // namespace loaders::raw
