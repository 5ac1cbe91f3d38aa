// The photo library's capture start for a single still: the still capture record built from the
// sensor's still mode of the selector (sizes, qualities), the bit-rate control decision, the size
// overrides and the vin-mode byte, sent to the current recorder pipe with the bit-stream sizing;
// then the raw-capture callbacks of the capture and the capture itself, the shutter pressed fully.
#include <string.h>

#include <core/print.h>
#include <recorder/raw_cap.h>
#include <recorder/raw_cap_shot.h>
#include <recorder/rec_codes.h>
#include <system/cmdline.h>

#include "app3/app_photo.h"
#include "app3/app_photo_mem.h"
#include "app3/app_pipe.h"
#include "app3/app_rec.h"
#include "app3/app_sensor.h"
#include "app3/applib.h"

namespace {

constexpr UW MSH_POLICY_ALWAYS = 2;   // the mechanical shutter for every still

UW fn_word(const void *fn) { return static_cast<UW>(reinterpret_cast<uintptr_t>(fn)); }

// The three raw-capture callbacks of this capture on the current recorder pipe: the photo family
// for recorder type 0x20, the video family otherwise; in each the mechanical-shutter pair when the
// capture flags ask for the shutter, else the rolling-shutter pair.
void register_shot_callbacks(UW cap_flags)
{
    app_pipe_setup_rec setup{};
    app_pipe_get_setup(&setup);
    const bool photo = setup.rec_type == APP_PIPE_REC_AV2;
    const bool msh = cap_flags & RAW_CAP_F_MSH;
    const raw_cap_shot_fn first = photo ? (msh ? dsc_snap_msh_first : dsc_snap_rsh_first)
                                        : (msh ? raw_cap_msh_first : raw_cap_rsh_first);
    const raw_cap_shot_fn following = photo ? (msh ? dsc_snap_msh_following : dsc_snap_rsh_following)
                                            : (msh ? raw_cap_msh_following : raw_cap_rsh_following);
    int (*const config)(UW, UW) = photo ? dsc_snap_following_config : raw_cap_following_config;
    app_rec_to_pipe(APP_PIPE_REC_CURRENT, REC_CMD_CB_FIRST_SHOT, fn_word(reinterpret_cast<const void *>(first)));
    app_rec_to_pipe(APP_PIPE_REC_CURRENT, REC_CMD_CB_FOLLOWING_SHOT, fn_word(reinterpret_cast<const void *>(following)));
    app_rec_to_pipe(APP_PIPE_REC_CURRENT, REC_CMD_CB_FOLLOWING_CFG, fn_word(reinterpret_cast<const void *>(config)));
}

// The still's sensor mode as the recorder asks for it at a capture (its out word, the first word):
// the sensor object's still list 1 for the selector's still, its mode entry when the list has none.
int mode_entry(UW out, UW)
{
    int kind = static_cast<int>(app_photo_get_still_param_b());
    int index = static_cast<int>(app_photo_get_still_param_a());
    if (kind < 0) kind = 0;
    if (index < 0) index = app_photo_get_size_index();
    const int listed = app_sensor_obj.ops.still_list_1 ? app_sensor_obj.ops.still_list_1(kind, index) : -1;
    const int entry = listed < 0 ? app_sensor_get_mode_entry(kind, index) : listed;
    if (entry < 0 || !out) return -1;
    *reinterpret_cast<UW *>(static_cast<uintptr_t>(out)) = static_cast<UW>(entry);
    return 0;
}

}  // namespace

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
    // The raw dump only when the command line asks for it; the optical-black and result handlers
    // start each capture off.
    app_photo_enable_raw_dump(cmdline_exists("dump_still", "1") == 1);
    app_photo_disable_proc_handlers();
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
    // A single still: the mechanical shutter only when the settings ask it for every still.
    register_shot_callbacks(s.mshutter_policy == MSH_POLICY_ALWAYS ? RAW_CAP_F_MSH : 0);
    app_rec_cmd(REC_CMD_STILL_CB_2, 0, fn_word(reinterpret_cast<const void *>(mode_entry)));
    return app_rec_exec_capture(APP_PIPE_FLAG_S2);
}
