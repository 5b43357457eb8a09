"""zlib.decompress against the host's own zlib and gzip: streams that CPython
makes from random and text-like data of many sizes, at every level and with
every strategy, in all three wrappers, must come back byte for byte. The
board checks each result's length and a rolling hash that the host computes
the same way, so a program stays small enough for the board's heap.

Also a mutation smoke: damaged streams (bit flips, truncation, spliced
pieces, a huge stored length) give ValueError or MemoryError, never a crash,
a hang or another exception; the sanitizer build checks every read and write
of the inflater."""

import random
import subprocess
import unittest
import zlib
import gzip

import harness

CHECK = r'''
import zlib
def digest(b):
    h = 0
    for x in b:
        h = (h * 31 + x) & 0xFFFFFFF
    return h
bad = 0
for name, blob, wbits, length, expected in CASES:
    r = zlib.decompress(blob, wbits)
    if type(r) is not bytearray or len(r) != length or digest(r) != expected:
        print('MISMATCH', name, len(r))
        bad += 1
print('checked', len(CASES), 'bad', bad)
'''


def digest(data):
    h = 0
    for x in data:
        h = (h * 31 + x) & 0xFFFFFFF
    return h


def text_like(rng, n):
    words = [b"sensor", b"value", b"pin", b"\n", b"display", b"0", b"1", b"=", b"  ", b"refresh"]
    out = bytearray()
    while len(out) < n:
        out += rng.choice(words)
        if rng.random() < 0.05:
            out += bytes(rng.randrange(256) for _ in range(rng.randrange(1, 8)))
    return bytes(out[:n])


def raw_deflate(data, level, strategy):
    c = zlib.compressobj(level, zlib.DEFLATED, -15, 9, strategy)
    return c.compress(data) + c.flush()


def make_cases(rng):
    """(name, stream, wbits, data) for a spread of inputs and encodings."""
    strategies = [zlib.Z_DEFAULT_STRATEGY, zlib.Z_FILTERED, zlib.Z_HUFFMAN_ONLY, zlib.Z_RLE, zlib.Z_FIXED]
    cases = []
    sizes = [0, 1, 2, 15, 16, 17, 255, 256, 257, 1000, 4095, 9000, 20000, 40000]
    for i, n in enumerate(sizes):
        for kind in ("random", "text", "runs"):
            if kind == "random":
                if n > 9000:
                    continue
                data = rng.randbytes(n)
            elif kind == "text":
                data = text_like(rng, n)
            else:
                data = bytes(rng.choice(b"ab\x00") for _ in range(n // 50 + 1)) * 50
                data = data[:n]
            level = (i * 3 + len(kind)) % 10
            strategy = strategies[(i + len(kind)) % len(strategies)]
            cases.append(("zlib %s %d level %d" % (kind, n, level), zlib.compress(data, level), 0, data))
            cases.append(("gzip %s %d" % (kind, n), gzip.compress(data, level, mtime=i), 31, data))
            cases.append(("raw %s %d strategy %d" % (kind, n, strategy), raw_deflate(data, level, strategy), -15, data))
    return cases


def program_for(cases):
    rows = ",\n".join("(%r, %r, %d, %d, %d)" % (name, blob, wbits, len(data), digest(data))
                      for name, blob, wbits, data in cases)
    return "CASES = [\n" + rows + "]\n" + CHECK


def batches(cases, limit=40000):
    """Groups cases so that each program's literals and results stay well
    inside the board's heap."""
    batch, size = [], 0
    for case in cases:
        weight = len(case[1]) + len(case[3])
        if batch and size + weight > limit:
            yield batch
            batch, size = [], 0
        batch.append(case)
        size += weight
    if batch:
        yield batch


class DecompressAgainstHostZlib(unittest.TestCase):
    def test_every_wrapper_level_and_strategy(self):
        cases = make_cases(random.Random(1950))
        checked = 0
        for batch in batches(cases):
            result = subprocess.run([harness.sim_path(), "-c", program_for(batch)],
                                    capture_output=True, timeout=120)
            out = result.stdout.decode(errors="replace")
            self.assertEqual(result.returncode, 0, out + result.stderr.decode(errors="replace"))
            self.assertIn("checked %d bad 0" % len(batch), out)
            checked += len(batch)
        self.assertEqual(checked, len(cases))


FUZZ = r'''
import zlib
state = SEED
def rnd(n):
    global state
    state = (state * 1103515245 + 12345) & 0x3FFFFFFF
    return (state >> 8) % n

def mutate(data):
    b = bytearray(data)
    for _ in range(1 + rnd(3)):
        op = rnd(6)
        pos = rnd(len(b) + 1)
        if op == 0 and b:
            b[pos % len(b)] ^= 1 << rnd(8)
        elif op == 1:
            b[pos:] = b''
        elif op == 2 and b:
            b[pos:pos + 1 + rnd(6)] = b''
        elif op == 3 and b:
            start = rnd(len(b))
            b[pos:pos] = b[start:start + 1 + rnd(12)]
        elif op == 4:
            b[pos:pos] = bytes([rnd(256)])
        else:
            b[pos:pos] = b'\x00\xff\xff\x00\x00'
    return bytes(b)

counts = {}
for i in range(ITERATIONS):
    k = rnd(len(STREAMS))
    blob, wbits = STREAMS[k]
    data = mutate(blob)
    try:
        r = zlib.decompress(data, wbits)
        kind = 'ok'
        if type(r) is not bytearray:
            print('FAIL not a bytearray', SEED, i)
    except (ValueError, MemoryError) as e:
        kind = type(e).__name__ + str(e.args)
    except Exception as e:
        print('FAIL seed', SEED, 'iteration', i, data, wbits, type(e).__name__, e)
        raise
    counts[kind] = counts.get(kind, 0) + 1
print('done', sorted(counts.items()))
'''


class DamagedStreams(unittest.TestCase):
    def test_mutations_raise_value_or_memory_error(self):
        rng = random.Random(1951)
        text = text_like(rng, 3000)
        seeds = [(zlib.compress(text, 9), 0), (gzip.compress(text, 6, mtime=0), 31),
                 (raw_deflate(text, 1, zlib.Z_FIXED), -15), (raw_deflate(rng.randbytes(300), 0, 0), -15),
                 (zlib.compress(b"a" * 5000, 9), 0), (raw_deflate(text[:400], 9, zlib.Z_HUFFMAN_ONLY), -15)]
        program = "STREAMS = %r\n" % seeds + FUZZ
        for seed in (1, 2):
            text_ = program.replace("SEED", str(seed)).replace("ITERATIONS", "3000")
            result = subprocess.run([harness.sim_path(), "-c", text_], capture_output=True, timeout=280)
            out = result.stdout.decode(errors="replace")
            self.assertEqual(result.returncode, 0, out[-2000:] + result.stderr.decode(errors="replace")[-2000:])
            self.assertNotIn("FAIL", out)
            self.assertIn("done", out)
            # The mutations must reach both the decoder's errors and its successes.
            self.assertIn("(-3,)", out)
            self.assertIn("'ok'", out)


if __name__ == "__main__":
    harness.main()
