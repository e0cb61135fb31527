#!/usr/bin/env python3
"""Writes the seed corpus of every fuzz target into tests/fuzz/corpus/<target>/.

A seed is a run of steps, each [op][length low][length high][bytes]: the op's low four
bits index the target's action table (as in <target>_fuzz.cpp), its high four bits give
the time before the step in 25 ms units. Run it again after changing a table; the
fuzzers take these files as their starting inputs."""
import pathlib
import struct

HERE = pathlib.Path(__file__).resolve().parent

# The action tables of the targets, in the order of their .cpp files.
ACTIONS = {
    "navdata": ["navdata_raw", "navdata_built", "navdata_from_wifi", "navdata_request", "client_config", "pass",
                "terminal_read"],
    "client_at": ["client_at", "client_config", "navdata_built", "client_control", "pass"],
    "control_answer": ["control_answer", "control_reset", "navdata_built", "client_at", "client_config",
                       "client_control", "requeue_startup", "pass"],
    "rc_terminal": ["terminal_read", "terminal_read", "navdata_built", "pass", "stop_request"],
    "custom_config": ["custom_file", "custom_file", "client_config", "pass"],
    "flying_camera": ["camera_list", "camera_list", "client_config", "terminal_read", "navdata_built", "pass"],
}


def step(target, action, data=b"", wait_ms=100):
    op = ACTIONS[target].index(action) | (min(wait_ms // 25, 15) << 4)
    if isinstance(data, str):
        data = data.encode()
    return bytes([op]) + struct.pack("<H", len(data)) + data


def state(word, options=b""):
    return struct.pack("<I", word) + options


def option(tag, size, body=b""):
    body = body[: max(size - 4, 0)].ljust(max(size - 4, 0), b"\0")
    return struct.pack("<HH", tag, size) + body


def demo(battery=80, altitude_mm=1200):
    body = bytearray(144)
    struct.pack_into("<H", body, 4, battery)
    struct.pack_into("<fi", body, 16, 90000.0, altitude_mm)
    struct.pack_into("<ff", body, 24, 100.0, -50.0)
    return option(0, 148, bytes(body))


def gps(latitude=48.1173, longitude=11.5166666, fix=1, satellites=8, size=216):
    body = bytearray(max(size - 4, 196))
    struct.pack_into("<dddd", body, 0, latitude, longitude, 545.4, 1.0)
    struct.pack_into("<I", body, 32, fix)
    struct.pack_into("<I", body, 140, 45000000)
    struct.pack_into("<I", body, 164, satellites)
    struct.pack_into("<i", body, 192, 1)
    return option(27, size, bytes(body))


def datagram(word, options=b""):
    d = struct.pack("<IIII", 0x55667788, word, 1, 0) + options
    return d + struct.pack("<HHI", 0xFFFF, 8, sum(d) & 0xFFFFFFFF)


def nmea(body):
    check = 0
    for c in body.encode():
        check ^= c
    return "$%s*%02X" % (body, check)


GGA = nmea("GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,")


def seeds_navdata():
    t = "navdata"
    yield "forward_header", step(t, "navdata_built", state(0x40, demo())) * 3
    yield "full_copies", (step(t, "client_config", b"general:navdata_demo\0FALSE")
                          + step(t, "navdata_built", state(1, demo() + gps()))
                          + step(t, "navdata_built", state(0, gps(size=480) + option(25, 32)))
                          + step(t, "navdata_raw", datagram(0x80000001, demo())))
    yield "junk", step(t, "navdata_raw", b"\x88\x77\x66\x55\0\0\0\0") * 4 + step(t, "navdata_from_wifi", b"x" * 8)
    yield "wifi_valid", step(t, "navdata_from_wifi", datagram(0, demo())) + step(t, "pass", wait_ms=375) * 4
    yield "requests", (step(t, "navdata_request", struct.pack("<i", 0))
                       + step(t, "navdata_request", struct.pack("<i", 1))
                       + step(t, "navdata_request", b"\x07")
                       + step(t, "navdata_built", state(0x40000000, option(9, 4) + option(0, 2))))
    yield "nmea_rewrite", (step(t, "client_config", b"general:navdata_demo\0FALSE")
                           + (step(t, "terminal_read", GGA + "\n") + step(t, "navdata_built", state(0, demo() + gps()))) * 4
                           + step(t, "navdata_built", state(0, gps(size=480) + option(27, 8) + option(27, 300))))
    yield "loss", step(t, "navdata_built", state(0)) + step(t, "pass", wait_ms=375) * 5 + step(t, "navdata_built", state(1))


def seeds_client_at():
    t = "client_at"
    ack, release = step(t, "navdata_built", state(0x40)), step(t, "navdata_built", state(0))
    yield "config_keys", b"".join(
        step(t, "client_config", k + b"\0" + v) + ack + release
        for k, v in [(b"video:video_channel", b"2"), (b"gps:latitude", b"48.1"),
                     (b"general:navdata_options", b"0x0a000001"), (b"control:outdoor", b"TRUE"),
                     (b"userbox:userbox_cmd", b"1,20141224"), (b"general:localtime", b"3600"),
                     (b"custom:session_id", b"-all"), (b"control:flying_camera_enable", b"FALSE")])
    yield "lines", step(t, "client_at", b"AT*REF=1,290718208\rAT*COMWDG=2\r  AT*CTRL=3,4,0\rAT*CTRL=4,6,0\r"
                                        b"AT*CTRL=5,5,0\nAT*PCMD=6,1,0,0,0,0\r")
    yield "busy_flood", step(t, "client_at", b"AT*CONFIG=1,\"general:navdata_demo\",\"TRUE\"\r" * 20)
    yield "served", (step(t, "client_control") + step(t, "client_at", b"AT*CTRL=1,4,0\r")
                     + step(t, "client_control", b"\x01hello") + step(t, "client_at", b"AT*CTRL=2,6,0\r"))
    yield "quotes", step(t, "client_at", b"AT*CONFIG=1,\"video:a,b\",\"x\"\"y\"\rAT*CONFIG=2,\"gps:\",\"\"\r")
    yield "idle", step(t, "client_at", b"AT*COMWDG=1\r") + step(t, "pass", wait_ms=375) * 90 + step(t, "client_at", b"AT*COMWDG=2\r")


def seeds_control_answer():
    t = "control_answer"
    ack, release = step(t, "navdata_built", state(0x40)), step(t, "navdata_built", state(0))
    opening = step(t, "pass") * 6  # the connection opens, CTRL 5, then CTRL 6 goes out
    text = (b"general:num_version_config = 1\r\ngeneral:num_version_mb = 17\r\n"
            b"control:outdoor\t= FALSE\rcontrol:outdoor_euler_angle_max = 0.35\n\x01video:video_channel = 0\n\0")
    whole = opening + ack + step(t, "control_answer", b"applis:default\0") + release + step(t, "pass") * 2
    yield "answers", whole + ack + step(t, "control_answer", text[:40]) + step(t, "control_answer", text[40:]) + release
    yield "served", (whole + ack + step(t, "control_answer", text) + release + step(t, "client_control")
                     + step(t, "client_at", b"AT*CTRL=1,4,0\rAT*CTRL=2,6,0\r")
                     + step(t, "client_config", b"control:outdoor\0TRUE")
                     + step(t, "client_config", b"control:altitude_max\0" + b"9" * 30))
    yield "cut", whole + ack + step(t, "control_answer", text[:50]) + step(t, "control_reset") + release
    yield "ended", whole + ack + step(t, "control_answer", text[:50]) + step(t, "control_answer") + release
    yield "overflow", whole + ack + step(t, "control_answer", b"k = v\n" * 340) * 4
    yield "late", step(t, "control_answer", b"late\0") + step(t, "requeue_startup") + step(t, "pass", wait_ms=375) * 10


def seeds_rc_terminal():
    t = "rc_terminal"
    nav = step(t, "navdata_built", state(0))
    lines = ["RX,1,0,0,500,0", "RX,2,100,-200,300,400", "RX,3,0,0,0,0", "RX,0,0,0,0,0", "RX,A,2", "RX,B,1",
             "RX,C,TRUE,FALSE,0.25,700,1.5,25,0,1,15", "RX,T", "RX,V,Z", "RX,V,1", "RX,H", "RX,E", "RX,D",
             "B,12.1,80", "M,hello", "H,ok"]
    yield "lines", b"".join(step(t, "terminal_read", l + "\n") + nav for l in lines)
    yield "nmea", b"".join(step(t, "terminal_read", l + "\n") + nav for l in [
        GGA, nmea("GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,241226,003.1,W"),
        nmea("GPGGA,123520,4807.038,S,01131.000,W,2,10,0.8,545.4,M,46.9,M,,"), "$GPGSV,1,1,00*79",
        nmea("GPGGA,123521,,,,,0,00,,,M,,M,,")])
    yield "long_and_nul", (step(t, "terminal_read", "RX,1," + "9" * 600 + "\n") + nav
                           + step(t, "terminal_read", b"RX,1,0\x000,0,0\nRX,2,1,1,1,1\r\n\x00") + nav
                           + step(t, "terminal_read", b"\r\n") + step(t, "terminal_read", b"R\n"))
    yield "many_lines", step(t, "terminal_read", "RX,1,10,20,30,40\n" * 30) + nav * 3
    yield "silence", step(t, "terminal_read", "RX,1,0,0,0,0\n") + nav + (step(t, "pass", wait_ms=375) + nav) * 12
    flying = step(t, "navdata_built", state(1))
    yield "stop_on_the_sticks", (step(t, "terminal_read", "RX,2,100,-900,0,0\n") + flying * 2
                                 + step(t, "stop_request") + flying * 8)
    yield "stop_in_the_procedure", (step(t, "terminal_read", "RX,1,0,0,0,0\n") + flying * 2
                                    + step(t, "terminal_read", "RX,D\n") + flying + step(t, "stop_request")
                                    + flying * 5 + nav * 2)
    yield "stop_twice", (step(t, "terminal_read", "RX,2,0,500,0,0\n") + flying + step(t, "stop_request")
                         + step(t, "stop_request", b"\x01"))


def seeds_custom_config():
    t = "custom_config"
    files = [
        b"\0[general]\nnum_version_config = 2\n[control]\naltitude_max = 5000\noutdoor = TRUE\n",
        b"\1key_without_section = 1\r\n[video]\r\n  bitrate  =  1500  \r\n\tcodec_fps=25\n",
        b"\2[]\n= 5\n[control\nnoequals\n[x]y = z\n" + b"a" * 130 + b" = 1\n[" + b"s" * 120 + b"]\nk = v\n",
        b"\0" + b"".join(b"[s%d]\nkey_%d = %s\n" % (i, i, b"v" * 40) for i in range(120)),
    ]
    for i, f in enumerate(files):
        yield "file%d" % i, step(t, "custom_file", f) + step(t, "pass")
    yield "identifiers", b"".join(step(t, "client_config", b"custom:" + k + b"\0" + v) for k, v in [
        (b"application_id", b"../../etc"), (b"profile_id", b"-all"), (b"session_id", b"abc/def"),
        (b"session_idx", b"f0f0f0f0"), (b"application_id", b"f0f0f0f0f0f0")])


def seeds_flying_camera():
    t = "flying_camera"
    flying = step(t, "navdata_built", state(1, demo()))
    gga = step(t, "terminal_read", GGA + "\n")
    fly3 = step(t, "terminal_read", "RX,3,0,0,0,0\n")
    yield "north", step(t, "camera_list", "10000,0,481100000,115166666,30000,0,0,0,0,0") + gga + fly3 + (flying + gga) * 6
    yield "fourteen", step(t, "camera_list", "10000,1,481200000,115200000,150000,0,0,0,0,0,1,2,3,4") + fly3 + flying * 3
    yield "refused", b"".join(step(t, "camera_list", l) for l in [
        "10000,0,481173000,115166666,30000,0,0,0,0,0", "9999,0,481045000,115000000,30000,0,0,0,0,0",
        "10000,0,491045000,125000000,30000,0,0,0,0,0", "10000,0,481045000,115000000,1000,0,0,0,0,0",
        "10000,0,-99999999999,99999999999,30000,0,0,0,0,0", "10000,,,,,,,,,", "1,2,3", "10000,0,1,2,3,4,5,6,7,8,9x"])
    yield "switch", (step(t, "client_config", b"control:flying_camera_enable\0FALSE")
                     + step(t, "client_config", b"control:flying_camera_mode\0" + b"1," * 20)
                     + step(t, "client_config", b"control:flying_camera_enable\0TRUE") + flying)


def main():
    for target in ACTIONS:
        folder = HERE / "corpus" / target
        folder.mkdir(parents=True, exist_ok=True)
        for old in folder.glob("seed_*"):
            old.unlink()
        for name, data in globals()["seeds_" + target]():
            (folder / ("seed_" + name)).write_bytes(data)


if __name__ == "__main__":
    main()
