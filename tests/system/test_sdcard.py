"""SD cards on the board's SPI bus, against the simulated card of the board
wiring file: initialisation of version-1, version-2 and high-capacity cards,
files written from Python read back on the PC with mtools and fsck.fat, the
command and block framing in the card's own log (one CMD25 across writes
that continue each other, the stop token when they do not, CMD18 and CMD12
for reads, byte or block addresses by kind), and every failure the card can
show: no answer, a rejected command, a write error, a read that never
starts, a removed card, blocks outside the card."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

import harness
from harness import Board

WIRING = """
[[device]]
kind = "sd-card"
cs = "D10"
image = "{image}"
type = "{kind}"
"""

SETUP = (b"import board, sdcardio, storage, os, gc\r"
         b"sd = sdcardio.SDCard(board.SPI(), board.D10)\r")


class CardBoard:
    """A board with a freshly formatted 4 MiB card of the given kind."""

    def __init__(self, kind):
        self.dir = tempfile.TemporaryDirectory(prefix="tavrix-sd-")
        self.image = os.path.join(self.dir.name, "card.img")
        with open(self.image, "wb") as f:
            f.truncate(4 * 1024 * 1024)
        subprocess.run(["mkfs.fat", self.image], check=True, capture_output=True)
        wiring = os.path.join(self.dir.name, "board.toml")
        with open(wiring, "w") as f:
            f.write(WIRING.format(image=self.image, kind=kind))
        self.board = Board("--board", wiring)
        self.board.enter_prompt()

    def run(self, line, timeout=60):
        """Runs one line at the prompt; its output without the echo."""
        got = self.board.exchange(line + b"\r", b">>> ", timeout=timeout)
        return got[len(line) + 2:-4]

    def log(self):
        return self.board.control("sd sd log")

    def close(self):
        self.board.stop()
        self.dir.cleanup()


def mtools(image, *args):
    result = subprocess.run(list(args[:1]) + ["-i", image] + list(args[1:]), capture_output=True)
    return result.returncode, result.stdout


class Initialisation(unittest.TestCase):
    def test_every_kind_starts_and_its_files_read_on_the_pc(self):
        for kind, address_of in (("sdhc", lambda block: block), ("v2", lambda block: block * 512),
                                 ("v1", lambda block: block * 512)):
            with self.subTest(kind=kind):
                card = CardBoard(kind)
                try:
                    self.assertEqual(b"", card.run(SETUP[:-1].replace(b"\r", b"; ")))
                    self.assertEqual(b"8192\r\n", card.run(b"print(sd.count())"))
                    log = card.log()
                    self.check_start(kind, log)
                    card.board.control("sd sd clear")
                    card.run(b"storage.mount(storage.VfsFat(sd), '/sd')")
                    card.run(b"f = open('/sd/data.bin', 'wb'); f.write(bytes(range(256)) * 40); f.close()")
                    card.run(b"os.mkdir('/sd/logs')")
                    card.run(b"f = open('/sd/logs/notes.txt', 'w'); f.write('sensor 21.5\\n' * 300); f.close()")
                    self.assertEqual(b"['data.bin', 'logs']\r\n", card.run(b"print(sorted(os.listdir('/sd')))"))
                    card.run(b"storage.umount('/sd'); sd.deinit()")
                    commands = [line for line in card.log() if line.startswith(("CMD17 ", "CMD18 ", "CMD24 ", "CMD25 "))]
                    self.assertTrue(commands)
                    for line in commands:
                        argument = int(line.split()[1], 16)
                        block = argument if kind == "sdhc" else argument // 512
                        self.assertEqual(argument, address_of(block), line)
                        self.assertLess(block, 8192, line)
                finally:
                    card.board.stop()
                status, out = mtools(card.image, "mtype", "::/logs/notes.txt")
                self.assertEqual((status, out), (0, b"sensor 21.5\n" * 300))
                copy = os.path.join(card.dir.name, "data.bin")
                subprocess.run(["mcopy", "-i", card.image, "::/data.bin", copy], check=True)
                with open(copy, "rb") as f:
                    self.assertEqual(f.read(), bytes(range(256)) * 40)
                fsck = subprocess.run(["fsck.fat", "-n", card.image], capture_output=True)
                self.assertEqual(fsck.returncode, 0, fsck.stdout)
                card.dir.cleanup()

    def check_start(self, kind, log):
        names = [line.split()[0] for line in log]
        # Reset first, after the power-up clocks with chip select high (the
        # card ignores a CMD0 without them).
        self.assertEqual(log[0], "CMD0 00000000 r1=1")
        self.assertEqual(log[1], "CMD8 000001aa r1=%d" % (5 if kind == "v1" else 1))
        # Every CMD41 is an application command: CMD55 comes right before it.
        for i, name in enumerate(names):
            if name == "CMD41":
                self.assertEqual(names[i - 1], "CMD55", log)
        self.assertTrue(any(line.startswith("CMD41") and line.endswith("r1=0") for line in log), log)
        self.assertEqual(names[-2:], ["CMD9", "CMD16"])
        self.assertEqual(log[-1], "CMD16 00000200 r1=0")


class Framing(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.card = CardBoard("sdhc")
        cls.card.run(SETUP[:-1].replace(b"\r", b"; "))

    @classmethod
    def tearDownClass(cls):
        cls.card.close()

    def setUp(self):
        self.card.board.control("sd sd clear")

    def test_consecutive_writes_share_one_cmd25(self):
        card = self.card
        card.run(b"sd.writeblocks(10, b'a' * 1024); sd.writeblocks(12, b'b' * 1024)")
        card.run(b"sd.writeblocks(20, b'c' * 512); sd.sync()")
        self.assertEqual(card.log(), [
            "CMD25 0000000a r1=0", "write block 10", "write block 11", "write block 12", "write block 13",
            "stop token", "CMD25 00000014 r1=0", "write block 20", "stop token"])
        card.board.control("sd sd clear")
        out = card.run(b"b = bytearray(2048); sd.readblocks(10, b); print(b == b'a' * 1024 + b'b' * 1024)")
        self.assertEqual(b"True\r\n", out)
        log = card.log()
        self.assertEqual(log[0], "CMD18 0000000a r1=0")
        self.assertEqual(log[1:5], ["read block 10", "read block 11", "read block 12", "read block 13"])
        self.assertEqual(log[-1], "CMD12 00000000 r1=0")
        card.board.control("sd sd clear")
        self.assertEqual(b"True\r\n", card.run(b"b = bytearray(512); sd.readblocks(20, b); print(b == b'c' * 512)"))
        self.assertEqual(card.log(), ["CMD17 00000014 r1=0", "read block 20"])

    def test_arguments_and_ranges(self):
        card = self.card
        self.assertIn(b"ValueError: Buffer must be a multiple of 512 bytes",
                      card.run(b"sd.readblocks(0, bytearray(1000))"))
        self.assertIn(b"OSError: [Errno 22]", card.run(b"sd.readblocks(8192, bytearray(512))"))
        self.assertIn(b"OSError: [Errno 22]", card.run(b"sd.writeblocks(8191, bytes(1024))"))
        self.assertEqual(b"None None\r\n",
                         card.run(b"print(sd.readblocks(3, bytearray(0)), sd.writeblocks(3, b''))"))
        self.assertEqual([], card.log())

    def test_card_failures(self):
        card = self.card
        card.run(b"sd.writeblocks(5, b'k' * 512); sd.sync()")
        card.board.control("sd sd fail-command 17 1")
        self.assertIn(b"OSError: [Errno 5]", card.run(b"sd.readblocks(5, bytearray(512))"))
        card.board.control("sd sd fail-reads 1")
        self.assertIn(b"OSError: [Errno 5]", card.run(b"sd.readblocks(4, bytearray(1024))"))
        card.board.control("sd sd fail-writes 1")
        self.assertIn(b"OSError: [Errno 5]", card.run(b"sd.writeblocks(5, b'x' * 512)"))
        # A CMD25 the card rejects (parameter error) opens no write: no block
        # goes out, and the file system would see the non-zero status.
        card.board.control("sd sd clear")
        card.board.control("sd sd fail-command 25 1 64")
        card.run(b"sd.writeblocks(5, b'y' * 512)")
        self.assertFalse([line for line in card.log() if line.startswith("write block")], card.log())
        self.assertEqual(b"True\r\n", card.run(b"b = bytearray(512); sd.readblocks(5, b); print(b == b'k' * 512)"))
        card.board.control("sd sd remove")
        self.assertIn(b"OSError: [Errno 5]", card.run(b"sd.readblocks(5, bytearray(512))"))
        card.board.control("sd sd insert")
        self.assertEqual(b"True\r\n", card.run(b"b = bytearray(512); sd.readblocks(5, b); print(b == b'k' * 512)"))

    def test_finaliser_and_deinit(self):
        card = self.card
        card.run(b"sd.deinit()")
        self.assertIn(b"ValueError: Object has been deinitialized", card.run(b"sd.count()"))
        card.run(b"sd = sdcardio.SDCard(board.SPI(), board.D10); sd.writeblocks(40, b'z' * 512)")
        card.board.control("sd sd clear")
        # Collected with a write still open: no bus traffic from inside the
        # collection, and the pin is free for the next card object.
        card.run(b"sd = None; gc.collect()")
        self.assertEqual([], card.log())
        out = card.run(b"sd = sdcardio.SDCard(board.SPI(), board.D10); print(sd.count())")
        self.assertEqual(b"8192\r\n", out, out.decode())
        # The new object ends the write the collected one left open, then
        # resets the card.
        self.assertEqual(card.log()[:2], ["stop token", "CMD0 00000000 r1=1"])


class NoCard(unittest.TestCase):
    def test_nothing_plugged_in(self):
        with Board() as board:
            board.enter_prompt()
            got = board.exchange(b"import board, sdcardio; sdcardio.SDCard(board.SPI(), board.D10)\r", b">>> ",
                                 timeout=60)
            self.assertIn(b"OSError: no SD card", got)


if __name__ == "__main__":
    harness.main()
