// Backward play on files ffmpeg made and on own recordings of the DSP model's pictures: the runs
// fed (frame numbers, types, times) follow the GOP rules for each speed and reverse mode, each
// decodes with ffmpeg, and the play ends at the file's start; the stepping back before a change
// of direction and the picture at a time for a thumbnail.
#include <set>

#include "isodemux_fixture.h"
#include "model_h264.h"

namespace isotest {
namespace {

// Backward play of an M = 1 file (GOP 30, key frames 0, 30, 60, 90, 120) from frame 100: below
// one GOP, runs of whole GOP segments in decode order (at speed 4 the key pictures alone), each
// closed by an end-of-sequence, stepping back a GOP at a time to the file's start (reverse mode
// 0 plays the first picture once more on its own, mode 1 does not); at one GOP every key
// picture alone; above it every G-th IDR picture. The times fed are the pictures' own, and
// every run decodes.
TEST_F(IsoDemux, BackwardPlayFeedsGopRunsClosedByEos)
{
    hosttools::require({"ffmpeg", "mcopy"});
    const std::string ff = ffmake(dir, "bw.mp4", "-c:a aac", 150);
    make_card("-F 16 -s 8", 64 * 1024);
    put(ff, "BW.MP4");
    with_card([&] {
        demux_services();
        ASSERT_EQ(add_record(ff_record()), 0);
        std::map<UW, uint64_t> pts;   // of each frame, as forward play feeds it
        {
            player p;
            ASSERT_EQ(p.parse("d:\\BW.MP4"), 0);
            while (!p.ended() && p.process(ISODEMUX_START, 50) >= 0) {}
            for (size_t i = 0; i < p.sink.frames.size(); i++)
                if (p.sink.kinds[i] != AVI_PIC_EOS) pts[p.sink.frames[i]] = p.sink.times[i];
            ASSERT_EQ(pts.size(), 150u);
        }
        const std::vector<std::string> md5 = frame_md5s(ff);
        ASSERT_EQ(md5.size(), 150u);
        struct play_case {
            UW speed, reverse;
            const char *want;
            UW last_first;   // the first frame of the last run
        } const cases[] = {
            {1, 0, "90-120e60-90e30-60e0-30e0e", 0}, {1, 1, "90-120e60-90e30-60e0-29e", 0},
            {4, 0, "90,120e60,90e30,60e0,30e0e", 0}, {30, 0, "90e60e30e0e", 0}, {60, 0, "90e30e", 30}, {90, 0, "90e0e", 0},
        };
        for (const play_case &k : cases) {
            SCOPED_TRACE(std::to_string(k.speed) + " mode " + std::to_string(k.reverse));
            player p;
            ASSERT_EQ(p.parse("d:\\BW.MP4"), 0);
            *fmt_mc_at(p.m(), ISODEMUX_MV_REVERSE) = UB(k.reverse);
            if (k.speed == 1) {
                // A full ring: nothing fed, nothing lost.
                fmt_mc_set_u32(p.m(), ISODEMUX_MV_VNO, 100);
                ASSERT_EQ(p.process(ISODEMUX_PREV_FB, 1), 0);
                p.sink.s.room = [](void *) -> uint32_t { return 100; };
                EXPECT_EQ(p.process(ISODEMUX_BW(1), 5), 0);
                EXPECT_TRUE(p.sink.kinds.empty());
                EXPECT_FALSE(p.ended());
                p.sink.s.room = ring::room;
            }
            ASSERT_GE(play_back(p, 100, k.speed), 0) << coretest::kernel_console();
            const runs rs = split_runs(p.sink);
            EXPECT_EQ(rs.text, k.want);
            for (size_t i = 0; i < p.sink.frames.size(); i++) {
                if (p.sink.kinds[i] == AVI_PIC_EOS) continue;
                EXPECT_EQ(p.sink.times[i], pts[p.sink.frames[i]]) << i;
                EXPECT_EQ(p.sink.kinds[i], p.sink.frames[i] % 30 == 0 ? 1u : 3u) << i;
            }
            EXPECT_TRUE(p.sink.sound.empty());
            const std::vector<std::vector<std::string>> decoded = check_runs(p, rs, dir, k.last_first);
            // M = 1: the decoded runs are the file's own frames.
            for (size_t r = 0; r < rs.pics.size() && r < decoded.size(); r++) {
                std::vector<std::string> want;
                for (size_t i : rs.pics[r]) want.push_back(md5[p.sink.frames[i]]);
                EXPECT_EQ(decoded[r], want);
            }
        }
    });
}

// Own recordings of the DSP model's pictures (M = 1 and M = 3, N 15, an IDR every other GOP)
// played backward from frame 80: the runs hold what every run must; one GOP a step feeds each
// I and IDR picture alone, two GOPs a step the IDR pictures, four every other IDR picture; a
// speed between one GOP and one IDR period has no jump gap.
TEST_F(IsoDemux, BackwardPlayOfTheModelsGops)
{
    hosttools::require({"ffmpeg", "mcopy"});
    make_card("-F 16 -s 8", 64 * 1024);
    feeder f;
    with_card([&] {
        demux_services();
        for (const UW M : {1u, 3u}) {
            SCOPED_TRACE("M " + std::to_string(M));
            const std::string name = "d:\\MODEL" + std::to_string(M) + ".MP4";
            f.v = f.a = f.t = 0;
            f.video = model_units({.width = 320, .height = 240, .fps_num = 30000, .fps_den = 1001, .bitrate = 1000000, .M = M,
                                   .N = 15, .idr_interval = 2}, 90);
            f.audio = encode_aac(dir, 3.0);
            describe(f, name, movie_desc{320, 240, 30000, 1001, M});
            fmt_mc_set_u32(m(), FMT_MV_IDR, 2);
            // The model's first GOP is whole (its IDR's leading pictures shown first), as the camera's.
            *fmt_mc_at(m(), FMT_MV_GOP_ALIGN) = 0;
            ASSERT_EQ(record(), 0);
            const std::vector<std::string> all = frame_md5s(extract(name.substr(3)));
            ASSERT_EQ(all.size(), 90u);
            const std::set<std::string> own(all.begin(), all.end());
            struct speed_case {
                UW speed;
                const char *want;   // nullptr: the run checks alone
            } const cases[] = {{1, nullptr}, {15, "75e60e45e30e15e0e"}, {30, "60e30e0e"}, {60, "60e0e"}};
            {
                // Above one GOP but below one IDR period: no whole jump gap, the file is refused.
                player p;
                ASSERT_EQ(p.parse(name.c_str()), 0);
                log_printf_module(8, 1, COLOR_NONE, "== case gap");
                EXPECT_EQ(play_back(p, 80, 20), -1);
                EXPECT_TRUE(logged_after("== case gap", "fmt_isodemux_backward_idr(): jump_gap == 0!!"));
                EXPECT_EQ(p.m()->error, 1u);
                EXPECT_TRUE(p.ended());
                EXPECT_TRUE(p.sink.kinds.empty());
            }
            for (const speed_case &k : cases) {
                SCOPED_TRACE(k.speed);
                player p;
                ASSERT_EQ(p.parse(name.c_str()), 0) << coretest::kernel_console();
                ASSERT_GE(play_back(p, 80, k.speed), 0) << coretest::kernel_console();
                const runs rs = split_runs(p.sink);
                if (k.want) EXPECT_EQ(rs.text, k.want);
                else EXPECT_GE(rs.pics.size(), 5u) << rs.text;
                const std::vector<std::vector<std::string>> decoded = check_runs(p, rs, dir, 0);
                // Every picture decoded from the runs is the file's own (no reference missed): the
                // model codes the camera's order, in which the M - 1 pictures after every I and
                // IDR picture that the run rules skip are shown before it.
                for (const std::vector<std::string> &got : decoded)
                    for (const std::string &g : got) EXPECT_TRUE(own.count(g)) << rs.text;
            }
        }
    });
}

// Stepping back before a change of direction lands on a picture of the speed's kind; the
// picture at a time (a thumbnail) is the I or IDR picture at or before it, with its parameter
// sets, and decodes to the file's own frame.
TEST_F(IsoDemux, PreviousPictureAndThumbnailAtATime)
{
    hosttools::require({"ffmpeg", "mcopy"});
    const std::string ff = ffmake(dir, "thm.mp4", "-c:a aac", 150);
    make_card("-F 16 -s 8", 64 * 1024);
    put(ff, "THM.MP4");
    with_card([&] {
        demux_services();
        ASSERT_EQ(add_record(ff_record()), 0);
        struct prev_case {
            UW cmd, speed, from, to;
        } const prevs[] = {{ISODEMUX_PREV_FB, 1, 100, 90}, {ISODEMUX_PREV_FF, 60, 59, 30}, {ISODEMUX_PREV_FB, 30, 30, 30},
                           {ISODEMUX_PREV_FF, 1, 149, 120}};
        for (const prev_case &k : prevs) {
            SCOPED_TRACE(k.from);
            player p;
            ASSERT_EQ(p.parse("d:\\THM.MP4"), 0);
            fmt_mc_set_u32(p.m(), ISODEMUX_MV_VNO, k.from);
            EXPECT_EQ(p.process(k.cmd, k.speed), 0);
            EXPECT_EQ(p.w(ISODEMUX_MV_VNO), k.to);
            EXPECT_EQ(p.w(ISODEMUX_MV_TRICK), 0u);
            EXPECT_TRUE(p.sink.kinds.empty());
        }
        const std::vector<std::string> md5 = frame_md5s(ff);
        ASSERT_EQ(md5.size(), 150u);
        uint64_t t100 = 0;
        {
            player p;
            ASSERT_EQ(p.parse("d:\\THM.MP4"), 0);
            while (p.sink.frames.size() < 101 && p.process(ISODEMUX_START, 101) >= 0) {}
            ASSERT_GE(p.sink.frames.size(), 101u);
            t100 = p.sink.times[100];
        }
        struct thumb_case {
            uint64_t T;
            UW frame;
        } const thumbs[] = {{0, 0}, {t100, 90}};
        for (const thumb_case &k : thumbs) {
            SCOPED_TRACE(k.frame);
            player p;
            ASSERT_EQ(p.parse("d:\\THM.MP4"), 0);
            ASSERT_EQ(p.process(ISODEMUX_THUMB, UW(k.T), UW(k.T >> 32)), 0) << coretest::kernel_console();
            ASSERT_EQ(p.sink.pics.size(), 1u);
            EXPECT_EQ(p.sink.frames[0], k.frame);
            EXPECT_EQ(p.sink.pics[0].size(), p.w(ISODEMUX_MV_THM_FRAME));
            EXPECT_EQ(UW(p.sink.s.wp - p.sink.s.ring_start) % 32, 0u);
            EXPECT_EQ(decode_runs(p.sink, {{0}}, dir)[0], std::vector<std::string>{md5[k.frame]});
        }
    });
}

// A file with a single IDR picture and no I picture (no fixed GOP): backward play feeds the one
// run from it and ends at the file's start, rather than feeding the file forward again.
TEST_F(IsoDemux, BackwardPlayOfASingleGopEnds)
{
    hosttools::require({"ffmpeg", "mcopy"});
    const std::string ff = ffmake(dir, "one.mp4", "-an -g 1000", 60);
    make_card("-F 16 -s 8", 64 * 1024);
    put(ff, "ONE.MP4");
    with_card([&] {
        demux_services();
        ASSERT_EQ(add_record(ff_record(30000, 0)), 0);
        player p;
        ASSERT_EQ(p.parse("d:\\ONE.MP4"), 0) << coretest::kernel_console();
        ASSERT_GE(play_back(p, 40, 1, 50), 0) << coretest::kernel_console();
        EXPECT_EQ(split_runs(p.sink).text, "0-59e");
        EXPECT_TRUE(p.ended());
        EXPECT_EQ(p.m()->error, 0u);
    });
}

}  // namespace
}  // namespace isotest
