// Custom configuration files: which file a client identifier selects, and how its
// lines become entries of the stored configuration text.
#include <gtest/gtest.h>

#include "control/custom_config.h"
#include "tests/unit/shared/config_fixture.h"

namespace {

const std::string nul(1, '\0');
const char applis_path[] = "/data/custom.configs/applis/config.078222bc.ini";

// The file record as each program writes it.
std::string file_record(int fd, int count, const std::string& path) {
    std::string p = tether_build ? path : "'" + path + "'";
    return "C4BF," + std::to_string(fd) + "," + std::to_string(count) + "," + p;
}

struct file_harness : config_harness {
    // Loads the application file holding text; returns the stored text without its NUL.
    std::string load(const std::string& text, const char* value = "078222bc") {
        os.files[applis_path] = text;
        load_custom_config_file(s.control, *s.os, s.log, "application_id", value);
        std::string stored = config_text();
        return stored.empty() ? stored : stored.substr(0, stored.size() - 1);
    }
};

TEST(CustomConfig, TheKeyAndValueSelectTheFile) {
    struct row {
        const char* rest;
        const char* value;
        const char* path;  // nullptr: no file is tried, nothing is logged
    } rows[] = {
        {"application_id", "078222bc", "/data/custom.configs/applis/config.078222bc.ini"},
        {"profile_id", "6fb0c592", "/data/custom.configs/profiles/config.6fb0c592.ini"},
        {"session_id", "00000001abcd", "/data/custom.configs/sessions/config.00000001.ini"},  // first 8 bytes
        {"session_id", "a_b-C9", "/data/custom.configs/sessions/config.a_b-C9.ini"},
        {"session_id", "-all", nullptr},
        {"profile_name", "x", nullptr},
        {"id", "x", nullptr},
        {"user_id", "x", nullptr},
    };
    for (const auto& r : rows) {
        config_harness h;
        load_custom_config_file(h.s.control, *h.s.os, h.s.log, r.rest, r.value);
        std::vector<std::string> expected;
        if (r.path) expected.push_back(file_record(-1, 0, r.path));
        EXPECT_EQ(h.take_records(), expected) << r.rest << " " << r.value;
        EXPECT_EQ(h.os.calls_starting("open ").size(), r.path ? 1u : 0u) << r.rest << " " << r.value;
    }
}

// The identifier becomes part of a path: anything that could leave the directory, or
// name no file, is refused without opening anything.
TEST(CustomConfig, AnIdentifierThatCannotNameAFileIsRefused) {
    for (const char* value : {"../../etc", "a/b", "0782.2bc", "", "ab cd", "x\"y"}) {
        config_harness h;
        h.os.files["/data/custom.configs/applis/config.../../et.ini"] = "a = 1";
        load_custom_config_file(h.s.control, *h.s.os, h.s.log, "application_id", value);
        auto records = h.take_records();
        ASSERT_EQ(records.size(), 1u) << value;
        EXPECT_EQ(records[0].rfind("C4BF,-1,0,", 0), 0u) << value;
        EXPECT_TRUE(h.os.calls_starting("open ").empty()) << value;
        EXPECT_EQ(h.s.control.config_text_count, 0) << value;
    }
}

TEST(CustomConfig, MissingAndEmptyFilesChangeNothing) {
    file_harness h;
    h.set_config_text("a = 1");
    load_custom_config_file(h.s.control, *h.s.os, h.s.log, "application_id", "078222bc");
    EXPECT_EQ(h.take_records(), std::vector<std::string>{file_record(-1, 0, applis_path)});
    EXPECT_EQ(h.load(""), "a = 1");
    EXPECT_EQ(h.take_records(), std::vector<std::string>{file_record(20, 0, applis_path)});
    EXPECT_EQ(h.os.calls_starting("close "), std::vector<std::string>{"close 20"});
}

TEST(CustomConfig, FileLinesBecomeSectionKeys) {
    struct row {
        std::string file;
        std::string stored;
    } rows[] = {
        {"[video]\nvideo_codec = 129\ncodec_fps=30\n", "video:video_codec = 129\nvideo:codec_fps = 30"},
        {"[video]\r\nvideo_codec = 129\r\n\r\n[gps]\r\nlatitude = 1.5\r\n",
         "video:video_codec = 129\ngps:latitude = 1.5"},
        {"  key one   =   a value  \n", "key one = a value"},  // no section: the key alone
        {"a = 1\n[general]\nb = 2\n", "a = 1\ngeneral:b = 2"},
        {"[video] trailing]\nx = 1", "video] trailing:x = 1"},  // up to the last ']'
        {"[open\nx = 1\n", "x = 1"},                             // no ']': not a header
        {"; comment\n\n   \nnoequals\n[s]\nk = a = b\n", "s:k = a = b"},
        {"[s]\n= orphan\nk =\n", "s:k = "},  // an entry without a key is skipped
        {"[s]\nk = 1" + nul + "[t]\x01k = 2", "s:k = 1\nt:k = 2"},  // any control byte ends a line
    };
    for (const auto& r : rows) {
        file_harness h;
        EXPECT_EQ(h.load(r.file), r.stored) << r.file;
    }
}

// Joined section and key must fit 127 bytes; longer ones are skipped whole.
TEST(CustomConfig, AnEntryWhoseFullKeyIsTooLongIsSkipped) {
    std::string section(100, 's');
    std::string fits(26, 'k');  // 100 + ':' + 26 = 127
    file_harness h;
    std::string file = "[" + section + "]\n" + fits + " = 1\n" + fits + "k = 2\n[" + std::string(300, 'l') +
                       "]\nx = 3\n[v]\nx = 4\n";
    EXPECT_EQ(h.load(file), section + ":" + fits + " = 1\nv:x = 4");
}

TEST(CustomConfig, OnlyTheFirst32KiBOfAFileAreRead) {
    file_harness h;
    std::string file = "[a]\nfirst = 1\n";
    file += std::string(32768 - file.size() - 13, '\n');
    file += "cut = 1234567";  // the limit falls before the 8
    file += "8\nbeyond = 2\n";
    EXPECT_EQ(h.load(file), "a:first = 1\na:cut = 1234567");
    EXPECT_EQ(h.take_records(), std::vector<std::string>{file_record(20, 32768, applis_path)});
}

TEST(CustomConfig, EntriesThatDoNotFitAreSkippedAndTheRestApplied) {
    file_harness h;
    h.set_config_text("k = " + std::string(7150, 'x'));
    std::string stored = h.load("[a]\nlong = 123456789\nb = 1\n");
    EXPECT_TRUE(stored == "k = " + std::string(7150, 'x') + "\na:b = 1") << stored.substr(7150);
}

}  // namespace
