// The application's bit-rate control on the timer-base monitor: the records of the main and the
// second stream handed to the application library's entry, which it registers.
#include "dsp/dsp_mon.h"

#include <string.h>

#include <core/print.h>
#include <system/mw_startup.h>

static_assert(sizeof(brcmon_config) == 64, "the configuration record is 64 bytes");

namespace {

const brcmon_app *g_app;

// A stream's record: monitor 0, strategy C on with the application's two functions and the query.
brcmon_config record_of(UB stream, UB enable)
{
    brcmon_config c;
    memset(&c, 0, sizeof c);
    c.monitor = get_mw_monitor(0);
    c.enable = enable;
    c.stream = stream;
    c.flags = BRCMON_FLAG_C;
    c.strategy_c = g_app->rate;
    c.c_param[0] = UW(uintptr_t(g_app->rate_param));
    c.c_param[1] = UW(uintptr_t(&brcmon_query_cb));
    return c;
}

}  // namespace

extern "C" void brcmon_set_app(const brcmon_app *app) { g_app = app; }

extern "C" int brcmon_query_cb(UW *flip, UW *word)
{
    if (g_app == nullptr || g_app->image_flip == nullptr || flip == nullptr || word == nullptr)
        return -1;
    return g_app->image_flip(flip, word);
}

extern "C" int brcmon_setup(void)
{
    if (g_app == nullptr || g_app->config == nullptr) {
        log_printf("brcmon_setup: no bit-rate control of the application was registered");
        return -1;
    }
    const brcmon_config main = record_of(0, 1);
    const bool dual = g_app->video_encode_mode && g_app->video_encode_mode() == 1 && g_app->sensor_input_mode &&
                      g_app->sensor_input_mode() == 2;
    const bool second = g_app->second_stream && g_app->second_stream() != 0;
    const brcmon_config sec = dual ? record_of(0x41, 1) : record_of(1, second ? 1 : 0);
    if (g_app->config(0, &main) != 0 || g_app->config(0, &sec) != 0) {
        log_printf("brcmon_setup: the application refused a stream's bit-rate control");
        return -1;
    }
    return 0;
}
