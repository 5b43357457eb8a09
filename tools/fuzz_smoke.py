#!/usr/bin/env python3
"""Fuzz smoke of the compiler and the interpreter.

Generates Python sources deterministically from a seed: mutations of the
language corpus (byte flips, spans inserted, deleted or duplicated, two
programs spliced) and generated extremes (deep nesting of brackets, blocks,
definitions and lambdas, huge literals, very long lines, invalid UTF-8, NUL
bytes, deep recursion in Python code). The inputs go to tavrix-fuzz
(tests/fuzz/fuzz_driver.cpp), which runs each in a fresh interpreter
instance. Every input may raise whatever it likes; a crash (signal or
sanitizer report) or a program the interrupt cannot stop is a failure.

    fuzz_smoke.py --driver build/host/tavrix-fuzz --seeds tests [--count N] [--seed S]

TAVRIX_FUZZ_COUNT and TAVRIX_FUZZ_SEED override the defaults for longer runs.
Failing inputs are written to the directory given by --keep (default: a new
temporary directory) so that `tavrix-sim FILE` can replay them.
"""
import argparse
import os
import random
import re
import subprocess
import sys
import tempfile

DEFAULT_COUNT = 3000
DEFAULT_SEED = 20261220
# Inputs the interrupt cannot stop by design: the program catches it.
CATCHES_INTERRUPT = re.compile(rb"except\s*:|except\s*\(?\s*(BaseException|KeyboardInterrupt)|finally\s*:")
# Constant powers and shifts this big take seconds in the big-integer code
# (and the parser folds them before any interrupt can arrive): keep them small.
HUGE_EXPONENT = re.compile(rb"(\*\*|<<|pow\()(\s*\(?\s*-?)(\d{4,}|\d+[eE]\d+)")


def corpus_programs(seeds_dir):
    programs = []
    for area in sorted(os.listdir(seeds_dir)):
        if area in ("unit", "system", "fuzz"):
            continue
        path = os.path.join(seeds_dir, area)
        if not os.path.isdir(path):
            continue
        for name in sorted(os.listdir(path)):
            if name.endswith(".py"):
                with open(os.path.join(path, name), "rb") as f:
                    programs.append(f.read())
    return programs


def span(rng, text):
    if not text:
        return 0, 0
    start = rng.randrange(len(text))
    return start, min(len(text), start + 1 + rng.randrange(64))


def mutate_once(rng, text, programs):
    kind = rng.randrange(6)
    if kind == 0 and text:  # flip bits of one byte
        pos = rng.randrange(len(text))
        return text[:pos] + bytes([text[pos] ^ (1 << rng.randrange(8))]) + text[pos + 1:]
    if kind == 1:  # delete a span
        a, b = span(rng, text)
        return text[:a] + text[b:]
    if kind == 2:  # duplicate a span in place
        a, b = span(rng, text)
        return text[:b] + text[a:b] + text[b:]
    if kind == 3:  # insert a span of another program
        other = rng.choice(programs)
        a, b = span(rng, other)
        pos = rng.randrange(len(text) + 1)
        return text[:pos] + other[a:b] + text[pos:]
    if kind == 4:  # splice: the head of this program, the tail of another
        other = rng.choice(programs)
        return text[:rng.randrange(len(text) + 1)] + other[rng.randrange(len(other) + 1):]
    pos = rng.randrange(len(text) + 1)  # insert a troublesome token
    token = rng.choice([b"(", b")", b"[", b"{", b":", b"\n", b"    ", b"\t", b"\\", b"'", b'"""',
                        b"\x00", b"\xff", b"\xc3", b"lambda:", b"yield ", b"*", b"**", b"=", b"@",
                        b"async ", b"await ", b"global x\n", b"nonlocal x\n", b"return ", b"del "])
    return text[:pos] + token + text[pos:]


def mutated(rng, programs):
    text = rng.choice(programs)
    for _ in range(1 + rng.randrange(4)):
        text = mutate_once(rng, text, programs)
    return text


def nested_blocks(depth, head):
    lines = []
    for i in range(depth):
        lines.append(" " * i + head + "\n")
    lines.append(" " * depth + "pass\n")
    return "".join(lines)


VALUES = ["0", "1", "-1", "2**30", "-2**30", "2**31 - 1", "-2**31", "2**64", "-10**30", "True", "False", "None",
          "0.0", "-0.0", "1.5", "1e38", "float('inf')", "float('nan')", "1j", "(1+2j)", "''", "'abc'",
          "'\\u00e9\\U0001f600'", "b''", "b'\\x00\\xff'", "bytearray(b'xy')", "[]", "[1, 'a', None]", "()",
          "(1, (2,))", "{}", "{1: 2, 'k': []}", "set()", "{1, 2}", "frozenset([3])", "range(5)",
          "range(-2**31, 2**31 - 1, 2**28)", "slice(1, None, -1)", "iter([1, 2])", "len", "int", "str", "object()",
          "memoryview(b'ab')", "Exception('x')", "type", "lambda *a: a", "(x for x in 'ab')", "Ellipsis"]
OPS = ["+", "-", "*", "/", "//", "%", "**", "<<", ">>", "&", "|", "^", "<", "<=", "==", "!=", ">", ">=",
       "in", "not in", "is", "@"]
CALLS = ["len", "repr", "str", "hash", "bool", "int", "float", "complex", "abs", "list", "tuple", "sorted", "min", "max",
         "sum", "iter", "bytes", "bytearray", "set", "frozenset", "dict", "reversed", "enumerate", "ord", "chr", "hex",
         "bin", "oct", "round", "divmod", "pow", "isinstance", "range", "slice", "type", "dir", "callable", "id",
         "getattr", "hasattr", "print", "zip", "map", "filter", "any", "all"]


def value_soup(rng):
    """Statements applying operators, built-ins and methods to values of every built-in type."""
    lines = ["v = [%s]" % ", ".join(VALUES), "names = [n for n in dir(v[%d]) if not n.startswith('__')]"
             % rng.randrange(len(VALUES))]
    for _ in range(rng.randrange(10, 40)):
        a = "v[%d]" % rng.randrange(len(VALUES))
        b = "v[%d]" % rng.randrange(len(VALUES))
        kind = rng.randrange(6)
        if kind == 0:
            expr = "%s %s %s" % (a, rng.choice(OPS), b)
        elif kind == 1:
            expr = "%s(%s)" % (rng.choice(CALLS), ", ".join([a, b][:rng.randrange(3)]))
        elif kind == 2:  # a method of the value, called with other values
            expr = "[getattr(%s, n)(*v[%d:%d]) for n in dir(%s) if not n.startswith('__')][:3]" % (
                a, rng.randrange(len(VALUES)), rng.randrange(len(VALUES)), a)
        elif kind == 3:
            expr = "%s[%s]" % (a, b)
        elif kind == 4:
            expr = "%s.__class__(%s)" % (a, b)
        else:
            expr = "'%%s %%r %%d %%x %%.3f' %% (%s, %s, %s, %s, %s)" % (a, b, a, b, a)
        lines.append("try:\n    r = %s\n    repr(r)\nexcept Exception as e:\n    repr(e)" % expr)
        if rng.randrange(8) == 0:
            lines.append("try:\n    %s[%s] = %s\nexcept Exception:\n    pass" % (a, b, a))
    return "\n".join(lines) + "\n"


def generated(rng):
    if rng.randrange(3) == 0:
        return value_soup(rng).encode()
    n = rng.choice([50, 200, 1000, 3000])
    makers = [
        lambda: "x = " + "(" * n + "1" + ")" * n + "\nprint(x)\n",
        lambda: "x = " + "[" * n + "]" * n + "\nprint(x)\n",
        lambda: "x = " + "{" * n + "}" * n + "\n",
        lambda: "x = " + "{1:" * n + "2" + "}" * n + "\nprint(x)\n",
        lambda: "x = " + "(" * n + ")" * n + "\n",
        lambda: "x = " + "(1," * n + ")" * n + "\nprint(repr(x))\n",
        lambda: "print(" + "(" * n + "\n",
        lambda: nested_blocks(min(n, 1000), "if 1:"),
        lambda: nested_blocks(min(n, 1000), "while 0:"),
        lambda: nested_blocks(min(n, 500), "def f():"),
        lambda: nested_blocks(min(n, 500), "class C:"),
        lambda: nested_blocks(min(n, 500), "try:"),
        lambda: nested_blocks(min(n, 500), "with a:"),
        lambda: nested_blocks(min(n, 500), "for i in x:"),
        lambda: "f = " + "lambda: " * n + "1\nprint(f)\n",
        lambda: "x = " + "-" * n + "1\nprint(x)\n",
        lambda: "x = " + "not " * n + "1\nprint(x)\n",
        lambda: "x = " + "~" * n + "1\n",
        lambda: "x = 1" + " + 1" * (n * 10) + "\nprint(x)\n",
        lambda: "x = 1" + " if 1 else 1" * n + "\n",
        lambda: "x = a" + ".b" * n + "\n",
        lambda: "x = a" + "[0]" * n + "\n",
        lambda: "x = f" + "()" * n + "\n",
        lambda: "x = " + "[" * n + "i for i in y" + "]" * n + "\n",
        lambda: "x = " + "f'{" * min(n, 50) + "1" + "}'" * min(n, 50) + "\n",
        lambda: "x = 1" + " == 1" * n + "\n",
        lambda: "x = " + "a, " * (n * 10) + "= y\n",
        lambda: "def f(" + ", ".join("a%d" % i for i in range(n)) + "): pass\n",
        lambda: "f(" + ", ".join(str(i) for i in range(n)) + ")\n",
        lambda: "x = " + "9" * (n * 5) + "\nprint(x % 1000, x.bit_length())\n",
        lambda: "x = -0x" + "f" * (n * 5) + "\nprint(x & 0xffff, x >> 1000)\n",
        lambda: "x = '" + "a" * (n * 50) + "'\nprint(len(x))\n",
        lambda: "x = " + "1.5e" + "9" * n + "\nprint(x)\n",
        lambda: "x = 0." + "0" * n + "1\nprint(x)\n",
        lambda: "# " + "#" * (n * 100) + "\nprint(1)\n",
        lambda: "x = 1;" * (n * 5) + "\n",
        lambda: "x = '\xff\xfe" + "\U0001f600" * n + "'\nprint(len(x))\n",
        lambda: "def f(n):\n    return f(n + 1)\nf(0)\n",
        lambda: "def f(n):\n    return [f(n + 1) for _ in (0,)]\nf(0)\n",
        lambda: "class C:\n    def __repr__(self):\n        return repr(self)\nprint(C())\n",
        lambda: "class C:\n    def __getattr__(self, n):\n        return getattr(self, n)\nC().x\n",
        lambda: "def g():\n    yield from g()\nlist(g())\n",
        lambda: "l = []\nfor i in range(%d):\n    l = [l]\nprint(l)\n" % (n * 10),
        lambda: "d = {}\nfor i in range(%d):\n    d = {1: d}\nprint(d)\n" % (n * 10),
        lambda: "t = ()\nfor i in range(%d):\n    t = (t,)\nprint(hash(t), t == t)\n" % (n * 10),
        lambda: "l = []\nl.append(l)\nprint(l, l == l)\n",
        lambda: "s = 'x'\nfor i in range(40):\n    s = s + s\n",
        lambda: "while 1:\n    pass\n",
        lambda: "e = None\nfor i in range(%d):\n    try:\n        raise ValueError(i) from e\n    except ValueError as x:\n"
                "        e = x\nraise e\n" % (n * 3),
        lambda: "class C:\n    x = 1\nfor i in range(%d):\n    class C(C):\n        pass\nprint(C().x, isinstance(C(), object))\n" % (n * 3),
        # Objects whose special methods misbehave inside built-in operations.
        lambda: "class K:\n    def __hash__(self):\n        d.clear()\n        return 1\n    def __eq__(self, o):\n"
                "        d[len(d) + 9] = 0\n        return True\nd = {}\nfor i in range(%d):\n    d[K()] = i\nprint(len(d))\n" % n,
        lambda: "l = list(range(%d))\nl.sort(key=lambda x: l.append(x) or -x)\nprint(len(l))\n" % n,
        lambda: "l = list(range(50))\nl.sort(key=lambda x: l.clear() or x)\nprint(l)\n",
        lambda: "d = {i: i for i in range(20)}\nfor k in d:\n    d[k + 100] = 1\n",
        lambda: "l = [1, 2, 3]\nfor x in l:\n    l.append(x)\n    if len(l) > %d: break\n" % (n * 10),
        lambda: "class L:\n    def __len__(self):\n        return %s\nprint(len(L()), bool(L()))\n"
                % rng.choice(["-1", "2**40", "'x'", "None", "1.5"]),
        lambda: "class I:\n    def __iter__(self):\n        return %s\nprint(list(I()))\n" % rng.choice(["5", "self", "None", "iter([1])"]),
        lambda: "class E:\n    def __eq__(self, o):\n        return self == o\nprint(E() == E(), E() in [E()])\n",
        lambda: "class X:\n    def __index__(self):\n        return 2**40\nprint([1, 2][X()], range(10)[X()])\n",
        lambda: "class M(type):\n    pass\nclass A(metaclass=M):\n    pass\nclass B(A, %s):\n    pass\nprint(B.__mro__ if hasattr(B, '__mro__') else B)\n"
                % rng.choice(["A", "int", "object", "1", "list, dict", "Exception"]),
        lambda: "def g():\n    x = yield\n    g2.send(1)\ng2 = g()\nnext(g2)\ng2.send(1)\n",
        lambda: "def f(*a, **k):\n    return len(a), len(k)\nprint(f(*range(%d), **{str(i): i for i in range(%d)}))\n" % (n * 5, n),
        lambda: "a, *b, c = range(%d)\nprint(len(b))\n*x, = 'ab' * %d\n" % (n * 10, n),
        lambda: "print('%%s %%d %%(x)s' %% %s)\n" % rng.choice(["(1,)", "{'x': 1}", "1", "(1, 2, 3, 4)", "([],)"]),
        lambda: "print('{0[0]}{1.real}{a}{}'.format(%s))\n" % rng.choice(["[1], 2, a=3", "", "1", "[[1]], 1j"]),
        lambda: "s = 'ab' * %d\nprint(len(s.replace('a', 'xyz' * 10)), s.split('b')[:2], s.center(%d)[:3])\n" % (n * 20, n * 50),
        lambda: "try:\n    raise ValueError\nexcept ValueError as e:\n    e.__traceback__ = 1\n    raise e from e\n",
        lambda: "class D:\n    def __del__(self):\n        raise ValueError\nfor i in range(%d):\n    D()\nimport gc\ngc.collect()\n" % (n * 5),
        lambda: "import sys\nsys.modules['m'] = 5\nimport m\n",
        lambda: "x = [0] * %d\nx[::3] = range(len(x[::3]))\ndel x[::2]\nx[1:-1] = x\nprint(len(x))\n" % (n * 10),
        lambda: "def g():\n    while 1:\n        yield []\nfor x in g():\n    pass\n",
        lambda: "x = input()\nprint(x)\n",
        lambda: "exec('(' * %d + ')' * %d)\n" % (n, n),
        lambda: "eval('[' * %d + ']' * %d)\n" % (n, n),
    ]
    text = rng.choice(makers)().encode("utf-8", "surrogatepass")
    if rng.randrange(4) == 0:  # raw bytes the lexer must reject cleanly
        pos = rng.randrange(len(text) + 1)
        text = text[:pos] + rng.choice([b"\x00", b"\xff\xfe", b"\xc3", b"\xed\xa0\x80", b"\xf8\x88"]) + text[pos:]
    return text


def make_inputs(seed, count, programs):
    rng = random.Random(seed)
    out = []
    for i in range(count):
        if i < len(programs) and i % 4 == 0:
            text = programs[(i // 4) % len(programs)]
        elif i % 3 == 0:
            text = generated(rng)
        else:
            text = mutated(rng, programs)
        out.append(HUGE_EXPONENT.sub(lambda m: m.group(1) + m.group(2) + b"9", text))
    return out


def write_records(path, inputs):
    with open(path, "wb") as f:
        for text in inputs:
            f.write(b"%d\n" % len(text))
            f.write(text)


def last_begun(stderr_text):
    begun = re.findall(r"^begin (\d+)$", stderr_text, re.M)
    return int(begun[-1]) if begun else None


def run(driver, records_path, inputs, keep_dir, timeout):
    """Runs every input, restarting the driver after each failure; answers the failures."""
    failures = []
    results = {}
    first = 0
    while first < len(inputs):
        try:
            proc = subprocess.run([driver, records_path, str(first)], stdout=subprocess.DEVNULL,
                                  stderr=subprocess.PIPE, timeout=timeout)
            stderr = proc.stderr.decode("utf-8", "replace")
            status = proc.returncode
            for index, result in re.findall(r"^done (\d+) (\d+)$", stderr, re.M):
                results[int(index)] = int(result)
        except subprocess.TimeoutExpired as e:
            stderr = (e.stderr or b"").decode("utf-8", "replace")
            status = "timeout"
        if status == 0:
            break
        index = last_begun(stderr)
        if index is None:
            failures.append(("driver failed to start (status %s)" % status, None, stderr[-2000:]))
            break
        text = inputs[index]
        if status == 3 and CATCHES_INTERRUPT.search(text):
            first = index + 1  # a program that catches KeyboardInterrupt may run for ever
            continue
        what = "stuck (the interrupt did not stop it)" if status in (3, "timeout") else "crashed (status %s)" % status
        path = os.path.join(keep_dir, "fuzz-%d.py" % index)
        with open(path, "wb") as f:
            f.write(text)
        tail = "\n".join(line for line in stderr.splitlines() if not re.match(r"(begin|done) [\d ]+$", line))
        failures.append(("input %d %s, kept as %s" % (index, what, path), index, tail[-4000:]))
        if len(failures) >= 10:
            break
        first = index + 1
    return failures, results


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--driver", required=True)
    ap.add_argument("--seeds", required=True, help="directory of corpus areas (tests/)")
    ap.add_argument("--count", type=int, default=int(os.environ.get("TAVRIX_FUZZ_COUNT", DEFAULT_COUNT)))
    ap.add_argument("--seed", type=int, default=int(os.environ.get("TAVRIX_FUZZ_SEED", DEFAULT_SEED)))
    ap.add_argument("--keep", help="directory for failing inputs")
    ap.add_argument("--timeout", type=int, default=600, help="seconds for one driver process")
    args = ap.parse_args()

    programs = corpus_programs(args.seeds)
    if not programs:
        print("fuzz_smoke: no corpus programs under %s" % args.seeds)
        return 2
    inputs = make_inputs(args.seed, args.count, programs)
    keep_dir = args.keep or tempfile.mkdtemp(prefix="tavrix-fuzz-")
    os.makedirs(keep_dir, exist_ok=True)
    records_path = os.path.join(keep_dir, "inputs.rec")
    write_records(records_path, inputs)
    failures, results = run(args.driver, records_path, inputs, keep_dir, args.timeout)
    normal = sum(1 for r in results.values() if r == 0)
    raised = sum(1 for r in results.values() if r == 1)
    interrupted = sum(1 for r in results.values() if r == 0x82)
    # The mix of outcomes shows the inputs reach both the compiler's errors
    # and running code: a driver that ran nothing would fail here.
    if not failures and (normal < len(inputs) // 20 or raised < len(inputs) // 4):
        failures.append(("too few programs ran to the end (%d) or raised (%d)" % (normal, raised), None, ""))
    for what, _, tail in failures:
        print("FAIL:", what)
        print(tail)
    print("fuzz_smoke: %d inputs from seed %d: %d ended normally, %d raised, %d interrupted; %d failures"
          % (len(inputs), args.seed, normal, raised, interrupted, len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
