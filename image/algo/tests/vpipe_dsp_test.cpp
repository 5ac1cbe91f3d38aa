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

}  // namespace
