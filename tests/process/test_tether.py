"""Where tether parts from pilot, end to end: the flying bit of the first navdata
datagram, the altitude in millimetres, the client's view of state bit 5, the
disconnection procedure's hover-then-land after command D, and the RC bridge's
H command and GPS sentences, which tether leaves alone.  Each test runs against
both programs, so that pilot's answer shows what tether does differently."""

import json
import os
import re
import time

from firmware_helpers import PYTHON, REPO_ROOT, at_commands, command, records, start_firmware, talk, wait_record

from tools.sim.rc_player import nmea_sentence

CLIENT = os.path.join(REPO_ROOT, "tools", "sim", "client.py")
SECOND_GENERATION = b"2.0.4\n"
LOSS_RECORD = {"pilot": "LOOP,NavData!", "tether": "LOOP,-1!"}
REF_FLY, REF_LAND = "290718208", "290717696"
KEEP_ALIVE = "ZZZZ"  # a bridge line both programs ignore: the link stays up, nothing else
STATUS_FRAME = re.compile(rb"\$([0-9A-F]{14})\*\r?\n")
GGA = "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47"


def texts_like(sb, prefix):
    return [t for t in sb.log_texts() if t.startswith(prefix)]


def wait_until(sb, what, timeout=5):
    """Polls what() until it gives something; returns that."""
    deadline = time.monotonic() + timeout
    while True:
        got = what()
        if got:
            return got
        assert time.monotonic() < deadline, "waited %ss in vain; log: %s" % (timeout, sb.log_texts()[-20:])
        time.sleep(0.02)


def refs_since(sb, since):
    """The REF values the simulator got from time `since` on."""
    return [c[2] for _, c in at_commands(sb, since - 1e-6) if c[0] == "REF"]


def beside_firmware(make_sandbox, program, *firmware_args, **options):
    """The simulator (with `firmware_args`), then the program started beside it."""
    sb = make_sandbox(program.path, start=False, version=SECOND_GENERATION, **options)
    sim = start_firmware(sb, *firmware_args)
    sb.start()
    sb.wait_log(r"^LOOP,1$")
    return sb, sim


# The AIRB records for: flying from the first datagram; a landing; a take-off; a
# navdata loss during which the vehicle landed.  pilot takes the bit only between
# two datagrams it has seen, so a first datagram repeats what it had.
AIRB_SEQUENCE = {"pilot": ["AIRB,0", "AIRB,0", "AIRB,1", "AIRB,1"],
                 "tether": ["AIRB,1", "AIRB,0", "AIRB,1", "AIRB,0"]}


def test_flying_bit_of_a_first_datagram(program, make_sandbox):
    # A take-off delay longer than the test: the programs' REF commands leave the bit alone.
    sb, sim = beside_firmware(make_sandbox, program, "--state", "1", "--takeoff-delay", "3600")

    def wait_airb(n):
        wait_until(sb, lambda: len(texts_like(sb, "AIRB,")) >= n)

    wait_airb(1)
    # The state word's record follows the bit's in the same datagram, a write later.
    wait_until(sb, lambda: "DCST,0x7fffffbe,0x00000001" in sb.log_texts())
    command(sim, "clear 0")
    wait_airb(2)
    command(sim, "set 0")
    wait_airb(3)
    command(sim, "pause")
    sb.wait_log("^%s$" % re.escape(LOSS_RECORD[program.name]), timeout=5)
    command(sim, "clear 0")
    command(sim, "resume")
    wait_airb(4)
    assert texts_like(sb, "AIRB,") == AIRB_SEQUENCE[program.name]


# (altitude in mm, what pilot logs, what tether logs); pilot compares metres, so a
# millimetre more logs the same text again.
ALTITUDES = [(1234, "ALTI,1.2", "ALTI,1234"), (1235, "ALTI,1.2", "ALTI,1235"),
             (-1234, "ALTI,-1.2", "ALTI,-1234")]


def test_altitude_is_logged_once_per_change(program, make_sandbox):
    sb = make_sandbox(program.path, start=False)
    sim = start_firmware(sb)
    expected = []
    for i, (millimetres, pilot_text, tether_text) in enumerate(ALTITUDES):
        command(sim, "demo altitude %d" % millimetres)
        expected.append(pilot_text if program.name == "pilot" else tether_text)
        if i == 0:
            wait_record(sb, lambda r: r.get("altitude") == millimetres)
            sb.start()
        wait_until(sb, lambda: len(texts_like(sb, "ALTI,")) >= len(expected))
        # Ten more datagrams with the same altitude: each one's commands go out
        # after its records are written.
        seen = len(records(sb, "at"))
        wait_until(sb, lambda: len(records(sb, "at")) >= seen + 10)
        assert texts_like(sb, "ALTI,") == expected


def client_navdata_words(sb, count=5):
    """State words of the client's navdata copies, the first left out: the
    client's last AT datagram may be read in the same pass as its request."""
    r = sb.client_run([PYTHON, CLIENT, "navdata", "--wait", "5", "--count", str(count)], timeout=30)
    result = json.loads(r.stdout)
    assert result["received"] == count and not result["checksum_failures"], result
    return [d["state"] for d in result["datagrams"][1:]]


def client_at(sb, text):
    r = sb.client_run([PYTHON, CLIENT, "at", "--text", text])
    assert r.returncode == 0, r.stderr


BIT5, BIT6 = 1 << 5, 1 << 6
# (firmware command, client AT datagram, word tether's client sees, word pilot's sees);
# the firmware starts with bit 5 of its state word set, and nothing else.
CLIENT_VIEW = [
    (None, None, BIT5, 0),
    (None, r'AT*CONFIG=1,"control:altitude_max","5000"\r', BIT5 | BIT6, BIT6),
    ("clear 5", r"AT*REF=2,%s\r" % REF_FLY, BIT6, BIT5 | BIT6),
    (None, r"AT*CTRL=3,5,0\r", 0, BIT5),
]


def test_client_sees_firmware_bit_5_and_its_busy_bit(program, make_sandbox):
    sb, sim = beside_firmware(make_sandbox, program, "--state", "0x20", with_ath0=True)
    for firmware_line, client_text, tether_word, pilot_word in CLIENT_VIEW:
        if firmware_line:
            command(sim, firmware_line)
            wait_record(sb, lambda r: r["event"] == "state" and r["why"] == firmware_line.split()[0])
        if client_text:
            client_at(sb, client_text)
        want = tether_word if program.name == "tether" else pilot_word
        words = client_navdata_words(sb)
        assert words == [want] * len(words), (firmware_line, client_text, [hex(w) for w in words])
    # Only pilot reads the client's REF lines.
    assert bool(texts_like(sb, "IDEV,REF,")) == (program.name == "pilot")


# The record ending the hover after command D with a delay setting of 0, and the
# hover's length in ms: pilot holds at least a second and, without a GPS fix, lands;
# tether hovers ten seconds.
D_LANDING = {"pilot": ("DISC,LAND,GPS?,0", 1000), "tether": ("DISC,LAND", 10000)}


def test_command_d_with_no_delay_hovers_then_lands(program, make_sandbox):
    landing, hover_ms = D_LANDING[program.name]
    sb, sim = beside_firmware(make_sandbox, program)
    talk(sb, "RX,1,100,-200,0,50", lambda: "FMOD,1" in sb.log_texts())
    sb.write_line("RX,C,,,,,,,,,0")
    sb.write_line("RX,D")
    alarm_ms, _ = sb.wait_log(r"^DISC,ALRM,1$")
    alarm_seen = time.monotonic()
    land_ms, _ = talk(sb, KEEP_ALIVE, lambda: [l for l in sb.log_lines() if l[1].startswith("DISC,LAND")],
                      timeout=hover_ms / 1000 + 10)[0]
    assert abs(land_ms - alarm_ms - hover_ms) <= 1000, land_ms - alarm_ms
    first_land = talk(sb, KEEP_ALIVE, lambda: [t for t, c in at_commands(sb, alarm_seen)
                                               if c[0] == "REF" and c[2] == REF_LAND])[0]
    talk(sb, KEEP_ALIVE, lambda: len(refs_since(sb, first_land)) >= 5)
    landing_refs = refs_since(sb, first_land)
    talk(sb, "RX,0,0,0,0,0", lambda: "DISC,RECO,0" in sb.log_texts())
    assert texts_like(sb, "DISC,") == ["DISC,ALRM,1", landing, "DISC,RECO,0"]

    # Hovering on the spot with the procedure's zero sticks (the bridge's last ones
    # may go out once more), then landing until the pilot takes over.
    hover = [c for t, c in at_commands(sb, alarm_seen + 0.3) if t < first_land]
    pcmds = [c[2:] for c in hover if c[0] == "PCMD_MAG"]
    assert len(pcmds) >= max(1, 5 * hover_ms / 1000 - 5), len(pcmds)
    assert all(p == ["0"] * 7 for p in pcmds), pcmds[:3]
    assert {c[2] for c in hover if c[0] == "REF"} == {REF_FLY}
    assert set(landing_refs) == {REF_LAND}, landing_refs


def rmc(status):
    return nmea_sentence("GPRMC,123519,%s,4807.038,N,01131.000,E,022.4,084.4,200714,003.1,W,A" % status)


def gga(seconds):
    """The example GGA sentence with its time moved on by `seconds` (and its checksum)."""
    minutes, ss = divmod(35 * 60 + 19 + seconds, 60)
    body = GGA[1:GGA.index("*")]
    return nmea_sentence(body.replace("123519", "%02d%02d%02d" % (12 + minutes // 60, minutes % 60, ss), 1))


def fix_levels(sb):
    return [int(f[12:14], 16) for f in STATUS_FRAME.findall(sb.tty_bytes)]


def test_gps_sentences_and_command_h(program, make_sandbox):
    """pilot decodes the sentences (first fix, the clock set from RMC) and takes its
    home point; tether records every sentence as it came and ignores H."""
    name = program.name
    sb, sim = beside_firmware(make_sandbox, program)
    sent = []

    def next_sentence():
        sent.append(gga(len(sent)))
        return sent[-1]

    # pilot: until the NMEA fix is the one in use; tether: as many as pilot needs at most.
    enough = (lambda: 2 in fix_levels(sb)) if name == "pilot" else \
        (lambda: len(sent) >= 8 and len(fix_levels(sb)) >= 3)
    talk(sb, next_sentence, enough, timeout=15)
    for line in (rmc("V"), rmc("A"), next_sentence(), "RX,H", "Mdone"):
        sb.write_line(line)
    sb.wait_log(r"^Mdone$")
    done = time.monotonic()

    if name == "pilot":
        sb.wait_log(r"^NMEA,TTFF,\d+$")
        sb.wait_log(r'^DATE,"date -s 2014\.07\.20-12:35:19","ok"$')
        sb.wait_log(r"^HOME,2,")
        assert rmc("V") not in sb.log_texts() and sb.date_calls() == [["-s", "2014.07.20-12:35:19"]]
        wait_until(sb, lambda: [c for _, c in at_commands(sb) if c[0] == "LED" and c[2] == "0"])
        return
    # tether: commands kept going for a while after the last line, none of them a LED one.
    wait_until(sb, lambda: [t for t, _ in at_commands(sb, done + 0.3)])
    texts = sb.log_texts()
    gps_records = [t for t in texts if t.startswith("$")]
    assert gps_records == sent[:-1] + [rmc("V"), rmc("A"), sent[-1]]
    assert not [t for t in texts if re.match(r"(NMEA|FLRC),|DATE,|HOME,", t)], texts[-20:]
    assert sb.date_calls() == []
    assert not [c for _, c in at_commands(sb) if c[0] == "LED"]
    assert set(f[10:14] for f in STATUS_FRAME.findall(sb.tty_bytes)) == {b"0000"}
