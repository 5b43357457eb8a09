#!/usr/bin/env python3
"""Generate the interned-string pools.

Writes two headers into --out:
  qstrdefs.generated.h  the enumeration OX_QSTR_<name> = id
  qstrpool.generated.h  the static and main constant pools (for py/qstr.cpp)

The static pool is a fixed list: precompiled module files name its ids by
number, so its content and order never change. The main pool holds every
other string the sources name (OX_QSTR_<name> in any scanned file, plus the
strings listed in py/qstrdefs.txt), sorted bytewise, each once. Ids follow
pool order: the static pool covers 0 .. 216, the main pool starts at 217.

A name stands for the string it escapes (see escape_name); a name that is no
escape of a listed string is the identifier itself.

Every string is handled as bytes, exactly as the firmware stores it.
"""
import argparse
import os
import re
import sys

STATIC_POOL = [
    "", "", "__dir__", "\n", " ", "*", "/", "<module>", "_", "__call__", "__class__",
    "__delitem__", "__enter__", "__exit__", "__getattr__", "__getitem__", "__hash__",
    "__init__", "__int__", "__iter__", "__len__", "__main__", "__module__", "__name__",
    "__new__", "__next__", "__qualname__", "__repr__", "__setitem__", "__str__",
    "ArithmeticError", "AssertionError", "AttributeError", "BaseException", "EOFError",
    "Ellipsis", "Exception", "GeneratorExit", "ImportError", "IndentationError",
    "IndexError", "KeyError", "KeyboardInterrupt", "LookupError", "MemoryError",
    "NameError", "NoneType", "NotImplementedError", "OSError", "OverflowError",
    "RuntimeError", "StopIteration", "SyntaxError", "SystemExit", "TypeError",
    "ValueError", "ZeroDivisionError", "abs", "all", "any", "append", "args", "bool",
    "builtins", "bytearray", "bytecode", "bytes", "callable", "chr", "classmethod",
    "clear", "close", "const", "copy", "count", "dict", "dir", "divmod", "end",
    "endswith", "eval", "exec", "extend", "find", "format", "from_bytes", "get",
    "getattr", "globals", "hasattr", "hash", "id", "index", "insert", "int", "isalpha",
    "isdigit", "isinstance", "islower", "isspace", "issubclass", "isupper", "items",
    "iter", "join", "key", "keys", "len", "list", "little", "locals", "lower", "lstrip",
    "main", "map", "ostrin", "next", "object", "open", "ord", "pop", "popitem", "pow",
    "print", "range", "read", "readinto", "readline", "remove", "replace", "repr",
    "reverse", "rfind", "rindex", "round", "rsplit", "rstrip", "self", "send", "sep",
    "set", "setattr", "setdefault", "sort", "sorted", "split", "start", "startswith",
    "staticmethod", "step", "stop", "str", "strip", "sum", "super", "throw", "to_bytes",
    "tuple", "type", "update", "upper", "utf-8", "value", "values", "write", "zip",
    "<dictcomp>", "<genexpr>", "<lambda>", "<listcomp>", "<setcomp>", "__abs__",
    "__add__", "__and__", "__bool__", "__complex__", "__contains__", "__delete__",
    "__divmod__", "__eq__", "__float__", "__floordiv__", "__ge__", "__get__", "__gt__",
    "__iadd__", "__invert__", "__isub__", "__le__", "__lshift__", "__lt__",
    "__matmul__", "__mod__", "__mul__", "__ne__", "__neg__", "__or__", "__pos__",
    "__pow__", "__radd__", "__rand__", "__rfloordiv__", "__rlshift__", "__rmatmul__",
    "__rmod__", "__rmul__", "__ror__", "__rpow__", "__rrshift__", "__rshift__",
    "__rsub__", "__rtruediv__", "__rxor__", "__set__", "__sub__", "__truediv__",
    "__xor__",
]
assert len(STATIC_POOL) == 217
STATIC_BYTES = [s.encode("utf-8") for s in STATIC_POOL]

# Suffixes of OX_QSTR_ that are not interned strings.
RESERVED_NAMES = {"NULL", "NUMBER_OF", "LAST_STATIC"}

CHAR_NAMES = {
    " ": "space", "*": "star", "/": "slash", "<": "lt", ">": "gt", "-": "dash",
    ".": "dot", ",": "comma", ":": "colon", "{": "brace_open", "}": "brace_close",
    "[": "bracket_open", "]": "bracket_close", "(": "paren_open", ")": "paren_close",
    "%": "percent", "#": "hash", "=": "equals", "+": "plus", "!": "bang", "?": "question",
    "@": "at", "&": "amp", "|": "pipe", "^": "caret", "~": "tilde", "'": "quote",
    '"': "dquote", "\\": "backslash", "$": "dollar", ";": "semicolon",
}
CHAR_NAMES = {ord(k): v for k, v in CHAR_NAMES.items()}

MAX_LEN = 255


def fail(msg):
    sys.exit("gen_qstrs: " + msg)


def escape_name(data):
    """The C name suffix of a string: [A-Za-z0-9_] kept, every other byte
    spelt _<name>_ or _0x<hex>_ (so "<module>" is _lt_module_gt_)."""
    out = []
    for b in data:
        c = chr(b)
        if c.isascii() and (c.isalnum() or c == "_"):
            out.append(c)
        elif b in CHAR_NAMES:
            out.append("_" + CHAR_NAMES[b] + "_")
        else:
            out.append("_0x%02x_" % b)
    return "".join(out)


def compute_hash(data):
    """The firmware's string hash: djb2 with XOR, kept to one byte, never 0."""
    h = 5381
    for b in data:
        h = ((h * 33) ^ b) & 0xFFFFFFFF
    h &= 0xFF
    return h or 1


def c_string(data):
    out = ['"']
    for b in data:
        if b in (0x22, 0x5C):
            out.append("\\" + chr(b))
        elif 0x20 <= b < 0x7F:
            out.append(chr(b))
        else:
            out.append("\\%03o" % b)
    out.append('"')
    return "".join(out)


ESCAPES = {b"n": b"\n", b"r": b"\r", b"t": b"\t", b"\\": b"\\", b"#": b"#"}
ESCAPE_RE = re.compile(rb"\\(x[0-9A-Fa-f]{2}|.?)")


def unescape(line, where):
    def one(m):
        e = m.group(1)
        if e.startswith(b"x") and len(e) == 3:
            return bytes([int(e[1:], 16)])
        if e in ESCAPES:
            return ESCAPES[e]
        fail("%s: unknown escape \\%s" % (where, e.decode("utf-8", "replace")))
    return ESCAPE_RE.sub(one, line)


def read_extra(path):
    """Lines of py/qstrdefs.txt as byte strings (see the file's header)."""
    strings = []
    with open(path, "rb") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip(b"\r\n")
            if not line or line.startswith(b"#"):
                continue
            strings.append(unescape(line, "%s:%d" % (path, number)))
    return strings


NAME_RE = re.compile(r"\bOX_QSTR_([A-Za-z0-9_]*)")


def scan(paths):
    names = set()
    for p in paths:
        if not os.path.isfile(p):
            continue
        with open(p, encoding="utf-8", errors="replace") as f:
            names.update(m.group(1) for m in NAME_RE.finditer(f.read()))
    return names - RESERVED_NAMES


def collect(extra, names):
    """The main pool: the listed strings and the named ones, less the static
    pool, sorted bytewise."""
    literal_by_name = {escape_name(s): s for s in STATIC_BYTES + extra}
    wanted = set(extra) | {literal_by_name.get(n, n.encode("ascii")) for n in names}
    main_pool = sorted(wanted - set(STATIC_BYTES))
    for s in main_pool:
        if len(s) > MAX_LEN:
            fail("interned string longer than %d bytes: %r" % (MAX_LEN, s))
        if b"\0" in s:
            fail("interned string with a zero byte: %r" % s)
    return main_pool


def check_names(main_pool):
    owner = {}
    for s in STATIC_BYTES[1:] + main_pool:
        n = escape_name(s)
        if n in owner and owner[n] != s:
            fail("strings %r and %r both have the name OX_QSTR_%s" % (owner[n], s, n))
        owner[n] = s


def array_lines(decl, values):
    # C++ has no empty arrays; a pool without strings gets one unused entry.
    values = values or [0]
    lines = [decl + " = {"]
    row = "   "
    for v in values:
        item = " %d," % v
        if len(row) + len(item) > 99:
            lines.append(row)
            row = "   "
        row += item
    lines.append(row)
    lines.append("};")
    return lines


def write_if_changed(path, text):
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except OSError:
        pass
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


GENERATED = "// Generated by tools/gen_qstrs.py; do not edit."


def enum_header(main_pool):
    lines = [GENERATED, "#pragma once", "", "enum ox_qstr_id_t : qstr {"]
    seen = set()
    for i, s in enumerate(STATIC_BYTES):
        n = escape_name(s)
        if i == 0 or n in seen:
            continue  # id 0 is the null id; the empty string's name is id 1
        seen.add(n)
        lines.append("    OX_QSTR_%s = %d," % (n, i))
    lines.append("    OX_QSTR_LAST_STATIC = %d," % (len(STATIC_BYTES) - 1))
    for j, s in enumerate(main_pool):
        lines.append("    OX_QSTR_%s = %d," % (escape_name(s), len(STATIC_BYTES) + j))
    lines.append("    OX_QSTR_NUMBER_OF = %d," % (len(STATIC_BYTES) + len(main_pool)))
    lines.append("};")
    return "\n".join(lines) + "\n"


def pool_lines(label, suffix, strings):
    # Id 0 names no string: its hash and length are 0.
    hashes = [compute_hash(s) for s in strings]
    if label == "STATIC":
        hashes[0] = 0
    size = max(1, len(strings))
    lines = ["inline constexpr size_t OX_QSTRPOOL_%s_LEN = %d;" % (label, len(strings))]
    lines += array_lines("const qstr_hash_t ox_qstr_const_hashes%s[%d]" % (suffix, size), hashes)
    lines += array_lines("const qstr_len_t ox_qstr_const_lengths%s[%d]" % (suffix, size),
                         [len(s) for s in strings])
    lines.append("#define OX_QSTRPOOL_%s_STRINGS \\" % label)
    lines += ["    %s, \\" % c_string(s) for s in strings]
    lines += [""]
    return lines


def pool_header(main_pool):
    lines = [GENERATED, "// Included once, by py/qstr.cpp.", ""]
    lines += pool_lines("STATIC", "_static", STATIC_BYTES)
    lines += pool_lines("MAIN", "", main_pool)
    return "\n".join(lines) + "\n"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", required=True)
    ap.add_argument("--extra", required=True)
    ap.add_argument("sources", nargs="*")
    args = ap.parse_args()

    main_pool = collect(read_extra(args.extra), scan(args.sources))
    check_names(main_pool)
    os.makedirs(args.out, exist_ok=True)
    write_if_changed(os.path.join(args.out, "qstrdefs.generated.h"), enum_header(main_pool))
    write_if_changed(os.path.join(args.out, "qstrpool.generated.h"), pool_header(main_pool))


if __name__ == "__main__":
    main()
