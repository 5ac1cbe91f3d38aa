// The digital-zoom library on the image pipeline's zoom component.
#include <string.h>

#include <core/print.h>
#include <mwsys/registry.h>
#include <recorder/rec_codes.h>
#include <recorder/recorder.h>

#include "app3/app_dzoom.h"
#include "app3/app_photo.h"
#include "app3/app_sensor.h"
#include "app3/app_status.h"
#include "app3/applib.h"

namespace {

#define DZ "[RiviZoz - Dzoom] "

constexpr UW LAW_KNEE = 413;
constexpr UW STILL_RES = 45;
constexpr UB HFR_FIRST = 46, HFR_LAST = 53;
const char COMPONENT_NAME[] = "ZELV_DZOOM";

struct state_rec {
    dzoom_setting setting;
    UB lock;
    UH steps;
    UB prev_mode = DZOOM_NO_MODE;
};
// Constant-initialised: the start-up clear of the zero-initialised area runs after any dynamic
// initialiser, so a state set up at run time would lose its "no table given yet" mark.
constinit state_rec st{};

UW addr(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }
int img(UW cmd, const void *p1, UW p2 = 0) { return VQP_img_algo_cmd(cmd, addr(p1), p2); }

// The built-in tables: one law, their own limits.
struct builtin {
    UW steps, max_mag;
};
constexpr builtin BUILTIN[] = {{388, 0x3ffd0}, {487, 0x9fcce}, {536, 0xff2c8}, {674, 0x3b972f}, {745, 0x75694d}};

template <int Mode>
int builtin_limits(dzoom_limits *out)
{
    out->steps = BUILTIN[Mode - 1].steps;
    out->max_mag = BUILTIN[Mode - 1].max_mag;
    return 0;
}
int law_step(UW step, uint64_t *mag)
{
    *mag = app_dzoom_law(step);
    return 0;
}
constexpr dzoom_table TABLES[] = {
    {builtin_limits<1>, law_step}, {builtin_limits<2>, law_step}, {builtin_limits<3>, law_step},
    {builtin_limits<4>, law_step}, {builtin_limits<5>, law_step},
};

// Mode 7: the sensor's own table for the current resolution and aspect (operations 25 and 24
// give the step count and the largest magnification, 23 the magnification per step).
using sensor_count_fn = UW (*)(int res_id, UW aspect);
using sensor_table_fn = const UW *(*)(int res_id, UW aspect);
int sensor_res() { return st.setting.still ? static_cast<int>(STILL_RES) : app_pref[PREF_REC_RES]; }
bool sensor_has_tables()
{
    const app_sensor_ops &o = app_sensor_obj.ops;
    return o.dzoom_a && o.dzoom_b && o.dzoom_c;
}
int sensor_limits(dzoom_limits *out)
{
    const app_sensor_ops &o = app_sensor_obj.ops;
    out->steps = reinterpret_cast<sensor_count_fn>(o.dzoom_c)(sensor_res(), st.setting.aspect);
    out->max_mag = reinterpret_cast<sensor_count_fn>(o.dzoom_b)(sensor_res(), st.setting.aspect);
    return 0;
}
int sensor_step(UW step, uint64_t *mag)
{
    const UW *t = reinterpret_cast<sensor_table_fn>(app_sensor_obj.ops.dzoom_a)(sensor_res(), st.setting.aspect);
    if (!t)
        return -1;
    *mag = t[step];
    return 0;
}
constexpr dzoom_table SENSOR_TABLE = {sensor_limits, sensor_step};

UW table_mag(const dzoom_table *t, UW step)
{
    uint64_t m = 0;
    t->step_mag(step, &m);
    return static_cast<UW>(m);
}

// The largest step of a table whose magnification does not exceed mag (searched from step 1
// upwards); the last step when mag exceeds the table's largest.
UW step_for(const dzoom_table *t, const dzoom_limits &lim, UW mag)
{
    if (lim.steps == 0)
        return 0;
    if (mag > lim.max_mag)
        return lim.steps - 1;
    UW s = 1;
    while (s < lim.steps && table_mag(t, s) <= mag)
        s++;
    return s - 1;
}

struct aspect_fix {
    UH vin, picture;
    UW h, v;
};
constexpr aspect_fix ASPECT_FIXES[] = {{APP_ASPECT_3_2, APP_ASPECT_16_9, 0x10000, 0x12f69},
                                       {APP_ASPECT_4_3, APP_ASPECT_16_9, 0x10000, 0x15556}};

int send_factors(UW h, UW v)
{
    const UW f[2] = {h, v};
    return VQP_recorder_cmd(REC_CMD_DZOOM_FACTOR, 0, addr(f));
}

}  // namespace

extern "C" UW app_dzoom_law(UW step)
{
    if (step < LAW_KNEE)
        return static_cast<UW>(0x100000000ull / (65536u - 127u * step));
    uint64_t m = 65536;
    for (UW i = 0; i < step - 245; i++)
        m = (m * 66165u) >> 16;
    return static_cast<UW>(m);
}

extern "C" const dzoom_table *app_dzoom_table_of(UW mode)
{
    if (mode >= 1 && mode <= 5)
        return &TABLES[mode - 1];
    if (mode == DZOOM_MODE_SENSOR)
        return sensor_has_tables() ? &SENSOR_TABLE : nullptr;
    return nullptr;
}

extern "C" int app_dzoom_setting_set_mode(UW mode)
{
    if (!app_sensor_dzoom_supported()) {
        log_printf(DZ "app_dzoom_setting_set_mode: Current sensor doesn't support digital zoom");
        st.setting.mode = DZOOM_MODE_NONE;
    } else {
        st.setting.mode = static_cast<UB>(mode);
    }
    return 0;
}

extern "C" int app_dzoom_setting_set_still(UW still)
{
    st.setting.still = static_cast<UB>(still);
    return 0;
}

extern "C" int app_dzoom_refresh_aspect(void)
{
    if (st.setting.still) {
        const int a = app_sensor_obj.ops.still_aspect
                          ? app_sensor_obj.ops.still_aspect(static_cast<int>(app_photo_get_still_param_b()),
                                                            static_cast<int>(app_photo_get_still_param_a()))
                          : 0;
        st.setting.aspect = static_cast<UW>(a);
    } else {
        const app_video_mode_info *m = app_sensor_get_video_mode_info(app_pref[PREF_REC_RES]);
        st.setting.aspect = m ? m->aspect : 0;
    }
    return 0;
}

extern "C" int app_dzoom_get_setting(dzoom_setting *out)
{
    *out = st.setting;
    return 0;
}
extern "C" UW app_dzoom_get_mode(void) { return st.setting.mode; }
extern "C" UW app_dzoom_get_prev_mode(void) { return st.prev_mode; }
extern "C" UW app_dzoom_get_steps(void) { return st.steps; }

extern "C" int app_dzoom_setup(UW arg)
{
    const UW mode = st.setting.mode;
    // Modes without a table of their own take mode 2's for the first table.
    if (st.prev_mode == DZOOM_NO_MODE) {
        const dzoom_table *t = app_dzoom_table_of(mode);
        if (!t)
            t = &TABLES[1];
        dzoom_limits lim{};
        t->limits(&lim);
        st.steps = static_cast<UH>(lim.steps);
        const int r = app_dzoom_give_table(t);
        st.prev_mode = static_cast<UB>(mode);
        return r;
    }
    if (mode == st.prev_mode && mode != DZOOM_MODE_SENSOR)
        return 0;
    dzoom_status s{};
    int r = app_dzoom_status(&s);
    const dzoom_table *t = app_dzoom_table_of(mode);
    dzoom_limits lim{};
    if (t) {
        r = app_dzoom_give_table(t);
        t->limits(&lim);
    }
    st.steps = static_cast<UH>(lim.steps);
    const bool to_zero = st.prev_mode == DZOOM_MODE_NONE || mode == DZOOM_MODE_NONE;
    UW target = 0;
    if (!to_zero && t && lim.steps && mode != DZOOM_MODE_SENSOR)
        target = step_for(t, lim, s.curr_mag);
    if (arg == 2) {
        r = app_dzoom_jump(target);
    } else {
        const dzoom_jump j = {target, {0, 0}};
        r = img(DZOOM_CMD_PRESTEP, &j);
        if (r < 0) {
            log_printf_color(COLOR_RED,
                             to_zero ? DZ "app_dzoom_setup: switch mode cannot set dzoom prestep, rval %d"
                                     : DZ "app_dzoom_setup: Switch mode cannot set dzoom prestep, rval %d",
                             r);
            return r;
        }
    }
    st.prev_mode = static_cast<UB>(mode);
    return r;
}

extern "C" int app_dzoom_move(UW step, UW speed)
{
    if (st.prev_mode == DZOOM_MODE_NONE || st.lock)
        return 0;
    if (st.steps && step >= st.steps)
        step = st.steps - 1u;
    if (speed < 1 || speed > 5)
        speed = 3;
    dzoom_status s{};
    int r = app_dzoom_status(&s);
    const W cur = s.curr_step;
    const dzoom_move m = {static_cast<UB>(cur < static_cast<W>(step) ? 0 : 1), 0, static_cast<UH>(speed),
                          static_cast<UW>(cur < static_cast<W>(step) ? static_cast<W>(step) - cur : cur - static_cast<W>(step))};
    log_printf_color(COLOR_GREEN, "++++++++++++++++step = %d , dzoom_status.curr_step = %d", static_cast<int>(step),
                     static_cast<int>(cur));
    if (m.distance)
        r = app_dzoom_send_move(&m);
    return r;
}

extern "C" int app_dzoom_jump_mag(UW mag)
{
    dzoom_limits lim{};
    TABLES[0].limits(&lim);
    app_dzoom_jump(step_for(&TABLES[0], lim, mag));
    return 0;
}

extern "C" int app_dzoom_stop(void) { return VQP_img_algo_cmd(DZOOM_CMD_STOP, 0, 0); }

extern "C" int app_dzoom_wait_stop(void)
{
    int r = -1;
    for (int i = 0; i < DZOOM_WAIT_POLLS; i++) {
        dzoom_status s{};
        r = app_dzoom_status(&s);
        if (r >= 0 && !s.moving)
            return r;
        dly_tsk(DZOOM_WAIT_MS);
    }
    log_printf(DZ "app_dzoom_wait_stop: Something wrong in the dzoom stop, abort");
    return r;
}

extern "C" int app_dzoom_reset(int arg)
{
    dzoom_status s{};
    app_dzoom_status(&s);
    const UB res = app_pref[PREF_REC_RES];
    if (s.curr_step != 0 && (arg == -1 || (res >= HFR_FIRST && res <= HFR_LAST) || app_get_vin_dzoom_reset() == 1))
        app_dzoom_jump(0);
    return app_dzoom_wait_stop();
}

extern "C" int app_dzoom_vin_changed(void)
{
    rec_vin_info vin{};
    VQP_sensor_img_cmd(SIMG_CMD_VIN_INFO, 0, addr(&vin));
    if (vin.height == 0) {
        send_factors(DZOOM_ONE, DZOOM_ONE);
        return 0;
    }
    const UW vin_ratio = vin.width * 1000u / vin.height;
    const UW pic = st.setting.aspect;
    UW res_ratio = 0;
    if (pic == APP_ASPECT_3_2)
        res_ratio = 1500;
    else if (pic == APP_ASPECT_4_3)
        res_ratio = 1333;
    else if (pic == APP_ASPECT_16_9)
        res_ratio = 1777;
    else
        log_printf_color(COLOR_BLUE, st.setting.still ? "Don't have this photo res_ratio !" : "Don't have this video res_ratio !");
    const UW ratio16 = static_cast<UW>((static_cast<uint64_t>(vin.width) << 16) / vin.height);
    if (vin_ratio >= res_ratio) {
        log_printf_color(COLOR_BLUE, "app_dzoom_vin_changed: vin_ratio_val >= res_ratio_val, set dzoom factor as default!");
        send_factors(DZOOM_ONE, DZOOM_ONE);
        return static_cast<int>(ratio16);
    }
    UW vin_aspect = st.setting.still ? APP_ASPECT_16_9 : pic;
    if (ratio16 > 98105 && ratio16 - 98105 <= 398)
        vin_aspect = APP_ASPECT_3_2;
    else if (ratio16 > 87183 && ratio16 - 87183 <= 398)
        vin_aspect = APP_ASPECT_4_3;
    if (vin_aspect == pic) {
        send_factors(DZOOM_ONE, DZOOM_ONE);
        return static_cast<int>(ratio16);
    }
    for (const aspect_fix &f : ASPECT_FIXES)
        if (f.vin == vin_aspect && f.picture == pic) {
            send_factors(f.h, f.v);
            return static_cast<int>(ratio16);
        }
    log_printf_color(COLOR_BLUE, "There without fitting data, vin ratio is %x, resolution ratio is %x, param1 = %d, param2 = %d",
                     static_cast<unsigned>(vin_aspect), static_cast<unsigned>(pic), static_cast<int>(DZOOM_ONE),
                     static_cast<int>(DZOOM_ONE));
    send_factors(DZOOM_ONE, DZOOM_ONE);
    return static_cast<int>(ratio16);
}

extern "C" int app_dzoom_lock(UW on)
{
    st.lock = on ? 1 : 0;
    return 0;
}
extern "C" UW app_dzoom_get_lock(void) { return st.lock; }

extern "C" int app_dzoom_status(dzoom_status *out) { return img(DZOOM_CMD_STATUS, out); }
extern "C" int app_dzoom_jump(UW step)
{
    const dzoom_jump j = {step, {0, 0}};
    return img(DZOOM_CMD_JUMP, &j);
}
extern "C" int app_dzoom_give_table(const dzoom_table *table) { return img(DZOOM_CMD_TABLE, table); }
extern "C" int app_dzoom_send_move(const dzoom_move *move) { return img(DZOOM_CMD_MOVE, move); }
extern "C" int app_dzoom_cmd_1030(UW p1) { return VQP_img_algo_cmd(DZOOM_CMD_PASS, p1, 0); }
extern "C" int app_dzoom_get_name(char *out, UW size)
{
    if (!out || size == 0)
        return -1;
    strncpy(out, COMPONENT_NAME, size - 1);
    out[size - 1] = '\0';
    return 0;
}

extern "C" void app_dzoom_reset_state(void) { st = state_rec{}; }
