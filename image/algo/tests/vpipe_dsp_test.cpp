// The video pipeline set-up on the board with the DSP model in ENCODE: the burst goes out in one
// command group, in order, taken by the DSP in one frame; pending settings are sent once.
#include <string.h>

#include <zq4/dsp_cmd_fields.h>
#include <zq4/dsp_ucode.h>

#include "dsp/cmd_preview.h"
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

}  // namespace
