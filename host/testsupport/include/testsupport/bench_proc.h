// Timing whole processes for the benchmarks: each run is one shell command, its wall time and the
// CPU time the system accounts to it; a pair of commands runs alternately (A B A B ...) after one
// warm-up run of each, so that both see the same machine, and the figures quoted are medians,
// the ratio the median of the ratios pair by pair.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace testsupport::bench {

struct run_time {
    double wall = 0, cpu = 0;
    int status = 0;   // the command's exit status, -1 when it did not exit
};

struct figures {
    double median = 0, min = 0, max = 0;
};

struct series {
    std::vector<run_time> runs;
    bool all_ok() const;
    figures wall() const;
    figures cpu() const;
};

struct pair_result {
    series a, b;
    figures ratio;   // of wall times, a over b, pair by pair
};

namespace detail {

inline double children_cpu_seconds()
{
    rusage r{};
    getrusage(RUSAGE_CHILDREN, &r);
    auto sec = [](const timeval &t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return sec(r.ru_utime) + sec(r.ru_stime);
}

}  // namespace detail

// One run of cmd through the shell.
inline run_time run_process(const std::string &cmd)
{
    using wall = std::chrono::steady_clock;
    const double cpu0 = detail::children_cpu_seconds();
    const auto t0 = wall::now();
    const int st = std::system(cmd.c_str());
    run_time r;
    r.wall = std::chrono::duration<double>(wall::now() - t0).count();
    r.cpu = detail::children_cpu_seconds() - cpu0;
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

inline figures of(std::vector<double> v)
{
    figures f;
    if (v.empty())
        return f;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    f.median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    f.min = v.front();
    f.max = v.back();
    return f;
}

inline bool series::all_ok() const
{
    return std::all_of(runs.begin(), runs.end(), [](const run_time &r) { return r.status == 0; });
}

inline figures series::wall() const
{
    std::vector<double> v;
    for (const run_time &r : runs)
        v.push_back(r.wall);
    return of(v);
}

inline figures series::cpu() const
{
    std::vector<double> v;
    for (const run_time &r : runs)
        v.push_back(r.cpu);
    return of(v);
}

// n counted runs of one command after a warm-up run.
inline series repeat(const std::string &cmd, int n)
{
    series s;
    run_process(cmd);
    for (int i = 0; i < n; i++)
        s.runs.push_back(run_process(cmd));
    return s;
}

// n alternating runs of a and b after a warm-up run of each.
inline pair_result alternate(const std::string &a, const std::string &b, int n)
{
    pair_result p;
    run_process(a);
    run_process(b);
    std::vector<double> ratios;
    for (int i = 0; i < n; i++) {
        p.a.runs.push_back(run_process(a));
        p.b.runs.push_back(run_process(b));
        ratios.push_back(p.b.runs.back().wall > 0 ? p.a.runs.back().wall / p.b.runs.back().wall : 0);
    }
    p.ratio = of(ratios);
    return p;
}

// The one-minute load average now (-1 when unknown).
inline double load_now()
{
    double load[1] = {-1};
    if (getloadavg(load, 1) < 1)
        return -1;
    return load[0];
}

// "1.23 s (1.20-1.30)": median (min-max).
inline std::string seconds_text(const figures &f)
{
    char b[64];
    std::snprintf(b, sizeof b, "%.2f s (%.2f-%.2f)", f.median, f.min, f.max);
    return b;
}

}  // namespace testsupport::bench
