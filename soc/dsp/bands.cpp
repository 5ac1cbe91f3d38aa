// The kept host threads of run_pieces() (bands.h).
#include "bands.h"

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace soc::dspm {
namespace {

using piece_work = std::function<void(unsigned, unsigned)>;

class worker_pool {
public:
    void run(unsigned pieces, unsigned workers, const piece_work &work, const std::function<void()> &meanwhile)
    {
        workers = std::min({workers, WORKERS_MAX, pieces});
        if (workers <= 1) {
            if (meanwhile) meanwhile();
            for (unsigned p = 0; p < pieces; p++) work(p, 0);
            return;
        }
        std::lock_guard<std::mutex> one(running_);   // one picture at a time
        std::unique_lock<std::mutex> lk(m_);
        while (started_ < workers - 1) {
            const unsigned index = ++started_;
            std::thread([this, index] { worker(index); }).detach();
        }
        work_ = &work, workers_ = workers, pieces_ = pieces, pending_ = workers - 1, round_++;
        next_.store(0, std::memory_order_relaxed);
        lk.unlock();
        wake_.notify_all();
        // (The kept threads hold `work` until the last piece is done, whatever `meanwhile` does.)
        struct finish {
            worker_pool &pool;
            ~finish()
            {
                pool.take(0);
                std::unique_lock<std::mutex> lk(pool.m_);
                pool.done_.wait(lk, [&] { return pool.pending_ == 0; });
                pool.work_ = nullptr;
            }
        } f{*this};
        if (meanwhile) meanwhile();
    }

private:
    // Pieces in turn until none is left.
    void take(unsigned index)
    {
        for (unsigned p; (p = next_.fetch_add(1, std::memory_order_relaxed)) < pieces_;) (*work_)(p, index);
    }

    void worker(unsigned index)
    {
        // Asynchronous signals are the program's threads' to take, not these.
        sigset_t all;
        sigfillset(&all);
        for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP}) sigdelset(&all, sig);
        pthread_sigmask(SIG_BLOCK, &all, nullptr);
        uint64_t seen = 0;
        std::unique_lock<std::mutex> lk(m_);
        for (;;) {
            wake_.wait(lk, [&] { return round_ != seen; });
            seen = round_;
            if (index >= workers_) continue;
            lk.unlock();
            take(index);
            lk.lock();
            if (--pending_ == 0) done_.notify_one();
        }
    }

    std::mutex running_, m_;
    std::condition_variable wake_, done_;
    unsigned started_ = 0, workers_ = 0, pieces_ = 0, pending_ = 0;
    uint64_t round_ = 0;
    std::atomic<unsigned> next_{0};
    const piece_work *work_ = nullptr;
};

}  // namespace

void run_pieces(unsigned pieces, unsigned workers, const piece_work &work, const std::function<void()> &meanwhile)
{
    // (Never destroyed: its threads wait for work until the program ends.)
    static worker_pool *const pool = new worker_pool;
    pool->run(pieces, workers, work, meanwhile);
}

}  // namespace soc::dspm
