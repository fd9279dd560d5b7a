// Making and taking back moves and the move tests, checked as properties over
// the whole tree to depth 3 of varied positions, plus the cases that pin down
// single rules (castling squares, exchange values, mate threats).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "board/movegen.h"
#include "board/notation.h"
#include "board/position.h"

namespace zelvatra {
namespace {

struct TreeCase {
    const char* fen;
    bool chess960;
};

const TreeCase TreeCases[] = {
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", false},
    {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -", false},
    {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -", false},
    {"r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1", false},
    {"rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8", false},
    {"r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10", false},
    {"bqnb1rkr/pp3ppp/3ppn2/2p5/5P2/P2P4/NPP1P1PP/BQ1BNRKR w HFhf - 2 9", true},
    {"2nnrbkr/p1qppppp/8/1ppb4/6PP/3PP3/PPP2P2/BQNNRBKR w HEhe - 1 9", true},
    {"b1q1rrkb/pppppppp/3nn3/8/P7/1PPP4/4PPPP/BQNNRKRB w GE - 0 9", true},
    {"1r3kr1/8/8/8/8/8/8/1R3KR1 w GBgb - 0 1", true},
    {"2rk3r/8/8/8/8/8/8/2RK3R w HChc - 0 1", true},
    {"4k3/8/8/8/8/8/8/1R3KR1 w GB - 0 1", true},
    {"2rk3r/8/8/8/8/8/8/4K3 b hc - 0 1", true},
    // En passant into and out of pins and checks; promotions with capture.
    {"8/8/3p4/KPp4r/1R2Pp1k/8/6P1/8 w - c6 0 1", false},
    {"n1n5/PPPk4/8/8/8/8/4Kppp/5N1N b - - 0 1", false},
};

// Every field a move may touch, with the piece lists as sets: a capture
// taken back appends the piece to its list, so list order may change.
struct Snapshot {
    Piece squares[64];
    Bitboard by_type[8];
    Bitboard by_color[2];
    int piece_count[2][8];
    int piece_total;
    Square lists[2][8][16];  // each sorted within its count
    Color side;
    CastleRights castle_mask[64];
    UndoRecord record;
    const UndoRecord* state;
    HashKey history[KeyHistorySize];  // entries below game_ply count
    int king_file, short_rook_file, long_rook_file, setup_plies;
    bool chess960;
};

void take_snapshot(const Board& b, Snapshot& s) {
    std::memcpy(s.squares, b.squares, sizeof(s.squares));
    std::memcpy(s.by_type, b.by_type, sizeof(s.by_type));
    std::memcpy(s.by_color, b.by_color, sizeof(s.by_color));
    std::memcpy(s.piece_count, b.piece_count, sizeof(s.piece_count));
    s.piece_total = b.piece_total;
    std::memcpy(s.lists, b.piece_list, sizeof(s.lists));
    for (Color c = White; c <= Black; ++c)
        for (PieceType t = 0; t < 8; ++t)
            std::sort(s.lists[c][t], s.lists[c][t] + std::clamp(b.piece_count[c][t], 0, 16));
    s.side = b.side_to_move;
    std::memcpy(s.castle_mask, b.castle_mask, sizeof(s.castle_mask));
    s.record = *b.state;
    s.state = b.state;
    std::memcpy(s.history, b.key_history, sizeof(s.history));
    s.king_file = b.king_file;
    s.short_rook_file = b.short_rook_file;
    s.long_rook_file = b.long_rook_file;
    s.setup_plies = b.setup_plies;
    s.chess960 = b.chess960;
}

Snapshot take_snapshot(const Board& b) {
    Snapshot s;
    take_snapshot(b, s);
    return s;
}

bool same_record(const UndoRecord& a, const UndoRecord& b) {
    return a.pawn_key == b.pawn_key && a.material_key == b.material_key && a.castle_rights == b.castle_rights &&
           a.rule50 == b.rule50 && a.game_ply == b.game_ply && a.plies_from_null == b.plies_from_null &&
           a.ep_square == b.ep_square && a.psq == b.psq && a.non_pawn_material[0] == b.non_pawn_material[0] &&
           a.non_pawn_material[1] == b.non_pawn_material[1] && a.captured == b.captured && a.key == b.key &&
           a.checkers == b.checkers && a.previous == b.previous;
}

bool same_board(const Snapshot& a, const Snapshot& b) {
    const int kept = std::clamp(a.record.game_ply, 0, KeyHistorySize);
    return !std::memcmp(a.squares, b.squares, sizeof(a.squares)) && !std::memcmp(a.by_type, b.by_type, sizeof(a.by_type)) &&
           !std::memcmp(a.by_color, b.by_color, sizeof(a.by_color)) &&
           !std::memcmp(a.piece_count, b.piece_count, sizeof(a.piece_count)) && a.piece_total == b.piece_total &&
           !std::memcmp(a.lists, b.lists, sizeof(a.lists)) && a.side == b.side &&
           !std::memcmp(a.castle_mask, b.castle_mask, sizeof(a.castle_mask)) && same_record(a.record, b.record) &&
           a.state == b.state && !std::memcmp(a.history, b.history, kept * sizeof(HashKey)) &&
           a.king_file == b.king_file && a.short_rook_file == b.short_rook_file &&
           a.long_rook_file == b.long_rook_file && a.setup_plies == b.setup_plies && a.chess960 == b.chess960;
}

std::vector<Move> legal_moves(const Board& b) {
    ScoredMove list[MaxMoves];
    ScoredMove* end = generate_legal(b, list, false);
    std::vector<Move> moves;
    for (ScoredMove* it = list; it != end; ++it)
        moves.push_back(it->move);
    return moves;
}

std::vector<Move> moves_of(ScoredMove* begin, ScoredMove* end) {
    std::vector<Move> moves;
    for (ScoredMove* it = begin; it != end; ++it)
        moves.push_back(it->move);
    return moves;
}

std::vector<std::string> coordinates(const std::vector<Move>& moves) {
    std::vector<std::string> texts;
    for (Move m : moves)
        texts.push_back(move_to_coordinate(m, false));
    return texts;
}

// The piece lists in order, as the move rules change them: a piece that
// leaves a list (captured, promoted, or a promoted piece taken back) is
// replaced by the list's last piece; a piece that joins one is appended; a
// moving piece keeps its slot.
using Lists = std::vector<Square>[2][8];

void read_lists(const Board& b, Lists& lists) {
    for (Color c = White; c <= Black; ++c)
        for (PieceType t = 0; t < 8; ++t) {
            lists[c][t].clear();
            for (int i = 0; i < 16 && b.piece_list[c][t][i] != NoSquare; ++i)
                lists[c][t].push_back(b.piece_list[c][t][i]);
        }
}

void leave(std::vector<Square>& list, Square s) {
    auto it = std::find(list.begin(), list.end(), s);
    *it = list.back();
    list.pop_back();
}

void relocate(std::vector<Square>& list, Square from, Square to) { *std::find(list.begin(), list.end(), from) = to; }

void lists_after_make(const Board& b, Move m, Lists& lists) {
    const Color us = b.side(), them = us ^ 1;
    const Square from = move_from(m), to = move_to(m);
    if (is_castling(m)) {
        const bool king_side = to > from;
        const int rank = rank_of(from);
        relocate(lists[us][King], from, make_square(king_side ? 6 : 2, rank));
        relocate(lists[us][Rook], to, make_square(king_side ? 5 : 3, rank));
        return;
    }
    if (is_en_passant(m))
        leave(lists[them][Pawn], make_square(file_of(to), rank_of(from)));
    else if (b.piece_on(to) != Empty)
        leave(lists[them][type_of(b.piece_on(to))], to);
    const PieceType pt = type_of(b.piece_on(from));
    relocate(lists[us][pt], from, to);
    if (is_promotion(m)) {
        leave(lists[us][Pawn], to);
        lists[us][move_promotion(m)].push_back(to);
    }
}

// Computed on the board before the move is taken back.
void lists_after_unmake(const Board& b, Move m, Lists& lists) {
    const Color them = b.side(), us = them ^ 1;
    const Square from = move_from(m), to = move_to(m);
    if (is_castling(m)) {
        const bool king_side = to > from;
        const int rank = rank_of(from);
        relocate(lists[us][King], make_square(king_side ? 6 : 2, rank), from);
        relocate(lists[us][Rook], make_square(king_side ? 5 : 3, rank), to);
        return;
    }
    PieceType pt = type_of(b.piece_on(to));
    if (is_promotion(m)) {
        leave(lists[us][pt], to);
        lists[us][Pawn].push_back(to);
        pt = Pawn;
    }
    relocate(lists[us][pt], to, from);
    if (const PieceType captured = b.captured())
        lists[them][captured].push_back(is_en_passant(m) ? make_square(file_of(to), rank_of(from)) : to);
}

bool same_lists(const Board& b, const Lists& expected) {
    Lists actual;
    read_lists(b, actual);
    for (Color c = White; c <= Black; ++c)
        for (PieceType t = 0; t < 8; ++t)
            if (actual[c][t] != expected[c][t])
                return false;
    return true;
}

// Checks made at each node; `failures` caps the noise of a broken build.
struct TreeChecker {
    int failures = 0;

    bool fail(const Board& b, const std::string& what, Move m = NoMove) {
        if (++failures <= 10)
            ADD_FAILURE() << what << " in " << b.to_fen() << (m ? " move " + move_to_coordinate(m, b.chess960) : "");
        return false;
    }

    void check_generators(const Board& b, const std::vector<Move>& legal, bool special_words) {
        const Bitboard pinned = b.pinned_mask(b.side());
        const std::set<Move> legal_set(legal.begin(), legal.end());

        // is_valid_move accepts exactly the legal moves among all words.
        for (Square from = 0; from < 64; ++from)
            for (Square to = 0; to < 64; ++to) {
                const Move plain = make_move_word(from, to);
                if (b.is_valid_move(plain, pinned) != (legal_set.count(plain) > 0))
                    fail(b, "is_valid_move disagrees", plain);
                if (!special_words)
                    continue;
                const PieceType pt = type_of(b.piece_on(from));
                if (pt != Pawn && pt != King)
                    continue;
                std::vector<Move> specials = {make_castling(from, to), make_en_passant(from, to)};
                for (PieceType p : {Knight, Bishop, Rook, Queen})
                    specials.push_back(make_promotion(from, to, p));
                for (Move m : specials) {
                    if (b.is_valid_move(m, pinned) != (legal_set.count(m) > 0))
                        fail(b, "is_valid_move disagrees", m);
                    if (b.contains_move(m) != (legal_set.count(m) > 0))
                        fail(b, "contains_move disagrees", m);
                }
            }

        if (b.in_check())
            return;
        // The staged generators split all moves without loss or overlap:
        // captures with queen promotions, then everything else.
        ScoredMove all[MaxMoves], staged[2 * MaxMoves];
        std::vector<Move> every = moves_of(all, generate_all(b, all));
        ScoredMove* captures_end = generate_captures(b, staged);
        ScoredMove* end = generate_quiets(b, captures_end);
        for (ScoredMove* it = staged; it != end; ++it) {
            const Move m = it->move;
            const bool capture_stage = is_promotion(m) ? move_promotion(m) == Queen : b.is_capture(m);
            if (capture_stage != (it < captures_end))
                fail(b, "move in the wrong stage", m);
        }
        std::vector<Move> split = moves_of(staged, end);
        std::sort(every.begin(), every.end());
        std::sort(split.begin(), split.end());
        if (every != split)
            fail(b, "captures and quiets do not add up to all moves");

        // Quiet checks: non-captures (or knight promotions) among all moves,
        // each giving check, none twice.
        ScoredMove checks[MaxMoves];
        const CheckContext ctx(b);
        std::set<Move> seen;
        for (Move m : moves_of(checks, generate_quiet_checks(b, checks))) {
            const bool kind_ok = !b.is_capture(m) || move_promotion(m) == Knight;
            if (!seen.insert(m).second || !kind_ok || !std::binary_search(every.begin(), every.end(), m) ||
                !b.gives_check(m, ctx))
                fail(b, "bad quiet check", m);
        }
    }

    // Makes every legal move to the given depth; after each move the board is
    // consistent, its incremental values equal a fresh reading of its FEN and
    // the check flag was right; after taking it back nothing has changed.
    void walk(Board& b, int plies, int generator_plies) {
        const std::vector<Move> legal = legal_moves(b);
        if (generator_plies > 0)
            check_generators(b, legal, generator_plies > 1);
        const CheckContext ctx(b);
        Snapshot before, after;
        for (Move m : legal) {
            take_snapshot(b, before);
            const bool gives = b.gives_check(m, ctx);
            if (gives != b.gives_check_simple(m))
                fail(b, "gives_check_simple disagrees", m);
            if (b.exchange_loses(m) != (b.exchange_sign(m) < 0))
                fail(b, "exchange_loses disagrees with exchange_sign", m);
            const bool irreversible = is_castling(m) || b.is_capture(m) || type_of(b.piece_on(move_from(m))) == Pawn;
            const PieceType victim = is_en_passant(m) ? Pawn : is_castling(m) ? NoPieceType : type_of(b.piece_on(move_to(m)));
            Lists lists;
            read_lists(b, lists);
            lists_after_make(b, m, lists);
            UndoRecord record;
            b.make_move(m, record, ctx, gives);
            if (!same_lists(b, lists))
                fail(b, "piece lists out of order after", m);
            if (b.rule50() != (irreversible ? 0 : before.record.rule50 + 1) ||
                b.plies_from_null() != before.record.plies_from_null + 1 || b.captured() != victim)
                fail(b, "counters or captured type wrong after", m);

            if (!b.is_consistent())
                fail(b, "inconsistent after", m);
            if (gives != b.in_check())
                fail(b, "gives_check wrong for", m);
            if (b.state->previous != before.state || b.game_ply() != before.record.game_ply + 1 ||
                b.key_history[before.record.game_ply] != before.record.key)
                fail(b, "history not kept after", m);
            Board fresh(b.to_fen(), b.chess960, 0);
            if (fresh.key() != b.key() || fresh.pawn_key() != b.pawn_key() || fresh.material_key() != b.material_key() ||
                fresh.psq() != b.psq() || fresh.non_pawn_material(White) != b.non_pawn_material(White) ||
                fresh.non_pawn_material(Black) != b.non_pawn_material(Black) || fresh.checkers() != b.checkers() ||
                fresh.castle_rights() != b.castle_rights() || fresh.ep_square() != b.ep_square())
                fail(b, "incremental state differs from a fresh reading after", m);

            if (plies > 1)
                walk(b, plies - 1, generator_plies - 1);
            read_lists(b, lists);
            lists_after_unmake(b, m, lists);
            b.unmake_move(m);
            if (!same_lists(b, lists))
                fail(b, "piece lists out of order after taking back", m);
            take_snapshot(b, after);
            if (!same_board(before, after))
                fail(b, "not restored by unmake_move", m);
        }
    }
};

TEST(MakeMove, PropertiesOverTheTreeToDepthThree) {
    for (const TreeCase& c : TreeCases) {
        Board board(c.fen, c.chess960, 0);
        ASSERT_TRUE(board.is_consistent()) << c.fen;
        TreeChecker checker;
        checker.walk(board, 3, 3);
        EXPECT_EQ(checker.failures, 0) << c.fen;
    }
}

TEST(MakeMove, NullMoveRoundTrip) {
    for (const char* fen : {"rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3",
                            "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R b KQkq -"}) {
        Board b(fen, false, 0);
        const Snapshot before = take_snapshot(b);
        const uint64_t nodes = b.nodes;
        UndoRecord backup;
        b.make_null_move(backup);
        // The position with the other side to move and no en-passant square.
        std::string passed = b.to_fen();
        Board fresh(passed, false, 0);
        EXPECT_EQ(b.key(), fresh.key()) << fen;
        EXPECT_EQ(b.psq(), fresh.psq()) << fen;
        EXPECT_EQ(b.ep_square(), NoSquare);
        EXPECT_EQ(b.plies_from_null(), 0);
        EXPECT_EQ(b.key_history[before.record.game_ply], before.record.key);
        EXPECT_EQ(b.nodes, nodes);
        b.unmake_null_move();
        EXPECT_TRUE(same_board(before, take_snapshot(b))) << fen;
    }
}

Board& setup(Board& b, const char* fen, bool chess960 = false) {
    EXPECT_TRUE(b.set_from_fen(fen, chess960)) << fen;
    return b;
}

TEST(MakeMove, PawnPushesAndCounters) {
    Board b;
    setup(b, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1");
    const HashKey start = b.key();
    UndoRecord r1, r2, r3;
    b.make_move(coordinate_to_move(b, "e2e4"), r1);
    EXPECT_EQ(b.ep_square(), NoSquare);  // no black pawn can take on e3
    EXPECT_EQ(b.rule50(), 0);
    EXPECT_EQ(b.game_ply(), 1);
    EXPECT_EQ(b.key_history[0], start);
    b.make_move(coordinate_to_move(b, "g8f6"), r2);
    EXPECT_EQ(b.rule50(), 1);
    b.make_move(coordinate_to_move(b, "e4e5"), r3);
    UndoRecord r4;
    b.make_move(coordinate_to_move(b, "d7d5"), r4);
    EXPECT_EQ(b.ep_square(), make_square(3, 5));  // d6: the e5 pawn can take
}

struct CastlingCase {
    const char* fen;
    bool chess960;
    const char* move;  // king takes rook
    const char* after;
};

TEST(MakeMove, CastlingPlacesKingAndRookAndDropsRights) {
    const CastlingCase cases[] = {
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 7 20", false, "e1h1", "r3k2r/8/8/8/8/8/8/R4RK1 b kq -"},
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 7 20", false, "e8a8", "2kr3r/8/8/8/8/8/8/R3K2R w KQ -"},
        // King b1, rook a1: king to c1, rook to d1.
        {"rk4r1/8/8/8/8/8/8/RK4R1 w GAga - 3 9", true, "b1a1", "rk4r1/8/8/8/8/8/8/2KR2R1 b ga -"},
        // King g1, rook h1: the king stays, the rook goes to f1.
        {"r5kr/8/8/8/8/8/8/R5KR w HAha - 3 9", true, "g1h1", "r5kr/8/8/8/8/8/8/R4RK1 b ha -"},
        // Each lands on the other's origin.
        {"4k3/8/8/8/8/8/8/1R3KR1 w GB - 3 9", true, "f1g1", "4k3/8/8/8/8/8/8/1R3RK1 b - -"},
        {"2rk3r/8/8/8/8/8/8/4K3 b hc - 3 9", true, "d8c8", "2kr3r/8/8/8/8/8/8/4K3 w - -"},
    };
    for (const CastlingCase& c : cases) {
        Board b;
        setup(b, c.fen, c.chess960);
        const Snapshot before = take_snapshot(b);
        const Move m = coordinate_to_move(b, c.move);
        ASSERT_TRUE(is_castling(m)) << c.fen;
        ASSERT_TRUE(b.contains_move(m)) << c.fen;
        UndoRecord record;
        b.make_move(m, record);
        EXPECT_EQ(b.to_fen(), c.after) << c.fen;
        EXPECT_EQ(b.rule50(), 0) << c.fen;
        EXPECT_TRUE(b.is_consistent()) << c.fen;
        b.unmake_move(m);
        EXPECT_TRUE(same_board(before, take_snapshot(b))) << c.fen;
    }
}

TEST(MakeMove, PromotionWithCaptureUpdatesBothSides) {
    Board b;
    setup(b, "1n2k3/P7/8/8/8/8/8/4K3 w - - 0 1");
    const Value black_before = b.non_pawn_material(Black);
    UndoRecord record;
    b.make_move(make_promotion(make_square(0, 6), make_square(1, 7), Queen), record);
    EXPECT_EQ(b.non_pawn_material(White), PieceValueMg[Queen]);
    EXPECT_EQ(b.non_pawn_material(Black), black_before - PieceValueMg[Knight]);
    EXPECT_EQ(b.pawn_key(), 0u);
    EXPECT_EQ(b.captured(), Knight);
    Board fresh("1Q2k3/8/8/8/8/8/8/4K3 b - -", false, 0);
    EXPECT_EQ(b.material_key(), fresh.material_key());
    EXPECT_EQ(b.key(), fresh.key());
}

// ---- Generation order --------------------------------------------------------

TEST(MoveGeneration, EmissionOrder) {
    struct OrderCase {
        const char* fen;
        ScoredMove* (*generate)(const Board&, ScoredMove*);
        std::vector<std::string> expected;
    };
    const OrderCase cases[] = {
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", generate_all,
         {"a2a3", "b2b3", "c2c3", "d2d3", "e2e3", "f2f3", "g2g3", "h2h3", "a2a4", "b2b4", "c2c4", "d2d4", "e2e4", "f2f4",
          "g2g4", "h2h4", "b1a3", "b1c3", "g1f3", "g1h3"}},
        // Queen promotions east, west, then the push; under-promotions in the
        // same order with rook, bishop, knight; then the king.
        {"r1r1k3/1P6/8/8/8/8/8/4K3 w - - 0 1", generate_captures, {"b7c8q", "b7a8q", "b7b8q"}},
        {"r1r1k3/1P6/8/8/8/8/8/4K3 w - - 0 1", generate_quiets,
         {"b7c8r", "b7c8b", "b7c8n", "b7a8r", "b7a8b", "b7a8n", "b7b8r", "b7b8b", "b7b8n", "e1d1", "e1f1", "e1d2", "e1e2",
          "e1f2"}},
        // Pieces before pawns before the king in captures.
        {"4k3/8/8/3p1p2/4P2r/2b2N2/1Q6/6K1 w - - 0 1", generate_captures, {"b2c3", "f3h4", "e4f5", "e4d5"}},
        // King steps off the line, then pawn promotions with every piece,
        // knight, rook and queen interpositions.
        {"4r2k/3P4/8/1Q6/8/2N5/R4P2/4K3 w - - 0 1", generate_evasions,
         {"e1d1", "e1f1", "e1d2", "d7e8q", "d7e8r", "d7e8b", "d7e8n", "c3e2", "c3e4", "a2e2", "b5e2", "b5e5"}},
        // Discovered checks first, then pawn pushes, then direct knight checks.
        {"7k/8/3N2P1/8/7N/8/8/1K5R w - - 0 1", generate_quiet_checks, {"h4g2", "h4f3", "h4f5", "g6g7", "d6f7"}},
    };
    for (const OrderCase& c : cases) {
        Board b;
        setup(b, c.fen);
        ScoredMove list[MaxMoves];
        EXPECT_EQ(coordinates(moves_of(list, c.generate(b, list))), c.expected) << c.fen;
    }
}

TEST(MoveGeneration, LegalListFillsHolesFromTheEnd) {
    // The pinned knight's six moves are replaced by the king moves, last first.
    Board b;
    setup(b, "4k3/4r3/8/8/8/8/4N3/4K3 w - - 0 1");
    EXPECT_EQ(coordinates(legal_moves(b)), (std::vector<std::string>{"e1f2", "e1d2", "e1f1", "e1d1"}));
}

TEST(MoveGeneration, DoubleCheckAllowsOnlyKingMoves) {
    Board b;
    setup(b, "4k3/8/8/8/8/5n2/8/R3K2r w - - 0 1");
    ASSERT_EQ(pop_count(b.checkers()), 2);
    ScoredMove list[MaxMoves];
    for (Move m : moves_of(list, generate_evasions(b, list)))
        EXPECT_EQ(move_from(m), make_square(4, 0)) << move_to_coordinate(m, false);
    EXPECT_EQ(coordinates(legal_moves(b)), (std::vector<std::string>{"e1f2", "e1e2"}));
}

TEST(MoveGeneration, CastlingRules) {
    struct Case {
        const char* fen;
        bool chess960;
        std::vector<std::string> castling;  // in generation order, king-takes-rook form
    };
    const Case cases[] = {
        {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1", false, {"e1h1", "e1a1"}},
        // f1 attacked: no short castling; b1 attacked does not matter.
        {"r3k2r/8/8/8/2b5/8/8/R3K2R w KQkq - 0 1", false, {"e1a1"}},
        {"r3k2r/8/8/8/8/n7/8/R3K2R w KQkq - 0 1", false, {"e1h1", "e1a1"}},
        // In check: none; a piece between: none on that side.
        {"r3k2r/8/8/8/4r3/8/8/R3K2R w KQkq - 0 1", false, {}},
        {"r3k2r/8/8/8/8/8/8/RN2K2R w KQkq - 0 1", false, {"e1h1"}},
        // The rook on b1 screens c1 from a rook or queen on a1, not a bishop.
        {"4k3/8/8/8/8/8/8/rR1K3R w HB - 0 1", true, {"d1h1"}},
        {"4k3/8/8/8/8/8/8/qR1K3R w HB - 0 1", true, {"d1h1"}},
        {"4k3/8/8/8/8/8/8/bR1K3R w HB - 0 1", true, {"d1h1", "d1b1"}},
        // A right without its rook gives nothing (the FEN reader drops it).
        {"4k3/8/8/8/8/8/8/4K3 w HA - 0 1", true, {}},
    };
    for (const Case& c : cases) {
        Board b;
        setup(b, c.fen, c.chess960);
        std::vector<std::string> found;
        for (Move m : legal_moves(b))
            if (is_castling(m))
                found.push_back(move_to_coordinate(m, true));
        EXPECT_EQ(found, c.castling) << c.fen;
    }
}

// ---- Move tests --------------------------------------------------------------

Move parse(const Board& b, const char* text) {
    const Move m = coordinate_to_move(b, text);
    EXPECT_NE(m, NoMove) << text;
    return m;
}

TEST(MoveTests, ExchangeValues) {
    struct Case {
        const char* fen;
        const char* move;
        Value value;
    };
    const Case cases[] = {
        // Pawn won, bishop lost, pawn won back by the rook behind.
        {"4k3/8/3p4/4p3/3B4/8/8/K3R3 w - - 0 1", "d4e5", -440},
        // A king may not take a guarded pawn.
        {"4k3/8/8/3p4/4p3/4K3/8/8 w - - 0 1", "e3e4", 198 - 25210},
        // The king's recapture is answered by the bishop: the pawn is won.
        {"8/8/4k3/4p3/8/2B5/8/K3R3 w - - 0 1", "e1e5", 198},
        {"4k3/8/8/3q4/8/8/8/3QK3 w - - 0 1", "d1d5", 2521},
        {"4k3/8/8/8/8/8/8/4K3 w - - 0 1", "e1e2", 0},
        // En passant captures the pawn beside the capturer.
        {"4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1", "e5d6", 198},
        {"4k3/8/8/3pP3/2n5/8/8/4K3 w - d6 0 1", "e5d6", 0},
    };
    for (const Case& c : cases) {
        Board b;
        setup(b, c.fen);
        EXPECT_EQ(b.exchange_value(parse(b, c.move)), c.value) << c.fen << " " << c.move;
        EXPECT_EQ(b.exchange_loses(parse(b, c.move)), b.exchange_sign(parse(b, c.move)) < 0) << c.fen << " " << c.move;
    }

    Board b;
    setup(b, "4k3/8/3p4/4p3/3B4/8/8/K3R3 w - - 0 1");
    EXPECT_LT(b.exchange_sign(parse(b, "d4e5")), 0);
    // Queen takes queen answers 1 without weighing the exchange.
    setup(b, "4k3/2p5/3q4/8/8/8/8/3QK3 w - - 0 1");
    EXPECT_EQ(b.exchange_sign(parse(b, "d1d6")), 1);
    EXPECT_EQ(b.exchange_value(parse(b, "d1d6")), 0);
}

TEST(MoveTests, ThreatensMate) {
    Board b;
    setup(b, "6k1/5ppp/8/8/8/8/8/R5K1 b - - 0 1");
    const Snapshot before = take_snapshot(b);
    EXPECT_TRUE(b.threatens_mate());  // Ra8 mates
    EXPECT_TRUE(same_board(before, take_snapshot(b)));
    setup(b, "6k1/5pp1/7p/8/8/8/8/R5K1 b - - 0 1");
    EXPECT_FALSE(b.threatens_mate());
    setup(b, "R5k1/5ppp/8/8/8/8/8/6K1 b - - 0 1");
    EXPECT_FALSE(b.threatens_mate());  // in check
}

TEST(MoveTests, IsValidMoveCases) {
    Board b;
    setup(b, "4k3/8/8/8/8/8/P6r/4K3 w - - 0 1");
    const Bitboard pinned = b.pinned_mask(White);
    EXPECT_FALSE(b.is_valid_move(make_move_word(make_square(0, 1), make_square(7, 1)), pinned));  // a2h2
    EXPECT_TRUE(b.is_valid_move(parse(b, "a2a4"), pinned));
    EXPECT_FALSE(b.is_valid_move(make_move_word(make_square(0, 1), make_square(1, 2)), pinned));  // a2b3, empty
    EXPECT_FALSE(b.is_valid_move(NoMove, pinned));
    EXPECT_FALSE(b.is_valid_move(NullMove, pinned));

    // In check, a king step along the checking line away from the rook is
    // not legal although the square behind the king looks unattacked.
    setup(b, "4r1k1/8/8/8/4K3/8/8/8 w - - 0 1");
    EXPECT_FALSE(b.is_valid_move(make_move_word(make_square(4, 3), make_square(4, 2)), 0));  // e4e3
    EXPECT_TRUE(b.is_valid_move(make_move_word(make_square(4, 3), make_square(3, 2)), 0));   // e4d3
    EXPECT_FALSE(b.is_legal_evasion(make_castling(make_square(4, 3), make_square(7, 3)), 0));
}

TEST(MoveTests, MoveThreatens) {
    Board b;
    setup(b, "4k3/8/8/8/8/8/8/R1N3K1 w - - 0 1");
    const Move knight_out = parse(b, "c1e2");
    EXPECT_TRUE(b.move_threatens(knight_out, make_square(5, 0)));   // f1, uncovered rook
    EXPECT_FALSE(b.move_threatens(knight_out, make_square(7, 3)));  // h4
    EXPECT_TRUE(b.move_threatens(knight_out, make_square(3, 3)));   // d4, the knight itself
    EXPECT_FALSE(b.move_threatens(knight_out, make_square(0, 7)));  // a8: the rook saw it before
}

TEST(MoveTests, Checkmate) {
    Board b;
    setup(b, "rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3");
    EXPECT_TRUE(b.is_checkmate());
    setup(b, "7k/5Q2/6K1/8/8/8/8/8 b - - 0 1");
    EXPECT_FALSE(b.is_checkmate());  // stalemate
}

}  // namespace
}  // namespace zelvatra
