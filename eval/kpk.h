// King and pawn against king: a bitbase of every position with the pawn on
// files a..d (others are looked up mirrored), one bit per position and side
// to move, set when the pawn's side wins. Built by retrograde passes at
// start-up, read-only afterwards.
#pragma once

#include "board/types.h"

namespace zelvatra {

void build_kpk_bitbase();

// The caller normalises first: the pawn is white and on files a..d.
bool probe_kpk(Square wk, Square bk, Square pawn, Color stm);

}  // namespace zelvatra
