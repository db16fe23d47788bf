#!/usr/bin/env python3
"""save_latency.py: from saving a script to the first frame drawn by the new text, in tavo-run.

    python3 bench/save_latency.py [--tavo build/tavo-run] [--saves 50] [--window] [--headless]

Runs tavo-run --until-closed --fps 60 (headless) and tavo-run --window --fps 60 (under
xvfb-run when there is no display) on a 20-line and a 2000-line script, and saves the
script again and again in each way an editor does: in place, sed -i, a new file renamed
over, vim's backup-and-write, touch, a writer in two steps. The script prints a line from
the first draw of each load; the time from the save's end (the close, the rename, the
command's exit) to that line on tavo-run's stdout is one sample. A random pause between
saves spreads them over the frame. Prints, per case, the minimum, median, p95 and maximum
in milliseconds, and whether every save reloaded exactly once with its whole text.
Goals: median at most 12 ms and p95 at most 20 ms.
"""
import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from tavo_drive import Run


def script_text(lines, version):
    body = [f"version = {version}"]
    # Functions to parse, as a long script has; the last line says the text arrived whole.
    body += [f"filler_{i} = function(x) return x * {i} + {version} end" for i in range(max(0, lines - 6))]
    body += [
        "local drawn = false",
        "function draw()",
        "  if not drawn then drawn = true print('drawn ' .. version .. ' ' .. (last or 'cut')) end",
        "end",
        f"last = {version}",
    ]
    return "\n".join(body) + "\n"


def write_in_place(path, text):
    with open(path, "w") as f:
        f.write(text)


def write_renamed(path, text):
    tmp = path + ".tmp"
    with open(tmp, "w") as f:
        f.write(text)
    os.rename(tmp, path)


def marked(text):
    # The text with its version made negative: sed's edit turns it back.
    return text.replace("version = ", "version = -", 1).replace("\nlast = ", "\nlast = -")


def sed_in_place(path, text):
    return ["sed", "-i", "-e", "s/^version = -/version = /", "-e", "s/^last = -/last = /", path]


def vim_backup_and_write(path, text):
    # vim's default on a plain file: the old file renamed to a backup, a new one written, the backup removed.
    os.rename(path, path + "~")
    with open(path, "w") as f:
        f.write(text)
    os.unlink(path + "~")


def touch(path, text):
    return ["touch", path]


def two_steps(path, text):
    half = len(text) // 2
    with open(path, "w") as f:
        f.write(text[:half])
        f.flush()
        time.sleep(0.05)  # longer than a frame: the half-written file must not load
        f.write(text[half:])


# (name, the untimed text put in place by a rename first, the timed save); a save returning a
# command line runs it.
STYLES = [
    ("in place", None, write_in_place),
    ("sed -i", marked, sed_in_place),
    ("rename", None, write_renamed),
    ("vim backup-and-write", None, vim_backup_and_write),
    ("touch", lambda t: t, touch),
    ("two steps", None, two_steps),
]


def next_drawn(run, timeout):
    # The first draw's line of the next load; other lines (such as "reloaded NAME") are passed over.
    deadline = time.monotonic() + timeout
    while True:
        line, at = run.next_line(max(0.0, deadline - time.monotonic()))
        if line is None or line.startswith("drawn"):
            return line, at


def one_case(tavo, window, lines, style, saves, folder):
    path = os.path.join(folder, f"s{lines}.lua")
    write_in_place(path, script_text(lines, 0))
    cmd = [tavo, "--until-closed", "--fps", "60", "--no-stdin", path]
    if window:
        cmd.insert(1, "--window")
        if not os.environ.get("DISPLAY"):
            cmd = ["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24"] + cmd
    run = Run(cmd)
    line, _ = next_drawn(run, 30)
    if line != "drawn 0 0":
        err = run.stop()
        sys.exit(f"save_latency: tavo-run did not start ({line!r}): {err}")
    ms, bad, extra = [], [], 0
    name, prepare, save = style
    for v in range(1, saves + 1):
        text = script_text(lines, v)
        if prepare:
            write_renamed(path, prepare(text))
            line, _ = next_drawn(run, 10)
            if line is None or not line.startswith("drawn"):
                bad.append(f"save {v}: the untimed rename gave {line!r}")
        time.sleep(random.uniform(0.03, 0.03 + 1 / 60))  # any phase of the frame
        argv = save(path, text)
        if argv:
            subprocess.run(argv, check=True)
        saved = time.monotonic()
        line, at = next_drawn(run, 10)
        if line is None:
            bad.append(f"save {v}: no reload")
            continue
        expect = f"drawn {v} {v}"
        if line != expect:
            bad.append(f"save {v}: {line!r}, not {expect!r}")
        ms.append((at - saved) * 1000)
    # A second reload of one save would show up here.
    extra = len([l for l in run.lines_within(0.3) if l.startswith("drawn")])
    err = run.stop()
    return ms, bad, extra, err


def load():
    # The machine's load, said with the figures: on a busy machine they are only indicative.
    try:
        with open("/proc/loadavg") as f:
            return " ".join(f.read().split()[:3])
    except OSError:
        return "unknown"


def p95(v):
    s = sorted(v)
    return s[min(len(s) - 1, int(round(0.95 * (len(s) - 1))))]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tavo", default=os.path.join(os.path.dirname(__file__), "..", "build", "tavo-run"))
    ap.add_argument("--saves", type=int, default=50)
    ap.add_argument("--window", action="store_true", help="only in the window")
    ap.add_argument("--headless", action="store_true", help="only headless")
    ap.add_argument("--style", action="append", help="only these save styles")
    a = ap.parse_args()
    modes = [False, True]
    if a.window != a.headless:
        modes = [a.window]
    if True in modes and not os.environ.get("DISPLAY") and not shutil.which("xvfb-run"):
        print("no display and no xvfb-run: the window is skipped")
        modes = [m for m in modes if not m]
    styles = [s for s in STYLES if not a.style or s[0] in a.style]
    folder = tempfile.mkdtemp(prefix="tavo-save-latency-")
    met = True
    print(f"load average before: {load()}")
    print(f"{'case':44} {'min':>6} {'median':>7} {'p95':>6} {'max':>6}  (ms, {a.saves} saves)")
    try:
        for window in modes:
            for lines in (20, 2000):
                for style in styles:
                    ms, bad, extra, err = one_case(a.tavo, window, lines, style, a.saves, folder)
                    label = f"{'window' if window else 'headless'}, {lines} lines, {style[0]}"
                    if not ms:
                        print(f"{label:44} no samples: {bad[:3]} {err[-300:]}")
                        met = False
                        continue
                    med, hi = statistics.median(ms), p95(ms)
                    ok = med <= 12 and hi <= 20 and not bad and extra == 0
                    met = met and ok
                    note = "" if ok else "  NOT met"
                    if bad:
                        note += f"; {len(bad)} wrong: {bad[0]}"
                    if extra:
                        note += f"; {extra} extra reloads"
                    print(f"{label:44} {min(ms):6.1f} {med:7.1f} {hi:6.1f} {max(ms):6.1f}{note}", flush=True)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    print(f"load average after: {load()}")
    print("goals (median <= 12 ms, p95 <= 20 ms, one reload a save, whole text):", "met" if met else "NOT met")
    return 0 if met else 1


if __name__ == "__main__":
    sys.exit(main())
