// printf-style formatting with std::to_chars into fixed buffers.
#include "base/text_format.h"

#include <charconv>
#include <cstdio>
#include <cstring>

text_out text_out_over(std::span<char> buffer) {
    text_out out{buffer, 0};
    if (!buffer.empty()) buffer[0] = '\0';
    return out;
}

// Bytes that do not fit are counted but not written; the NUL follows what was written.
// Most pieces are short (a name, a comma, a number): for those a plain loop beats the
// call to memcpy.
void text_put(text_out& out, std::string_view text) {
    size_t size = out.buffer.size();
    if (out.length + 1 < size) {
        size_t room = size - 1 - out.length;
        size_t n = text.size() < room ? text.size() : room;
        char* to = out.buffer.data() + out.length;
        if (n > 16) {
            std::memcpy(to, text.data(), n);
        } else {
            for (size_t i = 0; i < n; i++) to[i] = text[i];
        }
        to[n] = '\0';
    }
    out.length += text.size();
}

void text_put(text_out& out, char c) {
    if (out.length + 1 < out.buffer.size()) {
        out.buffer[out.length] = c;
        out.buffer[out.length + 1] = '\0';
    }
    out.length++;
}

static void put_repeated(text_out& out, char c, size_t count) {
    for (size_t i = 0; i < count; i++) text_put(out, c);
}

void text_put_int(text_out& out, long long value) {
    char digits[24];
    auto r = std::to_chars(digits, digits + sizeof digits, value);
    text_put(out, std::string_view(digits, static_cast<size_t>(r.ptr - digits)));
}

void text_put_uint(text_out& out, unsigned long long value) {
    char digits[24];
    auto r = std::to_chars(digits, digits + sizeof digits, value);
    text_put(out, std::string_view(digits, static_cast<size_t>(r.ptr - digits)));
}

int text_length(const text_out& out) { return static_cast<int>(out.length); }

namespace {

// va_list cannot be passed on by reference portably; a copy in a struct can.
struct arg_list {
    va_list ap;
};

struct conversion {
    bool left = false;  // '-'
    bool zero = false;  // '0'
    int width = 0;
    int precision = -1;  // none
    char type = 0;
};

// Reads "%[-0][width][.precision]type" after the '%'; false for anything else.
bool read_conversion(const char*& p, conversion& c, arg_list& args) {
    for (;; p++) {
        if (*p == '-') c.left = true;
        else if (*p == '0') c.zero = true;
        else break;
    }
    if (*p == '*') {
        c.width = va_arg(args.ap, int);
        if (c.width < 0) {
            c.left = true;
            c.width = -c.width;
        }
        p++;
    } else {
        while (*p >= '0' && *p <= '9') c.width = c.width * 10 + (*p++ - '0');
    }
    if (*p == '.') {
        p++;
        c.precision = 0;
        if (*p == '*') {
            c.precision = va_arg(args.ap, int);
            p++;
        } else {
            while (*p >= '0' && *p <= '9') c.precision = c.precision * 10 + (*p++ - '0');
        }
    }
    c.type = *p;
    switch (c.type) {
    case 'd': case 'i': case 'u': case 'x': case 'X': case 'c': case 's': case 'f': case '%':
        p++;
        return true;
    default:
        return false;
    }
}

// A field padded to its width: spaces in front (or behind, with '-'), or zeros between
// the sign and the digits, as printf pads numbers with '0'.
void put_field(text_out& out, const conversion& c, std::string_view body, bool zero_pad) {
    size_t width = static_cast<size_t>(c.width);
    size_t pad = body.size() < width ? width - body.size() : 0;
    if (c.left) {
        text_put(out, body);
        put_repeated(out, ' ', pad);
    } else if (zero_pad && c.zero) {
        size_t sign = !body.empty() && body[0] == '-' ? 1 : 0;
        text_put(out, body.substr(0, sign));
        put_repeated(out, '0', pad);
        text_put(out, body.substr(sign));
    } else {
        put_repeated(out, ' ', pad);
        text_put(out, body);
    }
}

// False when the conversion needs the C library after all (an integer precision, a
// float too long for the local buffer).
bool put_conversion(text_out& out, const conversion& c, arg_list& args) {
    char digits[400];
    std::to_chars_result r{};
    switch (c.type) {
    case '%':
        text_put(out, '%');
        return true;
    case 'c': {
        char ch = static_cast<char>(va_arg(args.ap, int));
        put_field(out, c, std::string_view(&ch, 1), false);
        return true;
    }
    case 's': {
        const char* text = va_arg(args.ap, const char*);
        size_t n = c.precision >= 0 ? strnlen(text, static_cast<size_t>(c.precision)) : std::strlen(text);
        put_field(out, c, std::string_view(text, n), false);
        return true;
    }
    case 'd':
    case 'i':
        if (c.precision >= 0) return false;
        r = std::to_chars(digits, digits + sizeof digits, va_arg(args.ap, int));
        break;
    case 'u':
        if (c.precision >= 0) return false;
        r = std::to_chars(digits, digits + sizeof digits, va_arg(args.ap, unsigned));
        break;
    case 'x':
    case 'X':
        if (c.precision >= 0) return false;
        r = std::to_chars(digits, digits + sizeof digits, va_arg(args.ap, unsigned), 16);
        if (c.type == 'X')
            for (char* d = digits; d < r.ptr; d++)
                if (*d >= 'a' && *d <= 'f') *d = static_cast<char>(*d - 'a' + 'A');
        break;
    case 'f': {
        double v = va_arg(args.ap, double);
        r = std::to_chars(digits, digits + sizeof digits, v, std::chars_format::fixed,
                          c.precision >= 0 ? c.precision : 6);
        if (r.ec != std::errc{}) return false;
        bool finite = (digits[0] >= '0' && digits[0] <= '9') || (digits[1] >= '0' && digits[1] <= '9');
        put_field(out, c, std::string_view(digits, static_cast<size_t>(r.ptr - digits)), finite);
        return true;
    }
    default:
        return false;
    }
    put_field(out, c, std::string_view(digits, static_cast<size_t>(r.ptr - digits)), true);
    return true;
}

}  // namespace

int text_vformat(char* buffer, size_t size, const char* format, va_list args) {
    va_list again;
    va_copy(again, args);
    arg_list list;
    va_copy(list.ap, args);
    text_out out = text_out_over(std::span<char>(buffer, size));
    const char* p = format;
    bool whole = true;
    while (*p) {
        const char* literal = p;
        while (*p && *p != '%') p++;
        text_put(out, std::string_view(literal, static_cast<size_t>(p - literal)));
        if (*p == '\0') break;
        p++;
        conversion c;
        if (!read_conversion(p, c, list) || !put_conversion(out, c, list)) {
            whole = false;
            break;
        }
    }
    int n = whole ? text_length(out) : vsnprintf(buffer, size, format, again);
    va_end(list.ap);
    va_end(again);
    return n;
}

int text_format(char* out, size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = text_vformat(out, size, format, args);
    va_end(args);
    return n;
}
