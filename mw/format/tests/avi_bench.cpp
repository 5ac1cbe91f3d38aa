// Benchmark (make bench): the AVI muxer's close time for a 10 MB and a 1 GB recording on a FAT32
// card image. Close inserts the header clusters at the head of the file and writes the header
// and the index there, so its time must not grow with the recorded data; each card is checked by
// fsck.fat afterwards.
#include <chrono>
#include <cstdio>

#include "card_drive.h"
#include "mw/avi.h"
#include "mw/format_api.h"
#include "mw/index.h"
#include "mw/stream.h"
#include "mwsys/msgmgr.h"
#include "ram_part.h"
#include "storage/cfs.h"

namespace {

using wall = std::chrono::steady_clock;
UW u(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }

constexpr UW FRAME = 64 * 1024;
UB frame[FRAME];

struct feed {
    UW frames = 0, v = 0;
    fmt_mux_feed ops{peek, release, this};
    static int peek(void *user, uint32_t track, uint32_t, fmt_mux_frame *f) {
        feed &s = *static_cast<feed *>(user);
        if (track != 0 || s.v >= s.frames) return f->flags = FMT_FRAME_EOS, 0;
        f->data = frame, f->size = FRAME, f->pic_type = s.v % 15 == 0 ? 1 : 2, f->dts = uint64_t(s.v) * 3003;
        return 0;
    }
    static int release(void *user, uint32_t) { return static_cast<feed *>(user)->v++, 0; }
};

class AviBench : public cardtest::CardDrive {
protected:
    void SetUp() override {
        cardtest::CardDrive::SetUp();
        idxtest::dev_part() = idxtest::part{};
        idxtest::dev_part().bytes.assign(16384 * 512, 0);
    }
    void measure(UW mb) {
        make_card("-F 32 -s 8", 1200 * 1024);   // the same card for both sizes
        static feed f;
        f = feed{};
        f.ops.user = &f;
        f.frames = mb * 16;
        static uint32_t sim_ms;
        static double wall_s;
        static int closed;
        with_card([] {
            ASSERT_EQ(mw_msgmgr_init(), 0);
            ASSERT_EQ(cfs_init(), 0);
            mw_set_active_slot(3);
            idx_raw_set_device(&idxtest::ram_part);
            UW id = 0;
            ASSERT_EQ(VQP_index_cmd(MW_INDEX_REGISTER, u(idx_raw_ops()), u(&id)), 0);
            ASSERT_EQ(VQP_stream_cmd(MW_STREAM_REGISTER, u(&str_fio_ops), u(&id)), 0);
            ASSERT_EQ(fmt_avimux_ops.init(), 0);
            static UB movie[FMT_MOVIE_SIZE];
            fmt_media_ctx *m = reinterpret_cast<fmt_media_ctx *>(movie);
            m->type = FMT_MEDIA_MOVIE;
            fmt_reset_media_context(m, "d:\\BENCH.AVI");
            fmt_mc_set_u32(m, FMT_MV_WIDTH, 1920);
            fmt_mc_set_u32(m, FMT_MV_HEIGHT, 1080);
            fmt_mc_set_u32(m, FMT_MV_SCALE, 30000);
            fmt_mc_set_u32(m, FMT_MV_FRAME_DUR, 1001);
            fmt_mc_set_u16(m, FMT_MV_GOP_M, 1);
            fmt_mc_set_u16(m, FMT_MV_GOP_N, 15);
            fmt_mc_set_u32(m, FMT_MV_IDR, 1);
            fmt_mc_set_u32(m, FMT_MV_AVI_CODEC, 0x48323634u);
            fmt_mc_set_u32(m, FMT_MV_AVI_SPLIT, f.frames + 30);
            fmt_mc_set_u32(m, FMT_MV_AVI_FEED, u(&f.ops));
            stream_handle *h = nullptr;
            ASSERT_EQ(VQP_stream_cmd(MW_STREAM_ALLOC_HANDLE, 0, u(&h)), 0);
            ASSERT_EQ(str_fio_ops.open(h, m->name, "w"), 0);
            fmt_mc_set_u32(m, FMT_MV_STREAM0, u(&str_fio_ops));
            fmt_mc_set_u32(m, FMT_MV_STREAM0 + 4, u(h));
            fmt_ctx c{FMT_MEDIA_MOVIE, m, nullptr};
            ASSERT_EQ(fmt_avimux_ops.open(&c), 0);
            while (fmt_avimux_ops.process(&c, FMT_OP_FORWARD, 64, 0) > 0) {}
            const uint32_t s0 = coretest::now_ms();
            const auto t0 = wall::now();
            closed = fmt_avimux_ops.close(&c);
            wall_s = std::chrono::duration<double>(wall::now() - t0).count();
            sim_ms = coretest::now_ms() - s0;
            str_fio_ops.close(h);
        });
        EXPECT_EQ(closed, 0);
        int st = 0;
        const std::string o = hosttools::sh("fsck.fat -n '" + img + "' 2>&1", &st);
        EXPECT_EQ(st, 0) << o;
        std::printf("avi close, %4u MB recorded (%6u frames): %6u ms simulated, %.3f s wall\n", unsigned(mb),
                    unsigned(f.frames), unsigned(sim_ms), wall_s);
    }
};

TEST_F(AviBench, CloseTime10MB) { measure(10); }
TEST_F(AviBench, CloseTime1GB) { measure(1024); }

}  // namespace
