// The picture's pieces on the kept host threads: every piece of a round worked once, by worker 0
// on the calling thread and the others on the kept threads, round after round with any number
// of pieces and workers; the caller's other work done once meanwhile; none left running after
// the call returns, even when that other work fails.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "../dsp/bands.h"

namespace {

using soc::dspm::run_pieces;
using soc::dspm::WORKERS_MAX;

TEST(DspBands, EveryPieceOfEveryRoundRunsOnceWorkerZeroOnTheCallerAfterWhatItDoesMeanwhile)
{
    const std::thread::id caller = std::this_thread::get_id();
    for (unsigned round = 0; round < 3000; round++) {
        const unsigned pieces = round % 41, workers = round % (WORKERS_MAX + 3);
        std::vector<std::atomic<unsigned>> runs(pieces);
        std::atomic<bool> wrong_worker{false}, caller_early{false};
        std::atomic<unsigned> meanwhile_runs{0};
        const bool with_meanwhile = round % 2;
        run_pieces(
            pieces, workers,
            [&](unsigned piece, unsigned worker) {
                if (piece >= pieces) return;
                runs[piece]++;
                const bool on_caller = std::this_thread::get_id() == caller;
                if (worker >= std::max(1u, std::min(workers, WORKERS_MAX)) || on_caller != (worker == 0)) wrong_worker = true;
                if (on_caller && with_meanwhile && meanwhile_runs.load() == 0) caller_early = true;
            },
            with_meanwhile ? std::function<void()>([&] {
                ASSERT_EQ(std::this_thread::get_id(), caller);
                meanwhile_runs++;
            })
                           : nullptr);
        for (unsigned p = 0; p < pieces; p++) ASSERT_EQ(runs[p].load(), 1u) << "round " << round << " piece " << p;
        ASSERT_FALSE(wrong_worker.load()) << "round " << round;
        ASSERT_FALSE(caller_early.load()) << "round " << round;
        ASSERT_EQ(meanwhile_runs.load(), with_meanwhile ? 1u : 0u) << "round " << round;
    }
}

TEST(DspBands, TheKeptThreadsWorkWhileTheCallerDoesItsOwnAndFinishEvenWhenThatFails)
{
    // The caller's own work waits for a piece worked elsewhere (a hang guard, not a timing).
    std::atomic<unsigned> done_elsewhere{0}, done{0};
    const auto wait_elsewhere = [&] {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(400);
        while (done_elsewhere.load() == 0 && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
    };
    run_pieces(
        64, WORKERS_MAX,
        [&](unsigned, unsigned worker) {
            if (worker) done_elsewhere++;
            done++;
        },
        wait_elsewhere);
    EXPECT_GT(done_elsewhere.load(), 0u);
    EXPECT_EQ(done.load(), 64u);
    done_elsewhere = done = 0;
    EXPECT_THROW(run_pieces(
                     64, WORKERS_MAX,
                     [&](unsigned, unsigned worker) {
                         if (worker) done_elsewhere++;
                         done++;
                     },
                     [&] {
                         wait_elsewhere();
                         throw std::runtime_error("meanwhile failed");
                     }),
                 std::runtime_error);
    EXPECT_EQ(done.load(), 64u);   // every piece done before the failure came out
    // and the pool takes the next round as before
    done = 0;
    run_pieces(8, WORKERS_MAX, [&](unsigned, unsigned) { done++; });
    EXPECT_EQ(done.load(), 8u);
}

}  // namespace
