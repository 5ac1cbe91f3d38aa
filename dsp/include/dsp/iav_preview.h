// The preview and rate-control operations of the IAV layer: preview set-ups, frame dropping,
// real-time bit-rate and frame-rate changes, and the delay of the 3A statistics. Each checks the
// DSP architecture and operation mode, posts one command and answers its result, or -1.
#pragma once

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

int set_video_preview(const void *req);          // VIDEO_PREVIEW_SETUP body
int set_dual_channel_preview(const void *req);   // DUAL_CHANNEL_PREVIEW_SETUP body
int set_enc_drop_framerate(const void *req);     // SET_ENC_DROP_FRAMERATE request
int set_preview_pip(const void *req);            // VIDEO_PREVIEW_PIP_CONTROL body
int set_switch_vout_in_encoding(const void *req);
int set_rate_control(const void *req);
int set_rate_modify(const UW *req);              // as dsp_real_time_rate_modify
int set_enc_frmrate_modify(const void *req);     // as dsp_enc_frm_rate_modify
int on_demand_idr_update(void);
// The 3A statistics delay in frames, 0xff for a bad argument or an unknown pipe.
UB get_iav_aaa_stat_dly(H dly_type, H is_turbo_on, H channel_id);

#ifdef __cplusplus
}
#endif
