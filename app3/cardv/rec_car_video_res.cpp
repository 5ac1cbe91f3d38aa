// The recording application's record resolution change (operation 0x13): the resolution checked
// against the sensor, handed to the application library, the sensor's input mode switched to the
// one of the new resolution, and the recording screen's resolution icon drawn again; and the AV
// pipe's preview set up again, so that its encoders take new settings.
#include <core/print.h>
#include <mwsys/registry.h>

#include "app3/applib.h"
#include "app3/app_pipe.h"
#include "app3/app_rec.h"
#include "app3/app_rec_codes.h"
#include "app3/app_sensor.h"
#include "app3/app_video.h"
#include "cardv/cardv.h"
#include "cardv/cardv_ext.h"

namespace {

constexpr UW OP_REDRAW = 0x11;

// The sensor's input mode of a record resolution (the first of the sensor's video resolutions
// while none is chosen, as at start-up); -1 when the sensor has none.
int vin_mode_of(int res)
{
    if (res <= 0) res = app_sensor_get_video_res_id(0);
    if (res <= 0) return -1;
    const app_vin_mode_req req{UW(res), 0, 0};
    return app_sensor_get_vin_mode(&req);
}

}  // namespace

extern "C" int rec_car_video_streamed_res(void)
{
    const int res = app_video_get_record_res();
    return res > 0 ? res : app_sensor_get_video_res_id(0);
}

namespace {

UH sent_w, sent_h;   // the size the AV recorder's main stream was given last
UW hdr_handed;       // 1 while the recorder and the image library have the HDR resolution's settings

}  // namespace

extern "C" int rec_car_video_stream_size(void)
{
    // None chosen: the sensor streams its first resolution and the encoder takes the capture as
    // it is (the stream record keeps no size).
    if (app_video_get_record_res() == 0 && !sent_w) return 0;
    const app_video_mode_info *m = app_sensor_get_video_mode_info(rec_car_video_streamed_res());
    if (!m || !m->width || !m->height || !m->time_scale) return -1;
    if (m->width == sent_w && m->height == sent_h) return 0;
    // The stream record without a sensor mode: the sensor streams the resolution's mode already.
    app_rec_stream_rec rec{};
    rec.width = m->width;
    rec.height = m->height;
    rec.aspect = UH(m->aspect);
    rec.scan = UB(m->scan);
    rec.fr_code = m->fr_code;
    rec.tick = m->tick;
    rec.time_scale = m->time_scale;
    const int r = app_rec_to_pipe_ptr(APP_PIPE_REC_AV, REC_CMD_VIN_CHANGE, &rec);
    if (r >= 0) {
        sent_w = m->width, sent_h = m->height;
        // The HDR resolution's settings follow the stream: the recorder's HDR setting and the
        // image library's HDR switch (video HDR asked for), and back once when the HDR
        // resolution is left. A camera that never records HDR leaves them as they are.
        const UW hdr = app_get_hdr_flag() == 1 ? 1 : 0;
        if (hdr || hdr_handed) app_video_hdr_setup();
        hdr_handed = hdr;
    }
    return r < 0 ? r : 1;
}

extern "C" int rec_car_video_preview_again(int resize)
{
    app_pipe_setup_rec cur{};
    app_pipe_get_setup(&cur);
    if (cur.rec_type != APP_PIPE_REC_AV) return 0;
    const app_pipe_setup_rec none = {.rec_type = 0, .plyr_mask = cur.plyr_mask};
    app_pipe_setup(&none, APP_PIPE_FLAG_WAIT);
    if (resize) rec_car_video_stream_size();
    return app_pipe_setup(&cur, APP_PIPE_FLAG_WAIT);
}

extern "C" int rec_car_video_res_change(UW res)
{
    if (rec_car_video.state == REC_STATE_RECORDING || rec_car_video.state == REC_STATE_PRE_RECORDING) {
        log_printf("[REC_CAR_VIDEO] record resolution %u: not changed while recording", unsigned(res));
        return -1;
    }
    const app_video_mode_info *info = res > 0 && res < 0xff ? app_sensor_get_video_mode_info(int(res)) : nullptr;
    const int mode = info && cardv_check_video_res_support(res) ? vin_mode_of(int(res)) : -1;
    if (mode <= 0) {
        log_printf("[REC_CAR_VIDEO] record resolution %u not supported by the sensor", unsigned(res));
        return -1;
    }
    const UB before = UB(app_video_get_record_res());
    const int old_mode = vin_mode_of(before);
    app_video_set_record_res(UB(res));
    if (mode != old_mode) {
        const int r = VQP_sensor_img_cmd(CARDV_SIMG_SELECT_SOURCE, UW(mode), 0);
        if (r < 0) {
            log_printf("[REC_CAR_VIDEO] sensor mode %d refused (%d): record resolution stays %u", mode, r, unsigned(before));
            app_video_set_record_res(before);
            return r;
        }
    }
    // A new picture size: the AV pipe leaves its preview, its main stream takes the size and the
    // preview is set up again with it (the encoder's size comes with the preview's set-up). With
    // another pipe current the size goes with the recording application's next start.
    const app_video_mode_info *m = app_sensor_get_video_mode_info(int(res));
    if (m->width != sent_w || m->height != sent_h) rec_car_video_preview_again(1);
    rec_car_video_show_res_icon(res);
    return rec_car_video_func(OP_REDRAW, 0, 0);
}
