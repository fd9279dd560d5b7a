// Knowledge of specific endgames. Each recognised material configuration gets
// a small object with one virtual operation, `apply`: evaluation functions
// (kinds 0..9) replace the whole evaluation, scaling functions (kinds 10..19)
// return the factor for the endgame half of the score. The objects carry only
// the two colours; they are looked up by material key (eval/material.h).
#pragma once

#include <cstdint>

#include "board/types.h"

namespace zelvatra {

class Board;

// Multiplies the endgame half of the score by factor / 64. None means the
// function has no opinion and the entry's default scale is used instead.
enum ScaleFactor : uint8_t {
    ScaleFactorDraw = 0,
    ScaleFactorNormal = 64,
    ScaleFactorMax = 128,
    ScaleFactorNone = 255
};

enum EndgameKind {
    // Evaluation functions.
    MateLoneKing = 0,
    KBNK = 1,
    KPK = 2,
    KRKP = 3,
    KRKB = 4,
    KRKN = 5,
    KQKR = 6,
    KBBKN = 7,
    KNNK = 8,
    MinorsOnly = 9,
    // Scaling functions.
    BishopAndPawns = 10,
    QueenVsRookPawns = 11,
    KRPKR = 12,
    KRPPKRP = 13,
    PawnsVsKing = 14,
    KBPKB = 15,
    KBPPKB = 16,
    KBPKN = 17,
    KNPK = 18,
    PawnVsPawn = 19
};

template <typename Result>
class EndgameFunctionBase {
public:
    explicit EndgameFunctionBase(Color strong) : strong_side(strong), weak_side(strong ^ 1) {}
    virtual ~EndgameFunctionBase() = default;
    // Value results are from the side to move's point of view.
    virtual Result apply(const Board& board) const = 0;

    Color strong_side;
    Color weak_side;
};

template <EndgameKind Kind>
class EvaluationFunction : public EndgameFunctionBase<Value> {
    static_assert(Kind <= MinorsOnly, "evaluation kinds are 0..9");

public:
    explicit EvaluationFunction(Color strong) : EndgameFunctionBase<Value>(strong) {}
    Value apply(const Board& board) const override;
};

template <EndgameKind Kind>
class ScalingFunction : public EndgameFunctionBase<ScaleFactor> {
    static_assert(Kind >= BishopAndPawns && Kind <= PawnVsPawn, "scaling kinds are 10..19");

public:
    explicit ScalingFunction(Color strong) : EndgameFunctionBase<ScaleFactor>(strong) {}
    ScaleFactor apply(const Board& board) const override;
};

// Each kind's rule lives in eval/endgame.cpp.
template <> Value EvaluationFunction<MateLoneKing>::apply(const Board& board) const;
template <> Value EvaluationFunction<KBNK>::apply(const Board& board) const;
template <> Value EvaluationFunction<KPK>::apply(const Board& board) const;
template <> Value EvaluationFunction<KRKP>::apply(const Board& board) const;
template <> Value EvaluationFunction<KRKB>::apply(const Board& board) const;
template <> Value EvaluationFunction<KRKN>::apply(const Board& board) const;
template <> Value EvaluationFunction<KQKR>::apply(const Board& board) const;
template <> Value EvaluationFunction<KBBKN>::apply(const Board& board) const;
template <> Value EvaluationFunction<KNNK>::apply(const Board& board) const;
template <> Value EvaluationFunction<MinorsOnly>::apply(const Board& board) const;
template <> ScaleFactor ScalingFunction<BishopAndPawns>::apply(const Board& board) const;
template <> ScaleFactor ScalingFunction<QueenVsRookPawns>::apply(const Board& board) const;
template <> ScaleFactor ScalingFunction<KRPKR>::apply(const Board& board) const;
template <> ScaleFactor ScalingFunction<KRPPKRP>::apply(const Board& board) const;
template <> ScaleFactor ScalingFunction<PawnsVsKing>::apply(const Board& board) const;
template <> ScaleFactor ScalingFunction<KBPKB>::apply(const Board& board) const;
template <> ScaleFactor ScalingFunction<KBPPKB>::apply(const Board& board) const;
template <> ScaleFactor ScalingFunction<KBPKN>::apply(const Board& board) const;
template <> ScaleFactor ScalingFunction<KNPK>::apply(const Board& board) const;
template <> ScaleFactor ScalingFunction<PawnVsPawn>::apply(const Board& board) const;

// The generic kinds, attached by rule rather than by exact material: one
// program-wide object per kind and strong side, indexed by that colour.
extern const EvaluationFunction<MateLoneKing> MateLoneKingFunctions[2];
extern const EvaluationFunction<MinorsOnly> MinorsOnlyFunctions[2];
extern const ScalingFunction<BishopAndPawns> BishopAndPawnsFunctions[2];
extern const ScalingFunction<QueenVsRookPawns> QueenVsRookPawnsFunctions[2];
extern const ScalingFunction<PawnsVsKing> PawnsVsKingFunctions[2];
extern const ScalingFunction<PawnVsPawn> PawnVsPawnFunctions[2];

}  // namespace zelvatra
