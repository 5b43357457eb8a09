#!/usr/bin/env python3
"""Fuzz smoke of the firmware on the board's CPU: the inputs of
tools/fuzz_smoke.py (mutated corpus programs and generated extremes, from
the same seed) run one by one in script mode of the Cortex-M4 image under
QEMU (tools/tavrix-qemu). Every input may raise whatever it likes; a CPU
fault (exit status 139), an abort or failed assert (134), or a program that
the console's Ctrl-C cannot stop is a failure.

    fuzz_smoke_qemu.py --image build/arm/tavrix-mps2.elf --seeds tests [--count N] [--seed S] [-j N]

A program still running after --patience seconds gets a Ctrl-C on its
console; one still running 10 seconds after that is stuck. Failing inputs
are kept in --keep (default: a new temporary directory) for replaying with
`tools/tavrix-qemu --image IMAGE FILE`.
"""
import argparse
import concurrent.futures
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fuzz_smoke import CATCHES_INTERRUPT, DEFAULT_SEED, corpus_programs, make_inputs  # noqa: E402

QEMU = os.path.join(os.path.dirname(os.path.abspath(__file__)), "tavrix-qemu")
FAULT_STATUSES = {134: "aborted", 139: "faulted"}
STUCK_AFTER_INTERRUPT = 10.0


def run_one(image, path, patience):
    """The exit status, or "stuck"."""
    proc = subprocess.Popen([sys.executable, QEMU, "--image", image, os.path.basename(path)],
                            cwd=os.path.dirname(path), stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    try:
        return proc.wait(timeout=patience)
    except subprocess.TimeoutExpired:
        pass
    try:
        proc.stdin.write(b"\x03")
        proc.stdin.flush()
    except OSError:
        pass
    try:
        return proc.wait(timeout=STUCK_AFTER_INTERRUPT)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
        return "stuck"
    finally:
        proc.stdin.close()


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--image", required=True)
    ap.add_argument("--seeds", required=True, help="directory of corpus areas (tests/)")
    ap.add_argument("--count", type=int, default=int(os.environ.get("TAVRIX_FUZZ_COUNT", 300)))
    ap.add_argument("--seed", type=int, default=int(os.environ.get("TAVRIX_FUZZ_SEED", DEFAULT_SEED)))
    ap.add_argument("--patience", type=float, default=3.0, help="seconds before the Ctrl-C")
    ap.add_argument("-j", "--jobs", type=int, default=4)
    ap.add_argument("--keep", help="directory for the inputs")
    args = ap.parse_args()
    image = os.path.abspath(args.image)

    inputs = make_inputs(args.seed, args.count, corpus_programs(args.seeds))
    keep_dir = args.keep or tempfile.mkdtemp(prefix="tavrix-fuzz-qemu-")
    os.makedirs(keep_dir, exist_ok=True)
    paths = []
    for i, text in enumerate(inputs):
        path = os.path.join(keep_dir, "fuzz-%d.py" % i)
        with open(path, "wb") as f:
            f.write(text)
        paths.append(path)

    start = time.monotonic()
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        statuses = list(pool.map(lambda p: run_one(image, p, args.patience), paths))
    failures = []
    for i, status in enumerate(statuses):
        if status in FAULT_STATUSES:
            failures.append("input %d %s: %s" % (i, FAULT_STATUSES[status], paths[i]))
        elif status == "stuck" and not CATCHES_INTERRUPT.search(inputs[i]):
            failures.append("input %d stuck (Ctrl-C did not stop it): %s" % (i, paths[i]))
    normal = statuses.count(0)
    raised = statuses.count(1)
    # The mix of outcomes shows the inputs reach both the compiler's errors
    # and running code: an image that ran nothing would fail here.
    if not failures and (normal < len(inputs) // 20 or raised < len(inputs) // 4):
        failures.append("too few programs ran to the end (%d) or raised (%d)" % (normal, raised))
    for failure in failures:
        print("FAIL:", failure)
    print("fuzz_smoke_qemu: %d inputs from seed %d in %.0f s: %d ended normally, %d raised, %d interrupted; "
          "%d failures" % (len(inputs), args.seed, time.monotonic() - start, normal, raised, statuses.count(130),
                           len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
