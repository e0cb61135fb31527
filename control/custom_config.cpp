// Reading a custom configuration file into the stored configuration text.
#include "control/custom_config.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string_view>

#include "base/os.h"
#include "base/text.h"
#include "base/variant.h"
#include "control/config_text.h"
#include "control/control_state.h"
#include "log/log.h"

// Section and key are joined here, and the file's path is built here first.
static constexpr int assembly_size = 128;
static constexpr int identifier_bytes = 8;

static const char* directory_for(char kind) {
    switch (kind) {
    case 'a': return "applis";
    case 'p': return "profiles";
    case 's': return "sessions";
    default: return nullptr;
    }
}

static bool identifier_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// The identifier comes from the client and becomes part of a path, so only the bytes
// that can name a file in that directory are taken: no '/', no "..", nothing empty.
static bool identifier_usable(const char* value) {
    int n = 0;
    for (; n < identifier_bytes && value[n] != '\0'; n++)
        if (!identifier_byte(value[n])) return false;
    return n > 0;
}

// Reads at most custom_file_max_bytes; returns the count, or -1 when the first read fails.
static int read_file(os_api& os, int fd, char* text) {
    int total = 0;
    while (total < custom_file_max_bytes) {
        ssize_t r = os.read_fd(fd, text + total, static_cast<size_t>(custom_file_max_bytes - total));
        if (r < 0) return total > 0 ? total : -1;
        if (r == 0) break;
        total += static_cast<int>(r);
    }
    return total;
}

// A line's text without its leading and trailing spaces, as [begin, end).
struct text_range {
    char* begin;
    char* end;
    size_t size() const { return static_cast<size_t>(end - begin); }
    std::string_view view() const { return {begin, size()}; }
};

static text_range trimmed(char* begin, char* end) {
    while (begin < end && *begin == ' ') begin++;
    while (end > begin && end[-1] == ' ') end--;
    return {begin, end};
}

// One entry line "key = value": joined with its section, applied when the whole key
// fits the assembly buffer. An over-long key is skipped, not cut, so that no other
// setting's line is ever changed by mistake; an entry without a key is skipped too.
static void apply_entry(control_state& control, bool has_section, std::string_view section, text_range line,
                        char* eq) {
    text_range key = trimmed(line.begin, eq);
    text_range value = trimmed(eq + 1, line.end);
    if (key.size() == 0) return;
    size_t full = has_section ? section.size() + 1 + key.size() : key.size();
    if (full >= static_cast<size_t>(assembly_size)) return;

    char assembled[assembly_size];
    if (has_section) {
        snprintf(assembled, sizeof assembled, "%.*s:%.*s", static_cast<int>(section.size()), section.data(),
                 static_cast<int>(key.size()), key.begin);
    } else {
        snprintf(assembled, sizeof assembled, "%.*s", static_cast<int>(key.size()), key.begin);
    }
    *value.end = '\0';  // over a trailing space or the line's terminator
    update_config_text(control, assembled, value.begin);
}

// Lines end at any byte below 0x20 or at the end of the text. Lines before the first
// "[section]" have no section; lines that are neither a header nor contain '=' are
// ignored. text has one spare byte after count.
static void apply_file_text(control_state& control, char* text, int count) {
    bool has_section = false;
    std::string_view section;
    int i = 0;
    while (i < count) {
        int start = i;
        while (i < count && static_cast<unsigned char>(text[i]) >= 0x20) i++;
        text_range line = trimmed(text + start, text + i);
        i++;  // past the terminator
        if (line.size() == 0) continue;
        std::string_view view = line.view();
        size_t close = view.rfind(']');
        size_t eq = view.find('=');
        if (view[0] == '[' && close != std::string_view::npos) {
            has_section = true;
            section = view.substr(1, close - 1);
        } else if (eq != std::string_view::npos) {
            apply_entry(control, has_section, section, line, line.begin + eq);
        }
    }
}

void load_custom_config_file(control_state& control, os_api& os, log_state& log, const char* key_rest,
                             const char* value) {
    if (value[0] == '-') return;
    std::string_view rest(key_rest);
    if (rest.size() < 3 || rest.substr(rest.size() - 3) != "_id") return;
    const char* directory = directory_for(rest[0]);
    if (directory == nullptr) return;

    char path[assembly_size];
    snprintf(path, sizeof path, "/data/custom.configs/%s/config.%.8s.ini", directory, value);
    int fd = -1;
    int count = 0;
    char* text = control.file_text.data();
    if (identifier_usable(value)) {
        fd = os.open_file(path, O_RDONLY, 0);
        if (fd >= 0) {
            count = read_file(os, fd, text);
            os.close_fd(fd);
        }
    }
    // pilot's record has the path in quotes, tether's the path as it stands.
    log_format(log, PROGRAM_TETHER ? "C4BF,%d,%d,%s" : "C4BF,%d,%d,'%s'", fd, count, path);
    if (count <= 0) return;
    apply_file_text(control, text, count);
}
