"""Drives the simulated board as a host computer would: the console over pipes,
the control channel over its Unix socket, the process's CPU time from /proc.

Every system test is a unittest module run as
    python3 tests/system/test_<name>.py --sim build/<variant>/tavrix-sim
"""

import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

# Line clear the supervisor writes before its own lines.
LINE_CLEAR = b"\x1b[2K\x1b[0G"
# Terminal-title sequences (the status bar) arrive whenever the bar updates.
_TITLE = re.compile(rb"\x1b\]0;.*?\x1b\\", re.S)

_SIM = None


def sim_path():
    return _SIM


def main():
    """Takes --sim PATH off the command line and runs the module's tests."""
    global _SIM
    argv = list(sys.argv)
    if "--sim" not in argv or argv.index("--sim") + 1 >= len(argv):
        sys.exit("usage: %s --sim PATH [unittest options]" % argv[0])
    i = argv.index("--sim")
    _SIM = os.path.abspath(argv[i + 1])
    del argv[i:i + 2]
    unittest.main(argv=argv, verbosity=2)


def strip_titles(data):
    return _TITLE.sub(b"", data)


class Board:
    """One run of tavrix-sim with its console on pipes and a control socket.

    Use as a context manager; the process is stopped on exit, whatever happened.
    """

    def __init__(self, *args, boot_timeout=30.0, host_connected=True):
        """`host_connected` False starts the board with its console input
        already at end (no host holds the serial port open)."""
        self._dir = tempfile.TemporaryDirectory(prefix="tavrix-sys-")
        self.control_path = os.path.join(self._dir.name, "control")
        self.kernel_log = os.path.join(self._dir.name, "kernel.log")
        self.boot_timeout = boot_timeout
        env = dict(os.environ)
        env.setdefault("ASAN_OPTIONS", "detect_stack_use_after_return=0")
        self.proc = subprocess.Popen(
            [sim_path(), "--control", self.control_path, "--kernel-log", self.kernel_log] + list(args),
            stdin=subprocess.PIPE if host_connected else subprocess.DEVNULL,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            cwd=self._dir.name, env=env)
        self._output = bytearray()
        self._stderr = bytearray()
        self._cond = threading.Condition()
        self._eof = False
        self._threads = [threading.Thread(target=self._pump, args=(self.proc.stdout, self._output, True), daemon=True),
                         threading.Thread(target=self._pump, args=(self.proc.stderr, self._stderr, False), daemon=True)]
        for t in self._threads:
            t.start()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()

    def wait_for_led_pulses(self, count, timeout=None):
        """The LED record once it holds at least `count` lit periods."""
        timeout = self.boot_timeout if timeout is None else timeout
        deadline = time.monotonic() + timeout
        while True:
            changes = self.led_changes()
            if len(pulses(changes)) >= count:
                return changes
            if time.monotonic() > deadline:
                raise AssertionError("LED showed only %r\n%s" % (changes, self.diagnostics()))
            time.sleep(0.05)

    def _pump(self, stream, sink, is_console):
        while True:
            chunk = os.read(stream.fileno(), 65536)
            with self._cond:
                if not chunk:
                    if is_console:
                        self._eof = True
                    self._cond.notify_all()
                    return
                sink.extend(chunk)
                self._cond.notify_all()

    # ---- console -------------------------------------------------------------

    def output(self):
        with self._cond:
            return bytes(self._output)

    def read_until(self, marker, timeout=None, since=0):
        """All console output up to and including the first `marker` that
        starts at or after offset `since`."""
        timeout = self.boot_timeout if timeout is None else timeout
        deadline = time.monotonic() + timeout
        with self._cond:
            while True:
                at = self._output.find(marker, since)
                if at >= 0:
                    return bytes(self._output[:at + len(marker)])
                remaining = deadline - time.monotonic()
                if remaining <= 0 or self._eof:
                    raise AssertionError("console never showed %r within %.1f s; it showed:\n%r\n%s"
                                         % (marker, timeout, bytes(self._output), self.diagnostics()))
                self._cond.wait(remaining)

    def write(self, data):
        self.proc.stdin.write(data)
        self.proc.stdin.flush()

    def close_console(self):
        """The host goes away: the board sees DTR drop."""
        self.proc.stdin.close()

    # ---- control channel -----------------------------------------------------

    def control(self, request, timeout=10.0):
        """Sends one request; returns its data lines. Raises on an error answer."""
        deadline = time.monotonic() + timeout
        while True:
            try:
                sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                sock.settimeout(timeout)
                sock.connect(self.control_path)
                break
            except (FileNotFoundError, ConnectionRefusedError):
                sock.close()
                if time.monotonic() > deadline or self.proc.poll() is not None:
                    raise AssertionError("no control channel at %s\n%s" % (self.control_path, self.diagnostics()))
                time.sleep(0.05)
        with sock:
            sock.sendall(request.encode() + b"\n")
            data = b""
            while True:
                lines = data.decode().split("\n")
                for i, line in enumerate(lines[:-1]):
                    if line == "ok":
                        return lines[:i]
                    if line.startswith("error:"):
                        raise AssertionError("control request %r failed: %s" % (request, line))
                chunk = sock.recv(65536)
                if not chunk:
                    raise AssertionError("control channel closed during %r" % request)
                data += chunk

    def time_ms(self):
        return float(self.control("time")[0])

    def led_changes(self):
        """[(ms, level)] for every recorded change of the status LED, oldest first."""
        return [(float(ms), int(level)) for ms, level in (line.split() for line in self.control("led"))]

    # ---- process ---------------------------------------------------------------

    def cpu_seconds(self):
        """User plus system CPU time the process has used so far."""
        with open("/proc/%d/stat" % self.proc.pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        # Fields after the command name start at field 3 (state); utime and
        # stime are fields 14 and 15.
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def diagnostics(self):
        try:
            with open(self.kernel_log, "rb") as f:
                kernel = f.read()
        except OSError:
            kernel = b""
        with self._cond:
            err = bytes(self._stderr)
        return "kernel log:\n%s\nstderr:\n%s" % (kernel.decode(errors="replace"), err.decode(errors="replace"))

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        if self.proc.stdin is not None:
            try:
                self.proc.stdin.close()
            except (OSError, ValueError):
                pass
        for t in self._threads:
            t.join(5)
        self.proc.stdout.close()
        self.proc.stderr.close()
        self._dir.cleanup()


def pulses(changes):
    """[(on_ms, duration_ms)] of every lit period in an LED record."""
    result = []
    lit_since = None
    for ms, level in changes:
        if level and lit_since is None:
            lit_since = ms
        elif not level and lit_since is not None:
            result.append((lit_since, ms - lit_since))
            lit_since = None
    return result
