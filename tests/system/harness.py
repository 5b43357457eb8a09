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
# The flash fails its first operation, so the board finds no drive and starts
# in safe mode.
NO_DRIVE = {"TAVRIX_FLASH_FAIL_AT": "1"}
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

    def __init__(self, *args, boot_timeout=30.0, host_connected=True, serial_pty=False, open_pty=True, env=None):
        """`host_connected` False starts the board with its console input
        already at end (no host holds the serial port open). `serial_pty`
        serves the console on a pseudo-terminal, which this host opens (and
        may close and open again: close_console, open_console), unless
        `open_pty` is False: then another program is to be the host. `env`
        adds environment variables (NO_DRIVE: the drive cannot be set up)."""
        self._dir = tempfile.TemporaryDirectory(prefix="tavrix-sys-")
        self.control_path = os.path.join(self._dir.name, "control")
        self.kernel_log = os.path.join(self._dir.name, "kernel.log")
        self.boot_timeout = boot_timeout
        extra = env or {}
        env = dict(os.environ)
        env.setdefault("ASAN_OPTIONS", "detect_stack_use_after_return=0")
        env.update(extra)
        self.pty_path = None
        self._pty = None
        if serial_pty:
            args = ("--serial", "pty") + tuple(args)
        self.proc = subprocess.Popen(
            [sim_path(), "--control", self.control_path, "--kernel-log", self.kernel_log] + list(args),
            stdin=subprocess.PIPE if host_connected else subprocess.DEVNULL,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            cwd=self._dir.name, env=env)
        self._output = bytearray()
        self.cursor = 0
        self._stderr = bytearray()
        self._cond = threading.Condition()
        self._eof = False
        self._stdout = bytearray()
        out_sink = self._stdout if serial_pty else self._output
        self._threads = [threading.Thread(target=self._pump, args=(self.proc.stdout.fileno(), out_sink, not serial_pty),
                                          daemon=True),
                         threading.Thread(target=self._pump, args=(self.proc.stderr.fileno(), self._stderr, False),
                                          daemon=True)]
        for t in self._threads:
            t.start()
        if serial_pty:
            self.pty_path = self._pty_path_from_stdout()
            if open_pty:
                self.open_console()

    def _pty_path_from_stdout(self):
        deadline = time.monotonic() + self.boot_timeout
        with self._cond:
            while True:
                m = re.search(rb"tavrix-sim: console on (\S+)\n", self._stdout)
                if m:
                    return m.group(1).decode()
                if time.monotonic() > deadline or self.proc.poll() is not None:
                    raise AssertionError("no pseudo-terminal announced\n%s" % self.diagnostics())
                self._cond.wait(0.1)

    def open_console(self):
        """A host opens the pseudo-terminal (raw, no echo)."""
        import termios, tty
        self._pty = os.open(self.pty_path, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(self._pty, termios.TCSANOW)
        self._eof = False
        self._pty_stop = threading.Event()
        self._pty_thread = threading.Thread(target=self._pump_pty, args=(self._pty, self._pty_stop), daemon=True)
        self._pty_thread.start()

    def _pump_pty(self, fd, stop):
        import select
        while not stop.is_set():
            ready, _, _ = select.select([fd], [], [], 0.05)
            if not ready:
                continue
            try:
                chunk = os.read(fd, 65536)
            except OSError:
                chunk = b""
            with self._cond:
                if chunk:
                    self._output.extend(chunk)
                self._cond.notify_all()
            if not chunk:
                return

    def _close_pty(self):
        self._pty_stop.set()
        self._pty_thread.join(5)
        os.close(self._pty)
        self._pty = None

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

    def _pump(self, fd, sink, is_console):
        while True:
            try:
                chunk = os.read(fd, 65536)
            except OSError:
                chunk = b""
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
        if self.pty_path is not None:
            while data:
                data = data[os.write(self._pty, data):]
            return
        self.proc.stdin.write(data)
        self.proc.stdin.flush()

    def exchange(self, data, until, timeout=None):
        """Sends `data`; returns the console output it caused, up to and
        including the first `until` after it, status-bar titles removed.
        What follows `until` is left for expect()."""
        start = len(self.output())
        self.write(data)
        upto = self.read_until(until, timeout=timeout, since=start)
        self.cursor = len(upto)
        return strip_titles(upto[start:])

    def expect(self, expected, timeout=5.0):
        """The next len(expected) bytes of console output after the last
        exchange or expect (fewer if they do not arrive within `timeout`).
        Titles are not removed: none are sent while a prompt runs."""
        deadline = time.monotonic() + timeout
        with self._cond:
            while len(self._output) - self.cursor < len(expected):
                remaining = deadline - time.monotonic()
                if remaining <= 0 or self._eof:
                    break
                self._cond.wait(remaining)
            got = bytes(self._output[self.cursor:self.cursor + len(expected)])
        self.cursor += len(got)
        return got

    def enter_prompt(self):
        """From the wait after start-up, a key opens the friendly prompt;
        returns what the prompt printed up to its first ">>> "."""
        self.read_until(b"Press any key to enter the REPL. Use CTRL-D to reload.\r\n")
        return self.exchange(b"\r", b">>> ")

    def close_console(self):
        """The host goes away: the board sees DTR drop."""
        if self.pty_path is not None:
            self._close_pty()
            return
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
        if self._pty is not None:
            self._close_pty()
        for t in self._threads:
            t.join(5)
        self.proc.stdout.close()
        self.proc.stderr.close()
        self._dir.cleanup()


class TmuxScreen:
    """For a test case that runs a program in the tmux session "board" on a
    tmux server of its own (named by self.socket) and reads its screen."""

    def tmux(self, *args):
        return subprocess.run(["tmux", "-L", self.socket] + list(args), check=True, capture_output=True,
                              text=True).stdout

    def screen(self):
        return [line.rstrip() for line in self.tmux("capture-pane", "-p", "-t", "board").split("\n")]

    def wait_for_screen(self, test, what, timeout=20.0):
        deadline = time.monotonic() + timeout
        while True:
            lines = self.screen()
            if test(lines):
                return lines
            if time.monotonic() > deadline:
                self.fail("the screen never showed %s:\n%s" % (what, "\n".join(lines)))
            time.sleep(0.1)

    def wait_for_line(self, text):
        return self.wait_for_screen(lambda lines: text in lines, repr(text))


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
