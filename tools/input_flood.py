#!/usr/bin/env python3
"""How the engine holds its limits while input floods in, and how fast it
reads input with no search running. Prints figures; asserts nothing.

    tools/input_flood.py ENGINE [--rss-seconds N] [--skip-rss]
    tools/input_flood.py ENGINE --line FILE [--rounds N]


Cases: a timed, a move-time and an infinite search, each with megabytes of
lines written behind its "go" (as a stuck front end would), the time from
writing "go" to "bestmove" and the search's own last reported time; the
resident memory of an infinite search fed lines for some seconds; one line of
100 MB; and the reading rate of "isready" lines between searches. With
--line, only the time one line (the first of FILE, say a long "position ...
moves" line) adds to the round trip of an "isready": the median over rounds.
ENGINE may be a launcher, such as the Windows build's zelvatra-wine.
"""

import argparse
import os
import select
import subprocess
import sys
import threading
import time

HEADER = b"uci\nsetoption name Threads value 1\nposition startpos\n"


def set_threads(threads):
    global HEADER
    HEADER = b"uci\nsetoption name Threads value %d\nposition startpos\n" % threads


def start(engine):
    return subprocess.Popen([engine], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, bufsize=0)


def writer(proc, chunks, close=True):
    """Writes the chunks; the input stays open unless close (its end would
    count as "quit")."""
    try:
        for chunk in chunks:
            proc.stdin.write(chunk)
        if close:
            proc.stdin.close()
    except (BrokenPipeError, OSError):
        pass


def flood(line, total_bytes, block=1 << 16):
    """As many whole copies of line as total_bytes holds, in blocks."""
    if not total_bytes:
        return
    left = total_bytes // len(line)
    per_block = max(1, block // len(line))
    while left > 0:
        n = min(left, per_block)
        yield line * n
        left -= n


class Reader:
    """Reads the engine's output in a thread, noting when each line of
    interest came."""

    def __init__(self, proc):
        self.proc = proc
        self.lines = []
        self.readyok = 0
        self.bestmove_at = None
        self.last_info_time = None
        self.last_info_nodes = None
        self.infos = []
        self.done = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        buf = b""
        fd = self.proc.stdout.fileno()
        while True:
            chunk = os.read(fd, 1 << 16)
            if not chunk:
                break
            buf += chunk
            *complete, buf = buf.split(b"\n")
            now = time.monotonic()
            for raw in complete:
                if raw == b"readyok":
                    self.readyok += 1
                    continue
                text = raw.decode(errors="replace")
                if text.startswith("bestmove") and self.bestmove_at is None:
                    self.bestmove_at = now
                elif text.startswith("info string"):
                    self.infos.append(text[:200])
                elif text.startswith("info") and " time " in text:
                    words = text.split()
                    if self.bestmove_at is None:
                        self.last_info_time = int(words[words.index("time") + 1])
                        if "nodes" in words:
                            self.last_info_nodes = int(words[words.index("nodes") + 1])
                elif len(self.lines) < 50 and not text.startswith(("option", "id ", "uciok")):
                    self.lines.append(text[:120])
        self.done.set()


def search_case(engine, go, line, total_bytes, timeout, after=b""):
    proc = start(engine)
    reader = Reader(proc)
    proc.stdin.write(HEADER + b"isready\n")
    deadline = time.monotonic() + 20
    while reader.readyok < 1 and time.monotonic() < deadline:
        time.sleep(0.01)
    reader.readyok = 0
    go_at = time.monotonic()
    proc.stdin.write(go + b"\n")
    chunks = list(flood(line, total_bytes)) + ([after] if after else [])
    t = threading.Thread(target=writer, args=(proc, chunks, False), daemon=True)
    t.start()
    end = time.monotonic() + timeout
    while reader.bestmove_at is None and time.monotonic() < end:
        time.sleep(0.005)
    wall = None if reader.bestmove_at is None else (reader.bestmove_at - go_at) * 1000
    # The rest of the flood goes to the command loop, then "quit".
    t.join(timeout)
    writer(proc, [b"quit\n"])
    reader.done.wait(timeout)
    if proc.poll() is None:
        proc.kill()
    proc.wait()
    return wall, reader


def rss_case(engine, seconds):
    proc = start(engine)
    reader = Reader(proc)
    proc.stdin.write(HEADER + b"go infinite\n")
    line = b"setoption name Hash value 16\n"
    stop = threading.Event()
    sent = [0]

    def feed():
        data = line * 2000
        try:
            while not stop.is_set():
                proc.stdin.write(data)
                sent[0] += len(data)
        except (BrokenPipeError, OSError):
            pass

    t = threading.Thread(target=feed, daemon=True)
    time.sleep(0.5)
    rss_before = rss_kb(proc.pid)
    t.start()
    peak = rss_before
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        time.sleep(0.25)
        peak = max(peak, rss_kb(proc.pid))
    stop.set()
    t.join(10)
    proc.stdin.write(b"stop\nquit\n")
    proc.stdin.close()
    reader.done.wait(60)
    proc.wait()
    return rss_before, peak, sent[0], reader


def rss_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        for row in f:
            if row.startswith("VmRSS:"):
                return int(row.split()[1])
    return 0


def long_line_case(engine, size):
    proc = start(engine)
    reader = Reader(proc)
    proc.stdin.write(HEADER + b"isready\n")
    while reader.readyok < 1:
        time.sleep(0.01)
    begin = time.monotonic()
    t = threading.Thread(target=writer, args=(proc, [b"x" * size + b"\nisready\n", b"quit\n"]), daemon=True)
    t.start()
    peak = 0
    while reader.readyok < 2 and proc.poll() is None and time.monotonic() - begin < 120:
        peak = max(peak, rss_kb(proc.pid))
        time.sleep(0.02)
    took = time.monotonic() - begin
    reader.done.wait(60)
    proc.wait()
    return took, peak, reader


def read_rate(engine, megabytes):
    size = megabytes << 20
    proc = start(engine)
    reader = Reader(proc)
    begin = time.monotonic()
    writer(proc, flood(b"isready\n", size))
    reader.done.wait(300)
    took = time.monotonic() - begin
    proc.wait()
    return reader.readyok, took, size / took / (1 << 20)


def line_cost(engine, line, rounds):
    proc = start(engine)
    out = proc.stdout

    def round_trip(data):
        begin = time.monotonic()
        proc.stdin.write(data + b"isready\n")
        while out.readline().strip() != b"readyok":
            pass
        return time.monotonic() - begin

    round_trip(HEADER)
    alone, with_line = [], []
    for _ in range(rounds):
        alone.append(round_trip(b""))
        with_line.append(round_trip(line))
    proc.stdin.write(b"quit\n")
    proc.stdin.close()
    proc.wait()
    alone.sort()
    with_line.sort()
    return alone[rounds // 2] * 1000, with_line[rounds // 2] * 1000


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--line", help="a file whose first line is timed alone")
    parser.add_argument("--rounds", type=int, default=21)
    parser.add_argument("engine")
    parser.add_argument("--rss-seconds", type=float, default=20)
    parser.add_argument("--skip-rss", action="store_true")
    parser.add_argument("--rate-mb", type=int, default=50)
    parser.add_argument("--timeout", type=float, default=60)
    parser.add_argument("--threads", type=int, default=1)
    parser.add_argument("--searches-only", action="store_true")
    parser.add_argument("--repeat", type=int, default=1, help="runs of each search case")
    args = parser.parse_args()
    set_threads(args.threads)

    print("load before:", open("/proc/loadavg").read().strip(), "threads", args.threads)
    if args.line:
        with open(args.line, "rb") as f:
            line = f.readline()
        alone, with_line = line_cost(args.engine, line, args.rounds)
        print(f"isready round trip {alone:.2f} ms; with the {len(line)}-byte line before it {with_line:.2f} ms: "
              f"the line adds {with_line - alone:.2f} ms (medians of {args.rounds})")
        print("load after:", open("/proc/loadavg").read().strip())
        return
    setoption = b"setoption name Hash value 16\n"
    cases = [
        ("go wtime 1000 btime 1000", b"", 0),
        ("go movetime 500", b"", 0),
        ("go wtime 1000 btime 1000", setoption, 180000 * len(setoption)),
        ("go movetime 500", setoption, 5 << 20),
        ("go movetime 500", b"isready\n", 5 << 20),
        ("go movetime 500", b"position startpos moves e2e4 e7e5 g1f3\n", 5 << 20),
        ("go infinite, then stop", setoption, 5 << 20),
    ]
    print(f"{'search':28} {'flood line':40} {'MB':>5} {'go->bestmove ms':>16} {'last info time':>15} "
          f"{'nodes':>9} readyok")
    for go, line, total in [case for case in cases for _ in range(args.repeat)]:
        command, _, then = go.partition(", then ")
        after = (then + "\n").encode() if then else b""
        wall, reader = search_case(args.engine, command.encode(), line, total, args.timeout, after)
        shown = line.decode().strip()[:40]
        wall_text = "none" if wall is None else f"{wall:.0f}"
        print(f"{go:28} {shown:40} {total / (1 << 20):5.1f} {wall_text:>16} {str(reader.last_info_time):>15} "
              f"{str(reader.last_info_nodes):>9} {reader.readyok}")
        for info in reader.infos[:3]:
            print("   ", info)
        sys.stdout.flush()
    if args.searches_only:
        print("load after:", open("/proc/loadavg").read().strip())
        return

    if not args.skip_rss:
        before, peak, sent, reader = rss_case(args.engine, args.rss_seconds)
        print(f"go infinite fed {sent / (1 << 20):.0f} MB of setoption lines in {args.rss_seconds:.0f} s: "
              f"RSS {before / 1024:.1f} MB before, peak {peak / 1024:.1f} MB")
        for info in reader.infos[:3]:
            print("   ", info)

    took, peak, reader = long_line_case(args.engine, 100 << 20)
    print(f"one 100 MB line then isready: readyok after {took:.2f} s, peak RSS {peak / 1024:.1f} MB, "
          f"other output {reader.lines[:2] + reader.infos[:2]}")

    count, took, rate = read_rate(args.engine, args.rate_mb)
    print(f"{args.rate_mb} MB of isready with no search: {count} readyok in {took:.2f} s, {rate:.1f} MB/s")
    print("load after:", open("/proc/loadavg").read().strip())


if __name__ == "__main__":
    main()
