// A pilot program flying a point vehicle on the fake clock, for tests of whole courses
// through the RC link, the GPS and the autopilot. Each pass runs the loop's timed steps,
// hands the piloting commands to the vehicle, advances 100 ms, lets the RC bridge speak
// and serves the navdata datagram the vehicle sends back (flying bit, altitude, speeds
// and the firmware's GPS fix of its position).
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "geo/local_frame.h"
#include "programs/loop.h"
#include "programs/steps.h"
#include "rc/disconnection.h"
#include "tests/fake/navdata_harness.h"

// The vehicle: flies its commanded tilt as a speed (10 m/s at full stick, with its nose
// to the north) reached with a lag of about one second, climbs at 1 m/s per unit of the
// vertical value, and takes off or lands as the take-off bit of REF says.
struct point_vehicle {
    bool flying = false;
    double east = 0.0, north = 0.0, altitude = 0.0;  // metres from the start point
    double v_east = 0.0, v_north = 0.0;              // m/s

    static constexpr double full_stick_speed = 10.0;
    static constexpr double lag = 0.1;  // share of the speed change per 100 ms
    static constexpr double dt = 0.1;

    void obey(const std::string& commands) {
        float roll = 0, pitch = 0, vertical = 0;
        int flag = 0;
        bool pcmd = false;
        std::istringstream in(commands);
        for (std::string c; std::getline(in, c, '\r');) {
            if (c.rfind("AT*REF=", 0) == 0) {
                bool fly = (std::stoul(c.substr(c.find(',') + 1)) & 0x200u) != 0;
                if (fly && !flying) altitude = 1.0;  // the firmware's own take-off height
                if (!fly) altitude = 0.0, v_east = v_north = 0.0;
                flying = fly;
            } else if (c.rfind("AT*PCMD_MAG=", 0) == 0) {
                std::vector<int32_t> a;
                std::istringstream args(c.substr(c.find(',') + 1));
                for (std::string v; std::getline(args, v, ',');) a.push_back(static_cast<int32_t>(std::stol(v)));
                flag = a.at(0);
                std::memcpy(&roll, &a.at(1), 4);
                std::memcpy(&pitch, &a.at(2), 4);
                std::memcpy(&vertical, &a.at(3), 4);
                pcmd = true;
            }
        }
        if (!flying || !pcmd) return;
        // Flag 0 holds the position: no tilt.
        double want_east = flag ? roll * full_stick_speed : 0.0;
        double want_north = flag ? -pitch * full_stick_speed : 0.0;
        v_east += (want_east - v_east) * lag;
        v_north += (want_north - v_north) * lag;
        east += v_east * dt;
        north += v_north * dt;
        altitude = std::max(0.0, altitude + vertical * dt);
    }
};

struct flight_harness : harness {
    static constexpr int tty = 4;
    static constexpr int navdata_fd = 7;
    static constexpr uint32_t pass_ms = 100;
    static constexpr double start_latitude = 48.1;
    static constexpr double start_longitude = 11.5;

    point_vehicle v;
    bool talking = true;  // the bridge gives a sign of life every 500 ms
    // What the firmware's receiver says: its fix, no fix (status 0), or nothing new (the
    // time stamp stands still); gps_jump (east, north metres) is added to its positions,
    // compass_error (degrees) to the heading in navdata.
    enum class receiver { fix, no_fix, silent } gps = receiver::fix;
    vec2 gps_jump{0.0, 0.0};
    double compass_error = 0.0;
    uint32_t silent_stamp = 0;

    struct pass_record {
        uint32_t at_ms;
        std::optional<disc_step> disc_state;  // after the pass's steps; none while the procedure is off
        std::string commands;   // as composed, numbered
    };
    std::vector<pass_record> passes;

    flight_harness() {
        s.frame.tty_fd = tty;
        s.frame.fw2 = 1;
        s.net.navdata_socket.fd = navdata_fd;
        s.at.max_tilt = 0.2617993877991494;  // 15 degrees, as the handshake captures it
        s.at.tilt_factor = 2.0;
        s.frame.now_ms = 20000;
    }

    void line(const std::string& text) {
        os.incoming[tty].push_back(text + "\n");
        step_rc_receive(s);
    }

    // The geodetic position of the vehicle (longitude, latitude).
    // The vehicle's metres become degrees with the scale at the start latitude, as the
    // program's take-off sets it.
    vec2 position(double east_off = 0.0, double north_off = 0.0) const {
        vec2 m = wgs84_metres_per_degree(start_latitude);
        return vec2{start_longitude + (v.east + east_off) / m.x, start_latitude + (v.north + north_off) / m.y};
    }

    std::string navdata() {
        uint32_t now = s.frame.now_ms;
        gps_values g;
        g.latitude = position(gps_jump.x, gps_jump.y).y;
        g.longitude = position(gps_jump.x, gps_jump.y).x;
        g.time_stamp = now / 200 * 200 % 86400000;  // a 5 Hz receiver
        if (gps == receiver::no_fix) g.fix_status = 0;
        if (gps != receiver::silent) silent_stamp = g.time_stamp;
        g.time_stamp = silent_stamp;
        demo_values d;
        d.battery = 80;
        d.altitude = static_cast<int32_t>(std::lround(v.altitude * 1000.0));
        // The nose points north: forward is north, right is east, whatever the compass says.
        d.heading = static_cast<float>(compass_error * 1000.0);
        d.speed_x = static_cast<float>(v.v_north * 1000.0);
        d.speed_y = static_cast<float>(v.v_east * 1000.0);
        return navdata_builder().state(v.flying ? 1u : 0u).demo(d).gps(g).build();
    }

    void pass() {
        loop_timed_steps(s);
        std::string c(s.at.command_buffer.data(), static_cast<size_t>(s.at.command_length));
        s.at.command_length = 0;
        passes.push_back({s.frame.now_ms, disconnection_active(s.rc) ? std::optional(s.rc.disc_state) : std::nullopt, c});
        v.obey(c);
        s.frame.now_ms += pass_ms;
        os.advance_ms(pass_ms);
        if (talking && s.frame.now_ms % 500 == 0) {
            os.incoming[tty].push_back("\r\n");
            step_rc_receive(s);
        }
        os.incoming[navdata_fd].push_back(navdata());
        os.incoming_from[navdata_fd].push_back(ipv4("127.0.0.1", 5554));
        navdata_step(s);
        s.frame.navdata_read = 1;
    }

    void run(uint32_t ms) {
        for (uint32_t t = 0; t < ms; t += pass_ms) pass();
    }
    // Passes until done() holds, for at most limit_ms; false when it never did.
    template <typename F>
    bool run_until(F done, uint32_t limit_ms = 120000) {
        for (uint32_t t = 0; t < limit_ms; t += pass_ms) {
            pass();
            if (done()) return true;
        }
        return false;
    }

    // On the ground at the start point with a good firmware fix, then up in mode '1':
    // the take-off point is recorded where the vehicle stands.
    void take_off() {
        run(1500);  // the firmware source becomes current and the fix good
        line("RX,1,0,0,0,0");
        run_until([this] { return point_is_valid(s.geo.takeoff_point); }, 3000);
    }

    // The pilot flies in mode '2' for ms with the given stick values, then hovers in '1'.
    void fly(const std::string& sticks, uint32_t ms) {
        line("RX,2," + sticks);
        run(ms);
        line("RX,1,0,0,0,0");
        run(3000);
    }

    double distance_from_start() const { return std::hypot(v.east, v.north); }

    int count_records(const std::string& text) const {
        int n = 0;
        for (const auto& r : records()) n += r == text;
        return n;
    }
    // Index of the first record starting with prefix at or after from; -1 when none.
    long find_record(const std::string& prefix, long from = 0) const {
        auto r = records();
        for (long i = from; i < static_cast<long>(r.size()); i++)
            if (r[static_cast<size_t>(i)].rfind(prefix, 0) == 0) return i;
        return -1;
    }
};

// Airborne at the start point, then flown about 80 m north and up to about 7 m.
inline void fly_out_north(flight_harness& h) {
    h.take_off();
    ASSERT_TRUE(point_is_valid(h.s.geo.takeoff_point));
    h.fly("0,-500,400,0", 16000);
    ASSERT_GT(h.s.gps.position_sample.takeoff_distance, 60.0);
    ASSERT_GT(h.v.altitude, 5.0);
}

// The piloting command of a pass's commands: flag and the four values as sent (float
// bits), or an empty list when the pass sent none.
inline std::vector<int32_t> pcmd_of(const std::string& commands) {
    std::vector<int32_t> out;
    size_t at = commands.find("AT*PCMD_MAG=");
    if (at == std::string::npos) return out;
    size_t from = commands.find(',', at) + 1;
    std::istringstream args(commands.substr(from, commands.find('\r', at) - from));
    for (std::string v; std::getline(args, v, ',') && out.size() < 5;) out.push_back(static_cast<int32_t>(std::stol(v)));
    return out;
}

inline int32_t bits_of(float f) {
    int32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}
