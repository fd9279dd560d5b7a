#include "search/movepick.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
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

// The first quiets after the sort are the likeliest to be searched.
constexpr std::ptrdiff_t PrefetchedQuiets = 4;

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

// Up to this length the stable order is found by ranking: each entry's
// place is the count of entries ahead of it, without a branch.
constexpr std::ptrdiff_t RankSortLength = 128;

// A 64-bit key per entry that orders like the stable sort and is unique:
// the score (offset so that unsigned order is signed order), then the
// complement of the index (earlier first), then the move itself (below 2^24).
uint64_t rank_key(const ScoredMove& entry, std::ptrdiff_t index) {
    return uint64_t(uint32_t(entry.score) ^ 0x80000000u) << 32 | uint64_t(255 - index) << 24 | entry.move;
}

void rank_sort(ScoredMove* first, std::ptrdiff_t n) {
    uint64_t keys[RankSortLength];
    for (std::ptrdiff_t i = 0; i < n; ++i) keys[i] = rank_key(first[i], i);
    for (std::ptrdiff_t i = 0; i < n; ++i) {
        const uint64_t key = keys[i];
        int ahead = 0;
        for (std::ptrdiff_t j = 0; j < n; ++j) ahead += keys[j] > key;
        first[ahead] = {Move(key & 0xFFFFFF), int32_t(uint32_t(key >> 32) ^ 0x80000000u)};
    }
}

}  // namespace

// The quiets of a node run to several dozen, where the insertion sort's
// quadratic shifting and its unpredictable branches dominate.
void sort_moves(ScoredMove* first, ScoredMove* last) {
    const std::ptrdiff_t n = last - first;
    if (n <= 1) return;
    if (n <= RankSortLength) {
        rank_sort(first, n);
        return;
    }
    ScoredMove buffer[MaxMoves / 2];
    merge_sort(first, last, buffer);
}

// The table clusters of the positions after a list of moves, asked for as
// soon as the moves are known.
void MoveSelector::prefetch_cluster(Move m) const { transposition_table().prefetch(board_.key_after(m)); }

void MoveSelector::prefetch_clusters(const ScoredMove* first, const ScoredMove* last) const {
    for (const ScoredMove* p = first; p < last; ++p) prefetch_cluster(p->move);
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
        prefetch_clusters(current_, std::min(last_good_quiet_, current_ + PrefetchedQuiets));
        break;
    case Evasions:
        current_ = moves_;
        last_ = generate_evasions(board_, moves_);
        prefetch_clusters(current_, last_);
        if (last_ - moves_ >= 2)
            score_evasions();
        else
            moves_[0].score = 0;
        break;
    case QuiescentChecks:
        current_ = moves_;
        last_ = generate_quiet_checks(board_, moves_);
        prefetch_clusters(current_, last_);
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

}  // namespace zelvatra
