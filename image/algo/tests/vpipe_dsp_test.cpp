// The video pipeline set-up on the board with the DSP model in ENCODE: the burst goes out in one
// command group, in order, taken by the DSP in one frame; pending settings are sent once.
#include <string.h>

#include <zq4/dsp_cmd_fields.h>
#include <zq4/dsp_ucode.h>

#include "dsp/aaa_stat.h"
#include "dsp/cmd_preview.h"
#include "dsp/iav_imgproc.h"
#include "dsp/iav_msg.h"
#include "dsp/iav_status.h"
#include "dsp/idsp_api.h"
#include "dsp/idsp_batch.h"
#include "idsp/idsp.h"
#include "imgalgo/img_svc.h"
#include "imgalgo/img_vpipe.h"
#include "log_text.h"
#include "vdsp_fixture.h"
#include "zq4/regs/vin.h"

namespace {

namespace P = dsp_wire::video_preprocessing;
using dsp_wire::dsp_field_named;

class VpipeDsp : public dsptest::Vdsp {
protected:
    UB pp[PREPROC_REQ_SIZE] = {}, enc[IMG_ENC_SETUP_SIZE] = {}, rot[2 * IMG_ROT_SIZE] = {};
    UB fr[SENSOR_FR_REQ_SIZE] = {}, sec[IMG_SEC_STREAM_SIZE] = {};
    img_vpipe_args a = {};

    void bodies(UW w, UW h, UW fps)
    {
        auto put = [&](const dsp_field &f, UW v) { dsp_field_put(pp, f, v, 4); };
        put(dsp_field_named(P::fields, "vidcap_w"), w);
        put(dsp_field_named(P::fields, "vidcap_h"), h);
        put(dsp_field_named(P::fields, "main_w"), w);
        put(dsp_field_named(P::fields, "main_h"), h);
        put(dsp_field_named(P::fields, "encode_w"), w);
        put(dsp_field_named(P::fields, "encode_h"), h);
        put(dsp_field_named(P::fields, "Vert_WARP_enable"), 1);
        pp[PREPROC_REQ_VIN_FR] = UB(fps);
        pp[PREPROC_REQ_MAIN_OUT_FR] = UB(fps);
        enc[IMG_ENC_M] = 1;
        enc[IMG_ENC_N] = 15;
        enc[IMG_ENC_RATE] = UB(fps);
        rot[IMG_ROT_SIZE + 5] = 1;
        dsp_wr32(fr + SENSOR_FR_REQ_NUM, fps);
        dsp_wr32(fr + SENSOR_FR_REQ_DEN, 1);
        a.preproc = pp;
        a.enc = enc;
        a.rot = rot;
        a.sensor_fr = fr;
        a.second = sec;
        a.lim.en_oversampling = 1;
        a.enc_given = 1;
    }

    static std::vector<soc::dsp_trace_entry> since(size_t from)
    {
        const auto &t = soc::dsp_model_trace();
        return std::vector<soc::dsp_trace_entry>(t.begin() + long(from), t.end());
    }
};

TEST_F(VpipeDsp, TheBurstGoesOutInOneFrameInItsOrderAndPendingSettingsOnce)
{
    go([this] {
        boot();
        ASSERT_TRUE(to_encode());
        writel(VIN_S_CONTROL, VIN_S_CONTROL_ENABLE);
        dly_tsk(100);
        bodies(1920, 1080, 30);
        img_pipe_set_read_dly(7);
        img_pipe_set_eis_addr(0x1234560);
        const size_t from = soc::dsp_model_trace().size();
        EXPECT_EQ(img_setup_video_pipeline(&a), 0);
        dly_tsk(200);
        const std::vector<soc::dsp_trace_entry> t = since(from);
        std::vector<UW> codes;
        uint64_t frame = 0;
        for (const auto &e : t) {
            if (e.code == dsp_wire::video_preprocessing::code) frame = e.frame;
            codes.push_back(e.code);
        }
        const UW order[] = {dsp_wire::system_setup_info::code, dsp_wire::video_preprocessing::code,
                            dsp_wire::set_sensor_framerate::code, dsp_wire::video_encode_rotate::code};
        size_t at = 0;
        for (UW c : codes)
            if (at < 4 && c == order[at]) at++;
        EXPECT_EQ(at, 4u) << "system set-up, pre-processing, sensor rate and rotation in that order";
        size_t in_frame = 0, enc_setups = 0;
        for (const auto &e : t) {
            in_frame += e.frame == frame;
            enc_setups += e.code == dsp_wire::h264_encoding_setup::code;
        }
        EXPECT_LE(in_frame, 30u);
        EXPECT_EQ(enc_setups, 3u) << "the caller's and the two auxiliary streams' set-ups";
        // The pending values went out with the pre-processing command (words 1-7: bytes 4-31).
        size_t preprocs = 0;
        for (const auto &e : t) preprocs += e.code == dsp_wire::video_preprocessing::code;
        EXPECT_EQ(preprocs, 1u);
        // The pending settings are cleared: the state holds none.
        const img_pipe_pending *st = img_pipe_state();
        EXPECT_EQ(st->read_dly | st->eis | st->stillmem | st->state, 0);
        EXPECT_EQ(dsp_field_get(pp, dsp_field_named(P::fields, "cmdReadDly"), 4), 7u);
        EXPECT_EQ(dsp_field_get(pp, dsp_field_named(P::fields, "eis_update_addr"), 4), 0x1234560u);
        // Sent once: the next set-up carries no pending value.
        EXPECT_EQ(img_setup_video_pipeline(&a), 0);
        EXPECT_EQ(dsp_field_get(pp, dsp_field_named(P::fields, "cmdReadDly"), 4), 0u);
        EXPECT_EQ(dsp_field_get(pp, dsp_field_named(P::fields, "eis_update_addr"), 4), 0u);
        // The video tables wait for their owners: the stand-in says so.
        EXPECT_TRUE(logtext::printed("img_video_tables not built"));
        // Nothing the DSP would choke on, beside the VIN window this board never loaded.
        for (const std::string &e : soc::dsp_model_errors())
            EXPECT_NE(e.find("SET_VIN_CAPTURE_WIN"), std::string::npos) << e;
    });
}

// The system-setup keepers pack the saved record; the video preview goes out after the saved
// system set-up, only while the DSP encodes and with both its sizes set, and once.
TEST_F(VpipeDsp, TheVideoPreviewGoesOutAfterTheSystemSetUpWhileEncodingOnce)
{
    go([this] {
        namespace SI = dsp_wire::system_setup_info;
        namespace VP = dsp_wire::video_preview_setup;
        boot();
        UB prev[20] = {};
        dsp_field_put(prev, dsp_field_named(VP::fields, "preview_w"), 720, 4);
        dsp_field_put(prev, dsp_field_named(VP::fields, "preview_h"), 480, 4);
        auto sent = [](size_t from, UW code) {
            size_t n = 0;
            for (const auto &e : since(from)) n += e.code == code;
            return n;
        };
        ASSERT_TRUE(to_encode());
        dly_tsk(100);
        // Not encoding: nothing goes, and the mark is gone.
        set_dsp_operation_mode(DSP_MODE_DECODE);
        size_t from = soc::dsp_model_trace().size();
        img_set_video_preview_now(prev);
        dly_tsk(100);
        EXPECT_EQ(sent(from, VP::code), 0u);
        set_dsp_operation_mode(DSP_MODE_ENCODE);
        from = soc::dsp_model_trace().size();
        img_flush_pending_preview();
        dly_tsk(100);
        EXPECT_EQ(sent(from, VP::code), 0u) << "the mark was cleared by the first flush";
        img_set_sys_info_modes(0x0201);
        img_sys_info_flags f = {};
        f.enc_bits = 1u << 4 | 1u << 10;
        f.sizes[6] = 960;
        f.sizes[7] = 240;
        f.dual_lcd_rotation_support = 1;
        f.sensor_max_width = 2688;
        f.sensor_max_height = 1520;
        img_set_sys_info_flags(&f);
        const UB *si = img_get_sys_info_rec();
        struct {
            const dsp_field &field;
            UW value;
        } rows[] = {
            {dsp_field_named(SI::fields, "preview_A_type"), 1}, {dsp_field_named(SI::fields, "preview_B_type"), 2},
            {dsp_field_named(SI::fields, "enc_no_piv"), 0}, {dsp_field_named(SI::fields, "enc_no_2nd_stream"), 1},
            {dsp_field_named(SI::fields, "enc_2560x1080p30_with_dual_vout"), 1},
            {dsp_field_named(SI::fields, "lcd_max_width"), 960}, {dsp_field_named(SI::fields, "lcd_max_height"), 240},
            {dsp_field_named(SI::fields, "dual_lcd_rotation_support"), 1},
            {dsp_field_named(SI::fields, "sensor_max_width"), 2688}, {dsp_field_named(SI::fields, "sensor_max_height"), 1520},
        };
        for (const auto &r : rows) EXPECT_EQ(dsp_field_get(si, r.field, 4), r.value) << r.field.name;
        // A preview without a height stays unsent.
        UB flat[20] = {};
        dsp_field_put(flat, dsp_field_named(VP::fields, "preview_w"), 720, 4);
        from = soc::dsp_model_trace().size();
        img_set_video_preview_now(flat);
        dly_tsk(100);
        EXPECT_EQ(sent(from, VP::code), 0u);
        from = soc::dsp_model_trace().size();
        img_set_video_preview_now(prev);
        dly_tsk(100);
        const auto t = since(from);
        int at_si = -1, at_vp = -1;
        for (size_t i = 0; i < t.size(); i++) {
            if (t[i].code == SI::code && at_si < 0) at_si = int(i);
            if (t[i].code == VP::code && at_vp < 0) at_vp = int(i);
        }
        ASSERT_GE(at_si, 0);
        ASSERT_GT(at_vp, at_si) << "the system set-up first";
        EXPECT_EQ(t[size_t(at_vp)].words[0] >> 16, 720u) << "preview_w";
        EXPECT_EQ(sent(from, VP::code), 1u);
        from = soc::dsp_model_trace().size();
        img_flush_pending_preview();
        dly_tsk(100);
        EXPECT_EQ(sent(from, VP::code), 0u) << "sent once";
    });
}

// The pre-processing goes out through the IAV layer, which keeps its sizes for the readers of the
// encode messages (the preview clients' picture size among them).
TEST_F(VpipeDsp, ThePreviewASizeIsKeptForThePictureReaders)
{
    go([this] {
        boot();
        ASSERT_TRUE(to_encode());
        writel(VIN_S_CONTROL, VIN_S_CONTROL_ENABLE);
        dly_tsk(100);
        bodies(1280, 720, 30);
        dsp_field_put(pp, dsp_field_named(P::fields, "preview_w_A"), 320, 4);
        dsp_field_put(pp, dsp_field_named(P::fields, "preview_h_A"), 240, 4);
        dsp_field_put(pp, dsp_field_named(P::fields, "preview_w_B"), 448, 4);
        dsp_field_put(pp, dsp_field_named(P::fields, "preview_h_B"), 240, 4);
        EXPECT_EQ(img_setup_video_pipeline(&a), 0);
        iav_preproc_info sizes{};
        iav_get_preproc_info(&sizes);
        EXPECT_EQ(sizes.cap_width, 1280u);
        EXPECT_EQ(sizes.cap_height, 720u);
        EXPECT_EQ(sizes.encode_width, 1280u);
        EXPECT_EQ(sizes.preview_width_A, 320u);
        EXPECT_EQ(sizes.preview_height_A, 240u);
        EXPECT_EQ(sizes.preview_width_B, 448u);
        EXPECT_EQ(sizes.preview_height_B, 240u);
        dly_tsk(100);
        UW y = 0, uv = 0, pitch = 0, w = 0, h = 0;
        ASSERT_EQ(get_preview_a_pic_info(&y, &uv, &pitch, &w, &h), 0);
        EXPECT_EQ(w, 320u);
        EXPECT_EQ(h, 240u);
    });
}

// The statistics windows go to the IAV layer as they are until the IDSP layer registers; through
// it their pixel limits follow its default black level (-512 after its initialisation: the
// minimum rises by 512, the maximum is held at 16383) and they keep the FIFO objects.
TEST_F(VpipeDsp, TheStatisticsWindowsGoThroughTheIdspLayerOnceItRegisters)
{
    go([this] {
        boot();
        ASSERT_EQ(iav_init(), 0);   // the object pool the statistics FIFOs come from
        ASSERT_TRUE(to_encode());
        writel(VIN_S_CONTROL, VIN_S_CONTROL_ENABLE);
        dly_tsk(100);
        bodies(1920, 1080, 30);
        const auto u16 = [](unsigned at) { return UW(iav_aaa_stat_request()[at] | iav_aaa_stat_request()[at + 1] << 8); };
        constexpr unsigned AWB = 20, AE = 40, AF = 56, RGB_OBJ = 72;
        ASSERT_EQ(img_setup_video_pipeline(&a), 0);
        EXPECT_EQ(u16(AWB), 32u);
        EXPECT_EQ(u16(AWB + 16), 100u);
        EXPECT_EQ(u16(AE + 12), 100u);
        const UW obj = dsp_rd32(iav_aaa_stat_request() + RGB_OBJ);
        EXPECT_NE(obj, 0u);

        static img_stat_windows seen;
        img_dsp_init_all();
        img_algo_set_stat_windows([](const img_stat_windows *w) {
            seen = *w;
            idsp_aaa_stat_info r = {};
            for (UW k = 0; k < 8; k++) r.awb[k] = w->awb[k], r.af[k] = w->af[k];
            for (UW k = 0; k < 6; k++) r.ae[k] = w->ae[k];
            r.awb_pix_min = w->awb_pix_min, r.awb_pix_max = w->awb_pix_max;
            r.ae_pix_min = w->ae_pix_min, r.ae_pix_max = w->ae_pix_max;
            img_dsp_set_aaa_statistics_buffers(w->rgb_obj, w->cfa_obj);
            return img_dsp_set_aaa_statistics_info(0, &r);
        });
        ASSERT_EQ(img_setup_video_pipeline(&a), 0);
        img_algo_set_stat_windows(nullptr);
        // The record handed over: the grids over 1920 x 1080, the limits as the pipe sets them.
        EXPECT_EQ(seen.awb[0], 32u);
        EXPECT_EQ(seen.awb[4], 60u);
        EXPECT_EQ(seen.awb[6], 60u);
        EXPECT_EQ(seen.ae[0], 12u);
        EXPECT_EQ(seen.af[7], 134u);
        EXPECT_EQ(seen.awb_pix_min, 100u);
        EXPECT_EQ(seen.rgb_obj, obj);
        // What the IAV layer keeps: the limits raised by the default black level, the same FIFOs.
        EXPECT_EQ(u16(AWB), 32u);
        EXPECT_EQ(u16(AWB + 16), 612u);
        EXPECT_EQ(u16(AWB + 18), 16383u);
        EXPECT_EQ(u16(AE + 12), 612u);
        EXPECT_EQ(u16(AF), 12u);
        EXPECT_EQ(dsp_rd32(iav_aaa_stat_request() + RGB_OBJ), obj);
    });
}

// The mode-change group's settings reach the DSP at every mode switch, not only at the first:
// each set-up closes the group (the theme's pending black level enters it) and hands it over;
// the DSP runs its commands after the hand-over. Before the third switch a writer that flushes
// the group first adds its own command (a colour matrix on the same path).
TEST_F(VpipeDsp, TheModeChangeGroupsSettingsReachTheDspAtEverySwitch)
{
    go([this] {
        boot();
        ASSERT_TRUE(to_encode());
        writel(VIN_S_CONTROL, VIN_S_CONTROL_ENABLE);
        dly_tsk(100);
        bodies(1920, 1080, 30);
        img_dsp_init_all();
        constexpr img_path_id MCHG = 0x800;   // theme 8, image mode 0, channel 0
        const UW grp = dsp_addr(wr_idsp_batch_grp(8, 0, 0));
        // The commands the DSP ran from the group's hand-overs since `from` (the marker left out).
        auto from_group = [&](size_t from) {
            std::vector<soc::dsp_trace_entry> got;
            bool in = false;
            for (const auto &e : since(from)) {
                const bool proc = e.code == dsp_wire::process_idsp_batch_cmd::code;
                if (proc && e.words[1] == grp) in = true;
                else if (proc && e.words[1] == 0) in = false;
                else if (in) got.push_back(e);
            }
            return got;
        };
        for (H level : {H(-40), H(-90), H(-120)}) {
            SCOPED_TRACE(level);
            idsp_black_level bl = {level, level, level, level};
            ASSERT_EQ(img_dsp_set_static_black_level(MCHG, &bl), 0);
            if (level == -120) {
                // The writer flushes the group the earlier switch handed over, then writes into it.
                ASSERT_EQ(flush_idsp_batch(8, 0, 0), 0);
                idsp_rgb2yuv m = {{200, 600, 60, -100, -340, 440, 440, -400, -40}, 16, 128, 128};
                ASSERT_EQ(img_dsp_set_rgb_to_yuv_matrix(MCHG, &m), 0);
            }
            const size_t from = soc::dsp_model_trace().size();
            EXPECT_EQ(img_setup_video_pipeline(&a), 0);
            dly_tsk(200);
            const std::vector<soc::dsp_trace_entry> got = from_group(from);
            size_t blo = 0, y2r = 0;
            for (const auto &e : got) {
                if (e.code == dsp_wire::black_level_global_offset::code) {
                    blo++;
                    // The four global offsets: the default black level's 512 with the static level.
                    for (unsigned w = 0; w < 4; w++) EXPECT_EQ(W(e.words[w]), 512 + W(level)) << w;
                }
                if (e.code == dsp_wire::rgb_to_yuv_setup::code) y2r++;
            }
            EXPECT_EQ(blo, 1u);
            EXPECT_EQ(y2r, level == -120 ? 1u : 0u);
            EXPECT_FALSE(logtext::printed("img_setup_video_pipeline: IDSP batch refused (-1)", 400));
        }
        for (const std::string &e : soc::dsp_model_errors())
            EXPECT_NE(e.find("SET_VIN_CAPTURE_WIN"), std::string::npos) << e;
    });
}

// The image adjustment closes the mode-change group itself at a mode change: a
// PROCESS_IDSP_BATCH_CMD written into the group with the group's own buffer as its address. The
// set-up then hands the group over as it stands, and the DSP takes that close as the group's end:
// the group's settings run once, and nothing is reported.
TEST_F(VpipeDsp, AGroupClosedWithItsOwnAddressRunsToItsEndAtTheSwitch)
{
    go([this] {
        boot();
        ASSERT_TRUE(to_encode());
        writel(VIN_S_CONTROL, VIN_S_CONTROL_ENABLE);
        dly_tsk(100);
        bodies(1920, 1080, 30);
        img_dsp_init_all();
        soc::dsp_model_errors_clear();
        ASSERT_EQ(flush_idsp_batch(8, 0, 0), 0);
        idsp_rgb2yuv m = {{200, 600, 60, -100, -340, 440, 440, -400, -40}, 16, 128, 128};
        ASSERT_EQ(img_dsp_set_rgb_to_yuv_matrix(0x800, &m), 0);
        const UW buf = wr_idsp_batch_grp(8, 0, 0);
        UB close[IDSP_PROC_REC_SIZE];
        idsp_proc_rec_fill(close, 0, buf, IDSP_GRP_SIZE, 0, IDSP_BATCH_ADDR(8, 0, 0));
        ASSERT_EQ(process_idsp_batch(close), 0);
        EXPECT_EQ(idsp_batch_area_get()->mchg_grp.finalized, 1);
        const size_t from = soc::dsp_model_trace().size();
        EXPECT_EQ(img_setup_video_pipeline(&a), 0);
        dly_tsk(200);
        size_t y2r = 0, hand_overs = 0;
        for (const auto &e : since(from)) {
            if (e.code == dsp_wire::rgb_to_yuv_setup::code) y2r++;
            if (e.code == dsp_wire::process_idsp_batch_cmd::code && e.words[1] == dsp_addr(buf)) hand_overs++;
        }
        EXPECT_EQ(y2r, 1u);
        EXPECT_EQ(hand_overs, 2u);   // the set-up's hand-over, and the close inside the group
        for (const std::string &e : soc::dsp_model_errors()) {
            EXPECT_EQ(e.find("batch"), std::string::npos) << e;
            EXPECT_NE(e.find("SET_VIN_CAPTURE_WIN"), std::string::npos) << e;
        }
    });
}

}  // namespace
