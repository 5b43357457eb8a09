"""The benchmarks of bench/ still compute the right thing: each runs once on
the simulated board at a tiny size and must print exactly the line CPython
printed for the same size (checked in as bench/smoke.exp). This checks
results only; speed is measured by bench/run.py.

    python3 tests/system/test_bench_smoke.py --sim build/host/tavrix-sim
    python3 tests/system/test_bench_smoke.py --write-exp python3   (rewrites smoke.exp)
"""

import os
import subprocess
import sys
import unittest

import harness

BENCH_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "bench")
EXP_PATH = os.path.join(BENCH_DIR, "smoke.exp")

# Sizes small enough for the sanitizer build, large enough to run every path
# of each benchmark.
SIZES = {
    "bigint": 2, "dict_count": 3000, "fannkuch": 6, "generators": 2000,
    "list_ops": 2000, "method_calls": 2000, "nbody": 200, "pystone": 500,
    "recursion": 14, "richards": 1, "spectral_norm": 12, "str_methods": 100,
    "string_build": 1200, "zlib_inflate": 2,
}


def run_one(command, name):
    result = subprocess.run(command + [name + ".py", str(SIZES[name])], cwd=BENCH_DIR,
                            stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
    return result.returncode, result.stdout.decode(errors="replace")


def read_expected():
    expected = {}
    with open(EXP_PATH) as f:
        for line in f:
            name, _, output = line.rstrip("\n").partition(": ")
            expected[name] = output + "\n"
    return expected


def write_expected(python):
    with open(EXP_PATH, "w") as f:
        for name in sorted(SIZES):
            status, output = run_one([python], name)
            if status != 0 or output.count("\n") != 1:
                sys.exit("%s: status %d, output %r" % (name, status, output))
            f.write("%s: %s" % (name, output))


class BenchSmoke(unittest.TestCase):
    def test_every_benchmark_has_a_size(self):
        programs = sorted(n[:-3] for n in os.listdir(BENCH_DIR) if n.endswith(".py") and n != "run.py")
        self.assertEqual(programs, sorted(SIZES))

    def test_outputs_match_cpython(self):
        expected = read_expected()
        for name in sorted(SIZES):
            with self.subTest(benchmark=name):
                status, output = run_one([harness.sim_path()], name)
                self.assertEqual((0, expected[name]), (status, output))


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--write-exp":
        write_expected(sys.argv[2])
    else:
        harness.main()
