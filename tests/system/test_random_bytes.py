"""os.urandom on the simulated board (the emulated Cortex-M4 has no random
source, so this is not part of the corpus): the bytes are filled after the
object is made, and must still equal, hash like and be found as a dict key
like the same bytes made any other way."""

import subprocess
import unittest

import harness

PROGRAM = """import os
for n in (1, 16, 300):
    r = os.urandom(n)
    copy = bytes(list(r))
    print(len(r), r == copy, hash(r) == hash(copy), {copy: 1}.get(r))
print(os.urandom(0) == b'', hash(os.urandom(0)) == hash(b''))
"""


class RandomBytes(unittest.TestCase):
    def test_filled_bytes_compare_and_hash_by_value(self):
        result = subprocess.run([harness.sim_path(), "-c", PROGRAM], capture_output=True, timeout=60)
        self.assertEqual(0, result.returncode, result.stdout + result.stderr)
        self.assertEqual(b"1 True True 1\n16 True True 1\n300 True True 1\nTrue True\n", result.stdout)


if __name__ == "__main__":
    harness.main()
