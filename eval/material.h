// Everything the evaluation needs that depends only on the piece counts:
// imbalance, game phase, default scale factors, the space weight and the
// endgame functions of recognised configurations. Computed once per material
// configuration and cached in a per-thread table (8192 entries of 48 bytes
// indexed by the low bits of the material key, always replaced). The captures
// of the quiescence search meet a thousand configurations and more in one
// search; at 1024 entries one probe in twelve missed, mostly by collision.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "board/types.h"
#include "eval/endgame.h"

namespace zelvatra {

class Board;

struct MaterialEntry {
    HashKey key;
    int16_t imbalance;             // added to both halves of the score
    uint8_t default_scale[2];      // used when that colour is ahead and no scaling function answers
    const EndgameFunctionBase<Value>* eval_function;            // replaces the evaluation when set
    const EndgameFunctionBase<ScaleFactor>* scale_function[2];  // consulted when that colour is ahead
    int space_factor;
    int phase;                     // 128 full middle game .. 0 pure endgame

    bool has_eval_function() const { return eval_function != nullptr; }
    Value evaluate_endgame(const Board& board) const { return eval_function->apply(board); }

    // Scale for colour c's endgame advantage: its scaling function's answer,
    // or the default scale when there is none or it has no opinion.
    ScaleFactor scale_factor(const Board& board, Color c) const {
        if (scale_function[c]) {
            ScaleFactor sf = scale_function[c]->apply(board);
            if (sf != ScaleFactorNone)
                return sf;
        }
        return ScaleFactor(default_scale[c]);
    }
};

// Exact material configurations with their own functions, keyed by material
// key. Owns its function objects.
class EndgameRegistry {
public:
    EndgameRegistry();
    const EndgameFunctionBase<Value>* eval_function(HashKey key) const;
    const EndgameFunctionBase<ScaleFactor>* scale_function(HashKey key) const;

private:
    template <EndgameKind Kind>
    void add_eval(const char* code);
    template <EndgameKind Kind>
    void add_scale(const char* code);

    std::map<HashKey, std::unique_ptr<EndgameFunctionBase<Value>>> eval_functions;
    std::map<HashKey, std::unique_ptr<EndgameFunctionBase<ScaleFactor>>> scale_functions;
};

constexpr int MaterialTableSize = 8192;

class MaterialTable {
public:
    // Ends the program with exit code 1 when the memory cannot be had.
    MaterialTable();
    ~MaterialTable();
    MaterialTable(const MaterialTable&) = delete;
    MaterialTable& operator=(const MaterialTable&) = delete;

    // The entry for the board's material, computed on a miss. Valid until
    // the next probe of this table.
    MaterialEntry& probe_material(const Board& board);

    const EndgameRegistry& registry() const { return *endgames; }

private:
    void compute(const Board& board, MaterialEntry& e) const;

    MaterialEntry* entries;
    EndgameRegistry* endgames;
};

// Game phase from the total non-pawn material of both sides.
int material_phase(Value npm);

// Imbalance polynomial of colour us against the other colour, in 1/16 units.
int imbalance_of(const int us[6], const int them[6]);

}  // namespace zelvatra
