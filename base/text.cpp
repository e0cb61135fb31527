// AT text primitives and the field splitter.
#include "base/text.h"

#include <cerrno>
#include <cfloat>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdlib>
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

// The powers of ten that a double holds exactly.
constexpr double exact_powers_of_ten[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                          1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The fast path below leans on each double operation rounding once, to double.
static_assert(FLT_EVAL_METHOD == 0, "double arithmetic must not be carried out in a wider type");

// A decimal number read digit by digit: mantissa * 10^scale.
struct plain_decimal {
    uint64_t mantissa = 0;
    int significant = 0;  // digits in the mantissa, from the first non-zero one
    int scale = 0;        // the power of ten of the mantissa's last digit
    bool digits = false;  // whether there was any digit before the exponent
};

static void take_digit(plain_decimal& d, char c) {
    d.digits = true;
    if (d.mantissa == 0 && c == '0') return;
    d.mantissa = d.mantissa * 10 + static_cast<unsigned>(c - '0');
    d.significant++;
}

// Digits, a point with more digits, then an exponent if one follows; returns the end.
// Stops early past 19 significant digits, which the caller leaves to strtod.
static const char* read_decimal(const char* p, plain_decimal& d) {
    for (; *p >= '0' && *p <= '9' && d.significant <= 19; p++) take_digit(d, *p);
    if (*p == '.') {
        for (p++; *p >= '0' && *p <= '9' && d.significant <= 19; p++, d.scale--) take_digit(d, *p);
    }
    if (!d.digits || (*p != 'e' && *p != 'E')) return p;
    bool minus = p[1] == '-';
    const char* e = p + (p[1] == '-' || p[1] == '+' ? 2 : 1);
    if (*e < '0' || *e > '9') return p;  // "1e", "1e+": the number ends before the e
    int exponent = 0;
    for (; *e >= '0' && *e <= '9'; e++)
        if (exponent < 100000) exponent = exponent * 10 + (*e - '0');
    d.scale += minus ? -exponent : exponent;
    return e;
}

// A plain decimal number whose significant digits fit in 2^53 and whose power of ten
// is at most 22 is one exact double times or divided by another: the one correctly
// rounded operation gives the nearest double, as strtod does. Everything else (long or
// huge numbers, hex, "inf", "nan", no number at all) goes to strtod itself; this
// program never sets a locale, so strtod reads it in the "C" locale. errno stays as it
// was on either path.
const char* text_to_double(const char* text, double& value) {
    bool negative = false;
    const char* start = skip_space_and_sign(text, negative);
    plain_decimal d;
    const char* end = read_decimal(start, d);
    bool hex = start[0] == '0' && (start[1] == 'x' || start[1] == 'X');
    if (d.mantissa == 0) d.scale = 0;  // zero at any power of ten
    if (d.digits && !hex && d.significant <= 19 && d.mantissa <= (uint64_t{1} << 53) && d.scale >= -22 &&
        d.scale <= 22) {
        double v = static_cast<double>(d.mantissa);
        if (d.scale > 0) v *= exact_powers_of_ten[d.scale];
        else if (d.scale < 0) v /= exact_powers_of_ten[-d.scale];
        value = negative ? -v : v;
        return end;
    }
    int saved = errno;
    char* read_to = nullptr;
    value = std::strtod(text, &read_to);
    errno = saved;
    return read_to;
}

void printable_word(const char* word, std::span<char> out) {
    if (out.empty()) return;
    size_t i = 0;
    for (; word[i] != '\0' && i + 1 < out.size(); i++) {
        auto c = static_cast<unsigned char>(word[i]);
        out[i] = c >= 0x20 && c < 0x7f && c != '"' ? static_cast<char>(c) : '?';
    }
    out[i] = '\0';
}
