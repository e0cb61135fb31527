"""Whole flights in real time: the program in its sandbox, the simulated vehicle
(tools/sim/vehicle.py) behind it, the RC bridge and the client played from the
scenario files in scenarios/.  Each test flies one scenario and checks what the
vehicle really did (its true positions) and what the program logged; the
measured figures are printed (run with -s) and kept as test properties.

    /usr/bin/python3 -m pytest -s tests/process/test_scenarios.py
"""

import math
import os
import struct

import pytest


from conftest import REPO_ROOT, program_info


from tools.report.flight_report import make_report
from tools.sim.flight import (Flight, flight_figures, horizontal, landing_distance, last_flight,  # noqa: E402
                    return_figures)

from tests.docs import doc_figures
from tools.sim.rc_player import load_scenario

SCENARIOS = os.path.join(REPO_ROOT, "scenarios")
REF_FLY, REF_LAND, REF_EMERGENCY = "290718208", "290717696", "290717952"
TARGET_RADIUS = 5.0


def bits(value):
    """A float as the AT commands carry it: the signed decimal of its bit pattern."""
    return str(struct.unpack("<i", struct.pack("<f", value))[0])


def fly(number):
    scenario = load_scenario(os.path.join(SCENARIOS, "%d.txt" % number))
    program = program_info(scenario["program"])
    result = Flight(scenario, program.path).run()
    assert result.error is None, "%s\nlast records: %s" % (result.error, result.texts()[-30:])
    return result


def report(record_property, number, **figures):
    """Prints the measured figures and keeps them as properties of the test."""
    parts = []
    for key, value in figures.items():
        record_property(key, value)
        parts.append("%s %s" % (key, "%.2f" % value if isinstance(value, float) else value))
    print("\nscenario %d: %s" % (number, ", ".join(parts)))


def leg_displacements(result, names):
    """(east, north) the vehicle moved between consecutive marks."""
    legs = []
    for a, b in zip(names, names[1:]):
        p, q = result.pose_at(result.marks[a]), result.pose_at(result.marks[b])
        legs.append((q["east"] - p["east"], q["north"] - p["north"]))
    return legs


def check_square(result):
    """Four legs north, east, south, west, each of several metres and straight."""
    legs = leg_displacements(result, ["leg1", "leg2", "leg3", "leg4", "square"])
    for (east, north), bearing in zip(legs, (0.0, 90.0, 180.0, 270.0)):
        length = math.hypot(east, north)
        flown = math.degrees(math.atan2(east, north)) % 360.0
        off = abs((flown - bearing + 180.0) % 360.0 - 180.0)
        assert 6.0 < length < 16.0 and off < 15.0, (legs, bearing)
    return legs


def pcmds(result, since=None, until=None):
    """(t, flag, [roll, pitch, vertical, yaw] bit patterns) the vehicle received."""
    return [(t, c[2], c[3:7]) for t, c in result.at_commands("PCMD_MAG", since, until)]


def refs(result, since=None, until=None):
    return [(t, c[2]) for t, c in result.at_commands("REF", since, until)]


def first_ref(result, value, since):
    return next((t for t, v in refs(result, since) if v == value), None)


def check_logged_figures(result, record_property):
    """The distance flown of the report and of the demo agree within 10 % of the
    simulator's true path, and both print the one landing figure."""
    figures = flight_figures(result)
    _, summary, _, _ = make_report(result.log_bytes, result.log_name)
    true_path = figures["sim_path_m"]
    assert true_path > 20.0, figures
    for who, flown in (("report", summary["distance_m"]), ("demo", figures["distance_flown_m"])):
        assert abs(flown - true_path) <= 0.1 * true_path, (who, flown, true_path)
    assert figures["landing_distance_m"] == summary["landing_distance_m"]
    # Take-off and touchdown points as the GPS gave them: within its error of the
    # truth. Without a fix at touchdown (the bridge that brought the GPS went
    # silent) there is no landing figure at all, rather than another one.
    if summary["flights"][-1]["has_touchdown_point"]:
        assert abs(figures["landing_distance_m"] - figures["sim_landing_distance_m"]) < 3.0, figures
    else:
        assert figures["landing_distance_m"] is None
    for key in ("distance_flown_m", "sim_path_m", "landing_distance_m", "sim_landing_distance_m"):
        record_property(key, figures[key])
    return figures


def last_line_before(result, t):
    return max(lt for lt, _ in result.bridge_lines if lt <= t)


def test_1_square_by_sticks_in_mode_2(record_property):
    r = fly(1)
    legs = check_square(r)
    # Each leg reaches the vehicle as mode-2 piloting: flag 1 with the stick's pitch or roll.
    minus_04, plus_04 = bits(-0.4), bits(0.4)
    leg1 = pcmds(r, r.marks["leg1"] + 0.3, r.marks["leg1"] + 5.5)
    assert leg1 and all(f == "1" and v == ["0", minus_04, "0", "0"] for _, f, v in leg1), leg1[:3]
    leg2 = pcmds(r, r.marks["leg2"] + 0.3, r.marks["leg2"] + 5.5)
    assert leg2 and all(f == "1" and v == [plus_04, "0", "0", "0"] for _, f, v in leg2), leg2[:3]
    assert r.texts().count("FMOD,2") == 4
    distance = landing_distance(r)
    assert distance is not None and distance < 3.0, distance
    takeoff, down = last_flight(r)
    report(record_property, 1, legs_m=" ".join("%.1f" % math.hypot(*leg) for leg in legs),
           landing_distance_m=distance, airborne_s=down["t"] - takeoff["t"])


def test_2_link_loss_lands_at_once(record_property):
    r = fly(2)
    silent = last_line_before(r, r.marks["silence"])
    lost = r.first_log(r"^LINK,-1$")
    alarm = r.first_log(r"^DISC,ALRM,1$")
    assert lost and alarm and abs(alarm[0] - lost[0]) < 0.05
    assert 0.95 <= lost[0] - silent <= 1.4, lost[0] - silent
    land = first_ref(r, REF_LAND, lost[0] - 0.05)
    assert land is not None and land - lost[0] < 0.3, land
    assert not r.log_find(r"^DISC,LAND") and not r.log_find(r"^STGT,")  # no hold, no return
    takeoff, down = last_flight(r)
    assert down is not None
    at_alarm = r.pose_at(alarm[0])
    drift = horizontal(at_alarm, down)
    distance = landing_distance(r)
    assert distance > 70.0 and drift < 3.0, (distance, drift)
    # No return was flown, so there is no time to return.
    assert "time_to_return_s" not in check_logged_figures(r, record_property)
    report(record_property, 2, silence_to_link_lost_s=lost[0] - silent,
           link_lost_to_landing_command_s=land - lost[0], landing_distance_m=distance,
           drift_while_landing_m=drift, descent_s=down["t"] - land)


def test_3_command_d_returns_along_the_line_and_lands_at_the_take_off_point(record_property):
    r = fly(3)
    f = return_figures(r)
    report(record_property, 3, **{k: v for k, v in f.items() if k.endswith(("_m", "_s"))})
    texts = r.texts()
    assert "DISC,ALRM,1" in texts
    assert r.first_log(r"^STGT,", after=f["alarm_t"]), "no return target"
    assert "arrive_t" in f, "the autopilot never held over the take-off point"
    decision = r.first_log(r"^DISC,LAND,DIS\?,", after=f["arrive_t"])
    assert decision and float(decision[1].rsplit(",", 1)[1]) < 10.0, decision
    assert f["landing_distance_m"] < 10.0, f
    assert f["cross_track_max_m"] < 10.0, f
    assert "time_to_return_s" in check_logged_figures(r, record_property)
    # The growth of the log in flight that docs/event-log.md gives, and the
    # minutes of its 4 MiB limit follow from it.
    (up, _), (down, _) = r.first_log(r"^AIRB,1$"), r.log_find(r"^AIRB,0$")[-1]
    flown = [len(line) for line in r.log_bytes.split(b"\n")
             if line.strip() and up <= r.log_t(int(line.split(b":", 1)[0])) <= down]
    rate = sum(len_ + 1 for len_ in flown) / (down - up) / 1000.0
    record_property("log_kb_per_s", rate)
    assert rate == pytest.approx(doc_figures.log_rate_kb_s(), rel=0.25), rate


def test_4_client_waypoint_flown_in_mode_3_and_held(record_property):
    r = fly(4)
    navdata = [res for what, res in r.client_results if what == "navdata"]
    control = [res for what, res in r.client_results if what == "control"]
    assert navdata and navdata[0]["received"] > 100 and navdata[0]["checksum_failures"] == 0, navdata
    assert control and "control:euler_angle_max = 0.25" in control[0]["received"], control
    stored = r.first_log(r"^IWPT,0[13],")
    assert stored and r.first_log(r"^IWPT,GOTO$"), r.log_find(r"^IWPT")
    held = r.first_log(r"^PSQS,4$", after=stored[0])
    assert held, "the autopilot never held over the waypoint"
    takeoff, _ = last_flight(r)
    waypoint = {"east": 30.0, "north": 25.0}
    # The hold closes in slowly after the arrival; its last seven seconds are measured.
    errors = [horizontal(p, waypoint) for p in r.poses(held[0] + 8.0, r.marks["held"])]
    report(record_property, 4, time_to_waypoint_s=held[0] - r.marks["waypoint"],
           error_at_arrival_m=horizontal(r.pose_at(held[0]), waypoint),
           hold_error_max_m=max(errors), hold_error_mean_m=sum(errors) / len(errors),
           client_navdata=navdata[0]["received"])
    assert max(errors) < TARGET_RADIUS, errors
    check_logged_figures(r, record_property)


def test_5_command_d_without_gps_holds_then_lands(record_property):
    r = fly(5)
    alarm = r.first_log(r"^DISC,ALRM,1$")
    land = r.first_log(r"^DISC,LAND")
    assert alarm and land and land[1] == "DISC,LAND,GPS?,0", land
    hold_s = land[0] - alarm[0]
    assert 1.9 <= hold_s <= 2.5, hold_s           # the delay of the C command: 2 s
    hovering = pcmds(r, alarm[0] + 0.2, land[0] - 0.1)
    assert hovering and all(f == "0" and v == ["0", "0", "0", "0"] for _, f, v in hovering), hovering[:3]
    assert first_ref(r, REF_LAND, land[0] - 0.05) - land[0] < 0.3
    assert not r.log_find(r"^STGT,")
    takeoff, down = last_flight(r)
    drift = horizontal(r.pose_at(r.marks["D"]), down)
    assert drift < 2.0, drift
    report(record_property, 5, hold_s=hold_s, drift_m=drift, landing_distance_m=landing_distance(r))


def test_6_emergency_cut_reset_and_take_off_again(record_property):
    r = fly(6)
    cut, reset = r.marks["cut"], r.marks["reset"]
    values = [v for _, v in refs(r, cut - 0.5)]
    # fly, emergency bit until the vehicle shows it, base, emergency bit to reset, base, fly.
    runs = [v for i, v in enumerate(values) if i == 0 or values[i - 1] != v]
    assert runs[:6] == [REF_FLY, REF_EMERGENCY, REF_LAND, REF_EMERGENCY, REF_LAND, REF_FLY], runs
    assert not pcmds(r, cut + 0.2, r.marks["again"])  # no piloting during the sequence
    emergency = r.phases("emergency")
    assert emergency and emergency[0]["before"] == "flying"
    cut_delay = emergency[0]["t"] - cut
    assert cut_delay < 0.3, cut_delay
    estp = [text for _, text in r.log_find(r"^ESTP,")]
    assert estp == ["ESTP,0", "ESTP,1", "ESTP,0"], estp
    again = [p for p in r.phases("takeoff") if p["t"] > reset]
    assert again, "no take-off after the reset"
    report(record_property, 6, motor_cut_s=cut_delay, fall_from_m=emergency[0]["alt"],
           reset_s=r.first_log(r"^ESTP,0$", after=reset)[0] - reset, take_off_again_s=again[0]["t"] - reset)


def test_7_tether_square_then_lost_link_hovers_one_second(record_property):
    r = fly(7)
    check_square(r)
    silent = last_line_before(r, r.marks["silence"])
    lost = r.first_log(r"^LINK,-1$")
    alarm = r.first_log(r"^DISC,ALRM,2$")
    land = r.first_log(r"^DISC,LAND$")
    assert lost and alarm and land
    hover_s = land[0] - lost[0]
    assert 0.95 <= hover_s <= 1.3, hover_s
    hovering = pcmds(r, alarm[0] + 0.15, land[0] - 0.05)
    assert hovering and all(f == "0" and v == ["0", "0", "0", "0"] for _, f, v in hovering), hovering[:3]
    landing = first_ref(r, REF_LAND, land[0] - 0.05)
    assert landing is not None and landing - land[0] < 0.3
    takeoff, down = last_flight(r)
    drift = horizontal(r.pose_at(lost[0]), down)
    assert drift < 3.0, drift
    report(record_property, 7, silence_to_link_lost_s=lost[0] - silent, hover_s=hover_s,
           drift_m=drift, landing_distance_m=landing_distance(r))


def gcs_rate(result, name, since, until):
    n = len(result.gcs_frames(name, since, until))
    return n / (until - since)


def nearest(records, t):
    return min(records, key=lambda r: abs(r["t"] - t))


def test_8_ground_station_sees_the_flight_and_its_signed_rtl_brings_it_back(record_property):
    r = fly(8)
    f = return_figures(r)
    frames = r.gcs_frames()
    assert frames and all(fr.get("crc_ok") and fr.get("signed") and fr.get("signature_ok") for _, fr in frames)
    assert {fr["sysid"] for _, fr in frames} == {1} and {fr["compid"] for _, fr in frames} == {1}

    # The return as after the bridge's D (scenario 3), started by the signed command only.
    texts = r.texts()
    assert [t.rsplit(",", 1)[0] for t in texts if t.startswith("MCMD,")] == [
        "MCMD,20,LONG,DENIED,UNSIGNED", "MCMD,20,LONG,ACCEPTED,RTL", "MCMD,20,LONG,DENIED,REPLAY"]
    assert "DISC,ALRM,1" in texts and not [l for _, l in r.bridge_lines if l.startswith("RX,D")]
    assert "arrive_t" in f, "the autopilot never held over the take-off point"
    decision = r.first_log(r"^DISC,LAND,DIS\?,", after=f["arrive_t"])
    assert decision and float(decision[1].rsplit(",", 1)[1]) < 10.0, decision
    assert f["landing_distance_m"] < 10.0 and f["cross_track_max_m"] < 10.0, f
    acks = [(t, fr["fields"]["result"]) for t, fr in r.gcs_frames("COMMAND_ACK")]
    assert [a for _, a in acks] == [2, 0, 2]

    # Rates over the flight (from the first heartbeat to the end).
    start = r.gcs_frames("HEARTBEAT")[0][0] + 1.0
    end = r.gcs_frames("HEARTBEAT")[-1][0]
    fix_t = r.gcs_frames("GLOBAL_POSITION_INT")[0][0] + 1.0
    rates = {"heartbeat_hz": gcs_rate(r, "HEARTBEAT", start, end),
             "sys_status_hz": gcs_rate(r, "SYS_STATUS", start, end),
             "vfr_hud_hz": gcs_rate(r, "VFR_HUD", start, end),
             "global_position_hz": gcs_rate(r, "GLOBAL_POSITION_INT", fix_t, end),
             "gps_raw_hz": gcs_rate(r, "GPS_RAW_INT", fix_t, end)}
    assert 0.9 <= rates["heartbeat_hz"] <= 1.1 and 0.9 <= rates["sys_status_hz"] <= 1.1, rates
    assert 1.8 <= rates["vfr_hud_hz"] <= 2.2 and 4.5 <= rates["global_position_hz"] <= 5.3, rates
    assert 3.0 <= rates["gps_raw_hz"] <= 5.2, rates  # one per new sample, 5 Hz NMEA at most
    gps_times = [t for t, _ in r.gcs_frames("GPS_RAW_INT")]
    assert min(b - a for a, b in zip(gps_times, gps_times[1:])) > 0.15

    # Field values against what the simulator flew.
    poses = r.events("pose")
    errors = {"position_m": 0.0, "relative_alt_m": 0.0, "speed_ms": 0.0, "heading_deg": 0.0}
    cruise = r.gcs_frames("GLOBAL_POSITION_INT", fix_t, end)
    for t, fr in cruise:
        p = nearest(poses, t)
        v = fr["fields"]
        north = (v["lat"] / 1e7 - p["lat"]) * 110908.0
        east = (v["lon"] / 1e7 - p["lon"]) * 92958.0
        errors["position_m"] = max(errors["position_m"], math.hypot(north, east))
        errors["relative_alt_m"] = max(errors["relative_alt_m"], abs(v["relative_alt"] / 1000.0 - p["alt"]))
        if p["phase"] == "flying":
            errors["speed_ms"] = max(errors["speed_ms"], abs(math.hypot(v["vx"], v["vy"]) / 100.0 - p["speed"]))
            d = abs((v["hdg"] / 100.0 - p["heading"] + 180.0) % 360.0 - 180.0)
            errors["heading_deg"] = max(errors["heading_deg"], d)
    assert errors["position_m"] < 8.0 and errors["relative_alt_m"] < 0.6, errors
    assert errors["speed_ms"] < 1.0 and errors["heading_deg"] < 3.0, errors
    fixes = [e for e in r.events("gps") if e.get("valid")]
    satellites, hdops = {e["satellites"] for e in fixes}, {round(e["hdop"] * 100) for e in fixes}
    low, high = min(e["alt"] for e in fixes) - 0.1, max(e["alt"] for e in fixes) + 0.1
    for _, fr in r.gcs_frames("GPS_RAW_INT"):
        v = fr["fields"]
        assert v["fix_type"] == 3 and v["satellites_visible"] in satellites and v["eph"] in hdops, v
        assert low <= v["alt"] / 1000.0 <= high, v
    statuses = [(t, fr["fields"]["system_status"], fr["fields"]["base_mode"]) for t, fr in r.gcs_frames("HEARTBEAT")]
    takeoff, down = last_flight(r)
    alarm = f["alarm_t"]
    assert all(s == 3 for t, s, _ in statuses if t < takeoff["t"] - 0.5)            # standby
    assert all(s == 4 and m & 128 for t, s, m in statuses if takeoff["t"] + 1 < t < alarm - 0.5)  # active, armed
    assert all(s == 5 for t, s, _ in statuses if alarm + 0.5 < t < down["t"])       # critical: failsafe runs
    battery = [fr["fields"]["battery_remaining"] for _, fr in r.gcs_frames("SYS_STATUS")]
    levels = [p["battery"] for p in poses]
    assert min(levels) - 2 <= min(battery) <= max(battery) <= max(levels) + 1, battery

    # Home at take-off, and the texts of the return.
    [(home_t, home)] = r.gcs_frames("HOME_POSITION")
    assert abs(home_t - takeoff["t"]) < 1.5
    assert math.hypot((home["fields"]["latitude"] / 1e7 - takeoff["lat"]) * 110908.0,
                      (home["fields"]["longitude"] / 1e7 - takeoff["lon"]) * 92958.0) < 8.0, home
    said = [(fr["fields"]["severity"], fr["fields"]["text"]) for _, fr in r.gcs_frames("STATUSTEXT")]
    assert (4, "Failsafe: ground station RTL") in said, said
    assert (5, "Return flight started") in said and any(t.startswith("Landing: ") for _, t in said), said
    report(record_property, 8, **rates, **{k + "_max": v for k, v in errors.items()},
           **{k: v for k, v in f.items() if k.endswith(("_m", "_s"))})


def test_9_return_in_wind_lands_near_the_take_off_point(record_property):
    r = fly(9)
    f = return_figures(r)
    takeoff, down = last_flight(r)
    assert down is not None and down["t"] > f["alarm_t"], "no touchdown after the alarm"
    beyond = max(horizontal(p, takeoff) for p in r.poses(f["alarm_t"])) - f["distance_at_alarm_m"]
    report(record_property, 9, beyond_alarm_m=beyond,
           **{k: v for k, v in f.items() if k.endswith(("_m", "_s"))})
    assert not r.log_find(r"^RGRD,"), r.log_find(r"^RGRD,")   # no guard had to land it
    assert f["landing_distance_m"] < 5.0, f
    assert beyond < 20.0, beyond


def test_10_battery_low_on_the_way_out_returns_in_pilot(record_property):
    r = fly(10)
    limit = r.first_log(r"^LIMT,BATT,")
    assert limit and int(limit[1].split(",")[2]) <= 30
    alarm = r.first_log(r"^DISC,ALRM,2$")
    assert alarm and alarm[0] - limit[0] < 0.05
    # The bridge kept sending the pilot's mode 2 lines: the return flight went on.
    assert not r.log_find(r"^DISC,RECO")
    assert r.first_log(r"^STGT,", after=alarm[0]), "no return flight"
    f = return_figures(r)
    assert f["landing_distance_m"] < 10.0, f
    assert 4 in [frame[5] for frame in r.frames]
    report(record_property, 10, battery_at_limit=int(limit[1].split(",")[2]),
           distance_at_limit_m=f["distance_at_alarm_m"], time_to_return_s=f["time_to_return_s"],
           landing_distance_m=f["landing_distance_m"])


def test_11_battery_low_in_tether_hovers_then_lands(record_property):
    r = fly(11)
    limit = r.first_log(r"^LIMT,BATT,")
    alarm = r.first_log(r"^DISC,ALRM,2$")
    land = r.first_log(r"^DISC,LAND$")
    assert limit and alarm and land and alarm[0] - limit[0] < 0.05
    hover_s = land[0] - alarm[0]
    assert 9.9 <= hover_s <= 10.5, hover_s       # no hold time set: 10 s
    landing = first_ref(r, REF_LAND, land[0] - 0.05)
    assert landing is not None and landing - land[0] < 0.3
    takeoff, down = last_flight(r)
    drift = horizontal(r.pose_at(alarm[0] + 1.0), down)
    assert drift < 3.0, drift
    assert 4 in [frame[5] for frame in r.frames]
    report(record_property, 11, battery_at_limit=int(limit[1].split(",")[2]), hover_s=hover_s,
           drift_m=drift, landing_distance_m=landing_distance(r))


def test_12_fence_returns_is_taken_back_inside_and_fires_again(record_property):
    r = fly(12)
    radius = 40.0
    crossings = r.log_find(r"^LIMT,FENC,")
    assert len(crossings) == 2, crossings
    for t, text in crossings:
        assert float(text.split(",")[2]) >= radius  # written to a tenth of a metre
        assert r.first_log(r"^DISC,ALRM,2$", after=t - 0.01)[0] - t < 0.05
    back = r.first_log(r"^DISC,RECO,1$")
    rearmed = r.first_log(r"^LIMT,FARM,")
    assert back and crossings[0][0] < back[0] < rearmed[0] < crossings[1][0]
    assert float(rearmed[1].split(",")[2]) <= radius - 10.0
    assert not r.log_find(r"^LIMT,(FOUT|FGPS)")
    takeoff, down = last_flight(r)
    poses = [p for p in r.poses() if p["t"] >= takeoff["t"]]
    beyond = max(horizontal(p, takeoff) for p in poses) - radius
    assert 0.0 < beyond < 20.0, beyond
    taken_at = horizontal(r.pose_at(back[0]), takeoff)
    assert taken_at < radius - 10.0
    distance = landing_distance(r)
    assert distance < 10.0, distance
    assert [e for e in (frame[5] for frame in r.frames) if e == 6] == [6, 6]
    report(record_property, 12, fence_beyond_max_m=beyond, taken_back_at_m=taken_at,
           landing_distance_m=distance)
