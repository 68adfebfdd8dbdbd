// The players' banner, which opens both the help and the index listing: a blank line, the
// program's title, the notice, a blank line.
#include "samplemanager.h"
#include "texts.h"

void ShowBanner() {
    platform::WriteLineEnd();
    platform::WriteOut(ProgramTexts->title);
    platform::WriteLineEnd();
    platform::WriteOut(texts::kNotice);
    platform::WriteLineEnd();
    platform::WriteLineEnd();
}
