#!/usr/bin/env python3
"""Fit of the win/draw/loss model behind "UCI_ShowWDL" on self-play PGNs.

  tools/fit_wdl.py FIT.pgn [--check OTHER.pgn ...] [--holdout 10]
      [--max-pawns 10] [--skip-plies 0]

FIT.pgn holds games written by the match runner (tools of ../shared/match):
each move carries a "{+0.35/9 0.03s}" comment, the mover's score in pawns.
Every move is replayed from the FEN tag to count the material left on the
board before it. Every --holdout-th game of FIT.pgn (the 10th, 20th, ...
by default) is kept out of the fit; each --check file is judged whole.

The model, from the mover's view, for a score s in pawns and the material
m = P + 3N + 3B + 5R + 9Q of both sides, clamped to [17, 78]:

  x = m / 58
  a = ((a0 x + a1) x + a2) x + a3      centre of the win rate
  b = ((b0 x + b1) x + b2) x + b3      its slope
  win = 1 / (1 + exp((a - s) / b)),  loss = 1 / (1 + exp((a + s) / b)),
  draw = 1 - win - loss

fitted by maximum likelihood with Newton's method. Positions are skipped
when the score is a mate or beyond --max-pawns, in games ended by a time
forfeit or a fault, and in the first --skip-plies plies of each game.

Printed: the constants as C++, the centre and slope at a few material
counts, and for each held-out set the log loss per
position against the constant rates of the fitted games, and a calibration
table by score bucket (predicted against observed W/D/L, in percent); the
set's own constant rates are printed as a second, stricter baseline.
Python standard library only.
"""

import argparse
import math
import re
import sys

MaterialMin, MaterialMax, MaterialScale = 17, 78, 58.0

# Terminations that end a game by the rules or by adjudication; any other
# (a time forfeit, an illegal move, a crash, no answer) is left out.
KeptTerminations = {
    "checkmate", "stalemate", "threefold repetition", "fifty-move rule", "insufficient material",
    "resign adjudication", "draw adjudication",
}

PieceValue = {"P": 1, "N": 3, "B": 3, "R": 5, "Q": 9, "K": 0}

# --- A compact SAN replayer: squares are file + 8 * rank, a1 = 0.

KnightSteps = [(1, 2), (2, 1), (2, -1), (1, -2), (-1, -2), (-2, -1), (-2, 1), (-1, 2)]
KingSteps = [(1, 0), (1, 1), (0, 1), (-1, 1), (-1, 0), (-1, -1), (0, -1), (1, -1)]
RookRays = [(1, 0), (-1, 0), (0, 1), (0, -1)]
BishopRays = [(1, 1), (1, -1), (-1, 1), (-1, -1)]


def square(name):
    return (ord(name[0]) - 97) + 8 * (int(name[1]) - 1)


class Board:
    def __init__(self, fen):
        fields = fen.split()
        self.cells = [None] * 64  # "P", "n", ... (upper case white)
        rank = 7
        file = 0
        for ch in fields[0]:
            if ch == "/":
                rank -= 1
                file = 0
            elif ch.isdigit():
                file += int(ch)
            else:
                self.cells[file + 8 * rank] = ch
                file += 1
        self.white = fields[1] == "w"
        self.castling = fields[2] if len(fields) > 2 else "-"
        ep = fields[3] if len(fields) > 3 else "-"
        self.ep = square(ep) if ep != "-" else None

    def material(self):
        return sum(PieceValue[c.upper()] for c in self.cells if c)

    def own(self, piece):
        return piece is not None and piece.isupper() == self.white

    def attacked(self, sq, by_white):
        f, r = sq % 8, sq // 8

        def at(df, dr):
            ff, rr = f + df, r + dr
            if 0 <= ff < 8 and 0 <= rr < 8:
                return self.cells[ff + 8 * rr]
            return None

        def mine(p, kind):
            return p is not None and p.upper() == kind and p.isupper() == by_white

        for df, dr in KnightSteps:
            if mine(at(df, dr), "N"):
                return True
        for df, dr in KingSteps:
            if mine(at(df, dr), "K"):
                return True
        pawn_rank = -1 if by_white else 1
        for df in (-1, 1):
            if mine(at(df, pawn_rank), "P"):
                return True
        for rays, kinds in ((RookRays, "RQ"), (BishopRays, "BQ")):
            for df, dr in rays:
                ff, rr = f + df, r + dr
                while 0 <= ff < 8 and 0 <= rr < 8:
                    p = self.cells[ff + 8 * rr]
                    if p is not None:
                        if p.isupper() == by_white and p.upper() in kinds:
                            return True
                        break
                    ff += df
                    rr += dr
        return False

    def reaches(self, frm, to, kind):
        """Whether a piece of kind (not a pawn) on frm moves to to on this board."""
        df, dr = to % 8 - frm % 8, to // 8 - frm // 8
        if kind == "N":
            return (abs(df), abs(dr)) in ((1, 2), (2, 1))
        if kind == "K":
            return max(abs(df), abs(dr)) == 1
        straight = df == 0 or dr == 0
        diagonal = abs(df) == abs(dr)
        if (kind == "R" and not straight) or (kind == "B" and not diagonal) or \
           (kind == "Q" and not (straight or diagonal)) or (df == 0 and dr == 0):
            return False
        sf = (df > 0) - (df < 0)
        sr = (dr > 0) - (dr < 0)
        s = frm + sf + 8 * sr
        while s != to:
            if self.cells[s] is not None:
                return False
            s += sf + 8 * sr
        return True

    def leaves_king_safe(self, frm, to, captured_sq):
        saved = (self.cells[frm], self.cells[to], self.cells[captured_sq])
        self.cells[captured_sq] = None
        self.cells[to] = saved[0]
        self.cells[frm] = None
        king = self.cells.index("K" if self.white else "k")
        safe = not self.attacked(king, not self.white)
        self.cells[captured_sq] = saved[2]
        self.cells[to] = saved[1]
        self.cells[frm] = saved[0]
        return safe

    def play(self, san):
        """Plays one SAN move; raises ValueError when it does not fit."""
        text = san.rstrip("+#!?")
        text = text.replace("0-0-0", "O-O-O").replace("0-0", "O-O")
        rank_home = 0 if self.white else 7
        if text in ("O-O", "O-O-O"):
            k = 4 + 8 * rank_home
            long_side = text == "O-O-O"
            rook_from = (0 if long_side else 7) + 8 * rank_home
            king_to = (2 if long_side else 6) + 8 * rank_home
            rook_to = (3 if long_side else 5) + 8 * rank_home
            rook = self.cells[rook_from]
            if self.cells[k] is None or self.cells[k].upper() != "K" or rook is None or rook.upper() != "R":
                raise ValueError("castling without king and rook: " + san)
            self.cells[king_to] = self.cells[k]
            self.cells[rook_to] = rook
            self.cells[k] = None
            self.cells[rook_from] = None
            self.finish(None)
            return
        m = re.fullmatch(r"([NBRQK])?([a-h])?([1-8])?(x)?([a-h][1-8])(=?[NBRQ])?", text)
        if not m:
            raise ValueError("unreadable move: " + san)
        kind, from_file, from_rank, _, target, promotion = m.groups()
        to = square(target)
        kind = kind or "P"
        candidates = []
        for frm in range(64):
            p = self.cells[frm]
            if not self.own(p) or p.upper() != kind:
                continue
            if from_file and frm % 8 != ord(from_file) - 97:
                continue
            if from_rank and frm // 8 != int(from_rank) - 1:
                continue
            target_piece = self.cells[to]
            if target_piece is not None and self.own(target_piece):
                continue
            captured_sq = to
            if kind == "P":
                forward = 1 if self.white else -1
                df, dr = to % 8 - frm % 8, to // 8 - frm // 8
                if df == 0:
                    if target_piece is not None:
                        continue
                    start = 1 if self.white else 6
                    if dr == forward:
                        pass
                    elif dr == 2 * forward and frm // 8 == start and self.cells[frm + 8 * forward] is None:
                        pass
                    else:
                        continue
                elif abs(df) == 1 and dr == forward:
                    if target_piece is None:
                        if to != self.ep:
                            continue
                        captured_sq = to - 8 * forward
                else:
                    continue
            elif not self.reaches(frm, to, kind):
                continue
            candidates.append((frm, captured_sq))
        if len(candidates) > 1:
            candidates = [c for c in candidates if self.leaves_king_safe(c[0], to, c[1])]
        if len(candidates) != 1:
            raise ValueError("%d candidates for %s" % (len(candidates), san))
        frm, captured_sq = candidates[0]
        piece = self.cells[frm]
        self.cells[captured_sq] = None
        self.cells[frm] = None
        if promotion:
            letter = promotion[-1]
            piece = letter if self.white else letter.lower()
        self.cells[to] = piece
        ep = None
        if kind == "P" and abs(to - frm) == 16:
            ep = (to + frm) // 2
        self.finish(ep)

    def finish(self, ep):
        self.ep = ep
        self.white = not self.white


# --- Reading the games.

TagRe = re.compile(r'^\[(\w+)\s+"(.*)"\]\s*$')
TokenRe = re.compile(r"\{[^}]*\}|\d+\.(?:\.\.)?|[^\s{}]+")
ScoreRe = re.compile(r"^\{\s*([+-]?)(M?)(\d+(?:\.\d+)?)/")
ResultTokens = {"1-0", "0-1", "1/2-1/2", "*"}
StartFen = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"


def read_games(path):
    """Yields (tags, movetext) for each game of the file."""
    tags, moves = {}, []
    in_moves = False
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            m = TagRe.match(line)
            if m:
                if in_moves:
                    yield tags, " ".join(moves)
                    tags, moves, in_moves = {}, [], False
                tags[m.group(1)] = m.group(2)
            elif line.strip():
                in_moves = True
                moves.append(line.strip())
    if tags:
        yield tags, " ".join(moves)


def game_positions(tags, movetext, max_pawns, skip_plies):
    """(material, centipawns, outcome for the mover: 1, 0, -1) of each kept
    move, or None for a game left out."""
    result = tags.get("Result")
    if result not in ("1-0", "0-1", "1/2-1/2") or tags.get("Termination") not in KeptTerminations:
        return None
    white_score = {"1-0": 1, "0-1": -1, "1/2-1/2": 0}[result]
    board = Board(tags.get("FEN", StartFen))
    out = []
    ply = 0
    pending = None  # material and mover of the move just played, awaiting its comment
    for token in TokenRe.findall(movetext):
        if token.startswith("{"):
            if pending is None:
                continue
            material, white_moved, move_ply = pending
            pending = None
            m = ScoreRe.match(token)
            if not m or m.group(2) or move_ply < skip_plies:
                continue
            pawns = float(m.group(3)) * (-1 if m.group(1) == "-" else 1)
            if abs(pawns) > max_pawns:
                continue
            outcome = white_score if white_moved else -white_score
            out.append((material, int(round(pawns * 100)), outcome))
        elif token[0].isdigit() and token.rstrip(".").isdigit() or token in ResultTokens:
            continue
        else:
            pending = (board.material(), board.white, ply)
            board.play(token)
            ply += 1
    return out


def load(path, max_pawns, skip_plies):
    """Per game: the list of its positions; counts of games read and left out."""
    games, left_out, broken = [], 0, 0
    for tags, movetext in read_games(path):
        try:
            positions = game_positions(tags, movetext, max_pawns, skip_plies)
        except (ValueError, IndexError) as e:
            broken += 1
            print("skipped game %s: %s" % (tags.get("Round", "?"), e), file=sys.stderr)
            continue
        if positions is None:
            left_out += 1
            continue
        games.append(positions)
    return games, left_out, broken


def cells_of(games):
    """Positions merged by (material, centipawns): counts of W, D, L."""
    cells = {}
    for positions in games:
        for material, cp, outcome in positions:
            key = (min(max(material, MaterialMin), MaterialMax), cp)
            c = cells.setdefault(key, [0, 0, 0])
            c[1 - outcome] += 1
    return [(m / MaterialScale, cp / 100.0, c[0], c[1], c[2]) for (m, cp), c in cells.items()]


# --- The model and its fit.

Floor = 1e-12


def cubic(p, x):
    return ((p[0] * x + p[1]) * x + p[2]) * x + p[3]


def predict(params, x, s):
    a, b = cubic(params[:4], x), cubic(params[4:], x)
    b = max(b, 1e-3)
    win = 1.0 / (1.0 + math.exp(min((a - s) / b, 700.0)))
    loss = 1.0 / (1.0 + math.exp(min((a + s) / b, 700.0)))
    return win, max(1.0 - win - loss, 0.0), loss


def log_likelihood(params, cells):
    total = 0.0
    for x, s, nw, nd, nl in cells:
        w, d, l = predict(params, x, s)
        total += nw * math.log(max(w, Floor)) + nd * math.log(max(d, Floor)) + nl * math.log(max(l, Floor))
    return total


def gradient(params, cells):
    """Gradient of the log likelihood in the eight constants."""
    g = [0.0] * 8
    for x, s, nw, nd, nl in cells:
        a, b = cubic(params[:4], x), max(cubic(params[4:], x), 1e-3)
        zw, zl = (s - a) / b, (-s - a) / b
        w = 1.0 / (1.0 + math.exp(-max(min(zw, 700.0), -700.0)))
        l = 1.0 / (1.0 + math.exp(-max(min(zl, 700.0), -700.0)))
        d = max(1.0 - w - l, Floor)
        w, l = max(w, Floor), max(l, Floor)
        dw_da, dl_da = -w * (1 - w) / b, -l * (1 - l) / b
        dw_db, dl_db = dw_da * zw, dl_da * zl
        ga = nw * dw_da / w + nl * dl_da / l - nd * (dw_da + dl_da) / d
        gb = nw * dw_db / w + nl * dl_db / l - nd * (dw_db + dl_db) / d
        powers = (x * x * x, x * x, x, 1.0)
        for k in range(4):
            g[k] += ga * powers[k]
            g[4 + k] += gb * powers[k]
    return g


def solve(matrix, vector):
    """Gaussian elimination with partial pivoting; None when singular."""
    n = len(vector)
    a = [row[:] + [vector[i]] for i, row in enumerate(matrix)]
    for c in range(n):
        p = max(range(c, n), key=lambda r: abs(a[r][c]))
        if abs(a[p][c]) < 1e-300:
            return None
        a[c], a[p] = a[p], a[c]
        for r in range(c + 1, n):
            f = a[r][c] / a[c][c]
            for k in range(c, n + 1):
                a[r][k] -= f * a[c][k]
    out = [0.0] * n
    for r in range(n - 1, -1, -1):
        out[r] = (a[r][n] - sum(a[r][k] * out[k] for k in range(r + 1, n))) / a[r][r]
    return out


def fit(cells, iterations=40):
    """Newton's method on the eight constants, the Hessian by central
    differences of the analytic gradient, with a halving line search."""
    params = [0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.6]
    best = log_likelihood(params, cells)
    for _ in range(iterations):
        g = gradient(params, cells)
        h = []
        for j in range(8):
            e = 1e-5 * max(1.0, abs(params[j]))
            up = params[:]
            up[j] += e
            down = params[:]
            down[j] -= e
            gu, gd = gradient(up, cells), gradient(down, cells)
            h.append([(gu[k] - gd[k]) / (2 * e) for k in range(8)])
        h = [[(h[i][k] + h[k][i]) / 2 for k in range(8)] for i in range(8)]
        # Step = -H^-1 g; a Hessian that is not negative definite falls back to the gradient.
        step = solve(h, [-v for v in g])
        if step is None or sum(step[k] * g[k] for k in range(8)) <= 0:
            scale = 1e-6
            step = [scale * v for v in g]
        t = 1.0
        while t > 1e-8:
            trial = [params[k] + t * step[k] for k in range(8)]
            value = log_likelihood(trial, cells)
            if value > best:
                break
            t /= 2
        else:
            break
        gain = value - best
        params, best = trial, value
        if gain < 1e-7 * abs(best):
            break
    return params, best


# --- Reports.

def baseline(cells):
    nw = sum(c[2] for c in cells)
    nd = sum(c[3] for c in cells)
    nl = sum(c[4] for c in cells)
    n = nw + nd + nl
    return nw / n, nd / n, nl / n


def log_loss(cells, predictor):
    total, n = 0.0, 0
    for x, s, nw, nd, nl in cells:
        w, d, l = predictor(x, s)
        total -= nw * math.log(max(w, Floor)) + nd * math.log(max(d, Floor)) + nl * math.log(max(l, Floor))
        n += nw + nd + nl
    return total / n


Buckets = [-10.0, -4.0, -2.0, -1.5, -1.0, -0.75, -0.5, -0.25, -0.1, 0.1, 0.25, 0.5, 0.75, 1.0, 1.5, 2.0, 4.0,
           10.01]


def calibration(cells, params):
    rows = []
    for lo, hi in zip(Buckets, Buckets[1:]):
        n = 0
        pred = [0.0, 0.0, 0.0]
        seen = [0, 0, 0]
        for x, s, nw, nd, nl in cells:
            if not (lo <= s < hi):
                continue
            k = nw + nd + nl
            w, d, l = predict(params, x, s)
            pred[0] += k * w
            pred[1] += k * d
            pred[2] += k * l
            seen[0] += nw
            seen[1] += nd
            seen[2] += nl
            n += k
        if n:
            rows.append((lo, hi, n, [100 * v / n for v in pred], [100 * v / n for v in seen]))
    return rows


def report(name, games, params, rates):
    cells = cells_of(games)
    n = sum(c[2] + c[3] + c[4] for c in cells)
    print("\n%s: %d games, %d positions" % (name, len(games), n))
    if not n:
        return
    model = log_loss(cells, lambda x, s: predict(params, x, s))
    constant = log_loss(cells, lambda x, s: rates)
    print("log loss per position: model %.4f, constant rates %.4f (W %.1f%% D %.1f%% L %.1f%%), gain %.1f%%"
          % (model, constant, 100 * rates[0], 100 * rates[1], 100 * rates[2], 100 * (constant - model) / constant))
    # The rates of this very set, which no prediction could know beforehand.
    own = baseline(cells)
    own_loss = log_loss(cells, lambda x, s: own)
    print("  against this set's own rates %.4f (W %.1f%% D %.1f%% L %.1f%%), gain %.1f%%"
          % (own_loss, 100 * own[0], 100 * own[1], 100 * own[2], 100 * (own_loss - model) / own_loss))
    print("  score (pawns)       positions   predicted W / D / L %     observed W / D / L %")
    for lo, hi, k, pred, seen in calibration(cells, params):
        print("  [%+6.2f, %+6.2f)  %10d   %5.1f %5.1f %5.1f          %5.1f %5.1f %5.1f"
              % (lo, min(hi, 10.0), k, pred[0], pred[1], pred[2], seen[0], seen[1], seen[2]))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("pgn", help="self-play games to fit on")
    parser.add_argument("--check", action="append", default=[], help="games judged whole, not fitted")
    parser.add_argument("--holdout", type=int, default=10, help="every N-th game is held out (0: none)")
    parser.add_argument("--max-pawns", type=float, default=10.0)
    parser.add_argument("--skip-plies", type=int, default=0)
    args = parser.parse_args()

    games, left_out, broken = load(args.pgn, args.max_pawns, args.skip_plies)
    print("%s: %d games kept, %d left out by their termination, %d unreadable"
          % (args.pgn, len(games), left_out, broken))
    held = [g for i, g in enumerate(games) if args.holdout and i % args.holdout == args.holdout - 1]
    fitted = [g for i, g in enumerate(games) if not (args.holdout and i % args.holdout == args.holdout - 1)]
    cells = cells_of(fitted)
    n = sum(c[2] + c[3] + c[4] for c in cells)
    print("fitted on %d games, %d positions (%d distinct material/score pairs)" % (len(fitted), n, len(cells)))
    params, best = fit(cells)
    print("log likelihood %.1f, %.4f per position" % (best, -best / n))

    command = " ".join(["tools/fit_wdl.py"] + sys.argv[1:])
    print("\n// Made by: %s" % command)
    print("constexpr double WdlCentre[4] = {%.6f, %.6f, %.6f, %.6f};" % tuple(params[:4]))
    print("constexpr double WdlSlope[4] = {%.6f, %.6f, %.6f, %.6f};" % tuple(params[4:]))

    print("\n  material  centre  slope   W / D / L permille at +1 pawn")
    for m in (17, 30, 40, 50, 60, 70, 78):
        x = m / MaterialScale
        w, d, l = predict(params, x, 1.0)
        print("  %8d  %6.3f  %5.3f   %4.0f %4.0f %4.0f" % (m, cubic(params[:4], x), cubic(params[4:], x),
                                                        1000 * w, 1000 * d, 1000 * l))

    rates = baseline(cells)
    if held:
        report("held out of %s (every %d-th game)" % (args.pgn, args.holdout), held, params, rates)
    for path in args.check:
        check_games, check_left_out, check_broken = load(path, args.max_pawns, args.skip_plies)
        report("%s (%d left out by their termination, %d unreadable)" % (path, check_left_out, check_broken),
               check_games, params, rates)


if __name__ == "__main__":
    main()
