"""The live status line of a simulated flight: what the program flies (the pilot's
mode, or the failsafe's phase in words with its cause), altitude, distance and the
last important events, fitted to the terminal's width.

    line = StatusLine()
    line.update(status)            # status: t, alt, climb, distance, log (ms, text)
    text = line.render(width)      # never wider than width - 1 columns

The phase comes from the event log: DISC,ALRM starts the procedure (holding,
or levelling first from mode 2 or 3), a climb before the target is set is
climbing, STGT is returning, PSQS,4 over the point is descending, the DISC,LAND
records, a return guard or a limit's landing is landing, AIRB,0 landed, DISC,RECO
pilot back. Its cause is the record that started it: a limit's, a lost link, the
ground station's command, or else the bridge's D. An important event stays on
screen for HOLD_S seconds, so that one in the same millisecond as another (the
fence crossing under DISC,ALRM) or a short one (the take-back) is seen."""

import os
import re
import shutil

HOLD_S = 4.0

# The procedure's phases, the RC mode each one flies, in words.
PHASE_MODE = {"levelling": "2", "holding": "1", "climbing": "1", "returning": "3", "descending": "3",
              "over home": "3", "landing": "0", "landed": "0"}


def _words(text):
    """An important record in a few words, or None for one that is not."""
    f = text.split(",")
    tag, rest = f[0], f[1:]
    table = [
        (r"^LIMT,BATT,", "battery at limit %s%%" % (rest[-1] if rest else "")),
        (r"^LIMT,BLND,", "battery %s%%: landing" % (rest[-1] if rest else "")),
        (r"^LIMT,FENC,", "fence crossed at %s m" % (rest[1] if len(rest) > 1 else "?")),
        (r"^LIMT,FOUT,", "far beyond the fence"),
        (r"^LIMT,FGPS,", "fence without a fix"),
        (r"^LIMT,FARM,", "fence armed again"),
        (r"^LIMT,FOFF", "fence off this flight"),
        (r"^LINK,-1", "RC link lost"),
        (r"^LINK,HUP", "bridge hung up"),
        (r"^LINK,1$", "RC link up"),
        (r"^DISC,ALRM", "failsafe started"),
        (r"^DISC,LAND,GPS\?", "no fix: landing"),
        (r"^DISC,LAND,RPT\?", "no home: landing"),
        (r"^DISC,LAND,DIS\?", "%s m from home: landing" % (rest[-1] if rest else "?")),
        (r"^DISC,LAND,GCS", "station says land"),
        (r"^DISC,LAND", "landing"),
        (r"^DISC,RECO,", "pilot back in mode %s" % (rest[-1] if rest else "?")),
        (r"^RGRD,", "return stopped (%s)" % (rest[0].lower() if rest else "?")),
        (r"^AIRB,1", "took off"),
        (r"^AIRB,0", "landed"),
        (r"^ESTP,1", "emergency"),
        (r"^HOME,", "home point stored"),
        (r"^LOOP,STOP", "stop requested"),
        (r"^FMOD,", "mode %s" % (rest[0] if rest else "?")),
        (r"^MCMD,(20|21),.*,ACCEPTED", "station: %s" % ("return" if rest and rest[0] == "20" else "land")),
    ]
    for pattern, words in table:
        if re.search(pattern, text):
            return words
    return None


def _rank(text):
    """How important an event is: the limits, the link, the procedure's decisions and
    the pilot's take-back first; the pilot's own mode changes last."""
    if text.startswith(("LIMT,", "LINK,-1", "LINK,HUP", "RGRD,", "DISC,RECO", "DISC,LAND", "ESTP,1", "MCMD,")):
        return 2
    if text.startswith(("DISC,", "AIRB,", "LOOP,STOP", "HOME,")):
        return 1
    return 0


def _cause(texts):
    """What started the procedure, from the records just before DISC,ALRM."""
    for text in reversed(texts):
        if text.startswith(("LIMT,BATT", "LIMT,BLND")):
            return "battery"
        if text.startswith("LIMT,FENC"):
            return "fence"
        if text.startswith(("LIMT,FOUT", "LIMT,FGPS")):
            return "fence"
        if text.startswith(("LINK,-1", "LINK,HUP")):
            return "link lost"
        if re.match(r"^MCMD,(20|21),.*,ACCEPTED", text):
            return "ground station"
        if text.startswith("LOOP,STOP"):
            return "stop request"
    return "RC D"


class StatusLine:
    def __init__(self):
        self.seen = 0               # records of the log read so far
        self.mode = "-"             # the pilot's last mode (FMOD)
        self.phase = None           # the procedure's phase, None while the pilot flies
        self.since = 0.0            # when it began
        self.cause = ""
        self.back_until = -1.0      # "pilot back" shows until then
        self.events = []            # (t, words), newest last
        self.status = {"t": 0.0, "alt": 0.0, "climb": 0.0, "distance": 0.0}

    # -- reading the log

    def update(self, status):
        self.status = status
        log = status.get("log", [])
        t = status["t"]
        while self.seen < len(log):
            ms, text = log[self.seen]
            # The records just before it, for the cause of a DISC,ALRM.
            earlier = [x for m, x in log[max(0, self.seen - 8):self.seen] if m >= ms - 100]
            self.seen += 1
            self.record(t, text, earlier)
        if self.phase == "levelling" and t - self.since >= 1.0:
            self.set_phase(t, "holding")
        elif self.phase in ("holding", "over home") and status.get("climb", 0.0) > 0.2:
            self.set_phase(t, "climbing")
        elif self.phase == "descending" and status.get("alt", 0.0) <= 2.6:
            self.set_phase(t, "over home")

    def set_phase(self, t, phase):
        self.phase = phase
        self.since = t

    def record(self, t, text, earlier):
        words = _words(text)
        if words is not None:
            self.events.append((t, words, _rank(text)))
        if text.startswith("FMOD,"):
            self.mode = text[5:]
        elif text.startswith("DISC,ALRM"):
            mode = text.split(",")[2] if text.count(",") >= 2 else ""
            self.cause = _cause(earlier)
            lands = mode in ("", "0") or self.cause == "link lost" or "LIMT,ACT,LAND" in earlier
            self.set_phase(t, "landing" if lands else "holding" if mode == "1" else "levelling")
        elif self.phase is None:
            return
        elif text.startswith(("DISC,LAND", "RGRD,", "LIMT,ACT,LAND")) or (
                text.startswith("LOOP,STOP") and text.endswith(",LAND")):
            self.set_phase(t, "landing")
        elif text.startswith("STGT,"):
            self.set_phase(t, "returning")
        elif text == "PSQS,4" and self.phase == "returning":
            self.set_phase(t, "descending")
        elif text.startswith("AIRB,0"):
            self.set_phase(t, "landed")
        elif text.startswith("DISC,RECO"):
            self.phase = None
            self.mode = text.split(",")[2] if text.count(",") >= 2 else self.mode
            self.back_until = t + HOLD_S

    # -- the line

    def flying(self):
        """What the program flies, in words: (long, short)."""
        if self.phase is not None:
            mode = PHASE_MODE[self.phase]
            return ("failsafe %s (%s), mode %s" % (self.phase, self.cause, mode),
                    "%s (%s) m%s" % (self.phase, self.cause, mode))
        if self.status["t"] < self.back_until:
            return "pilot back, mode %s" % self.mode, "pilot back m%s" % self.mode
        return "pilot, mode %s" % self.mode, "mode %s" % self.mode

    def recent(self):
        """The events of the last HOLD_S seconds, the most important first (then the
        newest); when there are none, the last important one."""
        t = self.status["t"]
        shown = [(rank, at, w) for at, w, rank in self.events if t - at <= HOLD_S]
        if not shown:
            shown = [(rank, at, w) for at, w, rank in self.events if rank > 0][-1:]
        shown.sort(key=lambda e: (-e[0], -e[1]))
        return [w for _, _, w in shown[:3]]

    def render(self, width):
        """The line, at most width - 1 columns (the last column would wrap)."""
        s = self.status
        fly_long, fly_short = self.flying()
        events = self.recent()
        forms = [  # (long, short)
            ("%6.1f s" % s["t"], "%.0fs" % s["t"]),
            (fly_long, fly_short),
            ("alt %5.1f m" % s["alt"], "%.0fm up" % s["alt"]),
            ("%6.1f m from take-off" % s["distance"], "%.0fm out" % s["distance"]),
            (" | ".join(events), events[0] if events else ""),
        ]
        chosen = [f[0] for f in forms]
        limit = max(1, width - 1)

        def line():
            return "  ".join(c for c in chosen if c)

        # Shorter forms, then fewer fields, in this order, until it fits.
        for i, form in SHORTENING:
            if len(line()) <= limit:
                break
            chosen[i] = forms[i][1] if form == "short" else ""
        return line()[:limit]


# (field, what): events, altitude and distance get short first, then the events go;
# what flies it and the time are the last to give way.
SHORTENING = [(4, "short"), (2, "short"), (3, "short"), (4, "drop"), (1, "short"), (0, "short"),
              (2, "drop"), (3, "drop")]


def terminal_width(stream):
    """Columns of the terminal behind stream (its own size, not $COLUMNS)."""
    try:
        return os.get_terminal_size(stream.fileno()).columns
    except (OSError, ValueError, AttributeError):
        return shutil.get_terminal_size((80, 24)).columns


class Printer:
    """Writes the status: on a terminal one line rewritten in place, fitted to its
    width at every update; elsewhere a plain line every PLAIN_PERIOD seconds and at
    every change of what flies the vehicle, with no control sequences."""

    PLAIN_PERIOD = 5.0

    def __init__(self, stream):
        self.stream = stream
        self.live = stream.isatty()
        self.line = StatusLine()
        self.last_plain = None
        self.last_flying = None
        self.dirty = False

    def show(self, status):
        self.line.update(status)
        if self.live:
            self.stream.write("\r" + self.line.render(terminal_width(self.stream)) + "\x1b[K")
            self.stream.flush()
            self.dirty = True
        elif (self.last_plain is None or status["t"] - self.last_plain >= self.PLAIN_PERIOD
              or self.line.flying() != self.last_flying):
            self.last_plain = status["t"]
            self.last_flying = self.line.flying()
            self.stream.write(self.line.render(200) + "\n")
            self.stream.flush()

    def end(self):
        """Leaves the line in place and moves on, before other output."""
        if self.live and self.dirty:
            self.stream.write("\n")
            self.stream.flush()
            self.dirty = False
