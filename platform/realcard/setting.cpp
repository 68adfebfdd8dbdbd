/*
 * Loads the administrator's setting file and weighs it against what the user asked for.
 * ReadSetting checks and reads the file and passes its text to ParseSetting, which fills a Setting
 * line by line. PlanBases then combines a Setting with ULTRASND and the search wish into the bases
 * to open, with a message for each wish it sets aside. Keys absent from the file leave the
 * caller's values in place. Parsing stops at the first bad line with earlier lines already stored,
 * so use the Setting only after a true result.
 */
#include "setting.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cp437.h"
#include "install_place.h"
#include "port_plan.h"

namespace platform::realcard {
namespace {

// The result is a view into `text`, not a copy. Counting \r as blank lets files with CRLF line
// ends read the same.
std::string_view Trim(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos) return {};
    const std::size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

std::optional<int> Seconds(std::string_view text) {
    // At most four digits keeps the sum at 9999 or below, so it cannot overflow. "0060" gives 60,
    // while "00060" is refused.
    if (text.empty() || text.size() > 4) return std::nullopt;
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value > kLongestWait_s) return std::nullopt;
    return value;
}

// A word of the file as the messages show names (control characters as code page 437 shows
// them), cut to what a line on a terminal can hold.
std::string ShownKey(std::string_view key) {
    constexpr std::size_t kLongest = 32;
    const std::string shown = host::ShownText(key);
    std::string cut;
    std::size_t characters = 0;
    for (const char c : shown) {
        // Bytes of the form 10xxxxxx continue a UTF-8 character, so the cut never splits one.
        // Exactly 32 characters come back whole; the 33rd brings the "...".
        const bool starts_character = (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        if (starts_character && ++characters > kLongest) return cut + "...";
        cut += c;
    }
    return cut;
}

}  // namespace

bool ParseSetting(std::string_view text, Setting& setting, std::string& error) {
    int number = 0;
    while (!text.empty()) {
        // Blank and comment lines count too, so the number in a message matches the one an editor
        // shows.
        ++number;
        const std::size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        // A # starts a comment anywhere in the line, even after a value; without one, substr takes
        // the whole line.
        line = Trim(line.substr(0, line.find('#')));
        if (line.empty()) continue;
        const std::size_t equals = line.find('=');
        const std::string_view key = Trim(line.substr(0, equals));
        // npos + 1 wraps to 0, so without this test a line lacking "=" would become its own value.
        const std::string_view value =
            equals == std::string_view::npos ? std::string_view{} : Trim(line.substr(equals + 1));
        const std::string where = "line " + std::to_string(number) + ": ";
        if (equals == std::string_view::npos) {
            error = where + "not a \"key = value\" line";
            return false;
        }
        // A repeated key is not an error: the last line wins.
        if (key == "base") {
            // UltrasndBase reads exactly three digits; nothing may follow them here.
            const std::string digits(value);
            // UltrasndBase needs a terminated string, which a view into the text is not, hence the
            // copy. The length test refuses "2405", which would otherwise pass as 240.
            const std::optional<std::uint16_t> base =
                digits.size() == 3 ? UltrasndBase(digits.c_str()) : std::nullopt;
            if (!base) {
                error = where + "base must be one of 200, 210, ... 2A0";
                return false;
            }
            setting.base = base;
        } else if (key == "search") {
            if (value != "yes" && value != "no") {
                error = where + "search must be yes or no";
                return false;
            }
            setting.search = value == "yes";
        } else if (key == "wait") {
            const std::optional<int> seconds = Seconds(value);
            if (!seconds) {
                error = where + "wait must be a number of seconds from 0 to 3600";
                return false;
            }
            setting.wait_s = *seconds;
        } else {
            error = where + "unknown key \"" + ShownKey(key) + "\"";
            return false;
        }
    }
    return true;
}

BasePlan PlanBases(const char* ultrasnd, bool search, const Setting& setting, bool runs_as_root) {
    BasePlan plan;
    if (setting.base) {
        // The administrator's base stands against everything: --search, and ULTRASND, which is
        // the user's word.
        if (search)
            plan.messages.push_back(
                "--search is not used: the administrator's setting names base " +
                HexPort(*setting.base));
        const std::optional<std::uint16_t> named = UltrasndBase(ultrasnd);
        // No message when ULTRASND names the same base or no usable one, as nothing is then set
        // aside.
        if (named && *named != *setting.base)
            plan.messages.push_back("base " + HexPort(*named) +
                                    " of ULTRASND is not opened: the administrator's setting "
                                    "names base " +
                                    HexPort(*setting.base));
        plan.bases = {*setting.base};
        return plan;
    }
    // Either the setting or root is enough to allow the search. When it is refused and ULTRASND
    // names no usable base, the plan ends up with no bases.
    if (search && !setting.search && !runs_as_root) {
        plan.messages.push_back(
            "--search is for root alone unless the administrator's setting allows it (see "
            "realcard(1)); only the card's base is opened");
        search = false;
    }
    plan.bases = BasesToOpen(ultrasnd, search);
    return plan;
}

bool ReadSetting(const std::string& path, Setting& setting, std::string& error,
                 unsigned also_trusted_uid) {
    // O_NOFOLLOW refuses a symbolic link as the last part of the path. O_NONBLOCK keeps open from
    // waiting on a FIFO that has no writer, before the file type can be tested.
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    // A missing file is a valid case: `setting` stays as the caller passed it.
    if (fd < 0 && errno == ENOENT) return true;
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    std::string text;
    struct stat info {};
    bool read_all = OnlyRootChangesFile(path, error, also_trusted_uid);
    // fstat asks about the open descriptor, so the answer concerns the very file that is read
    // below.
    if (read_all && (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))) {
        error = path + " is not a regular file";
        read_all = false;
    }
    char buffer[4096];
    while (read_all) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error = path + ": " + std::strerror(errno);
            read_all = false;
        } else if (got == 0) {
            break;
        } else if (text.size() + static_cast<std::size_t>(got) > 65536) {
            // Tested before appending, so `text` never exceeds 65536 bytes; a file of exactly that
            // size is accepted.
            error = path + " is too long for a setting";
            read_all = false;
        } else {
            text.append(buffer, static_cast<std::size_t>(got));
        }
    }
    // Failures above clear read_all instead of returning, so that every path closes the descriptor
    // here.
    close(fd);
    if (!read_all) return false;
    if (!ParseSetting(text, setting, error)) {
        error = path + ", " + error;
        return false;
    }
    return true;
}

}  // namespace platform::realcard
