"""The node-mavlink ground station of tests/gcs, for the process tests and the demo:
its install check, its reference modes, and a running station in the client namespace
whose JSON lines are gathered in a thread."""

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


def installed():
    return os.path.isdir(os.path.join(GCS_DIR, "node_modules", "node-mavlink"))


def node(args, stdin=None, timeout=60):
    out = subprocess.run([NODE, GCS] + args, input=stdin, capture_output=True, text=True,
                         timeout=timeout, check=True)
    return out.stdout


def probe_path():
    pilot = os.environ.get("PILOT_BIN") or os.path.join(REPO_ROOT, "build", "pilot")
    return os.path.join(os.path.dirname(os.path.abspath(pilot)), "mavlink_probe")


def probe(args, stdin=""):
    return subprocess.run([probe_path()] + args, input=stdin, capture_output=True, text=True,
                          timeout=60, check=True).stdout


class GroundStation:
    """gcs.js in the client namespace behind ath0, sending to the vehicle's UDP 14551."""

    def __init__(self, sb, key=TEST_KEY):
        args = [NODE, GCS, "--vehicle", "192.168.1.1:14551", "--port", "14550"]
        if key is not None:
            args += ["--key", key.hex()]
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

    def frames(self, since=0.0):
        """(t, frame) of every frame received, in order."""
        return [(l["t"], f) for l in self.snapshot() if "frames" in l and l["t"] >= since for f in l["frames"]]

    def now(self):
        lines = self.snapshot()
        return lines[-1]["t"] if lines else 0.0

    def wait(self, predicate, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for l in self.snapshot():
                if predicate(l):
                    return l
            time.sleep(0.05)
        raise AssertionError("the ground station saw nothing matching in %g s" % timeout)

    def wait_frame(self, name, timeout, since=0.0, where=lambda f: True):
        def match(l):
            return "frames" in l and l["t"] >= since and any(
                f.get("name") == name and where(f) for f in l["frames"])
        l = self.wait(match, timeout)
        return next(f for f in l["frames"] if f.get("name") == name and where(f))

    def stop(self):
        if self.proc.poll() is None:
            try:
                self.do("quit")
                self.proc.wait(3)
            except (OSError, subprocess.TimeoutExpired):
                self.proc.kill()
                self.proc.wait(3)
