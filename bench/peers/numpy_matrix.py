#!/usr/bin/python3
"""The NumPy side of bench_matrix_ops: a worker that times one array operation per request.

Each line on standard input names an operation ("add_val u8", "add_two f32", "integers u8",
"random f32"); the reply is its time in nanoseconds, measured here around that operation alone,
so the pipe costs nothing. Arrays are 1080 rows of 1920 cells of 4 planes, as the matrices.
"""
import sys
import time

import numpy as np

SHAPE = (1080, 1920, 4)
rng = np.random.default_rng(22)
arrays = {}
for name, dtype in (("u8", np.uint8), ("f32", np.float32)):
    a = rng.integers(0, 200, size=SHAPE).astype(dtype)
    arrays[name] = (a, a.copy(), np.empty_like(a))


def run(op, kind):
    a, b, out = arrays[kind]
    if op == "add_val":
        np.add(a, 5, out=out)
    elif op == "add_two":
        np.add(a, b, out=out)
    elif op == "integers":
        rng.integers(0, 256, size=SHAPE, dtype=np.uint8)
    elif op == "random":
        rng.random(size=SHAPE, dtype=np.float32, out=out)
    else:
        raise SystemExit("numpy_matrix: unknown operation " + op)


print("ready", flush=True)
for line in sys.stdin:
    op, kind = line.split()
    start = time.perf_counter_ns()
    run(op, kind)
    print(time.perf_counter_ns() - start, flush=True)
