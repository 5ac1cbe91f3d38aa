// The application's audio (see app3/app_audio.h).
#include "app3/app_audio.h"

#include <string.h>

#include <core/os.h>
#include <core/print.h>

#include "app3/app_status.h"
#include "app3/applib.h"
#include "app3/standins.h"
#include "audio/au_api.h"
#include "audio/au_init.h"
#include "audio/beep.h"
#include "mw/mw_audio.h"
#include "mwsys/registry.h"

namespace {

UB jack[APP_AUDIO_JACK_BYTES];
UB out_option;

// The display device that makes the sound go out over HDMI.
constexpr int kDispDeviceHdmi = 2;
constexpr UW kPowerBeepWaitMs = 2000;

int send(UW code, UW v) { return VQP_audio_cmd(code, v, 0); }

// The power-on beep stage is ready: the power-on beep plays by DMA, before the audio tasks.
void beep_stage_ready(UW, UW)
{
    if (!app_pref || !app_pref[PREF_KEY_SOUND_OFF]) app_sound_power_beep(AUDIO_PWR_BEEP_ON);
}

// The start's routing, once the power-on beep has let go of the codec (its writes would wait in
// the codec's short queue meanwhile).
alignas(8) UB routing_stack[4096];
ID routing_task;
constexpr PRI kRoutingPri = 60;

void routing_main(VP_INT)
{
    if (audio_play_power_onoff_beep_done(kPowerBeepWaitMs) != 0) log_printf("app_audio_prefs_setup: the power-on beep goes on");
    app_audio_update_routing();
}

void routing_task_main(VP_INT x)
{
    routing_main(x);
    ext_tsk();
}

}  // namespace

extern "C" void app_audio_event_fwd(UW event, UW p1, UW p2) { app_sys_snd_msg(event, p1, p2); }

extern "C" int app_audio_init(void)
{
    // Attached once, however often the set-up runs.
    audio_event_callback_detach(app_audio_event_fwd);
    audio_event_callback_attach(app_audio_event_fwd);
    send(MW_AUDIO_NOP, 0);
    return 0;
}

extern "C" int app_audio_enable(int on)
{
    if (on) send(MW_AUDIO_NOP, 0);
    return 0;
}

extern "C" int app_audio_set_jack_b0(UB v) { return jack[0] = v, 0; }
extern "C" int app_audio_set_jack_b1(UB v) { return jack[1] = v, 0; }
extern "C" int app_audio_set_jack_b2(UB v) { return jack[2] = v, 0; }
extern "C" int app_audio_set_jack_b3(UB v) { return jack[3] = v, 0; }
extern "C" int app_audio_set_jack_b4(UB v) { return jack[4] = v, 0; }
extern "C" UB app_audio_get_jack_b1(void) { return jack[1]; }
extern "C" UB app_audio_get_jack_b2(void) { return jack[2]; }
extern "C" UB app_audio_get_jack_b3(void) { return jack[3]; }

extern "C" int app_audio_set_input(UW mode) { return send(MW_AUDIO_INPUT, mode), 0; }
extern "C" int app_audio_set_output(UW mode) { return send(MW_AUDIO_OUTPUT, mode), 0; }

extern "C" int app_audio_select_input(void)
{
    return app_audio_set_input(jack[2] == 0 && jack[0] != 0 ? APP_AUDIO_IN_MIC : APP_AUDIO_IN_LINE);
}

extern "C" int app_audio_select_output(void)
{
    UW mode = jack[1] ? APP_AUDIO_OUT_LINE : APP_AUDIO_OUT_SPEAKER;
    if (app_disp_get_chan_device(1) == kDispDeviceHdmi) mode = APP_AUDIO_OUT_HDMI;
    return app_audio_set_output(mode);
}

extern "C" int app_audio_update_routing(void)
{
    app_audio_select_input();
    app_audio_select_output();
    return 0;
}

extern "C" int app_audio_cmd(UW code, UW a, UW b) { return VQP_audio_cmd(code, a, b); }
extern "C" int app_audio_cmd_1002(UW v) { return send(MW_AUDIO_VALUE_A, v), 0; }
extern "C" int app_audio_cmd_1003(UW v) { return send(MW_AUDIO_VALUE_B, v), 0; }
extern "C" int app_audio_cmd_1006(UW v) { return send(MW_AUDIO_SWITCH_A, v), 0; }
extern "C" int app_audio_cmd_1007(UW v) { return send(MW_AUDIO_SWITCH_B, v), 0; }
extern "C" int app_audio_cmd_100d(UW v) { return send(MW_AUDIO_MONO2STEREO, v), 0; }

extern "C" int app_audio_set_volume(UW v)
{
    return send(MW_AUDIO_VOLUME, v > APP_AUDIO_VOLUME_MAX ? APP_AUDIO_VOLUME_MAX : v), 0;
}

extern "C" int app_audio_not_ready(void)
{
    log_printf("This API is not ready!");
    return 0;
}

extern "C" int app_audio_set_out_option(UB v) { return out_option = v, 0; }
extern "C" UB app_audio_get_out_option(void) { return out_option; }

extern "C" int app_audio_setup(void)
{
    memset(jack, 0, sizeof jack);
    out_option = 0;
    routing_task = 0;   // a fresh start: made again
    if (mw_audio_register() < 0) {
        log_printf("app_audio_setup: the audio component cannot be registered");
        return -1;
    }
    return app_audio_init();
}

extern "C" int app_audio_prefs_setup(void)
{
    app_audio_set_out_option(app_pref ? app_pref[PREF_AUDIO_OUT] : 0);
    app_sound_set_error_beep();
    const int r = app_sound_set_volume(app_pref ? app_pref[PREF_BEEP_VOLUME] : APP_AUDIO_VOLUME_MAX);
    // The routing powers the codec down and up (about 100 ms of its sequences) and waits for the
    // power-on beep first: it runs in a task of its own, so that the start does not wait for it.
    if (routing_task <= 0) {
        const T_CTSK c = {TA_HLNG, 0, reinterpret_cast<FP>(routing_task_main), kRoutingPri, sizeof routing_stack, routing_stack};
        const ER_ID id = acre_tsk(&c);
        if (id > 0) {
            routing_task = ID(id);
            task_name_set(routing_task, "App audio routing");
        }
    }
    if (routing_task <= 0 || act_tsk(routing_task) != E_OK) routing_main(0);
    return r;
}

extern "C" int app_audio_register_callbacks(void)
{
    static const aini_app_callbacks cb = {.beep_init = beep_stage_ready, .infra = nullptr, .dec = nullptr, .enc = nullptr};
    audio_register_app_callback(&cb);
    return 0;
}

// ---- sounds ----

extern "C" int app_sound_set_error_beep(void)
{
    static audio_beep_pattern table[BEEP_GROUPS * APP_SOUND_NUMBERS];
    for (audio_beep_pattern &p : table) {
        p = audio_beep_pattern{};
        strncpy(p.name, APP_SOUND_ERROR_CLIP, sizeof p.name - 1);
        p.type = BEEP_TYPE_MONO;
        p.repeat_ok = 1;
    }
    return audio_set_beep_pattern_src(APP_SOUND_NUMBERS, table);
}

// Weak: the application's tests put a recording double in its place.
extern "C" __attribute__((weak)) int app_sound_play(UW sound, int start)
{
    const int r = send(MW_AUDIO_CLIP, sound);
    if (start) send(MW_AUDIO_WAIT_BEEP, 0);
    return r;
}

extern "C" int app_sound_play_current(void) { return send(MW_AUDIO_WAIT_BEEP, 0); }
extern "C" int app_sound_power_beep(UW type) { return audio_play_power_onoff_beep(type); }

extern "C" int app_sound_set_volume(UW v)
{
    return set_beep_volume(v > APP_AUDIO_VOLUME_MAX ? APP_AUDIO_VOLUME_MAX : v);
}

extern "C" int app_sound_stop(void) { return audio_stop_beep_app(); }
