/*
 * Turns the piece counts of a position into a cached MaterialEntry: game phase, imbalance, space
 * factor, default scales and any special endgame function. probe_material finds the slot by
 * material key and calls compute when the key differs. compute goes from the specific to the
 * general, asking the EndgameRegistry first, and returns early once an ending is recognised,
 * leaving the remaining fields at their defaults. Entries hold plain pointers to functions the
 * registry owns, so the registry has to live as long as the table.
 */
#include "eval/material.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "board/position.h"

namespace zelvatra {

namespace {

constexpr Value RookValueMg = PieceValueMg[Rook];
constexpr Value BishopValueMg = PieceValueMg[Bishop];
constexpr Value QueenValueMg = PieceValueMg[Queen];

// Non-pawn material bounds of the phase: at or below EndgameLimit it is a
// pure endgame, at or above MidgameLimit a full middle game.
constexpr Value EndgameLimit = 3998;
constexpr Value MidgameLimit = 15581;
// Enough material for space to matter.
constexpr Value SpaceThreshold = 11756;

// Imbalance polynomial over bishop pair, pawns, knights, bishops, rooks, queens.
constexpr int LinearCoefficients[6] = {1617, -162, -1172, -190, 105, 26};

constexpr int SameSideCoefficients[6][6] = {
    {7},
    {39, 2},
    {35, 271, -4},
    {7, 25, 4, 7},
    {-27, -2, 46, 100, 56},
    {58, 29, 83, 148, -3, -25},
};

// The row is our piece, the column theirs. The diagonal has no effect on the final imbalance:
// us[i] * them[i] is the same from both sides and cancels when compute subtracts them.
constexpr int OppositeSideCoefficients[6][6] = {
    {41},
    {37, 41},
    {10, 62, 41},
    {57, 64, 39, 41},
    {50, 40, 23, -22, 41},
    {106, 101, 3, 151, 171, 41},
};

void fill_counts(const Board& board, Color c, int counts[6]) {
    counts[0] = board.count(c, Bishop) > 1 ? 1 : 0;
    counts[1] = board.count(c, Pawn);
    counts[2] = board.count(c, Knight);
    counts[3] = board.count(c, Bishop);
    counts[4] = board.count(c, Rook);
    counts[5] = board.count(c, Queen);
}

// The material key of a code such as "KBPKN": the first side's king and
// pieces are white, the rest black. The key depends only on the piece counts,
// so it is built from them directly; a board set up from the code would need
// an illegal placement (pawns on the back rank, a king in check).
HashKey material_key_of(const std::string& code) {
    int counts[2][8] = {};
    // Starts at Black so that the first K flips it to White and the second back to Black. Kings
    // are not counted, which gives bare kings the key 0.
    Color c = Black;
    for (char ch : code) {
        switch (ch) {
        case 'K': c ^= 1; break;
        case 'P': ++counts[c][Pawn]; break;
        case 'N': ++counts[c][Knight]; break;
        case 'B': ++counts[c][Bishop]; break;
        case 'R': ++counts[c][Rook]; break;
        case 'Q': ++counts[c][Queen]; break;
        }
    }
    // The last index is the ordinal of the piece, not a square: two knights contribute entries 0
    // and 1. Board must form its material key the same way, or the registry lookups miss.
    HashKey key = 0;
    for (Color side : {White, Black})
        for (PieceType t = Pawn; t <= Queen; ++t)
            for (int i = 0; i < counts[side][t]; ++i)
                key ^= ZobristPieceSquare[side][t][i];
    return key;
}

// The search starts at 1 to skip the leading K: "KBPKN" splits at 3 and becomes "KNKBP", which
// gives Black the bishop and pawn.
std::string swap_colours(const std::string& code) {
    size_t second_king = code.find('K', 1);
    return code.substr(second_king) + code.substr(0, second_king);
}

}  // namespace

// Linear between the limits and rounded down: 9790 gives 5792 * 128 / 11583 = 64, and 15580 still
// gives 127.
int material_phase(Value npm) {
    if (npm >= MidgameLimit)
        return 128;
    if (npm <= EndgameLimit)
        return 0;
    return (npm - EndgameLimit) * 128 / (MidgameLimit - EndgameLimit);
}

int imbalance_of(const int us[6], const int them[6]) {
    int v = 0;
    // Redundant major pieces are worth less.
    if (us[4])
        v -= 554 * (us[4] - 1) + 320 * us[5];
    // Stopping at j == i counts each pair of piece kinds once. A bishop pair against nothing gives
    // 1617 + 7 = 1624 for the pair and 2 * (-190 + 7 + 2 * 7) = -338 for the bishops, 1286 in all.
    for (int i = 0; i < 6; ++i) {
        if (!us[i])
            continue;
        int t = LinearCoefficients[i];
        for (int j = 0; j <= i; ++j)
            t += SameSideCoefficients[i][j] * us[j] + OppositeSideCoefficients[i][j] * them[j];
        v += us[i] * t;
    }
    return v;
}

// Registers the ending for both colours: the code as written for White as the stronger side, the
// swapped code for Black. emplace keeps the first function if a key is entered twice.
template <EndgameKind Kind>
void EndgameRegistry::add_eval(const char* code) {
    eval_functions.emplace(material_key_of(code), std::make_unique<EvaluationFunction<Kind>>(White));
    eval_functions.emplace(material_key_of(swap_colours(code)), std::make_unique<EvaluationFunction<Kind>>(Black));
}

template <EndgameKind Kind>
void EndgameRegistry::add_scale(const char* code) {
    scale_functions.emplace(material_key_of(code), std::make_unique<ScalingFunction<Kind>>(White));
    scale_functions.emplace(material_key_of(swap_colours(code)), std::make_unique<ScalingFunction<Kind>>(Black));
}

// Keys are computed once, here, so ZobristPieceSquare must already hold its final values. Each
// code has to match its template argument, as nothing checks that the two agree.
EndgameRegistry::EndgameRegistry() {
    add_eval<KNNK>("KNNK");
    add_eval<KPK>("KPK");
    add_eval<KBNK>("KBNK");
    add_eval<KRKP>("KRKP");
    add_eval<KRKB>("KRKB");
    add_eval<KRKN>("KRKN");
    add_eval<KQKR>("KQKR");
    add_eval<KBBKN>("KBBKN");
    add_scale<KNPK>("KNPK");
    add_scale<KRPKR>("KRPKR");
    add_scale<KBPKB>("KBPKB");
    add_scale<KBPPKB>("KBPPKB");
    add_scale<KBPKN>("KBPKN");
    add_scale<KRPPKRP>("KRPPKRP");
}

const EndgameFunctionBase<Value>* EndgameRegistry::eval_function(HashKey key) const {
    auto it = eval_functions.find(key);
    return it == eval_functions.end() ? nullptr : it->second.get();
}

const EndgameFunctionBase<ScaleFactor>* EndgameRegistry::scale_function(HashKey key) const {
    auto it = scale_functions.find(key);
    return it == scale_functions.end() ? nullptr : it->second.get();
}

static_assert(sizeof(MaterialEntry) == 48, "material entries are 48 bytes");

// The array allocation reports failure by a null pointer and the registry by an exception; both
// end in the same message and exit.
MaterialTable::MaterialTable() {
    entries = new (std::nothrow) MaterialEntry[MaterialTableSize];
    endgames = nullptr;
    if (entries) {
        try {
            endgames = new EndgameRegistry();
        } catch (const std::bad_alloc&) {
            endgames = nullptr;
        }
    }
    if (!entries || !endgames) {
        std::fprintf(stderr, "Failed to allocate %zu bytes for material hash table.\n",
                     sizeof(MaterialEntry) * MaterialTableSize);
        std::exit(1);
    }
    std::memset(static_cast<void*>(entries), 0, sizeof(MaterialEntry) * MaterialTableSize);
    // Bare kings have material key 0, which every empty entry carries too:
    // store their real entry so that a probe never hands out an empty one.
    Board bare_kings("8/8/8/8/8/8/8/K6k w - -", false, 0);
    // Needs the registry, so it comes last. Key 0 maps to slot 0, and compute gives it the
    // minors-only function, since no side has any piece.
    compute(bare_kings, entries[0]);
}

MaterialTable::~MaterialTable() {
    delete endgames;
    delete[] entries;
}

// The mask requires a power-of-two table size. A different key in the slot is simply overwritten,
// so the returned reference describes this board only until another probe lands on the same slot.
MaterialEntry& MaterialTable::probe_material(const Board& board) {
    HashKey k = board.material_key();
    MaterialEntry& e = entries[k & (MaterialTableSize - 1)];
    if (e.key != k)
        compute(board, e);
    return e;
}

void MaterialTable::compute(const Board& board, MaterialEntry& e) const {
    HashKey k = board.material_key();
    std::memset(static_cast<void*>(&e), 0, sizeof(e));
    e.key = k;
    e.default_scale[White] = e.default_scale[Black] = ScaleFactorNormal;

    Value npm_w = board.non_pawn_material(White), npm_b = board.non_pawn_material(Black);
    Value npm = npm_w + npm_b;
    e.phase = material_phase(npm);

    // Asked before the general tests below, which would otherwise claim endings such as KNNK that
    // have a function of their own.
    if ((e.eval_function = endgames->eval_function(k)))
        return;

    // A bare king against enough material to mate.
    if (!npm_b && !board.count(Black, Pawn) && npm_w >= RookValueMg) {
        e.eval_function = &MateLoneKingFunctions[White];
        return;
    }
    if (!npm_w && !board.count(White, Pawn) && npm_b >= RookValueMg) {
        e.eval_function = &MateLoneKingFunctions[Black];
        return;
    }

    // A few minor pieces and nothing else cannot win.
    if (!board.by_type[Pawn] && !board.by_type[Rook] && !board.by_type[Queen] &&
        board.count(White, Knight) + board.count(White, Bishop) <= 2 &&
        board.count(Black, Knight) + board.count(Black, Bishop) <= 2) {
        e.eval_function = &MinorsOnlyFunctions[White];
        return;
    }

    if (const EndgameFunctionBase<ScaleFactor>* sf = endgames->scale_function(k)) {
        // Only the stronger side's slot is filled. Returning here leaves imbalance and
        // space_factor at 0 and both default scales normal.
        e.scale_function[sf->strong_side] = sf;
        return;
    }

    for (Color c : {White, Black}) {
        if (board.non_pawn_material(c) == BishopValueMg && board.count(c, Bishop) == 1 && board.count(c, Pawn) >= 1)
            e.scale_function[c] = &BishopAndPawnsFunctions[c];
    }

    if (!board.count(White, Pawn) && npm_w == QueenValueMg && board.count(White, Queen) == 1 &&
        board.count(Black, Rook) == 1 && board.count(Black, Pawn) >= 1)
        e.scale_function[White] = &QueenVsRookPawnsFunctions[White];
    else if (!board.count(Black, Pawn) && npm_b == QueenValueMg && board.count(Black, Queen) == 1 &&
             board.count(White, Rook) == 1 && board.count(White, Pawn) >= 1)
        e.scale_function[Black] = &QueenVsRookPawnsFunctions[Black];

    // Kings and pawns only.
    if (npm == 0) {
        // Bare kings and a single pawn against a king have returned above, so the side with pawns
        // has at least two here.
        if (!board.count(Black, Pawn))
            e.scale_function[White] = &PawnsVsKingFunctions[White];
        else if (!board.count(White, Pawn))
            e.scale_function[Black] = &PawnsVsKingFunctions[Black];
        else if (board.count(White, Pawn) == 1 && board.count(Black, Pawn) == 1) {
            // Either side may turn out to be the one playing for a win, so both slots are filled.
            e.scale_function[White] = &PawnVsPawnFunctions[White];
            e.scale_function[Black] = &PawnVsPawnFunctions[Black];
        }
    }

    if (npm >= SpaceThreshold) {
        int minors = board.count(White, Knight) + board.count(White, Bishop) + board.count(Black, Knight) +
                     board.count(Black, Bishop);
        // Grows with the square of the minor pieces on both sides: all eight give 64, four give
        // 16. Below the threshold it stays 0.
        e.space_factor = minors * minors;
    }

    // Without pawns a small material edge rarely wins.
    for (Color c : {White, Black}) {
        Value ours = board.non_pawn_material(c), theirs = board.non_pawn_material(c ^ 1);
        // The limit is inclusive: rook and bishop against rook differ by exactly BishopValueMg, so
        // the side ahead goes on and gets 12 for its one bishop. With three or more bishops the
        // normal scale stays.
        if (board.count(c, Pawn) || ours - theirs > BishopValueMg)
            continue;
        if (ours == theirs || ours < RookValueMg)
            e.default_scale[c] = ScaleFactorDraw;
        else if (board.count(c, Bishop) < 3)
            e.default_scale[c] = uint8_t(board.count(c, Bishop) == 0 ? 6 : board.count(c, Bishop) == 1 ? 12 : 32);
    }

    int counts[2][6];
    fill_counts(board, White, counts[White]);
    fill_counts(board, Black, counts[Black]);
    // Positive favours White. Division truncates towards zero, so swapping the colours exactly
    // negates the result.
    e.imbalance = int16_t((imbalance_of(counts[White], counts[Black]) - imbalance_of(counts[Black], counts[White])) / 16);
}

}  // namespace zelvatra
