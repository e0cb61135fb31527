"""The live status line of tools/sim/flight: the failsafe's phase in words with its
cause, important events kept on screen, the line fitted to the terminal's width,
and, through a real pseudo-terminal, one line rewritten in place."""

import fcntl
import io
import os
import pty
import struct
import termios

from tools.sim import status_line

# A fence crossing, the return and the pilot's take-back (ms, text), as pilot logs them.
FENCE = [
    (1000, "FMOD,2"), (1500, "AIRB,1"),
    (20000, "LIMT,FENC,41.2,10.3"), (20000, "LIMT,ACT,DISC"), (20000, "DISC,ALRM,2"),
    (26000, "STGT,33.4,-112.0,0.0,0.0"), (40000, "PSQS,4"),
    (41000, "DISC,RECO,1"), (41000, "FMOD,1"), (50000, "LIMT,FARM,29.0,10.0"),
]


def feed(line, records, t, **status):
    log = [r for r in FENCE if r[0] <= t * 1000]
    line.update(dict({"t": t, "alt": 10.0, "climb": 0.0, "distance": 30.0, "log": log}, **status))
    return line.render(200)


def test_phases_in_words_with_their_cause_and_events_kept_a_while():
    line = status_line.StatusLine()
    assert "pilot, mode 2" in feed(line, FENCE, 10.0)
    shown = feed(line, FENCE, 20.0)
    # The crossing and the alarm in the same millisecond: both on screen.
    assert "failsafe levelling (fence), mode 2" in shown
    assert "fence crossed at 41.2 m" in shown and "failsafe started" in shown
    assert "failsafe holding (fence), mode 1" in feed(line, FENCE, 21.5)
    assert "failsafe climbing (fence), mode 1" in feed(line, FENCE, 23.0, climb=0.6)
    shown = feed(line, FENCE, 26.5)
    assert "failsafe returning (fence), mode 3" in shown
    assert "fence crossed" not in shown  # gone after a few seconds
    assert "failsafe descending (fence), mode 3" in feed(line, FENCE, 40.2, alt=8.0)
    assert "failsafe over home (fence), mode 3" in feed(line, FENCE, 40.8, alt=2.5)
    shown = feed(line, FENCE, 41.2)
    assert "pilot back, mode 1" in shown and "pilot back in mode 1" in shown
    assert "pilot back" in feed(line, FENCE, 44.0)
    assert "pilot, mode 1" in feed(line, FENCE, 46.0)
    assert "fence armed again" in feed(line, FENCE, 50.5)


def test_causes_and_landings():
    cases = [
        ([(5, "LINK,-1"), (5, "DISC,ALRM,1")], "failsafe landing (link lost), mode 0"),
        ([(5, "DISC,ALRM,1")], "failsafe holding (RC D), mode 1"),
        ([(5, "LIMT,BATT,29"), (5, "LIMT,ACT,DISC"), (5, "DISC,ALRM,1")], "failsafe holding (battery)"),
        ([(5, "LIMT,BLND,19"), (5, "LIMT,ACT,LAND"), (5, "DISC,ALRM,1")], "failsafe landing (battery)"),
        ([(5, "MCMD,20,LONG,ACCEPTED,-,10.0.0.2:14550"), (5, "DISC,ALRM,1")], "(ground station)"),
        ([(5, "DISC,ALRM,1"), (900, "DISC,LAND,GPS?,1")], "failsafe landing (RC D), mode 0"),
        ([(5, "DISC,ALRM,1"), (900, "DISC,LAND,GPS?,1"), (990, "AIRB,0")], "failsafe landed (RC D)"),
        # An RX,D a while after a limit's records is the bridge's own.
        ([(5, "LIMT,FENC,41.2,10.3"), (3000, "DISC,ALRM,1")], "failsafe holding (RC D)"),
    ]
    for log, words in cases:
        line = status_line.StatusLine()
        line.update({"t": 1.0, "alt": 10.0, "climb": 0.0, "distance": 30.0, "log": log})
        assert words in line.render(200), (log, line.render(200))


def test_the_line_fits_every_width():
    line = status_line.StatusLine()
    feed(line, FENCE, 20.0, distance=1234.5, alt=123.4)
    for width in range(10, 250):
        text = line.render(width)
        assert len(text) <= width - 1, width
        if width >= 40:  # the time and what flies it stay
            assert text.lstrip().startswith(("20.0 s", "20s")) and "(fence)" in text, (width, text)


def test_in_a_pty_of_80_and_200_columns_each_update_is_one_line():
    for columns in (80, 200):
        master, slave = pty.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
        with os.fdopen(slave, "w", closefd=True) as stream:
            printer = status_line.Printer(stream)
            for t in range(0, 520, 5):
                log = [r for r in FENCE if r[0] <= t * 100]
                printer.show({"t": t / 10.0, "alt": 12.345, "climb": 0.0, "distance": 1234.5, "log": log})
            printer.end()
            os.set_blocking(master, False)
            data = b""
            while True:
                try:
                    chunk = os.read(master, 65536)
                except BlockingIOError:
                    break
                if not chunk:
                    break
                data += chunk
        os.close(master)
        text = data.decode()
        assert text.endswith("\r\n") and text.count("\n") == 1  # one line, ended once
        updates = text.rstrip("\r\n").split("\r")[1:]
        assert len(updates) == 104
        for u in updates:
            assert u.endswith("\x1b[K")
            assert len(u[:-3]) <= columns - 1 and "\x1b" not in u[:-3], (columns, u)


def test_not_a_terminal_plain_lines_without_control_sequences():
    out = io.StringIO()
    printer = status_line.Printer(out)
    for t in range(0, 520, 5):
        printer.show({"t": t / 10.0, "alt": 12.3, "climb": 0.0, "distance": 30.0,
                      "log": [r for r in FENCE if r[0] <= t * 100]})
    printer.end()
    lines = out.getvalue().splitlines()
    times = [float(l.split()[0]) for l in lines]
    # One every 5 s, and one at each change of what flies the vehicle.
    assert all(b - a <= 5.0 for a, b in zip(times, times[1:])) and len(lines) < 20
    for words in ("pilot, mode 2", "failsafe levelling (fence)", "failsafe holding", "failsafe returning",
                  "pilot back, mode 1", "pilot, mode 1"):
        assert any(words in l for l in lines), words
    assert "\r" not in out.getvalue() and "\x1b" not in out.getvalue()
