#!/usr/bin/env python3
"""Self-play table of thread counts: the engine on N threads against itself on
one thread (or any two setups), one match per row, through the match runner.

  tools/selfplay_threads.py build/zelvatra [--against 1] [--threads 2,4,8]
      [--tc 2+0.02] [--games 160] [--cores 12] [--option Name=Value ...]
      [--base-option Name=Value ...] [--old other-binary] [--sprt 0,10]

The match runner is copied from MATCH_DIR (default ../shared/match next to
the repository, or $ZELVATRA_MATCH) to /tmp/match and set up with "npm ci"
once. Openings: the Scid ECO lines (Debian's scid-data), 8 plies, colours
swapped. Each row runs as many games at once as fit in --cores, counting
both engines' threads per game, so that the machine is not oversubscribed.
--option applies to the N-thread side, --base-option to the other one;
--old plays the other side with another binary (for an SPRT of a change
at equal threads, use --threads 4 --against 4). Printed per row: games,
W/D/L, Elo with its 95% margin, nodes per second and depth of each side,
and the load average before and after. Standard library plus Node.js 20.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import time

ECO = "/usr/share/scid/data/scid.eco"
RUNNER = "/tmp/match"


def load():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def prepare_runner(source):
    if os.path.exists(os.path.join(RUNNER, "node_modules", "chess.js")):
        return
    if not os.path.isdir(source):
        sys.exit("match runner not found at %s (set --match-dir or $ZELVATRA_MATCH)" % source)
    shutil.rmtree(RUNNER, ignore_errors=True)
    shutil.copytree(source, RUNNER, ignore=shutil.ignore_patterns("node_modules"))
    subprocess.run(["npm", "ci", "--silent"], cwd=RUNNER, check=True)


def play(args, engine, base, threads, logs):
    per_game = threads + args.against
    concurrency = max(1, args.cores // per_game)
    name1, name2 = "T%d" % threads, "base%s-T%d" % ("-old" if args.old else "", args.against)
    cmd = ["node", os.path.join(RUNNER, "match.mjs"),
           "--engine", engine, "--name1", name1,
           "--engine", base, "--name2", name2,
           "--tc", args.tc, "--games", str(args.games), "--concurrency", str(concurrency),
           "--openings-eco", args.eco, "--plies", "8", "--seed", str(args.seed),
           "--logs", os.path.join(logs, "%s-%s" % (name1, name2)),
           "--pgn", os.path.join(logs, "%s-%s.pgn" % (name1, name2))]
    common = ["OwnBook=false", "Ponder=false", "Hash=%d" % args.hash]
    for opt in common + ["Threads=%d" % threads] + args.option:
        cmd += ["--option1", opt]
    for opt in common + ["Threads=%d" % args.against] + args.base_option:
        cmd += ["--option2", opt]
    if args.sprt:
        cmd += ["--sprt=" + args.sprt]  # "=" keeps a negative bound from reading as an option
    before = load()
    start = time.monotonic()
    out = subprocess.run(cmd, stdout=subprocess.PIPE, text=True)
    minutes = (time.monotonic() - start) / 60
    result = None
    for line in out.stdout.splitlines():
        if line.startswith("RESULT "):
            result = json.loads(line[len("RESULT "):])
    with open(os.path.join(logs, "%s-%s.out" % (name1, name2)), "w") as f:
        f.write(out.stdout)
    return result, name1, name2, concurrency, before, load(), minutes


def fmt(value, digits=0):
    return "inf" if value is None else ("%.*f" % (digits, value))


def find(d, *names):
    for name in names:
        if isinstance(d, dict) and name in d:
            return d[name]
    return None


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("engine")
    parser.add_argument("--old", help="binary for the other side (default: the same engine)")
    parser.add_argument("--threads", default="2,4,8")
    parser.add_argument("--against", type=int, default=1)
    parser.add_argument("--tc", default="2+0.02")
    parser.add_argument("--games", type=int, default=160)
    parser.add_argument("--cores", type=int, default=12, help="threads allowed at once over all games")
    # 8 threads fill 64 MB in under a second of search, which costs the
    # many-thread side games at 10+0.1; 256 MB lasts several moves.
    parser.add_argument("--hash", type=int, default=256)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--option", action="append", default=[], help="Name=Value for the N-thread side")
    parser.add_argument("--base-option", action="append", default=[], help="Name=Value for the other side")
    parser.add_argument("--sprt", help="ELO0,ELO1: stop once decided (--games is then the cap)")
    parser.add_argument("--eco", default=ECO)
    parser.add_argument("--match-dir", default=os.environ.get(
        "ZELVATRA_MATCH", os.path.join(here, "..", "..", "shared", "match")))
    parser.add_argument("--logs", default="/tmp/selfplay-threads")
    args = parser.parse_args()
    prepare_runner(os.path.abspath(args.match_dir))
    os.makedirs(args.logs, exist_ok=True)
    engine = os.path.abspath(args.engine)
    base = os.path.abspath(args.old) if args.old else engine

    print("tc %s, hash %d, openings %s (8 plies), cores %d; options %s / base %s"
          % (args.tc, args.hash, os.path.basename(args.eco), args.cores, args.option, args.base_option),
          flush=True)
    print("%-9s %5s %13s %6s %14s %6s %14s %6s %4s %5s  %s"
          % ("match", "games", "W/D/L", "score", "Elo +- 95%", "nps N", "nps base", "dep N", "depB",
             "conc", "load before -> after, minutes"), flush=True)
    for threads in [int(t) for t in args.threads.split(",")]:
        result, name1, name2, conc, before, after, minutes = play(args, engine, base, threads, args.logs)
        if result is None:
            print("T%d: no result; see %s" % (threads, args.logs), flush=True)
            continue
        w, d, l = result["wins"], result["draws"], result["losses"]
        elo, margin = result["elo"], result["eloMargin95"]
        sides = [result["engines"].get(name1, {}), result["engines"].get(name2, {})]
        nps = [s.get("avgNps") for s in sides]
        depth = [s.get("avgDepth") for s in sides]
        faults = sum(s.get(k) or 0 for s in sides for k in ("crash", "illegalMove", "timeForfeit", "noAnswer"))
        sprt = result.get("sprt")
        if sprt:
            sprt = "LLR %.2f (%.2f, %.2f) %s" % (sprt["llr"], sprt["lower"], sprt["upper"],
                                                 sprt.get("decision") or "no decision")
        print("T%d-T%d%s %5d %13s %5.1f%% %6s +- %-5s %6s k %8s k %6s %4s %5d  %s -> %s, %.1f%s%s"
              % (threads, args.against, "o" if args.old else " ", w + d + l, "%d/%d/%d" % (w, d, l),
                 100.0 * (w + d / 2) / max(1, w + d + l), fmt(elo), fmt(margin),
                 fmt(nps[0] and nps[0] / 1000), fmt(nps[1] and nps[1] / 1000),
                 fmt(depth[0], 1), fmt(depth[1], 1), conc, before, after, minutes,
                 ("  faults %d" % faults) if faults else "", ("  sprt " + sprt) if sprt else ""), flush=True)


if __name__ == "__main__":
    main()
