#!/usr/bin/env python3
"""Checks the include rule between the firmware's layers: the interpreter
(py/) includes nothing from the supervisor (supervisor/) or the board port
(ports/, whose host stand-ins also provide the <zephyr/...> headers); what it
needs from below goes through py/ox_hooks.h.

    tools/check_layers.py [ROOT]

Prints every offending line as FILE:LINE: TEXT and exits 1 if there is one."""

import pathlib
import re
import sys

# Layer folder -> include prefixes it must not use.
RULES = {
    "py": ("supervisor/", "ports/", "zephyr/"),
}

INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^">]+)[">]')


def offences(root):
    for layer, banned in RULES.items():
        for path in sorted((root / layer).rglob("*")):
            if path.suffix not in (".cpp", ".h"):
                continue
            for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
                m = INCLUDE.match(line)
                if m and m.group(1).startswith(banned):
                    yield "%s:%d: %s" % (path.relative_to(root), number, line.strip())


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
    found = list(offences(root))
    for line in found:
        print(line)
    if found:
        print("py/ reaches below itself; declare what it needs in py/ox_hooks.h", file=sys.stderr)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
