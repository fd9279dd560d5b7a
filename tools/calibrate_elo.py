#!/usr/bin/env python3
"""Calibration of the limited strengths ("UCI_LimitStrength", "UCI_Elo")
through the match runner at one time control.

Against a named outside engine, the scale's anchors:

  tools/calibrate_elo.py build/zelvatra --anchor fairymax|phalanx|toga2
      [--levels 1800,2000] [--tc 60+0.6] [--games 60] [--concurrency 5]

each listed level plays the anchor. Printed per level: games, W/D/L, the
Elo difference with its 95% margin, the rating it implies (the anchor's
figure plus the difference) and our side's time per move; then the 50%
point, the UCI_Elo that scores even against the anchor, with its ± next to
the anchor's figure. Two levels or more fix it by a weighted line through
their results; one alone is read with the ladder's own slope (one point a
point). The anchors and their figures (approximate blitz rating-list
ratings): Fairy-Max 5.0 = 1950, Phalanx XXV = 2450, Toga II 3.0 = 2900,
from Debian's fairymax, phalanx and toga2. Fairy-Max and Phalanx speak
xboard and run behind the runner's cecp2uci.mjs: Phalanx without book or
learning file (-l- -b-), Fairy-Max only from openings that edit mode can
set up (no en-passant square, castling rights as the pieces on their home
squares imply); Toga runs without its book. Each anchor on one thread.

Against itself (no --anchor):

  tools/calibrate_elo.py build/zelvatra [--levels 1200,2000,2800] [--step 200]
      [--full] [--top 2800] [--full-elo 3000] [--tc 10+0.1] [--games 200]

each level plays the level a step below it, and with --full the top level
plays full strength, whose nominal rating is --full-elo. Printed per step:
the nominal difference next to the measured one with its 95% margin.

Our side runs one thread, Hash 16 (--hash), without book or pondering. The
match runner is copied from MATCH_DIR (default ../shared/match next to the
repository, or $ZELVATRA_MATCH) to /tmp/match and set up with "npm ci"
once. Openings: the Scid ECO lines (Debian's scid-data), 8 plies, colours
swapped. Games are adjudicated (resignation at 10 pawns, quiet draws after
move 40) unless --no-adjudicate. Time forfeits and the load average before
and after are printed too. Run it under "taskset" to keep it on its
processors. Standard library plus Node.js 20.
"""

import argparse
import json
import math
import os
import re
import subprocess
import sys
import time

# The runner set-up and the load reading are the thread matches' own.
from selfplay_threads import ECO, RUNNER, load, prepare_runner  # noqa: E402


def cecp(*command):
    return "node %s %s" % (os.path.join(RUNNER, "cecp2uci.mjs"), " ".join(command))


# name: (label, figure, command, UCI options, needs edit-mode openings)
ANCHORS = {
    "fairymax": ("Fairy-Max 5.0", 1950, cecp("/usr/games/fairymax"), [], True),
    "phalanx": ("Phalanx XXV", 2450, cecp("/usr/games/phalanx", "-l-", "-b-"), [], False),
    "toga2": ("Toga II 3.0", 2900, "/usr/games/toga2",
              ["OwnBook=false", "Ponder=false", "Number of Threads=1"], False),
}
ANCHOR_BINARIES = {"fairymax": "/usr/games/fairymax", "phalanx": "/usr/games/phalanx",
                   "toga2": "/usr/games/toga2"}


def side_options(elo, hash_mb):
    options = ["OwnBook=false", "Ponder=false", "Threads=1", "Hash=%d" % hash_mb]
    if elo is None:
        return options + ["UCI_LimitStrength=false"]
    return options + ["UCI_LimitStrength=true", "UCI_Elo=%d" % elo]


def edit_mode_fen(fen):
    """Whether an xboard engine's edit mode gives this position exactly:
    no en-passant square, and castling rights as the kings and rooks on
    their home squares imply."""
    fields = fen.split()
    if len(fields) < 4 or fields[3] != "-":
        return False
    rows = []
    for row in fields[0].split("/"):
        squares = ""
        for ch in row:
            squares += "." * int(ch) if ch.isdigit() else ch
        rows.append(squares)
    if len(rows) != 8 or any(len(r) != 8 for r in rows):
        return False
    implied = ""
    for king_row, k, r in ((rows[7], "K", "R"), (rows[0], "k", "r")):
        if king_row[4] == k:
            implied += (k if king_row[7] == r else "") + (("Q" if k == "K" else "q") if king_row[0] == r else "")
    return (fields[2] if fields[2] != "-" else "") == implied


def anchor_openings(args):
    """The ECO positions in the runner's order, only those edit mode can set up."""
    path = os.path.join(args.logs, "openings-seed%d-editable.fen" % args.seed)
    out = subprocess.run(["node", os.path.join(RUNNER, "make_openings.mjs"), "--eco", args.eco,
                          "--plies", "8", "--seed", str(args.seed)],
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, check=True)
    fens = [line for line in out.stdout.splitlines() if line.strip() and edit_mode_fen(line)]
    with open(path, "w") as f:
        f.write("".join(fen + "\n" for fen in fens))
    return path


def run_match(args, name1, engine1, options1, name2, engine2, options2, openings=None):
    cmd = ["node", os.path.join(RUNNER, "match.mjs"),
           "--engine", engine1, "--name1", name1,
           "--engine", engine2, "--name2", name2,
           "--tc", args.tc, "--games", str(args.games), "--concurrency", str(args.concurrency),
           "--seed", str(args.seed),
           "--logs", os.path.join(args.logs, "%s-%s" % (name1, name2)),
           "--pgn", os.path.join(args.logs, "%s-%s.pgn" % (name1, name2))]
    cmd += ["--openings", openings] if openings else ["--openings-eco", args.eco, "--plies", "8"]
    if args.adjudicate:
        cmd.append("--adjudicate")
    for opt in options1:
        cmd += ["--option1", opt]
    for opt in options2:
        cmd += ["--option2", opt]
    before = load()
    start = time.monotonic()
    result = None
    # The runner's lines go to the .out file as they come, to follow a long match.
    with open(os.path.join(args.logs, "%s-%s.out" % (name1, name2)), "w") as f:
        with subprocess.Popen(cmd, stdout=subprocess.PIPE, text=True) as runner:
            for line in runner.stdout:
                f.write(line)
                f.flush()
                if line.startswith("RESULT "):
                    result = json.loads(line[len("RESULT "):])
    minutes = (time.monotonic() - start) / 60
    return result, before, load(), minutes


def move_times(pgn_path, name):
    """Mean and largest seconds per move of the named side, from the PGN's
    {score/depth time} comments."""
    times = []
    try:
        text = open(pgn_path).read()
    except OSError:
        return None, None
    for game in text.split("[Event ")[1:]:
        white = re.search(r'\[White "([^"]*)"\]', game)
        if not white:
            continue
        moves = game.split("\n\n", 1)[-1]
        comments = re.findall(r"\{[^}]*?(\d+\.\d+)s\}", moves)
        first = 0 if white.group(1) == name else 1
        # The opening's side to move decides who plays first.
        fen = re.search(r'\[FEN "[^"]* ([wb]) ', game)
        if fen and fen.group(1) == "b":
            first = 1 - first
        times += [float(t) for t in comments[first::2]]
    if not times:
        return None, None
    return sum(times) / len(times), max(times)


def fmt(value, score=None):
    """A figure, or an infinite one signed by the score that made it so."""
    if value is not None:
        return "%.0f" % value
    return "inf" if score is None else ("+inf" if score >= 0.5 else "-inf")


def wdl(result):
    return result["wins"], result["draws"], result["losses"]


def forfeits(result):
    return sum((s or {}).get("timeForfeit") or 0 for s in result["engines"].values())


def even_point(records):
    """The level that scores 50%, its 95% margin and the slope (Elo per
    level point), from (level, wins, draws, losses) rows: a logistic curve
    fitted to the games by likelihood (a draw counts half a win), the margin
    where the profile likelihood falls by 1.92. A single level is read with
    the ladder's own slope of one."""
    records = [r for r in records if sum(r[1:]) > 0]
    if not records:
        return None, None, None

    def loglik(x0, slope):
        total = 0.0
        for level, w, d, l in records:
            p = 1 / (1 + 10 ** (-slope * (level - x0) / 400))
            p = min(max(p, 1e-9), 1 - 1e-9)
            total += (w + d / 2) * math.log(p) + (l + d / 2) * math.log(1 - p)
        return total

    levels = [r[0] for r in records]
    slopes = [1.0] if len(set(levels)) < 2 else [0.2 + 0.02 * i for i in range(240)]
    x0s = range(min(levels) - 800, max(levels) + 801, 2)
    profile = {x0: max(loglik(x0, slope) for slope in slopes) for x0 in x0s}
    best = max(profile, key=profile.get)
    slope = max(slopes, key=lambda k: loglik(best, k))
    inside = [x0 for x0, value in profile.items() if value >= profile[best] - 1.92]
    return best, (max(inside) - min(inside)) / 2, slope


def main_anchor(args, engine):
    label, figure, command, options, editable = ANCHORS[args.anchor]
    binary = ANCHOR_BINARIES[args.anchor]
    if not os.path.exists(binary):
        sys.exit("%s not found: apt-get install %s" % (binary, os.path.basename(binary)))
    openings = anchor_openings(args) if editable else None
    levels = [int(level) for level in args.levels.split(",") if level]
    print("%s (figure %d) at %s, %d games a level, %d at once, hash %d, openings %s (8 plies)%s%s"
          % (label, figure, args.tc, args.games, args.concurrency, args.hash, os.path.basename(args.eco),
             ", edit-mode positions only" if editable else "", ", adjudicated" if args.adjudicate else ""),
          flush=True)
    print("%-9s %-9s %5s %11s %6s %15s %7s %14s %4s  %s"
          % ("level", "anchor", "games", "W/D/L", "score", "Elo +- 95%", "implied", "s/move mean/max", "tf",
             "load before -> after, minutes"), flush=True)
    points = []
    for level in levels:
        name = "elo%d" % level
        result, before, after, minutes = run_match(
            args, name, engine, side_options(level, args.hash), args.anchor, command, options, openings)
        if result is None:
            print("%s-%s: no result; see %s" % (name, args.anchor, args.logs), flush=True)
            continue
        w, d, l = wdl(result)
        elo, margin = result["elo"], result["eloMargin95"]
        score = (w + d / 2) / max(1, w + d + l)
        mean, most = move_times(os.path.join(args.logs, "%s-%s.pgn" % (name, args.anchor)), name)
        print("%-9d %-9s %5d %11s %5.1f%% %6s +- %-5s %7s %6s / %-6s %4d  %s -> %s, %.1f"
              % (level, args.anchor, w + d + l, "%d/%d/%d" % (w, d, l), 100.0 * (w + d / 2) / max(1, w + d + l),
                 fmt(elo, score), fmt(margin), fmt(None if elo is None else figure + elo, score),
                 "-" if mean is None else "%.3f" % mean, "-" if most is None else "%.3f" % most,
                 forfeits(result), before, after, minutes), flush=True)
        points.append((level, w, d, l))
    x0, margin, slope = even_point(points)
    if x0 is None:
        print("50%% point against %s: not fixed (no games)" % label)
    else:
        print("50%% point against %s: UCI_Elo %.0f +- %.0f (figure %d; off by %+.0f; slope %.2f Elo a point%s)"
              % (label, x0, margin, figure, x0 - figure, slope,
                 ", assumed" if len(set(p[0] for p in points)) < 2 else ""), flush=True)


def main_selfplay(args, engine):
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
        name1 = "full" if upper is None else "elo%d" % upper
        name2 = "elo%d" % lower
        result, before, after, minutes = run_match(
            args, name1, engine, side_options(upper, args.hash), name2, engine, side_options(lower, args.hash))
        if result is None:
            print("%s-%s: no result; see %s" % (name1, name2, args.logs), flush=True)
            continue
        w, d, l = wdl(result)
        nominal = (args.full_elo if upper is None else upper) - lower
        print("%-15s %7d %8s +- %-4s %6d %13s %5.1f%% %4d  %s -> %s, %.1f"
              % ("%s-%s" % (name1, name2), nominal, fmt(result["elo"]), fmt(result["eloMargin95"]),
                 w + d + l, "%d/%d/%d" % (w, d, l), 100.0 * (w + d / 2) / max(1, w + d + l), forfeits(result),
                 before, after, minutes), flush=True)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("engine")
    parser.add_argument("--anchor", choices=sorted(ANCHORS), help="play the levels against this engine")
    parser.add_argument("--levels", default=None,
                        help="levels against the anchor, or the upper level of each self-play step")
    parser.add_argument("--step", type=int, default=200)
    parser.add_argument("--full", action="store_true", help="also the top level against full strength")
    parser.add_argument("--top", type=int, default=2800, help="the top level, for --full")
    parser.add_argument("--full-elo", type=int, default=3000, help="nominal rating of full strength")
    parser.add_argument("--tc", default=None, help="default 60+0.6 against an anchor, 10+0.1 in self-play")
    parser.add_argument("--games", type=int, default=None, help="default 60 against an anchor, 200 in self-play")
    parser.add_argument("--concurrency", type=int, default=3)
    parser.add_argument("--hash", type=int, default=16)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--no-adjudicate", dest="adjudicate", action="store_false")
    parser.add_argument("--eco", default=ECO)
    parser.add_argument("--match-dir", default=os.environ.get(
        "ZELVATRA_MATCH", os.path.join(here, "..", "..", "shared", "match")))
    parser.add_argument("--logs", default="/tmp/calibrate-elo")
    args = parser.parse_args()
    anchored = args.anchor is not None
    if args.levels is None:
        args.levels = {"fairymax": "1600,1800", "phalanx": "2400,2600", "toga2": "2600,2800"}.get(
            args.anchor, "1200,2000,2800")
    if args.tc is None:
        args.tc = "60+0.6" if anchored else "10+0.1"
    if args.games is None:
        args.games = 60 if anchored else 200
    prepare_runner(os.path.abspath(args.match_dir))
    os.makedirs(args.logs, exist_ok=True)
    engine = os.path.abspath(args.engine)
    if anchored:
        main_anchor(args, engine)
    else:
        main_selfplay(args, engine)


if __name__ == "__main__":
    main()
