// The event log: line format, cut, size limit, failures and the fsync policy.
#include <gtest/gtest.h>

#include <cstring>

#include "base/clock.h"
#include "programs/loop.h"
#include "programs/program_variant.h"
#include "tests/fake/harness.h"

namespace {

int put(program_state& s, const std::string& text) {
    std::memcpy(s.log.record_text.data(), text.data(), text.size());
    return log_record(s.log, static_cast<int>(text.size()));
}

TEST(EventLog, LineFormatPadsTheTimeStampToSevenColumns) {
    struct row {
        long long at_ms;
        std::string text;
        std::string line;
    };
    const row rows[] = {
        {987, "LINK,1", "    987: LINK,1\n"},
        {0, "", "      0: \n"},
        {12345678, "X", "12345678: X\n"},
    };
    for (const auto& r : rows) {
        harness h;
        h.os.mono_ns = h.s.frame.start_time.tv_sec * 1'000'000'000LL + r.at_ms * 1'000'000LL;
        h.s.frame.start_time.tv_nsec = 0;
        put(h.s, r.text);
        EXPECT_EQ(h.log_file(), r.line) << r.text;
    }
}

TEST(EventLog, ClockKeepsTheStartNanosecondsInItsFirstSecond) {
    harness h;
    h.s.frame.start_time = {100, 900'000'000};
    h.os.mono_ns = 100'950'000'000LL;  // 50 ms after start
    EXPECT_EQ(clock_ms(*h.s.os, h.s.frame.start_time), 950u);
    h.os.mono_ns = 101'010'000'000LL;
    EXPECT_EQ(clock_ms(*h.s.os, h.s.frame.start_time), 1010u);
}

TEST(EventLog, LongRecordsAreCutTo128Bytes) {
    harness h;
    std::string text(200, 'a');
    text[127] = 'Z';
    put(h.s, text);
    std::string line = h.log_file();
    ASSERT_EQ(line.size(), 9u + 128u + 1u);
    EXPECT_EQ(line[9 + 127], 'Z');
    EXPECT_EQ(line.back(), '\n');
}

TEST(EventLog, FormattedRecordsLongerThanTheBufferStayInside) {
    harness h;
    std::string huge(2000, 'x');
    log_format(h.s.log, "TEST,%s", huge.c_str());
    EXPECT_EQ(h.log_file().size(), 9u + 128u + 1u);
    EXPECT_EQ(h.s.log.record_text[511], '\0');
}

TEST(EventLog, NegativeLengthOrClosedLogWritesNothing) {
    harness h;
    EXPECT_EQ(log_record(h.s.log, -1), -1);
    h.s.log.log_fd = -2;
    put(h.s, "LINK,1");
    EXPECT_TRUE(h.os.calls_starting("write").empty());
}

// A full device or an I/O error loses the records written meanwhile, not the log: each
// later record tries again, and the first one that goes through follows one LOGR,LOST
// record with the count and the first failure's error.
TEST(EventLog, AFailedWriteLosesItsRecordAndTheLogGoesOn) {
    for (int error : {ENOSPC, EIO}) {
        harness h;
        int fd = h.s.log.log_fd;
        put(h.s, "LINK,1");
        h.os.failing_writes.insert(fd);
        h.os.write_error = error;
        for (const char* r : {"DISC,ALRM,2", "VBAT,40", "DISC,LAND"}) put(h.s, r);
        EXPECT_EQ(h.s.log.log_fd, fd);
        EXPECT_TRUE(h.os.calls_starting("close").empty());
        h.os.failing_writes.clear();
        put(h.s, "AIRB,0");
        put(h.s, "LINK,-1");
        EXPECT_EQ(h.records(), (std::vector<std::string>{"LINK,1", "LOGR,LOST,3,\"" + std::string(strerror(error)) + "\"",
                                                         "AIRB,0", "LINK,-1"}));
    }
}

// A short write (the device filled in the middle of a line) keeps the rest of the line,
// which goes first when writing works again: the file holds whole lines only, and the
// cut record is not lost. The count record failing counts for the record it went before.
TEST(EventLog, AShortWriteIsFinishedLaterAndTheLossesCounted) {
    harness h;
    int fd = h.s.log.log_fd;
    h.os.write_results[fd] = {12, -1, -1};  // part of the first line, then two failures
    h.os.write_error = ENOSPC;
    put(h.s, "DISC,ALRM,1");  // cut: its rest waits
    put(h.s, "DISC,LAND");     // the rest fails: DISC,LAND is lost
    put(h.s, "AIRB,0");        // the rest fails again: AIRB,0 is lost
    put(h.s, "LINK,-1");       // the rest, the count, then the record
    EXPECT_EQ(h.records(), (std::vector<std::string>{"DISC,ALRM,1", "LOGR,LOST,2,\"No space left on device\"",
                                                     "LINK,-1"}));
    EXPECT_EQ(h.s.log.log_bytes, static_cast<int32_t>(h.log_file().size()));
    EXPECT_EQ(h.s.log.line_rest_length, 0);
}

// At start-up the reserve's space is set aside on the device, past the file's end;
// where the file system cannot, one record says so and logging goes on.
TEST(EventLog, TheReserveIsSetAsideOnTheDevice) {
    harness h;
    log_set_reserve_aside(h.s.log);
    EXPECT_EQ(h.os.calls_starting("fallocate"),
              std::vector<std::string>{"fallocate " + std::to_string(h.s.log.log_fd) + " 3932160 262144"});
    EXPECT_TRUE(h.records().empty());

    harness unsupported;
    unsupported.os.allocate_error = EOPNOTSUPP;
    log_set_reserve_aside(unsupported.s.log);
    EXPECT_EQ(unsupported.records(), std::vector<std::string>{"LOGR,NOALLOC,\"Operation not supported\""});
    put(unsupported.s, "LINK,1");
    EXPECT_EQ(unsupported.records().back(), "LINK,1");
}

TEST(EventLog, TheLineReachingFourMebibytesIsTheLast) {
    harness h;
    h.s.log.log_bytes = log_size_limit - 20;
    put(h.s, "LINK,1");  // 15 bytes: still below
    EXPECT_GT(h.s.log.log_fd, 0);
    put(h.s, "LINK,1");  // reaches the limit
    EXPECT_EQ(h.s.log.log_fd, -2);
    put(h.s, "LINK,1");
    EXPECT_EQ(h.records().size(), 2u);
}

// The last 256 KiB are the reserve: once it is reached, records outside it stop with one
// LOGR,RESERVE record, the flight's records go on up to the 4 MiB limit, and data such
// as bridge lines never takes the reserve even when it looks like a kept record.
TEST(EventLog, TheReserveKeepsTheFlightRecords) {
    harness h;
    h.s.log.log_bytes = log_reserve_start - 10;
    put(h.s, "IDEV,CONFIG,BUSY");  // crosses into the reserve: still written
    put(h.s, "IDEV,CONFIG,BUSY");
    put(h.s, "IDEV,CONFIG,BUSY");
    const char* kept[] = {"BOOT,\"x\",0", "LINK,-1", "LINK,HUP,0,\"\"", "DISC,ALRM,1", "DISC,LAND", "AIRB,0",
                          "ESTP,1", "VBAT,40", "LOOP,NavData!", "LOOP,-1!", "LOOP,STOP,15", "LOOP,0",
                          "STGT,1,2,3,4", "PSQS,4", "TDPT,3,1,2", "LIMT,BATT,25", "RGRD,AWAY,30.0,12.0",
                          "MCMD,20,LONG,ACCEPTED,,192.168.1.2:14550", "LOGR,LOST,3,\"x\"", "EXIT,\"x\""};
    for (const char* r : kept) put(h.s, r);
    put(h.s, "PPOS,1.0,2.0,3.0,4.0");
    put(h.s, "MCMD,20,LONG,DENIED,UNSIGNED,192.168.1.2:14550");  // refused: not kept
    put(h.s, "FLOD,30,MAVI,1");
    const std::string bridge_line = "BOOT,\"fake\",0";
    log_text(h.s.log, bridge_line.c_str(), static_cast<int>(bridge_line.size()));  // a bridge line
    log_format(h.s.log, "CTRL=,%d,0", 4);
    std::vector<std::string> expected = {"IDEV,CONFIG,BUSY", "LOGR,RESERVE"};
    expected.insert(expected.end(), std::begin(kept), std::end(kept));
    EXPECT_EQ(h.records(), expected);
    EXPECT_GT(h.s.log.log_fd, 0);

    h.s.log.log_bytes = log_size_limit - 10;
    put(h.s, "LINK,-1");  // the limit still ends logging for good
    EXPECT_EQ(h.s.log.log_fd, -2);
}

TEST(EventLog, SyncOnlyWhenSomethingIsNewAndTheFileIsOpen) {
    harness h;
    log_sync(h.s.log);
    EXPECT_TRUE(h.os.calls_starting("fsync").empty());
    put(h.s, "LINK,1");
    log_sync(h.s.log);
    log_sync(h.s.log);
    EXPECT_EQ(h.os.calls_starting("fsync").size(), 1u);
    EXPECT_EQ(h.s.log.log_synced_bytes, h.s.log.log_bytes);
    put(h.s, "LINK,1");
    h.s.log.log_fd = -2;
    log_sync(h.s.log);
    EXPECT_EQ(h.os.calls_starting("fsync").size(), 1u);
}

// The loop syncs before its wait only when more than 1024 bytes are pending (pilot);
// tether never syncs.
TEST(EventLog, LoopSyncsAfterMoreThan1024PendingBytes) {
    for (int pending : {1024, 1025}) {
        harness h;
        h.s.log.log_bytes = 5000 + pending;
        h.s.log.log_synced_bytes = 5000;
        loop_sync_log(h.s);
        EXPECT_EQ(h.os.calls_starting("fsync").size(), pending > 1024 && !tether_build ? 1u : 0u) << pending;
    }
}

}  // namespace
