// The formatting helper against the C library: every format the programs use, over
// edge values, must come out byte for byte as snprintf writes it, cut or whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/text_format.h"

// The renderings run snprintf into buffers of every size on purpose, the empty one
// included; GCC's 32-bit targets see those sizes through the lambda and warn.
#pragma GCC diagnostic ignored "-Wformat-truncation"

namespace {

using formatter = int (*)(char*, size_t, const char*, ...);

struct rendering {
    int result;
    std::string text;
};

// Renders into a buffer of the given size, with the bytes past the text poisoned, so a
// difference in truncation or the terminator shows too.
template <typename F>
rendering render(F&& call, formatter f, size_t size) {
    std::vector<char> buffer(size + 8, '#');
    int n = call(f, buffer.data(), size);
    return {n, std::string(buffer.data(), buffer.size())};
}

template <typename F>
void expect_same(F&& call, const std::string& what) {
    for (size_t size : {size_t{0}, size_t{1}, size_t{4}, size_t{12}, size_t{512}}) {
        rendering old_way = render(call, snprintf, size);
        rendering new_way = render(call, text_format, size);
        ASSERT_EQ(old_way.result, new_way.result) << what << " size " << size;
        ASSERT_EQ(old_way.text, new_way.text) << what << " size " << size;
    }
}

#define SAME(format, ...)                                                                                   \
    expect_same([&](formatter f, char* out, size_t n) { return f(out, n, format, __VA_ARGS__); },              \
                std::string(format) + " row " + std::to_string(row))

const std::vector<int> ints = {0, 1, -1, 7, 9, 10, -10, 99, 100, 999, 1000, 9999, 10000, 12345678, -1234567,
                               123456789, INT_MAX, INT_MIN, INT_MIN + 1, 290718208, 1065353216, -1090519040};
const std::vector<unsigned> uints = {0u, 1u, 9u, 10u, 987u, 999999u, 1000000u, 9999999u, 10000000u, 290717696u,
                                     290718208u, 0x7fffffbeu, 0x80000000u, 0xffu, 0xabcu, UINT_MAX};

std::vector<double> edge_doubles() {
    std::vector<double> v = {0.0, -0.0, 1.0, -1.0, 0.5, -0.5, 1e-300, -1e-300, 5e-324, DBL_MIN, DBL_MAX, -DBL_MAX,
                             1e300, 1e22, 1e23, 123456789.123456789, 48.1173, 11.5166666, -33.8688, 545.4,
                             0.001, 0.0005, 0.00049999999, 0.9999995, 0.99999995, 1.00000005, 9.95, 99.95,
                             -9.95, 0.05, 0.15, 0.25, 0.35, 0.45, 2.5, -2.5, 1234.5678, 4294967296.0,
                             HUGE_VAL, -HUGE_VAL, NAN, -NAN};
    // The halfway cases of each precision, and their neighbours on either side.
    for (double scale : {10.0, 1e3, 1e6, 1e7}) {
        for (int k = -1050; k <= 1050; k += 7) {
            double half = (k + 0.5) / scale;
            v.push_back(half);
            v.push_back(std::nextafter(half, HUGE_VAL));
            v.push_back(std::nextafter(half, -HUGE_VAL));
        }
    }
    return v;
}

TEST(TextFormat, IntegersMatchTheCLibrary) {
    int row = 0;
    for (int v : ints) {
        row++;
        SAME("%d", v);
        SAME("%02d", v);
        SAME("%03d", v);
        SAME("%4d", v);
        SAME("%8d", v);
        SAME("%-5d|", v);
        SAME("%*d", 6, v);
        SAME("VBAT,%d", v);
        SAME("LED=,%d,%d,%d", v, v, v);
    }
    for (unsigned v : uints) {
        row++;
        SAME("%u", v);
        SAME("%7u: ", v);
        SAME("%04x", v);
        SAME("%08x", v);
        SAME("%02x", v);
        SAME("%02X", v);
        SAME("%x%X", v, v);
        SAME("DCST,0x%08x,0x%08x", v, ~v);
        SAME("REF=,%u", v);
        SAME("IDEV,REF,%04x,%04x", v & 0xffffu, v >> 16);
    }
}

TEST(TextFormat, FloatsMatchTheCLibraryAtEachPrecision) {
    int row = 0;
    for (double v : edge_doubles()) {
        row++;
        SAME("%.1f", v);
        SAME("%.3f", v);
        SAME("%.6f", v);
        SAME("%.7f", v);
        SAME("%f", v);
        SAME("%.0f", v);
        SAME("%9.2f|%-9.2f|%09.2f", v, v, v);
        SAME("ALTI,%.1f", v);
        SAME("VXYH,%.3f,%.3f,%.1f", v, -v, v * 57.29577951308232);
        SAME("OICS,%.7f,%.7f,%.1f,%.1f", v, v / 3, 111132.954, 74000.5);
    }
}

TEST(TextFormat, RandomFloatsOfEveryMagnitudeMatch) {
    std::mt19937_64 random(15);
    std::uniform_int_distribution<uint64_t> bits;
    int row = 0;
    for (int i = 0; i < 20000; i++, row++) {
        uint64_t pattern = bits(random);
        double v;
        std::memcpy(&v, &pattern, sizeof v);
        if (i % 2)
            v = std::ldexp(static_cast<double>(pattern >> 11) / 9007199254740992.0, static_cast<int>(pattern % 60) - 30);
        SAME("%.1f,%.3f,%.6f,%.7f", v, v, v, v);
    }
}

// One "%.*f" rendering both ways, whole: the many-value tests below check the digits,
// the tests above the cutting.
void expect_same_fixed(int precision, double v) {
    char old_way[512], new_way[512];
    int a = snprintf(old_way, sizeof old_way, "%.*f", precision, v);
    int b = text_format(new_way, sizeof new_way, "%.*f", precision, v);
    ASSERT_EQ(a, b) << "%." << precision << "f of " << std::hexfloat << v;
    ASSERT_STREQ(old_way, new_way) << "%." << precision << "f of " << std::hexfloat << v;
}

// The programs' precisions, their neighbours, and long ones up to the last handled here
// (60) and the first that goes to the C library.
const int precisions[] = {0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 12, 15, 17, 20, 30, 45, 60, 61};

TEST(TextFormat, RandomFloatsMatchAtEveryPrecision) {
    std::mt19937_64 random(16);
    std::uniform_int_distribution<uint64_t> bits;
    for (int precision : precisions) {
        double unit = std::pow(10.0, -precision);
        for (int i = 0; i < 6000; i++) {
            uint64_t pattern = bits(random);
            double v;
            std::memcpy(&v, &pattern, sizeof v);  // any double: huge, tiny, subnormal, inf, NaN
            if (i % 3 == 1)                       // a few digits either side of the point
                v = std::ldexp(static_cast<double>(pattern >> 11), -53 + static_cast<int>(pattern % 48) - 16);
            if (i % 3 == 2)  // a whole number of units, a few ulps off
                v = std::nextafter(static_cast<double>(pattern >> (12 + pattern % 50)) * unit,
                                   pattern & 1 ? HUGE_VAL : -HUGE_VAL);
            if (pattern & 2) v = -v;
            expect_same_fixed(precision, v);
        }
    }
}

// Where the last digit turns over: the doubles nearest to k + 1/2 units and their
// neighbours, for k of every size, and the ties that a double holds exactly (odd
// multiples of 2^-(precision + 1)), which go to the even digit.
TEST(TextFormat, RoundingBoundariesMatchAtEveryPrecision) {
    std::mt19937_64 random(17);
    for (int precision : precisions) {
        double scale = std::pow(10.0, precision);
        for (int i = 0; i < 3000; i++) {
            uint64_t k = random() >> (random() % 64);
            double boundary = (static_cast<double>(k) + 0.5) / scale;
            for (double v : {boundary, std::nextafter(boundary, HUGE_VAL), std::nextafter(boundary, 0.0),
                             std::nextafter(std::nextafter(boundary, HUGE_VAL), HUGE_VAL),
                             std::nextafter(std::nextafter(boundary, 0.0), 0.0)}) {
                expect_same_fixed(precision, v);
                expect_same_fixed(precision, -v);
            }
        }
        if (precision > 40) continue;
        double tick = std::ldexp(1.0, -(precision + 1));
        for (double whole : {0.0, 1.0, 7.0, 12345.0, 1048576.0, 4503599627370495.0 / std::ldexp(1.0, precision)}) {
            for (int j = 0; j < 200; j++) {
                uint64_t odd = 2 * (random() % (uint64_t{1} << std::min(precision, 20))) + 1;
                double tie = std::floor(whole) + static_cast<double>(odd) * tick;
                for (double v : {tie, std::nextafter(tie, HUGE_VAL), std::nextafter(tie, 0.0)}) {
                    expect_same_fixed(precision, v);
                    expect_same_fixed(precision, -v);
                }
            }
        }
    }
}

TEST(TextFormat, LimitsOfTheDoubleMatchAtEveryPrecision) {
    const double limits[] = {0.0, 5e-324, 1e-323, DBL_MIN, std::nextafter(DBL_MIN, 0.0), DBL_MAX,
                             std::nextafter(DBL_MAX, 0.0), 9007199254740991.0, 9007199254740992.0,
                             9007199254740994.0, 18446744073709551616.0, 18446744073709549568.0, 1e22, 1e23,
                             4294967295.5, 4294967296.5, 999999999.5, 1000000000.5, 0.1, 0.2, 0.3,
                             HUGE_VAL, NAN};
    for (int precision : precisions)
        for (double v : limits) {
            expect_same_fixed(precision, v);
            expect_same_fixed(precision, -v);
        }
}

TEST(TextFormat, TextAndCharactersMatch) {
    const char* texts[] = {"", "a", "NMEA", "general:navdata_demo", "00000001", "Broken pipe", "comma,inside"};
    int row = 0;
    for (const char* t : texts) {
        row++;
        SAME("%s", t);
        SAME("\"%s\"", t);
        SAME("%.*s", 3, t);
        SAME("%.*s", 0, t);
        SAME("%.2s|%.4s|%.8s", t, t, t);
        SAME("%8s|%-8s|%08s|", t, t, t);  // '0' pads text with spaces, as the C library does
        SAME("%7u: %.*s\n", 987u, static_cast<int>(std::strlen(t)), t);
        SAME("PCMD%s=,%d,%d,%d,%d,%d%s", t, 1, 0, -1090519040, 1056964608, INT_MIN, t);
        SAME("AT*%.*s_IDS=%u,\"%s\",\"%s\",\"%s\"\rAT*CONFIG=%u%.*s\r", 6, "CONFIG=", 10u, "00000001", "6fb0c592",
             "078222bc", 11u, static_cast<int>(std::strlen(t)), t);
        SAME("NFWD,%d,%d,\"%s\"", 420, -1, t);
    }
    for (int c : {int{'0'}, int{'1'}, int{'3'}, int{'A'}, int{' '}, int{'z'}, 0x7f}) {
        row++;
        SAME("FMOD,%c", c);
        SAME("DISC,ALRM,%c|%3c|%-3c|%03c|", c, c, c, c);
        SAME("100%%,%c%%", c);
    }
}

TEST(TextFormat, RecordsOfSeveralFieldsMatch) {
    int row = 0;
    for (int t : {0, 999, 45319000, 86399600, 107999999, INT_MAX}) {
        row++;
        SAME("%02d%02d%02d.%03d", t / 3600000, (t / 60000) % 60, (t / 1000) % 60, t % 1000);
        SAME("FLRC,%d,%s,%d,%.1f,%.7f,%.7f,%.1f", 2, "123519.000", 8, 0.9, 48.1173, -11.5166666, 545.4);
        SAME("$%02X%02X%02X%02X%02X%02X%02X*\n", t & 0xff, (t >> 8) & 0xff, (t >> 16) & 0xff, (t >> 24) & 0xff, 80,
             0, 0xff);
        SAME("1,%4d%02d%02d_%02d%02d%02d", 2026, 12, 24, t % 24, t % 60, t % 61);
    }
}

// A format outside the handled set goes to the C library whole, and still matches.
TEST(TextFormat, OtherFormatsFallBackToTheCLibrary) {
    int row = 1;
    long big = LONG_MAX / 7;  // large on either width of long
    SAME("%ld|%5.3d|%+d|% d|%#x|%e|%g", big, 7, 5, 5, 255u, 0.5, 1e-5);
    SAME("%d then %lu", 3, static_cast<unsigned long>(big));
}

TEST(TextFormat, AppendersCutLikeTheFormatter) {
    char buffer[6];
    text_out out = text_out_over(buffer);
    text_put(out, "REF=,");
    text_put_uint(out, 290718208u);
    text_put(out, ',');
    text_put_int(out, -5);
    EXPECT_EQ(text_length(out), 17);
    EXPECT_STREQ(buffer, "REF=,");
}

}  // namespace
