// The kept host threads of run_bands() (bands.h).
#include "bands.h"

#include <signal.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace soc::dspm {
namespace {

class band_pool {
public:
    void run(unsigned n, const std::function<void(unsigned)> &work)
    {
        if (n > BANDS_MAX) n = BANDS_MAX;
        if (n <= 1) {
            if (n) work(0);
            return;
        }
        std::lock_guard<std::mutex> one(running_);   // one picture at a time
        std::unique_lock<std::mutex> lk(m_);
        while (started_ < n - 1) {
            const unsigned index = ++started_;
            std::thread([this, index] { worker(index); }).detach();
        }
        work_ = &work, n_ = n, pending_ = n - 1, round_++;
        lk.unlock();
        wake_.notify_all();
        work(0);
        lk.lock();
        done_.wait(lk, [&] { return pending_ == 0; });
        work_ = nullptr;
    }

private:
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
            if (index >= n_) continue;
            const std::function<void(unsigned)> &work = *work_;
            lk.unlock();
            work(index);
            lk.lock();
            if (--pending_ == 0) done_.notify_one();
        }
    }

    std::mutex running_, m_;
    std::condition_variable wake_, done_;
    unsigned started_ = 0, n_ = 0, pending_ = 0;
    uint64_t round_ = 0;
    const std::function<void(unsigned)> *work_ = nullptr;
};

}  // namespace

void run_bands(unsigned n, const std::function<void(unsigned)> &work)
{
    // (Never destroyed: its threads wait for work until the program ends.)
    static band_pool *const pool = new band_pool;
    pool->run(n, work);
}

}  // namespace soc::dspm
