// Still-capture memory against the DSP memory budget: the hand-out at the top of DSP memory, the
// buffer counts of both calculators (cuts, selections, shortages), the placement of the buffers
// and its refusal when not even one of each fits, the DSP memory rings with their wrap and room
// rules, and the slot masks.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "core_fixture.h"
#include "core/heap.h"
#include "mwsys/resource.h"
#include "recorder/recorder.h"
#include "dsp/mem_budget.h"
#include "log_text.h"
#include "mwsys/dsp_ops.h"
#include "mwsys/registry.h"
#include "recorder/still_mem.h"
#include "testsupport/mw_fakes.h"

namespace {

// The DSP memory the driver reports: the DSP buffer and the picture-JPEG buffer just above it.
struct dsp_mem_model {
    UW start = 0xc8300000u, size = 0x7d00000u;
    UW jpeg_size = 0x800000u;
    static dsp_mem_model &get()
    {
        static dsp_mem_model m;
        return m;
    }
    static void dsp_buf(UW *a, UW *s)
    {
        if (a) *a = get().start;
        if (s) *s = get().size;
    }
    static void pjpeg_buf(UW *a, UW *s)
    {
        if (a) *a = get().start + get().size;
        if (s) *s = get().jpeg_size;
    }
};

const mw_dsp_ops dsp_table = {
    .mem_calc = dsp_mem_calc,
    .mem_calc_buf_num = dsp_mem_calc_buf_num,
    .dsp_buf_info = dsp_mem_model::dsp_buf,
    .pjpeg_buf_info = dsp_mem_model::pjpeg_buf,
};

class StillMem : public coretest::Core {
protected:
    static dsp_mem_model &mem() { return dsp_mem_model::get(); }
    static testsupport::sensor_img_fake &simg() { return testsupport::sensor_img_fake::get(); }
    static bool printed(const std::string &t) { return logtext::printed(t); }
    void run(std::function<void()> body)
    {
        start([body] {
            mem() = dsp_mem_model{};
            mw_registry_reset();
            testsupport::recorder_fakes_install();
            mw_dsp_register(&dsp_table);
            dsp_mpl_reset();
            body();
            mw_dsp_register(nullptr);
        });
        run_ms(100);
    }
    // A 4000 x 3000 raw capture to a 4000 x 3000 main picture. The still algorithm codes are all
    // multi-pass codes (above 100), which keep the counts asked (1 and 1 here); code 0 takes the
    // count rules.
    static dft_cap_mem_req request(UW flags, UW algo = 0, W count = -1)
    {
        dft_cap_mem_req q = {};
        q.flags = flags;
        q.algo = algo;
        q.count = count;
        q.raw_w = q.main_w = q.yuv_w = 4000;
        q.raw_h = q.main_h = q.yuv_h = 3000;
        q.raw_buffer_num = q.yuv_buffer_num = 1;
        return q;
    }
    static rec_buf_cfg_req cfg_request(UW flags, UB kind, H count)
    {
        rec_buf_cfg_req q = {};
        q.cap_w = q.main_w = q.jpeg_w = 4000;
        q.cap_h = q.main_h = q.jpeg_h = 3000;
        q.flags = flags;
        q.algo_kind = kind;
        q.count = count;
        return q;
    }
};

TEST_F(StillMem, TheTopOfDspMemoryIsHandedOutUpToItsSize)
{
    run([] {
        UW a = 1;
        EXPECT_EQ(rec_get_dsp_memory(mem().size, &a), 0);
        EXPECT_EQ(a, mem().start | DSP_CACHED_ALIAS);
        EXPECT_TRUE(printed("Got internal memory start: 0xC8300000, remain 0 MB"));
        EXPECT_EQ(rec_get_dsp_memory(0x100000, &a), 0);
        EXPECT_EQ(a, mem().start + mem().size - 0x100000);
        EXPECT_EQ(rec_get_dsp_memory(mem().size + 1, &a), -1);
        EXPECT_EQ(a, 0u);
        EXPECT_TRUE(printed("rec_get_dsp_memory fail dsp 131072000 req 131072001"));
        // An address without the alias comes back with it.
        mem().start = 0x08300000u;
        EXPECT_EQ(rec_get_dsp_memory(0x100000, &a), 0);
        EXPECT_EQ(a, (0x08300000u + mem().size - 0x100000) | 0xc0000000u);

        // The frame buffer: the rest below what the recorder keeps.
        mem() = dsp_mem_model{};
        EXPECT_EQ(rec_set_dsp_frame_buffer(0x2000000), 0);
        EXPECT_EQ(rec_set_dsp_frame_buffer(mem().size + 1), -1);
        EXPECT_TRUE(printed("get dsp memory out of range 131072001 131072000"));
        simg().answer(SIMG_CMD_SET_FRAME_BUFFER, -1);
        EXPECT_EQ(rec_set_dsp_frame_buffer(0), -1);
        EXPECT_TRUE(printed("issue MW_IMG_SET_FRAME_BUFFER fail"));
        simg().answer(SIMG_CMD_SET_FRAME_BUFFER, 0);
        EXPECT_EQ(rec_release_dsp_memory(), 0);
        const std::vector<testsupport::mw_call> want = {
            {SIMG_CMD_SET_FRAME_BUFFER, mem().start, mem().size - 0x2000000},
            {SIMG_CMD_SET_FRAME_BUFFER, mem().start, mem().size},
            {SIMG_CMD_SET_FRAME_BUFFER, mem().start, mem().size},
        };
        EXPECT_EQ(simg().calls_of(SIMG_CMD_SET_FRAME_BUFFER), want);
    });
}

// The pipe's reservation: the top of DSP memory, the rest to the image pipeline; a refused or
// too large request keeps what was reserved; size 0 or the release gives everything back.
TEST_F(StillMem, APipeReservesTheTopOfDspMemoryAndGivesItBack)
{
    run([] {
        rec_internal_mem_forget();
        rec_internal_mem r{}, got{};
        r.size = 8;
        r.unit = REC_MEM_UNIT_MB;
        ASSERT_EQ(rec_internal_mem_reserve(1, &r), 0);
        ASSERT_EQ(rec_internal_mem_info(1, &got), 0);
        EXPECT_EQ(got.size, 8u);
        EXPECT_EQ(got.unit, REC_MEM_UNIT_MB);
        EXPECT_EQ(got.addr, (mem().start + mem().size - 0x800000u) | DSP_CACHED_ALIAS);
        ASSERT_EQ(rec_internal_mem_info(2, &got), 0);
        EXPECT_EQ(got.size, 0u) << "another pipe holds nothing";
        EXPECT_EQ(got.addr, 0u);

        // Too large (also past 32 bits) and refused by the image pipeline: the 8 MB stay.
        const rec_internal_mem big{mem().size / 1024 + 1, REC_MEM_UNIT_KB, {}, 0, {}};
        const rec_internal_mem huge{0x100000u, REC_MEM_UNIT_MB, {}, 0, {}};
        EXPECT_EQ(rec_internal_mem_reserve(1, &big), -1);
        EXPECT_EQ(rec_internal_mem_reserve(1, &huge), -1);
        simg().answer(SIMG_CMD_SET_FRAME_BUFFER, -1);
        r.size = 4;
        EXPECT_EQ(rec_internal_mem_reserve(1, &r), -1);
        simg().answer(SIMG_CMD_SET_FRAME_BUFFER, 0);
        ASSERT_EQ(rec_internal_mem_info(1, &got), 0);
        EXPECT_EQ(got.size, 8u);

        // A new size in bytes replaces the old one.
        const rec_internal_mem bytes{0x300000u, REC_MEM_UNIT_BYTE, {}, 0, {}};
        ASSERT_EQ(rec_internal_mem_reserve(1, &bytes), 0);
        ASSERT_EQ(rec_internal_mem_info(1, &got), 0);
        EXPECT_EQ(got.addr, (mem().start + mem().size - 0x300000u) | DSP_CACHED_ALIAS);

        const rec_internal_mem none{};
        EXPECT_EQ(rec_internal_mem_reserve(1, &none), 0);
        ASSERT_EQ(rec_internal_mem_info(1, &got), 0);
        EXPECT_EQ(got.size, 0u);
        EXPECT_EQ(rec_internal_mem_release(1), -1);
        EXPECT_TRUE(printed("Release internal mem fail (-1)"));
        ASSERT_EQ(rec_internal_mem_reserve(1, &bytes), 0);
        EXPECT_EQ(rec_internal_mem_release(1), 0);
        ASSERT_EQ(rec_internal_mem_info(1, &got), 0);
        EXPECT_EQ(got.size, 0u);

        const std::vector<testsupport::mw_call> want = {
            {SIMG_CMD_SET_FRAME_BUFFER, mem().start, mem().size - 0x800000u},
            {SIMG_CMD_SET_FRAME_BUFFER, mem().start, mem().size - 0x400000u},   // refused
            {SIMG_CMD_SET_FRAME_BUFFER, mem().start, mem().size - 0x300000u},
            {SIMG_CMD_SET_FRAME_BUFFER, mem().start, mem().size},
            {SIMG_CMD_SET_FRAME_BUFFER, mem().start, mem().size - 0x300000u},
            {SIMG_CMD_SET_FRAME_BUFFER, mem().start, mem().size},
        };
        EXPECT_EQ(simg().calls_of(SIMG_CMD_SET_FRAME_BUFFER), want);
    });
}

TEST_F(StillMem, DefaultCountsCutsSelectionsAndShortages)
{
    run([] {
        const struct {
            const char *what;
            UW flags;
            W count;
            UH select;
            UW mem;   // DSP buffer size (the JPEG buffer 0)
            UW raw, yuv;
            const char *log;
        } cases[] = {
            {"single shot", 0, -1, 0, 0x7d00000u, 1, 1, nullptr},
            {"burst of 20 cut to 8", CAP_FLAG_BURST, 20, 0, 0x40000000u, 8, 1, nullptr},
            {"burst of 3", CAP_FLAG_BURST, 3, 0, 0x40000000u, 3, 1, nullptr},
            {"multi-capture of 12 cut to 8", CAP_FLAG_MULTI | CAP_FLAG_NO_LIMIT, 12, 0, 0x40000000u, 8, 2, nullptr},
            {"RAW selection", CAP_FLAG_RAW_SEL, -1, 3, 0x40000000u, 1, 3, nullptr},
            {"YUV selection", CAP_FLAG_YUV_SEL, -1, 3, 0x40000000u, 1, 3, nullptr},
            {"RAW selection short", CAP_FLAG_RAW_SEL, -1, 200, 0x7d00000u, 1, 1,
             "dft_cap_mem_calc ERR!!!: Not enough memory for RAWsel !!"},
            {"burst short", CAP_FLAG_BURST, 8, 0, 0x4000000u, 1, 1, "dft_cap_mem_calc ERR!!!: Not enough memory!!"},
        };
        for (const auto &c : cases) {
            mem().size = c.mem;
            mem().jpeg_size = 0;
            dft_cap_mem_req q = request(c.flags, 0, c.count);
            q.select_count = c.select;
            EXPECT_EQ(dft_cap_mem_calc(&q), 0) << c.what;
            EXPECT_EQ(q.raw_buffer_num, c.raw) << c.what;
            EXPECT_EQ(q.yuv_buffer_num, c.yuv) << c.what;
            if (c.log) {
                EXPECT_TRUE(printed(c.log)) << c.what;
            }
            EXPECT_TRUE(printed("dft_cap_mem_calc: raw_buffer_num = " + std::to_string(c.raw) +
                                " yuv_buffer_num = " + std::to_string(c.yuv)))
                << c.what;
        }
        EXPECT_TRUE(printed("dsp_mem_size 131072000 0"));
    });
}

TEST_F(StillMem, BufferConfigurationSelectionsAndHighIso)
{
    run([] {
        mem().size = 0x40000000u;
        rec_buf_cfg_req q = cfg_request(CAP_FLAG_RAW_SEL, 0, 3);
        EXPECT_EQ(rec_get_buf_config(&q), 0);
        EXPECT_EQ(q.raw_buffer_num, 3);   // the other way round from the default calculation
        EXPECT_EQ(q.yuv_buffer_num, 1);
        q = cfg_request(CAP_FLAG_YUV_SEL, 0, 3);
        EXPECT_EQ(rec_get_buf_config(&q), 0);
        EXPECT_EQ(q.raw_buffer_num, 1);
        EXPECT_EQ(q.yuv_buffer_num, 3);
        q = cfg_request(0, 0, -1);   // no burst, no multi-capture: no buffers of its own
        EXPECT_EQ(rec_get_buf_config(&q), 0);
        EXPECT_EQ(q.raw_buffer_num, 0);
        EXPECT_EQ(q.yuv_buffer_num, 0);
        q = cfg_request(CAP_FLAG_MULTI | CAP_FLAG_BURST, BUF_CFG_HISO, 30);
        EXPECT_EQ(rec_get_buf_config(&q), 0);
        EXPECT_GE(q.raw_buffer_num, 1);
        EXPECT_LE(q.raw_buffer_num, 8);
        EXPECT_EQ(q.yuv_buffer_num, 1);
        q = cfg_request(CAP_FLAG_MULTI, 0, 5);   // another algorithm: 2 and 2
        EXPECT_EQ(rec_get_buf_config(&q), 0);
        EXPECT_EQ(q.raw_buffer_num, 2);
        EXPECT_EQ(q.yuv_buffer_num, 2);
        // Short of memory for a selection: 1 and 1 with the message, never an error.
        mem().size = 0x1000000u;
        mem().jpeg_size = 0;
        q = cfg_request(CAP_FLAG_RAW_SEL, 0, 30);
        EXPECT_EQ(rec_get_buf_config(&q), 0);
        EXPECT_EQ(q.raw_buffer_num, 1);
        EXPECT_EQ(q.yuv_buffer_num, 1);
        EXPECT_TRUE(printed("rec_get_buf_config ERR!!!: Not enough memory for RAWsel !!"));
    });
}

TEST_F(StillMem, PlacementAtTheTopAndItsRefusal)
{
    run([] {
        // Raw before YUV, ending at the top of the DSP and JPEG buffers.
        dft_cap_mem_req q = request(0, CAP_ALGO_69);
        q.place = 1;
        ASSERT_EQ(dft_cap_mem_calc(&q), 0);
        const UW top = mem().start + mem().size + mem().jpeg_size;
        EXPECT_EQ(q.raw_pitch, 8000u);
        EXPECT_EQ(q.raw_size, 8000u * 3000);
        EXPECT_EQ(q.yuv_size, 4000u * 3000 * 2);
        EXPECT_EQ(q.total, q.raw_size + q.yuv_size);
        EXPECT_EQ(q.base, top - q.total);
        EXPECT_EQ(q.base & 0xc0000000u, 0xc0000000u);
        EXPECT_EQ(q.raw_addr, q.base);
        EXPECT_EQ(q.yuv_addr, q.base + q.raw_size);
        EXPECT_EQ(q.hist_addr, 0u);

        // 0x68 with motion estimation: destination plane, ME planes, YUV, raw, histogram.
        q = request(0, CAP_ALGO_68);
        q.place = 1;
        q.me1_num = 2;
        q.yuv_h = 2996;   // padded to 3008 lines
        ASSERT_EQ(dft_cap_mem_calc(&q), 0);
        EXPECT_EQ(q.yuv_size, 4000u * 2996 + 12u * 4000);
        EXPECT_EQ(q.me1_size, (2996u / 4) * 1024);
        EXPECT_EQ(q.dst_size, 256u * (2996 / 16) * 4);
        EXPECT_EQ(q.dst_addr, q.base);
        EXPECT_EQ(q.me1_addr, q.base + q.dst_size);
        EXPECT_EQ(q.yuv_addr, q.me1_addr + 2 * q.me1_size);
        EXPECT_EQ(q.raw_addr, q.yuv_addr + q.yuv_size);
        EXPECT_EQ(q.hist_addr, q.raw_addr + q.raw_size + 8u * 8000);   // raw padded 3000 -> 3008 lines
        EXPECT_EQ(q.hist_addr + CAP_HIST_BYTES, top);

        // A multi-pass algorithm keeps the counts asked.
        mem().size = 0x20000000u;
        q = request(0, CAP_ALGO_6A);
        q.raw_buffer_num = 2;
        q.yuv_buffer_num = 3;
        q.place = 1;
        ASSERT_EQ(dft_cap_mem_calc(&q), 0);
        EXPECT_EQ(q.raw_buffer_num, 2u);
        EXPECT_EQ(q.yuv_buffer_num, 3u);
        EXPECT_EQ(q.total, 2 * q.raw_size + 3 * q.yuv_size);
        q.raw_buffer_num = 40;
        q.place = 0;
        ASSERT_EQ(dft_cap_mem_calc(&q), 0);
        EXPECT_EQ(q.raw_buffer_num, 1u);
        EXPECT_TRUE(printed("dft_cap_mem_calc ERR!!!: Not enough memory for MultiPass!!"));

        // An algorithm code of none of the known ones is placed like the others, with its message.
        q = request(0, 0);
        q.place = 1;
        EXPECT_EQ(dft_cap_mem_calc(&q), 0);
        EXPECT_TRUE(printed("dft_cap_mem_calc: no algorithm specified"));

        // Not even one raw and one YUV buffer fit: nothing is placed below the DSP memory.
        mem().size = 0x1000000u;
        mem().jpeg_size = 0;
        q = request(0, CAP_ALGO_69);
        q.place = 1;
        EXPECT_EQ(dft_cap_mem_calc(&q), -1);
        EXPECT_EQ(q.raw_buffer_num, 1u);
        EXPECT_EQ(q.yuv_buffer_num, 1u);
        EXPECT_EQ(q.base, 0u);
        EXPECT_EQ(q.raw_addr, 0u);
        EXPECT_EQ(q.yuv_addr, 0u);
    });
}

TEST_F(StillMem, RingsWrapAtTheirLimitAndAnswerForTheirRoom)
{
    run([] {
        dsp_mpl r = {};
        r.id = 7;
        r.len = 0x100;
        r.base = 0xc9000000u;
        ASSERT_EQ(dsp_mpl_create(&r), 0);
        const UW base = r.base, limit = base + 0xff;
        EXPECT_EQ(r.limit, limit);
        EXPECT_EQ(r.h_wp, limit);
        EXPECT_EQ(r.d_wp, limit);   // item_a 0: the DSP side starts at limit too
        EXPECT_EQ(r.d_rp, limit);
        UW h = 0, d = 0;
        EXPECT_EQ(dsp_mpl_get_wp(7, &h, &d), 0);
        EXPECT_EQ(h, base);
        EXPECT_EQ(d, base);

        EXPECT_EQ(dsp_mpl_check_space(7, 0xff), 0);   // a fresh ring holds len - 1
        EXPECT_EQ(dsp_mpl_check_space(7, 0x100), -1);
        EXPECT_EQ(dsp_mpl_update_wp(7, 0x10, DSP_MPL_BOTH), 0);
        dsp_mpl_ref(&r);
        EXPECT_EQ(r.h_wp, base + 0xf);
        EXPECT_EQ(r.d_wp, base + 0xf);
        // Ending exactly at limit does not wrap; one byte more wraps to base.
        EXPECT_EQ(dsp_mpl_update_wp(7, limit - (base + 0xf), DSP_MPL_HOST), 0);
        EXPECT_EQ(dsp_mpl_update_wp(7, limit - (base + 0xf) + 1, DSP_MPL_DSP), 0);
        dsp_mpl_ref(&r);
        EXPECT_EQ(r.h_wp, limit);
        EXPECT_EQ(r.d_wp, base);
        EXPECT_EQ(dsp_mpl_get_wp(7, &h, &d), 0);
        EXPECT_EQ(h, base);       // the position after limit is base
        EXPECT_EQ(d, base + 1);
        // Reading back frees room: read 0x20 from the start.
        EXPECT_EQ(dsp_mpl_release(7, 0x20), 0);
        dsp_mpl_ref(&r);
        EXPECT_EQ(r.h_rp, base + 0x1f);
        EXPECT_EQ(r.d_rp, base + 0x1f);
        EXPECT_EQ(dsp_mpl_check_space(7, 0x1f), 0);
        EXPECT_EQ(dsp_mpl_check_space(7, 0x20), -1);

        // item_a offsets the DSP side; a size of 0 steps by item_a + item_b.
        dsp_mpl s = {};
        s.id = 8;
        s.len = 0x1000;
        s.base = 0xc9100000u;
        s.item_a = 0x40;
        s.item_b = 0x20;
        ASSERT_EQ(dsp_mpl_create(&s), 0);
        EXPECT_EQ(s.d_wp, s.base + 0x3f);
        EXPECT_EQ(s.h_wp, s.limit);
        EXPECT_EQ(dsp_mpl_update_rp(8, 0, DSP_MPL_DSP), 0);
        UW a = 0, b = 0;
        EXPECT_EQ(dsp_mpl_get_rp_info(8, &h, &d, &a, &b), 0);
        EXPECT_EQ(d, s.base + 0x40 + 0x60);
        EXPECT_EQ(h, s.base);
        EXPECT_EQ(a, 0x40u);
        EXPECT_EQ(b, 0x20u);
        dsp_mpl_dump();
        EXPECT_TRUE(printed("[1] id=8, len=4096, base=0xC9100000, lim=0xC9100FFF, h_wp=0xC9100FFF, h_rp=0xC9100FFF, "
                            "d_wp=0xC910003F, d_rp=0xC910009F"));
    });
}

TEST_F(StillMem, UnknownRingsAndAFullTableAreRefused)
{
    run([] {
        EXPECT_EQ(dsp_mpl_check_space(3, 1), -1);   // never room in a ring that is not there
        EXPECT_TRUE(printed("Wrong mpl_id(3) in checking dsp_mpl space"));
        UW h, d;
        const struct {
            int result;
            const char *log;
        } cases[] = {
            {dsp_mpl_get_wp(3, &h, &d), "Get dsp_mpl wp fail, mpl_id(3)"},
            {dsp_mpl_get_rp(3, &h, &d), "Get dsp_mpl rp fail, mpl_id(3)"},
            {dsp_mpl_update_wp(3, 1, DSP_MPL_BOTH), "Update dsp_mpl wp fail, mpl_id(3)"},
            {dsp_mpl_update_rp(3, 1, DSP_MPL_BOTH), "Update dsp_mpl rp fail, mpl_id(3)"},
            {dsp_mpl_delete(3), "Delete dsp_mpl fail"},
        };
        for (const auto &c : cases) {
            EXPECT_EQ(c.result, -1) << c.log;
            EXPECT_TRUE(printed(c.log)) << c.log;
        }
        dsp_mpl r = {};
        r.id = 3;
        EXPECT_EQ(dsp_mpl_ref(&r), -1);
        EXPECT_TRUE(printed("Ref dsp_mpl fail"));
        for (int i = 1; i <= DSP_MPL_ENTRIES; i++) {
            dsp_mpl c = {};
            c.id = static_cast<UH>(100 + i);
            c.len = 64;
            c.base = 0xc9000000u + 64u * i;
            ASSERT_EQ(dsp_mpl_create(&c), 0);
        }
        dsp_mpl extra = {};
        extra.id = 3;
        extra.len = 64;
        EXPECT_EQ(dsp_mpl_create(&extra), -1);
        EXPECT_TRUE(printed("Create dsp_mpl fail"));
        EXPECT_EQ(dsp_mpl_delete(101), 0);
        EXPECT_EQ(dsp_mpl_create(&extra), 0);   // the freed entry is taken again
        EXPECT_TRUE(printed("Create dsp_mpl Success (0) mpl_id(3)"));
    });
}

TEST(StillSlots, TakeGiveFullCountEmpty)
{
    UB m = 0;
    EXPECT_EQ(rec_slot_take_give(1, 3, &m), 0);
    EXPECT_EQ(rec_slot_take_give(1, 3, &m), 1);
    EXPECT_EQ(rec_slot_full(3, m), 0);
    EXPECT_EQ(rec_slot_take_give(1, 3, &m), 2);
    EXPECT_EQ(m, 0x07);
    EXPECT_EQ(rec_slot_full(3, m), -1);
    EXPECT_EQ(rec_slot_take_give(1, 3, &m), -1);   // none free among the first 3
    EXPECT_EQ(m, 0x07);
    EXPECT_EQ(rec_slot_take_give(0, 3, &m), 0);    // give clears the first set bit
    EXPECT_EQ(m, 0x06);
    EXPECT_EQ(rec_slot_take_give(1, 3, &m), 0);

    uint64_t w = 0;
    for (int i = 0; i < 40; i++)
        ASSERT_EQ(rec_slot64_take_give(1, 40, &w), i);
    EXPECT_EQ(rec_slot64_full(40, w), -1);
    EXPECT_EQ(rec_slot64_full(41, w), 0);
    EXPECT_EQ(rec_slot64_count(64, w), 40);
    EXPECT_EQ(rec_slot64_count(10, w), 10);
    EXPECT_EQ(rec_slot64_empty(0, w), 1);
    EXPECT_EQ(rec_slot64_empty(1, w), 0);
    EXPECT_EQ(rec_slot64_empty(64, 0), 1);
    w = uint64_t(1) << 63;
    EXPECT_EQ(rec_slot64_take_give(0, 64, &w), 63);
    EXPECT_EQ(w, 0u);

    std::vector<UW> src(1024), dst(1024, 5);
    for (UW i = 0; i < 1024; i++)
        src[i] = i;
    rec_hist_accumulate(src.data(), dst.data());
    EXPECT_EQ(dst[0], 5u);
    EXPECT_EQ(dst[1023], 1028u);
}

}  // namespace

namespace {

TEST_F(StillMem, DefaultImageBufferIsTheResourceHeightOfClearedLines)
{
    run([] {
        UB cfg[MW_RES_CFG_SIZE] = {};
        mw_res_set_cfg(cfg);
        // No height: refused, nothing kept.
        G_recorder.dflt_img_addr = 0;
        G_recorder.dflt_img_raw = nullptr;
        EXPECT_EQ(rec_setup_dlft_img_buffer(0, 0), -1);
        EXPECT_EQ(G_recorder.dflt_img_addr, 0u);
        const UH h = 480;
        memcpy(cfg + RES_CFG_MAIN_HEIGHT, &h, sizeof h);
        mw_res_set_cfg(cfg);
        ASSERT_EQ(rec_setup_dlft_img_buffer(0, 0), 0);
        const UW addr = G_recorder.dflt_img_addr;
        ASSERT_NE(addr, 0u);
        EXPECT_EQ(addr % 32, 0u);
        EXPECT_EQ(G_recorder.dflt_img_height, 480);
        const UB *p = reinterpret_cast<const UB *>(static_cast<uintptr_t>(addr));
        bool clear = true;
        for (UW i = 0; i < 480u * DFLT_IMG_LINE_BYTES; i++)
            clear = clear && p[i] == 0;
        EXPECT_TRUE(clear);
        char line[64];
        snprintf(line, sizeof line, "ff_dlft_img_addr  0x%X w(1024)h(480)", static_cast<unsigned>(addr));
        EXPECT_TRUE(printed(line));
        // Set up again: the earlier buffer is given back, not leaked.
        ASSERT_EQ(rec_setup_dlft_img_buffer(0, 0), 0);
        rel_mpl_align_buf(G_recorder.dflt_img_raw, mpl_get_id(MPL_IDX_CACHED));
        G_recorder.dflt_img_addr = 0;
        G_recorder.dflt_img_raw = nullptr;
        // A height the pool cannot give: the pool's error, the record untouched.
        const UH huge = 0xffff;
        memcpy(cfg + RES_CFG_MAIN_HEIGHT, &huge, sizeof huge);
        mw_res_set_cfg(cfg);
        EXPECT_NE(rec_setup_dlft_img_buffer(0, 0), 0);
        EXPECT_TRUE(printed("rec_setup_dlft_img_buffer: allocate dflt image buffer fail"));
        EXPECT_EQ(G_recorder.dflt_img_addr, 0u);
    });
}

}  // namespace
