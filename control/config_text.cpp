// The stored configuration text's form and its line-by-line updates.
#include "control/config_text.h"

#include <cstring>
#include <string_view>

#include "base/text.h"
#include "control/control_state.h"

void normalise_config_text(control_state& control) {
    char* text = control.stored_config_text.data();
    int count = control.config_text_count;
    int out = 0;
    for (int i = 0; i < count; i++) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\t') {
            text[out++] = ' ';
        } else if (c == '\r') {
            // CR LF keeps only its LF, which the next byte supplies; a lone CR is a line end.
            if (i + 1 < count && text[i + 1] == '\n') continue;
            text[out++] = '\n';
        } else if (c == '\n' || c >= 0x20) {
            text[out++] = static_cast<char>(c);
        }
    }
    if (out == 0) {
        control.config_text_count = 0;
        return;
    }
    if (text[out - 1] == '\n') {
        out--;
    } else if (out == config_text_capacity) {
        out--;  // only a count without its final NUL could get here; keep the buffer
    }
    text[out] = '\0';
    control.config_text_count = out + 1;
}

// Writes "key = value" (no terminator) at dst.
static void write_line(char* dst, std::string_view key, std::string_view value) {
    std::memcpy(dst, key.data(), key.size());
    std::memcpy(dst + key.size(), " = ", 3);
    std::memcpy(dst + key.size() + 3, value.data(), value.size());
}

// The key of a "key = value" line: the text before its first '=', without the spaces
// around it. A line without '=' has no key.
static bool line_key(std::string_view line, std::string_view* key) {
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) return false;
    std::string_view k = line.substr(0, eq);
    while (!k.empty() && k.front() == ' ') k.remove_prefix(1);
    while (!k.empty() && k.back() == ' ') k.remove_suffix(1);
    *key = k;
    return true;
}

// The start of the first line whose key is exactly key, or -1; *line_end gets its end.
// "control:outdoor" does not match the line of "control:outdoor_euler_angle_max".
static int find_line(const char* text, int count, std::string_view key, int* line_end) {
    int i = 0;
    while (i < count) {
        if (static_cast<unsigned char>(text[i]) < 0x20) {
            i++;
            continue;
        }
        int start = i;
        while (i < count && static_cast<unsigned char>(text[i]) >= 0x20) i++;
        std::string_view found;
        if (line_key(std::string_view(text + start, static_cast<size_t>(i - start)), &found) && found == key) {
            *line_end = i;
            return start;
        }
    }
    return -1;
}

void update_config_text(control_state& control, const char* key, const char* value) {
    if (text_equals(key, "custom:session_id") && text_equals(value, "-all")) return;
    std::string_view k(key), v(value);
    char* text = control.stored_config_text.data();
    int count = control.config_text_count;
    long line_length = static_cast<long>(k.size() + 3 + v.size());

    int line_end = 0;
    int start = find_line(text, count, k, &line_end);
    if (start >= 0) {
        long d = line_length - (line_end - start);
        if (count + d < 0 || count + d > config_text_capacity) return;
        if (d != 0) std::memmove(text + line_end + d, text + line_end, static_cast<size_t>(count - line_end));
        count += static_cast<int>(d);
        write_line(text + start, k, v);
        // The old line's terminator moved to right after the new line, unless the
        // line ran to the end of the counted text.
        int after = start + static_cast<int>(line_length);
        if (after < count) text[after] = '\n';
        text[count - 1] = '\0';
        control.config_text_count = count;
        return;
    }
    if (count + line_length >= config_text_capacity) return;
    if (count == 0) {
        write_line(text, k, v);
        text[line_length] = '\0';
        control.config_text_count = static_cast<int>(line_length) + 1;
        return;
    }
    // Over the final NUL: LF, the line, and a new NUL.
    text[count - 1] = '\n';
    write_line(text + count, k, v);
    text[count + line_length] = '\0';
    control.config_text_count = count + static_cast<int>(line_length) + 1;
}
