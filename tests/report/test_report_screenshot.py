"""Flight report in a real browser: headless Chromium renders the page of the
pilot fixture log, and the screenshot must show the drawings in their colours:
both legs of the track and every marker, the failsafe start, the decision to
land and the touchdown among them, each visible on the map and drawn at its
own point (measured in the screenshot); and on the return flight of scenario 3,
which flies back along the line it flew out, both legs show.

Needs the Debian package chromium (binary /usr/bin/chromium); skipped, saying
so, when it is not installed."""

import math
import os
import re
import signal
import subprocess
import tempfile

import pytest

import png_decode
from report_helpers import fixture_bytes, flight_report

CHROMIUM = "/usr/bin/chromium"
WIDTH, HEIGHT = 1200, 1600


def screenshot(html_path, png_path, home):
    args = [CHROMIUM, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            "--hide-scrollbars", "--user-data-dir=" + os.path.join(home, "profile"),
            "--screenshot=" + png_path, "--window-size=%d,%d" % (WIDTH, HEIGHT)]
    if os.geteuid() == 0:
        args.append("--no-sandbox")
    args.append("file://" + html_path)
    # The browser's own files go below the test's directory, not the user's home.
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"),
               XDG_CACHE_HOME=os.path.join(home, "cache"))
    proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env,
                            start_new_session=True)
    try:
        output, _ = proc.communicate(timeout=120)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)   # the browser and the helpers it started
        output, _ = proc.communicate()
        pytest.fail("chromium did not finish within 120 s:\n" + output.decode("utf-8", "replace"))
    return proc.returncode, output.decode("utf-8", "replace")


def near(pixel, colour, tolerance=24):
    return all(abs(a - b) <= tolerance for a, b in zip(pixel, colour))


def hex_colour(text):
    return tuple(int(text[i:i + 2], 16) for i in (1, 3, 5))


def shot(name):
    """The screenshot of the report of fixture log name: (PNG bytes, the page)."""
    with tempfile.TemporaryDirectory(prefix="report-shot-") as home:
        html_path = os.path.join(home, "report.html")
        png_path = os.path.join(home, "report.png")
        log, figures, lines, page = flight_report.make_report(fixture_bytes(name), name)
        with open(html_path, "w", encoding="utf-8") as f:
            f.write(page)
        code, output = screenshot(html_path, png_path, home)
        assert code == 0 and os.path.exists(png_path), output
        with open(png_path, "rb") as f:
            data = f.read()
        if os.environ.get("REPORT_SHOT_KEEP"):
            with open(os.environ["REPORT_SHOT_KEEP"] + "-" + name + ".png", "wb") as f:
                f.write(data)
    return data, page


NEEDS_CHROMIUM = pytest.mark.skipif(not os.access(CHROMIUM, os.X_OK),
                                    reason="chromium not installed at /usr/bin/chromium "
                                           "(Debian package chromium: apt-get install -y chromium)")


@NEEDS_CHROMIUM
def test_report_renders_map_and_charts_in_chromium():
    from tools.report.report_svg import LEG_COLOURS, MARKS
    data, page = shot("pilot_flight.txt")
    width, height, channels, rows = png_decode.decode(data)
    assert (width, height) == (WIDTH, HEIGHT)
    assert len(data) > 30000
    counts = {}
    for pixel in png_decode.pixels(width, channels, rows):
        counts[pixel] = counts.get(pixel, 0) + 1
    # Text, grid, filled bands and anti-aliased lines give many colours; a blank
    # or failed page has a handful.
    assert len(counts) > 200
    white = counts.get((255, 255, 255), 0)
    assert white < 0.9 * width * height

    def pixels_near(colour, box=None):
        x0, y0, x1, y1 = box or (0, 0, width, height)
        return sum(1 for y in range(y0, y1) for x in range(x0, x1)
                   if near(rows[y][x * channels:x * channels + 3], colour))

    lines_drawn = {
        "altitude line": flight_report.ALTITUDE_COLOUR,
        "battery line": flight_report.BATTERY_COLOUR,
    }
    found = {name: pixels_near(hex_colour(colour)) for name, colour in lines_drawn.items()}
    assert all(n >= 300 for n in found.values()), found
    # The map is the area of its own background colour; the track and each
    # point must show inside it (the legend below the map does not count).
    box = bounding_box(rows, width, channels, MAP_BACKGROUND)
    assert box[2] - box[0] > 800 and box[3] - box[1] > 300, box
    on_map = {
        "outbound leg": LEG_COLOURS["outbound"][0],
        "return leg": LEG_COLOURS["return"][0],
        "take-off mark": MARKS["take-off"][0],
        "touchdown mark": MARKS["touchdown"][0],
        "home mark": MARKS["home"][0],
        "target mark": MARKS["target"][0],
        "failsafe start mark": MARKS["failsafe"][0],
        "decision to land mark": MARKS["decision"][0],
    }
    found = {name: pixels_near(hex_colour(colour), box) for name, colour in on_map.items()}
    assert found["outbound leg"] > 500 and found["return leg"] > 500, found
    # A marker hidden under another would show a few anti-aliased pixels at most;
    # one drawn inside another (the target on the take-off point) is smaller.
    assert all(n >= 40 for n in found.values()), sorted(found.items())
    # Each marker where its point is: the middle of its colour's pixels on the map
    # is where the page puts the point (several of a kind: the middle of theirs).
    places = {}
    for kind, x, y in re.findall(r'class="mark mark-([\w-]+)" transform="translate\(([-\d.]+),([-\d.]+)\)', page):
        places.setdefault(kind, []).append((float(x), float(y)))
    for kind in ("take-off", "touchdown", "home", "failsafe", "decision"):
        colour = hex_colour(MARKS[kind][0])
        seen = [(x, y) for y in range(box[1], box[3]) for x in range(box[0], box[2])
                if near(rows[y][x * channels:x * channels + 3], colour, 16)]
        want = [(box[0] + x, box[1] + y) for x, y in places[kind]]
        middle = (sum(x for x, _ in seen) / len(seen), sum(y for _, y in seen) / len(seen))
        expected = (sum(x for x, _ in want) / len(want), sum(y for _, y in want) / len(want))
        assert math.dist(middle, expected) < 4.0, (kind, middle, expected)


MAP_BACKGROUND = (0xF8, 0xF9, 0xFA)


def bounding_box(rows, width, channels, colour):
    want = bytes(colour)
    xs, ys = [], []
    for y, row in enumerate(rows):
        first = -1
        for x in range(width):
            if row[x * channels:x * channels + 3] == want:
                first = x
                break
        if first < 0:
            continue
        last = max(x for x in range(first, width) if row[x * channels:x * channels + 3] == want)
        xs += [first, last]
        ys.append(y)
    assert ys, "no map background in the screenshot"
    return min(xs), min(ys), max(xs) + 1, max(ys) + 1


@NEEDS_CHROMIUM
def test_both_legs_of_the_return_flight_show():
    """Scenario 3 flies back along the line it flew out: the return is dashed over
    the leg out, so that both show on the screen."""
    from tools.report.report_svg import LEG_COLOURS
    data, page = shot("pilot_return.txt")
    width, height, channels, rows = png_decode.decode(data)
    box = bounding_box(rows, width, channels, MAP_BACKGROUND)
    count = {leg: sum(1 for y in range(box[1], box[3]) for x in range(box[0], box[2])
                      if near(rows[y][x * channels:x * channels + 3], hex_colour(colour[0])))
             for leg, colour in LEG_COLOURS.items()}
    assert count["outbound"] > 400 and count["return"] > 400, count
