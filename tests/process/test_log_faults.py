"""The event log under faults in flight: the log's device full for 2 s during the
return flight, on a small tmpfs of the test's own (the records after it are there,
with one record of how many were lost)."""

import errno
import os
import textwrap
import threading
import time

from tools.sim.flight import Flight
from tools.sim.rc_player import load_scenario

LOG_DEVICE_BYTES = 768 * 1024
PAGE = 4096

RETURN_FLIGHT = """\
    program pilot
    gps bridge
    seed 5

    0     sticks 0 0 0 0 0
    1     send RX,C,TRUE,FALSE,0.25,2000,3.0,20,0,0,2
    +0    wait log ^SPWR, max 20
    +0    wait fix 2 max 20
    +1    sticks 1 0 0 0 0
    +0    wait flying max 10
    +0    sticks 1 0 0 800 0
    +0    wait altitude >= 3 max 15
    +0    sticks 2 0 -1000 0 0
    +0    wait distance >= 30 max 30
    +0    sticks 1 0 0 0 0
    +3    sticks off
    +0    send RX,D
    +0    wait log ^STGT, max 20
    +1    mark full
    +0    wait log ^LOGR,LOST, max 20
    +0    wait log ^DISC,LAND max 100
    +0    wait landed max 30
    +1    end
"""


class FullDevice:
    """Fills the log's device for 2 s once the log's last page is nearly full (tmpfs
    gives a file whole pages, so the rest of its page would take records meanwhile)."""

    def __init__(self):
        self.full_at = self.freed_at = None
        self.thread = None

    def mount(self, sb):
        r = sb.run(["mount", "-t", "tmpfs", "-o", "size=%d" % LOG_DEVICE_BYTES, "tmpfs", "/data/video"])
        assert r.returncode == 0, r.stderr

    def on_mark(self, name, sb):
        if name == "full":
            self.thread = threading.Thread(target=self.fill, args=(sb,), daemon=True)
            self.thread.start()

    def fill(self, sb):
        log = sb.host_path(sb.log_path())
        deadline = time.monotonic() + 10
        while os.path.getsize(log) % PAGE < PAGE - 600 and time.monotonic() < deadline:
            time.sleep(0.005)
        filler = sb.host_path("/data/video/filler")
        with open(filler, "wb", buffering=0) as f:
            try:
                while True:
                    f.write(b"\0" * PAGE)
            except OSError as e:
                assert e.errno == errno.ENOSPC, e
        self.full_at = time.monotonic()
        time.sleep(2.0)
        os.remove(filler)
        self.freed_at = time.monotonic()


def test_a_full_log_device_during_the_return_loses_only_what_came_meanwhile(tmp_path, pilot):
    device = FullDevice()
    path = tmp_path / "flight.txt"
    path.write_text(textwrap.dedent(RETURN_FLIGHT))
    r = Flight(load_scenario(str(path)), pilot.path, on_setup=device.mount, on_mark=device.on_mark).run()
    assert r.error is None, "%s\nlast records: %s" % (r.error, r.texts()[-30:])
    device.thread.join(5)
    lost = r.log_find(r"^LOGR,LOST,")
    assert len(lost) == 1, lost
    t_lost, text = lost[0]
    count = int(text.split(",")[2])
    assert text.endswith(',"No space left on device"'), text
    # The gap: each piloting datagram the vehicle got inside it had its PCMD record
    # among the lost, and the count is what the log writes in that time before and after.
    found = r.log_find(".")
    before = max(t for t, _ in found if t < t_lost)
    gap = t_lost - before
    assert 1.5 < gap < 3.0, [f for f in found if t_lost - 3 < f[0] < t_lost + 0.1]
    pcmds = [t for t, _ in r.at_commands("PCMD_MAG", before + 0.02, t_lost - 0.02)]
    around = (len([t for t, _ in found if before - 2 * gap <= t < before])
              + len([t for t, _ in found if t_lost < t <= t_lost + 2 * gap])) / 4.0
    print("lost %d records in %.2f s; %d piloting datagrams meanwhile; %.1f records a gap's time around it"
          % (count, gap, len(pcmds), around))
    assert len(pcmds) <= count and abs(count - around) <= 0.3 * around, (count, len(pcmds), around)
    # After it the flight's records are all there: the landing, the touchdown, the end.
    texts = [t for _, t in r.log_find(r".", after=t_lost)]
    assert any(t.startswith("DISC,LAND") for t in texts) and "AIRB,0" in texts, texts[-10:]
    assert texts[-1].startswith("EXIT,")
