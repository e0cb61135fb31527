"""Flight report: the figures it takes from pilot and tether logs, how it reads
damaged logs, and what the page and the terminal summary hold."""

import itertools
import math
import os
import random
import re
import subprocess

import pytest

from report_helpers import (LOGS, REPORT, SVG, XHTML, fixture_bytes, log_lines,
                            polyline_points, report, svg, with_class)
from tools.report.report_svg import MODE_COLOURS

PILOT_BOOT = (100, 'BOOT,"pilot 0.22 20140720_1717",1')
TETHER_BOOT = (100, 'BOOT,"tether 0.22 20140720",1')

FIXTURES = {
    # file: figures expected in the summary
    "pilot_flight.txt": dict(
        program="pilot", duration_s=9.727, takeoffs=1, landings=1, airborne_s=6.35,
        distance_m=137.46, positions=10, landing_distance_m=5.00,
        counts=dict(FMOD=3, LINK=2, DISC=4, AIRB=3, ESTP=1), link_lost=1, failsafe_starts=2,
        emergencies=0, altitude_max_m=4.8, battery_last=88, cut=0, malformed=0, unknown=0,
        partial_tail=False),
    "tether_flight.txt": dict(
        program="tether", duration_s=6.999, takeoffs=1, landings=1, airborne_s=4.2,
        distance_m=0.0, positions=0, landing_distance_m=None,
        counts=dict(FMOD=2, LINK=2, DISC=2, AIRB=3, ESTP=3), link_lost=1, failsafe_starts=1,
        emergencies=1, altitude_max_m=2.5, battery_last=73, cut=0, malformed=0, unknown=0,
        partial_tail=False),
    # Client and RC texts cut at 128 bytes; the landing without a fix has no
    # landing figure.
    "pilot_cut.txt": dict(
        program="pilot", duration_s=4.277, takeoffs=1, landings=1, airborne_s=2.5,
        distance_m=20.0, positions=3, landing_distance_m=None,
        counts=dict(FMOD=1, LINK=1, DISC=0, AIRB=3, ESTP=0), link_lost=0, failsafe_starts=0,
        emergencies=0, altitude_max_m=1.5, battery_last=80, cut=4, malformed=0, unknown=0,
        partial_tail=False),
    # Power lost in flight in the middle of writing "VBAT,89": the "VBAT,8" is
    # not taken, its time stamp still ends the log.
    "pilot_stopped.txt": dict(
        program="pilot", duration_s=5.677, takeoffs=1, landings=0, airborne_s=3.15,
        distance_m=70.0, positions=6, landing_distance_m=None,
        counts=dict(FMOD=3, LINK=1, DISC=0, AIRB=2, ESTP=1), link_lost=0, failsafe_starts=0,
        emergencies=0, altitude_max_m=4.8, battery_last=91, cut=0, malformed=0, unknown=0,
        partial_tail=True),
}


@pytest.mark.parametrize("name", sorted(FIXTURES))
def test_summary_figures_of_fixture_logs(name):
    figures, lines, root = report(fixture_bytes(name), name)
    for key, want in FIXTURES[name].items():
        got = figures[key]
        if isinstance(want, float):
            assert got == pytest.approx(want, abs=0.01), key
        else:
            assert got == want, key


def test_command_line_prints_the_summary_and_writes_the_page(tmp_path):
    out = tmp_path / "flight.html"
    run = subprocess.run(REPORT + [os.path.join(LOGS, "pilot_flight.txt"), "-o", str(out)],
                         capture_output=True, text=True, timeout=60)
    assert run.returncode == 0, run.stderr
    assert run.stdout.splitlines() == [
        "flight report for pilot_flight.txt",
        "program:          pilot 0.22 20140720_1717, flight firmware 2.4.8",
        "log duration:     9.7 s (0:00.5 to 0:10.3)",
        "flights:          1 take-off, 1 landing, 6.4 s airborne",
        "distance flown:   137.5 m over 10 positions",
        "landing distance: 5.0 m from the take-off point to the touchdown point",
        "events:           FMOD 3, LINK 2 (1 lost), DISC 4 (2 failsafe starts), AIRB 3, "
        "ESTP 1 (0 emergencies)",
        "records:          57 lines, 0 cut at 128 bytes, 0 malformed, 0 unknown, 1 RC line",
        "report:           %s" % out,
    ]
    assert out.read_text().startswith("<!DOCTYPE html>")

    missing = subprocess.run(REPORT + [str(tmp_path / "none.txt"), "-o", str(out)],
                             capture_output=True, text=True, timeout=60)
    assert missing.returncode == 1
    assert "cannot read" in missing.stderr and "Traceback" not in missing.stderr


NOT_LOGS = [
    # (file content, what the message says)
    (b"vehicle-7\n", "1 of its 1 lines are not event-log lines"),   # /etc/hostname
    (b"", "the file is empty"),
    (b"no line feed at all", "it has no complete line"),
    (log_lines((100, "LINK,1"), (200, "FMOD,1")), "it has no BOOT record"),
    (log_lines(PILOT_BOOT) + b"# a comment\nkey = value\n", "2 of its 3 lines are not event-log lines"),
]


@pytest.mark.parametrize("data, why", NOT_LOGS)
def test_a_file_that_is_not_a_log_is_refused(tmp_path, data, why):
    path = tmp_path / "hostname"
    path.write_bytes(data)
    out = tmp_path / "r.html"
    run = subprocess.run(REPORT + [str(path), "-o", str(out)], capture_output=True, text=True,
                         timeout=60)
    assert run.returncode == 2 and run.stdout == ""
    assert run.stderr == ("flight_report: %s is not an event log of pilot or tether: %s; "
                          "no report written\n" % (path, why))
    assert not out.exists()


def test_an_existing_default_page_is_kept_unless_asked(tmp_path):
    log = os.path.join(LOGS, "pilot_flight.txt")
    page = tmp_path / "report.html"
    page.write_text("mine")

    def run(*args):
        return subprocess.run(REPORT + [log] + list(args), capture_output=True, text=True,
                              timeout=60, cwd=tmp_path)
    kept = run()
    assert kept.returncode == 1 and "report.html exists" in kept.stderr and "--force" in kept.stderr
    assert page.read_text() == "mine"
    assert run("--force").returncode == 0 and page.read_text().startswith("<!DOCTYPE html>")
    page.write_text("mine")
    assert run("-o", "report.html").returncode == 0 and page.read_text().startswith("<!DOCTYPE html>")
    (tmp_path / "report.html").unlink()
    assert run().returncode == 0 and page.exists()   # nothing to keep: written


def test_pilot_page_draws_track_points_charts_and_timeline():
    figures, lines, root = report(fixture_bytes("pilot_flight.txt"))
    track_map = svg(root, "map")
    # The pilot flies 30 m north; from the change to mode 3 on the autopilot has
    # the leg, then the failsafe: two lines that meet at the position of 5.0 s.
    outbound = [polyline_points(el) for el in with_class(track_map, "leg-outbound", "polyline")]
    back = [polyline_points(el) for el in with_class(track_map, "leg-return", "polyline")]
    assert len(with_class(track_map, "track", "polyline")) == 2
    assert [len(outbound[0]), len(back[0])] == [4, 7]
    assert back[0][0] == outbound[0][-1]
    assert outbound[0][0] != back[0][-1]
    track = outbound[0] + back[0][1:]
    kinds = ("take-off", "home", "target", "touchdown", "failsafe", "decision")
    marks = {kind: with_class(track_map, "mark-" + kind) for kind in kinds}
    assert {k: len(v) for k, v in marks.items()} == {"take-off": 1, "home": 1, "target": 2,
                                                     "touchdown": 1, "failsafe": 1, "decision": 1}
    assert not with_class(track_map, "mark-landing")
    # Points from lat/lon land where the east/north positions put the track:
    # take-off on the first position, home 10 m west, the failsafe start where
    # the vehicle was at DISC,ALRM, the decision where it was at DISC,LAND.
    takeoff, home, failsafe = (mark_position(marks[k][0]) for k in ("take-off", "home", "failsafe"))
    assert takeoff == pytest.approx(track[0], abs=1.0)
    metre = (track[5][0] - track[4][0]) / 20.0   # the leg 20 m east
    assert home == pytest.approx((takeoff[0] - 10 * metre, takeoff[1]), abs=1.0)
    assert failsafe == pytest.approx(track[5], abs=1.0)
    assert track[3][1] < track[0][1]              # north is up
    # Every marker at its own point, the touchdown 5 m from the take-off among them;
    # one on another (the return target on the take-off point) is drawn smaller,
    # inside it, and only the labels move apart, with a line to their point.
    for kind in kinds:
        for g in marks[kind]:
            east, north = (float(v) for v in re.search(r"\((-?[\d.]+) m east, (-?[\d.]+) m north\)",
                                                     title_of(g)).groups())
            assert mark_position(g) == pytest.approx((takeoff[0] + east * metre, takeoff[1] - north * metre),
                                                     abs=1.0), title_of(g)
    target_on_takeoff = [m for m in marks["target"] if "0.0 m east, 0.0 m north" in title_of(m)]
    assert len(target_on_takeoff) == 1 and mark_size(target_on_takeoff[0]) < mark_size(marks["take-off"][0])
    labels = [(float(el.get("x")), float(el.get("y"))) for el in with_class(track_map, "marklabel", "text")]
    assert len(labels) == sum(len(v) for v in marks.values())
    assert min(math.dist(a, b) for a, b in itertools.combinations(labels, 2)) >= 20.0
    leaders = [(float(el.get("x1")), float(el.get("y1"))) for el in with_class(track_map, "leader")]
    assert any(p == pytest.approx(takeoff, abs=0.2) for p in leaders)
    assert {text for _, text in legend_entries(root)} >= {
        "flown by the pilot", "return flight or autopilot (dashed)", "failsafe start", "decision to land",
        "touchdown", "take-off", "target", "home"}
    # The return is dashed and drawn over the leg out, which shows between its dashes.
    assert with_class(track_map, "leg-return", "polyline")[0].get("stroke-dasharray")
    assert not with_class(track_map, "leg-outbound", "polyline")[0].get("stroke-dasharray")

    for ident in ("altitude", "battery"):
        assert len(polyline_points(with_class(svg(root, ident), "series", "polyline")[0])) > 4
        assert len(with_class(svg(root, ident), "airborne")) == 1
    line = svg(root, "timeline")
    segments = {lane: len(with_class(line, "seg-" + lane))
                for lane in ("mode", "link", "failsafe", "flying", "emergency")}
    assert segments == {"mode": 8, "link": 2, "failsafe": 3, "flying": 1, "emergency": 0}
    # The mode lane shows what the program flew: the failsafe's hold (1), the return
    # (3), the landing (0) and the mode the pilot took over in (DISC,RECO).
    flown = [(title_of(el).split(" ", 1)[1].split(",")[:2], el.get("fill"))
             for el in with_class(line, "seg-mode")]
    assert [f for f, _ in flown][3:7] == [["DISC", "ALRM"], ["STGT", "48.1000000"], ["DISC", "LAND"],
                                           ["DISC", "RECO"]]
    assert [c for _, c in flown][3:7] == [MODE_COLOURS["1"], MODE_COLOURS["3"], MODE_COLOURS["0"],
                                           MODE_COLOURS["0"]]
    # Each record once in the table, though DISC is on two lanes.
    assert len(root.find(".//%stable[@id='events']" % XHTML)) == 1 + 14


def test_tether_page_has_charts_and_says_there_is_no_track():
    figures, lines, root = report(fixture_bytes("tether_flight.txt"))
    track_map = svg(root, "map")
    assert not with_class(track_map, "track")
    assert "no positions" in "".join(track_map.itertext())
    assert with_class(svg(root, "altitude"), "series", "polyline")
    assert "distance flown:   unknown: no positions in this log" in lines


def test_landing_without_touchdown_point_is_marked_at_the_last_position():
    figures, lines, root = report(fixture_bytes("pilot_cut.txt"))
    track_map = svg(root, "map")
    track = polyline_points(with_class(track_map, "track", "polyline")[0])
    landing = with_class(track_map, "mark-landing")
    assert len(landing) == 1 and not with_class(track_map, "mark-touchdown")
    assert mark_position(landing[0]) == pytest.approx(track[-1], abs=1.0)


def mark_position(group):
    x, y = re.match(r"translate\((-?[\d.]+),(-?[\d.]+)\)", group.get("transform")).groups()
    return float(x), float(y)


def mark_size(group):
    m = re.search(r"scale\(([\d.]+)\)", group.get("transform"))
    return float(m.group(1)) if m else 1.0


def title_of(el):
    return el.find(SVG + "title").text


def legend_entries(root, cls="legend"):
    """(colour, text) of the legend under the map, or the one of class cls."""
    out = []
    for p in root.iter(XHTML + "p"):
        if (p.get("class") or "").split()[-1:] == [cls]:
            for span in p.iter(XHTML + "span"):
                colour = span.find(XHTML + "i").get("style").split(":", 1)[1]
                out.append((colour, "".join(span.itertext())))
    return out


def test_every_chart_says_its_units():
    figures, lines, root = report(fixture_bytes("pilot_flight.txt"))
    texts = {ident: " ".join(svg(root, ident).itertext()) for ident in ("map", "altitude", "battery",
                                                                        "timeline")}
    assert "east (m)" in texts["map"] and "north (m)" in texts["map"]
    assert "Altitude (m)" in texts["altitude"] and "Battery (%)" in texts["battery"]
    for ident in ("altitude", "battery", "timeline"):
        assert "time since the program started (m:ss)" in texts[ident], ident
    # The battery is drawn on the whole 0 to 100 % scale, whatever the log holds.
    ticks = [t.text for t in with_class(svg(root, "battery"), "tick", "text")]
    assert "0" in ticks and "100" in ticks


def test_record_tags_are_explained_from_the_event_log_document():
    from tools.report import tag_notes
    figures, lines, root = report(fixture_bytes("pilot_flight.txt"))
    table = root.find(".//%stable[@id='tags']" % XHTML)
    rows = {}
    for tr in list(table)[1:]:
        cells = list(tr)
        meaning = cells[2].find("%sspan" % XHTML)
        variants = [("".join(li.find("%scode" % XHTML).itertext()), "".join(li.itertext()))
                    for li in cells[2].iter("%sli" % XHTML)]
        rows["".join(cells[0].itertext())] = ("".join(meaning.itertext()) if meaning is not None
                                             else "".join(cells[2].itertext()), variants)
    notes = tag_notes.tag_notes()
    # One short meaning; a tag of several forms has them as a list, each with its own.
    assert rows["LINK"][0] == "RC link"
    assert [form for form, _ in rows["LINK"][1]] == ["LINK,1", "LINK,-1", 'LINK,HUP,<result>,"<error>"']
    assert rows["LINK"][1][0][1] == "LINK,1 first data from the RC bridge"
    assert rows["BOOT"] == ("the program starts: its version text and the -l number as given", [])
    assert rows["PCMD_MAG="][0].startswith("the piloting command sent to the flight firmware")
    # Every tag of this log is explained, each as the document says.
    assert all(rows[tag][0] == notes[tag].meaning for tag in rows)
    assert all(len(rows[tag][1]) == len(notes[tag].variants) for tag in rows)
    # And the reading follows the document, not a copy of it.
    doc = ("## Record reference\n\n### Made up (`pilot`)\n\n| record | program | meaning | example |\n"
           "|---|---|---|---|\n"
           "| `ZZZZ,<n>` | both | a [made-up](x.md) record: `n` things. More | `      1: ZZZZ,1` |\n"
           "| `ZZZZ,-` | pilot | none of them | `      1: ZZZZ,-` |\n"
           "| `YYYY` | both | one form only | `      1: YYYY` |\n## Next\n")
    assert tag_notes.parse(doc) == {
        "ZZZZ": tag_notes.TagNote("Made up", [("ZZZZ,<n>", "a made-up record: n things"), ("ZZZZ,-", "none of them")]),
        "YYYY": tag_notes.TagNote("one form only")}


LINE_SHAPES = [
    # (line bytes, records, malformed, cut)
    (b"    987: LINK,1", 1, 0, 0),
    (b"  987: LINK,1", 0, 1, 0),              # padded to 5 columns, not 7
    (b"12345678: LINK,1", 1, 0, 0),           # eight digits take eight columns
    (b"4294967296: LINK,1", 0, 1, 0),         # past the 32-bit clock
    (b"    987:LINK,1", 0, 1, 0),
    (b"    987: ", 1, 0, 0),                  # an empty record
    (b"    987: VBAT,5" + b"0" * 122, 1, 0, 1),   # 128 bytes: maybe cut, not read
    (b"    987: IFCM,\"" + b"1" * 123, 0, 1, 0),  # longer than any record written
    (b"\x00\xff garbage", 0, 1, 0),
]


@pytest.mark.parametrize("line,records,malformed,cut", LINE_SHAPES)
def test_line_shapes(line, records, malformed, cut):
    figures, lines, root = report(line + b"\n")
    assert (figures["records"], figures["malformed"], figures["cut"]) == (records, malformed, cut)
    assert figures["battery_last"] is None


ALTITUDES = [
    # (BOOT record or None, ALTI record, metres or None when refused)
    (PILOT_BOOT, "ALTI,12.5", 12.5),
    (PILOT_BOOT, "ALTI,1234", None),    # pilot writes metres with one decimal
    (TETHER_BOOT, "ALTI,1234", 1.234),  # tether writes millimetres
    (TETHER_BOOT, "ALTI,1.5", None),
    (None, "ALTI,1234", 1.234),         # no BOOT: the shape of the number tells
    (None, "ALTI,2.5", 2.5),
    (PILOT_BOOT, "ALTI,nan", None),
]


@pytest.mark.parametrize("boot,record,metres", ALTITUDES)
def test_altitude_units(boot, record, metres):
    records = ([boot] if boot else []) + [(200, record)]
    figures, lines, root = report(log_lines(*records))
    assert figures["altitude_max_m"] == metres
    assert figures["malformed"] == (1 if metres is None else 0)


def flight_records(origin=None, takeoff_level=2, touchdown="TDPT,2,48.1000000,11.5010000"):
    records = [PILOT_BOOT, (200, "AIRB,0")]
    if origin:
        records.append((1000, origin))
    records += [(1000, "LNPT,%d,48.1000000,11.5000000" % takeoff_level if takeoff_level > 1
                 else "LNPT,1,0.0000000,0.0000000"),
                (1000, "AIRB,1"), (1500, "PPOS,0.0,0.0,0.0,0.0"), (2000, "PPOS,30.0,40.0,0.0,50.0"),
                (2500, touchdown), (2500, "AIRB,0")]
    return log_lines(*records)


LANDINGS = [
    # (log, landing distance or None, summary text)
    # Without OICS the default scale applies: 0.001 degree of longitude = 92.958 m.
    (flight_records(), 92.958, "93.0 m from the take-off point to the touchdown point"),
    (flight_records("OICS,48.1000000,11.5000000,111000.0,75000.0"), 75.0,
     "75.0 m from the take-off point to the touchdown point"),
    # Without a fix the touchdown record repeats old data: no landing figure,
    # the last position is only a hint.
    (flight_records("OICS,48.1000000,11.5000000,110908.0,92958.0",
                    touchdown="TDPT,1,48.2000000,11.6000000"), None,
     "unknown: no touchdown point with a GPS fix (last position 50.0 m from the take-off point)"),
    (flight_records(takeoff_level=1), None, "unknown: no take-off point with a GPS fix"),
]


@pytest.mark.parametrize("data,distance,text", LANDINGS,
                         ids=["default scale", "scale from OICS", "no touchdown fix", "no take-off fix"])
def test_landing_distance(data, distance, text):
    figures, lines, root = report(data)
    if distance is None:
        assert figures["landing_distance_m"] is None
    else:
        assert figures["landing_distance_m"] == pytest.approx(distance, abs=0.01)
    assert "landing distance: " + text in lines


def test_two_flights_with_their_own_origins_share_one_map():
    # The second take-off, 100 m north of the first, moves the local origin:
    # its positions are drawn from there, and navdata coming back in flight
    # (AIRB,1 again) is not a take-off.
    data = log_lines(
        PILOT_BOOT, (200, "AIRB,0"),
        (1000, "OICS,48.1000000,11.5000000,110908.0,92958.0"),
        (1000, "LNPT,2,48.1000000,11.5000000"), (1000, "AIRB,1"),
        (1500, "PPOS,0.0,0.0,0.0,0.0"), (2000, "PPOS,0.0,100.0,0.0,100.0"),
        (2500, "TDPT,2,48.1009016,11.5000000"), (2500, "AIRB,0"),
        (5000, "OICS,48.1009016,11.5000000,110908.0,92958.0"),
        (5000, "LNPT,2,48.1009016,11.5000000"), (5000, "AIRB,1"),
        (5500, "PPOS,0.0,0.0,0.0,0.0"), (5800, "LOOP,NavData!"), (6000, "AIRB,1"),
        (6500, "PPOS,-20.0,0.0,0.0,20.0"), (7000, "AIRB,0"))
    figures, lines, root = report(data)
    assert (figures["takeoffs"], figures["landings"]) == (2, 2)
    assert figures["distance_m"] == pytest.approx(120.0, abs=0.05)
    first_landing, second_landing = [f["landing_distance_m"] for f in figures["flights"]]
    assert first_landing == pytest.approx(100.0, abs=0.05)
    assert second_landing is None   # no touchdown point in the second flight
    assert any(line.startswith("  flight 2:") and "20.0 m flown" in line for line in lines)
    first, second = [polyline_points(el) for el in with_class(svg(root, "map"), "track", "polyline")]
    assert second[0] == pytest.approx(first[1], abs=1.0)


def test_clock_wrap_keeps_time_running():
    figures, lines, root = report(log_lines((4294967000, "LINK,1"), (200, "LINK,-1")))
    assert figures["duration_s"] == pytest.approx(0.496)


def test_log_text_is_escaped_on_the_page_and_on_the_terminal(tmp_path):
    # The cut log carries client text with markup; a raw RC line and the version
    # text carry terminal escapes.
    figures, lines, root = report(fixture_bytes("pilot_cut.txt"))
    assert not list(root.iter(XHTML + "script"))
    assert len(list(root.iter(XHTML + "h1"))) == 1
    shown = "".join(root.find(".//%stable[@id='ignored']" % XHTML).itertext())
    assert "IFCM,\"<script>alert('x')</script>&amp;10000" in shown
    assert "DCFG,\"custom:application_desc\",\"flight <b>notes</b>" in shown

    log = tmp_path / "P3.txt"
    log.write_bytes(log_lines((100, b'BOOT,"pilot \x1b[2J\x1b]0;x\x07",3'), (200, b"$\x1b[31mred"),
                              (300, b"FMOD,\x1b")))
    run = subprocess.run(REPORT + [str(log), "-o", str(tmp_path / "p.html")],
                         capture_output=True, timeout=60)
    assert run.returncode == 0
    assert b"\x1b" not in run.stdout and b"\x07" not in run.stdout
    assert b"pilot \\x1b[2J\\x1b]0;x\\x07" in run.stdout
    page = (tmp_path / "p.html").read_text()
    assert "\x1b" not in page and "FMOD,\\x1b" in page


def test_page_loads_nothing_from_outside():
    figures, lines, root = report(fixture_bytes("pilot_flight.txt"))
    for el in root.iter():
        assert el.tag not in (XHTML + "script", XHTML + "link", XHTML + "img", XHTML + "iframe")
        for name, value in el.attrib.items():
            assert "href" not in name and name != "src", (el.tag, name)
            assert "://" not in value or name == "content", (el.tag, name, value)


def garbage_samples():
    rng = random.Random(20140720)
    base = fixture_bytes("pilot_flight.txt")
    near = b"0123456789   :,.-\n\"PPOSALTIVBATAIRBLNPTTDPTOICSHOMESTGTDISCLINKFMOD"
    samples = [bytes(rng.randrange(256) for _ in range(rng.randrange(3000))) for _ in range(40)]
    samples += [bytes(rng.choice(near) for _ in range(rng.randrange(3000))) for _ in range(40)]
    for _ in range(120):
        b = bytearray(base)
        for _ in range(rng.randrange(1, 25)):
            pos = rng.randrange(len(b) + 1)
            op = rng.randrange(4)
            if op == 0 and pos < len(b):
                b[pos] = rng.randrange(256)
            elif op == 1:
                b[pos:pos] = bytes(rng.randrange(256) for _ in range(rng.randrange(1, 40)))
            elif op == 2:
                del b[pos:pos + rng.randrange(1, 80)]
            else:
                b[pos:pos] = bytes(rng.choice(near) for _ in range(rng.randrange(1, 40)))
        samples.append(bytes(b))
    return samples


def test_garbage_never_breaks_the_report(tmp_path):
    for data in garbage_samples():
        figures, lines, root = report(data)   # the page stays well-formed
        assert all(line.isprintable() for line in lines)
        assert figures["lines"] + figures["partial_tail"] >= figures["records"]
    noise = tmp_path / "noise.txt"
    noise.write_bytes(bytes(random.Random(7).randrange(256) for _ in range(20000)))
    run = subprocess.run(REPORT + [str(noise), "-o", str(tmp_path / "n.html")],
                         capture_output=True, timeout=60)
    assert run.returncode == 2 and b"Traceback" not in run.stderr, run.stderr


def test_distance_flown_counts_movement_beyond_the_gps_noise():
    # 100 m north in 1 m steps, then two minutes of hover, all with the GPS's
    # wander of a few decimetres: the hover adds next to nothing, the leg
    # counts whole.
    rng = random.Random(3)
    records = [PILOT_BOOT, (200, "AIRB,0"), (1000, "LNPT,2,48.1000000,11.5000000"), (1000, "AIRB,1")]
    t = 1000
    for i in range(101):
        t += 200
        records.append((t, "PPOS,%.1f,%.1f,0.0,0.0" % (rng.gauss(0, 0.3), i + rng.gauss(0, 0.3))))
    for _ in range(600):
        t += 200
        records.append((t, "PPOS,%.1f,%.1f,0.0,0.0" % (rng.gauss(0, 0.4), 100 + rng.gauss(0, 0.4))))
    figures, lines, root = report(log_lines(*records))
    assert figures["positions"] == 701
    assert figures["distance_m"] == pytest.approx(100.0, rel=0.05)
    # Every step added up, as before, the noise alone would read several hundred metres.
    raw = sum(math.dist(a, b) for a, b in zip(
        [tuple(map(float, text.split(",")[1:3])) for _, text in records[4:]],
        [tuple(map(float, text.split(",")[1:3])) for _, text in records[5:]]))
    assert raw > 3 * figures["distance_m"]


def test_fence_circle_and_limit_events():
    """A fence of 60 m around the take-off point is drawn to scale with it, each
    limit reached is marked where the vehicle was and on the limits lane, and the
    summary names the limits."""
    data = log_lines(
        PILOT_BOOT, (101, "LIMT,ARM,BATT,25,15"), (102, "LIMT,ARM,FENC,60,30"),
        (1000, "OICS,48.1000000,11.5000000,110908.0,92958.0"), (1000, "LNPT,3,48.1000000,11.5000000"),
        (1000, "AIRB,1"), (2000, "PPOS,0.0,30.0,1.0,30.0"), (3000, "PPOS,0.0,61.0,1.0,61.0"),
        (3000, "LIMT,FENC,61.0,10.0"), (3000, "LIMT,ACT,DISC"), (3000, "DISC,ALRM,2"),
        (9000, "PPOS,0.0,45.0,1.0,45.0"), (9000, "LIMT,BATT,25"), (9000, "LIMT,ACT,BUSY"),
        (9500, "DISC,RECO,1"), (9900, "PPOS,0.0,49.0,1.0,49.0"), (9900, "LIMT,FARM,49.0,10.0"))
    figures, lines, root = report(data)
    assert figures["malformed"] == 0 and figures["unknown"] == 0
    assert "limits:           battery 25 %; fence 60 m, ceiling 30 m; reached: FENC 1, BATT 1" in lines
    track_map = svg(root, "map")
    fence = with_class(track_map, "fence", "circle")
    takeoff = mark_position(with_class(track_map, "mark-take-off")[0])
    assert len(fence) == 1
    assert (float(fence[0].get("cx")), float(fence[0].get("cy"))) == pytest.approx(takeoff, abs=1.0)
    track = polyline_points(with_class(track_map, "track", "polyline")[0])
    # 30 m north of the take-off point on the track lies half way to the circle.
    scale = (takeoff[1] - track[0][1]) / 30.0
    assert float(fence[0].get("r")) == pytest.approx(60.0 * scale, rel=0.02)
    marks = with_class(track_map, "mark-limit")
    assert sorted(title_of(m).split(" at ")[0] for m in marks) == ["LIMT,BATT,25", "LIMT,FENC,61.0,10.0"]
    lane = with_class(svg(root, "timeline"), "limit", "g")
    assert [title_of(p).split(" ", 1)[1] for p in lane] == [
        "LIMT,FENC,61.0,10.0", "LIMT,BATT,25", "LIMT,FARM,49.0,10.0"]
    # Each kind its own colour and shape, and the timeline's legend names them.
    looks = [(el[1].tag, el[1].get("fill")) for el in lane]
    assert len(set(looks)) == 3
    assert ("#495057", "fence, 60 m, ceiling 30 m") in legend_entries(root)
    assert {text for _, text in legend_entries(root, "timeline-legend")} >= {
        "fence crossed", "battery at the limit", "fence armed again", "mode 1", "failsafe"}
