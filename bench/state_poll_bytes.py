#!/usr/bin/env python3
"""Bytes per second a phone takes off the network polling the web remote's /state every 500 ms, with 5,000 clips in
the pushed state and nothing changing, against the real binary. The phone is modelled as its browser fetches: the
page's "no-store" poll sends no validator; its "no-cache" poll sends the last ETag (If-None-Match), as Chromium does.
Counts every byte of the answers (heads and bodies) after the first poll. With a second binary, both side by side. Asserts nothing.
Usage: bench/state_poll_bytes.py BIN [BIN_BEFORE]   (POLL_SECONDS, default 10)
"""
import json
import os
import socket
import sys
import time

from serve_host import ServeHost, free_port

POLL_S = float(os.environ.get("POLL_SECONDS", 10))
# As a phone's browser asks (ACCEPT_ENCODING="" for the bytes of the state itself).
ACCEPT = (lambda e: f"Accept-Encoding: {e}\r\n" if e else "")(os.environ.get("ACCEPT_ENCODING", "gzip, deflate, br"))


def clip_state(n):
    clips = [{"id": f"c{i}", "name": f"Clip {i} of the show", "layer": i % 8, "col": i, "color": "#3a7bd5"} for i in range(n)]
    return json.dumps({"fps": 30, "off": 0, "mode": "playing", "folders": [{"id": "f1", "name": "Set", "clips": clips}]})


def get_state(port, key, etag):
    """One poll on a keep-alive-less connection: (bytes received, the answer's ETag)."""
    s = socket.create_connection(("127.0.0.1", port))
    head = f"GET /state?k={key} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nConnection: close\r\n{ACCEPT}"
    if etag:
        head += f"If-None-Match: {etag}\r\n"
    s.sendall((head + "\r\n").encode())
    data = b""
    while chunk := s.recv(65536):
        data += chunk
    s.close()
    got = None
    for line in data.split(b"\r\n\r\n", 1)[0].split(b"\r\n"):
        if line.lower().startswith(b"etag:"):
            got = line.split(b":", 1)[1].strip().decode()
    return len(data), got


def run(binary, revalidate):
    host = ServeHost(binary, prefix="ksrn-poll-")
    invoke = host.invoke
    try:
        remote = free_port()
        invoke("web_start", {"port": remote})
        key = json.loads(invoke("web_diag", {}))["key"]
        invoke("web_set_state", {"json": clip_state(5000)})
        # The first poll downloads the state either way; the figure is what follows it.
        _, etag = get_state(remote, key, None)
        time.sleep(0.5)
        total, polls = 0, 0
        end = time.monotonic() + POLL_S
        while time.monotonic() < end:
            n, got = get_state(remote, key, etag if revalidate else None)
            total += n
            polls += 1
            etag = got
            time.sleep(0.5)
        return total / POLL_S, polls
    finally:
        host.stop()


def main():
    rows = [("after, page revalidating (no-cache)", sys.argv[1], True), ("after, a poll without a validator", sys.argv[1], False)]
    if len(sys.argv) > 2:
        rows.insert(0, ("before, page bypassing the cache (no-store)", sys.argv[2], False))
    print(f"{'/state every 500 ms, 5,000 clips, nothing changing':<52} {'bytes/s':>10} {'polls':>6}")
    for name, binary, revalidate in rows:
        rate, polls = run(binary, revalidate)
        print(f"{name:<52} {rate:>10.0f} {polls:>6}")


if __name__ == "__main__":
    main()
