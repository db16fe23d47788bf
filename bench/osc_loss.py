#!/usr/bin/env python3
"""osc_loss.py: OSC messages sent to tavo-run --osc and how many reach the script, in order.

    python3 bench/osc_loss.py [--tavo build/tavo-run] [--runs 5]

Each run starts tavo-run --osc on a free port (headless, --fps 60) and sends 10,000
messages /box ,i N back to back, then 10,000 at 50,000 a second; the script counts
what it gets and whether N only grows. Prints, per case over the runs, the messages
lost (minimum and median), the time from the last send to the last delivery
(minimum and median), and the drops tavo-run said on stderr. Goal: 0 lost.
"""
import argparse
import os
import re
import socket
import statistics
import struct
import sys
import tempfile
import time

from tavo_drive import Run

SCRIPT = """
local got, last, disorder = 0, 0, 0
local frames = 0
function draw() frames = frames + 1 if frames == 2 then print("running") end end
function msg_int(n)
  got = got + 1
  if n <= last then disorder = disorder + 1 end
  last = n
end
function report() print("got " .. got .. " " .. disorder) got, last, disorder = 0, 0, 0 end
"""


def osc_string(s):
    b = s.encode() + b"\0"
    return b + b"\0" * (-len(b) % 4)


def message(n):
    return osc_string("/box") + osc_string(",i") + struct.pack(">i", n)


REPORT = osc_string("/box/call") + osc_string(",s") + osc_string("report")


def free_port():
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def send(sock, port, count, rate):
    packets = [message(n) for n in range(1, count + 1)]
    start = time.perf_counter()
    for i, p in enumerate(packets):
        if rate:
            due = start + i / rate
            while time.perf_counter() < due:
                pass
        sock.sendto(p, ("127.0.0.1", port))
    return time.perf_counter() - start


def one_run(tavo, folder, cases):
    path = os.path.join(folder, "count.lua")
    with open(path, "w") as f:
        f.write(SCRIPT)
    port = free_port()
    run = Run([tavo, "--no-stdin", "--osc", str(port), "--fps", "60", path])
    line, _ = run.next_line(30)
    if line != "running":
        sys.exit(f"osc_loss: tavo-run did not start ({line!r}): {run.stop()}")
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    results = []
    for count, rate in cases:
        took = send(sock, port, count, rate)
        sent_at = time.monotonic()
        sock.sendto(REPORT, ("127.0.0.1", port))
        line, at = run.next_line(60)
        m = re.match(r"got (\d+) (\d+)", line or "")
        if not m:
            results.append((count, None, None, took))
            continue
        results.append((count - int(m.group(1)), int(m.group(2)), (at - sent_at) * 1000, took))
    err = run.stop()
    said = sum(int(n) for n in re.findall(r"OSC: (\d+) messages dropped", err))
    return results, said, err


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tavo", default=os.path.join(os.path.dirname(__file__), "..", "build", "tavo-run"))
    ap.add_argument("--runs", type=int, default=5)
    a = ap.parse_args()
    cases = [(10000, 0), (10000, 50000)]
    names = ["10,000 back to back", "10,000 at 50,000/s"]
    lost = [[] for _ in cases]
    drain = [[] for _ in cases]
    rates = [[] for _ in cases]
    said_total = 0
    with tempfile.TemporaryDirectory(prefix="tavo-osc-loss-") as folder:
        for _ in range(a.runs):
            results, said, err = one_run(a.tavo, folder, cases)
            said_total += said
            for i, (n_lost, disorder, ms, took) in enumerate(results):
                if n_lost is None:
                    print(f"{names[i]}: no report; stderr: {err[-300:]}")
                    lost[i].append(cases[i][0])
                    continue
                if disorder:
                    print(f"{names[i]}: {disorder} out of order")
                lost[i].append(n_lost)
                drain[i].append(ms)
                rates[i].append(cases[i][0] / took)
    met = True
    for i, name in enumerate(names):
        met = met and max(lost[i]) == 0
        d = drain[i] or [float("nan")]
        print(f"{name:22} lost {min(lost[i])} min, {statistics.median(lost[i]):g} median (of {a.runs} runs); "
              f"last send to last delivery {min(d):.1f} ms min, {statistics.median(d):.1f} ms median; "
              f"sent at {statistics.median(rates[i]):,.0f}/s")
    print(f"drops said on stderr: {said_total}")
    print("goal (0 lost):", "met" if met else "NOT met")
    return 0 if met else 1


if __name__ == "__main__":
    sys.exit(main())
