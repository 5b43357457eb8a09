"""aesio against openssl: random keys of every size, random IVs and random
lengths in ECB, CBC and CTR, encrypted on the board in one call and in
random pieces (CBC at block boundaries, CTR only at block boundaries too,
since each call starts a fresh counter block), must equal what
`openssl enc` makes of the same bytes, and decrypt back."""

import random
import subprocess
import unittest

import harness

CHECK = r'''
import aesio
MODES = {'ecb': aesio.MODE_ECB, 'cbc': aesio.MODE_CBC, 'ctr': aesio.MODE_CTR}
bad = 0
for mode, key, iv, plain, want, cuts in CASES:
    def run(op, data):
        aes = aesio.AES(key, MODES[mode], iv) if iv else aesio.AES(key, MODES[mode])
        out = bytearray(len(data))
        start = 0
        for end in cuts + [len(data)]:
            piece = bytearray(end - start)
            getattr(aes, op)(data[start:end], piece)
            out[start:end] = piece
            start = end
        return bytes(out)
    if run('encrypt_into', plain) != want or run('decrypt_into', want) != plain:
        print('MISMATCH', mode, len(key), len(plain), cuts)
        bad += 1
print('checked', len(CASES), 'bad', bad)
'''


def openssl(mode, key, iv, data):
    cipher = "aes-%d-%s" % (len(key) * 8, mode)
    command = ["openssl", "enc", "-" + cipher, "-K", key.hex(), "-nopad"]
    if iv is not None:
        command += ["-iv", iv.hex()]
    return subprocess.run(command, input=data, capture_output=True, check=True).stdout


def make_cases(rng):
    cases = []
    for i in range(60):
        mode = ("ecb", "cbc", "ctr")[i % 3]
        key = rng.randbytes((16, 24, 32)[(i // 3) % 3])
        if mode == "ecb":
            length = 16
        elif mode == "cbc":
            length = 16 * rng.randrange(0, 12)
        else:
            length = rng.randrange(0, 200)
        iv = None if mode == "ecb" else rng.randbytes(16)
        plain = rng.randbytes(length)
        blocks = length // 16
        cuts = sorted(rng.sample(range(1, blocks), min(3, blocks - 1))) if blocks > 1 and mode != "ecb" else []
        cuts = [c * 16 for c in cuts]
        cases.append((mode, key, iv, plain, openssl(mode, key, iv, plain), cuts))
    return cases


class AesAgainstOpenssl(unittest.TestCase):
    def test_random_keys_modes_and_lengths(self):
        cases = make_cases(random.Random(197))
        program = "CASES = %r\n" % cases + CHECK
        result = subprocess.run([harness.sim_path(), "-c", program], capture_output=True, timeout=120)
        out = result.stdout.decode(errors="replace")
        self.assertEqual(result.returncode, 0, out + result.stderr.decode(errors="replace"))
        self.assertIn("checked %d bad 0" % len(cases), out)


if __name__ == "__main__":
    harness.main()
