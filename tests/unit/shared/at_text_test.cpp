// AT text primitives and the field splitter.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "at/text.h"

namespace {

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
    EXPECT_EQ(text_after_prefix("REF", text), text + 3);
    EXPECT_EQ(text_after_prefix("REFY", text), nullptr);
    EXPECT_EQ(text_after_prefix("REFX=1+", text), nullptr);
}

TEST(TextPrimitives, BoundedCopyStopsAtTheLimitWithoutATerminator) {
    std::array<char, 64> dst{};
    std::string src(40, 'k');
    char* end = text_copy_bounded(src.c_str(), dst.data(), 31);
    EXPECT_EQ(end, dst.data() + 31);
    EXPECT_EQ(dst[31], '\0');  // only because the destination was cleared
    EXPECT_EQ(std::string(dst.data()), std::string(31, 'k'));

    dst.fill('x');
    end = text_copy_bounded("abc", dst.data(), 10);
    EXPECT_EQ(end, dst.data() + 3);
    EXPECT_EQ(*end, '\0');
    EXPECT_EQ(dst[4], 'x');

    EXPECT_EQ(text_copy_bounded("abc", dst.data(), 0), dst.data());
    EXPECT_EQ(text_copy_bounded("abc", dst.data(), -4), dst.data());
}

}  // namespace
