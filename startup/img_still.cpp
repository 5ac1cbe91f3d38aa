// The recorder's still-capture set-up: its capture request turned into the image library's start
// record (sizes, count, the raws paced by the ARM with the raw-capture monitor's status block,
// the capture window of the running input) and the JPEG set-up on the capture's picture object.
#include <string.h>

#include <zq4/dsp_cmd_fields.h>

#include <aaa/img_exif.h>
#include <core/print.h>
#include <dsp/cmd_sys.h>
#include <dsp/iav_still.h>
#include <imgalgo/img_svc.h>
#include <imgstill/hdr.h>
#include <imgstill/mf_search.h>
#include <imgstill/still_setup.h>
#include <mw/exif.h>
#include <recorder/photo_pipe.h>
#include <recorder/photo_recorder.h>
#include <recorder/rec_still_setup.h>
#include <recorder/rec_vpipe.h>
#include <recorder/recorder.h>

#include "system/img_pipeline.h"

namespace {

namespace SC = dsp_wire::still_capture;
using dsp_wire::dsp_field_named;

constexpr unsigned BODY = 4;
#define SPUT(name, v) dsp_field_put(s.req, dsp_field_named(SC::fields, name), UW(v), BODY)

int setup(const rec_still_setup_req *r)
{
    img_still_start s{};
    rec_vin_info vin{};
    const bool have_vin = rec_vin_info_read(G_recorder.vin_source, &vin) == 0;
    SPUT("number_frames_to_capture", r->count);
    SPUT("vidcap_w", have_vin ? vin.width : 0);
    SPUT("vidcap_h", have_vin ? vin.height : 0);
    SPUT("main_w", r->main_w);
    SPUT("main_h", r->main_h);
    SPUT("screennail_w", r->scr_w);
    SPUT("screennail_h", r->scr_h);
    SPUT("screennail_active_w", r->scr_act_w);
    SPUT("screennail_active_h", r->scr_act_h);
    SPUT("thumbnail_w", r->thm_w);
    SPUT("thumbnail_h", r->thm_h);
    SPUT("thumbnail_active_w", r->thm_act_w);
    SPUT("thumbnail_active_h", r->thm_act_h);
    // The ARM paces the raws (STILL_CAPTURE_ADV); the DSP reports each in the monitor's block.
    SPUT("raw_capture_control", 1);
    SPUT("raw_cap_hw_rsc_ptr", r->raw_status);
    if (r->raw_buf) SPUT("raw_buf_base", r->raw_buf);
    s.keep_sensor = 1;
    s.still_iso_mode = r->iso_mode;
    UB jpeg[JPEG_ENC_REQ_SIZE] = {};
    memcpy(jpeg + IAV_JENC_REC_OBJ, &r->pic_obj, sizeof r->pic_obj);
    // Capture value 0: the JPEG set-up names the picture object's rings afresh (the count is the
    // request's own).
    const int rv = img_still_cap_setup(&s, 0, 0, 0, 0, nullptr, jpeg, 0);
    return rv < 0 ? rv : 0;
}

// The capture information of a still (image-algorithm command 0xc50010c2: the picture index, the
// record out): the EXIF 3A record of that shot, computed from the exposure that took it. The
// bracketing commands beside it are not served.
static_assert(sizeof(img_exif_data) == sizeof(exif_pic_info), "the EXIF 3A record is the still's picture information");
constexpr UW IMG_CMD_CAPTURE_INFO_LOW = 0x0c2u;
int capture_info(UW code, UW shot, UW out)
{
    if ((code & 0xfffu) != IMG_CMD_CAPTURE_INFO_LOW) {
        log_printf("AEB/EXIF not built (cmd 0x%x)", unsigned(code));
        return -1;
    }
    if (!out || img_exif_compute(IMG_EXIF_STILL, shot) < 0) return -1;
    return img_exif_get_record(shot, reinterpret_cast<img_exif_data *>(uintptr_t(out)));
}

// The HDR frame order of the photo pipeline: the image pipeline's two words of frame n.
int hdr_frame_order(UW n, UW *a, UW *b)
{
    W x = 0, y = 0;
    const int r = img_hdr_get_frame_order(n, &x, &y);
    if (a) *a = UW(x);
    if (b) *b = UW(y);
    return r;
}
// The smart-HDR decision on the photo pipeline's motion vectors (the same three 16-bit fields).
static_assert(sizeof(photo_gmv) == sizeof(img_hdr_gmv_entry) && offsetof(photo_gmv, y) == offsetof(img_hdr_gmv_entry, y),
              "a motion vector of the photo pipeline is the image pipeline's motion entry");
int shdr_decide(const photo_gmv *mv, UW) { return img_hdr_smart_decision(reinterpret_cast<const img_hdr_gmv_entry *>(mv)); }
// The motion search set up for a multi-frame set: its projections' bins and frame count (the
// search half-range its default, one stripe).
int gmv_setup(UW bin_exp, UW frames)
{
    const mfhiso_hist_param h{bin_exp, 0, frames};
    const mfhiso_stripe_param st{1, 0, 0};
    return util_mfhiso_set_param(&h, &st);
}
// The lens's zoom position is not served: the multi-frame decision's zoom check asks for it only
// with a zoom threshold set, and then hears "lens zoom position not built".
constexpr photo_img_ops photo_img = {
    .hdr_frame_order = hdr_frame_order,
    .gmv_search = util_mfhiso_search_gmv,
    .gmv_check = util_mfhiso_gmv_check,
    .gmv_setup = gmv_setup,
    .shdr_decide = shdr_decide,
};

}  // namespace

extern "C" void startup_img_still_register(void)
{
    rec_still_setup_register(setup);
    photofctl_img_ops_set(&photo_img);
    // The EXIF 3A records from their defaults: the module's own start at load time does not
    // outlive the reset that clears the image's data at power-on.
    img_exif_reset();
    img_target_register(IMG_TGT_AEB_EXIF, capture_info);
    // Video HDR: the HDR algorithms' video cycle on every frame of the CFA HDR pipeline.
    img_algo_set_vhdr_cycle(img_hdr_video_cycle);
}
