"""Drives the engine binary through its standard input and output.

Every read has a deadline, so an engine that hangs or stays silent fails the
test instead of stalling the run. Test scripts call main(), which takes the
binary path from argv[1] and hands the rest to unittest.
"""

import os
import select
import subprocess
import sys
import time
import unittest

ENGINE = None
DEFAULT_TIMEOUT = 20.0  # generous: sanitizer builds are slow; never a timing check

# The Windows build's tests run the same scripts under Wine, the engine
# started through a launcher and an input relay (tests/windows/relay.cpp).
WINDOWS = os.environ.get("ZELVATRA_TEST_SYSTEM") == "windows"
# How the engine joins a directory and a file name.
ENGINE_SEP = "\\" if WINDOWS else "/"


def default_gaviota_path():
    """The "GaviotaTbPath" default: Debian's tables on Linux, the gtb folder
    beside the executable on Windows (the launcher lies beside it; Wine's Z:
    is the Linux root)."""
    if WINDOWS:
        return "Z:" + os.path.dirname(ENGINE).replace("/", "\\") + "\\gtb"
    return "/usr/share/gaviotatb/gtb4"


class EngineError(AssertionError):
    pass


class Engine:
    """One running engine process, spoken to line by line."""

    def __init__(self, args=(), path=None):
        self.path = path or ENGINE
        self.proc = subprocess.Popen([self.path, *args], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     bufsize=0)
        self._buffer = b""
        self._eof = False

    # --- writing -------------------------------------------------------
    def send(self, line):
        """Sends one line; str or bytes, a line feed is appended."""
        if isinstance(line, str):
            line = line.encode("utf-8", "surrogateescape")
        self.send_raw(line + b"\n")

    def send_raw(self, data):
        try:
            self.proc.stdin.write(data)
            self.proc.stdin.flush()
        except BrokenPipeError:
            raise EngineError("engine closed its input")

    # --- reading -------------------------------------------------------
    def _fill(self, deadline):
        """Reads whatever is available before the deadline; False on timeout."""
        remaining = deadline - _now()
        if remaining <= 0:
            return False
        ready, _, _ = select.select([self.proc.stdout], [], [], remaining)
        if not ready:
            return False
        chunk = os.read(self.proc.stdout.fileno(), 65536)
        if not chunk:
            self._eof = True
        self._buffer += chunk
        return True

    def read_line_bytes(self, timeout=DEFAULT_TIMEOUT):
        """The next output line without its line feed; raises on timeout or end."""
        deadline = _now() + timeout
        while b"\n" not in self._buffer:
            if self._eof:
                raise EngineError("engine output ended; pending %r; %s" % (self._buffer[:200], self.status()))
            if not self._fill(deadline):
                raise EngineError("no output line within %.1f s; pending %r; %s"
                                  % (timeout, self._buffer[:200], self.status()))
        line, self._buffer = self._buffer.split(b"\n", 1)
        return line

    def read_line(self, timeout=DEFAULT_TIMEOUT):
        return self.read_line_bytes(timeout).decode("utf-8", "surrogateescape")

    def expect_line(self, expected, timeout=DEFAULT_TIMEOUT):
        """Reads one line and checks it equals `expected` (str or bytes)."""
        if isinstance(expected, bytes):
            line = self.read_line_bytes(timeout)
        else:
            line = self.read_line(timeout)
        if line != expected:
            raise EngineError("expected %r, got %r" % (expected[:300], line[:300]))
        return line

    def read_until(self, prefix, timeout=DEFAULT_TIMEOUT):
        """Lines up to and including the first one starting with `prefix`."""
        deadline = _now() + timeout
        lines = []
        while True:
            line = self.read_line(max(deadline - _now(), 0.001))
            lines.append(line)
            if line.startswith(prefix):
                return lines

    def read_until_counting(self, prefix, counted, timeout=DEFAULT_TIMEOUT):
        """read_until for floods of output: lines equal to `counted` (bytes)
        are counted, not kept. Returns (count, the other lines, as str)."""
        deadline = _now() + timeout
        count, kept = 0, []
        marker = prefix.encode("utf-8", "surrogateescape")
        while True:
            head, sep, rest = self._buffer.rpartition(b"\n")
            lines = head.split(b"\n") if sep else []
            for i, line in enumerate(lines):
                if line == counted:
                    count += 1
                    continue
                kept.append(line.decode("utf-8", "surrogateescape"))
                if line.startswith(marker):
                    self._buffer = b"".join(l + b"\n" for l in lines[i + 1:]) + rest
                    return count, kept
            self._buffer = rest
            if self._eof:
                raise EngineError("engine output ended before %r; %s" % (prefix, self.status()))
            if not self._fill(deadline):
                raise EngineError("no %r within %.1f s" % (prefix, timeout))

    def sync(self):
        """Lines printed before the reply to an "isready" sent now."""
        self.send("isready")
        return self.read_until("readyok")[:-1]

    def read_errors(self):
        """What the engine has written to standard error so far, taken
        without waiting; until then the pipe is left unread, as by a GUI."""
        fd = self.proc.stderr.fileno()
        os.set_blocking(fd, False)
        data = b""
        try:
            while True:
                chunk = os.read(fd, 65536)
                if not chunk:
                    break
                data += chunk
        except BlockingIOError:
            pass
        finally:
            os.set_blocking(fd, True)
        return data

    def status(self):
        """For error messages: the exit status of the process we started
        (after an end of output it gets a moment to exit) and what it wrote
        on its standard error, as far as the pipe holds data (under Wine the
        server it started keeps the pipe open)."""
        try:
            code = self.proc.wait(2.0 if self._eof else 0.01)
            state = "exit status %d" % code
        except subprocess.TimeoutExpired:
            state = "still running"
        try:
            errors = self.read_errors()
        except (OSError, ValueError):
            errors = b""
        return "%s; stderr %r" % (state, errors[:4000])

    # --- ending --------------------------------------------------------
    def close_and_wait(self, exit_code=0, timeout=DEFAULT_TIMEOUT):
        """Closes the engine's input, collects the rest of its output and
        checks the exit code. Returns the remaining output lines."""
        try:
            self.proc.stdin.close()
        except BrokenPipeError:
            pass
        deadline = _now() + timeout
        while not self._eof:
            if not self._fill(deadline):
                self.kill()
                raise EngineError("engine did not finish within %.1f s" % timeout)
        try:
            code = self.proc.wait(max(deadline - _now(), 0.1))
        except subprocess.TimeoutExpired:
            self.kill()
            raise EngineError("engine did not exit within %.1f s" % timeout)
        self.proc.stdout.close()
        if code != exit_code:
            raise EngineError("exit code %d, expected %d; %s" % (code, exit_code, self.status()))
        self.proc.stderr.close()
        rest = self._buffer.decode("utf-8", "surrogateescape")
        self._buffer = b""
        if rest.endswith("\n"):
            rest = rest[:-1]
        return rest.split("\n") if rest else []

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.kill()
        for stream in (self.proc.stdin, self.proc.stdout, self.proc.stderr):
            try:
                stream.close()
            except (BrokenPipeError, ValueError):
                pass
        return False


# A tablebase directory no machine has: results that must not depend on the
# installed tables are searched without any.
NO_TABLEBASES = ";"


def start_without_book(options=()):
    """An engine past its banner, with no book, no tablebases and the given
    (name, value) options (which may name tablebases after all); one thread
    unless they say otherwise, so that tests run side by side do not each
    start a full set of spinning threads."""
    engine = Engine()
    try:
        engine.read_line()  # the banner
    except EngineError:
        engine.__exit__(None, None, None)
        raise
    engine.send("setoption name OwnBook value false")
    engine.send("setoption name GaviotaTbPath value " + NO_TABLEBASES)
    if not any(name == "Threads" for name, _ in options):
        engine.send("setoption name Threads value 1")
    for name, value in options:
        engine.send("setoption name %s value %s" % (name, value))
    return engine


def fen_after(engine, position, moves):
    """The diagram's FEN after playing moves; the position command refuses
    an illegal move, so the FEN shows whether it was played."""
    if moves:
        position += (" " if " moves " in position else " moves ") + " ".join(moves)
    engine.send(position)
    engine.send("d")
    fen = None
    for line in engine.read_until("Fen is: "):
        if line.startswith("Fen is: "):
            fen = line[len("Fen is: "):]
    engine.sync()
    return fen


def run(args=(), input_bytes=b"", timeout=DEFAULT_TIMEOUT):
    """Runs the engine to completion; returns the CompletedProcess (bytes)."""
    return subprocess.run([ENGINE, *args], input=input_bytes, capture_output=True,
                          timeout=timeout)


def _now():
    return time.monotonic()


def main():
    """Entry for test scripts: argv[1] is the engine binary."""
    global ENGINE
    if len(sys.argv) < 2:
        sys.exit("usage: %s path/to/zelvatra [unittest args]" % sys.argv[0])
    ENGINE = os.path.abspath(sys.argv[1])
    unittest.main(argv=[sys.argv[0], *sys.argv[2:]])
