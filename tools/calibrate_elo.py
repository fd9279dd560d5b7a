#!/usr/bin/env python3
"""Calibration of the limited strengths ("UCI_LimitStrength", "UCI_Elo"):
each level plays the level a step below it, and the top level plays full
strength, through the match runner at one time control. Printed per step:
the nominal difference next to the measured one with its 95% margin, the
games and W/D/L, time forfeits, and the load average before and after.

  tools/calibrate_elo.py build/zelvatra [--levels 1200,2000,2800] [--step 200]
      [--full] [--top 2800] [--full-elo 3000] [--tc 10+0.1] [--games 200]
      [--concurrency 3] [--no-adjudicate]

--levels names the upper level of each step (each plays level - step);
--full adds the top level against full strength, whose nominal rating is
--full-elo (one thread at 10+0.1 is the anchor, about 3000). Both sides run
one thread without book or pondering. The match runner is copied from
MATCH_DIR (default ../shared/match next to the repository, or
$ZELVATRA_MATCH) to /tmp/match and set up with "npm ci" once. Openings: the
Scid ECO lines (Debian's scid-data), 8 plies, colours swapped. Games are
adjudicated (resignation at 10 pawns, quiet draws after move 40) unless
--no-adjudicate. Run it under "taskset" to keep it on its processors.
Standard library plus Node.js 20.
"""

import argparse
import json
import os
import subprocess
import sys
import time

# The runner set-up and the load reading are the thread matches' own.
from selfplay_threads import ECO, RUNNER, load, prepare_runner  # noqa: E402


def side_options(elo, hash_mb):
    options = ["OwnBook=false", "Ponder=false", "Threads=1", "Hash=%d" % hash_mb]
    if elo is None:
        return options + ["UCI_LimitStrength=false"]
    return options + ["UCI_LimitStrength=true", "UCI_Elo=%d" % elo]


def play(args, engine, upper, lower):
    """upper None is full strength."""
    name1 = "full" if upper is None else "elo%d" % upper
    name2 = "elo%d" % lower
    cmd = ["node", os.path.join(RUNNER, "match.mjs"),
           "--engine", engine, "--name1", name1,
           "--engine", engine, "--name2", name2,
           "--tc", args.tc, "--games", str(args.games), "--concurrency", str(args.concurrency),
           "--openings-eco", args.eco, "--plies", "8", "--seed", str(args.seed),
           "--logs", os.path.join(args.logs, "%s-%s" % (name1, name2)),
           "--pgn", os.path.join(args.logs, "%s-%s.pgn" % (name1, name2))]
    if args.adjudicate:
        cmd.append("--adjudicate")
    for opt in side_options(upper, args.hash):
        cmd += ["--option1", opt]
    for opt in side_options(lower, args.hash):
        cmd += ["--option2", opt]
    before = load()
    start = time.monotonic()
    out = subprocess.run(cmd, stdout=subprocess.PIPE, text=True)
    minutes = (time.monotonic() - start) / 60
    with open(os.path.join(args.logs, "%s-%s.out" % (name1, name2)), "w") as f:
        f.write(out.stdout)
    result = None
    for line in out.stdout.splitlines():
        if line.startswith("RESULT "):
            result = json.loads(line[len("RESULT "):])
    return result, name1, name2, before, load(), minutes


def fmt(value):
    return "inf" if value is None else "%.0f" % value


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("engine")
    parser.add_argument("--levels", default="1200,2000,2800", help="upper level of each step")
    parser.add_argument("--step", type=int, default=200)
    parser.add_argument("--full", action="store_true", help="also the top level against full strength")
    parser.add_argument("--top", type=int, default=2800, help="the top level, for --full")
    parser.add_argument("--full-elo", type=int, default=3000, help="nominal rating of full strength")
    parser.add_argument("--tc", default="10+0.1")
    parser.add_argument("--games", type=int, default=200)
    parser.add_argument("--concurrency", type=int, default=3)
    parser.add_argument("--hash", type=int, default=16)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--no-adjudicate", dest="adjudicate", action="store_false")
    parser.add_argument("--eco", default=ECO)
    parser.add_argument("--match-dir", default=os.environ.get(
        "ZELVATRA_MATCH", os.path.join(here, "..", "..", "shared", "match")))
    parser.add_argument("--logs", default="/tmp/calibrate-elo")
    args = parser.parse_args()
    prepare_runner(os.path.abspath(args.match_dir))
    os.makedirs(args.logs, exist_ok=True)
    engine = os.path.abspath(args.engine)

    steps = [(int(level), int(level) - args.step) for level in args.levels.split(",") if level]
    if args.full:
        steps.append((None, args.top))

    print("tc %s, %d games a step, %d at once, hash %d, openings %s (8 plies)%s"
          % (args.tc, args.games, args.concurrency, args.hash, os.path.basename(args.eco),
             ", adjudicated" if args.adjudicate else ""), flush=True)
    print("%-15s %7s %15s %6s %13s %6s %4s  %s"
          % ("step", "nominal", "measured +- 95%", "games", "W/D/L", "score", "tf", "load before -> after, minutes"),
          flush=True)
    for upper, lower in steps:
        result, name1, name2, before, after, minutes = play(args, engine, upper, lower)
        if result is None:
            print("%s-%s: no result; see %s" % (name1, name2, args.logs), flush=True)
            continue
        w, d, l = result["wins"], result["draws"], result["losses"]
        nominal = (args.full_elo if upper is None else upper) - lower
        forfeits = sum((s or {}).get("timeForfeit") or 0 for s in result["engines"].values())
        print("%-15s %7d %8s +- %-4s %6d %13s %5.1f%% %4d  %s -> %s, %.1f"
              % ("%s-%s" % (name1, name2), nominal, fmt(result["elo"]), fmt(result["eloMargin95"]),
                 w + d + l, "%d/%d/%d" % (w, d, l), 100.0 * (w + d / 2) / max(1, w + d + l), forfeits,
                 before, after, minutes), flush=True)


if __name__ == "__main__":
    main()
