// The citations of docs/card-notes.md in the sources: each names a section that the notes have,
// and each comment that marks a choice of the emulated card cites its row among the choices. A
// renumbered section or a choice left out of the notes fails here.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Section numbers of the notes: headings "## 5." and "### 4.2", and the rows "| 12.3 |" of the
// table of choices.
std::set<std::string> Sections(const std::string& notes) {
    std::set<std::string> sections;
    const std::regex heading(R"((?:^|\n)#{2,3} ([0-9]+(?:\.[0-9]+)?)[. ])");
    const std::regex row(R"(\n\| (12\.[0-9]+) \|)");
    for (const auto& re : {heading, row})
        for (std::sregex_iterator i(notes.begin(), notes.end(), re), end; i != end; ++i)
            sections.insert((*i)[1]);
    return sections;
}

struct Citation {
    std::string file;
    std::string sections;  // the text that names them, comment markers removed
};

// The sources: every file of the tree but the build folders and this test's own folder.
std::vector<fs::path> SourceFiles() {
    std::vector<fs::path> files;
    const fs::path root = ULTRA_SOURCE_DIR;
    for (auto i = fs::recursive_directory_iterator(root); i != fs::recursive_directory_iterator();
         ++i) {
        const std::string name = i->path().filename().string();
        if (i->is_directory() && i.depth() == 0 && (name.starts_with("build") || name[0] == '.'))
            i.disable_recursion_pending();
        if (i->is_directory() && i->path() == root / "tests" / "docs")
            i.disable_recursion_pending();
        const std::string ext = i->path().extension().string();
        if (i->is_regular_file() && (ext == ".cpp" || ext == ".h" || ext == ".sh" || ext == ".in" ||
                                     name == "CMakeLists.txt"))
            files.push_back(i->path());
    }
    return files;
}

std::string WithoutCommentMarks(std::string text) {
    return std::regex_replace(text, std::regex(R"(\n\s*(//|#))"), " ");
}

// From each match of `re` on, the text up to the first of `ends`.
std::vector<Citation> Find(const std::regex& re, const char* ends) {
    std::vector<Citation> found;
    for (const fs::path& path : SourceFiles()) {
        const std::string text = ReadFile(path);
        for (std::sregex_iterator i(text.begin(), text.end(), re), end; i != end; ++i) {
            const std::size_t from = static_cast<std::size_t>(i->position() + i->length());
            const std::size_t to = text.find_first_of(ends, from);
            found.push_back({fs::relative(path, ULTRA_SOURCE_DIR).string(),
                             WithoutCommentMarks(text.substr(from, to - from))});
        }
    }
    return found;
}

std::vector<std::string> Numbers(const std::string& text) {
    std::vector<std::string> numbers;
    const std::regex number(R"(\b[0-9]+(?:\.[0-9]+)?\b)");
    for (std::sregex_iterator i(text.begin(), text.end(), number), end; i != end; ++i)
        numbers.push_back(i->str());
    return numbers;
}

const std::set<std::string>& NoteSections() {
    static const std::set<std::string> sections =
        Sections(ReadFile(fs::path(ULTRA_SOURCE_DIR) / "docs" / "card-notes.md"));
    return sections;
}

TEST(CardNotes, EveryCitationNamesASectionOfTheNotes) {
    ASSERT_TRUE(NoteSections().contains("12.1") && NoteSections().contains("4.2"));
    const std::vector<Citation> citations = Find(std::regex(R"(docs/card-notes\.md,)"), ");");
    ASSERT_FALSE(citations.empty());
    for (const Citation& c : citations) {
        const std::vector<std::string> numbers = Numbers(c.sections);
        EXPECT_FALSE(numbers.empty()) << c.file << ": no section in \"" << c.sections << "\"";
        for (const std::string& n : numbers)
            EXPECT_TRUE(NoteSections().contains(n))
                << c.file << ": section " << n << " is not in the notes (\"" << c.sections << "\")";
    }
}

TEST(CardNotes, EveryChoiceCitesItsRowAmongTheChoices) {
    const std::vector<Citation> choices = Find(std::regex(R"(A choice:)"), ")");
    ASSERT_FALSE(choices.empty());
    for (const Citation& c : choices) {
        const std::vector<std::string> numbers = Numbers(c.sections);
        const bool cited = !numbers.empty() && numbers.back().starts_with("12.") &&
                           NoteSections().contains(numbers.back());
        EXPECT_TRUE(cited) << c.file << ": a choice that cites no row of section 12: \""
                           << c.sections << "\"";
    }
}

}  // namespace
