#!/usr/bin/env python3
"""Counts the instructions each benchmark takes on the board's CPU: the
firmware image runs under QEMU's mps2-an386 (a Cortex-M4) with -icount, next
to the simulated board's time on this PC.

    python3 tools/bench_icount.py [--image build/arm/tavrix-mps2.elf] [--sim PATH] [NAME ...]

Each benchmark (bench/*.py, the size each program picks by default) runs once
in script mode under tools/tavrix-qemu --icount; the count of an empty
program (start-up and teardown) is subtracted. The first line each prints
must equal the simulator's, or the benchmark is a mismatch (exit status 1).
Millions of instructions at the chip's 64 MHz, one instruction per cycle at
best, give a lower bound of the time on the chip.
"""

import argparse
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "bench"))
from run import BENCH_DIR, ROOT, benchmarks, best_of, startup_time  # noqa: E402

CHIP_HZ = 64e6


def qemu_count(image, path, timeout):
    """(instructions, first line of output, exit status)."""
    command = [sys.executable, os.path.join(ROOT, "tools", "tavrix-qemu"), "--image", image, "--icount", path]
    result = subprocess.run(command, cwd=BENCH_DIR, stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout)
    count = None
    for line in result.stderr.decode(errors="replace").splitlines():
        if line.startswith("instructions "):
            count = int(line.split()[1])
    return count, result.stdout.decode(errors="replace").strip(), result.returncode


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--image", default=os.path.join(ROOT, "build", "arm", "tavrix-mps2.elf"))
    parser.add_argument("--sim", default=os.path.join(ROOT, "build", "host", "tavrix-sim"))
    parser.add_argument("-n", type=int, default=3, help="simulator runs; the best counts (default 3)")
    parser.add_argument("--timeout", type=float, default=600)
    parser.add_argument("names", nargs="*")
    args = parser.parse_args()
    image = os.path.abspath(args.image)
    sim = os.path.abspath(args.sim)
    names = benchmarks(args.names)

    with tempfile.NamedTemporaryFile("w", suffix=".py", dir=BENCH_DIR, delete=False) as f:
        f.write("pass\n")
        empty = f.name
    try:
        base, _, _ = qemu_count(image, os.path.basename(empty), args.timeout)
    finally:
        os.unlink(empty)
    sim_base = startup_time([sim], args.n, args.timeout)

    print("%-16s %12s %14s %14s" % ("benchmark", "Tavrix PC s", "Cortex-M4 Minsn", "64 MHz s (min)"))
    failed = False
    for name in names:
        path = name + ".py"
        count, out, status = qemu_count(image, path, args.timeout)
        sim_time, sim_out, sim_status = best_of([sim, path], args.n, args.timeout)
        if count is None or status or sim_status or out != sim_out:
            failed = True
            print("%-16s MISMATCH (Cortex-M4 status %d: %s; PC status %d: %s)"
                  % (name, status, out[-120:], sim_status, sim_out[-120:]))
            continue
        work = count - base
        print("%-16s %12.3f %14.1f %14.2f" % (name, max(sim_time - sim_base, 1e-3), work / 1e6, work / CHIP_HZ),
              flush=True)
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
