// The command-line words: kept as typed for opening files, and as code page 437 for the core.
#include "command_line.h"

#include <langinfo.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "cp437.h"
#include "services.h"

namespace platform::host {
namespace {

struct Word {
    std::string typed;
    ShortString cp437;
};
std::vector<Word>& Words() {
    static std::vector<Word> words;
    return words;
}

// True when the locale's multibyte text is UTF-8, or plain ASCII, which we read as UTF-8 too so
// that a "C" locale does not turn every accented letter into '?'.
bool locale_is_utf8 = true;

bool CodesetIsUtf8(const char* codeset) {
    if (codeset == nullptr) return true;
    const std::string name = codeset;
    return name == "UTF-8" || name == "utf8" || name == "UTF8" || name == "ANSI_X3.4-1968" ||
           name == "ASCII" || name == "US-ASCII" || name.empty();
}

// Any other locale: its own multibyte decoder, whose wide characters are Unicode on this host.
std::string LocaleTextToCp437(std::string_view text) {
    std::string out;
    std::mbstate_t state{};
    std::size_t i = 0;
    while (i < text.size()) {
        wchar_t wide = 0;
        const std::size_t used = std::mbrtowc(&wide, text.data() + i, text.size() - i, &state);
        if (used == static_cast<std::size_t>(-1) || used == static_cast<std::size_t>(-2)) {
            out += '?';
            ++i;
            state = std::mbstate_t{};
            continue;
        }
        out += static_cast<char>(UnicodeToCp437(static_cast<char32_t>(wide)));
        i += used == 0 ? 1 : used;
    }
    return out;
}

}  // namespace

std::string HostTextToCp437(std::string_view text) {
    return locale_is_utf8 ? Utf8ToCp437(text) : LocaleTextToCp437(text);
}

namespace {

// The name of the locale whose text encoding applies, as the C library picks it: LC_ALL, then
// LC_CTYPE, then LANG; none of them: "C".
std::string_view TextLocaleName() {
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') return value;
    }
    return "C";
}

// True when the text encoding of locale `name` is UTF-8 or ASCII whether or not the locale is
// installed (a locale that is missing leaves the C locale, ASCII): "C", "POSIX", or a name whose
// code set reads UTF-8 ("en_GB.UTF-8", "C.utf8", "de_DE.utf8@euro").
bool NamedUtf8OrAscii(std::string_view name) {
    if (name == "C" || name == "POSIX") return true;
    if (name.find('/') != std::string_view::npos) return false;  // a locale file of its own
    const std::size_t dot = name.find('.');
    if (dot == std::string_view::npos) return false;
    std::string_view codeset = name.substr(dot + 1);
    codeset = codeset.substr(0, codeset.find('@'));
    std::string folded;
    for (const char c : codeset) {
        if (c == '-' || c == '_') continue;
        folded += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return folded == "utf8";
}

}  // namespace

void SetCommandLine(int argc, char** argv) {
    // The text encoding is all that the programs take from the locale. Where its name already
    // says UTF-8 (or ASCII, read as UTF-8 too) the locale is not loaded at all: that is a file
    // of alias names, the character tables and the converters' cache, a good part of a short run.
    if (NamedUtf8OrAscii(TextLocaleName())) {
        locale_is_utf8 = true;
    } else {
        std::setlocale(LC_CTYPE, "");
        locale_is_utf8 = CodesetIsUtf8(nl_langinfo(CODESET));
    }
    std::vector<std::string> typed;
    for (int i = 1; i < argc; ++i)
        if (argv[i] != nullptr) typed.emplace_back(argv[i]);
    SetWords(typed);
}

void SetWords(const std::vector<std::string>& typed) {
    Words().clear();
    for (const std::string& each : typed) {
        // DOS splits its command line at blanks, so it never hands over an empty word.
        if (each.empty()) continue;
        Word word;
        word.typed = each;
        std::string cp437 = HostTextToCp437(word.typed);
        // "/" separates directories here as "\\" does on DOS, so the core, which splits a word
        // at "\\" and ":", finds the name part after the last one of the three.
        std::replace(cp437.begin(), cp437.end(), '/', '\\');
        word.cp437.Append(reinterpret_cast<const std::uint8_t*>(cp437.data()),
                          static_cast<std::uint16_t>(std::min<std::size_t>(cp437.size(), 0xFFFF)));
        Words().push_back(word);
    }
}

std::size_t TypedWordCount() {
    return Words().size();
}

const std::string* OriginalWord(std::uint16_t index) {
    return index < Words().size() ? &Words()[index].typed : nullptr;
}

}  // namespace platform::host

namespace platform {

// StartProgram refuses a command line of more words than this count can hold.
std::uint16_t WordCount() {
    return static_cast<std::uint16_t>(std::min<std::size_t>(host::Words().size(), 0xFFFF));
}

void GetWord(std::uint16_t index, ShortString& word) {
    word.Clear();
    if (index < host::Words().size()) word = host::Words()[index].cp437;
}

}  // namespace platform
