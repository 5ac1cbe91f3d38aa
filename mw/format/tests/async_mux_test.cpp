// The MP4 muxer through the asynchronous back-end: its close inserts the head's clusters at the
// front of the open file, reopens the stream and writes the movie box, as through the file
// back-end; the file plays whole and its frames are the encoder's.
#include "iso_fixture.h"
#include "stream_fixture.h"

namespace {

using namespace isotest;

class AsyncMp4 : public IsoMux {};

TEST_F(AsyncMp4, RecordingPlaysFrameForFrame)
{
    feeder f;
    const std::string es = clip(f, 90, 2, 3.0);
    make_card("-F 16 -s 8", 64 * 1024);
    with_card([&] {
        services();
        streamtest::async_up();
        describe(f, "d:\\ASYNC.MP4");
        ASSERT_EQ(VQP_stream_cmd(MW_STREAM_ALLOC_HANDLE, 0, u(&h)), 0);
        ASSERT_EQ(str_aio_ops.open(h, m()->name, "w"), 0);
        fmt_mc_set_u32(m(), FMT_MV_STREAM0, u(&str_aio_ops));
        fmt_mc_set_u32(m(), FMT_MV_STREAM0 + 4, u(h));
        c = fmt_ctx{FMT_MEDIA_MOVIE, m(), nullptr};
        ASSERT_EQ(mux->open(&c), 0);
        EXPECT_EQ(run(), FMT_RES_EOS);
        EXPECT_EQ(mux->close(&c), 0);
        EXPECT_EQ(str_aio_ops.close(h), 0);
        EXPECT_EQ(str_aio_ops.func(MW_STREAM_FLUSH, u("d:\\ASYNC.MP4"), 0), 0);
        VQP_stream_cmd(MW_STREAM_FREE_HANDLE, 0, u(h));
        dly_tsk(20);
        EXPECT_EQ(count_of(MW_STREAM_ERR_SEEK), 0);
    });
    fsck();
    const std::string mp4 = extract("ASYNC.MP4");
    EXPECT_EQ(sh("ffprobe -v error -show_entries format=format_name -of csv=p=0 '" + mp4 + "' 2>&1"),
              "\"mov,mp4,m4a,3gp,3g2,mj2\"\n");
    EXPECT_EQ(sh("ffmpeg -v error -xerror -i '" + mp4 + "' -f null - 2>&1"), "");
    EXPECT_EQ(frame_md5s(mp4), frame_md5s(es));
}

}  // namespace
