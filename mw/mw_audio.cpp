// The middleware's audio component (see mw/mw_audio.h).
#include "mw/mw_audio.h"

#include <core/os.h>
#include <core/print.h>

#include "audio/au_api.h"
#include "audio/aucodec.h"
#include "audio/beep.h"
#include "dsp/iav_audio.h"

namespace {

// Serves the middleware's audio role by turning generic component calls into audio driver calls.
// Registration publishes the operations table and init creates the mutex behind the lock flag.
// Commands then go through one switch to the codec, the volume control or the beep player. State
// sits in a single static record that registration clears, so registration has to come before
// init.
struct component {
    UH initialised;
    UH locked;
    H mutex_id;
} comp;

constexpr UW kVolumeMax = 64;

int lock()
{
    if (!comp.locked && comp.mutex_id > 0) {
        loc_mtx(comp.mutex_id);
        comp.locked = 1;
        unl_mtx(comp.mutex_id);
    }
    return 0;
}
int unlock()
{
    if (comp.locked && comp.mutex_id > 0) {
        loc_mtx(comp.mutex_id);
        comp.locked = 0;
        unl_mtx(comp.mutex_id);
    }
    return 0;
}
// Both the set and get entries of the table point here, so either one logs the parameter number
// and fails.
int no_param(UW a, UW, UW)
{
    log_printf("ZELV_AUDIO didn't have parameter %d", int(a));
    return -1;
}
int status(UW)
{
    log_printf("ZELV_AUDIO didn't implement status()");
    return -1;
}

int command(UW cmd, UW v, UW)
{
    switch (cmd) {
    case MW_AUDIO_INPUT:
        // The mode is changed between power-down and power-up, and the results of these calls are
        // not passed on; the command returns 0.
        aucodec_power_down_all();
        aucodec_set_input_mode(v);
        aucodec_power_up_all();
        return 0;
    case MW_AUDIO_VALUE_A: return aucodec_value_a(v);
    case MW_AUDIO_VALUE_B: return aucodec_value_b(v);
    case MW_AUDIO_OUTPUT:
        aucodec_power_down_all();
        aucodec_set_outputs(v);
        aucodec_power_up_all();
        return 0;
    // The value is unsigned and capped at 64, so a request of 200 sets 64.
    case MW_AUDIO_VOLUME: return set_audio_volume(0, v > kVolumeMax ? kVolumeMax : v);
    case MW_AUDIO_SWITCH_A: return v ? aucodec_switch_a(v) : aucodec_switch_a_off();
    case MW_AUDIO_SWITCH_B: return v ? aucodec_switch_b_on() : aucodec_switch_b_off();
    case MW_AUDIO_CLIP:
    case MW_AUDIO_CLIP2: return audio_play_beep(v, 1);
    case MW_AUDIO_WAIT_BEEP: {
        // The wait's result is kept across the call below, so a timeout still reaches the caller.
        const int r = mw_wait_beep_done();
        iav_audio_nop();
        return r;
    }
    case MW_AUDIO_NOP: return 0;
    case MW_AUDIO_POWER: return v ? aucodec_power_up_all() : aucodec_power_down_all();
    case MW_AUDIO_MONO2STEREO: return v ? audio_input_mono2stereo_on(0) : audio_input_mono2stereo_off();
    default: log_printf("ZELV_AUDIO: unknown command %X", unsigned(cmd)); return -1;
    }
}

}  // namespace

extern "C" int mw_audio_init(void)
{
    // A repeated init succeeds without creating a second mutex.
    if (comp.initialised) {
        log_printf("mw_audio_init: Already initialized");
        return 0;
    }
    comp = component{};
    T_CMTX m{};
    m.mtxatr = TA_TFIFO;
    const ER_ID id = acre_mtx(&m);
    // Valid ids are positive and errors are negative. Failing here leaves initialised at 0, so
    // init can be tried again.
    if (id <= 0) {
        log_printf("ZELV_AUDIO can't create mutex");
        return -1;
    }
    comp.mutex_id = H(id);
    comp.initialised = 1;
    comp.locked = 1;
    return 0;
}

extern "C" const mw_component_ops mw_audio_ops = {
    .init = mw_audio_init,
    .lock = lock,
    .unlock = unlock,
    .set = no_param,
    .get = no_param,
    .command = command,
    .status = status,
};

extern "C" int mw_audio_register(void)
{
    comp = component{};
    int idx = -1;
    // Returns the index filled in by the registry, or -1 when it refuses.
    return mw_role_register(MW_ROLE_AUDIO, &mw_audio_ops, &idx) == 0 ? idx : -1;
}

extern "C" int mw_wait_beep_done(void)
{
    // Blocks the calling task for up to 500 polls 10 ms apart, about 5 s, and returns at once if
    // the first poll gives 0.
    for (int i = 0; i < 500; i++) {
        if (audio_play_beep_done() == 0) return 0;
        dly_tsk(10);
    }
    log_printf("mw_wait_beep_done(): Cannot wait beep done!!");
    return -1;
}

extern "C" int mw_audio_iav_nop(void) { return iav_audio_nop(); }
extern "C" int mw_audio_nothing(void) { return 0; }
extern "C" int mw_audio_set_pll(UW source)
{
    audio_set_pll_clk(source);
    return 0;
}
