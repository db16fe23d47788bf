#!/usr/bin/python3
"""run.py: the immediate-mode scene from C, from our Lua (5.1 and LuaJIT) and from Python with
PyOpenGL, run in turn: rounds of every peer in a fresh random order, so that all of them see
the same drift of a busy machine. Prints microseconds per colour + vertex pair (the minimum
and the median over rounds of each peer's fastest frame) and the ratios of both.

  /usr/bin/python3 bench/peers/run.py --lua51 BUILD --luajit BUILD_LUAJIT [--rounds N]

BUILD is a Release build directory of this project (Lua 5.1), BUILD_LUAJIT one configured with
-DZEK_USE_LUAJIT=ON; either may be left out. PyOpenGL is Debian's python3-opengl on the
system Python."""
import argparse
import os
import random
import re
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
LINE = re.compile(r"^(.*) side (\S+): min (\S+) median (\S+) us per pair$")


def run(cmd):
    out = subprocess.run(cmd, capture_output=True, text=True, check=False)
    m = LINE.match(out.stdout.strip())
    if out.returncode != 0 or not m:
        sys.exit("%s failed: %s%s" % (" ".join(cmd), out.stdout, out.stderr))
    return float(m.group(3))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--lua51", help="Release build directory on Lua 5.1")
    ap.add_argument("--luajit", help="Release build directory on LuaJIT")
    ap.add_argument("--rounds", type=int, default=7)
    ap.add_argument("--frames", type=int, default=20, help="frames per run of the compiled peers")
    ap.add_argument("--python-frames", type=int, default=4, help="frames per run of the Python peer")
    args = ap.parse_args()
    build = args.lua51 or args.luajit
    if not build:
        sys.exit("give --lua51 and/or --luajit")
    scene_lua = os.path.join(HERE, "scene.lua")
    for side in ("0", "0.015"):
        peers = {"C": [os.path.join(build, "peer_scene_c"), side, str(args.frames)],
                 "PyOpenGL": ["/usr/bin/python3", os.path.join(HERE, "scene.py"), side, str(args.python_frames)]}
        if args.lua51:
            peers["Lua 5.1"] = [os.path.join(args.lua51, "peer_scene_lua"), scene_lua, side, str(args.frames)]
        if args.luajit:
            peers["LuaJIT"] = [os.path.join(args.luajit, "peer_scene_lua"), scene_lua, side, str(args.frames)]
        times = {name: [] for name in peers}
        for _ in range(args.rounds):
            order = list(peers)
            random.shuffle(order)
            for name in order:
                times[name].append(run(peers[name]))
        print("triangles of side %s (%s):" % (side, "points" if side == "0" else "about 4 pixels a side"))
        low = {n: min(t) for n, t in times.items()}
        mid = {n: statistics.median(t) for n, t in times.items()}
        for name in peers:
            print("  %-8s %.4f us per pair (min), %.4f (median)" % (name, low[name], mid[name]))
        for ours in ("Lua 5.1", "LuaJIT"):
            if ours in peers:
                print("  PyOpenGL / %s: %.2f min, %.2f median" % (ours, low["PyOpenGL"] / low[ours],
                                                               mid["PyOpenGL"] / mid[ours]))
                print("  %s / C: %.2f min, %.2f median" % (ours, low[ours] / low["C"], mid[ours] / mid["C"]))


if __name__ == "__main__":
    main()
