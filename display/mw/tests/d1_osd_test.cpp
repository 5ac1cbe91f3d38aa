// The display middleware's OSD layer on the DSP model: allocation pitches and reuse, an
// allocation that cannot be had, the placement (zoom, vertical skip, centring, negative
// positions, bad sizes), the colour table as the DSP reads it, the banked buffer switch, and the
// deferred clear of the double buffer.
#include <gtest/gtest.h>

#include <cstring>

#include "d1_fixture.h"

using namespace d1test;

namespace {

// This refers to the live record, which later commands change. The tests copy it into a d1_osd of
// their own where they need the state of one moment.
const d1_osd &osd(int ch) { return *d1_osd_record(ch); }

struct alloc_case {
    W w, h, fmt;
    W pitch_bytes;
};
// 200 and 1000 pixels at one byte both end at a pitch of 1024 bytes, while 1030 goes up to 1056,
// the next multiple of 32. Format 1 takes two bytes a pixel, so 1280 pixels need 2560 bytes.
const alloc_case alloc_cases[] = {
    {200, 100, D1_OSD_FMT_CLUT, 1024}, {1280, 10, 1, 2560}, {1000, 4, D1_OSD_FMT_CLUT, 1024}, {1030, 4, D1_OSD_FMT_CLUT, 1056},
};

TEST_F(D1, AllocationPitchesReuseASmallerBufferAndKeepItWhenNoneCanBeHad)
{
    static std::vector<d1_osd> got;
    static d1_osd big, smaller, larger, refused_rec;
    static int refused;
    go_long([this] {
        ASSERT_NO_FATAL_FAILURE(display_up());
        for (const alloc_case &c : alloc_cases) {
            // Each case starts without a buffer. Otherwise the 1280 x 10 case, which needs 2 * 10
            // * 2560 = 51200 bytes, could take over the 204800 bytes of the 200 x 100 case and
            // report that size, as the smaller request further down does.
            d1_reset();
            ASSERT_EQ(d1_init(), 0);
            ASSERT_EQ(VQP_display_cmd(D1_CMD_OSD_FMT, 0, UW(c.fmt)), 0);
            const W size[2] = {c.w, c.h};
            ASSERT_EQ(VQP_display_cmd(D1_CMD_OSD_ALLOC, 0, addr(size)), 0);
            got.push_back(osd(0));
        }
        d1_reset();
        ASSERT_EQ(d1_init(), 0);
        // The requests build on one another: a first buffer, one that fits into it, one that needs
        // more room, and one of 900 million pixels a half that must be refused.
        const W a[2] = {640, 480}, b[2] = {320, 240}, c[2] = {800, 600}, huge[2] = {30000, 30000};
        ASSERT_EQ(VQP_display_cmd(D1_CMD_OSD_ALLOC, 0, addr(a)), 0);
        big = osd(0);
        ASSERT_EQ(VQP_display_cmd(D1_CMD_OSD_ALLOC, 0, addr(b)), 0);
        smaller = osd(0);
        ASSERT_EQ(VQP_display_cmd(D1_CMD_OSD_ALLOC, 0, addr(c)), 0);
        larger = osd(0);
        refused = VQP_display_cmd(D1_CMD_OSD_ALLOC, 0, addr(huge));
        refused_rec = osd(0);
    }, 5);
    ASSERT_EQ(got.size(), std::size(alloc_cases));
    for (size_t i = 0; i < got.size(); i++) {
        const alloc_case &c = alloc_cases[i];
        // The record keeps the pitch in pixels, the table in bytes: for 1280 x 10 in format 1,
        // osd_p is 1280 and 1280 * 2 gives the 2560 expected.
        const W bpp = c.fmt == 1 ? 2 : 1;
        EXPECT_EQ(got[i].osd_p * bpp, c.pitch_bytes) << i;
        EXPECT_EQ(got[i].size, 2 * c.h * c.pitch_bytes) << i;   // double-buffered
        EXPECT_EQ(got[i].buf0 % 4096, 0u) << i;
        EXPECT_EQ(got[i].buf1, got[i].buf0 + UW(got[i].size / 2)) << i;
        EXPECT_EQ(got[i].shown, 1) << i;
    }
    // Reuse keeps the address and the full size of the 640 x 480 buffer; just the picture's width
    // in the record follows the new request.
    EXPECT_EQ(smaller.buf0, big.buf0);
    EXPECT_EQ(smaller.size, big.size);
    EXPECT_EQ(smaller.osd_w, 320);
    EXPECT_NE(larger.buf0, 0u);
    EXPECT_GT(larger.size, big.size);
    EXPECT_EQ(refused, -1);
    // A refused request must leave the earlier buffer and its dimensions in the record, so the
    // layer still has memory to show.
    EXPECT_EQ(refused_rec.buf0, larger.buf0);
    EXPECT_EQ(refused_rec.size, larger.size);
    EXPECT_EQ(refused_rec.osd_w, 800);
}

struct place_case {
    const char *name;
    W rescale;
    // With set_win 1 the position is taken from osd_x and osd_y, where 10000 stands for centred.
    // The rows with set_win 0 give 0, 0 and still come out centred: (720 - 640) / 2 = 40 across
    // and (480 - 480) / 2 = 0 down.
    W buf_w, buf_h, buf_p, osd_x, osd_y, osd_w, osd_h, set_win;
    int rv;
    // The numbers are channel, buffer width, height and pitch, window x, y, width and height, and
    // the line step. A 960-line buffer in a 480-line window takes every second line: height 480,
    // pitch 640 * 2 = 1280, step 2.
    const char *line;   // the printed placement, "" for none
    // The printed line is the same with and without zoom, so the zoom is checked in the record:
    // 320 x 240 in a 640 x 480 window gives 2 and 2 in rescale mode 1, but 1 and 1 in mode 0.
    W zoom_x, zoom_y;
    // The part cut off at the left or top is skipped in memory, at one byte a pixel here. Three
    // lines above the frame with a pitch of 320 make 960 bytes; an 800-pixel buffer in a 640-pixel
    // window loses half of the excess, 80, on the left.
    UW addr_moved;   // bytes added to the OSD address
};
// Channel 1 on 480p: 720 x 480, progressive; centring places the OSD window in the device frame.
const place_case place_cases[] = {
    {"ZoomsInMode1", 1, 320, 240, 320, 0, 0, 640, 480, 0, 0, "[1 320 240 320 40 0 640 480 1]", 2, 2, 0},
    {"CentresUnzoomedInMode0", 0, 320, 240, 320, 0, 0, 640, 480, 0, 0, "[1 320 240 320 40 0 640 480 1]", 1, 1, 0},
    {"SkipsLinesOfATallBuffer", 0, 640, 960, 640, 0, 0, 640, 480, 0, 0, "[1 640 480 1280 40 0 640 480 2]", 1, 1, 0},
    {"CentreWordsCentre", 0, 320, 240, 320, 10000, 10000, 640, 480, 1, 0, "[1 320 240 320 40 0 640 480 1]", 1, 1, 0},
    {"GivenPosition", 0, 320, 240, 320, 8, 6, 640, 480, 1, 0, "[1 320 240 320 8 6 640 480 1]", 1, 1, 0},
    {"NegativeXMovesTheAddress", 1, 800, 480, 800, 0, 0, 640, 480, 0, 0, "[1 640 480 800 0 0 640 480 1]", 1, 1, 80},
    {"NegativeYMovesTheAddress", 0, 320, 240, 320, 0, -3, 640, 480, 1, 0, "[1 320 240 320 0 0 640 480 1]", 1, 1, 960},
    {"OutOfRange", 0, 320, 240, 320, 0, 0, 800, 480, 0, -1, "", 0, 0, 0},
    {"ZeroBuffer", 0, 0, 240, 320, 0, 0, 640, 480, 0, -1, "", 0, 0, 0},
    {"ZeroWindow", 1, 320, 240, 320, 0, 0, 640, 0, 0, -1, "", 0, 0, 0},
};

class D1Place : public d1test::D1, public ::testing::WithParamInterface<place_case> {};

TEST_P(D1Place, ThePlacementGivesItsZoomSkipPositionAndAddress)
{
    static const place_case *k;
    static int rv;
    static d1_osd rec;
    static UW base, sent;
    static bool out_of_range;
    k = &GetParam();
    go_long([this] {
        ASSERT_NO_FATAL_FAILURE(display_up());
        ASSERT_EQ(set_device(1, D1_DEV_TV, 2), 0);
        // The test uses this address as a number to compare with and stores nothing there. The
        // switch below records it, which gives the placement a base to move.
        base = 0xc5000000u;
        const d1_osd_addr_req a = {base, 0};
        ASSERT_EQ(VQP_display_cmd(D1_CMD_OSD_SWITCH, 1, addr(&a)), 0);
        {
            // The record is written directly because a set through the settings interface can only
            // clear a rescale value. The inner block ends the guard before osd_place is called.
            d1::guard g;
            d1::s.rescale[1] = k->rescale;
        }
        rv = d1::osd_place(1, k->buf_w, k->buf_h, k->buf_p, k->osd_x, k->osd_y, k->osd_w, k->osd_h, k->set_win);
        rec = osd(1);
        dly_tsk(100);
        sent = dsp_vout_osd_buf_info(1)->osd_addr;
        out_of_range = printed("OSD display out of vout range", 40);
    }, 5);
    EXPECT_EQ(rv, k->rv);
    if (k->rv != 0) {
        // Of the refused rows, the one with a window of 800 pixels on a 720-pixel frame must print
        // the range message; the zero sizes must be refused without it. The placement checks below
        // do not apply to a refused row.
        EXPECT_EQ(out_of_range, k->osd_w > 720);
        return;
    }
    EXPECT_TRUE(printed(k->line)) << k->line;
    EXPECT_EQ(rec.zoom_x, k->zoom_x);
    EXPECT_EQ(rec.zoom_y, k->zoom_y);
    EXPECT_EQ(sent, base + k->addr_moved) << std::hex << sent;
}

INSTANTIATE_TEST_SUITE_P(Cases, D1Place, ::testing::ValuesIn(place_cases),
                         [](const ::testing::TestParamInfo<place_case> &i) { return std::string(i.param.name); });

TEST_F(D1, TheColourTableArrivesConvertedOnceAndEntryByEntry)
{
    static std::vector<UW> clut;
    static UW single;
    go_long([this] {
        ASSERT_NO_FATAL_FAILURE(display_up());
        static UB rgb[768], alpha[256];
        memset(rgb, 0, sizeof rgb);
        memset(alpha, 0, sizeof alpha);
        for (int i = 0; i < 3; i++) rgb[i] = 255, rgb[3 + i] = 255, rgb[6 + i] = 255;
        alpha[0] = 15, alpha[1] = 7, alpha[2] = 0;
        rgb[9] = 255, alpha[3] = 15;   // red
        const d1_clut_req all = {rgb, alpha, 256};
        ASSERT_EQ(VQP_display_cmd(D1_CMD_OSD_CLUT, 0, addr(&all)), 0);
        // The entries are copied here because the second command changes the table the pointer
        // leads to.
        clut.assign(dsp_vout_clut(), dsp_vout_clut() + 4);
        rgb[12] = 0, rgb[13] = 0, rgb[14] = 255, alpha[4] = 1;   // blue, entry 4 only
        // With 256 the third field loads the whole table; any smaller number used here is the
        // index of a single entry, so 4 sends the blue one.
        const d1_clut_req one = {rgb, alpha, 4};
        ASSERT_EQ(VQP_display_cmd(D1_CMD_OSD_CLUT, 0, addr(&one)), 0);
        single = dsp_vout_clut()[4];
    }, 5);
    ASSERT_EQ(clut.size(), 4u);
    // An entry holds alpha, Y, Cb and Cr from the top byte down. Alpha 7 arrives as 7 * 16 + 8 =
    // 0x78 and alpha 1 as 24, while the ends 15 and 0 arrive as 0xff and 0.
    EXPECT_EQ(clut[0], 0xffff8080u);
    EXPECT_EQ(clut[1], 0x78ff8080u);
    EXPECT_EQ(clut[2], 0x00ff8080u);
    // Red: Y 76, Cb floor(128 - 0.565 * 76), Cr floor(128 + 0.713 * 179) as the integer formulas give.
    const int y = int((5016387ll * 255) >> 24);
    // The offset of 128 is added as 1 << 31 before the shift, so the sum is rounded down and not
    // the negative product. This exceeds 32 bits, hence the ll constants. Red gives Y 76, Cb 85
    // and Cr 255, the word 0xff4c55ff.
    const int cb = int(((1ll << 31) + 9479127ll * (0 - y)) >> 24), cr = int(((1ll << 31) + 11962155ll * (255 - y)) >> 24);
    EXPECT_EQ(clut[3], 0xffu << 24 | UW(y) << 16 | UW(cb) << 8 | UW(cr));
    const int yb = int((1912603ll * 255) >> 24);
    const int cbb = int(((1ll << 31) + 9479127ll * (255 - yb)) >> 24), crb = int(((1ll << 31) + 11962155ll * (0 - yb)) >> 24);
    // Blue gives Y 29, Cb 255 and Cr 107, with alpha 24 the word 0x181dff6b.
    EXPECT_EQ(single, 24u << 24 | UW(yb) << 16 | UW(cbb) << 8 | UW(crb));
}

TEST_F(D1, ABankWrittenWhileTheOtherIsLiveWaitsUntilItIsMadeLive)
{
    static UW first, after_hidden, after_live, after_again;
    go_long([this] {
        ASSERT_NO_FATAL_FAILURE(display_up());
        ASSERT_EQ(set_device(1, D1_DEV_TV, 2), 0);
        const d1_osd_addr_req a = {0xc5000000u, 0}, b = {0xc5100000u, 0};
        ASSERT_EQ(VQP_display_cmd(D1_CMD_OSD_SWITCH, 1, addr(&a)), 0);
        dly_tsk(100);
        first = dsp_vout_osd_buf_info(1)->osd_addr;
        // The bank bit addresses bank 1 while bank 0 is live, so the address sent must still be
        // the first one after the delay.
        ASSERT_EQ(VQP_display_cmd(D1_CMD_OSD_SWITCH, 1 | D1_BANK_BIT, addr(&b)), 0);
        dly_tsk(100);
        after_hidden = dsp_vout_osd_buf_info(1)->osd_addr;
        ASSERT_EQ(VQP_display_cmd(D1_CMD_OSD_SWITCH, 1 | D1_BANK1_LIVE, addr(&b)), 0);
        dly_tsk(100);
        after_live = dsp_vout_osd_buf_info(1)->osd_addr;
        // Bank 1 is live by now, so the same write that had no visible effect before reaches the
        // DSP.
        ASSERT_EQ(VQP_display_cmd(D1_CMD_OSD_SWITCH, 1 | D1_BANK_BIT, addr(&b)), 0);
        dly_tsk(100);
        after_again = dsp_vout_osd_buf_info(1)->osd_addr;
    }, 5);
    EXPECT_EQ(first, 0xc5000000u);
    EXPECT_EQ(after_hidden, first);
    EXPECT_EQ(after_live, first);   // (making a bank live only switches the index)
    EXPECT_EQ(after_again, 0xc5100000u);
}

TEST_F(D1, AFillClearsTheHiddenHalfAtOnceAndTheShownHalfAtTheNextSwitch)
{
    static std::vector<UB> hidden_now, shown_now, shown_after, shown_half_2;
    static int shown_after_switch, refused_single;
    go_long([this] {
        ASSERT_NO_FATAL_FAILURE(display_up());
        ASSERT_EQ(VQP_display_cmd(D1_CMD_OSD_FMT, 0, 1), 0);   // 16-bit: both bytes of each pixel
        const W size[2] = {64, 8};
        ASSERT_EQ(VQP_display_cmd(D1_CMD_OSD_ALLOC, 0, addr(size)), 0);
        const d1_osd o = osd(0);
        // Half of the recorded size is used rather than 64 * 8 * 2 = 1024 bytes, since the pitch
        // can be wider than the picture and the fill covers the padding too.
        const UW half = UW(o.size / 2);
        // Two different patterns show which half a later command wrote. After an allocation buf0
        // is the shown half and buf1 the hidden one.
        memset(reinterpret_cast<void *>(uintptr_t(o.buf0)), 0x11, half);
        memset(reinterpret_cast<void *>(uintptr_t(o.buf1)), 0x22, half);
        ASSERT_EQ(VQP_display_cmd(D1_CMD_OSD_FILL, 0, 0x5a), 0);
        const UB *b0 = reinterpret_cast<const UB *>(uintptr_t(o.buf0));
        const UB *b1 = reinterpret_cast<const UB *>(uintptr_t(o.buf1));
        hidden_now.assign(b1, b1 + half);
        shown_now.assign(b0, b0 + half);
        // The switch shows buf1, which the fill has cleared already, and buf0 becomes hidden. Its
        // postponed clear can then run without being seen, so buf0 turns from 0x11 to 0x5a.
        ASSERT_EQ(VQP_display_cmd(D1_CMD_OSD_SWITCH_OLD, 0, 0), 0);
        shown_after.assign(b0, b0 + half);
        shown_after_switch = osd(0).shown;
        shown_half_2.assign(b1, b1 + half);
        ASSERT_EQ(d1_component_ops.set(D1_SET_OSD_DBUF, 0, 0), 0);
        // Without double buffering there is no second half to change to, and the switch must
        // answer -1.
        refused_single = VQP_display_cmd(D1_CMD_OSD_SWITCH_OLD, 0, 0);
    }, 5);
    EXPECT_EQ(hidden_now, std::vector<UB>(hidden_now.size(), 0x5a));
    EXPECT_EQ(shown_now, std::vector<UB>(shown_now.size(), 0x11));
    EXPECT_EQ(shown_after, std::vector<UB>(shown_after.size(), 0x5a));
    EXPECT_EQ(shown_after_switch, 2);
    EXPECT_EQ(shown_half_2, std::vector<UB>(shown_half_2.size(), 0x5a));
    EXPECT_EQ(refused_single, -1);
}

}  // namespace

namespace {

TEST_F(D1, TheBoardPaletteLoadsThroughTheApplicationEntryAsMeant)
{
    static std::vector<UW> clut;
    static int rv;
    go_long([this] {
        ASSERT_NO_FATAL_FAILURE(display_up());
        rv = app_disp_set_osd_clut(2, osd_res_table.clut, osd_res_table.blend);   // DCHAN
        clut.assign(dsp_vout_clut(), dsp_vout_clut() + 256);
    }, 5);
    EXPECT_EQ(rv, 0);
    // The size is checked first because the entries up to 255 are read below.
    ASSERT_EQ(clut.size(), 256u);
    EXPECT_EQ(clut[0], 0x00008080u);     // the transparent key: black, alpha 0
    EXPECT_EQ(clut[255], 0xffff8080u);   // opaque white
    // The shift drops Cb and Cr, so alpha and Y alone are compared; 0x4c is 76, the Y of red in
    // the conversion test above.
    EXPECT_EQ(clut[0xe0] >> 16, 0xff4cu);   // opaque red: Y 76
}

}  // namespace
