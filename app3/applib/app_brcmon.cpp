// The application library's bit-rate control configuration (see app3/app_brcmon.h).
#include "app3/app_brcmon.h"

#include <string.h>

#include <core/print.h>

#include "app3/app_sensor.h"
#include "app3/app_status.h"
#include "app3/app_video.h"
#include "app3/applib.h"

namespace {

applib_brcmon_cfg g_cfg[APPLIB_BRCMON_STREAMS];

// The flip setting of the display the pictures are shown on, and the rotation behind it.
int image_flip(UW *flip, UW *word)
{
    *flip = app_util_get_lcd_flip(0);
    *word = app_status.rotate_index;
    return 0;
}

UB encode_mode() { return app_video_get_enc_mode(); }
UB sensor_input_mode() { return static_cast<UB>(app_sensor_mode_field()); }
int second_stream() { return app_video_get_sec_stream_mode() != 0; }

const brcmon_app k_app = {
    .config = applib_config_brcmon,
    .rate = nullptr,
    .rate_param = nullptr,
    .image_flip = image_flip,
    .video_encode_mode = encode_mode,
    .sensor_input_mode = sensor_input_mode,
    .second_stream = second_stream,
};

}  // namespace

extern "C" int applib_config_brcmon(UW mask, const brcmon_config *cfg)
{
    if (cfg == nullptr)
        return -1;
    const UW stream = cfg->stream & BRCMON_STREAM_MASK;
    if (stream >= APPLIB_BRCMON_STREAMS) {
        log_printf("[%s] Wrong stream id(%d)", "applib_config_brcmon", static_cast<int>(stream));
        return -1;
    }
    applib_brcmon_cfg &c = g_cfg[stream];
    const bool all = mask == 0;
    if (all) {
        c.enable = cfg->enable;
        c.stream = cfg->stream;
        c.flags = cfg->flags;
        c.param = cfg->param;
        c.monitor = cfg->monitor;
        c.strategy_d = cfg->strategy_d;
    }
    if (all || (mask & APPLIB_BRCMON_SET_FRATE)) {
        c.raise_threshold = cfg->raise_threshold;
        c.lower_threshold = cfg->lower_threshold;
        c.max_division = cfg->max_division;
    }
    if (all || (mask & APPLIB_BRCMON_SET_A)) {
        c.strategy_a = cfg->strategy_a;
        c.a_param = cfg->a_param;
    }
    if (all || (mask & APPLIB_BRCMON_SET_B)) {
        c.strategy_b = cfg->strategy_b;
        memcpy(c.b_param, cfg->b_param, sizeof c.b_param);
    }
    if (all || (mask & APPLIB_BRCMON_SET_C)) {
        c.strategy_c = cfg->strategy_c;
        memcpy(c.c_param, cfg->c_param, sizeof c.c_param);
    }
    if (all || (mask & APPLIB_BRCMON_SET_E))
        c.strategy_e = cfg->strategy_e;
    return 0;
}

extern "C" int applib_brcmon_get_cfg(UW stream, applib_brcmon_cfg *out)
{
    if (stream >= APPLIB_BRCMON_STREAMS || out == nullptr)
        return -1;
    *out = g_cfg[stream];
    return 0;
}

extern "C" void applib_brcmon_register(void)
{
    memset(g_cfg, 0, sizeof g_cfg);
    brcmon_set_app(&k_app);
}
