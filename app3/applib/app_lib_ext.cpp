// The services of other subsystems the library calls, behind one table (see app3/app_lib_ext.h).
// An entry nobody registered prints "<name> not built" and fails.
#include <core/print.h>

#include "app3/app_lib_ext.h"

namespace {

int not_built(const char *name)
{
    log_printf("%s not built", name);
    return -1;
}

int nb_select(UW, const char *) { return not_built("sensor_select_driver"); }
int nb_cfg_get(UW, UW, const void *, void *) { return not_built("sensor_cfg_get"); }
int nb_dev_set(UW, UW, UW) { return not_built("sensor_dev_set"); }
int nb_dev_get(UW, UW, const void *, void *) { return not_built("sensor_dev_get"); }
int nb_panel_size(UW, UH *, UH *) { return not_built("lcd_panel_get_size"); }
int nb_panel_aspect(UW) { return not_built("lcd_panel_call_hook2"); }
int nb_rec_pipe(UW) { return not_built("app_pipe_get_rec_pipe"); }
int nb_stream_id(UW) { return not_built("app_stream_get_id"); }
int nb_format_mux_id(UW) { return not_built("app_format_get_mux_id"); }
int nb_thm_option(UW, UW) { return not_built("app_format_set_thm_option"); }
int nb_handles(UB *, UB *) { return not_built("mw module handles"); }
int nb_card_drive() { return not_built("app_card_get_drive"); }
int nb_colour_range() { return not_built("app_img_get_video_colour_range"); }
UW nb_zoom() { not_built("app_dzoom_get_magnification"); return 0; }
int nb_hdr_switch(UW) { return not_built("app_img_hdr_switch"); }
int nb_img_1060(UW) { return not_built("app_img_cmd_1060"); }
UW nb_audio_size(UW, UW, UW, UW) { not_built("audio_get_enc_needed_size"); return 0; }
UW nb_naming_cb() { not_built("streaming naming callback"); return 0; }
int nb_format_cmd(UW, UW, const UW *) { return not_built("app_format_cmd"); }
int nb_stream_cmd(UW, UW, const UW *) { return not_built("app_stream_cmd"); }

constexpr app_lib_ext_ops none = {
    .sensor_select_driver = nb_select,
    .sensor_cfg_get = nb_cfg_get,
    .sensor_dev_set = nb_dev_set,
    .sensor_dev_get = nb_dev_get,
    .lcd_panel_get_size = nb_panel_size,
    .lcd_panel_aspect = nb_panel_aspect,
    .rec_pipe = nb_rec_pipe,
    .stream_id = nb_stream_id,
    .format_mux_id = nb_format_mux_id,
    .format_set_thm_option = nb_thm_option,
    .mw_handles = nb_handles,
    .card_drive = nb_card_drive,
    .video_colour_range = nb_colour_range,
    .zoom_magnification = nb_zoom,
    .img_hdr_switch = nb_hdr_switch,
    .img_cmd_1060 = nb_img_1060,
    .audio_get_enc_needed_size = nb_audio_size,
    .streaming_naming_cb = nb_naming_cb,
    .format_cmd = nb_format_cmd,
    .stream_cmd = nb_stream_cmd,
};

app_lib_ext_ops merged;

template <typename F>
void take(F &dst, F src, F fallback)
{
    dst = src ? src : fallback;
}

}  // namespace

const app_lib_ext_ops *app_lib_ext = &none;

extern "C" void app_lib_ext_register(const app_lib_ext_ops *ops)
{
    if (!ops) {
        app_lib_ext = &none;
        return;
    }
    take(merged.sensor_select_driver, ops->sensor_select_driver, none.sensor_select_driver);
    take(merged.sensor_cfg_get, ops->sensor_cfg_get, none.sensor_cfg_get);
    take(merged.sensor_dev_set, ops->sensor_dev_set, none.sensor_dev_set);
    take(merged.sensor_dev_get, ops->sensor_dev_get, none.sensor_dev_get);
    take(merged.lcd_panel_get_size, ops->lcd_panel_get_size, none.lcd_panel_get_size);
    take(merged.lcd_panel_aspect, ops->lcd_panel_aspect, none.lcd_panel_aspect);
    take(merged.rec_pipe, ops->rec_pipe, none.rec_pipe);
    take(merged.stream_id, ops->stream_id, none.stream_id);
    take(merged.format_mux_id, ops->format_mux_id, none.format_mux_id);
    take(merged.format_set_thm_option, ops->format_set_thm_option, none.format_set_thm_option);
    take(merged.mw_handles, ops->mw_handles, none.mw_handles);
    take(merged.card_drive, ops->card_drive, none.card_drive);
    take(merged.video_colour_range, ops->video_colour_range, none.video_colour_range);
    take(merged.zoom_magnification, ops->zoom_magnification, none.zoom_magnification);
    take(merged.img_hdr_switch, ops->img_hdr_switch, none.img_hdr_switch);
    take(merged.img_cmd_1060, ops->img_cmd_1060, none.img_cmd_1060);
    take(merged.audio_get_enc_needed_size, ops->audio_get_enc_needed_size, none.audio_get_enc_needed_size);
    take(merged.streaming_naming_cb, ops->streaming_naming_cb, none.streaming_naming_cb);
    take(merged.format_cmd, ops->format_cmd, none.format_cmd);
    take(merged.stream_cmd, ops->stream_cmd, none.stream_cmd);
    app_lib_ext = &merged;
}
