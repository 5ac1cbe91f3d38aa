// Benchmark (make bench): the video demux feeding a 10-second 1080p30 16 Mbit/s clip from the
// FAT card image into the decode object's bits FIFO, in commands of ten frames, in frames per
// wall second; beside ffmpeg writing the same clip's video as an Annex-B stream
// (-c copy -bsf:v h264_mp4toannexb), and the ratio of the two.
#include <chrono>
#include <cstdio>

#include "plyr_demux_fixture.h"

namespace {

using namespace isotest;
using wall = std::chrono::steady_clock;
double since(wall::time_point t) { return std::chrono::duration<double>(wall::now() - t).count(); }

TEST_F(PlyrDemux, Bench)
{
    const std::string clip = dir + "/BENCH.MP4";
    int st = 0;
    const std::string o = sh("ffmpeg -v error -y -f lavfi -i testsrc2=s=1920x1080:r=30 -frames:v 300 -c:v libx264 -threads 4 "
                             "-preset ultrafast -b:v 16M -maxrate 16M -bufsize 16M -g 30 -bf 0 -video_track_timescale 180000 "
                             "-an '" + clip + "' 2>&1", &st);
    ASSERT_EQ(st, 0) << o;
    put(clip, "BENCH.MP4");
    static double demux_s;
    static W frames;
    with_card([&] {
        ASSERT_NO_FATAL_FAILURE(up(180000, 6000));
        open("d:\\BENCH.MP4");
        plyr_video_demux_cmd(0, DMGR_SET_MODE, 1);
        frames = 0;
        const wall::time_point t0 = wall::now();
        for (int i = 0; i < 100 && ids_of(PMSG_VIDEO_EOS).empty(); i++) {
            iavobj_flush_buffer(UW(tp.vfifo_id));
            const W n = cmd(DMGR_FEED_FWD, 10);
            if (n < 0) break;
            frames += n;
        }
        demux_s = since(t0);
    });
    ASSERT_EQ(frames, 300);
    const wall::time_point t1 = wall::now();
    sh("ffmpeg -v error -i '" + clip + "' -c copy -bsf:v h264_mp4toannexb -f h264 - > /dev/null", &st);
    const double ff_s = since(t1);
    ASSERT_EQ(st, 0);
    const double ours = frames / demux_s, theirs = 300 / ff_s;
    std::printf("video demux, 1080p30 16 Mbit/s from the card image: %.0f frames fed per second; "
                "ffmpeg -c copy to Annex-B: %.0f frames per second; ratio %.2f\n",
                ours, theirs, ours / theirs);
}

}  // namespace
