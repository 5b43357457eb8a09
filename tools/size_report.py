#!/usr/bin/env python3
"""Where the firmware image's flash and RAM go, per subsystem, against the chip.

    tools/size_report.py build/arm/tavrix-mps2.elf [--markdown] [--check]

Reads the linker's map file beside the image (IMAGE without .elf, plus .map)
and sums every input section by the output section it landed in: text (code
and the vector table), rodata (constant tables, texts, the initial-value
tables), data (initialised variables: RAM, with their initial values in
flash) and bss (zeroed variables and the fault handlers' stack). Subsystems go
by source folder; the C library, its mathematics and the compiler's run-time
support are "C library".

The chip (nRF52840) has 1 MiB of flash and 256 KiB of RAM. The totals are
flash = text + rodata + data against the budget of 600 KiB, and RAM = the
interpreter thread's stack + data + bss + the outer heap (188,376 bytes)
against 256 KiB. --check exits with status 1 when either is over
(--flash-budget and --ram-size change the limits).
"""

import argparse
import collections
import os
import re
import sys

FLASH_BUDGET = 600 * 1024
FLASH_SIZE = 1024 * 1024
RAM_SIZE = 256 * 1024
OUTER_HEAP = 188376

SUBSYSTEMS = [
    ("py", "interpreter (py/)"),
    ("supervisor", "supervisor (supervisor/, main)"),
    ("shared", "runtime and line editor (shared/)"),
    ("extmod", "file system glue, json (extmod/)"),
    ("modules", "library modules (shared-bindings/, shared-module/)"),
    ("lib", "FAT engine, TLSF (lib/)"),
    ("ports", "board port and platform layer (ports/)"),
    ("clib", "C library and compiler support"),
    ("fill", "alignment and merged strings"),
]
KINDS = ["text", "rodata", "data", "bss"]
OUTPUT_KIND = {".vectors": "text", ".text": "text", ".rodata": "rodata", ".init_array": "rodata",
               ".ARM.exidx": "rodata", ".data": "data", ".bss": "bss", ".noinit": "bss"}

INPUT_ONE_LINE = re.compile(r"^ (\S+)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$")
INPUT_NAME_ONLY = re.compile(r"^ (\.\S+)$")
INPUT_SECOND_LINE = re.compile(r"^\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$")
OUTPUT_SECTION = re.compile(r"^(\.\S+)\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)")
OUTPUT_NAME_ONLY = re.compile(r"^(\.\S+)$")
STACK_SECTION = re.compile(r"^\.stack\s+0x[0-9a-f]+\s+0x([0-9a-f]+)")


def subsystem_of(path):
    path = path.replace("\\", "/")
    if ".a(" in path and "libtavrix_fw.a" not in path:
        return "clib"
    for folder, name in (("/shared-bindings/", "modules"), ("/shared-module/", "modules"),
                         ("/py/", "py"), ("/extmod/", "extmod"), ("/ports/", "ports"),
                         ("/supervisor/", "supervisor"), ("/shared/", "shared"), ("/lib/", "lib")):
        if folder in path:
            return name
    if path.endswith("main.cpp.obj"):
        return "supervisor"
    return "clib"


def read_map(map_path):
    """(sizes[subsystem][kind], stack bytes)."""
    sizes = collections.defaultdict(lambda: collections.defaultdict(int))
    # Each output section's own size: what its inputs do not account for
    # (alignment, strings the linker merged) is shown on a line of its own.
    output_sizes = collections.defaultdict(int)
    stack = 0
    kind = None
    pending_name = None
    in_map = False
    with open(map_path, errors="replace") as f:
        for line in f:
            line = line.rstrip("\n")
            if not in_map:
                in_map = line.startswith("Linker script and memory map")
                continue
            m = STACK_SECTION.match(line)
            if m:
                stack = int(m.group(1), 16)
            m = OUTPUT_SECTION.match(line)
            if m and OUTPUT_KIND.get(m.group(1)):
                output_sizes[OUTPUT_KIND[m.group(1)]] += int(m.group(3), 16)
            m = m or OUTPUT_NAME_ONLY.match(line)
            if m:
                kind = OUTPUT_KIND.get(m.group(1))
                pending_name = None
                continue
            if kind is None:
                continue
            if pending_name is not None:
                m = INPUT_SECOND_LINE.match(line)
                pending_name = None
                if m:
                    sizes[subsystem_of(m.group(3))][kind] += int(m.group(2), 16)
                continue
            m = INPUT_ONE_LINE.match(line)
            if m and m.group(1).startswith(".") and not m.group(1).startswith("*"):
                sizes[subsystem_of(m.group(4))][kind] += int(m.group(3), 16)
                continue
            m = INPUT_NAME_ONLY.match(line)
            if m:
                pending_name = m.group(1)
    for k in KINDS:
        sizes["fill"][k] = output_sizes[k] - sum(s[k] for key, s in sizes.items() if key != "fill")
    return sizes, stack


def totals(sizes, stack):
    per_kind = {k: sum(s[k] for s in sizes.values()) for k in KINDS}
    flash = per_kind["text"] + per_kind["rodata"] + per_kind["data"]
    ram = stack + per_kind["data"] + per_kind["bss"] + OUTER_HEAP
    return per_kind, flash, ram


def print_plain(sizes, stack):
    per_kind, flash, ram = totals(sizes, stack)
    print("%-48s %8s %8s %8s %8s" % ("subsystem", *KINDS))
    for key, name in SUBSYSTEMS:
        s = sizes.get(key, {})
        print("%-48s %8d %8d %8d %8d" % (name, *(s.get(k, 0) for k in KINDS)))
    print("%-48s %8d %8d %8d %8d" % ("total", *(per_kind[k] for k in KINDS)))
    print("flash: %d bytes (%.1f KiB) of the 600 KiB budget (the chip has 1024 KiB)" % (flash, flash / 1024))
    print("RAM: %d bytes = stack %d + data %d + bss %d + outer heap %d, of %d" %
          (ram, stack, per_kind["data"], per_kind["bss"], OUTER_HEAP, RAM_SIZE))


def print_markdown(sizes, stack):
    per_kind, flash, ram = totals(sizes, stack)
    print("| subsystem | text | rodata | data | bss |")
    print("|---|---:|---:|---:|---:|")
    for key, name in SUBSYSTEMS:
        s = sizes.get(key, {})
        print("| %s | %s |" % (name, " | ".join("{:,}".format(s.get(k, 0)) for k in KINDS)))
    print("| **total** | %s |" % " | ".join("**{:,}**".format(per_kind[k]) for k in KINDS))
    print()
    print("Flash: {:,} bytes ({:.1f} KiB) of the 600 KiB budget; the chip has 1 MiB.".format(flash, flash / 1024))
    print("RAM: {:,} of 262,144 bytes = the interpreter thread's stack {:,} + data {:,} + bss {:,} "
          "+ the outer heap {:,}.".format(ram, stack, per_kind["data"], per_kind["bss"], OUTER_HEAP))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("image", help="the firmware image (build/arm/tavrix-mps2.elf)")
    parser.add_argument("--markdown", action="store_true", help="print the README's table")
    parser.add_argument("--check", action="store_true", help="exit 1 when over the flash or RAM budget")
    parser.add_argument("--flash-budget", type=int, default=FLASH_BUDGET, help="bytes (default 600 KiB)")
    parser.add_argument("--ram-size", type=int, default=RAM_SIZE, help="bytes (default 256 KiB)")
    args = parser.parse_args()
    map_path = os.path.splitext(args.image)[0] + ".map"
    sizes, stack = read_map(map_path)
    if not sizes or stack == 0:
        sys.exit("size_report: no sections found in %s" % map_path)
    (print_markdown if args.markdown else print_plain)(sizes, stack)
    if args.check:
        _, flash, ram = totals(sizes, stack)
        failures = []
        if flash > args.flash_budget:
            failures.append("flash %d bytes exceeds the budget of %d" % (flash, args.flash_budget))
        if ram > args.ram_size:
            failures.append("RAM %d bytes exceeds the chip's %d" % (ram, args.ram_size))
        for failure in failures:
            print("OVER BUDGET: " + failure)
        return 1 if failures else 0
    return 0


if __name__ == "__main__":
    sys.exit(main())
