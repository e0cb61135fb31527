// AT text primitives and the field splitter.
#include "base/text.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <system_error>

int text_equals(const char* a, const char* b) {
    return std::strcmp(a, b) == 0 ? 1 : 0;
}

const char* text_after_prefix(const char* prefix, const char* text) {
    while (*prefix) {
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
    return n > 0 ? dst + n : dst;
}

// One pair of enclosing quotes comes off a field that ends at end (its terminator);
// the scan has passed the field, so its bytes are not looked at again.
static char* strip_quotes(char* field, char* end) {
    if (*field != '"') return field;
    field++;
    if (end > field && end[-1] == '"') end[-1] = '\0';
    return field;
}

// AT*CONFIG=12,"general:name","a,b" -> CONFIG | 12 | general:name | a,b
// One pass: each field is closed, and its quotes stripped, at the separator after it.
int split_fields(char* text, std::span<char*> fields) {
    int max = static_cast<int>(fields.size());
    char* p = text;
    while (*p && *p != '=' && *p != ',') p++;
    if (!*p || max < 2) {
        fields[0] = strip_quotes(text, p + std::strlen(p));
        return 1;
    }
    *p = '\0';
    fields[0] = strip_quotes(text, p);
    int count = 1;
    char* start = ++p;
    bool quoted = false;
    for (; *p && count + 1 < max; p++) {
        if (*p == '"') {
            quoted = !quoted;
        } else if (*p == ',' && !quoted) {
            *p = '\0';
            fields[static_cast<size_t>(count++)] = strip_quotes(start, p);
            start = p + 1;
        }
    }
    // The last field: the rest of the text, commas included once the count is full.
    fields[static_cast<size_t>(count++)] = strip_quotes(start, p + std::strlen(p));
    return count;
}

static bool is_c_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// White space, then at most one sign; returns where the number proper begins.
static const char* skip_space_and_sign(const char* text, bool& negative) {
    while (is_c_space(*text)) text++;
    negative = *text == '-';
    if (*text == '-' || *text == '+') text++;
    return text;
}

const char* text_to_long(const char* text, long& value, bool& out_of_range) {
    bool negative = false;
    const char* digits = skip_space_and_sign(text, negative);
    const char* end = digits;
    while (*end >= '0' && *end <= '9') end++;
    out_of_range = false;
    value = 0;
    if (end == digits) return text;  // no digits: nothing is read
    unsigned long magnitude = 0;
    auto r = std::from_chars(digits, end, magnitude);
    unsigned long limit = negative ? 0ul - static_cast<unsigned long>(LONG_MIN) : static_cast<unsigned long>(LONG_MAX);
    if (r.ec != std::errc{} || magnitude > limit) {
        out_of_range = true;
        value = negative ? LONG_MIN : LONG_MAX;
    } else {
        value = negative ? static_cast<long>(0ul - magnitude) : static_cast<long>(magnitude);
    }
    return end;
}

// Whether a decimal number too far out for a double lies above it (else below): the
// power of ten of its first non-zero digit, plus its exponent, is positive.
static bool beyond_the_largest(const char* digits, const char* end) {
    const char* p = digits;
    long power = -1;
    bool seen = false;
    for (; p < end && *p != '.' && *p != 'e' && *p != 'E'; p++) {
        if (*p != '0') seen = true;
        if (seen) power++;
    }
    if (!seen && p < end && *p == '.') {
        for (p++; p < end && *p == '0'; p++) power--;
    }
    while (p < end && *p != 'e' && *p != 'E') p++;
    long exponent = 0;
    if (p < end) {
        bool negative = false;
        const char* e = skip_space_and_sign(p + 1, negative);
        for (; e < end && exponent < 100000; e++) exponent = exponent * 10 + (*e - '0');
        if (negative) exponent = -exponent;
    }
    return power + exponent > 0;
}

const char* text_to_double(const char* text, double& value) {
    bool negative = false;
    const char* start = skip_space_and_sign(text, negative);
    value = 0.0;
    if (*start == '-' || *start == '+') return text;
    const char* last = start + std::strlen(start);
    std::chars_format format = std::chars_format::general;
    const char* digits = start;
    bool hex = start[0] == '0' && (start[1] == 'x' || start[1] == 'X');
    if (hex) {
        format = std::chars_format::hex;
        digits = start + 2;
        if (*digits == '-') return start + 1;  // from_chars would take a sign there; strtod reads the 0
    }
    double v = 0.0;
    auto r = std::from_chars(digits, last, v, format);
    if (r.ec == std::errc::invalid_argument) {
        if (!hex) return text;
        r.ptr = start + 1;  // "0x" without hex digits reads as the 0 in front of the x
        v = 0.0;
    } else if (r.ec == std::errc::result_out_of_range) {
        bool above = hex ? std::strpbrk(digits, "pP") == nullptr || !std::strchr(digits, '-')
                         : beyond_the_largest(digits, r.ptr);
        v = above ? HUGE_VAL : 0.0;
    }
    value = negative ? -v : v;
    return r.ptr;
}
