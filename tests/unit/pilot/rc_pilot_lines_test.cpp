// pilot's RC lines: GPS sentences go to the NMEA decoder, which records them (but drops
// an RMC sentence without a valid fix).
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/unit/pilot/gps_test_support.h"
#include "tests/unit/shared/rc_fixture.h"

namespace {

TEST(PilotLines, GpsSentencesGoToTheNmeaDecoder) {
    rc_harness h;
    const std::string gga = "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47";
    h.line(with_checksum("$GPRMC,123519,V,4807.038,N,01131.000,E,022.4,084.4,200714,003.1,W,A*6A"));
    h.line(gga);
    auto r = h.records();
    EXPECT_EQ(std::count(r.begin(), r.end(), gga), 1);
    EXPECT_EQ(r.end(), std::find_if(r.begin(), r.end(), [](const std::string& x) { return x.rfind("$GPRMC", 0) == 0; }));
    EXPECT_GT(h.s.gps.nmea_source.level, 0);  // decoded, not only recorded
}

}  // namespace
