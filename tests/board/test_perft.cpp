// Perft against published counts, and against an independent slow counter
// (moves found by walking the board square by square, legality by looking for
// a king capture) on Chess960 castling set-ups where king and rook stand next
// to each other or one's destination is the other's origin.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "board/movegen.h"
#include "board/position.h"

namespace zelvatra {
namespace {

// The entry at index d belongs to depth d + 1, so a list may stop at whatever depth is affordable,
// but not before the third: the last test in this file reads counts[2] of each case.
struct PerftCase {
    const char* fen;
    // Handed to the Board constructor together with the FEN. The rows that set it name castling
    // rights by rook file, such as HFhf, instead of KQkq.
    bool chess960;
    std::vector<uint32_t> counts;  // depths 1, 2, ...
};

const PerftCase PublishedCases[] = {
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", false, {20, 400, 8902, 197281, 4865609}},
    {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -", false, {48, 2039, 97862, 4085603}},
    {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -", false, {14, 191, 2812, 43238, 674624}},
    {"r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1", false, {6, 264, 9467, 422333}},
    {"rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8", false, {44, 1486, 62379, 2103487}},
    {"r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10", false, {46, 2079, 89890, 3894594}},
    {"bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9", true, {21, 528, 12189, 326672}},
    {"2nnrbkr/p1qppppp/8/1ppb4/6PP/3PP3/PPP2P2/BQNNRBKR w HEhe - 1 9", true, {21, 807, 18002, 667366}},
    {"b1q1rrkb/pppppppp/3nn3/8/P7/1PPP4/4PPPP/BQNNRKRB w GE - 0 9", true, {20, 479, 10471, 273318}},
};

// One board serves all depths of a case, so a count can also go wrong because an earlier,
// shallower run did not put the position back.
TEST(Perft, PublishedCounts) {
    for (const PerftCase& c : PublishedCases) {
        Board board(c.fen, c.chess960, 0);
        // Taken before the first count and compared after the last, to show that each move made
        // inside perft was also taken back.
        const std::string before = board.to_fen();
        for (size_t d = 0; d < c.counts.size(); ++d)
            EXPECT_EQ(perft(board, Depth(d + 1) * OnePly), c.counts[d]) << c.fen << " depth " << d + 1;
        EXPECT_EQ(board.to_fen(), before);
        EXPECT_TRUE(board.is_consistent());
    }
}

// The depths here are raw Depth values, not multiplied by OnePly as elsewhere. Anything from below
// zero up to 2 must act as a single ply and give the 20 opening moves; were 2 taken as two plies,
// the count would be 400.
TEST(Perft, ShallowDepthsCountTheLegalMoves) {
    Board board("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", false, 0);
    for (Depth d : {-4, 0, 1, 2})
        EXPECT_EQ(perft(board, d), 20u) << d;
}

// A finished game has no leaves at any depth. The position itself must not be counted as one leaf,
// neither at one ply, where the moves are counted, nor deeper, where there is nothing to descend
// into.
TEST(Perft, MateAndStalemateCountNothing) {
    // Fool's mate; a stalemated black king.
    for (const char* fen : {"rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3", "7k/5Q2/6K1/8/8/8/8/8 b - - 0 1"})
        for (int plies = 1; plies <= 4; ++plies) {
            Board board(fen, false, 0);
            EXPECT_EQ(perft(board, plies * OnePly), 0u) << fen;
        }
}

// ---- Independent reference ------------------------------------------------

bool on_board(int file, int rank) { return file >= 0 && file < 8 && rank >= 0 && rank < 8; }

// Looks outward from s for a piece of colour by, instead of generating that side's moves. What
// stands on s plays no part, so the function works for the king's present square and for empty
// squares on a castling path alike.
bool attacked_by(const Board& b, Square s, Color by) {
    const int f = file_of(s), r = rank_of(s);
    // A pawn attacks forward, so the attacker stands one rank behind s from its own point of view.
    // For s on e4, rank index 3, White's pawns are sought at index 2 (d3 and f3) and Black's at
    // index 4 (d5 and f5).
    const int pawn_rank = by == White ? r - 1 : r + 1;
    for (int df : {-1, 1})
        if (on_board(f + df, pawn_rank) && b.squares[make_square(f + df, pawn_rank)] == make_piece(by, Pawn))
            return true;
    const int jumps[8][2] = {{1, 2}, {2, 1}, {2, -1}, {1, -2}, {-1, -2}, {-2, -1}, {-2, 1}, {-1, 2}};
    // The order matters: the first four steps are straight and the last four diagonal, and the
    // test k < 4 below picks rook or bishop by it.
    const int steps[8][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
    for (const auto& j : jumps)
        if (on_board(f + j[0], r + j[1]) && b.squares[make_square(f + j[0], r + j[1])] == make_piece(by, Knight))
            return true;
    for (int k = 0; k < 8; ++k) {
        const int df = steps[k][0], dr = steps[k][1];
        if (on_board(f + df, r + dr) && b.squares[make_square(f + df, r + dr)] == make_piece(by, King))
            return true;
        const PieceType slider = k < 4 ? Rook : Bishop;
        // Walks over empty squares to the first piece in this direction. Only that piece can
        // attack along the line: a matching slider or a queen does, and any other piece, of either
        // colour, ends the walk.
        for (int ff = f + df, rr = r + dr; on_board(ff, rr); ff += df, rr += dr) {
            const Piece p = b.squares[make_square(ff, rr)];
            if (p == Empty)
                continue;
            if (p == make_piece(by, slider) || p == make_piece(by, Queen))
                return true;
            break;
        }
    }
    return false;
}

// Moves that leave the own king attacked are still included; reference_legal_moves removes them.
// Castling is the exception, as its path must be tested here, before the move is made.
std::vector<Move> reference_pseudo_moves(const Board& b) {
    std::vector<Move> moves;
    const Color us = b.side(), them = us ^ 1;
    auto is_enemy = [&](Square s) { return b.squares[s] != Empty && color_of(b.squares[s]) == them; };
    // Every pawn step and ordinary capture goes through here, so reaching either end rank yields
    // four promotions in place of one plain move. Double steps and en passant cannot end there and
    // are added directly.
    auto add_pawn_move = [&](Square from, Square to) {
        if (rank_of(to) == 0 || rank_of(to) == 7)
            for (PieceType p : {Queen, Rook, Bishop, Knight})
                moves.push_back(make_promotion(from, to, p));
        else
            moves.push_back(make_move_word(from, to));
    };
    const int jumps[8][2] = {{1, 2}, {2, 1}, {2, -1}, {1, -2}, {-1, -2}, {-2, -1}, {-2, 1}, {-1, 2}};
    // As in attacked_by, straight steps come first and diagonal ones last; the slider loop below
    // selects its range by index.
    const int steps[8][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {1, -1}, {-1, 1}, {-1, -1}};

    for (Square s = 0; s < 64; ++s) {
        const Piece piece = b.squares[s];
        if (piece == Empty || color_of(piece) != us)
            continue;
        const int f = file_of(s), r = rank_of(s);
        switch (type_of(piece)) {
        case Pawn: {
            const int up = us == White ? 1 : -1;
            // This needs no board test because a pawn does not stand on its last rank: it would
            // have been promoted on arrival.
            const Square ahead = make_square(f, r + up);
            if (b.squares[ahead] == Empty) {
                add_pawn_move(s, ahead);
                // Nested in the test of the square ahead, so a pawn cannot jump over a piece. Rank
                // index 1 is White's starting rank and 6 is Black's.
                if (r == (us == White ? 1 : 6) && b.squares[make_square(f, r + 2 * up)] == Empty)
                    moves.push_back(make_move_word(s, make_square(f, r + 2 * up)));
            }
            for (int df : {-1, 1}) {
                if (!on_board(f + df, r + up))
                    continue;
                // The en-passant square is empty, so is_enemy fails for it and it needs the
                // comparison of its own.
                const Square to = make_square(f + df, r + up);
                if (is_enemy(to))
                    add_pawn_move(s, to);
                else if (to == b.ep_square())
                    moves.push_back(make_en_passant(s, to));
            }
            break;
        }
        case Knight:
        case King: {
            const auto& deltas = type_of(piece) == Knight ? jumps : steps;
            for (const auto& d : deltas)
                if (on_board(f + d[0], r + d[1])) {
                    const Square to = make_square(f + d[0], r + d[1]);
                    if (b.squares[to] == Empty || is_enemy(to))
                        moves.push_back(make_move_word(s, to));
                }
            break;
        }
        default: {
            const PieceType pt = type_of(piece);
            // A bishop takes steps 4 to 7, a rook 0 to 3 and a queen 0 to 7.
            for (int k = (pt == Bishop ? 4 : 0); k < (pt == Rook ? 4 : 8); ++k)
                for (int ff = f + steps[k][0], rr = r + steps[k][1]; on_board(ff, rr); ff += steps[k][0], rr += steps[k][1]) {
                    const Square to = make_square(ff, rr);
                    if (b.squares[to] != Empty && !is_enemy(to))
                        break;
                    moves.push_back(make_move_word(s, to));
                    // A capture is a move but ends the line. The test above stopped before adding
                    // the move when the blocker was an own piece.
                    if (b.squares[to] != Empty)
                        break;
                }
        }
        }
    }

    // Castling: rook in place, both paths clear of other pieces, king's path
    // (its own square included) unattacked; the destination's safety after
    // the rook has left is settled by the king-capture test.
    const int back = us == White ? 0 : 7;
    const Square ks = b.king_square(us);
    for (int long_side = 0; long_side < 2; ++long_side) {
        const CastleRights right = long_side ? (us == White ? WhiteLong : BlackLong) : (us == White ? WhiteShort : BlackShort);
        if (!b.can_castle(right) || rank_of(ks) != back)
            continue;
        // The rook files are kept once for both colours; the back rank makes the square White's or
        // Black's.
        const Square rs = make_square(long_side ? b.long_rook_file : b.short_rook_file, back);
        if (b.squares[rs] != make_piece(us, Rook))
            continue;
        // King and rook always finish on g and f, or on c and d, whatever files they started from.
        const Square king_to = make_square(long_side ? 2 : 6, back), rook_to = make_square(long_side ? 3 : 5, back);
        // Checks both ends as well, in either direction, and overlooks the castling king and rook
        // themselves. With the king on f1 and the rook on g1, each one's destination is the
        // other's origin, and both paths still count as clear.
        auto path_clear = [&](Square a, Square z) {
            for (Square s = std::min(a, z); s <= std::max(a, z); ++s)
                if (b.squares[s] != Empty && s != ks && s != rs)
                    return false;
            return true;
        };
        bool ok = path_clear(ks, king_to) && path_clear(rs, rook_to);
        for (Square s = std::min(ks, king_to); s <= std::max(ks, king_to); ++s)
            ok = ok && !attacked_by(b, s, them);
        // The move is written as king to rook square. With the king on g1 and the rook on h1 the
        // king does not move at all, so its destination could not describe the move.
        if (ok)
            moves.push_back(make_castling(ks, rs));
    }
    return moves;
}

// The board is changed and restored for each candidate, hence the non-const reference.
std::vector<Move> reference_legal_moves(Board& b) {
    std::vector<Move> legal;
    // Read before any move is made, since making one passes the turn to the other side.
    const Color us = b.side();
    for (Move m : reference_pseudo_moves(b)) {
        UndoRecord record;
        b.make_move(m, record);
        // The king's square is looked up after the move, so king moves are judged at their
        // destination. Castling long from d1 with a rook on b1 and an enemy rook on a1 fails here:
        // once b1 is empty, a1 reaches the king on c1.
        if (!attacked_by(b, b.king_square(us), us ^ 1))
            legal.push_back(m);
        b.unmake_move(m);
    }
    // Both lists are sorted so that they compare equal whatever the order of generation.
    // Duplicates stay, so a move generated twice still shows as a difference.
    std::sort(legal.begin(), legal.end());
    return legal;
}

std::vector<Move> generated_legal_moves(const Board& b) {
    ScoredMove list[MaxMoves];
    ScoredMove* end = generate_legal(b, list, false);
    std::vector<Move> moves;
    for (ScoredMove* it = list; it != end; ++it)
        moves.push_back(it->move);
    std::sort(moves.begin(), moves.end());
    return moves;
}

// Leaf count of the reference; also demands the same legal move set as the
// generators at every node on the way.
uint64_t reference_perft(Board& b, int plies, bool& same_moves) {
    std::vector<Move> legal = reference_legal_moves(b);
    if (legal != generated_legal_moves(b)) {
        // The flag is shared by the whole recursion, so only the first differing position is
        // reported and the rest of the tree adds no further messages.
        if (same_moves)
            ADD_FAILURE() << "move sets differ in " << b.to_fen();
        same_moves = false;
    }
    // The last ply is counted from the list without making the moves. The recursion ends only here
    // or where no moves are left, so callers must start with at least one ply.
    if (plies == 1)
        return legal.size();
    uint64_t leaves = 0;
    for (Move m : legal) {
        UndoRecord record;
        b.make_move(m, record);
        leaves += reference_perft(b, plies - 1, same_moves);
        b.unmake_move(m);
    }
    return leaves;
}

// Chess960 set-ups: the king and its rook swap squares (f1/g1, d1/c1); the
// king stays put (g1/h1, c1 with b1); a rook on b1 screens the king's c1
// from a rook or queen on a1; castling that gives check; a bishop watching
// the king's path.
const char* const CastlingFens[] = {
    "1r3kr1/8/8/8/8/8/8/1R3KR1 w GBgb - 0 1",
    "2rk3r/8/8/8/8/8/8/2RK3R w HChc - 0 1",
    "4k3/8/8/8/8/8/8/1R3KR1 w GB - 0 1",
    "2rk3r/8/8/8/8/8/8/4K3 b hc - 0 1",
    "rk4r1/8/8/8/8/8/8/RK4R1 w GAga - 0 1",
    "1rk3rr/8/8/8/8/8/8/1RK3RR w GBgb - 0 1",
    "4k3/8/8/8/8/8/8/rR1K3R w HB - 0 1",
    "4k3/8/8/8/8/8/8/qR1K3R w HB - 0 1",
    "4k3/8/8/8/8/8/8/bR1K3R w HB - 0 1",
    "5k1r/8/8/8/8/8/8/5KR1 w G - 0 1",
    "r5kr/8/8/8/8/7b/8/R5KR w HAha - 0 1",
    "nrkbbqrn/pppppppp/8/8/8/8/PPPPPPPP/NRKBBQRN w GBgb - 0 1",
};

TEST(Perft, ChessNineSixtyCastlingMatchesIndependentCount) {
    for (const char* fen : CastlingFens) {
        Board board(fen, true, 0);
        const std::string text = fen;
        // The board prints no move counters, so the last four characters, " 0 1", are cut off
        // before comparing. A refused FEN would leave other text, and the counts below would then
        // be about the wrong position.
        ASSERT_EQ(board.to_fen(), text.substr(0, text.size() - 4)) << "rejected: " << fen;
        bool same_moves = true;
        // Both counters run on the same board, and each must restore it for the other and for the
        // next depth.
        for (int plies = 1; plies <= 3; ++plies)
            EXPECT_EQ(perft(board, plies * OnePly), reference_perft(board, plies, same_moves)) << fen << " plies " << plies;
        EXPECT_TRUE(same_moves) << fen;
    }
}

// Ties the slow counter itself to known numbers: at three plies it must find, for instance, 8902
// leaves from the starting position.
TEST(Perft, PublishedPositionsMatchIndependentMoveSets) {
    for (const PerftCase& c : PublishedCases) {
        Board board(c.fen, c.chess960, 0);
        bool same_moves = true;
        EXPECT_EQ(reference_perft(board, 3, same_moves), c.counts[2]) << c.fen;
        EXPECT_TRUE(same_moves) << c.fen;
    }
}

}  // namespace
}  // namespace zelvatra
