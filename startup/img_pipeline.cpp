// The recorder's image-pipeline set-up: its capture configuration turned into the command bodies
// the video pipeline set-up takes (the sensor's current mode for the capture size and rate).
#include <string.h>

#include <zq4/dsp_cmd_fields.h>
#include <zq4/dsp_ucode.h>

#include <aaa/sensor.h>
#include <dsp/cmd_preview.h>
#include <dsp/iav_enc.h>
#include <idsp/idsp.h>
#include <imgalgo/img_svc.h>
#include <imgalgo/img_vpipe.h>
#include <imgstill/np_iso.h>
#include <imgstill/still_setup.h>
#include <recorder/rec_codes.h>
#include <recorder/rec_vpipe.h>
#include <recorder/recorder.h>

#include "system/img_pipeline.h"

namespace {

namespace P = dsp_wire::video_preprocessing;
namespace Q = dsp_wire::ena_second_stream_encode;
namespace R = dsp_wire::video_encode_rotate;
using dsp_wire::dsp_field_named;

constexpr unsigned BODY = 4;
#define PPUT(name, v) dsp_field_put(pp, dsp_field_named(P::fields, name), UW(v), BODY)

int setup(const rec_capture_cfg *cfg, const void *)
{
    UB pp[PREPROC_REQ_SIZE] = {}, enc[IMG_ENC_SETUP_SIZE] = {}, rot[2 * IMG_ROT_SIZE] = {};
    UB sec[IMG_SEC_STREAM_SIZE] = {};
    const INT cur = SENSOR_MODE_CURRENT;
    sensor_mode_info mi{};
    const bool have_mode = sensor_cfg_get(0, SENSOR_CMD_CFG_GET_MODE_INFO, &cur, &mi) == 0;
    // The capture size and rate of the current video input (0: the DSP keeps what it has).
    rec_vin_info vin{};
    const bool have_vin = rec_vin_info_read(G_recorder.vin_source, &vin) == 0;
    const UW cap_w = have_vin ? vin.width : 0, cap_h = have_vin ? vin.height : 0;
    UW scale = have_vin ? vin.rate_scale : 0, units = have_vin ? vin.rate_units : 0;
    if (!scale || !units) scale = 30, units = 1;
    const UW fps = scale / units + (scale % units ? 1 : 0);
    // A window the recorder left at its default (no stream size known yet) is sent as 0: the
    // DSP then encodes the input's size, as it did before the set-up.
    rec_capture_cfg def;
    rec_capture_cfg_default(&def);
    const bool sized = cfg->enc_w != def.enc_w || cfg->enc_h != def.enc_h || cfg->main_w != def.main_w ||
                       cfg->main_h != def.main_h;
    const UW main_w = sized ? cfg->main_w : cap_w, main_h = sized ? cfg->main_h : cap_h;

    PPUT("vidcap_w", cap_w);
    PPUT("vidcap_h", cap_h);
    PPUT("main_w", main_w);
    PPUT("main_h", main_h);
    PPUT("encode_w", sized ? cfg->enc_w : 0);
    PPUT("encode_h", sized ? cfg->enc_h : 0);
    PPUT("sensor_readout_mode", have_mode ? mi.readout : 0);
    PPUT("bit_resolution", have_mode ? mi.data_bits : 0);
    PPUT("bayer_pattern", have_mode ? mi.bayer : 0);
    // Preview A: the preview window of the display that shows it, brought to 240..480 lines
    // (aspect kept) for its clients on the recorder's preview processor; 320 x 240 when no
    // display shows it.
    UW pa_w = G_rec_vpipe.preview[0], pa_h = G_rec_vpipe.preview[1];
    if (!pa_w || !pa_h) pa_w = 320, pa_h = 240;
    if (pa_h < 240 || pa_h > 480) {
        const UW to = pa_h < 240 ? 240 : 480;
        pa_w = (pa_w * to / pa_h + 8) & ~15u;
        pa_h = to;
    }
    if (pa_w < 16) pa_w = 16;
    PPUT("preview_w_A", pa_w);
    PPUT("preview_h_A", pa_h);
    PPUT("zoom_factor_x", 0x10000);
    PPUT("zoom_factor_y", 0x10000);
    PPUT("Vert_WARP_enable", 1);
    // The HDR resolution (the application's HDR flag in the recorder's setting) runs the CFA HDR
    // pipeline: the sensor's two exposures are mixed into one picture.
    PPUT("cfa_hdr_pipeline", G_recorder.cfg_bytes[REC_SET_CAP_BYTE_B - REC_SET_FIRST] ? 1 : 0);
    // The DSP's frame-rate code of the running input (1 for 29.97), as the IAV layer keeps it.
    const UW code = get_frame_rate_code() ? get_frame_rate_code() : fps;
    pp[PREPROC_REQ_VIN_FR] = UB(code);
    pp[PREPROC_REQ_VIN_FR + 1] = UB(code >> 8);
    pp[PREPROC_REQ_MAIN_OUT_FR] = UB(fps);
    pp[PREPROC_REQ_PREVIEW_A_EN] = cfg->enable[0];
    pp[PREPROC_REQ_PREVIEW_B_EN] = cfg->enable[1];
    pp[PREPROC_REQ_PREVIEW_FR_A] = pp[PREPROC_REQ_PREVIEW_FR_B] = UB(fps);

    enc[IMG_ENC_M] = 1;
    enc[IMG_ENC_N] = 15;
    enc[IMG_ENC_RATE] = UB(fps);

    if (cfg->rotate & ROT_90) dsp_field_put(rot, dsp_field_named(R::fields, "rotate"), 1, BODY);
    if (cfg->rotate & ROT_MIRROR) dsp_field_put(rot, dsp_field_named(R::fields, "hflip"), 1, BODY);
    rot[IMG_ROT_SIZE + 5] = 1;   // the second request names stream 1


    if (G_rec_vpipe.second_req) memcpy(sec, G_rec_vpipe.second_req, sizeof sec);

    img_vpipe_args a = {};
    a.preproc = pp;
    a.enc = enc;
    a.rot = rot;
    // The sensor's rate stays as the recorder's input set-up made it.
    a.sensor_fr = nullptr;
    a.second = sec;
    a.channel = 0;
    a.lim.en_oversampling = 1;
    a.lim.sec_max_w = cfg->second_stream ? UH(dsp_field_get(sec, dsp_field_named(Q::fields, "output_width"), BODY)) : 0;
    a.lim.sec_max_h = cfg->second_stream ? UH(dsp_field_get(sec, dsp_field_named(Q::fields, "output_height"), BODY)) : 0;
    a.lim.lgop_allowed = 1;
    return img_setup_video_pipeline(&a);
}

}  // namespace

namespace {
// The video pipe's statistics windows through the IDSP layer (slot 0).
int stat_windows(const img_stat_windows *w)
{
    idsp_aaa_stat_info r = {};
    for (UW k = 0; k < 8; k++) r.awb[k] = w->awb[k], r.af[k] = w->af[k];
    for (UW k = 0; k < 6; k++) r.ae[k] = w->ae[k];
    r.awb_pix_min = w->awb_pix_min, r.awb_pix_max = w->awb_pix_max;
    r.ae_pix_min = w->ae_pix_min, r.ae_pix_max = w->ae_pix_max;
    img_dsp_set_aaa_statistics_buffers(w->rgb_obj, w->cfa_obj);
    return img_dsp_set_aaa_statistics_info(0, &r);
}
}  // namespace

extern "C" void startup_img_pipeline_register(void)
{
    // The IDSP layer's slots, their colour buffers and defaults, once the sensor-image manager
    // (which hands it the colour-correction register table) is registered.
    img_dsp_init_all();
    // Night portrait's configuration and tables go with the IDSP parameters' initialisation.
    img_np_iso_init();
    img_still_hdr_filter_register();
    img_algo_set_stat_windows(stat_windows);
    rec_img_setup_register(setup);
    startup_eis_register();
}
