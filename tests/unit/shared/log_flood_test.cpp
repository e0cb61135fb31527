// The flood gate: the first record of a burst at once, then one summary a second with
// the count and the last one's text, each kind on its own; a flood costs the log a
// record or two a second whatever its rate.
#include <gtest/gtest.h>

#include "log/log_flood.h"
#include "tests/fake/harness.h"

namespace {

void refused(harness& h, int n) {
    log_flood(h.s.log, flood_kind::navdata_request, "NRQI,%d,%d", 1, n);
}

TEST(FloodGate, TheFirstGoesAtOnceTheRestAsOneSummaryASecond) {
    harness h;
    refused(h, 0);
    EXPECT_EQ(h.records(), std::vector<std::string>{"NRQI,1,0"});
    for (int i = 1; i <= 5; i++) {  // within the second: counted
        h.os.advance_ms(100);
        refused(h, i);
        log_flood_step(h.s.log);
    }
    EXPECT_EQ(h.records().size(), 1u);
    h.os.advance_ms(500);  // the second is over
    log_flood_step(h.s.log);
    EXPECT_EQ(h.records().back(), "FLOD,5,NRQI,1,5");
    // The burst goes on: one summary a second, a second after the one before.
    for (int i = 6; i <= 25; i++) {
        h.os.advance_ms(100);
        refused(h, i);
        log_flood_step(h.s.log);
    }
    EXPECT_EQ(h.records(), (std::vector<std::string>{"NRQI,1,0", "FLOD,5,NRQI,1,5", "FLOD,9,NRQI,1,14",
                                                     "FLOD,10,NRQI,1,24"}));
    // It ends: the last one's summary, then after a quiet second the next one is the
    // first of a new burst.
    h.os.advance_ms(1000);
    log_flood_step(h.s.log);
    EXPECT_EQ(h.records().back(), "FLOD,1,NRQI,1,25");
    h.os.advance_ms(1000);
    log_flood_step(h.s.log);
    refused(h, 99);
    EXPECT_EQ(h.records().back(), "NRQI,1,99");
    EXPECT_EQ(h.records().size(), 6u);
}

TEST(FloodGate, EachKindHasItsOwnSecond) {
    harness h;
    refused(h, 1);
    log_flood(h.s.log, flood_kind::mavlink_datagram, "MAVI,%d", 1);
    refused(h, 2);
    log_flood(h.s.log, flood_kind::mavlink_datagram, "MAVI,%d", 2);
    log_format(h.s.log, "LIMT,BATT,%d", 25);  // ordinary records are never held back
    EXPECT_EQ(h.records(), (std::vector<std::string>{"NRQI,1,1", "MAVI,1", "LIMT,BATT,25"}));
    h.os.advance_ms(1000);
    log_flood_step(h.s.log);
    EXPECT_EQ(h.records(), (std::vector<std::string>{"NRQI,1,1", "MAVI,1", "LIMT,BATT,25", "FLOD,1,NRQI,1,2",
                                                     "FLOD,1,MAVI,2"}));
}

// Ten seconds of a sender at 20000 datagrams a second, with the loop passing every
// millisecond: a record or two a second, nowhere near the reserve.
TEST(FloodGate, AFloodAtWireSpeedCostsARecordASecond) {
    harness h;
    for (int ms = 0; ms < 10000; ms++) {
        for (int i = 0; i < 20; i++) log_flood(h.s.log, flood_kind::mavlink_command, "MCMD,400,LONG,DENIED,UNSIGNED,192.168.1.2:%d", i);
        log_flood_step(h.s.log);
        h.os.advance_ms(1);
    }
    auto records = h.records();
    EXPECT_LE(records.size(), 11u);
    EXPECT_EQ(records.front(), "MCMD,400,LONG,DENIED,UNSIGNED,192.168.1.2:0");
    EXPECT_EQ(records[1], "FLOD,19999,MCMD,400,LONG,DENIED,UNSIGNED,192.168.1.2:19");
    EXPECT_LT(h.s.log.log_bytes, 1000);
}

}  // namespace
