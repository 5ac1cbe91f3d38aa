// Models of the still capture's devices on the virtual clock, for raw capture's tests: the sensor
// (its delays, exposure values, training frames and reflection timing, any query able to answer
// "cannot tell"), the lens with its iris and mechanical shutter (a latency in polls, or "never
// ready"), and the flash (the 22-byte configuration, an LED type, a pulse-width table). Every call
// is recorded in one trace with the virtual time and whether timer 3's interrupt line 14 was
// masked at that moment, so that a test can check order, values and timing together.
//
// Header-only; the test links fw_recorder, zq_soc and the kernel.
#pragma once

#include <stdint.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "peripheral/irq.h"
#include "recorder/raw_cap.h"
#include "recorder/raw_cap_shot.h"
#include "soc/clock.h"
#include "soc/gpio.h"

namespace testsupport {

struct still_call {
    std::string what;   // "dev", "set", "cfg", "fire", "led", "msh_move", "iris", ...
    UW cmd;
    std::vector<UW> v;
    soc::sim_time at;
    bool line14_masked;
};

class still_models {
public:
    static still_models &get()
    {
        static still_models m;
        return m;
    }

    // Registers every model with raw capture, forgetting the trace and restoring the defaults.
    void install()
    {
        *this = still_models{};
        raw_cap_sensor_register(&sensor_ops);
        raw_cap_sensor_more_register(&sensor_more_ops);
        raw_cap_lens_register(&lens_ops);
        raw_cap_lens_more_register(&lens_more_ops);
        raw_cap_flash_register(&flash_ops);
        raw_cap_flash_more_register(&flash_more_ops);
    }
    static void uninstall()
    {
        raw_cap_sensor_register(nullptr);
        raw_cap_sensor_more_register(nullptr);
        raw_cap_lens_register(nullptr);
        raw_cap_lens_more_register(nullptr);
        raw_cap_flash_register(nullptr);
        raw_cap_flash_more_register(nullptr);
    }

    std::vector<still_call> of(const std::string &what) const
    {
        std::vector<still_call> r;
        for (const still_call &c : trace)
            if (c.what == what) r.push_back(c);
        return r;
    }
    // The index of the first (what, cmd[, first word]) at or after `from`, or -1.
    int index_of(const std::string &what, UW cmd, size_t from = 0, long first = -1) const
    {
        for (size_t i = from; i < trace.size(); i++)
            if (trace[i].what == what && trace[i].cmd == cmd &&
                (first < 0 || (!trace[i].v.empty() && trace[i].v[0] == UW(first))))
                return int(i);
        return -1;
    }

    // Sensor: the delays by index (-1: cannot tell), the exposure value for every shutter index,
    // the training frames (-1: cannot tell), the reflection timing's type and no-vsync flag.
    std::map<UW, long> delay_us = {{SENSOR_DLY_STROBE_PRE, 100}, {SENSOR_DLY_EXP_START, 0}, {SENSOR_DLY_SSG, 200},
                                   {SENSOR_DLY_READOUT, 300},    {SENSOR_DLY_NORMAL_FRAME, 33}, {SENSOR_DLY_READOUT_TIME, 20000}};
    UW exposure_value = 10000u << 9;   // 10 ms below shutter index 2048
    long training = 0;
    UB refl_type = 1, no_vsync_wait = 1;
    // Lens: shutter and iris polls answering "busy" (-1 for ever), the shutter's delay, the caps.
    int shutter_busy = 0, iris_busy = 0;
    UW msh_delay = 500, msh_min = 50;
    UB lens_caps = 0;
    // Flash.
    raw_cap_flash_cfg cfg = [] {
        raw_cap_flash_cfg c{};
        c.gpio = RAW_CAP_NO_GPIO;
        c.trig_style = FLASH_TRIG_PULSE;
        return c;
    }();
    bool width_table = false;   // false: the driver has no table (the strength is a width in us)
    int strobe_gpio = -1;       // the GPIO the sensor's strobe output drives (-1 none)

    std::vector<still_call> trace;

private:
    void add(const char *what, UW cmd, std::vector<UW> v)
    {
        trace.push_back({what, cmd, std::move(v), soc::now(), (irq_vic_enabled(0) & (1u << RAW_CAP_TIMER3_LINE)) == 0});
    }
    static bool busy(int &n) { return n < 0 || n-- > 0; }

    static int cfg_get(UW ch, UW cmd, UW in, UW *out)
    {
        still_models &m = get();
        m.add("cfg", cmd, {in});
        switch (cmd) {
        case SENSOR_CFG_EXPOSURE: *out = m.exposure_value; return 0;
        case SENSOR_CFG_DELAY: {
            const auto it = m.delay_us.find(in);
            if (it == m.delay_us.end() || it->second < 0) return -1;
            *out = UW(it->second);
            return 0;
        }
        case SENSOR_CFG_TRAINING:
            if (m.training < 0) return -1;
            *out = UW(m.training);
            return 0;
        case SENSOR_CFG_MODE: *out = 7; return 0;
        default: return -1;
        }
    }
    static int dev_set(UW ch, UW cmd, UW value)
    {
        still_models &m = get();
        m.add("dev", cmd, {value});
        // A sensor that drives the flash's GPIO with its strobe output raises it as the stream starts.
        if (cmd == SENSOR_DEV_RELEASE_STREAM && m.strobe_gpio >= 0) soc::gpio_set_input(unsigned(m.strobe_gpio), true);
        return 0;
    }
    static int dev_get(UW ch, UW cmd, void *out)
    {
        still_models &m = get();
        m.add("devget", cmd, {});
        if (cmd != SENSOR_DEV_REFLECTION) return -1;
        UB *b = static_cast<UB *>(out);
        b[0] = m.refl_type;
        b[1] = m.no_vsync_wait;
        return 0;
    }
    static int set(UW ch, UW cmd, const UW *w, UW n)
    {
        get().add("set", cmd, std::vector<UW>(w, w + n));
        return 0;
    }
    static int caps(UB *c)
    {
        *c = get().lens_caps;
        return 0;
    }
    static int msh_status(raw_cap_msh_status *o)
    {
        o->state = busy(get().shutter_busy) ? 1 : MSH_STATE_READY;
        return 0;
    }
    static int msh_move(int st)
    {
        get().add("msh_move", UW(st), {});
        return 0;
    }
    static int iris_status(raw_cap_iris_status *o)
    {
        o->moving = busy(get().iris_busy) ? 1 : 0;
        return 0;
    }
    static int iris_set(H i)
    {
        get().add("iris", UW(i), {});
        return 0;
    }
    static int focal(UW *f)
    {
        *f = 686;
        return 0;
    }
    static int msh_dly(H, UW *d, UW *m)
    {
        *d = get().msh_delay;
        *m = get().msh_min;
        return 0;
    }
    static int fire(int on)
    {
        get().add("fire", UW(on), {});
        return 0;
    }
    static int led(int on)
    {
        get().add("led", UW(on), {});
        return 0;
    }
    static int init() { return 0; }
    static int get_cfg(raw_cap_flash_cfg *o)
    {
        *o = get().cfg;
        return 0;
    }
    static int width(UW strength, UW *us)
    {
        get().add("width", strength, {});
        if (!get().width_table) return -1;
        *us = strength * 2;
        return 0;
    }
    static int strength(UW v, UW unit)
    {
        get().add("strength", v, {unit});
        return 0;
    }
    static int trig_off() { return 0; }
    static int charge(int on)
    {
        get().add("charge", UW(on), {});
        return 0;
    }

    static constexpr raw_cap_sensor_ops sensor_ops = {.cfg_get = cfg_get, .dev_set = dev_set};
    static constexpr raw_cap_sensor_more_ops sensor_more_ops = {.dev_get = dev_get, .set = set};
    static constexpr raw_cap_lens_ops lens_ops = {
        .capabilities = caps, .mshutter_status = msh_status, .mshutter_move = msh_move,
        .iris_status = iris_status, .iris_set_index = iris_set,
    };
    static constexpr raw_cap_lens_more_ops lens_more_ops = {.focal_length = focal, .mshutter_delay = msh_dly};
    static constexpr raw_cap_flash_ops flash_ops = {.fire = fire, .set_led = led};
    static constexpr raw_cap_flash_more_ops flash_more_ops = {
        .init = init, .get_cfg = get_cfg, .pulse_width = width, .set_strength = strength,
        .trigger_off = trig_off, .charge = charge,
    };
};

}  // namespace testsupport
