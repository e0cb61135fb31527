#!/usr/bin/python3
"""Flight report: reads one event log (P<n>.txt of pilot or tether, from a
simulated flight or a vehicle) and writes one self-contained HTML page with the
track map, altitude and battery charts and the event timeline, then prints a
short summary on the terminal.

    /usr/bin/python3 -m tools.report LOG [-o report.html] [--force]     (in the repository)

A file that is not an event log (no BOOT record, or mostly lines of another
shape) is refused with status 2. Without -o the page goes to ./report.html, and
an existing one is kept unless --force is given.

Python standard library only; the page loads nothing from anywhere."""

import argparse
import os
import sys

from tools.report.report_log import log_problem, read_log
from tools.report.report_svg import display, esc, fmt_clock, time_chart, timeline, timeline_legend, track_map
from tools.report.tag_notes import tag_notes

ALTITUDE_COLOUR = "#1864ab"
BATTERY_COLOUR = "#d6336c"
EVENT_TAGS = ("FMOD", "LINK", "DISC", "AIRB", "ESTP")
MAX_EVENT_ROWS = 400
REFERENCE_NAMES = {"take-off": "take-off point", "origin": "local origin", "home": "home point",
                   "target": "first target", "0 N 0 E": "point 0 N 0 E"}


def summarize(log):
    """The figures of the summary, as plain values."""
    flights = []
    for f in log.flights:
        distance = f.landing_distance(log.mpd)
        end = f.landing_t if f.landing_t is not None else log.last_t
        flights.append({
            "takeoff_t": f.takeoff_t, "landing_t": f.landing_t,
            "airborne_s": end - f.takeoff_t, "distance_m": f.distance_flown(log.mpd),
            "positions": len(f.track), "landing_distance_m": distance,
            "last_position_m": f.last_position_distance(log.mpd),
            "has_takeoff_point": f.takeoff is not None,
            "has_touchdown_point": f.touchdown is not None,
        })
    landed = [f for f in flights if f["landing_t"] is not None]
    lanes = [e.lane for e in log.events]
    return {
        "program": log.program, "version": log.version, "firmware": log.firmware,
        "duration_s": log.duration(), "first_t": log.first_t, "last_t": log.last_t,
        "takeoffs": len(flights), "landings": len(landed),
        "airborne_s": log.airborne_time(), "distance_m": log.distance_flown(),
        "positions": log.positions(), "flights": flights,
        "landing_distance_m": landed[-1]["landing_distance_m"] if landed else None,
        "counts": {tag: log.tags.get(tag, 0) for tag in EVENT_TAGS},
        "link_lost": sum(1 for e in log.events if e.lane == "link" and e.value == "-1"),
        "failsafe_starts": sum(1 for e in log.events if e.lane == "failsafe" and e.value == "ALRM"),
        "emergencies": sum(1 for e in log.events if e.lane == "emergency" and e.value == "1"),
        "navdata_lost": lanes.count("navdata"),
        "altitude_max_m": max((v for t, v in log.altitude), default=None),
        "battery_last": log.battery[-1][1] if log.battery else None,
        "lines": log.lines, "records": log.records, "cut": log.cut,
        "malformed": log.malformed, "unknown": log.unknown, "rc_lines": log.rc_lines,
        "partial_tail": log.partial_tail,
        "battery_limit": log.battery_limit, "fence": log.fence,
        "limits_reached": [e.value for e in log.events if e.lane == "limits" and e.value not in ("FOFF", "FARM")],
    }


def plural(n, word, many=None):
    return "%d %s" % (n, word if n == 1 else (many or word + "s"))


def landing_text(s):
    if not s["flights"]:
        return "no flight in this log"
    last = s["flights"][-1]
    landed = [f for f in s["flights"] if f["landing_t"] is not None]
    if not landed:
        return "unknown: the log ends in flight"
    f = landed[-1]
    if f["landing_distance_m"] is not None:
        text = "%.1f m from the take-off point to the touchdown point" % f["landing_distance_m"]
    elif not s["positions"] and not f["has_takeoff_point"]:
        text = "unknown: no positions in this log"
    elif not f["has_takeoff_point"]:
        text = "unknown: no take-off point with a GPS fix"
    else:
        text = "unknown: no touchdown point with a GPS fix"
        if f["last_position_m"] is not None:
            text += " (last position %.1f m from the take-off point)" % f["last_position_m"]
    if last is not f:
        text += "; the log ends in flight"
    return text


def limits_text(s):
    """The limits armed and reached, or None when the log has none."""
    armed = []
    if s["battery_limit"] is not None:
        armed.append("battery %d %%" % s["battery_limit"])
    if s["fence"]:
        radius, ceiling = s["fence"]
        armed.append(", ".join(x for x in ("fence %d m" % radius if radius else "",
                                           "ceiling %d m" % ceiling if ceiling else "") if x))
    if not armed and not s["limits_reached"]:
        return None
    reached = s["limits_reached"]
    counts = ", ".join("%s %d" % (k, reached.count(k)) for k in dict.fromkeys(reached))
    return "%s; %s" % ("; ".join(armed) or "none armed", "reached: " + counts if reached else "none reached")


def summary_lines(s, name, out_path=None):
    program = s["version"] or "no BOOT record"
    if s["firmware"]:
        program += ", flight firmware " + s["firmware"]
    span = ""
    if s["first_t"] is not None:
        span = " (%s to %s)" % (fmt_clock(s["first_t"], 1), fmt_clock(s["last_t"], 1))
    distance = ("%.1f m over %d positions" % (s["distance_m"], s["positions"])
                if s["positions"] else "unknown: no positions in this log")
    c = s["counts"]
    records = "%s, %d cut at 128 bytes, %d malformed, %d unknown, %s" % (
        plural(s["lines"], "line"), s["cut"], s["malformed"], s["unknown"],
        plural(s["rc_lines"], "RC line"))
    if s["partial_tail"]:
        records += "; last line unfinished"
    lines = [
        "flight report for %s" % name,
        "program:          %s" % program,
        "log duration:     %.1f s%s" % (s["duration_s"], span),
        "flights:          %s, %s, %.1f s airborne" % (
            plural(s["takeoffs"], "take-off"), plural(s["landings"], "landing"), s["airborne_s"]),
        "distance flown:   %s" % distance,
        "landing distance: %s" % landing_text(s),
        "events:           FMOD %d, LINK %d (%d lost), DISC %d (%s), AIRB %d, ESTP %d (%s)" % (
            c["FMOD"], c["LINK"], s["link_lost"], c["DISC"],
            plural(s["failsafe_starts"], "failsafe start"), c["AIRB"], c["ESTP"],
            plural(s["emergencies"], "emergency", "emergencies")),
        "records:          %s" % records,
    ]
    limits = limits_text(s)
    if limits:
        lines.insert(-1, "limits:           %s" % limits)
    if len(s["flights"]) > 1:
        for i, f in enumerate(s["flights"], 1):
            land = fmt_clock(f["landing_t"], 1) if f["landing_t"] is not None else "end of log"
            where = ("landed %.1f m from take-off" % f["landing_distance_m"]
                     if f["landing_distance_m"] is not None else "landing distance unknown")
            lines.append("  flight %d:       %s to %s, %.1f s, %.1f m flown, %s" % (
                i, fmt_clock(f["takeoff_t"], 1), land, f["airborne_s"], f["distance_m"], where))
    if out_path:
        lines.append("report:           %s" % out_path)
    return [display(line) for line in lines]


STYLE = """
body { font-family: "DejaVu Sans", "Liberation Sans", sans-serif; margin: 16px 24px;
       color: #212529; background: #fff; }
h1 { font-size: 22px; margin: 0 0 4px 0; }
h2 { font-size: 16px; margin: 14px 0 4px 0; }
pre#summary { background: #f1f3f5; padding: 8px 12px; font-size: 13px; margin: 6px 0;
              white-space: pre-wrap; }
.chart { display: block; }
.grid { stroke: #dee2e6; stroke-width: 1; }
.frame { fill: none; stroke: #adb5bd; }
.tick { font-size: 11px; fill: #495057; }
.title { font-size: 13px; font-weight: bold; fill: #212529; }
.lane { font-size: 12px; fill: #212529; }
.seglabel { font-size: 11px; fill: #212529; }
.marklabel { font-size: 11px; fill: #212529; }
.note { font-size: 14px; fill: #868e96; }
.tickmark { stroke: #343a40; stroke-width: 1; }
.legend span { display: inline-block; margin-right: 18px; font-size: 13px; }
.legend i { display: inline-block; width: 12px; height: 12px; margin-right: 5px;
            vertical-align: -1px; }
.legend i.tri { clip-path: polygon(50% 0, 100% 100%, 0 100%); }
.legend i.diamond { clip-path: polygon(50% 0, 100% 50%, 50% 100%, 0 50%); }
.legend i.dot { border-radius: 50%; }
table { border-collapse: collapse; font-size: 12px; }
td, th { border: 1px solid #dee2e6; padding: 2px 8px; text-align: left; }
td.text { font-family: "DejaVu Sans Mono", monospace; }
td.note { color: #495057; }
ul.variants { margin: 2px 0 0 0; padding-left: 18px; }
ul.variants code { color: #212529; }
.meaning { font-weight: 600; }
.sub { color: #495057; margin: 0; font-size: 13px; }
"""


def legend(items, cls="legend"):
    """Entries (colour, text) or (colour, text, shape: a class of the swatch)."""
    if not items:
        return ""
    return '<p class="%s">%s</p>' % (cls, "".join(
        '<span><i%s style="background:%s"></i>%s</span>'
        % (' class="%s"' % item[2] if len(item) > 2 and item[2] else "", item[0], esc(item[1])) for item in items))


def event_table(log):
    rows = []
    seen = set()  # a record on two lanes (DISC,ALRM: failsafe and mode) is one event
    events = [e for e in log.events if (e.t, e.text) not in seen and not seen.add((e.t, e.text))]
    for e in events[:MAX_EVENT_ROWS]:
        rows.append('<tr><td>%s</td><td>%d</td><td>%s</td><td class="text">%s</td></tr>'
                    % (fmt_clock(e.t, 1), round(e.t * 1000), esc(e.lane), esc(e.text)))
    more = len(events) - MAX_EVENT_ROWS
    if more > 0:
        rows.append('<tr><td colspan="4">%d more events</td></tr>' % more)
    if not rows:
        return '<p class="sub">no mode, link, failsafe or flying-state events</p>'
    return ('<table id="events"><tr><th>time</th><th>ms</th><th>kind</th><th>record</th></tr>%s'
            '</table>' % "".join(rows))


def tag_meaning(note):
    """A tag's cell: its short meaning, and its forms as a list when it has several."""
    if note is None:
        return ""
    if not note.variants:
        return esc(note.meaning)
    return '<span class="meaning">%s</span><ul class="variants">%s</ul>' % (esc(note.meaning), "".join(
        '<li><code>%s</code> %s</li>' % (esc(form), esc(clause)) for form, clause in note.variants))


def records_table(log):
    notes = tag_notes()
    rows = "".join('<tr><td class="text">%s</td><td>%d</td><td class="note">%s</td></tr>'
                   % (esc(tag), n, tag_meaning(notes.get(tag)))
                   for tag, n in sorted(log.tags.items()))
    parts = ['<table id="tags"><tr><th>tag</th><th>records</th><th>meaning (from docs/event-log.md)'
             '</th></tr>%s</table>' % rows]
    if log.bad_samples:
        parts.append("<h2>Cut and ignored lines (first %d)</h2>" % len(log.bad_samples))
        parts.append('<table id="ignored"><tr><th>why</th><th>line</th></tr>%s</table>' % "".join(
            '<tr><td>%s</td><td class="text">%s</td></tr>' % (esc(why), esc(line))
            for why, line in log.bad_samples))
    return "\n".join(parts)


def render_html(log, summary):
    name = log.name or "event log"
    altitude = time_chart("altitude", "Altitude", "m", log.altitude, log, ALTITUDE_COLOUR, height=190)
    battery = time_chart("battery", "Battery", "%", log.battery, log, BATTERY_COLOUR, height=190,
                         value_range=(0.0, 100.0))
    track, legend_items = track_map(log, height=500)
    body = [
        "<h1>Flight report</h1>",
        '<p class="sub">%s</p>' % esc(name),
        '<pre id="summary">%s</pre>' % "\n".join(esc(line) for line in summary),
        "<h2>Track (metres east and north of the %s)</h2>" % esc(REFERENCE_NAMES.get(
            log.reference().label, "take-off point")),
        track,
        legend(legend_items),
        altitude,
        battery,
        "<h2>Timeline</h2>",
        timeline(log),
        legend(timeline_legend(log), "legend timeline-legend"),
        "<h2>Events</h2>",
        event_table(log),
        "<h2>Records</h2>",
        records_table(log),
    ]
    return ('<!DOCTYPE html>\n<html xmlns="http://www.w3.org/1999/xhtml" lang="en">\n<head>\n'
            '<meta charset="utf-8"/>\n'
            '<meta http-equiv="Content-Security-Policy" content="default-src \'none\'; '
            'style-src \'unsafe-inline\'"/>\n'
            '<title>Flight report: %s</title>\n<style>%s</style>\n</head>\n<body>\n%s\n</body>\n'
            '</html>\n' % (esc(name), STYLE, "\n".join(body)))


def make_report(data, name, out_path=None):
    """Reads the log bytes; returns (log, summary figures, summary lines, page)."""
    log = read_log(data, name)
    figures = summarize(log)
    lines = summary_lines(figures, name, out_path)
    return log, figures, lines, render_html(log, summary_lines(figures, name))


DEFAULT_OUTPUT = "report.html"


def main(argv=None):
    parser = argparse.ArgumentParser(prog="flight_report", description="Flight report from an event log.")
    parser.add_argument("log", help="event log file (P<n>.txt)")
    parser.add_argument("-o", "--output", help="HTML file to write (default ./%s, which is "
                        "kept when it exists unless --force is given)" % DEFAULT_OUTPUT)
    parser.add_argument("--force", action="store_true", help="overwrite ./%s" % DEFAULT_OUTPUT)
    args = parser.parse_args(argv)
    if args.output is None:
        args.output = DEFAULT_OUTPUT
        if os.path.lexists(args.output) and not args.force:
            print("flight_report: %s exists: give -o FILE or --force to overwrite it" % args.output,
                  file=sys.stderr)
            return 1
    try:
        with open(args.log, "rb") as f:
            data = f.read()
    except OSError as e:
        print("flight_report: cannot read %s: %s" % (display(args.log), display(e.strerror or str(e))),
              file=sys.stderr)
        return 1
    name = os.path.basename(args.log)
    log, figures, lines, page = make_report(data, name, os.path.abspath(args.output))
    problem = log_problem(log)
    if problem:
        print("flight_report: %s is not an event log of pilot or tether: %s; no report written"
              % (display(args.log), problem), file=sys.stderr)
        return 2
    try:
        with open(args.output, "w", encoding="utf-8") as f:
            f.write(page)
    except OSError as e:
        print("flight_report: cannot write %s: %s" % (display(args.output), display(e.strerror or str(e))),
              file=sys.stderr)
        return 1
    print("\n".join(lines))
    return 0


if __name__ == "__main__":
    sys.exit(main())
