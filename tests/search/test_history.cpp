#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "search/history.h"

namespace zelvatra {
namespace {

TEST(HistoryTableRules, HalvingAndGains) {
    HistoryTable history;
    history.record_success(3, 20, 10);
    EXPECT_EQ(history.value(3, 20), 100);
    history.record_failure(5, 7, 1);
    history.record_failure(5, 7, 1);
    history.record_failure(5, 7, 1);
    EXPECT_EQ(history.value(5, 7), -3);
    for (int i = 0; i < 999; ++i) history.record_success(10, 63, 10);
    EXPECT_EQ(history.value(10, 63), 99900);
    history.record_success(10, 63, 10);  // reaches 100000: everything halves toward zero
    EXPECT_EQ(history.value(10, 63), 50000);
    EXPECT_EQ(history.value(3, 20), 50);
    EXPECT_EQ(history.value(5, 7), -1);

    for (int i = 0; i < 1000; ++i) history.record_failure(9, 0, 10);  // -100000 halves as well
    EXPECT_EQ(history.value(9, 0), -50000);
    EXPECT_EQ(history.value(10, 63), 25000);

    history.update_gain(2, 18, 40);
    EXPECT_EQ(history.gain(2, 18), 40);
    history.update_gain(2, 18, 10);
    history.update_gain(2, 18, 10);
    EXPECT_EQ(history.gain(2, 18), 38) << "a smaller gain lowers the stored one by 1 per call";
    history.update_gain(2, 18, 38);
    EXPECT_EQ(history.gain(2, 18), 38);
    history.update_gain(2, 18, -500);
    EXPECT_EQ(history.gain(2, 18), 37);
    for (int i = 0; i < 4; ++i) history.record_success(10, 63, 10);
    history.clear();
    EXPECT_EQ(history.value(10, 63), 0);
    EXPECT_EQ(history.gain(2, 18), 0);
}

// All threads update the same few counters, with halvings in between; the
// sanitizer build checks that every access is race-free. Lost updates are
// allowed, so only the bounds are checked.
TEST(HistoryTableConcurrency, UnlockedUpdatesFromSeveralThreadsAreRaceFree) {
    HistoryTable history;
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([&history, t] {
            for (int i = 0; i < 20000; ++i) {
                const Piece piece = 1 + (i + t) % 6;
                const Square to = (i * 7 + t) % 4;
                if ((i + t) % 3)
                    history.record_success(piece, to, 30);
                else
                    history.record_failure(piece, to, 30);
                history.update_gain(piece, to, (i * 13) % 200 - 100);
                if (history.value(piece, to) > 2 * HistoryMax || history.gain(piece, to) > 100) std::abort();
            }
        });
    for (auto& w : workers) w.join();
    for (Piece p = 1; p <= 6; ++p)
        for (Square s = 0; s < 4; ++s) {
            EXPECT_LT(history.value(p, s), HistoryMax + 4 * 900);
            EXPECT_GT(history.value(p, s), -HistoryMax - 4 * 900);
        }
}

}  // namespace
}  // namespace zelvatra
