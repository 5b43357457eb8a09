#!/usr/bin/env python3
"""Runs the benchmarks side by side on CPython and on the simulated board.

Every bench/*.py program (except this one) runs unchanged on both: each run
is timed from outside as the wall time of the whole process, the best of -n
runs is kept, and the start-up time of each interpreter (best time of an
empty program) is subtracted, so the table compares the work itself. The
first line each program prints must be the same on both, or the benchmark is
reported as a mismatch and the exit status is 1.

    python3 bench/run.py [-n N] [--sim PATH] [--python PATH] [NAME ...]

NAME filters benchmarks by substring. The ratio is CPython time over Tavrix
time: above 1 means the firmware's interpreter is faster. The last line is
the geometric mean of the ratios.
"""

import argparse
import math
import os
import subprocess
import sys
import tempfile
import time

BENCH_DIR = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(BENCH_DIR)


def benchmarks(filters):
    names = sorted(n[:-3] for n in os.listdir(BENCH_DIR)
                   if n.endswith(".py") and n != "run.py")
    if filters:
        names = [n for n in names if any(f in n for f in filters)]
    return names


def real_python(python):
    """The interpreter binary itself: a version-manager shim would otherwise
    add its own start-up to every measurement."""
    out = subprocess.run([python, "-c", "import sys; print(sys.executable)"],
                         capture_output=True, text=True, check=True)
    return out.stdout.strip() or python


def timed_run(command, timeout):
    start = time.perf_counter()
    result = subprocess.run(command, cwd=BENCH_DIR, stdin=subprocess.DEVNULL,
                            capture_output=True, timeout=timeout)
    elapsed = time.perf_counter() - start
    return elapsed, result


def best_of(command, runs, timeout):
    """(best seconds, output of the first run, exit status of the first run)."""
    best = None
    first = None
    for _ in range(runs):
        elapsed, result = timed_run(command, timeout)
        if first is None:
            first = result
        best = elapsed if best is None else min(best, elapsed)
    return best, first.stdout.decode(errors="replace").strip(), first.returncode


def startup_time(command, runs, timeout):
    with tempfile.NamedTemporaryFile("w", suffix=".py", delete=False) as f:
        f.write("pass\n")
        path = f.name
    try:
        return best_of(command + [path], runs, timeout)[0]
    finally:
        os.unlink(path)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--sim", default=os.path.join(ROOT, "build", "host", "tavrix-sim"),
                        help="the tavrix-sim program (default build/host/tavrix-sim)")
    parser.add_argument("--python", default="python3", help="CPython to compare with (default python3)")
    parser.add_argument("-n", type=int, default=3, help="runs of each benchmark; the best counts (default 3)")
    parser.add_argument("--timeout", type=float, default=120, help="seconds allowed for one run")
    parser.add_argument("names", nargs="*", help="only benchmarks whose name contains one of these")
    args = parser.parse_args()

    python = real_python(args.python)
    sim = os.path.abspath(args.sim)
    names = benchmarks(args.names)
    if not names:
        sys.exit("no benchmark matches %s" % " ".join(args.names))
    runs = max(1, args.n)
    py_base = startup_time([python], runs, args.timeout)
    sim_base = startup_time([sim], runs, args.timeout)

    print("%-16s %10s %10s %8s" % ("benchmark", "CPython s", "Tavrix s", "ratio"))
    ratios = []
    failed = False
    for name in names:
        path = name + ".py"
        py_time, py_out, py_status = best_of([python, path], runs, args.timeout)
        sim_time, sim_out, sim_status = best_of([sim, path], runs, args.timeout)
        py_time = max(py_time - py_base, 1e-3)
        sim_time = max(sim_time - sim_base, 1e-3)
        if py_status or sim_status or py_out != sim_out:
            failed = True
            print("%-16s MISMATCH" % name)
            print("  CPython (status %d): %s" % (py_status, py_out[-300:]))
            print("  Tavrix  (status %d): %s" % (sim_status, sim_out[-300:]))
            continue
        ratio = py_time / sim_time
        ratios.append(ratio)
        print("%-16s %10.3f %10.3f %8.2f" % (name, py_time, sim_time, ratio), flush=True)
    if ratios:
        geomean = math.exp(sum(math.log(r) for r in ratios) / len(ratios))
        print("%-16s %10s %10s %8.2f" % ("geometric mean", "", "", geomean))
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
