#!/usr/bin/env python3
"""Prints which folder of src/ and tavo/ includes which, and fails on a circle.

Every `#include "..."` of a source or header file is resolved as the compiler would (the
including file's folder first, then the include folders of the build: src/, src/host/,
tavo/) and counted as an edge between the two files' folders. Then:

  - a circle between folders (a includes b, b includes ... a) fails;
  - an edge that goes up the plug-in's order fails:
      src/object > src/runtime > src/bridge, src/gl, src/math > src/common > src/host
    and the host's: tavo/run, tavo/objects > tavo/video > tavo/core > src/host.
    Folders of one rank may include each other one way;
  - the plug-in includes nothing of the host's runtime, and the runtime nothing of the
    plug-in but its interface (src/host).

Usage: scripts/include_graph.py [--files]   (--files names the includes behind each edge)
"""
import os
import re
import sys
from collections import defaultdict

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SEARCH = ["src", "src/host", "tavo"]
RANK = {
    "src/object": 5, "src/runtime": 4,
    "src/bridge": 3, "src/gl": 3, "src/math": 3,
    "src/common": 2, "src/host": 1,
    "tavo/run": 4, "tavo/externals": 4, "tavo/objects": 4, "tavo/video": 3, "tavo/core": 2,
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def folder_of(path):
    parts = os.path.relpath(path, ROOT).split(os.sep)
    return "/".join(parts[:2]) if len(parts) > 2 else parts[0]


def resolve(including, name):
    for base in [os.path.dirname(including)] + [os.path.join(ROOT, s) for s in SEARCH]:
        candidate = os.path.normpath(os.path.join(base, name))
        if os.path.isfile(candidate):
            return candidate
    return None


def main():
    edges = defaultdict(set)  # (from, to) -> {"file -> include"}
    for top in ("src", "tavo"):
        for dirpath, _, files in os.walk(os.path.join(ROOT, top)):
            for f in files:
                if not f.endswith((".h", ".cpp", ".inc")):
                    continue
                path = os.path.join(dirpath, f)
                with open(path, encoding="utf-8", errors="replace") as fh:
                    text = fh.read()
                for name in INCLUDE.findall(text):
                    target = resolve(path, name)
                    if not target:
                        continue
                    a, b = folder_of(path), folder_of(target)
                    if a != b:
                        edges[(a, b)].add(os.path.relpath(path, ROOT) + " -> " + name)

    show_files = "--files" in sys.argv
    for (a, b) in sorted(edges):
        print(f"{a} -> {b}  ({len(edges[(a, b)])})")
        if show_files:
            for e in sorted(edges[(a, b)]):
                print("    " + e)

    failed = False
    graph = defaultdict(set)
    for a, b in edges:
        graph[a].add(b)
    # A circle: some folder reaches itself again.
    for start in sorted(graph):
        seen, stack = set(), [(start, [start])]
        while stack:
            node, trail = stack.pop()
            for nxt in graph[node]:
                if nxt == start:
                    print("circle: " + " -> ".join(trail + [start]))
                    failed = True
                    stack = []
                    break
                if nxt not in seen:
                    seen.add(nxt)
                    stack.append((nxt, trail + [nxt]))
    for a, b in sorted(edges):
        if a in RANK and b in RANK and RANK[a] < RANK[b]:
            print(f"against the order: {a} -> {b}")
            failed = True
    for a, b in sorted(edges):
        if (a.startswith("src/") and b.startswith("tavo/")) or (
                a.startswith("tavo/") and b.startswith("src/") and b != "src/host"):
            print(f"across the interface: {a} -> {b}")
            failed = True
    print("no circle between folders" if not failed else "FAILED")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
