#!/usr/bin/env python3
"""An honest client's answer time while other connections wait in each slow way, against the real binary.

For each attack the program is started afresh (`--serve 0`, the web remote and backup turned on through the page's
own commands), the attackers connect and drip, and after a second an honest client from a fresh loopback address
asks once a second for five seconds: the browser host an invoke, the web remote /clock, the show service /show.
Prints the worst answer time of each (">10000" when an answer did not come within 10 s). With a second binary,
both columns side by side. Asserts nothing. Run it in a network namespace of its own (fixed backup ports).
Usage: bench/http_slow_clients.py BIN [BIN_BEFORE]
"""
import json
import socket
import sys
import threading
import time

from serve_host import ServeHost, free_port

HONEST_TIMEOUT = 10.0


class Program(ServeHost):
    def __init__(self, binary):
        super().__init__(binary, prefix="ksrn-slow-")
        self.remote = free_port()
        self.invoke("web_start", {"port": self.remote})
        self.key = json.loads(self.invoke("web_diag", {}))["key"]
        self.invoke("backup_set_config", {"config": {"enabled": True, "group": "Stage", "role": 1, "name": "L"}})
        time.sleep(1.0)


def connect(port, source):
    s = socket.socket()
    s.bind((source, 0))
    s.settimeout(HONEST_TIMEOUT)
    s.connect(("127.0.0.1", port))
    return s


def get(port, source, target, host="127.0.0.1", body=None, headers=()):
    """One request on a fresh connection from `source`; the seconds until its answer's first line came (any status)."""
    start = time.monotonic()
    try:
        s = connect(port, source)
        method = "POST" if body is not None else "GET"
        head = [f"{method} {target} HTTP/1.1", f"Host: {host}:{port}", "Connection: close", *headers]
        if body is not None:
            head.append(f"Content-Length: {len(body)}")
        s.sendall(("\r\n".join(head) + "\r\n\r\n").encode() + (body or b""))
        line = s.recv(64)
        s.close()
        return time.monotonic() - start if line.startswith(b"HTTP/1.1 ") else HONEST_TIMEOUT
    except OSError:
        return HONEST_TIMEOUT


class Drip:
    """Connections from `sources` x `per_source` that each send `script` a few bytes a tick, again and again
    (keep-alive: each head complete just inside the old per-request deadline), reading whatever comes back."""

    def __init__(self, port, sources, per_source, script, chunk, tick):
        self.on = True
        self.socks = []
        for src in sources:
            for _ in range(per_source):
                try:
                    s = connect(port, src)
                    s.setblocking(False)
                    self.socks.append(s)
                except OSError:
                    pass
        self.script, self.chunk, self.tick = script, chunk, tick
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        at = [0] * len(self.socks)
        while self.on:
            for i, s in enumerate(self.socks):
                try:
                    while s.recv(65536):
                        pass
                except (BlockingIOError, OSError):
                    pass
                piece = self.script[at[i]:at[i] + self.chunk]
                try:
                    s.send(piece)
                except OSError:
                    pass
                at[i] = (at[i] + self.chunk) % len(self.script)
            time.sleep(self.tick)

    def stop(self):
        self.on = False
        self.thread.join()
        for s in self.socks:
            s.close()


def attacks(p):
    def invoke_time():
        start = time.monotonic()
        try:
            p.invoke("audio_info", {"id": "a1"}, timeout=HONEST_TIMEOUT)
            return time.monotonic() - start
        except Exception:
            return HONEST_TIMEOUT

    crowd = [f"127.0.0.{i}" for i in range(2, 6)]
    host_head = f"GET /index.html HTTP/1.1\r\nHost: 127.0.0.1:{p.port}\r\nX-Pad: {'a' * 20}\r\n\r\n".encode()
    remote_head = f"GET /clock?k={p.key} HTTP/1.1\r\nHost: x\r\nX-Pad: {'a' * 20}\r\n\r\n".encode()
    remote_body = b"POST /clock HTTP/1.1\r\nHost: x\r\nContent-Length: 60000\r\n\r\n" + b"b" * 60000
    show_head = f"GET /show?g=Stage HTTP/1.1\r\nHost: x\r\nX-Pad: {'a' * 20}\r\n\r\n".encode()
    return [
        ("browser host: 32 local keep-alive connections, each head dripped (invoke)",
         lambda: Drip(p.port, ["127.0.0.1"], 32, host_head, 4, 0.5), invoke_time),
        ("browser host: 40 slow heads, a line every 200 ms (invoke)",
         lambda: Drip(p.port, ["127.0.0.1"], 40, b"GET / HTTP/1.1\r\n" + b"X-Drip: 1\r\n" * 100000, 11, 0.2),
         invoke_time),
        ("web remote: 4 addresses x 16 keep-alive connections, each head dripped (/clock)",
         lambda: Drip(p.remote, crowd, 16, remote_head, 4, 0.3),
         lambda: get(p.remote, "127.0.0.9", f"/clock?k={p.key}")),
        ("web remote: 4 addresses x 16 slow bodies (/clock)",
         lambda: Drip(p.remote, crowd, 16, remote_body, 50, 0.2),
         lambda: get(p.remote, "127.0.0.9", f"/clock?k={p.key}")),
        ("show service: 2 addresses x 2 keep-alive connections, each head dripped (/show)",
         lambda: Drip(p.backup_http, crowd[:2], 2, show_head, 4, 0.5),
         lambda: get(p.backup_http, "127.0.0.9", "/show?g=Stage")),
    ]


def run(binary):
    out = {}
    for i in range(5):
        p = Program(binary)
        try:
            name, attack, honest = attacks(p)[i]
            quiet = honest()
            drip = attack()
            time.sleep(1.0)
            worst = 0.0
            for _ in range(5):
                worst = max(worst, honest())
                time.sleep(1.0)
            drip.stop()
            out[name] = (quiet, worst)
        finally:
            p.stop()
    return out


def main():
    after = run(sys.argv[1])
    before = run(sys.argv[2]) if len(sys.argv) > 2 else None
    fmt = lambda t: ">10000" if t >= HONEST_TIMEOUT else f"{t * 1000:.0f}"
    print(f"{'honest answer, worst of 5 (ms)':<82} {'before':>8} {'after':>8}")
    for name, (quiet, worst) in after.items():
        b = fmt(before[name][1]) if before else "-"
        print(f"{name:<82} {b:>8} {fmt(worst):>8}")
    print(f"{'(no attack: the first answer)':<82} "
          f"{fmt(list(before.values())[0][0]) if before else '-':>8} {fmt(list(after.values())[0][0]):>8}")


if __name__ == "__main__":
    main()
