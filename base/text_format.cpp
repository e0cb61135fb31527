// printf-style formatting into fixed buffers: integers with std::to_chars, fixed-point
// doubles with exact integer arithmetic.
#include "base/text_format.h"

#include <array>
#include <charconv>
#include <cstdint>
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

// %f without the C library: the double's exact binary value, times 10^precision, rounded
// half to even to an integer, as the C library rounds it. The integer is held in 32-bit
// limbs (no 128-bit type on the vehicle), so no table of powers is needed.
namespace {

// An unsigned integer of up to 40 limbs, least significant first: room for any finite
// double times 10^max_fixed_precision. `size` counts the limbs in use (the top one is
// non-zero); 0 is the value 0.
struct wide_int {
    std::array<uint32_t, 40> limb;
    size_t size = 0;
};

constexpr int max_fixed_precision = 60;
constexpr std::array<uint32_t, 10> powers_of_ten = {1,      10,      100,      1000,      10000,
                                                     100000, 1000000, 10000000, 100000000, 1000000000};

void drop_top_zeros(wide_int& w) {
    while (w.size > 0 && w.limb[w.size - 1] == 0) w.size--;
}

void multiply(wide_int& w, uint32_t factor) {
    uint32_t carry = 0;
    for (size_t i = 0; i < w.size; i++) {
        uint64_t t = uint64_t{w.limb[i]} * factor + carry;
        w.limb[i] = static_cast<uint32_t>(t);
        carry = static_cast<uint32_t>(t >> 32);
    }
    if (carry != 0 && w.size < w.limb.size()) w.limb[w.size++] = carry;
}

void multiply_by_power_of_ten(wide_int& w, int power) {
    for (; power >= 9; power -= 9) multiply(w, powers_of_ten[9]);
    if (power > 0) multiply(w, powers_of_ten[static_cast<size_t>(power)]);
}

void shift_left(wide_int& w, unsigned bits) {
    if (w.size == 0) return;
    size_t limbs = bits / 32;
    unsigned rest = bits % 32;
    size_t size = w.size + limbs + 1;
    if (size > w.limb.size()) return;  // out of range: the caller's limits keep it out
    w.limb[size - 1] = 0;
    for (size_t i = w.size; i-- > 0;) {
        uint64_t t = uint64_t{w.limb[i]} << rest;
        w.limb[i + limbs + 1] |= static_cast<uint32_t>(t >> 32);
        w.limb[i + limbs] = static_cast<uint32_t>(t);
    }
    for (size_t i = 0; i < limbs; i++) w.limb[i] = 0;
    w.size = size;
    drop_top_zeros(w);
}

bool bit_at(const wide_int& w, unsigned bit) {
    size_t i = bit / 32;
    return i < w.size && (w.limb[i] >> (bit % 32) & 1) != 0;
}

// Whether any bit below `bit` is set.
bool any_bit_below(const wide_int& w, unsigned bit) {
    size_t whole = bit / 32;
    for (size_t i = 0; i < whole && i < w.size; i++)
        if (w.limb[i] != 0) return true;
    return whole < w.size && (w.limb[whole] & ((uint32_t{1} << (bit % 32)) - 1)) != 0;
}

void add_one(wide_int& w) {
    for (size_t i = 0; i < w.size; i++)
        if (++w.limb[i] != 0) return;
    if (w.size < w.limb.size()) w.limb[w.size++] = 1;
}

// w / 2^bits, rounded half to even.
void shift_right_rounding(wide_int& w, unsigned bits) {
    bool above_half = false, half = bits > 0 && bit_at(w, bits - 1);
    if (half) above_half = any_bit_below(w, bits - 1);
    size_t limbs = bits / 32;
    unsigned rest = bits % 32;
    if (limbs >= w.size) {
        w.size = 0;
    } else {
        for (size_t i = limbs; i < w.size; i++) {
            uint64_t pair = w.limb[i];
            if (i + 1 < w.size) pair |= uint64_t{w.limb[i + 1]} << 32;
            w.limb[i - limbs] = static_cast<uint32_t>(pair >> rest);
        }
        w.size -= limbs;
        drop_top_zeros(w);
    }
    if (half && (above_half || bit_at(w, 0))) add_one(w);
}

// w / divisor, returning the remainder.
uint32_t divide(wide_int& w, uint32_t divisor) {
    uint64_t remainder = 0;
    for (size_t i = w.size; i-- > 0;) {
        uint64_t t = remainder << 32 | w.limb[i];
        w.limb[i] = static_cast<uint32_t>(t / divisor);
        remainder = t % divisor;
    }
    drop_top_zeros(w);
    return static_cast<uint32_t>(remainder);
}

// The digits of a scaled value, written backwards from the end of `room`, with the
// point `precision` digits from the right and at least one digit in front of it.
struct backward_digits {
    std::span<char> room;
    size_t start;  // the text is room[start, room.size())
    int written;   // digits so far
    int precision;
};

void put_digit(backward_digits& d, uint32_t digit) {
    if (d.start < 3) return;  // never reached: the room holds the longest text and its sign
    if (d.written == d.precision && d.precision > 0) d.room[--d.start] = '.';
    d.room[--d.start] = static_cast<char>('0' + digit);
    d.written++;
}

// As "%.*f" with this precision writes v, into the end of room; the length, or 0 when
// the C library has to do it (infinity, NaN, a precision beyond max_fixed_precision).
// 400 bytes hold any finite double at any precision accepted.
size_t fixed_text(std::span<char, 400> room, double v, int precision) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    unsigned biased = static_cast<unsigned>(bits >> 52) & 0x7ff;
    uint64_t mantissa = bits & ((uint64_t{1} << 52) - 1);
    if (biased == 0x7ff || precision > max_fixed_precision) return 0;
    int exponent = biased == 0 ? -1074 : static_cast<int>(biased) - 1075;
    if (biased != 0) mantissa |= uint64_t{1} << 52;

    // v * 10^precision = mantissa * 10^precision * 2^exponent
    wide_int w;
    w.limb[0] = static_cast<uint32_t>(mantissa);
    w.limb[1] = static_cast<uint32_t>(mantissa >> 32);
    w.size = 2;
    drop_top_zeros(w);
    multiply_by_power_of_ten(w, precision);
    if (exponent >= 0) shift_left(w, static_cast<unsigned>(exponent));
    else shift_right_rounding(w, static_cast<unsigned>(-exponent));

    backward_digits d{room, room.size(), 0, precision};
    while (w.size > 1 || (w.size == 1 && w.limb[0] >= powers_of_ten[9])) {
        uint32_t group = divide(w, powers_of_ten[9]);
        for (int i = 0; i < 9; i++, group /= 10) put_digit(d, group % 10);
    }
    uint32_t top = w.size == 1 ? w.limb[0] : 0;
    do {
        put_digit(d, top % 10);
        top /= 10;
    } while (top != 0);
    while (d.written <= precision) put_digit(d, 0);
    if (bits >> 63) room[--d.start] = '-';
    return room.size() - d.start;
}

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
        // remove_prefix, unlike substr, has no range check that would link in the C++
        // runtime's exception machinery.
        std::string_view sign = body.starts_with('-') ? "-" : "";
        std::string_view digits = body;
        digits.remove_prefix(sign.size());
        text_put(out, sign);
        put_repeated(out, '0', pad);
        text_put(out, digits);
    } else {
        put_repeated(out, ' ', pad);
        text_put(out, body);
    }
}

// False when the conversion needs the C library after all (an integer precision, an
// infinity or NaN, a float precision beyond max_fixed_precision).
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
        size_t n = fixed_text(digits, v, c.precision >= 0 ? c.precision : 6);
        if (n == 0) return false;
        put_field(out, c, std::string_view(digits + sizeof digits - n, n), true);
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
