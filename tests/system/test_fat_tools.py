"""The firmware's FAT engine against the host's own FAT tools.

fat-tool (built beside tavrix-sim from tools/fat-tool/) runs the engine on a
disk image file. Volumes it formats and writes must pass `fsck.fat -n` and
read back byte for byte with mtools (mdir, mcopy, mtype, mlabel with -i);
volumes that `mkfs.fat` makes and mtools fill must be read and written
correctly by it: FAT12, FAT16 and FAT32, long names, subdirectories, files
over many clusters, a full volume, renames across directories, unlinking
and the free count.
"""

import os
import random
import re
import shutil
import subprocess
import tempfile
import unittest

import harness

ENV = dict(os.environ, MTOOLS_SKIP_CHECK="1", MTOOLS_NO_VFAT="0", LC_ALL="C.UTF-8")


def tool_path():
    return os.path.join(os.path.dirname(harness.sim_path()), "fat-tool")


def run(args, stdin=b"", check=True):
    result = subprocess.run(args, input=stdin, capture_output=True, env=ENV, timeout=120)
    if check and result.returncode != 0:
        raise AssertionError("%s failed (%d): %s %s" % (args, result.returncode, result.stdout[-500:],
                                                          result.stderr[-500:]))
    return result


def host_tool(name):
    for d in ("/usr/sbin", "/sbin", "/usr/bin", "/bin"):
        if os.path.exists(os.path.join(d, name)):
            return os.path.join(d, name)
    return shutil.which(name) or name


class Image:
    """One image file, worked on by the engine and by the host's tools."""

    def __init__(self, path, offset=0):
        self.path = path
        self.offset = offset  # bytes to the volume (a partitioned image)

    def fat(self, *args, stdin=b"", check=True):
        return run([tool_path(), self.path] + list(args), stdin=stdin, check=check)

    @property
    def mtools_image(self):
        return self.path + ("@@%d" % self.offset if self.offset else "")

    def mtools(self, cmd, *args, stdin=b"", check=True):
        return run([cmd, "-i", self.mtools_image] + list(args), stdin=stdin, check=check)

    def fsck(self):
        """fsck.fat -n on the volume; returns (used, total) clusters."""
        target = self.path
        if self.offset:
            target = self.path + ".volume"
            with open(self.path, "rb") as src, open(target, "wb") as dst:
                src.seek(self.offset)
                dst.write(src.read())
        result = run([host_tool("fsck.fat"), "-n", target], check=False)
        out = result.stdout.decode(errors="replace")
        # The only lines of a clean check are the banner and the summary.
        lines = [l for l in out.strip().splitlines() if l.strip()]
        if result.returncode != 0 or len(lines) != 2:
            raise AssertionError("fsck.fat -n reports problems:\n" + out + result.stderr.decode(errors="replace"))
        m = re.search(r"(\d+)/(\d+) clusters", lines[-1])
        return int(m.group(1)), int(m.group(2))

    def host_paths(self):
        out = self.mtools("mdir", "-/", "-b", "::/").stdout.decode()
        return sorted(p[3:] for p in out.splitlines() if p.startswith("::/"))

    def host_read(self, path):
        return self.mtools("mcopy", "-n", "::" + path, "-").stdout

    def free(self):
        free, total, cluster, fs_type = self.fat("free").stdout.split()
        return int(free), int(total), int(cluster), int(fs_type)


def build_tree(img, rng):
    """Writes a tree through the engine; returns {path: content} of its files."""
    files = {}

    def put(path, data):
        img.fat("put", path, stdin=data)
        files[path] = data

    img.fat("mkdir", "/Sub Directory")
    img.fat("mkdir", "/Sub Directory/Nested Folder")
    img.fat("mkdir", "/lib")
    put("/code.py", b'print("Hello World!")\n')
    put("/Sub Directory/Big Random File.bin", rng.randbytes(300 * 1024 + 123))
    put("/Sub Directory/Nested Folder/\u00dcnic\u00f6de \u2603.txt", "snow \u2603\n".encode())
    for i in range(40):  # the directory spans several clusters
        put("/lib/module with a long name %02d.py" % i, ("x = %d\n" % i).encode() * (i + 1))
    put("/to be moved.txt", b"moving\n")
    img.fat("mv", "/to be moved.txt", "/Sub Directory/Nested Folder/moved here.txt")
    files["/Sub Directory/Nested Folder/moved here.txt"] = files.pop("/to be moved.txt")
    put("/doomed.bin", rng.randbytes(20000))
    img.fat("rm", "/doomed.bin")
    del files["/doomed.bin"]
    img.fat("label", "TAVRIX")
    return files


def expected_paths(files):
    paths = set(files)
    for p in files:
        parts = p.split("/")[1:-1]
        for i in range(1, len(parts) + 1):
            paths.add("/" + "/".join(parts[:i]) + "/")
    return sorted(p[1:] for p in paths)


class EngineVolumesPassHostTools(unittest.TestCase):
    """Volumes the engine formats and fills are sound to the host's tools."""

    CASES = [
        ("fat12", ["4096", "fat", "sfd"], 0, 1),
        ("fat12_2k_clusters", ["16000", "fat", "sfd", "au=2048"], 0, 1),
        ("fat16", ["65536", "fat", "sfd"], 0, 2),
        ("fat32", ["140000", "fat32", "sfd"], 0, 3),
        ("partitioned", ["40000", "any"], 63 * 512, 2),
    ]

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="fat-tools-")
        self.addCleanup(shutil.rmtree, self.dir)

    def test_formatted_and_written_volumes(self):
        for name, mkfs, offset, fs_type in self.CASES:
            with self.subTest(volume=name):
                img = Image(os.path.join(self.dir, name + ".img"), offset)
                img.fat("mkfs", *mkfs)
                self.assertEqual(fs_type, img.free()[3])
                img.fsck()
                files = build_tree(img, random.Random(name))
                used, total = img.fsck()
                free, total_ours, cluster, _ = img.free()
                self.assertEqual(total, total_ours)
                self.assertEqual(total - used, free)
                self.assertEqual(expected_paths(files), img.host_paths())
                for path, data in files.items():
                    self.assertEqual(data, img.host_read(path), path)
                self.assertEqual(b'print("Hello World!")\n', img.mtools("mtype", "::/CODE.PY").stdout)
                self.assertIn(b"Volume label is TAVRIX", img.mtools("mlabel", "-s", "::").stdout)

    def test_a_full_volume(self):
        img = Image(os.path.join(self.dir, "full.img"))
        img.fat("mkfs", "4096", "fat", "sfd")
        img.fat("put", "/keep.txt", stdin=b"kept\n")
        free, _, cluster, _ = img.free()
        written = int(img.fat("fill", "/filler.bin").stdout)
        self.assertEqual(free * cluster, written)
        self.assertEqual(0, img.free()[0])
        # A file whose data finds no room: a short write, the volume stays sound.
        result = img.fat("put", "/more.txt", stdin=b"no room", check=False)
        self.assertEqual(b"short 0\n", result.stdout)
        img.fsck()
        self.assertEqual(b"\x5a" * written, img.host_read("/filler.bin"))
        img.fat("rm", "/filler.bin")
        self.assertEqual(free, img.free()[0])
        img.fsck()
        self.assertEqual(b"kept\n", img.host_read("/keep.txt"))


class HostVolumesWorkWithTheEngine(unittest.TestCase):
    """Volumes mkfs.fat makes and mtools fills are read and changed correctly."""

    SIZES_KIB = {12: 4096, 16: 32768, 32: 70000}

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="fat-tools-")
        self.addCleanup(shutil.rmtree, self.dir)

    def host_volume(self, fat_bits, rng):
        img = Image(os.path.join(self.dir, "host%d.img" % fat_bits))
        run([host_tool("mkfs.fat"), "-F", str(fat_bits), "-n", "HOSTVOL", "-C", img.path,
             str(self.SIZES_KIB[fat_bits])])
        files = {}
        img.mtools("mmd", "::/Host Dir")
        img.mtools("mmd", "::/Host Dir/Inner Dir")
        for path, data in [("/Host Dir/Large Host File.dat", rng.randbytes(250 * 1024 + 7)),
                           ("/Host Dir/Inner Dir/MiXeD CaSe.TxT", b"mixed\n"),
                           ("/README.TXT", b"plain short name\n"),
                           ("/Host Dir/stay.txt", b"stay\n")] + [
                ("/Host Dir/numbered file %d.txt" % i, b"n%d\n" % i) for i in range(30)]:
            src = os.path.join(self.dir, "src")
            with open(src, "wb") as f:
                f.write(data)
            img.mtools("mcopy", src, "::" + path)
            files[path] = data
        return img, files

    def test_host_volumes(self):
        for bits in (12, 16, 32):
            with self.subTest(fat=bits):
                rng = random.Random(bits)
                img, files = self.host_volume(bits, rng)
                # Reading: names (with any case), listings and content.
                listing = img.fat("ls", "/host dir").stdout.decode().splitlines()
                names = sorted(line.split(" ", 2)[2].rsplit(" ", 1)[0] for line in listing)
                self.assertEqual(sorted([p.split("/")[-1] for p in files if p.count("/") == 2 and
                                         p.startswith("/Host Dir/")] + ["Inner Dir"]), names)
                for path, data in files.items():
                    self.assertEqual(data, img.fat("cat", path.upper()).stdout, path)
                self.assertIn(b"HOSTVOL", img.fat("label").stdout)
                used_before, total = img.fsck()
                free, total_ours, cluster, _ = img.free()
                self.assertEqual((total, total - used_before), (total_ours, free))
                # Writing: new files in host-made directories, a move across
                # directories, an unlink that frees its clusters.
                new = rng.randbytes(40000)
                img.fat("put", "/Host Dir/Inner Dir/written by the engine.bin", stdin=new)
                files["/Host Dir/Inner Dir/written by the engine.bin"] = new
                img.fat("mv", "/Host Dir/Large Host File.dat", "/Moved Large File.dat")
                files["/Moved Large File.dat"] = files.pop("/Host Dir/Large Host File.dat")
                img.fat("mv", "/Host Dir/Inner Dir", "/Inner Moved")
                for p in [p for p in files if p.startswith("/Host Dir/Inner Dir/")]:
                    files[p.replace("/Host Dir/Inner Dir/", "/Inner Moved/")] = files.pop(p)
                before = img.free()[0]
                img.fat("rm", "/Moved Large File.dat")
                gone = files.pop("/Moved Large File.dat")
                self.assertEqual(before + -(-len(gone) // cluster), img.free()[0])
                used, total = img.fsck()
                self.assertEqual(total - used, img.free()[0])
                self.assertEqual(expected_paths(files), img.host_paths())
                for path, data in files.items():
                    self.assertEqual(data, img.host_read(path), path)
                # Filling it up.
                free, _, cluster, _ = img.free()
                self.assertEqual(free * cluster, int(img.fat("fill", "/fill.bin").stdout))
                img.fsck()
                self.assertEqual(b"stay\n", img.host_read("/Host Dir/stay.txt"))


if __name__ == "__main__":
    harness.main()
