// The setters: what they change before and after the first boot, the video source they choose,
// the OSD addresses that reach the DSP without a command, refused addresses, and the dump.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/byteorder.h"
#include "dsp/dsp.h"
#include "dsp/sync.h"
#include "dsp_fixture.h"
#include "vout/vout.h"
#include "vout/vout_set.h"

using namespace dsptest;

namespace {

// Command codes used as keys: each selects which of a vout's records the get and put helpers read
// or write.
constexpr UW MIXER = 0x7001, VIDEO = 0x7002, OSD = 0x7004;

// The same setter runs twice, once on each side of the start-up flag. The record changes in both
// cases, but an update bit appears just for the second call.
TEST_F(Dsp, SettersBeforeTheFirstBootChangeTheRecordButMarkNothing)
{
    static UW upd_before, y_before, upd_after;
    go([] {
        queues_up();
        dsp_set_vout_init();
        // The last argument lands in back_ground_y, so the record reads 3 even though nothing is
        // marked for sending.
        dsp_set_vout_bg_color(0, 1, 2, 3);
        upd_before = dsp_vout_upd_flags(0);
        y_before = dsp_vout_rec_get(0, MIXER, "back_ground_y");
        // Stands in for the first boot: from here on a setter marks what it changed.
        set_vout_init_flg(1);
        dsp_set_vout_bg_color(0, 1, 2, 4);
        upd_after = dsp_vout_upd_flags(0);
    });
    EXPECT_EQ(upd_before, 0u);
    EXPECT_EQ(y_before, 3u);
    // Compared for equality and not as a mask, so a background colour that also marked another
    // record would fail.
    EXPECT_EQ(upd_after, VOUT_UPD_MIXER_BIT);
}

// The expected sources are 3 when enabled in decode mode, 2 when enabled in encode mode and 1 when
// disabled. The first argument is the on/off state and the second the vout.
TEST_F(Dsp, EnablingTheVideoPlanePicksTheSourceOfTheDspMode)
{
    static UW dec_src, again_src, enc_src, off_src;
    go([] {
        queues_up();
        dsp_set_vout_init();
        set_dsp_operation_mode(DSP_MODE_DECODE);
        dsp_set_vout_video_enable(1, 0);
        dec_src = dsp_vout_rec_get(0, VIDEO, "src");
        // Plants a value that enabling would not choose. If the repeated enable picked a source
        // again, this 0 would turn back into 3.
        dsp_vout_rec_put(0, VIDEO, "src", 0);
        dsp_set_vout_video_enable(1, 0);   // already on: nothing changes
        again_src = dsp_vout_rec_get(0, VIDEO, "src");
        set_dsp_operation_mode(DSP_MODE_ENCODE);
        // Uses vout 1 because vout 0 is already on, and enabling a plane that is on leaves its
        // source alone.
        dsp_set_vout_video_enable(1, 1);
        enc_src = dsp_vout_rec_get(1, VIDEO, "src");
        dsp_set_vout_video_enable(0, 1);
        off_src = dsp_vout_rec_get(1, VIDEO, "src");
    });
    EXPECT_EQ(dec_src, 3u);
    EXPECT_EQ(again_src, 0u);
    EXPECT_EQ(enc_src, 2u);
    EXPECT_EQ(off_src, 1u);
}

TEST_F(Dsp, OsdAddressUpdatesGoThroughTheBufferInfoBlockWithoutACommandAndZeroIsRefused)
{
    static osd_buf_info info;
    static UW info_addr, cmds_before, cmds_after, upd;
    static int zero[3], set_refused;
    go([] {
        queues_up();
        dsp_set_vout_init();
        // Without this flag the OSD set-up would fill the record but leave the update bits at
        // zero, and the check of upd would fail.
        set_vout_init_flg(1);
        vout_osd_param p{};
        p.vout_id = 0;
        p.osd_addr = 0xc4000000u;
        p.pitch = 320;
        p.width = 320;
        p.height = 240;
        p.repeat_field = 1;
        ASSERT_EQ(dsp_set_vout_osd_setup(0, &p), 0);
        upd = dsp_vout_upd_flags(0);
        // Read after the set-up and again after both address updates; equal counts show that the
        // new addresses went out without a command.
        cmds_before = area_num();
        ASSERT_EQ(dsp_update_osd_addr(0, 0xc4100000u, 0), 0);
        ASSERT_EQ(dsp_update_osd_video_addr(0, 0xc4200000u), 0);
        cmds_after = area_num();
        // Zero is refused by both update calls and by the video address setter. The block is
        // copied after these calls, so the checks on it also show that a refused address leaves
        // the earlier one in place.
        zero[0] = dsp_update_osd_addr(0, 0, 0);
        zero[1] = dsp_update_osd_video_addr(0, 0);
        zero[2] = dsp_set_osd_video_addr(0, 0);
        // The address itself is not zero here, yet with both trailing arguments zero the call is
        // refused and 0xc4300000 does not reach the block.
        set_refused = dsp_set_osd_addr(0, 0xc4300000u, 0, 0);
        info = *dsp_vout_osd_buf_info(0);
        info_addr = dsp_vout_rec_get(0, OSD, "osd_buf_info_dram_addr");
    });
    EXPECT_EQ(upd, VOUT_UPD_OSD_BIT);
    EXPECT_EQ(cmds_after, cmds_before);
    EXPECT_EQ(info.osd_addr, 0xc4100000u);
    EXPECT_EQ(info.osd_pitch, 320u);
    // Bit 0 of the flags follows repeat_field from the set-up; the mask leaves the other bits out
    // of the check.
    EXPECT_EQ(info.flags & 1u, 1u);
    EXPECT_EQ(info.osd_video_addr, 0xc4200000u);
    EXPECT_NE(info_addr, 0u);
    for (int r : zero) EXPECT_EQ(r, -1);
    EXPECT_EQ(set_refused, -1);
}

// Reads an expected text whole. A file that cannot be opened yields an empty string and no error
// of its own, so a wrong path shows up as a mismatch with the dump.
std::string golden(const char *name)
{
    std::ifstream f(std::string(ZQ4_VOUT_TEST_DIR) + "/" + name);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

TEST_F(Dsp, DumpPrintsTheMixerVideoAndOsdRecords)
{
    static std::string text, bad;
    go([] {
        queues_up();
        dsp_set_vout_init();
        vout_mode_param m{};
        m.vout_id = 0;
        m.frm_rate = 60;
        m.act_width = 320;
        m.act_height = 240;
        m.video_width = 320;
        m.video_height = 240;
        m.bg_v = 128;
        m.bg_u = 128;
        m.bg_y = 16;
        m.hl_thresh = 255;
        m.csc_parms[8] = 0xabc;
        m.video_src = 3;
        ASSERT_EQ(dsp_set_vout_mode(&m), 0);
        ASSERT_EQ(dsp_vout_dump(0), 0);
        // Taken before the second dump, whose error line would otherwise end up in the compared
        // text.
        text = log_tail(64);
        // An index past the last vout is reported through the log alone: the call still returns 0,
        // so callers can't tell from the result.
        ASSERT_EQ(dsp_vout_dump(2), 0);
        bad = log_tail(1);
    });
    EXPECT_EQ(text, golden("vout_dump.golden"));
    EXPECT_EQ(bad, "vout_dev:2 Error!\n");
}

}  // namespace

namespace {

// One window structure is used for both layers. A reduction of 2 halves the horizontal values, so
// a width of 1440 becomes 720 and an offset of 100 becomes 50.
TEST_F(Dsp, WindowsFollowTheReductionFactorAndTheHeldVideoWindowMarksNothing)
{
    static UW vw, vx, ow, pitch, held_upd, upd, flip_upd, vflip, oflip, cfg_w;
    go([] {
        queues_up();
        dsp_set_vout_init();
        set_vout_init_flg(3);
        vout_win_param w{};
        w.vout_id = 1;
        w.width = 1440;
        w.height = 480;
        w.reduction = 2;
        w.x = 100;
        w.y = 8;
        // Holding lets the record take the new window without setting the update bit, so held_upd
        // is 0 while the width already reads 720.
        w.hold = 1;
        ASSERT_EQ(disp_vout_set_video_win(&w), 0);
        held_upd = dsp_vout_upd_flags(1);
        vw = dsp_vout_rec_get(1, VIDEO, "win_width");
        vx = dsp_vout_rec_get(1, VIDEO, "win_offset_x");
        w.width = 700;
        // hold is still 1 here, but it has no effect on the OSD, whose bit is set. The width is
        // 700 / 2 = 350, and the buffer pitch is rounded up to 352.
        ASSERT_EQ(disp_vout_set_osd_win(&w), 0);
        ow = dsp_vout_rec_get(1, OSD, "win_width");
        pitch = dsp_vout_rec_get(1, OSD, "osd_buf_pitch");
        upd = dsp_vout_upd_flags(1);
        // Applied to vout 0, which this test has not touched before, so the update bits read next
        // come from the flip alone.
        ASSERT_EQ(disp_vout_set_flip(1, 0, 2), 0);   // the OSD layer only
        flip_upd = dsp_vout_upd_flags(0);
        vflip = dsp_vout_rec_get(0, VIDEO, "flip");
        oflip = dsp_vout_rec_get(0, OSD, "flip");
        // The configuration starts four bytes into the command, so command byte 16 is found at
        // offset 12. It is read byte by byte as little-endian.
        cfg_w = rd_le16(disp_vout_get_video_cfg(1) + 12);   // win_width, command byte 16
    });
    EXPECT_EQ(held_upd, 0u);
    EXPECT_EQ(vw, 720u);
    EXPECT_EQ(vx, 50u);
    EXPECT_EQ(ow, 350u);
    EXPECT_EQ(pitch, 352u);
    EXPECT_EQ(upd, VOUT_UPD_OSD_BIT);
    EXPECT_EQ(flip_upd, VOUT_UPD_OSD_BIT);
    EXPECT_EQ(vflip, 0u);
    EXPECT_EQ(oflip, 1u);
    EXPECT_EQ(cfg_w, 720u);
}

}  // namespace

namespace {

TEST_F(Dsp, TheOsdVideoWindowSetterFillsItsFieldsAndMarksTheOsd)
{
    static UW w, h, x, y, pitch, upd, null_rv;
    go([] {
        queues_up();
        dsp_set_vout_init();
        set_vout_init_flg(3);
        // Positional: vout, width, height, x offset, y offset, pitch. Six different values make a
        // swapped pair of fields visible.
        const vout_osd_video_win win = {1, 640, 360, 16, 24, 1280};
        ASSERT_EQ(dsp_set_osd_video_win(&win), 0);
        w = dsp_vout_rec_get(1, OSD, "osd_video_win_width");
        h = dsp_vout_rec_get(1, OSD, "osd_video_win_height");
        x = dsp_vout_rec_get(1, OSD, "osd_video_win_offset_x");
        y = dsp_vout_rec_get(1, OSD, "osd_video_win_offset_y");
        pitch = dsp_vout_rec_get(1, OSD, "osd_video_buf_pitch");
        upd = dsp_vout_upd_flags(1);
        // A null window is refused with -1; the cast stores it in the unsigned result, so the
        // check compares with UW(-1).
        null_rv = UW(dsp_set_osd_video_win(nullptr));
    });
    EXPECT_EQ(w, 640u);
    EXPECT_EQ(h, 360u);
    EXPECT_EQ(x, 16u);
    EXPECT_EQ(y, 24u);
    EXPECT_EQ(pitch, 1280u);
    EXPECT_EQ(upd, VOUT_UPD_OSD_BIT);
    EXPECT_EQ(null_rv, UW(-1));
}

// The middleware's blend-buffer call reaches the layer once the start-up registered the entry;
// before that it is refused with a message.
TEST_F(Dsp, TheDefaultImageRecordReachesTheVideoRecordOnlyThroughTheRegisteredEntry)
{
    static int before, after, bad_slot;
    static UW y, uv, pitch, ena;
    static std::string log;
    go([] {
        queues_up();
        dsp_set_vout_init();
        // The hook is shared by the whole process, so it is emptied first; an entry left by
        // another test would make the refused call succeed.
        disp_vout_set_default_img_hook(nullptr);
        disp_default_img rec = {};
        rec.addr = 0xc1000000u;
        rec.addr2 = 0xc1080000u;
        // The first size is the line pitch and the second the width. They differ, 736 against 720,
        // so the pitch check would catch a mix-up.
        rec.size[0] = 736;
        rec.size[1] = 720;
        rec.size[2] = 480;
        rec.slot = 1;
        rec.enable = 1;
        before = disp_vout_set_default_img(&rec);
        log = log_tail(4);
        vout_register_display_entries();
        after = disp_vout_set_default_img(&rec);
        y = dsp_vout_rec_get(1, VIDEO, "default_img_y_addr");
        uv = dsp_vout_rec_get(1, VIDEO, "default_img_uv_addr");
        pitch = dsp_vout_rec_get(1, VIDEO, "default_img_pitch");
        // Read from the raw record by its byte index, while the addresses and the pitch go through
        // the named lookup.
        ena = dsp_vout_record(1, VIDEO)[VOUT_VIDEO_REC_DEFAULT_ENA];
        // Slots are vout numbers, so 2 lies past the last one and is refused even with the entry
        // registered.
        rec.slot = 2;
        bad_slot = disp_vout_set_default_img(&rec);
        disp_vout_set_default_img_hook(nullptr);
    });
    EXPECT_EQ(before, -1);
    EXPECT_NE(log.find("disp_vout_set_default_img: no video-output layer registered"), std::string::npos) << log;
    EXPECT_EQ(after, 0);
    EXPECT_EQ(y, 0xc1000000u);
    EXPECT_EQ(uv, 0xc1080000u);
    EXPECT_EQ(pitch, 736u);
    EXPECT_EQ(ena, 1u);
    EXPECT_EQ(bad_slot, -1);
}

}  // namespace
