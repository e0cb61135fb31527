// Vectors, bearings, angle wrapping and the local metric frame.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "geo/local_frame.h"
#include "geo/point.h"
#include "geo/vec2.h"

namespace {

TEST(Vec2, ArithmeticChangesTheFirstArgumentInPlace) {
    vec2 a{3.0, -2.0};
    const vec2 b{0.5, 4.0};
    vec2_add(a, b);
    EXPECT_EQ(a.x, 3.5);
    EXPECT_EQ(a.y, 2.0);
    vec2_sub(a, b);
    EXPECT_EQ(a.x, 3.0);
    EXPECT_EQ(a.y, -2.0);
    vec2_mul(a, b);
    EXPECT_EQ(a.x, 1.5);
    EXPECT_EQ(a.y, -8.0);
    vec2_scale(a, -2.0);
    EXPECT_EQ(a.x, -3.0);
    EXPECT_EQ(a.y, 16.0);
    EXPECT_EQ(vec2_dot(vec2{1, 2}, vec2{3, 4}), 11.0);
    EXPECT_EQ(vec2_cross(vec2{1, 2}, vec2{3, 4}), -2.0);  // a.x*b.y - a.y*b.x
    EXPECT_EQ(vec2_length(vec2{3, 4}), 5.0);
    vec2_clear(a);
    EXPECT_EQ(a.x, 0.0);
    EXPECT_EQ(a.y, 0.0);
}

// Bearings run clockwise from north: atan2 gets east first.
TEST(Vec2, PolarFormMeasuresBearingsFromNorthTowardsEast) {
    struct row {
        vec2 v;
        double length;
        double bearing;
    };
    const row rows[] = {
        {{0, 0}, 0.0, 0.0},
        {{0, 7}, 7.0, 0.0},
        {{2, 0}, 2.0, angle_pi / 2},
        {{-3, 0}, 3.0, -angle_pi / 2},
        {{0, -5}, 5.0, angle_pi},
        {{1, 1}, std::sqrt(2.0), angle_pi / 4},
        {{-1, -1}, std::sqrt(2.0), -3 * angle_pi / 4},
    };
    for (const auto& r : rows) {
        polar2 p{99, 99};
        vec2_to_polar(r.v, p);
        EXPECT_EQ(p.length, r.length) << r.v.x << "," << r.v.y;
        EXPECT_DOUBLE_EQ(p.bearing, r.bearing) << r.v.x << "," << r.v.y;
    }
    polar2 p{1, 1};
    vec2_clear(p);
    EXPECT_EQ(p.length, 0.0);
    EXPECT_EQ(p.bearing, 0.0);
}

TEST(Vec2, WrapAngleKeepsBothBoundsAndStepsBy2Pi) {
    struct row {
        double in;
        double out;
    };
    const row rows[] = {
        {3 * angle_pi, angle_pi},  // not -pi: the upper bound is kept
        {-angle_pi, -angle_pi},
        {angle_pi, angle_pi},
        {7.0, 7.0 - angle_two_pi},
        {-7.0, -7.0 + angle_two_pi},
        {0.5, 0.5},
        {-3 * angle_pi, -angle_pi},
    };
    for (const auto& r : rows) {
        double a = r.in;
        wrap_angle(a);
        EXPECT_EQ(a, r.out) << r.in;
    }
    // Many turns are removed one 2pi step at a time, each step rounded on its own.
    double stepped = 100.0;
    for (int i = 0; i < 16; i++) stepped -= angle_two_pi;
    double a = 100.0;
    wrap_angle(a);
    EXPECT_EQ(a, stepped);
}

// Values that stepping could never bring into range must not hang the loop pass.
TEST(Vec2, WrapAngleEndsForHugeAndInfiniteAngles) {
    for (double in : {1e300, -1e300, 5e16, std::numeric_limits<double>::infinity()}) {
        double a = in;
        wrap_angle(a);
        if (std::isfinite(in)) {
            EXPECT_GE(a, -angle_pi) << in;
            EXPECT_LE(a, angle_pi) << in;
        }
    }
    double nan = std::numeric_limits<double>::quiet_NaN();
    wrap_angle(nan);
    EXPECT_TRUE(std::isnan(nan));
}

struct geo_fixture : ::testing::Test {
    geo_state geo{};
    void SetUp() override { geo_start(geo); }
};

TEST_F(geo_fixture, StartValuesAreTheFixedScaleAndAZeroOrigin) {
    EXPECT_EQ(geo.metres_per_degree.x, 92958.0);
    EXPECT_EQ(geo.metres_per_degree.y, 110908.0);
    EXPECT_EQ(geo.local_origin.x, 0.0);
    EXPECT_EQ(geo.local_origin.y, 0.0);
}

TEST_F(geo_fixture, WithoutAnOriginLocalPositionsAreDegreesTimesTheScale) {
    vec2 p = geo_local_position(geo, vec2{11.5166666, 48.1173});
    EXPECT_EQ(p.x, 11.5166666 * 92958.0);
    EXPECT_EQ(p.y, 48.1173 * 110908.0);
}

// Subtract in degrees first, then scale: the last digits depend on that order.
TEST_F(geo_fixture, LocalPositionSubtractsTheOriginBeforeScaling) {
    geo.local_origin = {11.5, 48.1};
    const vec2 p{11.5166666, 48.1173};
    vec2 local = geo_local_position(geo, p);
    EXPECT_EQ(local.x, (11.5166666 - 11.5) * 92958.0);
    EXPECT_EQ(local.y, (48.1173 - 48.1) * 110908.0);
    char text[64];
    snprintf(text, sizeof text, "%.1f,%.1f", local.x, local.y);
    EXPECT_STREQ(text, "1549.3,1918.7");
}

// Until a take-off with a fix sets the scale of its latitude.
TEST_F(geo_fixture, BeforeATakeOffOneDegreeIsTheSameDistanceAtAnyLatitude) {
    for (double lat : {0.0, 48.0, -70.0}) {
        vec2 north = geo_vector_between(geo, vec2{10.0, lat}, vec2{10.0, lat + 1.0});
        EXPECT_EQ(north.x, 0.0);
        EXPECT_DOUBLE_EQ(north.y, 110908.0) << lat;
        vec2 east = geo_vector_between(geo, vec2{10.0, lat}, vec2{11.0, lat});
        EXPECT_EQ(east.x, 92958.0) << lat;
        EXPECT_EQ(east.y, 0.0);
    }
}

// The WGS-84 meridian and parallel lengths of a degree. Checked against the series
// 111132.92 - 559.82 cos 2p + 1.175 cos 4p and 111412.84 cos p - 93.5 cos 3p, which
// agree with the ellipsoid to well under a metre.
TEST(Wgs84Scale, MetresPerDegreeFollowTheLatitude) {
    const struct {
        double latitude, latitude_m, longitude_m;
    } rows[] = {
        {0.0, 110574.3, 111319.5}, {33.4, 110911.6, 93029.2}, {47.4, 111178.6, 75486.5},
        {60.0, 111412.3, 55800.0}, {80.0, 111659.9, 19393.5}, {-47.4, 111178.6, 75486.5},
    };
    for (const auto& r : rows) {
        vec2 m = wgs84_metres_per_degree(r.latitude);
        EXPECT_NEAR(m.y, r.latitude_m, 0.06) << r.latitude;
        EXPECT_NEAR(m.x, r.longitude_m, 0.06) << r.latitude;
        double p = r.latitude * angle_pi / 180.0;
        EXPECT_NEAR(m.y, 111132.92 - 559.82 * std::cos(2 * p) + 1.175 * std::cos(4 * p), 1.0) << r.latitude;
        EXPECT_NEAR(m.x, 111412.84 * std::cos(p) - 93.5 * std::cos(3 * p), 1.0) << r.latitude;
    }
}

// The take-off sets origin and scale together: 100 m east and 100 m north of a take-off
// at 47.4 degrees read as 100 m each (the start values gave 123 m east).
TEST_F(geo_fixture, TheTakeOffSetsTheOriginAndTheScaleOfItsLatitude) {
    const vec2 takeoff{8.5, 47.4};
    geo_set_origin(geo, takeoff);
    EXPECT_EQ(geo.local_origin.x, 8.5);
    EXPECT_EQ(geo.local_origin.y, 47.4);
    vec2 m = wgs84_metres_per_degree(47.4);
    EXPECT_EQ(geo.metres_per_degree.x, m.x);
    EXPECT_EQ(geo.metres_per_degree.y, m.y);
    vec2 p = geo_local_position(geo, vec2{8.5 + 100.0 / 75486.5, 47.4 + 100.0 / 111178.6});
    EXPECT_NEAR(p.x, 100.0, 0.01);
    EXPECT_NEAR(p.y, 100.0, 0.01);
    geo_state fixed{};
    geo_start(fixed);
    EXPECT_NEAR(geo_vector_between(fixed, takeoff, vec2{8.5 + 100.0 / 75486.5, 47.4}).x, 123.1, 0.1);
}

// Destination minus start: the bearing points from the first point to the second.
TEST_F(geo_fixture, VectorBetweenPointsRunsFromStartToDestination) {
    polar2 p{};
    vec2_to_polar(geo_vector_between(geo, vec2{10.0, 48.0}, vec2{10.0, 47.999}), p);
    EXPECT_NEAR(p.length, 110.908, 1e-6);
    EXPECT_EQ(p.bearing, angle_pi);
    vec2_to_polar(geo_vector_between(geo, vec2{10.001, 48.0}, vec2{10.0, 48.0}), p);
    EXPECT_EQ(p.bearing, -angle_pi / 2);
}

TEST(PointRecord, FillingClearsEverythingElseAndSetsOnlyTheValidBit) {
    point_record p{point_altitude_bit | 8, 77, {1, 2}, 123.0};
    point_fill(p, vec2{11.5, 48.1});
    EXPECT_EQ(p.flags, 1);
    EXPECT_EQ(p.reserved, 0);
    EXPECT_EQ(p.position.x, 11.5);
    EXPECT_EQ(p.position.y, 48.1);
    EXPECT_EQ(p.altitude, 0.0);
    EXPECT_TRUE(point_is_valid(p));
    p.flags &= ~point_valid_bit;
    EXPECT_FALSE(point_is_valid(p));
    point_fill(p, vec2{1, 1});
    point_clear(p);
    EXPECT_FALSE(point_is_valid(p));
    EXPECT_EQ(p.position.x, 0.0);
}

}  // namespace
