#include "search/wdl.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "board/position.h"

namespace zelvatra {

namespace {

// Made by: tools/fit_wdl.py /tmp/wdl/fast.pgn --check /tmp/wdl/slow.pgn
// on 10,000 self-play games at 1+0.01 (one thread, Hash 16, resign and draw
// adjudication on), every tenth held out; checked on 352 games at 10+0.1.
// The centre and slope are in pawns, cubic in material / 58.
constexpr double WdlCentre[4] = {-3.999050, 11.710507, -11.275534, 4.580745};
constexpr double WdlSlope[4] = {-0.716315, 2.411774, -1.955604, 1.227524};
constexpr int MaterialMin = 17;
constexpr int MaterialMax = 78;
constexpr double MaterialScale = 58.0;

double cubic(const double (&p)[4], double x) { return ((p[0] * x + p[1]) * x + p[2]) * x + p[3]; }

// The win and loss rounded, the draw the rest: each figure then moves with
// the score in one direction only, and a score and its negation give mirrored
// figures. A draw share that rounding would make negative is taken from the
// larger of the two.
WdlFigures permille(double win, double loss) {
    WdlFigures f{int(std::lround(win * 1000)), 0, int(std::lround(loss * 1000))};
    f.draw = 1000 - f.win - f.loss;
    if (f.draw < 0) {
        int& larger = f.win >= f.loss ? f.win : f.loss;
        larger += f.draw;
        f.draw = 0;
    }
    return f;
}

}  // namespace

int wdl_material(const Board& board) {
    int m = 0;
    for (Color c : {White, Black})
        m += board.count(c, Pawn) + 3 * (board.count(c, Knight) + board.count(c, Bishop)) +
             5 * board.count(c, Rook) + 9 * board.count(c, Queen);
    return m;
}

WdlFigures wdl_model(double pawns, int material) {
    const double x = std::clamp(material, MaterialMin, MaterialMax) / MaterialScale;
    const double a = cubic(WdlCentre, x);
    const double b = std::max(cubic(WdlSlope, x), 1e-3);
    const double win = 1 / (1 + std::exp(std::min((a - pawns) / b, 700.0)));
    const double loss = 1 / (1 + std::exp(std::min((a + pawns) / b, 700.0)));
    return permille(win, loss);
}

WdlFigures wdl_of_value(Value v, int material, bool known_draw) {
    if (v >= KnownWinValue) return {1000, 0, 0};
    if (v <= -KnownWinValue) return {0, 0, 1000};
    if (known_draw) return {0, 1000, 0};
    // The centipawns as printed beside the figures.
    return wdl_model((v * 100 / 198) / 100.0, material);
}

}  // namespace zelvatra
