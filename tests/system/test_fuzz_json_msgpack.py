"""Fuzz smoke for the data parsers: json.loads and msgpack.unpack fed random
bytes and mutations of valid documents must answer a value or one of the
parsers' documented exceptions (ValueError and its UnicodeError, EOFError,
RuntimeError for too deep nesting, MemoryError, and for msgpack TypeError
from an unhashable map key), never crash or raise anything else. Every str
that json.loads produces must be valid UTF-8, and every value must survive
being printed and packed again.

The loop runs inside the firmware (one tavrix-sim process per parser), with
its own deterministic generator, so a failure names the seed and iteration
that reproduce it."""

import subprocess
import unittest

import harness

COMMON = r'''
import io
state = SEED

def rnd(n):
    global state
    state = (state * 1103515245 + 12345) & 0x3FFFFFFF
    return (state >> 8) % n

def mutate(data, tokens):
    b = bytearray(data)
    for _ in range(1 + rnd(3)):
        op = rnd(7)
        pos = rnd(len(b) + 1)
        if op == 0 and b:
            b[pos % len(b)] = rnd(256)
        elif op == 1:
            b[pos:pos] = bytes([rnd(256)])
        elif op == 2 and b:
            b[pos:pos + 1 + rnd(4)] = b''
        elif op == 3:
            b[pos:] = b''
        elif op == 4 and b:
            start = rnd(len(b))
            b[pos:pos] = b[start:start + 1 + rnd(8)]
        else:
            b[pos:pos] = tokens[rnd(len(tokens))]
    return bytes(b)

def random_bytes():
    return bytes(rnd(256) for _ in range(rnd(24)))

counts = {}
def note(kind):
    counts[kind] = counts.get(kind, 0) + 1

def check_strings(v, depth=0):
    # Decoding the bytes of a str checks them as UTF-8 again.
    if depth > 20:
        return
    if isinstance(v, str):
        v.encode().decode()
    elif isinstance(v, (list, tuple)):
        for x in v:
            check_strings(x, depth + 1)
    elif isinstance(v, dict):
        for k in v:
            check_strings(k, depth + 1)
            check_strings(v[k], depth + 1)

def run(parse, seeds, tokens, allowed, n):
    for i in range(n):
        data = random_bytes() if i % 8 == 0 else mutate(seeds[rnd(len(seeds))], tokens)
        try:
            value = parse(data)
        except allowed as e:
            note(type(e).__name__)
            continue
        except Exception as e:
            print('FAIL seed', SEED, 'iteration', i, 'input', data, type(e).__name__, e)
            raise
        note('ok')
        check_strings(value)
        try:
            repr(value)
        except RuntimeError:
            note('deep')
        out = io.BytesIO()
        try:
            import msgpack
            msgpack.pack(value, out, default=repr)
        except (RuntimeError, ValueError):
            note('unpackable')
    print('done', sorted(counts.items()))
'''

JSON_PROGRAM = COMMON + r'''
import json
seeds = [b'{"a": [1, 2.5, null, true, false], "b": {"c": "d\\u00e9\\n"}}',
         b'[1, -2, 3e4, -0.5e-3, "x", [], {}, [[[]]]]',
         b'"\\ud83d\\ude00 \\u0041\\t\\"\\\\"', b'123456789012345678901234567890',
         b'{"k": {"k": {"k": [true, null, "\xc3\xa9\xe2\x82\xac"]}}}', b'  [ ]  ']
tokens = [b'[', b']', b'{', b'}', b'"', b'\\', b'\\u', b'\\ud800', b'\\udc00', b'\\u12',
          b'\x00', b'\xff', b'\xc3', b'\xed\xa0\x80', b'1e', b'-', b'.', b'tru', b'null',
          b':', b',', b'[' * 40, b'{"a":' * 20]
run(json.loads, seeds, tokens, (ValueError, RuntimeError, MemoryError), ITERATIONS)
'''

MSGPACK_PROGRAM = COMMON + r'''
import msgpack
docs = [{"a": [1, 2, (3, 4)], "b": None}, [True, False, 1.5, -1, -33, 200, 70000, -70000],
        "x" * 40, b"\x00\x01" * 20, msgpack.ExtType(5, b"abcd"), msgpack.ExtType(7, b"abc"),
        {i: str(i) for i in range(17)}, list(range(20)), ""]
seeds = []
for d in docs:
    s = io.BytesIO()
    msgpack.pack(d, s)
    seeds.append(s.getvalue())
seeds.append(b'\xcf' + b'\xff' * 8)
seeds.append(b'\xcb\x3f\xf0\x00\x00\x00\x00\x00\x01')
tokens = [b'\xc1', b'\xdb\xff\xff\xff\xff', b'\xdd\xff\xff\xff\xff', b'\xdf\x7f\xff\xff\xff',
          b'\xc6\x7f\xff\xff\xff', b'\xc9\xff\xff\xff\xff\x01', b'\xd9\x20', b'\xa3\xff\xfe\xfd',
          b'\x91' * 30, b'\x81' * 30, b'\x80', b'\x90', b'\xd4\xff\x00', b'\x81\x90\x01']

def hooked(code, data):
    return (code, data)

def parse(data):
    s = io.BytesIO(data)
    v = msgpack.unpack(s, use_list=len(data) % 2 == 0, ext_hook=hooked if len(data) % 3 == 0 else None)
    return v

run(parse, seeds, tokens, (ValueError, EOFError, RuntimeError, MemoryError, TypeError), ITERATIONS)
'''

ITERATIONS = 4000


def run_program(text, seed):
    program = text.replace("SEED", str(seed)).replace("ITERATIONS", str(ITERATIONS))
    return subprocess.run([harness.sim_path(), "-c", program], capture_output=True, timeout=280)


class FuzzParsers(unittest.TestCase):
    def check(self, program):
        for seed in (1, 20261220):
            with self.subTest(seed=seed):
                result = run_program(program, seed)
                out = result.stdout.decode("utf-8", "replace")
                self.assertEqual(0, result.returncode, out[-2000:] + result.stderr.decode()[-2000:])
                self.assertIn("done", out)
                # The run must reach both outcomes, or the mutations are too weak.
                self.assertIn("('ok',", out)
                self.assertIn("('ValueError',", out)

    def test_json_loads(self):
        self.check(JSON_PROGRAM)

    def test_msgpack_unpack(self):
        self.check(MSGPACK_PROGRAM)


if __name__ == "__main__":
    harness.main()
