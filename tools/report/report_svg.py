"""The report's drawings as inline SVG text: the track map, the charts over time
and the event timeline.  Every text taken from the log passes through esc()."""

import html
import math

LEG_COLOURS = {  # leg: (colour, legend text)
    "outbound": ("#1c7ed6", "flown by the pilot"),
    "return": ("#0ca678", "return flight or autopilot (dashed)"),
}
# The return is dashed, and drawn over the leg out: where they share a line, the
# leg out shows between its dashes.
LEG_DASH = {"return": "9,7"}
MARKS = {  # kind: (colour, legend text)
    "take-off": ("#2b8a3e", "take-off"),
    "home": ("#5f3dc4", "home"),
    "target": ("#e8590c", "target"),
    "failsafe": ("#fab005", "failsafe start"),
    "decision": ("#ae3ec9", "decision to land"),
    "touchdown": ("#c92a2a", "touchdown"),
    "landing": ("#c92a2a", "landing (last position)"),
    "limit": ("#0b7285", "limit reached"),
}
FENCE_COLOUR = "#495057"
# Each marker is drawn at its own point; its label moves when labels would lie
# closer than this (pixels), with a thin line to the point it names.
MARK_GAP = 22
LABEL_OFFSET = 12
MARK_LABELS = {"take-off": "take-off", "home": "home", "target": "target", "failsafe": "failsafe",
               "decision": "land", "touchdown": "touchdown", "landing": "landing", "limit": "limit"}
# The limits' kinds on the timeline: (colour, shape around (0, 0), legend text).
LIMIT_KINDS = {
    "BATT": ("#f08c00", '<rect x="-5" y="-5" width="10" height="10"', "battery at the limit"),
    "BLND": ("#c92a2a", '<rect x="-5" y="-5" width="10" height="10"', "battery 10 lower: landing"),
    "FENC": ("#0b7285", '<polygon points="0,-7 7,6 -7,6"', "fence crossed"),
    "FOUT": ("#c92a2a", '<polygon points="0,-7 7,6 -7,6"', "far beyond the fence: landing"),
    "FGPS": ("#c92a2a", '<polygon points="0,-7 7,0 0,7 -7,0"', "fence without a fix: landing"),
    "FARM": ("#2f9e44", '<circle cx="0" cy="0" r="6"', "fence armed again"),
    "FOFF": ("#868e96", '<circle cx="0" cy="0" r="6"', "fence off for the flight"),
}
MODE_COLOURS = {"0": "#ced4da", "1": "#74c0fc", "2": "#ffd43b", "3": "#b197fc"}
FLIGHT_SHADE = "#e7f5ff"


def display(text):
    """Text safe to show anywhere: characters that do not print (controls,
    escapes for a terminal, non-characters) become \\x.. escapes."""
    out = []
    for ch in text:
        if ch.isprintable():
            out.append(ch)
        elif ord(ch) < 0x100:
            out.append("\\x%02x" % ord(ch))
        else:
            out.append("\\u%04x" % ord(ch) if ord(ch) < 0x10000 else "\\U%08x" % ord(ch))
    return "".join(out)


def esc(text):
    return html.escape(display(str(text)), quote=True)


def nice_step(span, count):
    """A step of 1, 2 or 5 times a power of ten giving about `count` steps."""
    if not span > 0 or not math.isfinite(span):
        return 1.0
    raw = span / count
    power = 10.0 ** math.floor(math.log10(raw))
    for m in (1.0, 2.0, 5.0, 10.0):
        if m * power >= raw:
            return m * power
    return 10.0 * power


def ticks(lo, hi, count):
    step = nice_step(hi - lo, count)
    return ticks_by(lo, hi, step), step


def ticks_by(lo, hi, step):
    values = []
    k = math.ceil(lo / step)
    while k * step <= hi + step * 1e-9 and len(values) < 100:
        values.append(k * step)
        k += 1
    return values


def fmt_number(v, step):
    decimals = max(0, -int(math.floor(math.log10(step)))) if step < 1 else 0
    return "%.*f" % (decimals, v)


def fmt_clock(seconds, decimals=0):
    """Time of the log clock as m:ss, or h:mm:ss past an hour."""
    scale = 10 ** decimals
    whole, frac = divmod(int(math.floor(seconds * scale + 0.5)), scale)
    h, rest = divmod(whole, 3600)
    m, s = divmod(rest, 60)
    text = "%d:%02d:%02d" % (h, m, s) if h else "%d:%02d" % (m, s)
    return text + (".%0*d" % (decimals, frac) if decimals else "")


def time_ticks(t0, t1, count):
    step = nice_step(t1 - t0, count)
    for nice in (1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600, 7200):
        if nice >= step:
            step = nice
            break
    values = []
    k = math.ceil(t0 / step)
    while k * step <= t1 and len(values) < 100:
        values.append(k * step)
        k += 1
    return values


def svg_open(width, height, ident, title):
    return ['<svg xmlns="http://www.w3.org/2000/svg" id="%s" class="chart" width="%d" '
            'height="%d" viewBox="0 0 %d %d" role="img" aria-label="%s">'
            % (ident, width, height, width, height, esc(title))]


def empty_note(parts, x, y, text):
    parts.append('<text x="%.1f" y="%.1f" class="note" text-anchor="middle">%s</text>'
                 % (x, y, esc(text)))


# -- map --

# The filled shape of each kind of map point, drawn around (0, 0); any other kind
# is a dot.
MARK_SHAPES = {
    "take-off": '<polygon points="0,-11 -10,7 10,7"',
    "home": '<rect x="-7" y="-7" width="14" height="14"',
    "target": '<polygon points="0,-10 10,0 0,10 -10,0"',
    "limit": '<polygon points="0,-11 3,-3 11,0 3,3 0,11 -3,3 -11,0 -3,-3"',
    "failsafe": '<polygon points="-5,-10 5,-10 10,-5 10,5 5,10 -5,10 -10,5 -10,-5"',
    "decision": '<polygon points="0,10 -10,-7 10,-7"',
}


def marker(kind, x, y, title, size=1.0):
    """One point of the map, drawn around (0, 0), scaled by size and moved to (x, y)."""
    colour = MARKS[kind][0]
    place = 'transform="translate(%.1f,%.1f)%s"' % (x, y, " scale(%.2f)" % size if size != 1.0 else "")
    if kind == "landing":
        # Hollow: the vehicle came down about here, no point was recorded.
        return ('<g class="mark mark-landing" %s><title>%s</title>'
                '<circle cx="0" cy="0" r="7" fill="none" stroke="%s" stroke-width="3"/></g>'
                % (place, esc(title), colour))
    shape = MARK_SHAPES.get(kind, '<circle cx="0" cy="0" r="7"')
    return ('<g class="mark mark-%s" %s><title>%s</title>'
            '%s fill="%s" stroke="#fff" stroke-width="1.5"/></g>' % (kind, place, esc(title), shape, colour))


def nested_sizes(points):
    """A size for each marker at `points` [(x, y)]: one drawn within MARK_GAP of
    markers before it is smaller, so that it sits inside them, and one that others
    sit in is larger, so that both show."""
    sizes = []
    for i, (x, y) in enumerate(points):
        near = [math.hypot(x - a, y - b) < MARK_GAP for a, b in points]
        under = sum(near[:i])
        sizes.append(0.65 if under == 1 else 0.45 if under else 1.3 if any(near[i + 1:]) else 1.0)
    return sizes


def leg_pieces(points):
    """The track cut where its leg changes, as (leg, points); the point where
    one leg ends also starts the next, so the line stays whole."""
    pieces = []
    for p in points:
        if pieces and pieces[-1][0] == p.leg:
            pieces[-1][1].append(p)
        else:
            pieces.append((p.leg, ([pieces[-1][1][-1]] if pieces else []) + [p]))
    return [(leg, pts) for leg, pts in pieces if len(pts) > 1 or len(pieces) == 1]


def map_points(log):
    """Every point of the map in east/north metres around the reference point:
    a list of tracks as (flight number, leg, [(e, n)]) and a list of
    (kind, e, n, title), in the order they are placed (the first keep their
    place when two would overlap)."""
    ref = log.reference()
    tracks = [(i, leg, [log.local(p, ref) for p in pts])
              for i, f in enumerate(log.flights, 1) for leg, pts in leg_pieces(f.track)]
    marks = []
    for i, f in enumerate(log.flights, 1):
        if f.takeoff is not None:
            marks.append(("take-off", f.takeoff, "take-off, flight %d" % i))
        if f.touchdown is not None:
            marks.append(("touchdown", f.touchdown, "touchdown, flight %d" % i))
        elif f.landing_t is not None and f.track:
            marks.append(("landing", f.track[-1], "landing (last position), flight %d" % i))
        marks += [("failsafe", p, "failsafe start, flight %d" % i) for p in f.failsafe_starts]
        marks += [("decision", p, "decision to land, flight %d" % i) for p in f.land_decisions]
    marks += [("target", p, "target") for p in log.targets]
    marks += [("home", p, "home point") for p in log.homes]
    marks += [("limit", p, p.label) for p in log.limit_points]
    out = []
    for kind, p, title in marks:
        e, n = log.local(p, ref)
        out.append((kind, e, n, "%s at %s: %.7f, %.7f (%.1f m east, %.1f m north)"
                    % (title, fmt_clock(p.t, 1), p.lat, p.lon, e, n)))
    return tracks, out


def spread_marks(points):
    """Pixel places for the labels of markers at `points` [(x, y)]: a label that
    would lie within MARK_GAP of one already placed moves out around its point,
    on a widening ring, until it is clear."""
    placed = []
    for x, y in points:
        at, k = (x, y), 0
        while any(math.hypot(at[0] - a, at[1] - b) < MARK_GAP for a, b in placed) and k < 48:
            angle = math.radians(45 + 60 * k)
            radius = MARK_GAP * (1 + k // 6)
            at = (x + radius * math.cos(angle), y - radius * math.sin(angle))
            k += 1
        placed.append(at)
    return placed


def fence_circles(log):
    """(east, north, radius) of the fence around each take-off point of the log."""
    if not log.fence or not log.fence[0]:
        return []
    ref = log.reference()
    centres = {log.local(f.takeoff, ref) for f in log.flights if f.takeoff is not None}
    return [(e, n, float(log.fence[0])) for e, n in sorted(centres)]


def track_map(log, width=1100, height=560):
    """The map's SVG and its legend entries as (colour, text)."""
    tracks, marks = map_points(log)
    fences = fence_circles(log)
    pad = 40
    xs = [e for _, _, tr in tracks for e, n in tr] + [m[1] for m in marks]
    ys = [n for _, _, tr in tracks for e, n in tr] + [m[2] for m in marks]
    if xs:  # the whole fence is on the map
        xs += [e + s * r for e, n, r in fences for s in (-1, 1)]
        ys += [n + s * r for e, n, r in fences for s in (-1, 1)]
    if not xs:
        height = 60
    parts = svg_open(width, height, "map", "track map")
    parts.append('<rect x="0" y="0" width="%d" height="%d" fill="#f8f9fa"/>' % (width, height))
    if not xs:
        empty_note(parts, width / 2, height / 2 + 5, "no positions or points in this log")
        parts.append("</svg>")
        return "\n".join(parts), []
    legs = {leg for _, leg, tr in tracks if tr}
    legend = [LEG_COLOURS[leg] for leg in LEG_COLOURS if leg in legs]
    kinds = {m[0] for m in marks}
    legend += [MARKS[k] for k in MARKS if k in kinds]
    if fences:
        ceiling = ", ceiling %d m" % log.fence[1] if log.fence[1] else ""
        legend.append((FENCE_COLOUR, "fence, %d m%s" % (log.fence[0], ceiling)))
    x0, x1, y0, y1 = min(xs), max(xs), min(ys), max(ys)
    # At least 20 m each way, so that a hover on the spot is not drawn as a blob.
    scale = min((width - 2 * pad) / max(x1 - x0, 20.0), (height - 2 * pad) / max(y1 - y0, 20.0))
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2

    def px(e, n):
        return width / 2 + (e - cx) * scale, height / 2 - (n - cy) * scale

    # Grid in round metres, labelled along the left and bottom edges.
    step = nice_step(width / scale, 10)
    e_lo, n_hi = cx - width / 2 / scale, cy + height / 2 / scale
    e_hi, n_lo = cx + width / 2 / scale, cy - height / 2 / scale
    for v in ticks_by(e_lo, e_hi, step):
        x = px(v, 0)[0]
        parts.append('<line x1="%.1f" y1="0" x2="%.1f" y2="%d" class="grid"/>' % (x, x, height))
        if 16 < x < width - 16:
            parts.append('<text x="%.1f" y="%d" class="tick" text-anchor="middle">%s</text>'
                         % (x, height - 6, fmt_number(v, step)))
    for v in ticks_by(n_lo, n_hi, step):
        y = px(0, v)[1]
        parts.append('<line x1="0" y1="%.1f" x2="%d" y2="%.1f" class="grid"/>' % (y, width, y))
        parts.append('<text x="4" y="%.1f" class="tick">%s</text>' % (y - 3, fmt_number(v, step)))
    # Scale bar and north arrow.
    bar = step * scale
    parts.append('<g class="scale"><line x1="%.1f" y1="%d" x2="%.1f" y2="%d" stroke="#212529" '
                 'stroke-width="3"/><text x="%.1f" y="%d" text-anchor="middle" class="tick">%s m'
                 '</text></g>' % (width - 30 - bar, height - 28, width - 30, height - 28,
                                  width - 30 - bar / 2, height - 34, fmt_number(step, step)))
    parts.append('<g class="north"><polygon points="%d,18 %d,40 %d,34 %d,40" fill="#212529"/>'
                 '<text x="%d" y="56" text-anchor="middle" class="tick">N</text></g>'
                 % (width - 40, width - 48, width - 40, width - 32, width - 40))
    parts.append('<text x="34" y="14" class="tick">grid in metres: east (m) along the bottom, '
                 'north (m) up the left</text>')
    for e, n, radius in fences:
        x, y = px(e, n)
        parts.append('<circle class="fence" cx="%.1f" cy="%.1f" r="%.1f" fill="none" stroke="%s" '
                     'stroke-width="2" stroke-dasharray="8,5"><title>fence, %.0f m around the take-off '
                     'point</title></circle>' % (x, y, radius * scale, FENCE_COLOUR, radius))
    for i, leg, tr in sorted(tracks, key=lambda track: track[1] in LEG_DASH):  # the dashed on top
        if not tr:
            continue
        colour, name = LEG_COLOURS.get(leg, LEG_COLOURS["outbound"])
        pts = " ".join("%.1f,%.1f" % px(e, n) for e, n in _thin(tr, 20000))
        dash = ' stroke-dasharray="%s"' % LEG_DASH[leg] if leg in LEG_DASH else ""
        parts.append('<polyline class="track leg-%s" points="%s" fill="none" stroke="%s" '
                     'stroke-width="3" stroke-linejoin="round" stroke-linecap="round"%s>'
                     '<title>flight %d, %s</title></polyline>' % (leg, pts, colour, dash, i, name))
    # Every marker at its own point; the labels move apart, with a line to their point.
    points = [px(e, n) for _, e, n, _ in marks]
    labels = spread_marks([(x + LABEL_OFFSET, y - LABEL_OFFSET) for x, y in points])
    for (kind, e, n, title), (x, y), size in zip(marks, points, nested_sizes(points)):
        parts.append(marker(kind, x, y, title, size))
    for (kind, _, _, _), (x0, y0), (x1, y1) in zip(marks, points, labels):
        if math.hypot(x1 - x0, y1 - y0) > 1.5 * LABEL_OFFSET:
            parts.append('<line class="leader" x1="%.1f" y1="%.1f" x2="%.1f" y2="%.1f" stroke="#868e96" '
                         'stroke-width="1"/>' % (x0, y0, x1, y1))
        parts.append('<text class="marklabel" x="%.1f" y="%.1f">%s</text>' % (x1 + 2, y1 + 4, esc(MARK_LABELS[kind])))
    parts.append("</svg>")
    return "\n".join(parts), legend


def _thin(points, limit):
    if len(points) <= limit:
        return points
    stride = math.ceil(len(points) / limit)
    return points[::stride] + [points[-1]]


# -- charts over time --

class TimeAxis:
    def __init__(self, t0, t1, left, right):
        if not t1 > t0:
            t1 = t0 + 1.0
        self.t0, self.t1, self.left, self.right = t0, t1, left, right

    def x(self, t):
        return self.left + (t - self.t0) / (self.t1 - self.t0) * (self.right - self.left)

    def draw(self, parts, top, bottom):
        for t in time_ticks(self.t0, self.t1, 10):
            x = self.x(t)
            parts.append('<line x1="%.1f" y1="%d" x2="%.1f" y2="%d" class="grid"/>'
                         % (x, top, x, bottom))
            parts.append('<text x="%.1f" y="%d" class="tick" text-anchor="middle">%s</text>'
                         % (x, bottom + 14, fmt_clock(t)))


def shade_flights(parts, axis, log, top, bottom):
    end = log.last_t if log.last_t is not None else axis.t1
    for f in log.flights:
        x0 = axis.x(f.takeoff_t)
        x1 = axis.x(f.landing_t if f.landing_t is not None else end)
        parts.append('<rect class="airborne" x="%.1f" y="%d" width="%.1f" height="%d" fill="%s"/>'
                     % (x0, top, max(x1 - x0, 1.0), bottom - top, FLIGHT_SHADE))


def step_points(series, axis, t_end):
    """The series as a step line, reduced to the first, lowest, highest and last
    value of each pixel column so that long logs stay small."""
    buckets = {}
    order = []
    for t, v in series:
        col = int(axis.x(t))
        b = buckets.get(col)
        if b is None:
            buckets[col] = [t, v, v, v, t]
            order.append(col)
        else:
            b[1] = min(b[1], v)
            b[2] = max(b[2], v)
            b[3] = v
            b[4] = t
    points = []
    previous = None
    for col in order:
        t_first, lo, hi, last, t_last = buckets[col]
        if previous is not None:
            points.append((t_first, previous))
        points.extend([(t_first, lo), (t_first, hi), (t_last, last)])
        previous = last
    if previous is not None:
        points.append((max(t_end, points[-1][0]), previous))
    return points


TIME_CAPTION = "time since the program started (m:ss)"


def time_caption(parts, right, y):
    parts.append('<text x="%d" y="%d" class="tick" text-anchor="end">%s</text>' % (right, y, TIME_CAPTION))


def time_chart(ident, title, unit, series, log, colour, width=1100, height=220, value_range=None):
    left, right, top, bottom = 60, width - 20, 26, height - 44
    parts = svg_open(width, height, ident, title)
    parts.append('<text x="%d" y="16" class="title">%s (%s)</text>' % (left, esc(title), esc(unit)))
    if not series:
        parts.append('<rect x="%d" y="%d" width="%d" height="%d" class="frame"/>'
                     % (left, top, right - left, bottom - top))
        empty_note(parts, (left + right) / 2, (top + bottom) / 2, "no %s records in this log" % title.lower())
        parts.append("</svg>")
        return "\n".join(parts)
    t0 = log.first_t if log.first_t is not None else series[0][0]
    t1 = log.last_t if log.last_t is not None else series[-1][0]
    axis = TimeAxis(t0, t1, left, right)
    shade_flights(parts, axis, log, top, bottom)
    values = [v for t, v in series]
    lo, hi = min(values), max(values)
    if value_range is not None:
        lo, hi = min(lo, value_range[0]), max(hi, value_range[1])
    if lo > 0 and hi > 0 and lo < hi * 0.5:
        lo = 0.0
    if hi - lo < 1e-9:
        lo, hi = lo - 1.0, hi + 1.0
    margin = (hi - lo) * 0.05
    lo, hi = lo - margin, hi + margin

    def py(v):
        return bottom - (v - lo) / (hi - lo) * (bottom - top)

    yticks, ystep = ticks(lo, hi, 5)
    for v in yticks:
        y = py(v)
        parts.append('<line x1="%d" y1="%.1f" x2="%d" y2="%.1f" class="grid"/>' % (left, y, right, y))
        parts.append('<text x="%d" y="%.1f" class="tick" text-anchor="end">%s</text>'
                     % (left - 6, y + 4, fmt_number(v, ystep)))
    axis.draw(parts, top, bottom)
    time_caption(parts, right, bottom + 30)
    parts.append('<rect x="%d" y="%d" width="%d" height="%d" class="frame"/>'
                 % (left, top, right - left, bottom - top))
    pts = " ".join("%.1f,%.1f" % (axis.x(t), py(v))
                   for t, v in step_points(series, axis, t1))
    parts.append('<polyline class="series" points="%s" fill="none" stroke="%s" stroke-width="2.5"/>'
                 % (pts, colour))
    parts.append("</svg>")
    return "\n".join(parts)


# -- timeline --

LANES = (
    ("mode", "RC mode"),
    ("link", "RC link"),
    ("failsafe", "failsafe"),
    ("flying", "flying"),
    ("emergency", "emergency"),
    ("navdata", "navdata"),
    ("limits", "limits"),
)


def lane_segments(events, lane, t_end):
    """(start, end, value, text) for each stretch that a lane's state holds."""
    mine = [e for e in events if e.lane == lane]
    out = []
    for a, b in zip(mine, mine[1:] + [None]):
        out.append((a.t, b.t if b is not None else t_end, a.value, a.text))
    return out


def segment_style(lane, value):
    if lane == "mode":
        return MODE_COLOURS.get(value, "#e9ecef"), "mode " + value
    if lane == "link":
        return ("#8ce99a", "link up") if value == "1" else ("#ff8787", "link lost")
    if lane == "flying":
        return ("#74c0fc", "flying") if value == "1" else (None, "")
    if lane == "emergency":
        return ("#fa5252", "emergency") if value == "1" else (None, "")
    if lane == "failsafe":
        return {"ALRM": ("#ffa94d", "failsafe"), "LAND": ("#ff6b6b", "failsafe landing"),
                "RECO": (None, "")}.get(value, (None, ""))
    return None, ""


# The shapes of LIMIT_KINDS as the HTML legend draws them (a CSS class of its <i>).
LIMIT_LEGEND_SHAPE = {"<rect": "square", "<polygon points=\"0,-7 7,6": "tri", "<polygon points=\"0,-7 7,0": "diamond",
                      "<circle": "dot"}


def timeline_legend(log):
    """The timeline's legend entries as (colour, text, shape): the modes and states
    the lanes show, and each kind of limit event the log holds, in its shape."""
    items = [(MODE_COLOURS[m], "mode %s" % m, "") for m in sorted(MODE_COLOURS)]
    items += [("#8ce99a", "link up", ""), ("#ff8787", "link lost", ""), ("#ffa94d", "failsafe", ""),
              ("#ff6b6b", "failsafe landing", ""), ("#74c0fc", "flying", ""), ("#fa5252", "emergency", "")]
    kinds = {e.value for e in log.events if e.lane == "limits"}
    for kind, (colour, shape, text) in LIMIT_KINDS.items():
        if kind in kinds:
            items.append((colour, text, next(v for k, v in LIMIT_LEGEND_SHAPE.items() if shape.startswith(k))))
    return items


def timeline(log, width=1100):
    lane_h, left, right, top = 26, 90, width - 20, 10
    height = top + lane_h * len(LANES) + 48
    parts = svg_open(width, height, "timeline", "timeline of events")
    if log.first_t is None:
        empty_note(parts, width / 2, height / 2, "no records in this log")
        parts.append("</svg>")
        return "\n".join(parts)
    axis = TimeAxis(log.first_t, log.last_t, left, right)
    bottom = top + lane_h * len(LANES)
    shade_flights(parts, axis, log, top, bottom)
    axis.draw(parts, top, bottom)
    time_caption(parts, right, bottom + 30)
    for i, (lane, label) in enumerate(LANES):
        y = top + i * lane_h
        parts.append('<text x="%d" y="%d" class="lane" text-anchor="end">%s</text>'
                     % (left - 8, y + 17, label))
        parts.append('<line x1="%d" y1="%d" x2="%d" y2="%d" class="grid"/>'
                     % (left, y + lane_h, right, y + lane_h))
        for start, end, value, text in lane_segments(log.events, lane, axis.t1):
            x0, x1 = axis.x(start), axis.x(end)
            if lane == "limits":  # a moment, not a state: a mark where it happened, in its kind's look
                colour, shape, _ = LIMIT_KINDS.get(value, ("#495057", '<circle cx="0" cy="0" r="5"', ""))
                parts.append('<g class="limit limit-%s" transform="translate(%.1f,%d)"><title>%s %s</title>'
                             '%s fill="%s" stroke="#fff" stroke-width="1"/></g>'
                             % (value, x0, y + lane_h // 2, fmt_clock(start, 1), esc(text), shape, colour))
                continue
            colour, name = segment_style(lane, value)
            tip = "<title>%s %s</title>" % (fmt_clock(start, 1), esc(text))
            if colour:
                parts.append('<rect class="seg seg-%s" x="%.1f" y="%d" width="%.1f" height="%d" '
                             'fill="%s">%s</rect>'
                             % (lane, x0, y + 4, max(x1 - x0, 2.0), lane_h - 8, colour, tip))
                if x1 - x0 > 8 * len(name):
                    parts.append('<text x="%.1f" y="%d" class="seglabel">%s</text>'
                                 % (x0 + 4, y + 17, esc(name)))
            parts.append('<line class="tickmark" x1="%.1f" y1="%d" x2="%.1f" y2="%d">%s</line>'
                         % (x0, y + 2, x0, y + lane_h - 2, tip))
    parts.append("</svg>")
    return "\n".join(parts)
