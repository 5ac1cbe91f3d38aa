// The photo library's capture-memory calculation on the DSP budget's own calculators: the
// quick-view share, the buffer counts of the collage and the memory modes, and the layout at the
// top of the DSP memory.
#include "app_fixture.h"

#include <dsp/mem_budget.h>
#include <mwsys/dsp_ops.h>

#include <recorder/rec_codes.h>
#include <recorder/still_mem.h>

#include "app3/app_photo.h"
#include "app3/app_photo_mem.h"
#include "imgstill/raw_decomp.h"
#include "app3/app_pipe.h"

using namespace apptest;

namespace {

constexpr UW DSP_START = 0xc8300000u;
UW dsp_size = 64u << 20, pjpeg_size = 8u << 20;
UW reserved_mb;

void dsp_info(UW *start, UW *size)
{
    if (start) *start = DSP_START;
    if (size) *size = dsp_size;
}
void pjpeg_info(UW *start, UW *size)
{
    if (start) *start = DSP_START + dsp_size;
    if (size) *size = pjpeg_size;
}
mw_dsp_ops dsp_ops()
{
    mw_dsp_ops o{};
    o.mem_calc = dsp_mem_calc;
    o.mem_calc_buf_num = dsp_mem_calc_buf_num;
    o.dsp_buf_info = dsp_info;
    o.pjpeg_buf_info = pjpeg_info;
    return o;
}

using recorder_fake = testsupport::mw_fake<MW_ROLE_RECORDER>;

class AppPhotoMem : public App {
protected:
    static void up()
    {
        static const mw_dsp_ops ops = dsp_ops();
        mw_dsp_register(&ops);
        recorder_fake::get().install();
        recorder_fake::get().answer(0xba0010ecu, 0, &reserved_mb, sizeof reserved_mb);
    }
    // A single picture of 4000 x 3000 from a raw of the same size.
    static app_cap_mem_req single()
    {
        app_cap_mem_req q{};
        q.count = 1;
        q.raw_w = 4000, q.raw_h = 3000, q.main_w = 4000, q.main_h = 3000;
        q.scr_w = 960, q.scr_h = 720, q.thm_w = 160, q.thm_h = 120;
        q.mem_mode = APP_CAP_MEM_LAYOUT;
        return q;
    }
    void SetUp() override
    {
        App::SetUp();
        dsp_size = 64u << 20, pjpeg_size = 8u << 20, reserved_mb = 0;
    }
};

TEST_F(AppPhotoMem, TheQuickViewShareIsTheLargerChannelWithAFloor)
{
    struct row {
        UB options;
        UH fw, fh, dw, dh;
        UW share;
    };
    const std::vector<row> rows = {
        {APP_CAP_OPT_QV_FCHAN | APP_CAP_OPT_QV_DCHAN, 0, 0, 0, 0, 2188800u + 1094400u},
        {0, 1920, 1080, 960, 240, 2188800u + 1094400u},
        {APP_CAP_OPT_QV_DCHAN, 1920, 1080, 960, 240, 2188800u + 1094400u},   // the LCD's 522240 is below the floor
        {APP_CAP_OPT_QV_FCHAN | APP_CAP_OPT_QV_DCHAN, 1920, 1080, 960, 240, 2188800u + 2176u * 1088 * 2},
    };
    static std::vector<UW> totals;
    static std::vector<int> results;
    totals.clear(), results.clear();
    run([&] {
        up();
        for (const row &r : rows) {
            app_cap_mem_req q = single();
            q.mem_mode = APP_CAP_MEM_NONE;
            q.options = r.options;
            q.qv_w[0] = r.fw, q.qv_h[0] = r.fh, q.qv_w[1] = r.dw, q.qv_h[1] = r.dh;
            q.total = 100;
            q.raw_num = q.yuv_num = 7;
            results.push_back(Cap_mem_calc(&q));
            totals.push_back(q.total - 100);
            EXPECT_EQ(q.raw_num, 0);
            EXPECT_EQ(q.yuv_num, 0);
        }
    });
    ASSERT_EQ(totals.size(), rows.size());
    for (size_t i = 0; i < rows.size(); i++) {
        EXPECT_EQ(results[i], 0);
        EXPECT_EQ(totals[i], rows[i].share) << i;
    }
    EXPECT_NE(uart_text().find("c2qv 2188800 + 1094400 = 3283200"), std::string::npos);
}

TEST_F(AppPhotoMem, ACollageThatDoesNotFitKeepsOneRaw)
{
    static app_cap_mem_req fits, short_of;
    static const app_collage_layout layout = {4, 4, 1, 0, {16, 16, 12, 12, 16, 16, 12, 12}, {0x327b19, 0x327b19}, {}};
    run([] {
        up();
        app_cap_mem_req q = single();
        q.algo = 5;
        q.layout = &layout;
        q.raw_w = 640, q.raw_h = 480, q.main_w = 640, q.main_h = 480;
        q.mem_mode = 0;
        q.collage_w = 2560, q.collage_h = 1920;
        fits = q;
        Cap_mem_calc(&fits);
        q.collage_w = 8000, q.collage_h = 6000;   // 96 MB
        short_of = q;
        Cap_mem_calc(&short_of);
    });
    EXPECT_EQ(fits.raw_num, 16);
    EXPECT_EQ(fits.yuv_num, 16);
    EXPECT_EQ(short_of.raw_num, 1);
    EXPECT_EQ(short_of.yuv_num, 16);
}

TEST_F(AppPhotoMem, TheBuffersLieAtTheTopOfTheDspMemory)
{
    static app_cap_mem_req q, big, reserved;
    static int big_result;
    run([] {
        up();
        q = single();
        ASSERT_EQ(Cap_mem_calc(&q), 0);
        // More than the DSP memory: refused, nothing placed below it.
        dsp_size = 16u << 20;
        big = single();
        big.raw_w = 8000, big.raw_h = 6000, big.main_w = 8000, big.main_h = 6000;
        big_result = Cap_mem_calc(&big);
        // Reserved memory comes off the free size: the single picture no longer fits its counts.
        dsp_size = 64u << 20;
        reserved_mb = 70;
        reserved = single();
        Cap_mem_calc(&reserved);
    });
    EXPECT_EQ(q.raw_num, 1);
    EXPECT_EQ(q.yuv_num, 1);
    EXPECT_EQ(q.raw_pitch, 8000u);
    EXPECT_EQ(q.raw_size, 8000u * 3000);
    EXPECT_EQ(q.base + q.size, DSP_START + dsp_size);
    EXPECT_GE(q.base, DSP_START);
    EXPECT_EQ(q.size, q.raw_size + q.yuv_size);
    // No destination, motion estimation or histogram: raw first, YUV above it.
    EXPECT_EQ(q.raw_addr, q.base);
    EXPECT_EQ(q.yuv_addr, q.base + q.raw_size);
    EXPECT_EQ(q.dst_addr, 0u);
    EXPECT_EQ(big_result, -1);
    EXPECT_EQ(big.raw_num, 0);
    EXPECT_EQ(big.raw_addr, 0u);
    EXPECT_EQ(reserved.raw_num, 1);
    const std::string text = uart_text();
    EXPECT_NE(text.find("Cap_mem_calc: no algorithm specified"), std::string::npos);
    EXPECT_NE(text.find("Cap_mem_calc ERR!!!: Not enough memory!!"), std::string::npos);
}

}  // namespace

namespace {

using testsupport::sensor_img_fake;

// A raw of 16 x 8 samples whose optical-black region is the 8 x 6 at (4, 2) (three rows of cells):
// top-left samples 100 (one 160), top-right 200, bottom-left 300, bottom-right 400.
struct ob_raw {
    UH s[8][16];
    ob_raw()
    {
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 16; x++) s[y][x] = UH(y % 2 == 0 ? (x % 2 == 0 ? 100 : 200) : (x % 2 == 0 ? 300 : 400));
        s[2][4] = 160;
    }
};

void answer_ob(int available, UB bayer, std::vector<UH> *sent)
{
    sensor_img_fake &f = sensor_img_fake::get();
    f.install();
    f.answer(0xb600106eu, available);
    UB info[64] = {};
    info[3] = bayer;
    f.answer(0xb6001025u, 0, info, sizeof info);
    f.on(0xb6001446u, [](UW which, UW out) {
        const W ob[4] = {6, 4, 8, 6}, active[4] = {2, 2, 100, 100};
        memcpy(reinterpret_cast<void *>(uintptr_t(out)), which == 0x41u ? ob : active, sizeof ob);
        return 0;
    });
    f.on(0xb6001100u, [sent](UW, UW rec) {
        const UH *v = reinterpret_cast<const UH *>(uintptr_t(rec));
        sent->assign(v, v + 4);
        return 0;
    });
}

TEST_F(AppPhotoMem, OpticalBlackFromTheRawFollowsTheBayerPattern)
{
    // Top-left: the first pass's mean 105 keeps the eleven 100s (not the 160) for the second:
    // 2360 / 23 = 102.
    const UH tl = UH(~102u), tr = UH(~200u), bl = UH(~300u), br = UH(~400u);
    const std::vector<std::vector<UH>> want = {{tl, tr, bl, br}, {br, bl, tr, tl}, {tr, tl, br, bl}, {bl, br, tl, tr}};
    static std::vector<std::vector<UH>> got;
    static std::vector<int> results;
    static int unavailable, unknown;
    got.clear(), results.clear();
    run([] {
        static ob_raw raw;
        app_still_buf_info info{};
        info.raw_count = 1;
        info.raw_addr[0] = UW(uintptr_t(&raw.s[0][0]));
        info.raw_pitch = 32, info.raw_w = 16, info.raw_h = 8;
        for (UB bayer = 0; bayer < 4; bayer++) {
            std::vector<UH> sent;
            answer_ob(1, bayer, &sent);
            results.push_back(app_photo_ob_from_raw(&info, 0));
            got.push_back(sent);
        }
        std::vector<UH> none;
        answer_ob(0, 0, &none);
        unavailable = app_photo_ob_from_raw(&info, 0);
        answer_ob(1, 4, &none);
        unknown = app_photo_ob_from_raw(&info, 0);
        EXPECT_TRUE(none.empty());
    });
    EXPECT_EQ(results, (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(got, want);
    EXPECT_EQ(unavailable, -1);
    EXPECT_EQ(unknown, -1);
    EXPECT_NE(uart_text().find("[decompress RAW] OB is not supported. "), std::string::npos);
}

// The same optical-black region in a compressed raw (14-bit depth, 6-bit mantissas in groups of
// four: 27-bit units, each a 3-bit exponent over 1 + exponent of shift): values the packing holds
// exactly, so the compressed picture gives the levels the plain one does.
struct packed_ob_raw {
    static constexpr int COLS = 16, ROWS = 8, PITCH = 16;
    UH s[ROWS][COLS];
    alignas(4) UB b[ROWS * PITCH] = {};
    packed_ob_raw()
    {
        for (int y = 0; y < ROWS; y++)
            for (int x = 0; x < COLS; x++) s[y][x] = UH(y % 2 == 0 ? (x % 2 == 0 ? 96 : 192) : (x % 2 == 0 ? 320 : 384));
        s[2][4] = 160;
        for (int y = 0; y < ROWS; y++)
            for (int u = 0; u < COLS / 4; u++) {
                // The smallest exponent that holds the unit's four samples exactly.
                UW e = 0;
                auto holds = [&](UW ex) {
                    for (int k = 0; k < 4; k++) {
                        const UW v = s[y][(u & 1) + 2 * ((u / 2) * 4 + k)];
                        if (v >> (1 + ex) > 63 || (v >> (1 + ex)) << (1 + ex) != v) return false;
                    }
                    return true;
                };
                while (!holds(e)) e++;
                uint64_t unit = e;
                for (int k = 0; k < 4; k++) unit |= uint64_t(s[y][(u & 1) + 2 * ((u / 2) * 4 + k)] >> (1 + e)) << (3 + 6 * k);
                for (int i = 0; i < 27; i++)
                    if (unit >> i & 1) b[y * PITCH + (u * 27 + i) / 8] |= UB(1u << ((u * 27 + i) % 8));
            }
    }
};

TEST_F(AppPhotoMem, OpticalBlackFromACompressedRawAfterTheDecoderIsSetUp)
{
    static std::vector<UH> plain, packed;
    static int packed_result, valid;
    run([] {
        app_photo_reg_ob_handler();
        valid = raw_decomp_valid();
        static packed_ob_raw raw;
        app_still_buf_info info{};
        info.raw_count = 1;
        info.raw_addr[0] = UW(uintptr_t(&raw.s[0][0]));
        info.raw_pitch = 32, info.raw_w = 16, info.raw_h = 8;
        answer_ob(1, 0, &plain);
        EXPECT_EQ(app_photo_ob_from_raw(&info, 0), 0);
        info.raw_addr[0] = UW(uintptr_t(raw.b));
        info.raw_pitch = packed_ob_raw::PITCH;
        info.compressed = 1;
        answer_ob(1, 0, &packed);
        packed_result = app_photo_ob_from_raw(&info, 0);
    });
    EXPECT_EQ(valid, 1);
    EXPECT_NE(uart_text().find("==========>>>> decompress enable"), std::string::npos);
    EXPECT_EQ(packed_result, 0);
    // 11 x 96 + 160 over 12: 101 keeps the 96s only, (1216 + 1056) / 23 = 98.
    EXPECT_EQ(packed, (std::vector<UH>{UH(~98u), UH(~192u), UH(~320u), UH(~384u)}));
    EXPECT_EQ(packed, plain);
}

// The recorder's capture-memory callback: its request read into the library's calculation and the
// answer written back, the buffers inside the DSP memory; the pipe of recorder type 0x20 gets the
// photo recorder's count, the others the layout.
TEST_F(AppPhotoMem, TheRecordersRequestGoesThroughTheLibrarysCalculation)
{
    static dft_cap_mem_req rq;
    static app_cap_mem_req lib;
    static std::vector<UW> cbs;
    run([] {
        up();
        rq = dft_cap_mem_req{};
        rq.count = 1;
        rq.raw_w = 4000, rq.raw_h = 3000, rq.main_w = 4000, rq.main_h = 3000;
        rq.scr_w = 960, rq.scr_h = 720, rq.thm_w = 160, rq.thm_h = 120;
        rq.place = 1;
        ASSERT_EQ(app_photo_rec_cap_mem(&rq), 0);
        lib = single();
        lib.scr_act_w = 960, lib.scr_act_h = 720, lib.thm_act_w = 160, lib.thm_act_h = 120;
        ASSERT_EQ(Cap_mem_calc(&lib), 0);
        for (UW type : {UW(APP_PIPE_REC_AV), UW(APP_PIPE_REC_AV2)}) {
            recorder_fake::get().calls.clear();
            app_photo_pipe_in_use(type);
            for (const auto &c : recorder_fake::get().calls_of(REC_CMD_CAP_MEM_CB)) cbs.push_back(c.p2);
        }
    });
    EXPECT_EQ(rq.raw_buffer_num, lib.raw_num);
    EXPECT_EQ(rq.yuv_buffer_num, lib.yuv_num);
    EXPECT_EQ(rq.raw_addr, lib.raw_addr);
    EXPECT_EQ(rq.yuv_addr, lib.yuv_addr);
    EXPECT_EQ(rq.raw_pitch, 8000u);
    EXPECT_GE(rq.base, DSP_START);
    EXPECT_EQ(rq.base + rq.total, DSP_START + dsp_size);
    EXPECT_EQ(cbs, (std::vector<UW>{UW(uintptr_t(app_photo_rec_cap_mem)), UW(uintptr_t(app_photo_rec_dsc_cap_mem))}));
}

}  // namespace
