#!/usr/bin/env python3
"""Late moves in a match runner's PGN, from its clock comments.

  tools/late_moves.py games.pgn [more.pgn ...]

Replays each side's clock from the game's TimeControl ("base+inc", seconds)
and the time each move used ("{score/depth 0.017s}"): a move is late by
what it used beyond the time left before it. As the runner does, a late
move sets the clock to 0 before the increment is added. Printed per engine
(the White and Black names): moves, late moves with their share, and the
median and largest lateness in ms. Standard library only.
"""

import re
import statistics
import sys

TAG = re.compile(r'^\[(\w+) "(.*)"\]')
MOVE_TIME = re.compile(r"\{[^}]*?(\d+\.\d+)s\}")


def games(path):
    """(tags, movetext) per game."""
    tags, text = {}, []
    with open(path) as f:
        for line in f:
            m = TAG.match(line)
            if m:
                if text:
                    yield tags, " ".join(text)
                    tags, text = {}, []
                tags[m.group(1)] = m.group(2)
            elif line.strip():
                text.append(line.strip())
    if text:
        yield tags, " ".join(text)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    lateness = {}
    moves = {}
    for path in sys.argv[1:]:
        for tags, text in games(path):
            base, inc = (float(v) for v in tags["TimeControl"].split("+"))
            # The side to move first: Black when the set-up FEN says so.
            first = 1 if tags.get("FEN", " w ").split()[1] == "b" else 0
            names = (tags["White"], tags["Black"])
            clock = [base, base]
            for i, used in enumerate(float(t) for t in MOVE_TIME.findall(text)):
                side = (first + i) % 2
                name = names[side]
                moves[name] = moves.get(name, 0) + 1
                late = used - clock[side]
                if late > 0:
                    lateness.setdefault(name, []).append(late * 1000)
                    clock[side] = 0.0
                else:
                    clock[side] -= used
                clock[side] += inc
    print("engine              moves   late  share   median ms   max ms")
    for name in sorted(moves):
        late = lateness.get(name, [])
        print("%-16s %8d %6d %5.1f%%  %10s %8s" % (
            name, moves[name], len(late), 100.0 * len(late) / moves[name],
            "%.0f" % statistics.median(late) if late else "-", "%.0f" % max(late) if late else "-"))


if __name__ == "__main__":
    main()
