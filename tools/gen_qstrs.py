#!/usr/bin/env python3
"""Generate the interned-string pools.

Writes two headers into --out:
  qstrdefs.generated.h  the enumeration OX_QSTR_<name> = id
  qstrpool.generated.h  the static and main constant pools (for py/qstr.cpp)

The static pool is a fixed list: precompiled module files name its ids by
number, so its content and order never change. The main pool holds every
other string the sources name (OX_QSTR_<identifier>, plus the literal strings
of py/qstrdefs.txt), sorted bytewise, each once.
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

CHAR_NAMES = {
    " ": "space", "*": "star", "/": "slash", "<": "lt", ">": "gt", "-": "dash",
    ".": "dot", ",": "comma", ":": "colon", "{": "brace_open", "}": "brace_close",
    "[": "bracket_open", "]": "bracket_close", "(": "paren_open", ")": "paren_close",
    "%": "percent", "#": "hash", "=": "equals", "+": "plus", "!": "bang", "?": "question",
    "@": "at", "&": "amp", "|": "pipe", "^": "caret", "~": "tilde", "'": "quote",
    '"': "dquote", "\\": "backslash", "$": "dollar", ";": "semicolon",
}


def escape_name(s):
    out = []
    for ch in s:
        if ch.isascii() and (ch.isalnum() or ch == "_"):
            out.append(ch)
        elif ch in CHAR_NAMES:
            out.append("_" + CHAR_NAMES[ch] + "_")
        else:
            out.append("_0x%02x_" % ord(ch))
    return "".join(out)


def compute_hash(data):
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


def read_extra(path):
    strings = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("#") or not line:
                continue
            strings.append(line.encode("utf-8").decode("unicode_escape"))
    return strings


NAME_RE = re.compile(r"\bOX_QSTR_([A-Za-z0-9_]*)")


def scan(paths, literal_by_name):
    names = set()
    for p in paths:
        if not os.path.isfile(p):
            continue
        with open(p, encoding="utf-8", errors="replace") as f:
            for m in NAME_RE.finditer(f.read()):
                names.add(m.group(1))
    names.discard("NULL")
    names.discard("NUMBER_OF")
    names.discard("LAST_STATIC")
    return {literal_by_name.get(n, n) for n in names}


def write_if_changed(path, text):
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except OSError:
        pass
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def pool_array(name, strings):
    enc = [s.encode("utf-8") for s in strings]
    hashes = ", ".join(str(compute_hash(b) if i or name != "static" else 0)
                       for i, b in enumerate(enc))
    return enc, hashes


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", required=True)
    ap.add_argument("--extra", required=True)
    ap.add_argument("sources", nargs="*")
    args = ap.parse_args()

    extra = read_extra(args.extra)
    literal_by_name = {escape_name(s): s for s in extra + STATIC_POOL}
    wanted = scan(args.sources, literal_by_name) | set(extra)
    static_set = set(STATIC_POOL)
    main_pool = sorted((s for s in wanted if s not in static_set), key=lambda s: s.encode("utf-8"))
    for s in main_pool:
        if len(s.encode("utf-8")) > 255:
            sys.exit("interned string longer than 255 bytes: %r" % s)

    os.makedirs(args.out, exist_ok=True)
    enum_lines = ["// Generated by tools/gen_qstrs.py; do not edit.", "#pragma once", "",
                  "enum ox_qstr_id_t : qstr {"]
    seen = set()
    for i, s in enumerate(STATIC_POOL):
        if i == 0:
            continue
        n = escape_name(s)
        if n in seen:
            continue
        seen.add(n)
        enum_lines.append("    OX_QSTR_%s = %d," % (n, i))
    enum_lines.append("    OX_QSTR_LAST_STATIC = %d," % (len(STATIC_POOL) - 1))
    for j, s in enumerate(main_pool):
        enum_lines.append("    OX_QSTR_%s = %d," % (escape_name(s), len(STATIC_POOL) + j))
    enum_lines.append("    OX_QSTR_NUMBER_OF = %d," % (len(STATIC_POOL) + len(main_pool)))
    enum_lines.append("};")
    write_if_changed(os.path.join(args.out, "qstrdefs.generated.h"), "\n".join(enum_lines) + "\n")

    pool_lines = ["// Generated by tools/gen_qstrs.py; do not edit.",
                  "// Included once, by py/qstr.cpp.", ""]
    for label, strings, first in (("static", STATIC_POOL, 0), ("main", main_pool, len(STATIC_POOL))):
        suffix = "_static" if label == "static" else ""
        enc = [s.encode("utf-8") for s in strings]
        hashes = [0 if (label == "static" and i == 0) else compute_hash(b) for i, b in enumerate(enc)]
        pool_lines.append("inline constexpr size_t OX_QSTR_POOL_%s_LEN = %d;" % (label.upper(), len(enc)))
        pool_lines.append("inline constexpr size_t OX_QSTR_POOL_%s_FIRST = %d;" % (label.upper(), first))
        pool_lines.append("const qstr_hash_t ox_qstr_const_hashes%s[%d] = {%s};" %
                          (suffix, max(1, len(enc)), ", ".join(map(str, hashes)) or "0"))
        pool_lines.append("const qstr_len_t ox_qstr_const_lengths%s[%d] = {%s};" %
                          (suffix, max(1, len(enc)), ", ".join(str(len(b)) for b in enc) or "0"))
        pool_lines.append("#define OX_QSTR_POOL_%s_STRINGS \\" % label.upper())
        for b in enc:
            pool_lines.append("    %s, \\" % c_string(b))
        pool_lines.append("")
    write_if_changed(os.path.join(args.out, "qstrpool.generated.h"), "\n".join(pool_lines) + "\n")


if __name__ == "__main__":
    main()
