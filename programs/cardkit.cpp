// CARDKIT: tests the card's memory, dumps it raw into a file, and plays a programme of sounds by
// which a recording of the card's output can be measured.
#include "kit.h"
#include "program_info.h"
#include "services.h"

namespace {

constexpr const char* kUsageLines[] = {
    "  -T      test card memory above the stored samples (the samples stay)",
    "  -T -W   test all of card memory (the stored samples are lost)",
    "  -D FILE [START [COUNT]]  card memory into FILE as raw bytes; START and COUNT",
    "          hexadecimal (default: all of the card's memory)",
    "  -P      play the measurement programme (the stored samples stay)",
    "Exit code 0: done, no fault; 1: a memory fault, no card, or a failure; 2: a bad",
    "command line.",
    nullptr,
};

constexpr kit::KitTexts kTexts = {
    .title = "Ultrasound Card Kit                      V0.1",
    .usage = "Usage : CARDKIT -T [-W] | -D FILE [START [COUNT]] | -P",
    .usage_lines = kUsageLines,
};

}  // namespace

const platform::ProgramInfo platform::kProgramInfo = {"cardkit", nullptr, kTexts.usage,
                                                      kUsageLines};

int ProgramMain() {
    return kit::RunKit(kTexts);
}
