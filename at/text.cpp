// AT text primitives and the field splitter.
#include "at/text.h"

#include <cstring>

// Returns 1 for equal texts, the opposite sense of strcmp's 0.
int text_equals(const char* a, const char* b) {
    return std::strcmp(a, b) == 0 ? 1 : 0;
}

const char* text_after_prefix(const char* prefix, const char* text) {
    while (*prefix) {
        // A text shorter than the prefix fails here at its NUL, so nothing past its end is read.
        if (*prefix != *text) return nullptr;
        prefix++;
        text++;
    }
    return text;
}

char* text_after_prefix(const char* prefix, char* text) {
    const char* rest = text_after_prefix(prefix, static_cast<const char*>(text));
    return rest ? text + (rest - text) : nullptr;
}

char* text_copy_bounded(const char* src, char* dst, int n) {
    for (int i = 0; i < n; i++) {
        dst[i] = src[i];
        if (src[i] == '\0') return dst + i;
    }
    // No NUL is written when src has n or more characters: "abcdef" with n = 3 stores "abc" and
    // returns dst + 3, where the caller must supply the terminator.
    return n > 0 ? dst + n : dst;
}

static void strip_quotes(char*& field) {
    if (*field != '"') return;
    field++;
    size_t len = std::strlen(field);
    // A lone quote leaves an empty field, hence the length check.
    if (len > 0 && field[len - 1] == '"') field[len - 1] = '\0';
}

// AT*CONFIG=12,"general:name","a,b" -> CONFIG | 12 | general:name | a,b
int split_fields(char* text, std::span<char*> fields) {
    int max = static_cast<int>(fields.size());
    int count = 1;
    fields[0] = text;
    char* p = text;
    while (*p && *p != '=' && *p != ',') p++;
    if (*p && max >= 2) {
        *p++ = '\0';
        fields[count++] = p;
        bool quoted = false;
        // Stops once fields is full, so the last field keeps its commas: "A=1,2" with two fields
        // gives A and 1,2.
        for (; *p && count < max; p++) {
            if (*p == '"') {
                quoted = !quoted;
            } else if (*p == ',' && !quoted) {
                *p = '\0';
                fields[count++] = p + 1;
            }
        }
    }
    // Quotes come off last, when each field has its own NUL for strlen.
    for (int i = 0; i < count; i++) strip_quotes(fields[static_cast<size_t>(i)]);
    return count;
}
