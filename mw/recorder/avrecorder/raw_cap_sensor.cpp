// Raw capture's sensor calls on the sensor layer (aaa/sensor.h): what raw capture asks of the
// sensor, in its own words, turned into the sensor layer's wrappers and records. These are the
// calls raw capture makes when no other sensor operations are registered.
//
// The settings go by command group: a gain to `sensor_gain_set` ({index, exposure 1}), a shutter
// to `sensor_eshr_set` ({index, type}: a rolling-shutter exposure is the driver's normal type, a
// mechanical-shutter one its global-reset type), and the configuration group to `sensor_cfg_set`.
// The configuration group's still mode {mode, gain index, shutter index} is the still's sensor
// mode and exposure: the driver's command of that number takes a mode-switch script, so the
// still mode goes to it as the script of a one-stage mode change to that mode, made without the
// full initialisation (the sensor stops, takes the mode's registers and restarts) and with the
// still's gain and shutter (a shutter that may stretch the frame). The mode group's step after it
// (the mode switch, with the stage event raw capture gives: 1, timer mode) runs the script.
//
// The queries answer from the driver's own records: the current mode and the aspect code from
// its status, the frame timing from its status (frame length, capture window, row time), the
// exposure of a shutter index from its translated shutter (the time in 1/512 us). The sensor's
// delays and training frames are questions the driver's records do not answer: "cannot tell".
#include <aaa/sensor.h>
#include <core/print.h>

#include "recorder/raw_cap.h"
#include "recorder/raw_cap_shot.h"

namespace {

constexpr UW SH_MODE_RSH = 1, SH_MODE_MSH = 2;   // raw capture's shutter modes
constexpr int CANNOT_TELL = -1;
// The driver's short mode change whose shutter may stretch the frame (a long still exposure).
constexpr UW STILL_SWITCH_KIND = 1;

int status_of(UW ch, sensor_status *st) { return sensor_cfg_get(ch, SENSOR_CMD_CFG_GET_STATUS, nullptr, st); }

int gain(UW ch, UW index)
{
    const sensor_gain_rec g = {index, 0, 0};
    return sensor_gain_set(ch, SENSOR_CMD_GAIN_SET_LEVEL_IDX, &g);
}

int shutter(UW ch, UW index, UW mode)
{
    const sensor_shutter_rec s = {index, mode == SH_MODE_MSH ? SENSOR_SHUTTER_GRR : SENSOR_SHUTTER_NORMAL, 0, 0};
    return sensor_eshr_set(ch, SENSOR_CMD_ESHR_SET_SPEED_IDX, &s);
}

// The still's mode change as the driver's mode-switch script (run by the next mode switch).
int still_mode(UW ch, UW mode, UW gain_idx, UW shutter_idx)
{
    sensor_mode_switch_script s{};
    s.total_stages = 1;
    s.staged = 0;
    s.flags = SENSOR_SWITCH_MODE;
    s.target_mode = static_cast<INT>(mode);
    s.gain_idx = gain_idx;
    s.shutter_idx = shutter_idx;
    s.init_kind = STILL_SWITCH_KIND;
    return sensor_cfg_set(ch, SENSOR_CMD_CFG_SET_MODE_SWITCH_SCRIPT, &s);
}

int set(UW ch, UW cmd, const UW *w, UW n)
{
    const UW word0 = n > 0 ? w[0] : 0;
    switch (SENSOR_CMD_GROUP(cmd)) {
    case SENSOR_GRP_GAIN:
        return n >= 1 ? gain(ch, word0) : -1;
    case SENSOR_GRP_ESHR:
        return n >= 1 ? shutter(ch, word0, n >= 2 ? w[1] : SH_MODE_RSH) : -1;
    case SENSOR_GRP_CFG:
        if (cmd == SENSOR_CFG_STILL_MODE)
            return n >= 3 ? still_mode(ch, w[0], w[1], w[2]) : -1;
        {
            UW rec[4] = {};
            for (UW i = 0; i < n && i < 4; i++)
                rec[i] = w[i];
            return sensor_cfg_set(ch, cmd, rec);
        }
    case SENSOR_GRP_MODE:
        if (cmd != SENSOR_SET_MODE || n < 1) {
            log_printf("[raw_cap] sensor mode step 0x%x has no stage event", static_cast<unsigned>(cmd));
            return -1;
        }
        return sensor_mode_set(ch, SENSOR_CMD_MODE_SWITCH, &word0);
    default:
        log_printf("[raw_cap] sensor setting 0x%x has no group to go to", static_cast<unsigned>(cmd));
        return -1;
    }
}

int dev_get(UW ch, UW cmd, void *out)
{
    if (cmd != SENSOR_DEV_REFLECTION)
        return CANNOT_TELL;
    sensor_reflection_timing rt{};
    const int r = sensor_dev_get(ch, SENSOR_CMD_GET_REFLECTION_TIMING, nullptr, &rt);
    if (r >= 0)
        *static_cast<sensor_reflection_timing *>(out) = rt;
    return r;
}

int dev_set(UW ch, UW cmd, UW value) { return sensor_dev_set(ch, cmd, &value); }

int cfg_get(UW ch, UW cmd, UW in, UW *out)
{
    sensor_status st{};
    switch (cmd) {
    case SENSOR_CFG_MODE:
        if (status_of(ch, &st) < 0)
            return CANNOT_TELL;
        *out = static_cast<UW>(st.mode);
        return 0;
    case SENSOR_CFG_STATUS:
        if (status_of(ch, &st) < 0)
            return CANNOT_TELL;
        *out = st.aspect;
        return 0;
    case SENSOR_CFG_TIMING: {
        // The record's address came through the out word.
        if (status_of(ch, &st) < 0 || !st.row_time_ns)
            return CANNOT_TELL;
        raw_cap_frame_timing *t = reinterpret_cast<raw_cap_frame_timing *>(out);
        t->frame_lines = st.frame_length_lines;
        t->active_lines = st.window.cap_height;
        t->offset_lines = 0;
        t->start_line = st.window.cap_y;
        t->line_ns = st.row_time_ns;
        return 0;
    }
    case SENSOR_CFG_EXPOSURE: {
        sensor_translated_shutter ts{};
        if (sensor_cfg_get(ch, SENSOR_CMD_GET_TRANSLATED_ESHR_SPEED, &in, &ts) < 0)
            return CANNOT_TELL;
        // Below the switch index the value is in 1/512 us, from it in 1/32 us.
        *out = static_cast<int>(in) < RAW_CAP_SHIFT_INDEX ? ts.time : ts.time >> (RAW_CAP_SHIFT_LOW - RAW_CAP_SHIFT_HIGH);
        return 0;
    }
    default: return CANNOT_TELL;
    }
}

}  // namespace

// Constant-initialised, so that the defaults hold before any start-up code runs.
extern const raw_cap_sensor_ops raw_cap_sensor_layer = {.cfg_get = cfg_get, .dev_set = dev_set};
extern const raw_cap_sensor_more_ops raw_cap_sensor_layer_more = {.dev_get = dev_get, .set = set};

const raw_cap_sensor_ops *raw_cap_sensor_layer_ops(void) { return &raw_cap_sensor_layer; }

const raw_cap_sensor_more_ops *raw_cap_sensor_layer_more_ops(void) { return &raw_cap_sensor_layer_more; }
