"""The ground station of the flights and the process tests: tests/gcs/gcs.js (built on
npm's node-mavlink) in the client's namespace behind ath0, sending to the vehicle's UDP
14551, signing with a test key; its JSON lines are gathered in a thread."""

import json
import os
import shutil
import subprocess
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO_ROOT = os.path.dirname(os.path.dirname(HERE))
GCS_DIR = os.path.join(REPO_ROOT, "tests", "gcs")
GCS = os.path.join(GCS_DIR, "gcs.js")
NODE = shutil.which("nodejs") or shutil.which("node") or "/usr/bin/node"
TEST_KEY = bytes(range(0x40, 0x60))  # 32 bytes, the ground station's and the vehicle's
KEY_PATH = "/data/mavlink.key"


def install_key(sb, key=TEST_KEY, mode=0o600):
    """The vehicle's signing key, root's and readable by root only."""
    sb.write_file(KEY_PATH, key, mode=mode)


def installed():
    return os.path.isdir(os.path.join(GCS_DIR, "node_modules", "node-mavlink"))


class GroundStation:
    """gcs.js in the client namespace behind ath0, sending to the vehicle's UDP 14551."""

    def __init__(self, sb, key=TEST_KEY, heartbeats=True):
        args = [NODE, GCS, "--vehicle", "192.168.1.1:14551", "--port", "14550"]
        if key is not None:
            args += ["--key", key.hex()]
        if not heartbeats:
            args += ["--heartbeats", "off"]
        self.proc = sb.client_spawn(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE)
        self.lines = []
        self.lock = threading.Lock()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        self.wait(lambda l: l.get("ready"), 10)

    def _read(self):
        for raw in self.proc.stdout:
            try:
                line = json.loads(raw)
            except ValueError:
                continue
            with self.lock:
                self.lines.append(line)

    def do(self, action):
        self.proc.stdin.write((action + "\n").encode())
        self.proc.stdin.flush()

    def snapshot(self):
        with self.lock:
            return list(self.lines)

    def mark(self):
        """A point in the station's lines: the later calls with since=mark look after it."""
        with self.lock:
            return len(self.lines)

    def frames(self, since=0):
        """(t, frame) of every frame received after the mark `since`, in order."""
        return [(l["t"], f) for l in self.snapshot()[since:] if "frames" in l for f in l["frames"]]

    def wait(self, predicate, timeout, since=0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for l in self.snapshot()[since:]:
                if predicate(l):
                    return l
            time.sleep(0.05)
        raise AssertionError("the ground station saw nothing matching in %g s" % timeout)

    def wait_frame(self, name, timeout, since=0, where=lambda f: True):
        def match(l):
            return "frames" in l and any(f.get("name") == name and where(f) for f in l["frames"])
        l = self.wait(match, timeout, since)
        return next(f for f in l["frames"] if f.get("name") == name and where(f))

    def stop(self):
        if self.proc.poll() is None:
            try:
                self.do("quit")
                self.proc.wait(3)
            except (OSError, subprocess.TimeoutExpired):
                self.proc.kill()
                self.proc.wait(3)
