// The stored configuration text: lines replaced in place, appended, or left alone when
// the change does not fit.
#include <gtest/gtest.h>

#include "control/config_text.h"
#include "tests/unit/shared/config_fixture.h"

namespace {

const std::string nul(1, '\0');

TEST(ConfigText, ReplacesTheFirstLineOfTheWholeKeyOrAppends) {
    struct row {
        std::string before;  // stored form without its NUL; "" is the empty store
        const char* key;
        const char* value;
        std::string after;
    } rows[] = {
        {"a = 1\nvideo:video_codec = 64\nb = 2", "video:video_codec", "129", "a = 1\nvideo:video_codec = 129\nb = 2"},
        {"a = 1\nvideo:video_codec = 64", "video:video_codec", "129", "a = 1\nvideo:video_codec = 129"},
        {"video:video_codec = 129\nb = 2", "video:video_codec", "1", "video:video_codec = 1\nb = 2"},
        {"a = 1", "b", "2", "a = 1\nb = 2"},
        {"", "b", "2", "b = 2"},
        {"video:codec_fps = 25\nvideo:codec = 1", "video:code", "9", "video:codec_fps = 25\nvideo:codec = 1\nvideo:code = 9"},
        {"control:outdoor_euler_angle_max = 0.35\ncontrol:outdoor = FALSE", "control:outdoor", "TRUE",
         "control:outdoor_euler_angle_max = 0.35\ncontrol:outdoor = TRUE"},
        {"control:outdoor_euler_angle_max = 0.35", "control:outdoor", "TRUE",
         "control:outdoor_euler_angle_max = 0.35\ncontrol:outdoor = TRUE"},
        {"a=1\n  b  =  2\nb2 = 3", "b", "9", "a=1\nb = 9\nb2 = 3"},  // spaces around the key
        {"b\nb = 2", "b", "9", "b\nb = 9"},  // a line without '=' has no key
        {"a = 1", "custom:session_id", "-all", "a = 1"},
        {"a = 1", "custom:session_id", "-alls", "a = 1\ncustom:session_id = -alls"},
        {"a = 1", "gps:x", "", "a = 1\ngps:x = "},
    };
    for (const auto& r : rows) {
        config_harness h;
        if (!r.before.empty()) h.set_config_text(r.before);
        update_config_text(h.s.control, r.key, r.value);
        EXPECT_EQ(h.config_text(), r.after + nul) << r.before << " | " << r.key;
    }
}

TEST(ConfigText, AChangeThatDoesNotFitLeavesTheTextAsItWas) {
    // 7160 bytes of lines and the NUL: 7 bytes of room.
    std::string text = "k = " + std::string(7149, 'x') + "\nb = 12";
    config_harness h;
    h.set_config_text(text);
    update_config_text(h.s.control, "c", "123");  // the new line and its LF: 8 bytes
    EXPECT_TRUE(h.config_text() == text + nul);
    update_config_text(h.s.control, "c", "12");  // 7 bytes: the last byte of the store
    EXPECT_EQ(h.s.control.config_text_count, 7168);
    update_config_text(h.s.control, "b", "123");  // one byte longer: no room
    EXPECT_TRUE(h.config_text() == text + "\nc = 12" + nul);
    update_config_text(h.s.control, "b", "1");  // shorter always fits
    EXPECT_TRUE(h.config_text() == "k = " + std::string(7149, 'x') + "\nb = 1\nc = 12" + nul);
    EXPECT_EQ(h.s.control.config_text_count, 7167);
}

}  // namespace
