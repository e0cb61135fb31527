// Microbenchmarks of the hot functions, on the recording fake of the OS: navdata
// intake and forwarding of a 420-byte datagram, the piloting commands of one pass, one
// RC stick line, one GGA sentence and one record into the log. Run by tools/bench.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "at/compose.h"
#include "log/log.h"
#include "navdata/navdata.h"
#include "programs/state.h"
#include "programs/steps.h"
#include "tests/fake/navdata_harness.h"
#if !PROGRAM_TETHER
#include "gps/nmea.h"
#endif

namespace {

// The fake keeps every call and file byte; the benchmarks clear them as they go so the
// figures stay those of the functions, not of a growing record.
void forget(harness& h) {
    h.os.calls.clear();
    h.os.sent.clear();
    h.os.files["/data/video/P0.txt"].clear();
}

void flying(harness& h) {
    h.s.navdata.airborne = 1;
    h.s.navdata.navdata_count = 5;
    h.s.navdata.vehicle_state = 1;
    h.s.rc.rc_mode = flight_mode::fly;
}

void BM_NavdataIntakeAndForward(benchmark::State& state) {
    navdata_harness h;
    flying(h);
    h.s.client.navdata_full = 1;
    h.forward_to_client();
    gps_values gps;
    std::string datagrams[2];
    for (int k = 0; k < 2; k++) {
        gps.time_stamp = 1000u + 200u * static_cast<uint32_t>(k);
        demo_values demo{.battery = 80, .heading = 12345.0f + static_cast<float>(k), .altitude = 1500 + k,
                         .speed_x = 250.0f, .speed_y = -125.0f};
        datagrams[k] = navdata_builder{}.state(1).demo(demo).storage(10000, 10000).gps(gps).build();
    }
    int i = 0;
    for (auto _ : state) {
        h.s.frame.now_ms += 5;
        h.feed(datagrams[i % 2]);
        if (++i % 256 == 0) forget(h);
    }
    state.counters["bytes"] = static_cast<double>(datagrams[0].size());
}
BENCHMARK(BM_NavdataIntakeAndForward);

void BM_PilotingOutput(benchmark::State& state) {
    harness h;
    flying(h);
    h.s.frame.fw2 = 1;
    h.s.rc.rc_sticks = {0.25f, -0.5f, 0.125f, 0.75f};
    int i = 0;
    for (auto _ : state) {
        h.s.at.command_length = 0;
        step_piloting(h.s);
        if (++i % 256 == 0) forget(h);
    }
}
BENCHMARK(BM_PilotingOutput);

void BM_RcStickLine(benchmark::State& state) {
    harness h;
    char line[32];
    int i = 0;
    for (auto _ : state) {
        std::strcpy(line, i % 2 ? "RX,2,-250,500,125,-75" : "RX,2,-251,499,124,-76");
        step_rx_line(h.s, line);
        if (++i % 256 == 0) forget(h);
    }
}
BENCHMARK(BM_RcStickLine);

#if !PROGRAM_TETHER
void BM_GgaSentence(benchmark::State& state) {
    harness h;
    int i = 0;
    for (auto _ : state) {
        nmea_line(h.s.gps, h.s.bridge, h.s.log, *h.s.os, h.s.frame.now_ms,
                  "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47");
        if (++i % 256 == 0) forget(h);
    }
}
BENCHMARK(BM_GgaSentence);
#endif

void BM_LogRecord(benchmark::State& state) {
    harness h;
    int i = 0;
    for (auto _ : state) {
        log_format(h.s.log, "VXYH,%.3f,%.3f,%.1f", 1.234, -0.5, 87.25);
        if (++i % 256 == 0) forget(h);
    }
}
BENCHMARK(BM_LogRecord);

}  // namespace

BENCHMARK_MAIN();
