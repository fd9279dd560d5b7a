#include "search/movepick.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "board/movegen.h"
#include "search/frame.h"
#include "search/history.h"
#include "search/tt.h"

namespace zelvatra {

namespace {

constexpr SelectorPhase MainSequence[] = {TtMoves, GoodCaptures, Killers, Quiets, BadCaptures, Stop};
constexpr SelectorPhase QuiescenceSequence[] = {TtMoves, QuiescentCaptures, Stop};
constexpr SelectorPhase QuiescenceChecksSequence[] = {TtMoves, QuiescentCaptures, QuiescentChecks, Stop};
constexpr SelectorPhase EvasionSequence[] = {TtMoves, Evasions, Stop};

// Far below beta at low depth, slightly losing captures still count as good.
constexpr Value LowDepthBadCaptureThreshold = -198;
constexpr Depth LowCaptureThresholdDepth = 6;

// Stable descending insertion sort: an entry passes its predecessor only
// when its score is strictly greater.
void insertion_sort(ScoredMove* first, ScoredMove* last) {
    if (first == last) return;
    for (ScoredMove* p = first + 1; p < last; ++p) {
        const ScoredMove entry = *p;
        ScoredMove* q = p;
        for (; q != first && (q - 1)->score < entry.score; --q) *q = *(q - 1);
        *q = entry;
    }
}

constexpr std::ptrdiff_t InsertionSortLength = 16;

// The same order as insertion_sort: halves sorted alike, then merged with
// the left entry first on equal scores. buffer holds half the range.
void merge_sort(ScoredMove* first, ScoredMove* last, ScoredMove* buffer) {
    const std::ptrdiff_t n = last - first;
    if (n <= InsertionSortLength) {
        insertion_sort(first, last);
        return;
    }
    ScoredMove* const middle = first + n / 2;
    merge_sort(first, middle, buffer);
    merge_sort(middle, last, buffer);
    if ((middle - 1)->score >= middle->score) return;
    ScoredMove* left = buffer;
    ScoredMove* const left_end = std::copy(first, middle, buffer);
    ScoredMove* right = middle;
    ScoredMove* out = first;
    // Without a branch on the comparison, which goes either way at random.
    while (left < left_end && right < last) {
        const bool take_right = right->score > left->score;
        *out++ = take_right ? *right : *left;
        right += take_right;
        left += !take_right;
    }
    std::copy(left, left_end, out);
}


// Moves the positively scored entries to the front with the two-pointer
// exchange; *last must be writable and receives the stopping sentinel.
// Returns the first entry with a score of 0 or less.
ScoredMove* partition_positive(ScoredMove* first, ScoredMove* last) {
    last->score = -1;
    ScoredMove* front = first;
    ScoredMove* back = last;
    while (true) {
        while (front->score > 0) ++front;
        if (front == back) break;
        while (--back != front && back->score <= 0) {
        }
        if (back == front) break;
        std::swap(*front, *back);
        ++front;
    }
    return front;
}

}  // namespace

// The quiets of a node run to several dozen, where the insertion sort's
// quadratic shifting dominates.
void sort_moves(ScoredMove* first, ScoredMove* last) {
    if (last - first <= InsertionSortLength) {
        insertion_sort(first, last);
        return;
    }
    ScoredMove buffer[MaxMoves / 2];
    merge_sort(first, last, buffer);
}

MoveSelector::MoveSelector(const Board& board, Move tt_move, Depth depth, const HistoryTable& history,
                           const PlyFrame* frame, Value beta)
    : board_(board), history_(history) {
    pinned_ = board.pinned_mask(board.side());
    bad_capture_threshold_ = 0;
    bad_captures_start_ = bad_captures_ + MaxMoves;
    tt_moves_[0] = {tt_move, 0};
    tt_moves_[1] = killers_[0] = killers_[1] = {NoMove, 0};
    last_good_quiet_ = nullptr;
    rest_sorted_ = false;

    const bool in_check = board.in_check();
    if (frame && !in_check) {
        tt_moves_[1].move = frame->mate_killer == tt_move ? NoMove : frame->mate_killer;
        killers_[0].move = frame->killer1;
        killers_[1].move = frame->killer2;
    }

    if (in_check) {
        sequence_ = EvasionSequence;
    } else if (depth > 0) {
        sequence_ = MainSequence;
        if (frame && frame->static_eval < beta - 198 && depth < LowCaptureThresholdDepth)
            bad_capture_threshold_ = LowDepthBadCaptureThreshold;
    } else if (depth >= -2) {
        sequence_ = QuiescenceChecksSequence;
    } else {
        sequence_ = QuiescenceSequence;
        if (!board.is_capture_or_promotion(tt_move)) tt_moves_[0].move = NoMove;
    }

    if (tt_moves_[0].move == NoMove && tt_moves_[1].move == NoMove) ++sequence_;
    prepare_stage();
}

int MoveSelector::generated_count() const {
    switch (phase_) {
    case GoodCaptures:
    case Quiets:
    case Evasions:
    case QuiescentCaptures:
    case QuiescentChecks:
        return int(last_ - moves_);
    default:
        return 0;
    }
}

// The stages without a list of their own are set up in place; the others
// generate out of line.
inline void MoveSelector::prepare_stage() {
    phase_ = *sequence_;
    switch (phase_) {
    case TtMoves:
        current_ = tt_moves_;
        last_ = tt_moves_ + 2;
        break;
    case Killers:
        current_ = killers_;
        last_ = killers_ + 2;
        break;
    case BadCaptures:
        current_ = bad_captures_start_;
        last_ = bad_captures_ + MaxMoves;
        break;
    case Stop:
        current_ = last_ = moves_;
        break;
    default:
        generate_stage();
        break;
    }
}

void MoveSelector::generate_stage() {
    switch (phase_) {
    case GoodCaptures:
    case QuiescentCaptures:
        current_ = moves_;
        last_ = generate_captures(board_, moves_);
        score_captures();
        break;
    case Quiets:
        current_ = moves_;
        last_ = generate_quiets(board_, moves_);
        score_quiets();
        last_good_quiet_ = partition_positive(current_, last_);
        sort_moves(current_, last_good_quiet_);
        break;
    case Evasions:
        current_ = moves_;
        last_ = generate_evasions(board_, moves_);
        if (last_ - moves_ >= 2)
            score_evasions();
        else
            moves_[0].score = 0;
        break;
    case QuiescentChecks:
        current_ = moves_;
        last_ = generate_quiet_checks(board_, moves_);
        break;
    default:
        break;
    }
}

void MoveSelector::score_captures() {
    // Most valuable victim first, least valuable attacker as tie-break; en
    // passant lands on an empty square and scores -1.
    for (ScoredMove* p = moves_; p < last_; ++p) {
        const Move m = p->move;
        // Most captures are searched, the first one soon: their table
        // clusters are asked for now, while the others are still far off.
        transposition_table().prefetch(board_.key_after(m));
        p->score = is_promotion(m) ? PieceValueMg[Queen]
                                   : PieceValueMg[board_.piece_on(move_to(m))] - type_of(board_.piece_on(move_from(m)));
    }
}

void MoveSelector::score_quiets() {
    for (ScoredMove* p = moves_; p < last_; ++p) {
        const Piece piece = board_.piece_on(move_from(p->move));
        const Square to = move_to(p->move);
        p->score = history_.value(piece, to) + history_.gain(piece, to);
    }
}

void MoveSelector::score_evasions() {
    for (ScoredMove* p = moves_; p < last_; ++p) {
        const Move m = p->move;
        const Piece piece = board_.piece_on(move_from(m));
        const Value sign = board_.exchange_sign(m);
        if (sign < 0)
            p->score = sign - HistoryMax;
        else if (board_.is_capture(m))
            p->score = HistoryMax + PieceValueMg[board_.piece_on(move_to(m))] - type_of(piece);
        else
            p->score = history_.value(piece, move_to(m));
    }
}

// Takes the first entry of highest score out of [current, last); the entries
// it passes over trade places with the best so far.
Move MoveSelector::pick_best() {
    ScoredMove best = *current_++;
    for (ScoredMove* p = current_; p < last_; ++p)
        if (p->score > best.score) std::swap(*p, best);
    return best.move;
}

Move MoveSelector::next_move() {
    while (true) {
        while (current_ == last_) {
            if (phase_ == Stop) return NoMove;
            ++sequence_;
            prepare_stage();
        }

        switch (phase_) {
        case TtMoves: {
            const Move m = (current_++)->move;
            if (m != NoMove && board_.is_valid_move(m, pinned_)) return m;
            break;
        }
        case GoodCaptures: {
            const Move m = pick_best();
            if (is_table_or_mate_killer(m) || !board_.is_legal(m, pinned_)) break;
            const Value sign = board_.exchange_sign(m);
            if (sign >= bad_capture_threshold_) return m;
            *--bad_captures_start_ = {m, sign};
            break;
        }
        case Killers: {
            ScoredMove& killer = *current_++;
            const Move m = killer.move;
            if (m == NoMove || !board_.is_valid_move(m, pinned_) || is_table_or_mate_killer(m)) break;
            if (!board_.is_capture(m)) return m;
            // A capturing killer is left to its own stage. An under-promotion
            // that captures is generated among the quiets, so it must not be
            // skipped there as a killer that was already tried.
            killer.move = NoMove;
            break;
        }
        case Quiets: {
            if (current_ == last_good_quiet_ && !rest_sorted_) {
                rest_sorted_ = true;
                sort_moves(current_, last_);
            }
            const Move m = (current_++)->move;
            if (!is_table_or_mate_killer(m) && m != killers_[0].move && m != killers_[1].move &&
                board_.is_legal(m, pinned_))
                return m;
            break;
        }
        case BadCaptures:
            return pick_best();
        // The mate killer only takes part when a frame is given outside check,
        // that is in the main sequence; testing it here too costs nothing and
        // keeps any other use of a frame from repeating it.
        case Evasions:
        case QuiescentCaptures: {
            const Move m = pick_best();
            if (!is_table_or_mate_killer(m) && board_.is_legal(m, pinned_)) return m;
            break;
        }
        case QuiescentChecks: {
            const Move m = (current_++)->move;
            if (!is_table_or_mate_killer(m) && board_.is_legal(m, pinned_)) return m;
            break;
        }
        case Stop:
            return NoMove;
        }
    }
}

}  // namespace zelvatra
