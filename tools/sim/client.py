#!/usr/bin/python3
"""Client emulator: plays the phone or tablet application on the far side of ath0.

It addresses the vehicle's well-known ports exactly as the real application
does, so the firewall rules decide where its traffic lands:

- AT datagrams to UDP 5556;
- navdata requests (the 4-byte little-endian value 1) to UDP 5554, and the
  navdata that comes back, each datagram checked: the sum of all bytes before
  the last 8, mod 2**32, must equal the little-endian word in the last 4;
- the control channel on TCP 5559.

Run it inside the client's network namespace (Sandbox.client_run / client_spawn
with with_ath0=True).  Each command prints one JSON object on stdout and exits 0
whatever the vehicle answered; the caller judges the result.

    client.py at --text 'AT*REF=1,290717696\\r' [--text ...] [--repeat N] [--interval S]
    client.py navdata [--requests N] [--interval S] [--wait S] [--count N]
    client.py control [--send TEXT] [--wait S] [--bytes N]

Options common to all: --vehicle ADDR (default 192.168.1.1).

The functions below (send_at, request_navdata, control_session,
navdata_checksum_ok, navdata_summary) can also be imported by a test that
runs in the client's namespace itself.
"""

import argparse
import codecs
import json
import select
import socket
import struct
import sys
import time

VEHICLE_ADDR = "192.168.1.1"
AT_PORT = 5556
NAVDATA_PORT = 5554
CONTROL_PORT = 5559

NAVDATA_REQUEST = struct.pack("<i", 1)
NAVDATA_HEADER = 0x55667788


def navdata_checksum_ok(data):
    """The last 8 bytes are the checksum option; its last 4 hold the sum."""
    if len(data) < 8:
        return False
    expected = struct.unpack_from("<I", data, len(data) - 4)[0]
    return sum(data[:-8]) & 0xFFFFFFFF == expected


def navdata_summary(data):
    """What a test usually wants to know about one navdata datagram."""
    info = {"size": len(data), "checksum_ok": navdata_checksum_ok(data)}
    if len(data) >= 16:
        header, state, sequence, vision = struct.unpack_from("<IIII", data, 0)
        info.update(header_ok=header == NAVDATA_HEADER, state=state, sequence=sequence, vision=vision)
    return info


def _udp_socket(source_port):
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind(("0.0.0.0", source_port))
    return sock


def send_at(vehicle, texts, repeat=1, interval=0.05, source_port=0):
    """Sends every text as one datagram to UDP 5556, `repeat` times over."""
    sent = 0
    with _udp_socket(source_port) as sock:
        for i in range(repeat):
            for text in texts:
                sock.sendto(text, (vehicle, AT_PORT))
                sent += 1
            if i + 1 < repeat:
                time.sleep(interval)
        local_port = sock.getsockname()[1]
    return {"sent": sent, "local_port": local_port}


def request_navdata(vehicle, requests=1, interval=0.5, wait=2.0, count=0, source_port=0):
    """Sends navdata requests to UDP 5554 and collects what comes back.

    Requests go out `requests` times, `interval` apart, all from one socket;
    navdata is read on that socket from any source port (the vehicle answers
    from another port than 5554).  Stops after `wait` seconds without the
    first datagram, or once `count` datagrams have arrived (0: read for the
    whole `wait`)."""
    received = []
    with _udp_socket(source_port) as sock:
        deadline = time.monotonic() + wait
        next_request, made = time.monotonic(), 0
        while True:
            now = time.monotonic()
            if made < requests and now >= next_request:
                sock.sendto(NAVDATA_REQUEST, (vehicle, NAVDATA_PORT))
                made += 1
                next_request = now + interval
            if count and len(received) >= count:
                break
            if now >= deadline:
                break
            limit = deadline if made >= requests else min(deadline, next_request)
            if select.select([sock], [], [], max(0.0, limit - now))[0]:
                data, source = sock.recvfrom(65536)
                item = navdata_summary(data)
                item["from"] = "%s:%d" % source
                received.append(item)
        local_port = sock.getsockname()[1]
    return {
        "requests": made,
        "local_port": local_port,
        "received": len(received),
        "checksum_failures": sum(1 for r in received if not r["checksum_ok"]),
        "datagrams": received,
    }


def control_session(vehicle, send=b"", wait=1.0, max_bytes=65536):
    """Connects to TCP 5559, sends `send`, reads until `wait` passes quietly."""
    result = {"connected": False, "error": None, "received": ""}
    got = b""
    try:
        with socket.create_connection((vehicle, CONTROL_PORT), timeout=wait) as sock:
            result["connected"] = True
            if send:
                sock.sendall(send)
            deadline = time.monotonic() + wait
            while len(got) < max_bytes:
                left = deadline - time.monotonic()
                if left <= 0 or not select.select([sock], [], [], left)[0]:
                    break
                chunk = sock.recv(max_bytes - len(got))
                if not chunk:
                    break
                got += chunk
    except OSError as e:
        result["error"] = e.strerror or str(e)
    result["received"] = got.decode("latin-1")
    return result


def _text(value):
    """Command-line text with backslash escapes (\\r, \\x00) decoded to bytes."""
    return codecs.escape_decode(value.encode("latin-1"))[0]


def main(argv):
    ap = argparse.ArgumentParser(description="Client emulator behind ath0.")
    ap.add_argument("--vehicle", default=VEHICLE_ADDR, help="vehicle address (default %(default)s)")
    sub = ap.add_subparsers(dest="command", required=True)

    at = sub.add_parser("at", help="send AT datagrams to UDP 5556")
    at.add_argument("--text", action="append", required=True,
                    help="one datagram (backslash escapes decoded); repeatable")
    at.add_argument("--repeat", type=int, default=1)
    at.add_argument("--interval", type=float, default=0.05)
    at.add_argument("--source-port", type=int, default=0)

    nav = sub.add_parser("navdata", help="request navdata on UDP 5554 and check it")
    nav.add_argument("--requests", type=int, default=1)
    nav.add_argument("--interval", type=float, default=0.5)
    nav.add_argument("--wait", type=float, default=2.0)
    nav.add_argument("--count", type=int, default=0)
    nav.add_argument("--source-port", type=int, default=0)

    ctl = sub.add_parser("control", help="talk to TCP 5559")
    ctl.add_argument("--send", default="", help="bytes to send (backslash escapes decoded)")
    ctl.add_argument("--wait", type=float, default=1.0)
    ctl.add_argument("--bytes", type=int, default=65536)

    opts = ap.parse_args(argv)
    if opts.command == "at":
        result = send_at(opts.vehicle, [_text(t) for t in opts.text], opts.repeat, opts.interval,
                         opts.source_port)
    elif opts.command == "navdata":
        result = request_navdata(opts.vehicle, opts.requests, opts.interval, opts.wait, opts.count,
                                 opts.source_port)
    else:
        result = control_session(opts.vehicle, _text(opts.send), opts.wait, opts.bytes)
    json.dump(result, sys.stdout)
    sys.stdout.write("\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
