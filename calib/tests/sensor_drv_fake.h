// A sensor driver for the calibration tests, selected on channel 0 in place of the board's: its
// status gives the Bayer order of the test and a readout window 40 pixels from the left of a
// 500-pixel row, 320 wide, its capabilities a unity gain index of 200 and 32 index steps per
// 6 dB; what the calibration hands the driver's set operation is recorded.
#pragma once

#include <stdio.h>
#include <string.h>

#include <utility>
#include <vector>

#include "aaa/sensor.h"

namespace caltest {

struct sensor_drv_fake {
    int bayer = 0;
    std::vector<std::pair<UW, std::vector<UB>>> sets;   // (command, the 12-byte record it was given)

    static sensor_drv_fake &get()
    {
        static sensor_drv_fake f;
        return f;
    }
    static int cfg_get(const sensor_drv *, UW, UW cmd, const void *, void *out)
    {
        if (cmd == SENSOR_CMD_CFG_GET_CAPABILITIES) {   // gain index 200 at unity, 32 steps per 6 dB
            sensor_capabilities *c = static_cast<sensor_capabilities *>(out);
            *c = sensor_capabilities{};
            c->gain_unity = 200, c->gain_steps = 32;
            return 0;
        }
        if (cmd != SENSOR_CMD_CFG_GET_STATUS) return SENSOR_ERR_UNSUPPORTED;
        sensor_status *st = static_cast<sensor_status *>(out);
        *st = sensor_status{};
        st->bayer = UW(get().bayer);
        st->window.cap_x = 40, st->window.cap_width = 320, st->window.max_src_width = 500;
        return 0;
    }
    static int cfg_set(const sensor_drv *, UW, UW cmd, const void *in, void *)
    {
        const UB *b = static_cast<const UB *>(in);
        get().sets.push_back({cmd, b ? std::vector<UB>(b, b + 12) : std::vector<UB>{}});
        return 0;
    }
    static const sensor_drv *driver()
    {
        static sensor_drv d = [] {
            sensor_drv v{};
            snprintf(v.name, sizeof v.name, "calfake");
            v.cfg_get = cfg_get;
            v.cfg_set = cfg_set;
            return v;
        }();
        return &d;
    }
    // Selects the fake on channel 0 (from a firmware task); off() gives the board's list back.
    void on(int bayer_order)
    {
        bayer = bayer_order;
        sets.clear();
        sensor_get_drv_list()->drv[1] = driver();
        sensor_select_driver(0, "calfake");
    }
    void off()
    {
        sensor_release_driver(0);
        sensor_get_drv_list()->drv[1] = nullptr;
    }
};

}  // namespace caltest
