// The photo library's capture start for a single still: the still capture record built from the
// sensor's still mode of the selector (sizes, qualities), the bit-rate control decision, the size
// overrides and the vin-mode byte, sent to the current recorder pipe with the bit-stream sizing;
// then the capture itself, the shutter pressed fully.
#include <string.h>

#include <core/print.h>
#include <recorder/rec_codes.h>
#include <system/cmdline.h>

#include "app3/app_photo.h"
#include "app3/app_pipe.h"
#include "app3/app_rec.h"
#include "app3/app_sensor.h"
#include "app3/applib.h"

extern "C" int app_photo_exec_capture(void)
{
    // A selector no mode has set yet: the normal kind and the size setting.
    int kind = static_cast<int>(app_photo_get_still_param_b());
    int index = static_cast<int>(app_photo_get_still_param_a());
    if (kind < 0) kind = 0;
    if (index < 0) index = app_photo_get_size_index();
    const app_still_info *si = app_sensor_get_still_mode_info(kind, index);
    if (!si) {
        log_printf("app_photo_exec_capture: no still mode %d/%d", kind, index);
        return -1;
    }
    rec_still_cap_record rec{};
    rec.count = 1;
    rec.thm_w = si->thm_w, rec.thm_h = si->thm_h, rec.thm_act_w = si->thm_act_w, rec.thm_act_h = si->thm_act_h;
    rec.scr_w = si->scr_w, rec.scr_h = si->scr_h, rec.scr_act_w = si->scr_act_w, rec.scr_act_h = si->scr_act_h;
    rec.main_w = si->main_w, rec.main_h = si->main_h;
    const int eval = cmdline_exists("nk_eval", "1") == 1;
    app_photo_brc_setup(&rec, eval);
    // A quality the settings leave at 0 takes the still mode's own.
    if (!rec.thm_quality) rec.thm_quality = si->quality[0];
    if (!rec.scr_quality) rec.scr_quality = si->quality[1];
    if (!rec.main_quality) rec.main_quality = si->quality[2];
    app_photo_settings s{};
    app_photo_get_settings(&s);
    if (s.thumb_w && s.thumb_h) rec.thm_w = s.thumb_w, rec.thm_h = s.thumb_h;
    if (s.screen_w && s.screen_h) rec.scr_w = s.screen_w, rec.scr_h = s.screen_h;
    rec.vin_mode = app_get_vin_mode();
    int r = app_rec_pipe_cmd_10d5(&rec);
    if (r < 0) {
        log_printf("app_photo_exec_capture: still capture record refused (%d)", r);
        return r;
    }
    app_photo_jpeg_size_setup();
    return app_rec_exec_capture(APP_PIPE_FLAG_S2);
}
