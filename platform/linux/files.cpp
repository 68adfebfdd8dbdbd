// Sample files on the host. The core names a file the DOS way (upper case, name cut to 8
// characters, "\" between directories); here the file the user named is opened instead: the
// command-line word as typed, with the loader's extension, found regardless of case as a DOS
// disk would find it.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "command_line.h"
#include "console.h"
#include "cp437.h"
#include "sample_files.h"
#include "services.h"

namespace platform {
namespace {

constexpr int kMaxOpenFiles = 8;
int open_files[kMaxOpenFiles] = {-1, -1, -1, -1, -1, -1, -1, -1};
// Where each open file stands, kept here: the files are regular ones (OpenRegular) whose
// descriptors only FileRead and FileSeek move, and a loader asks at every piece it reads.
off_t file_positions[kMaxOpenFiles] = {};

int Descriptor(FileHandle file) {
    if (file < 0 || file >= kMaxOpenFiles) return -1;
    return open_files[file];
}

bool IsSeparator(char c) {
    return c == '\\' || c == ':' || c == '/';
}

// The extension that the loader put on the DOS name (".VOC"), empty when there is none.
std::string ExtensionOf(const ShortString& dos_path) {
    int dot = -1;
    for (int i = 0; i < dos_path.length; ++i) {
        const char c = static_cast<char>(dos_path[static_cast<std::uint8_t>(i)]);
        if (c == '.') dot = i;
        if (c == '\\' || c == ':') dot = -1;
    }
    if (dot < 0) return {};
    const std::string_view all(reinterpret_cast<const char*>(dos_path.chars), dos_path.length);
    return host::Cp437ToUtf8(all.substr(static_cast<std::size_t>(dot)));
}

// Upper case for comparing names: ASCII letters and the Latin-1 letters of UTF-8.
std::string Folded(std::string_view name) {
    std::string out(name);
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto c = static_cast<unsigned char>(out[i]);
        if (c >= 'a' && c <= 'z') {
            out[i] = static_cast<char>(c - 'a' + 'A');
        } else if (c == 0xC3 && i + 1 < out.size()) {
            const auto next = static_cast<unsigned char>(out[i + 1]);
            if (next >= 0xA0 && next <= 0xBE && next != 0xB7)
                out[i + 1] = static_cast<char>(next - 0x20);
            ++i;
        }
    }
    return out;
}

// The file that the word names: its directory and name as typed ("/" separates directories as
// "\" and ":" do), with the loader's extension in place of the last typed one, so that
// "my.song.wav" is opened as itself. A typed extension that is the loader's but for case stays as
// typed; any other is replaced by the loader's as the core wrote it (".VOC").
std::string PathFromWord(const std::string& word, const std::string& extension) {
    std::size_t name_begin = 0;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (IsSeparator(word[i])) name_begin = i + 1;
    std::string directory = word.substr(0, name_begin);
    std::replace(directory.begin(), directory.end(), '\\', '/');
    std::string name = word.substr(name_begin);
    // The core drops one leading "-" of the name (it reads "-X" as the switch X), so the sample
    // "-DRUM" is the file DRUM.
    if (!name.empty() && name[0] == '-') name.erase(0, 1);
    const std::size_t dot = name.rfind('.');
    std::string typed_extension;
    if (dot != std::string::npos && dot > 0) {
        typed_extension = name.substr(dot);
        name.erase(dot);
    }
    if (Folded(typed_extension) == Folded(extension)) return directory + name + typed_extension;
    return directory + name + extension;
}

// Whether the word has no name part, as the core reads it ("sounds/", "C:", ".VOC", "-"): the
// part after the last separator, less one leading "-", up to the first ".".
bool NamePartIsEmpty(const std::string& word) {
    std::size_t begin = 0;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (IsSeparator(word[i])) begin = i + 1;
    if (begin < word.size() && word[begin] == '-') ++begin;
    return begin == word.size() || word[begin] == '.';
}

std::string PathFromDosName(const ShortString& dos_path) {
    const std::string_view all(reinterpret_cast<const char*>(dos_path.chars), dos_path.length);
    std::string path = host::Cp437ToUtf8(all);
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

bool Exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// The entry of `directory` whose name equals `component` but for case; the first in byte order
// when there are several.
bool FindIgnoringCase(const std::string& directory, const std::string& component,
                      std::string& found) {
    DIR* dir = ::opendir(directory.empty() ? "." : directory.c_str());
    if (dir == nullptr) return false;
    const std::string wanted = Folded(component);
    std::vector<std::string> matches;
    while (const dirent* entry = ::readdir(dir)) {
        if (Folded(entry->d_name) == wanted) matches.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    if (matches.empty()) return false;
    found = *std::min_element(matches.begin(), matches.end());
    return true;
}

// As FindIgnoringCase, for a name with few letters (a command word such as "-L"): the names that
// differ from it only in case are tried one by one, in byte order, instead of reading the whole
// folder. kCannotTell (too many letters, a folder that cannot be read): FindIgnoringCase must
// read the folder.
enum class Variant { kFound, kNone, kCannotTell };
Variant FindCaseVariant(const std::string& directory, const std::string& component,
                        std::string& found) {
    constexpr int kMostLetters = 4;
    const std::string wanted = Folded(component);
    // Each byte of a name that folds to `wanted` is the byte of `wanted` or that byte + 0x20
    // (a lower-case letter, ASCII or Latin-1); Folded keeps only those that fold right.
    std::vector<std::size_t> letters;
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        const auto c = static_cast<unsigned char>(wanted[i]);
        if ((c >= 'A' && c <= 'Z') || (c >= 0x80 && c <= 0x9E)) letters.push_back(i);
    }
    if (letters.size() > kMostLetters) return Variant::kCannotTell;
    // FindIgnoringCase finds nothing in a folder it cannot read.
    const std::string folder = directory.empty() ? "." : directory;
    if (::faccessat(AT_FDCWD, folder.c_str(), R_OK, AT_EACCESS) != 0) return Variant::kCannotTell;
    std::vector<std::string> variants;
    for (unsigned mask = 0; mask < (1u << letters.size()); ++mask) {
        std::string name = wanted;
        for (std::size_t bit = 0; bit < letters.size(); ++bit)
            if ((mask >> bit & 1) != 0)
                name[letters[bit]] = static_cast<char>(name[letters[bit]] + 0x20);
        if (Folded(name) == wanted) variants.push_back(name);
    }
    std::sort(variants.begin(), variants.end());
    for (const std::string& name : variants) {
        if (name != component && Exists(directory + name)) {  // as typed it is missing
            found = name;
            return Variant::kFound;
        }
    }
    return Variant::kNone;
}

// `path` with each component that does not exist as written replaced by one that differs only in
// case; false when some component has no such match.
bool ResolveIgnoringCase(const std::string& path, std::string& resolved) {
    resolved.clear();
    std::size_t begin = 0;
    if (!path.empty() && path[0] == '/') {
        resolved = "/";
        begin = 1;
    }
    while (begin <= path.size()) {
        std::size_t end = path.find('/', begin);
        if (end == std::string::npos) end = path.size();
        const std::string component = path.substr(begin, end - begin);
        const bool last = end == path.size();
        if (!component.empty()) {
            std::string candidate = resolved + component;
            if (!Exists(candidate) && component != "." && component != "..") {
                std::string match;
                if (!FindIgnoringCase(resolved, component, match)) return false;
                candidate = resolved + match;
            }
            resolved = candidate;
            if (!last) resolved += '/';
        }
        begin = end + 1;
    }
    return true;
}

// Opens a regular file only. O_NONBLOCK keeps a FIFO from holding us until a writer comes. A
// directory fails with EISDIR, anything else that is not a regular file with ENODEV.
int OpenRegular(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return -1;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        errno = S_ISDIR(info.st_mode) ? EISDIR : ENODEV;
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

std::string Reason(int error) {
    if (error == ENODEV) return "not a regular file";
    return std::strerror(error);
}

// The samples of this run that the host has already spoken of, by word, and the file each word
// was opened as.
struct WordNote {
    std::string path;
    bool reported = false;
};
std::unordered_map<std::uint16_t, WordNote>& Notes() {
    static std::unordered_map<std::uint16_t, WordNote> notes;
    return notes;
}
WordNote* FindNote(std::uint16_t word) {
    const auto found = Notes().find(word);
    return found == Notes().end() ? nullptr : &found->second;
}
void Note(std::uint16_t word, const std::string& path, bool reported) {
    WordNote& note = Notes()[word];
    note.path = path;
    note.reported = note.reported || reported;
}

bool any_not_stored = false;

std::unordered_map<std::uint16_t, std::string>& RefusalReasons() {
    static std::unordered_map<std::uint16_t, std::string> reasons;
    return reasons;
}

}  // namespace

FileHandle FileOpen(const ShortString& dos_path, std::uint16_t word_index) {
    const std::string* word = host::OriginalWord(word_index);
    const std::string path =
        word != nullptr ? PathFromWord(*word, ExtensionOf(dos_path)) : PathFromDosName(dos_path);
    if (path.empty()) return kNoFile;

    int slot = 0;
    while (slot < kMaxOpenFiles && open_files[slot] >= 0) ++slot;
    if (slot == kMaxOpenFiles) return kNoFile;

    std::string found = path;  // the file as found, for the messages
    int fd = OpenRegular(path);
    if (fd < 0 && (errno == ENOENT || errno == ENOTDIR)) {
        const int error = errno;
        std::string resolved;
        if (ResolveIgnoringCase(path, resolved)) {
            found = resolved;
            fd = OpenRegular(resolved);
        } else {
            errno = error;
        }
    }
    if (fd < 0) {
        if (word != nullptr) {
            host::ErrorLine(found + ": " + Reason(errno));
            Note(word_index, found, true);
        }
        return kNoFile;
    }
    if (word != nullptr) Note(word_index, found, false);
    open_files[slot] = fd;
    file_positions[slot] = 0;
    return static_cast<FileHandle>(slot);
}

void host::KeepRefusalReason(std::uint16_t word_index, const std::string& reason) {
    RefusalReasons()[word_index] = reason;
}

std::string host::TakeRefusalReason(std::uint16_t word_index) {
    const auto found = RefusalReasons().find(word_index);
    if (found == RefusalReasons().end()) return {};
    std::string reason = ": " + found->second;
    RefusalReasons().erase(found);
    return reason;
}

void SampleNotStored(std::uint16_t word_index) {
    any_not_stored = true;
    WordNote* note = FindNote(word_index);
    if (note != nullptr && note->reported) return;
    // Opened and refused: the loader said why on standard output. Never opened: the word has no
    // name in it, or the card had no free slot or no room left for the sample (or there was no
    // card to store it in).
    const std::string* word = host::OriginalWord(word_index);
    if (note != nullptr) {
        host::ErrorLine(note->path + ": not stored" + host::TakeRefusalReason(word_index));
    } else if (word != nullptr && NamePartIsEmpty(*word)) {
        host::ErrorLine(*word + ": no file name in it");
    } else {
        const std::string name = word != nullptr ? *word : std::string("sample");
        NoRoom why{};
        if (!host::NoRoomReason(word_index, why)) {
            host::ErrorLine(name + ": not stored: no room on the card, or no card");
        } else if (why == NoRoom::kDirectoryFull) {
            host::ErrorLine(name + ": not stored: the directory is full (32 samples); '" +
                            host::ProgramName() + " -C' clears it");
        } else if (why == NoRoom::kMemoryFull) {
            host::ErrorLine(name + ": not stored: card memory is full; '" + host::ProgramName() +
                            " -C' clears it");
        } else {
            host::ErrorLine(name + ": not stored: no card found");
        }
    }
    Note(word_index, note != nullptr ? note->path : std::string(), true);
}

std::uint16_t FileRead(FileHandle file, std::uint8_t* buffer, std::uint16_t count) {
    const int fd = Descriptor(file);
    if (fd < 0) return 0;
    std::uint16_t total = 0;
    while (total < count) {
        const ssize_t got = ::read(fd, buffer + total, count - total);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        total = static_cast<std::uint16_t>(total + got);
    }
    file_positions[file] += total;
    return total;
}

void FileSeek(FileHandle file, std::uint32_t position) {
    const int fd = Descriptor(file);
    if (fd < 0) return;
    const off_t now = ::lseek(fd, static_cast<off_t>(position), SEEK_SET);
    if (now >= 0) file_positions[file] = now;
}

std::uint32_t FilePosition(FileHandle file) {
    if (Descriptor(file) < 0) return 0;
    return static_cast<std::uint32_t>(
        std::min<off_t>(file_positions[file], std::numeric_limits<std::uint32_t>::max()));
}

std::uint32_t FileSize(FileHandle file) {
    const int fd = Descriptor(file);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0) return 0;
    return static_cast<std::uint32_t>(
        std::min<off_t>(info.st_size, std::numeric_limits<std::uint32_t>::max()));
}

void FileClose(FileHandle file) {
    const int fd = Descriptor(file);
    if (fd < 0) return;
    ::close(fd);
    open_files[file] = -1;
}

std::string host::SampleFilePath(std::uint16_t word_index) {
    const WordNote* note = FindNote(word_index);
    if (note != nullptr && !note->path.empty()) return note->path;
    const std::string* word = host::OriginalWord(word_index);
    return word != nullptr ? *word : std::string("sample");
}

bool host::NamesRegularFile(const std::string& word) {
    std::string path = word;
    std::replace(path.begin(), path.end(), '\\', '/');
    if (!Exists(path)) {
        // The name regardless of case, in its directory as typed.
        const std::size_t slash = path.rfind('/');
        const std::string directory = slash == std::string::npos ? "" : path.substr(0, slash + 1);
        std::string found;
        const std::string name = path.substr(directory.size());
        const Variant variant = FindCaseVariant(directory, name, found);
        if (variant == Variant::kNone ||
            (variant == Variant::kCannotTell && !FindIgnoringCase(directory, name, found)))
            return false;
        path = directory + found;
    }
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace platform

bool platform::host::AnySampleNotStored() {
    return platform::any_not_stored;
}
