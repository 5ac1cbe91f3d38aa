// A movie's frame through the thumbnail streamer: the frame at a time (its key frame) lands in
// the FIFO and ffmpeg decodes it as one picture; a FIFO too small for it gives -2.
#include "avi_fixture.h"

#include "dsp/iavobj.h"
#include "log_text.h"
#include "mw/streamer_thumb.h"
#include "small_fifo.h"
#include "storage/mwfio.h"

namespace {

using namespace avitest;

class StreamerMovie : public AviMux {
protected:
    feeder f;
    UW demux = 0;
    void record_movie(UW scale = 90000, UW dur = 3003)
    {
        ASSERT_GT(cre_iav_buf(), 0);
        services();
        ASSERT_EQ(mw_fio_init(), 0);
        describe(f, false, false, 3000);
        // in 90 kHz ticks, as the camera records
        fmt_mc_set_u32(m(), FMT_MV_SCALE, scale);
        fmt_mc_set_u32(m(), FMT_MV_FRAME_DUR, dur);
        f.v = 0;
        ASSERT_EQ(record(f), 0);
        ASSERT_EQ(VQP_format_cmd(MW_FORMAT_REGISTER, u(&fmt_avidemux_ops), u(&demux)), 0);
        ASSERT_EQ(VQP_format_cmd(MW_FORMAT_CACHE_INIT, 0, 0), 0);
        ASSERT_EQ(streamer_thumb_init(), 0);
    }
    streamer_thumb_req at(UW ms) const
    {
        streamer_thumb_req r{};
        strcpy(r.name, "d:\\MOV0001.AVI");
        r.time_ms = ms;
        r.demux_id = demux;
        r.media = STREAMER_THUMB_MOVIE;
        return r;
    }
};

class StreamerMovieScale : public StreamerMovie, public ::testing::WithParamInterface<UW> {};

// The time in ms reaches the demuxer on its clock whatever the movie's time scale (90 or 180 kHz).
TEST_P(StreamerMovieScale, TheFrameAtATimeDecodesAsOnePicture)
{
    make_card("-F 16 -s 8", 64 * 1024);
    f.video = encode(dir, 60, 0);
    std::vector<UB> got;
    with_card([&] {
        record_movie(GetParam(), GetParam() / 30000 * 1001);
        const streamer_thumb_req q = at(1200);   // frame 35: the key frame 30 is fed
        UW start = 0, size = 0;
        ASSERT_EQ(streamer_thumb_request(&q, &start, &size), 0) << coretest::kernel_console();
        ASSERT_GT(size, f.video[30].bytes.size());
        UW info[6] = {};
        ASSERT_EQ(iavobj_bits_buf_info(UW(streamer_thumb_fifo_id()), info), 0);
        const UB *base = reinterpret_cast<const UB *>(uintptr_t(info[1]));
        got.assign(base, base + size);
        // the object's ring goes on behind the picture
        EXPECT_EQ(iavobj_get_bitsbuffer_wp(UW(streamer_thumb_fifo_id())), info[1] + size);
    });
    const std::string es = dir + "/thumb.h264";
    FILE *o = fopen(es.c_str(), "wb");
    ASSERT_NE(o, nullptr);
    fwrite(got.data(), 1, got.size(), o);
    fclose(o);
    EXPECT_EQ(sh("ffprobe -v error -count_frames -select_streams v -show_entries stream=nb_read_frames -of csv=p=0 "
                 "-f h264 '" + es + "' 2>&1"),
              "1\n");
    // the picture is the key frame's own bytes
    const std::vector<UB> &key = f.video[30].bytes;
    EXPECT_NE(std::search(got.begin(), got.end(), key.begin() + 8, key.end()), got.end());
}

INSTANTIATE_TEST_SUITE_P(TimeScales, StreamerMovieScale, ::testing::Values(90000u, 180000u));

TEST_F(StreamerMovie, AFrameLargerThanTheFifoGivesMinusTwo)
{
    make_card("-F 16 -s 8", 64 * 1024);
    f.video = encode(dir, 30, 0);
    // a first frame of more than the FIFO's 8 KB (filler data behind the picture)
    std::vector<UB> &k = f.video[0].bytes;
    k.insert(k.end(), {0, 0, 0, 1, 12});
    k.insert(k.end(), 10000, 0xff);
    k.push_back(0x80);
    with_card([&] {
        record_movie();
        ASSERT_NO_FATAL_FAILURE(make_small_fifo());
        ASSERT_GT(f.video[0].bytes.size(), 8192u);
        fmt_media_ctx *m = nullptr;
        ASSERT_EQ(VQP_format_cmd(MW_FORMAT_GET_MOVIE_CTX, u(&m), u("d:\\MOV0001.AVI")), 0);
        ASSERT_EQ(iavobj_flush_buffer(UW(streamer_thumb_fifo_id())), 0);
        UW size = 1;
        EXPECT_EQ(stream_thumb_video_proc(m, 0, demux, &size), -2);
        EXPECT_EQ(size, 0u);
        EXPECT_TRUE(logtext::printed("stream_thumb_video_proc(): Cannot open movie"));
        const streamer_thumb_req q = at(0);
        UW start = 0;
        EXPECT_EQ(streamer_thumb_request(&q, &start, &size), -1);
    });
}

}  // namespace
