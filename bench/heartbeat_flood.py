#!/usr/bin/env python3
"""The program's peak memory while made-up heartbeats (long names, many ids) flood its backup port and a page's
event stream is open, reading at a page's pace. Prints the resident peak before and after the flood (VmHWM, MB)
(the flood stops early at 3,000 MB) and the events the page read; with a second binary, both side by side. Asserts nothing. Run it in a network
namespace of its own.
Usage: bench/heartbeat_flood.py BIN [BIN_BEFORE]   (FLOOD_SECONDS, default 20)
"""
import json
import os
import socket
import sys
import threading
import time

from serve_host import ServeHost, free_port

FLOOD_S = float(os.environ.get("FLOOD_SECONDS", 20))
PAGE_BYTES_PER_S = 2 << 20  # what a busy page's event stream takes in
CAP_MB = 3000  # the flood stops once the program holds this much, to keep the machine


def peak_mb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    return 0.0


def run(binary):
    udp = free_port(socket.SOCK_DGRAM)
    host = ServeHost(binary, prefix="ksrn-flood-", KSRN_BACKUP_PORT=udp)
    proc, port, token = host.proc, host.port, host.token
    try:
        host.invoke("backup_set_config", {"config": {"enabled": True, "group": "Stage", "role": 1, "name": "L"}})
        time.sleep(1.0)
        start_mb = peak_mb(proc.pid)

        page = socket.create_connection(("127.0.0.1", port))
        page.sendall(f"GET /__ksrn/events?k={token} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n".encode())
        page.settimeout(0.1)
        read = {"bytes": 0, "events": 0}
        on = True

        def read_page():
            while on:
                t0 = time.monotonic()
                try:
                    chunk = page.recv(PAGE_BYTES_PER_S // 10)
                    if not chunk:
                        return
                    read["bytes"] += len(chunk)
                    read["events"] += chunk.count(b"data: ")
                except socket.timeout:
                    pass
                except OSError:
                    return
                time.sleep(max(0.0, 0.1 - (time.monotonic() - t0)))

        reader = threading.Thread(target=read_page, daemon=True)
        reader.start()

        out = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        end = time.monotonic() + FLOOD_S
        i = 0
        sent = 0
        while time.monotonic() < end and proc.poll() is None:
            beat = {"m": "ksrn", "g": "Stage", "id": f"{0x1000 + i % 3000:016x}", "n": f"peer {i % 3000} " + "n" * 8000,
                    "r": 2, "ver": "3.1.1", "h": False, "s": "clock", "p": 0, "lf": [], "own": [], "f": 30,
                    "run": False, "fo": None, "t": [], "sh": "0" * 16, "hp": 0, "bye": False, "inst": f"{i % 3000 + 7:016x}"}
            out.sendto(json.dumps(beat, separators=(",", ":")).encode(), ("127.0.0.1", udp))
            sent += 1
            i += 1
            if i % 200 == 0:
                time.sleep(0.005)
                if peak_mb(proc.pid) > CAP_MB:
                    break
        on = False
        reader.join()
        alive = proc.poll() is None
        return {"peak before the flood (MB)": start_mb, "peak after the flood (MB)": peak_mb(proc.pid) if alive else -1,
                "heartbeats sent": sent, "page events read": read["events"], "program alive": alive}
    finally:
        host.stop()


def main():
    after = run(sys.argv[1])
    before = run(sys.argv[2]) if len(sys.argv) > 2 else None
    print(f"{'heartbeat flood, ' + str(int(FLOOD_S)) + ' s, page open':<40} {'before':>12} {'after':>12}")
    for k, v in after.items():
        b = before[k] if before else "-"
        fmt = lambda x: f"{x:.0f}" if isinstance(x, float) else str(x)
        print(f"{k:<40} {fmt(b):>12} {fmt(v):>12}")


if __name__ == "__main__":
    main()
