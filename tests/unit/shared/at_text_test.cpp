// AT text primitives and the field splitter.
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/text.h"

namespace {

// The text is taken by value because split_fields writes terminators into it, and the pointers it
// returns lead into that copy. The fields are therefore copied into strings before the copy goes
// out of scope. The size of the pointer vector, max, is the limit on the number of fields.
std::vector<std::string> split(std::string text, size_t max) {
    std::vector<char*> fields(max);
    int n = split_fields(text.data(), fields);
    std::vector<std::string> out;
    for (int i = 0; i < n; i++) out.emplace_back(fields[static_cast<size_t>(i)]);
    return out;
}

TEST(FieldSplitter, SplitsNamesNumbersAndQuotedValues) {
    struct row {
        std::string text;
        size_t max;
        std::vector<std::string> fields;
    };
    // The first separator may be '=' or ','; a later '=' stays in its field, as in x=y. When the
    // slots run out the last field keeps the rest uncut: RX,1,2,3,4 with 3 slots ends in "2,3,4".
    // Quotes are stripped only from a field that opens with one, so close" keeps its mark, while a
    // lone quote becomes an empty field. Even an empty text counts as one field.
    const row rows[] = {
        {"CONFIG=12,\"general:ssid\",\"a,b\"", 8, {"CONFIG", "12", "general:ssid", "a,b"}},
        {"COMWDG=7", 8, {"COMWDG", "7"}},
        {"COMWDG", 8, {"COMWDG"}},
        {"RX,1,2,3,4", 3, {"RX", "1", "2,3,4"}},
        {"RX=1,2", 8, {"RX", "1", "2"}},
        {"RX,1,2", 8, {"RX", "1", "2"}},
        {"A=\"open,x", 8, {"A", "open,x"}},
        {"A=close\"", 8, {"A", "close\""}},
        {"A=\"", 8, {"A", ""}},
        {"A=x=y,\"q\"", 8, {"A", "x=y", "q"}},
        {"", 8, {""}},
        {"A=", 8, {"A", ""}},
        {"A=1,,2", 8, {"A", "1", "", "2"}},
    };
    for (const auto& r : rows) EXPECT_EQ(split(r.text, r.max), r.fields) << r.text;
}

TEST(TextPrimitives, EqualsAndPrefix) {
    EXPECT_EQ(text_equals("", ""), 1);
    EXPECT_EQ(text_equals("REF", "REF"), 1);
    EXPECT_EQ(text_equals("REF", "REFX"), 0);
    const char* text = "REFX=1";
    EXPECT_EQ(text_after_prefix("", text), text);
    // On a match the result points just past the prefix, so a caller can go on reading from there;
    // a mismatch gives a null pointer.
    EXPECT_EQ(text_after_prefix("REF", text), text + 3);
    EXPECT_EQ(text_after_prefix("REFY", text), nullptr);
    // This prefix is one character longer than the text, so the comparison has to fail at the
    // text's terminator and not run past it.
    EXPECT_EQ(text_after_prefix("REFX=1+", text), nullptr);
}

TEST(TextPrimitives, BoundedCopyStopsAtTheLimitWithoutATerminator) {
    std::array<char, 64> dst{};
    std::string src(40, 'k');
    // The source has 40 characters and the limit is 31, so the copy ends on the limit and the
    // returned pointer is the place where a terminator would go.
    char* end = text_copy_bounded(src.c_str(), dst.data(), 31);
    EXPECT_EQ(end, dst.data() + 31);
    EXPECT_EQ(dst[31], '\0');  // only because the destination was cleared
    EXPECT_EQ(std::string(dst.data()), std::string(31, 'k'));

    // The fill makes every write visible: "abc" puts its terminator at index 3, and the 'x' at
    // index 4 shows that the rest is not padded up to the limit.
    dst.fill('x');
    end = text_copy_bounded("abc", dst.data(), 10);
    EXPECT_EQ(end, dst.data() + 3);
    EXPECT_EQ(*end, '\0');
    EXPECT_EQ(dst[4], 'x');

    // The limit is signed, and zero or less copies nothing and returns the destination itself.
    EXPECT_EQ(text_copy_bounded("abc", dst.data(), 0), dst.data());
    EXPECT_EQ(text_copy_bounded("abc", dst.data(), -4), dst.data());
}

}  // namespace

namespace {

// The same value as strtod, bit for bit (any NaN with the same sign), and the same end.
void expect_read_as_strtod(const std::string& t) {
    char* end = nullptr;
    double expected = std::strtod(t.c_str(), &end);
    // A start value that no field yields by default: where strtod converts nothing it returns 0,
    // and the reader must store that 0 as well, or the -99 shows up in the comparison.
    double got = -99.0;
    EXPECT_EQ(text_to_double(t.c_str(), got), end) << '"' << t << '"';
    // The bits are compared because == would accept 0.0 for -0.0.
    uint64_t a, b;
    std::memcpy(&a, &expected, sizeof a);
    std::memcpy(&b, &got, sizeof b);
    // A NaN may carry different payload bits, as with nan(123), so only its being a NaN and its
    // sign are compared.
    if (!std::isnan(expected)) EXPECT_EQ(a, b) << '"' << t << '"';
    else EXPECT_TRUE(std::isnan(got) && std::signbit(got) == std::signbit(expected)) << '"' << t << '"';
}

// The locale-free readers against strtol and strtod over odd and ordinary fields: the
// same value (bit for bit) and the same end, so every caller's checks stay as they were.
TEST(NumberReaders, ReadWhatStrtolAndStrtodRead) {
    // Many of these fields end differently for the two readers: "0x10" in base 10 is 0 with the
    // end at the 'x', but strtod reads 16 and takes it all. Signs without digits must leave the
    // end at the start of the text, and "1e+" must fall back to the end of the 1.
    std::vector<std::string> texts = {
        "", " ", "0", "-0", "+0", "7", "-7", "+7", " 12", "\t-3", "12 ", "1,5", "-", "+", "+-1", "-+1", "--1",
        "500", "-1000", "00012", "0x10", "0x", "0X1p3", "0x.8", "0x-1", "0xg", "9223372036854775807",
        "9223372036854775808", "-9223372036854775808", "-9223372036854775809", "99999999999999999999999",
        "4807.038", "01131.000", "0.9", "545.4", "-33.8", ".5", "5.", ".", "e5", "1e5", "1E-5", "1e", "1e+",
        "1.5e-3x", "inf", "-INF", "Infinity", "infinit", "nan", "NaN", "-nan", "nan(123)", "nan(", "1e400",
        "-1e400", "1e-400", "2e-324", "4.9e-324", "1e-310", "0.000000000000000000000000000000001e-300",
        "100000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
        "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
        "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
        "00000000000000000000", "0x1p99999", "0x1p-99999", "12345678901234567890.5", " +4.25"};
    // The fixed seed gives the same texts on every run, so a failure can be repeated.
    std::mt19937 random(15);
    const char alphabet[] = "0123456789+-. eExXpPinfa,";
    for (int i = 0; i < 5000; i++) {
        std::string t;
        // Lengths run from 0 to 9, and the - 1 keeps the literal's terminator out of the drawn
        // characters.
        for (int n = static_cast<int>(random() % 10); n > 0; n--) t += alphabet[random() % (sizeof alphabet - 1)];
        texts.push_back(t);
    }
    for (const std::string& t : texts) {
        char* end = nullptr;
        long expected_long = std::strtol(t.c_str(), &end, 10);
        long got_long = -99;
        bool out_of_range = false;
        EXPECT_EQ(text_to_long(t.c_str(), got_long, out_of_range), end) << '"' << t << '"';
        EXPECT_EQ(got_long, expected_long) << '"' << t << '"';

        expect_read_as_strtod(t);
    }
}

// Decimals on either side of the limits of the quick reading (19 significant digits,
// 2^53, a power of ten of 22): digits, a point and an exponent drawn at random, the
// fields the NMEA sentences carry, and numbers that the formatter writes.
TEST(NumberReaders, DecimalsOfEveryLengthReadAsStrtod) {
    // 9007199254740993 is 2^53 + 1, halfway between two doubles, and rounds to the even one,
    // 9007199254740992. The two values near 1.797693134862315e308 lie on either side of overflow:
    // the one ending in 7 is finite, the one ending in 9 reads as infinity.
    std::vector<std::string> texts = {
        "9007199254740991", "9007199254740992", "9007199254740993", "9007199254740994", "18014398509481985",
        "1234567890123456789", "12345678901234567890", "0.1234567890123456789", "1e22", "1e23", "1e-22", "1e-23",
        "9007199254740992e22", "9007199254740993e-22", "4.9406564584124654e-324", "2.2250738585072014e-308",
        "1.7976931348623157e308", "1.7976931348623159e308", "0.000000000000000000000000000001", "000000000000000000000000001.5",
        "1.00000000000000000000000", "0e999999999999", "-0.0", "3.5e", "3.5e-", "4807.038", "01131.000",
        "-11.5166666", "545.4", "46.9", "0.9", "123519", "1e+0022", "1e-0022", "7.e3", "1.5E+3x"};
    std::mt19937_64 random(15);
    for (int i = 0; i < 20000; i++) {
        std::string t = random() % 4 == 0 ? "-" : "";
        int count = 1 + static_cast<int>(random() % 23);
        // The draw runs from -1 to count. With 3 digits, 0 puts the point before the first digit
        // and 2 before the last; 3 is never reached in the loop, so it also means no point.
        int point = static_cast<int>(random() % (count + 2)) - 1;  // -1: no point
        if (random() % 5 == 0) t += std::string(random() % 4, '0');
        for (int d = 0; d < count; d++) {
            if (d == point) t += '.';
            t += static_cast<char>('0' + random() % 10);
        }
        if (random() % 3 == 0) {
            t += random() % 2 ? 'e' : 'E';
            // Exponents run from -30 to 30, to fall on both sides of 22 in either direction.
            t += std::to_string(static_cast<int>(random() % 61) - 30);
        }
        texts.push_back(t);
    }
    for (int i = 0; i < 5000; i++) {
        uint64_t pattern = random();
        // The shift leaves 53 bits, which a double holds exactly, and ldexp then scales them by
        // 2^-90 to 2^-1, so the values stay below 2^52.
        double v = std::ldexp(static_cast<double>(pattern >> 11), static_cast<int>(pattern % 90) - 90);
        char text[64];
        for (const char* format : {"%.7f", "%.3f", "%.1f", "%.17g", "%a"}) {
            snprintf(text, sizeof text, format, v);
            texts.push_back(text);
        }
    }
    for (const std::string& t : texts) expect_read_as_strtod(t);

    // strtod says ERANGE for these; the reader leaves errno as it found it.
    for (const char* t : {"1e400", "1e-400", "0x1p99999", "1.5"}) {
        double v = 0;
        errno = 0;
        text_to_double(t, v);
        EXPECT_EQ(errno, 0) << t;
    }
}

}  // namespace

namespace {

// The splitter as it was first written (split, then strip every field with strlen),
// kept as the reference that the one-pass splitter must match on any text.
int reference_split(char* text, std::span<char*> fields) {
    // The span must hold at least one slot, since the first is written without a check.
    int max = static_cast<int>(fields.size());
    int count = 1;
    fields[0] = text;
    char* p = text;
    while (*p && *p != '=' && *p != ',') p++;
    // With a single slot nothing is cut: "a=b" comes back whole, separator included.
    if (*p && max >= 2) {
        *p++ = '\0';
        fields[count++] = p;
        bool quoted = false;
        // Cutting stops once the slots are full, which leaves the remaining commas in the last
        // field. A quote anywhere in a field flips the quoted state, not only one at its start.
        for (; *p && count < max; p++) {
            if (*p == '"') {
                quoted = !quoted;
            } else if (*p == ',' && !quoted) {
                *p = '\0';
                // The loop's own p++ steps over the terminator just written before *p is tested,
                // so a cut does not end the loop. A comma at the very end yields an empty last
                // field.
                fields[count++] = p + 1;
            }
        }
    }
    for (int i = 0; i < count; i++) {
        char*& field = fields[static_cast<size_t>(i)];
        if (*field != '"') continue;
        field++;
        size_t len = std::strlen(field);
        // The length test covers a field that was a lone quote, where len - 1 would wrap around.
        if (len > 0 && field[len - 1] == '"') field[len - 1] = '\0';
    }
    return count;
}

TEST(FieldSplitter, OnePassMatchesTheReferenceOnAnyText) {
    std::mt19937 random(15);
    // Commas are 3 of the 9 characters and quotes 2, so that short texts often hold empty fields
    // and unbalanced quotes.
    const char alphabet[] = "ab=,\"\",,1";
    for (int i = 0; i < 20000; i++) {
        std::string text;
        for (int n = static_cast<int>(random() % 14); n > 0; n--) text += alphabet[random() % (sizeof alphabet - 1)];
        for (size_t max : {1, 2, 3, 8}) {
            // Both splitters write into their text, so each gets its own copy. Comparing the
            // copies afterwards checks every terminator written, and the fields are compared as
            // offsets because the pointers lead into different buffers.
            std::string a = text, b = text;
            std::vector<char*> fa(max), fb(max);
            int na = split_fields(a.data(), fa);
            int nb = reference_split(b.data(), fb);
            ASSERT_EQ(na, nb) << '"' << text << "\" max " << max;
            ASSERT_EQ(a, b) << '"' << text << "\" max " << max;
            for (int k = 0; k < na; k++)
                ASSERT_EQ(fa[static_cast<size_t>(k)] - a.data(), fb[static_cast<size_t>(k)] - b.data())
                    << '"' << text << "\" max " << max << " field " << k;
        }
    }
}

}  // namespace
