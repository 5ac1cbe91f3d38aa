// A still picture through the thumbnail streamer: the thumbnail, screennail and main picture of
// a capture land in the FIFO byte for byte, a file without a screennail gives its main picture
// for it, and a picture larger than the FIFO's room is refused with -2 (nothing put).
#include "exif_files.h"

#include "dsp/iavobj.h"
#include "log_text.h"
#include "mw/streamer_thumb.h"
#include "small_fifo.h"

namespace {

using namespace exiftest;

UW u(const void *p) { return UW(reinterpret_cast<uintptr_t>(p)); }

// The FIFO's bytes of a request: after the flush they start at the ring's base.
bytes fifo_bytes(UW size)
{
    UW info[6] = {};
    EXPECT_EQ(iavobj_bits_buf_info(UW(streamer_thumb_fifo_id()), info), 0);
    const UB *base = reinterpret_cast<const UB *>(uintptr_t(info[1]));
    return bytes(base, base + size);
}

class StreamerStill : public Still {
protected:
    UW demux = 0;
    // The services a still thumbnail needs, the EXIF demuxer registered, the streamer up.
    void services()
    {
        ASSERT_GT(cre_iav_buf(), 0);
        ASSERT_EQ(VQP_format_cmd(MW_FORMAT_REGISTER, u(&fmt_exifdemux_ops), u(&demux)), 0);
        ASSERT_EQ(VQP_format_cmd(MW_FORMAT_CACHE_INIT, 0, 0), 0);
        ASSERT_EQ(streamer_thumb_init(), 0);
        ASSERT_GT(streamer_thumb_fifo_id(), 0);
    }
    // The cached context of a file of the in-memory file system reads it through that system.
    static fmt_media_ctx *cached(const char *name)
    {
        fmt_media_ctx *m = nullptr;
        EXPECT_EQ(VQP_format_cmd(MW_FORMAT_GET_IMAGE_CTX, u(&m), u(name)), 0);
        const stream_io_ops *io = vfs_ops();
        memcpy(fmt_mc_at(m, FMT_IM_STREAM0), &io, 4);
        return m;
    }
    // A picture of a file as the EXIF demuxer reads it on its own (kind as the streamer's).
    static bytes stored(const char *name, UB kind)
    {
        demux_run d(name);
        EXPECT_EQ(d.open(), 0);
        d.picture(0);   // the parse
        const exif_image_info &im = *d.info();
        const UW k = kind == 0 ? EXIFDEMUX_THUMB : kind == 3 && im.scr.found ? EXIFDEMUX_SCREENNAIL : EXIFDEMUX_MAIN;
        bytes b = d.picture(k);
        d.close();
        return b;
    }
    streamer_thumb_req still(const char *name, UB kind) const
    {
        streamer_thumb_req r{};
        strncpy(r.name, name, sizeof r.name - 1);
        r.pic_kind = kind;
        r.demux_id = demux;
        r.media = STREAMER_THUMB_STILL;
        return r;
    }
};

TEST_F(StreamerStill, EachPictureOfACaptureLandsInTheFifo)
{
    const bytes main = make_jpeg(640, 480, "", 1), thumb = make_jpeg(160, 120, "", 2), scr = make_jpeg(320, 240, "", 3);
    go([&] {
        ASSERT_EQ(fmt_exifmux_ops.init(), 0);
        ASSERT_EQ(mux_capture("D:\\P.JPG", EXIF_KIND_SCREENNAIL, main, thumb, scr, 320, 240), 0);
        ASSERT_EQ(mux_capture("D:\\N.JPG", EXIF_KIND_THUMB, main, thumb, {}, 0, 0), 0);
        services();
        struct row {
            const char *name;
            UB kind;
            const bytes *want;
        } const rows[] = {{"D:\\P.JPG", 0, &thumb}, {"D:\\P.JPG", 3, &scr}, {"D:\\P.JPG", 1, &main},
                          {"D:\\N.JPG", 3, &main}, {"D:\\N.JPG", 0, &thumb}};
        for (const row &r : rows) {
            SCOPED_TRACE(std::string(r.name) + " kind " + std::to_string(r.kind));
            cached(r.name);
            const streamer_thumb_req q = still(r.name, r.kind);
            UW start = 0, size = 0;
            ASSERT_EQ(streamer_thumb_request(&q, &start, &size), 0) << coretest::kernel_console();
            UW info[6] = {};
            ASSERT_EQ(iavobj_bits_buf_info(UW(streamer_thumb_fifo_id()), info), 0);
            EXPECT_EQ(start, info[1]);
            // the picture as the demuxer reads it from the file, and the one the capture coded
            const bytes fifo = fifo_bytes(size);
            EXPECT_TRUE(fifo == stored(r.name, r.kind));
            EXPECT_TRUE(djpeg(fifo) == djpeg(*r.want));
        }
        // A name nobody wrote: nothing, and said so.
        cached("D:\\X.JPG");
        const streamer_thumb_req q = still("D:\\X.JPG", 0);
        UW start = 0, size = 7;
        EXPECT_EQ(streamer_thumb_request(&q, &start, &size), -1);
        EXPECT_EQ(size, 0u);
        EXPECT_TRUE(logtext::printed("stream_thumb_image_proc(): Cannot open image"));
    });
}

TEST_F(StreamerStill, APictureLargerThanTheRoomIsRefusedWithMinusTwo)
{
    const bytes main = make_jpeg(1280, 960, "", 1), thumb = make_jpeg(160, 120, "", 2);
    go([&] {
        ASSERT_EQ(fmt_exifmux_ops.init(), 0);
        ASSERT_EQ(mux_capture("D:\\P.JPG", EXIF_KIND_THUMB, main, thumb, {}, 0, 0), 0);
        services();
        // A FIFO of 8 KB: the thumbnail fits, the main picture does not.
        ASSERT_NO_FATAL_FAILURE(make_small_fifo());
        ASSERT_LT(main.size(), 1u << 20);
        ASSERT_GT(main.size(), 8192u);
        ASSERT_LT(thumb.size(), 8192u);

        fmt_media_ctx *m = cached("D:\\P.JPG");
        ASSERT_EQ(iavobj_flush_buffer(UW(streamer_thumb_fifo_id())), 0);
        EXPECT_EQ(plyr_thumb_demux_handler(m, demux, 0, 0, 1), -2);
        const streamer_thumb_req q = still("D:\\P.JPG", 0);
        UW start = 0, size = 0;
        ASSERT_EQ(streamer_thumb_request(&q, &start, &size), 0) << coretest::kernel_console();
        EXPECT_TRUE(fifo_bytes(size) == stored("D:\\P.JPG", 0));
    });
}

}  // namespace
