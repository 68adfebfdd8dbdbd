// Folders on the command line read as the files in them, for a program that reads files without
// a card.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "command_line.h"

namespace platform::host {
namespace {

bool EndsWithIgnoringCase(const std::string& name, const std::string& end) {
    if (name.size() < end.size()) return false;
    return std::equal(end.begin(), end.end(), name.end() - static_cast<std::ptrdiff_t>(end.size()),
                      [](char a, char b) {
                          const auto lower = [](char c) {
                              return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
                          };
                          return lower(a) == lower(b);
                      });
}

bool IsFolder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

void ExpandFolders(const std::string& extension) {
    std::vector<std::string> words;
    for (std::size_t i = 0; i < TypedWordCount(); ++i) {
        const std::string& word = *OriginalWord(static_cast<std::uint16_t>(i));
        if (i == 0 || !IsFolder(word)) {
            words.push_back(word);
            continue;
        }
        std::vector<std::string> found;
        std::error_code error;
        const auto options = std::filesystem::directory_options::skip_permission_denied;
        for (std::filesystem::recursive_directory_iterator it(word, options, error), end;
             !error && it != end; it.increment(error)) {
            std::error_code kind_error;
            if (it->is_regular_file(kind_error) &&
                EndsWithIgnoringCase(it->path().filename().string(), extension))
                found.push_back(it->path().string());
        }
        std::sort(found.begin(), found.end());
        // A folder that cannot be read, or holds no such file, stays a word of its own, so the
        // program says what it is.
        if (found.empty()) found.push_back(word);
        words.insert(words.end(), found.begin(), found.end());
    }
    SetWords(words);
}

}  // namespace platform::host
