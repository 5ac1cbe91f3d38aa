// Benchmarks (make bench): the video demux feeding a 10-second 1080p30 16 Mbit/s clip from the
// FAT card image into the decode object's bits FIFO, in commands of ten frames, in frames per
// wall second; beside ffmpeg writing the same clip's video as an Annex-B stream
// (-c copy -bsf:v h264_mp4toannexb), and the ratio of the two. And the video player playing a
// 1080p30 clip through its pipe on the DSP model: virtual seconds of playback per wall second
// beside ffmpeg decoding the clip (-f null), with the time to the first picture and a seek's
// latency while paused in virtual time.
#include <chrono>
#include <algorithm>
#include <cstdio>

#include "player/plyr_video.h"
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

std::vector<UW> bench_msgs;
void on_bench_msg(UW id, UW, UW) { bench_msgs.push_back(id); }
mw_msgmgr_listener bench_listener = {1, MSGMGR_GROUP_ANY, MSGMGR_SUB_ANY, on_bench_msg, nullptr};

// Playback from the card through the video pipe: the first picture after the play, a seek during
// play to 3 s (its latency: until a picture of the target's group of pictures is shown), a seek
// while paused to 4.5 s (the command's time, which ends with the target's picture shown), and the
// rest of the clip to its end, in virtual and wall time.
TEST_F(PlyrDemux, PlaybackBench)
{
    const std::string clip = dir + "/V0001.MP4";
    int st = 0;
    const std::string o = sh("ffmpeg -v error -y -f lavfi -i testsrc2=s=1920x1080:r=30000/1001 -f lavfi -t 5.2 -i "
                             "sine=f=1000:sample_rate=48000 -frames:v 150 -c:v libx264 -threads 4 -preset ultrafast -b:v 16M "
                             "-maxrate 16M -bufsize 16M -g 30 -keyint_min 30 -sc_threshold 0 -bf 0 -video_track_timescale 180000 "
                             "-c:a aac '" + clip + "' 2>&1", &st);
    ASSERT_EQ(st, 0) << o;
    put(clip, "V0001.MP4");
    const std::vector<std::string> source = trimmed(clip);
    ASSERT_EQ(source.size(), 150u);
    constexpr size_t KEY = 60;   // the key frame of the group that holds 3000 ms (frames 60-89)
    static std::vector<std::string> after_key;
    after_key.assign(source.begin() + KEY, source.end());
    static uint32_t first_ms, seek_ms, paused_seek_ms, play_ms;
    static double play_s;
    static size_t shown;
    bench_msgs.clear();
    with_card([&] {
        ASSERT_NO_FATAL_FAILURE(open_through_pipe("d:\\V0001.MP4", "d:\\V0001.MP4"));
        ASSERT_GE(mw_msgmgr_add_listener(&bench_listener), 0);
        auto pictures = [] { return soc::dsp_model_picture_md5s(); };
        const uint32_t v0 = coretest::now_ms();
        const wall::time_point t0 = wall::now();
        ASSERT_EQ(VQP_player_cmd(PLYR_VIDEO_OP_PLAY | PLYR_CODE_WAIT, 0, 256), 0);
        for (int i = 0; i < 5000 && pictures().empty(); i++) dly_tsk(1);
        first_ms = coretest::now_ms() - v0;
        dly_tsk(500);
        const size_t before = pictures().size();
        const uint32_t v1 = coretest::now_ms();
        ASSERT_EQ(VQP_player_cmd(PLYR_VIDEO_OP_SEEK | PLYR_CODE_WAIT, 0, 3000), 0);
        auto landed = [before] {
            const std::vector<std::string> v = soc::dsp_model_picture_md5s();
            for (size_t i = before; i < v.size(); i++)
                if (std::find(after_key.begin(), after_key.end(), v[i]) != after_key.end()) return true;
            return false;
        };
        for (int i = 0; i < 5000 && !landed(); i++) dly_tsk(1);
        seek_ms = coretest::now_ms() - v1;
        ASSERT_TRUE(landed()) << "the seek shows its pictures";
        dly_tsk(300);
        ASSERT_EQ(VQP_player_cmd(PLYR_VIDEO_OP_PAUSE | PLYR_CODE_WAIT, 0, 0), 0);
        const uint32_t v2 = coretest::now_ms();
        ASSERT_EQ(VQP_player_cmd(PLYR_VIDEO_OP_SEEK | PLYR_CODE_WAIT, 0, 4500), 0);
        paused_seek_ms = coretest::now_ms() - v2;
        const std::vector<std::string> v = soc::dsp_model_picture_md5s();
        ASSERT_FALSE(v.empty());
        ASSERT_EQ(v.back(), source[133]) << "the paused seek shows the picture of 4.5 s";
        ASSERT_EQ(VQP_player_cmd(PLYR_VIDEO_OP_PLAY | PLYR_CODE_WAIT, 0, 256), 0);
        for (int i = 0; i < 3000 && std::find(bench_msgs.begin(), bench_msgs.end(), PLYR_MSG_EOS) == bench_msgs.end(); i++)
            dly_tsk(10);
        play_s = since(t0);
        play_ms = coretest::now_ms() - v0;
        shown = pictures().size();
    });
    ASSERT_NE(std::find(bench_msgs.begin(), bench_msgs.end(), PLYR_MSG_EOS), bench_msgs.end()) << "played to the end";
    ASSERT_GT(shown, 30u);
    const wall::time_point t1 = wall::now();
    sh("ffmpeg -v error -threads 1 -i '" + clip + "' -f null -", &st);
    const double ff_s = since(t1);
    ASSERT_EQ(st, 0);
    const double ours = play_ms / 1000.0 / play_s, theirs = 5.005 / ff_s;
    std::printf("video player, 1080p30 16 Mbit/s from the card image: %.2f virtual s of playback per wall s; ffmpeg -f null "
                "(one thread): %.2f s of clip per s; ratio %.3f; virtual: first picture %u ms, a seek during play %u ms, "
                "while paused %u ms\n",
                ours, theirs, ours / theirs, unsigned(first_ms), unsigned(seek_ms), unsigned(paused_seek_ms));
}

}  // namespace
