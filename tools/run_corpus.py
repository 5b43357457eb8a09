#!/usr/bin/env python3
"""Runs the language corpus: each tests/<area>/*.py under `tavrix-sim FILE.py`.

A test passes when what the program writes to stdout, followed by the line
"[exit status N]" when the exit status N is not 0, equals FILE.py.exp byte for
byte. So a test that ends with an uncaught exception (status 1) or calls
sys.exit(3) states that in the last line of its .exp.

Each program runs in the directory of its file with no standard input, so
sys.argv[0] is its file name as given.

Expected output:
- Where the firmware behaves as standard Python does, the .exp is written by
  CPython: `run_corpus.py --write-exp-with PYTHON FILE...` runs each FILE
  under PYTHON (for example python3) and writes FILE.py.exp in the same form.
- Where the firmware deliberately differs (single-precision floats, its own
  message texts, traceback form, module set), the .exp is written by hand from
  the firmware's documented behaviour, and the test says so in a comment at
  its top containing the words "firmware's documented behaviour";
  --write-exp-with refuses to overwrite those.

The closing line is "N passed, N failed"; the exit status is 1 when any test
failed or none ran.
"""

import argparse
import concurrent.futures
import difflib
import os
import subprocess
import sys

HANDWRITTEN_MARK = "firmware's documented behaviour"
NOT_CORPUS = {"unit", "system", "mps2"}


def corpus_files(paths):
    """The .py files named, or found in the named directories (one level)."""
    files = []
    for path in paths:
        if os.path.isdir(path):
            files.extend(os.path.join(path, name) for name in sorted(os.listdir(path)) if name.endswith(".py"))
        else:
            files.append(path)
    return files


def all_areas(tests_dir):
    return [os.path.join(tests_dir, name) for name in sorted(os.listdir(tests_dir))
            if name not in NOT_CORPUS and os.path.isdir(os.path.join(tests_dir, name))]


def run_program(command, path, timeout):
    """stdout of the program plus the exit-status trailer, as bytes."""
    directory, name = os.path.split(os.path.abspath(path))
    env = dict(os.environ, ASAN_OPTIONS="detect_stack_use_after_return=0")
    try:
        result = subprocess.run(command + [name], cwd=directory, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout, env=env)
    except subprocess.TimeoutExpired as e:
        return (e.stdout or b"") + b"[timed out]\n", b""
    out = result.stdout
    if result.returncode != 0:
        out += b"[exit status %d]\n" % result.returncode
    return out, result.stderr


def is_handwritten(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        head = f.read(2048)
    return HANDWRITTEN_MARK in head


def check(sim, path, timeout):
    exp_path = path + ".exp"
    got, err = run_program([sim], path, timeout)
    try:
        with open(exp_path, "rb") as f:
            want = f.read()
    except OSError:
        return False, "no expected output %s\n" % exp_path
    if got == want:
        return True, ""
    diff = difflib.unified_diff(want.decode(errors="replace").splitlines(True),
                                got.decode(errors="replace").splitlines(True),
                                fromfile=exp_path, tofile="output")
    report = "".join(diff)
    if err:
        report += "stderr:\n" + err.decode(errors="replace")
    return False, report


def write_exp(python, files, timeout):
    for path in files:
        if is_handwritten(path):
            print("kept (written by hand): %s" % path)
            continue
        got, err = run_program([python], path, timeout)
        with open(path + ".exp", "wb") as f:
            f.write(got)
        print("wrote %s.exp" % path)
        if err:
            sys.stderr.write(err.decode(errors="replace"))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("paths", nargs="*", help="test files or area directories (default: every area)")
    parser.add_argument("--sim", help="the tavrix-sim program")
    parser.add_argument("--timeout", type=float, default=60, help="seconds per test")
    parser.add_argument("-j", "--jobs", type=int, default=os.cpu_count() or 1)
    parser.add_argument("--write-exp-with", metavar="PYTHON",
                        help="write the .exp files by running the tests under PYTHON")
    args = parser.parse_args()

    tests_dir = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests")
    files = corpus_files(args.paths or all_areas(tests_dir))
    if args.write_exp_with:
        write_exp(args.write_exp_with, files, args.timeout)
        return 0
    if not args.sim:
        parser.error("--sim is required to run the corpus")
    args.sim = os.path.abspath(args.sim)

    passed = failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        results = pool.map(lambda p: (p, check(args.sim, p, args.timeout)), files)
        for path, (ok, report) in results:
            if ok:
                passed += 1
                print("pass %s" % path)
            else:
                failed += 1
                print("FAIL %s\n%s" % (path, report))
    print("%d passed, %d failed" % (passed, failed))
    return 0 if failed == 0 and passed > 0 else 1


if __name__ == "__main__":
    sys.exit(main())
