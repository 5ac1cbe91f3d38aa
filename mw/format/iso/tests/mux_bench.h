// The muxer benchmarks' comparison with ffmpeg: the bench program muxing a stream as a whole
// process beside ffmpeg remuxing the same stream (-c copy), alternately.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "host_tools.h"
#include "testsupport/bench_proc.h"

namespace isotest {

// This program run again as `env` ("NAME='value'") with only the (disabled) test `test`, quietly.
inline std::string bench_self_command(const std::string &env, const std::string &test)
{
    return env + " '" + std::filesystem::read_symlink("/proc/self/exe").string() +
           "' --gtest_also_run_disabled_tests --gtest_filter=" + test + " >/dev/null 2>&1";
}

// `ours` (a shell command) and ffmpeg reading the elementary stream `es` `repeats` times over
// through its concat protocol into `out` (-c copy), alternately, three counted runs each; ffprobe
// then counts the packets of ffmpeg's file (`frames` expected). The figures, as
// "OURS, ffmpeg -c copy THEIRS: R x ffmpeg's time (pair by pair ...; load average ...)".
inline std::string beside_ffmpeg_copy(const std::string &ours, const std::string &es, int repeats,
                                      const std::string &out, unsigned frames)
{
    std::string loop = "concat:";
    for (int i = 0; i < repeats; i++) loop += (i ? "|" : "") + es;
    const std::string peer = "ffmpeg -v error -y -f h264 -framerate 30000/1001 -i '" + loop + "' -c copy '" + out +
                             "' >/dev/null 2>&1";
    namespace bp = testsupport::bench;
    const double load0 = bp::load_now();
    const bp::pair_result p = bp::alternate(ours, peer, 3);
    const bool ok = p.a.all_ok() && p.b.all_ok();
    EXPECT_TRUE(ok);
    EXPECT_EQ(hosttools::sh("ffprobe -v error -count_packets -show_entries stream=nb_read_packets -of csv=p=0 '" + out +
                            "'"),
              std::to_string(frames) + "\n");
    unlink(out.c_str());
    char text[512];
    std::snprintf(text, sizeof text,
                  "%s, ffmpeg -c copy %s: %.2fx ffmpeg's time (pair by pair %.2f-%.2f; load average %.1f, %.1f at the "
                  "end)%s",
                  bp::seconds_text(p.a.wall()).c_str(), bp::seconds_text(p.b.wall()).c_str(), p.ratio.median,
                  p.ratio.min, p.ratio.max, load0, bp::load_now(), ok ? "" : " -- FAILED");
    return text;
}

}  // namespace isotest
