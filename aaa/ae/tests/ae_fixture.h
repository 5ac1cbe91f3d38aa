// Fixture of the exposure-arithmetic tests: a fresh kernel with the print layer, the OV4689
// driver selected on channel 0, and the image-algorithm task's answers scripted from the
// driver's own capabilities (the image-algorithm core answers these queries on the camera).
#pragma once

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "aaa/ae.h"
#include "aaa/ov4689.h"
#include "aaa/sensor.h"
#include "core_fixture.h"
#include "dsp_fixture.h"
#include "mwsys/registry.h"
#include "testsupport/mw_fakes.h"

namespace aetest {

using testsupport::img_algo_fake;

struct sensor_answers {
    UH main_fps = 30, sensor_fps = 30;
    UB binning = 0;
    int special = 0;
};

class Ae : public coretest::Core {
protected:
    sensor_answers ans;

    // Runs body in a task with the OV4689 selected and the queries answered.
    void run_ae(std::function<void()> body)
    {
        start([this, body] {
            mw_registry_reset();
            img_algo_fake::get().install();
            ASSERT_EQ(sensor_select_driver(0, "ov4689"), 0);
            script();
            ae_global_reset();
            body();
            sensor_release_driver(0);
        });
        for (int i = 0; i < 1000 && !coretest::body_done(); i++)
            run_ms(10);
    }

    // The queries the AE makes, answered from the driver's capabilities and the test's rates.
    void script()
    {
        sensor_capabilities cap{};
        ASSERT_EQ(sensor_cfg_get(0, SENSOR_CMD_CFG_GET_CAPABILITIES, nullptr, &cap), 0);
        ae_shutter_info si{};
        si.shutter_entries = static_cast<UH>(cap.shutter_entries);
        si.shutter_steps = cap.shutter_steps;
        si.shutter_ref = static_cast<UH>(cap.shutter_1_30 - 116);   // 1/16 s = 1/30 s less 116/128 stop
        si.shutter_1_30 = cap.shutter_1_30;
        si.shutter_1_25 = cap.shutter_1_25;
        si.gain_steps = cap.gain_steps;
        si.gain_unity = cap.gain_unity;
        img_algo_fake &f = img_algo_fake::get();
        f.answer(IMG_Q_SHUTTER_INFO, 0, &si, sizeof si, 1);
        const ae_step_info st = {cap.shutter_steps, 0, 0, 0};
        f.answer(IMG_Q_STEP_INFO, 0, &st, sizeof st, 1);
        answer_rates();
    }
    void answer_rates()
    {
        const ae_frame_status fs = {ans.main_fps, ans.sensor_fps, ans.binning, {0, 0, 0}};
        img_algo_fake::get().answer(IMG_Q_FRAME_STATUS, 0, &fs, sizeof fs, 1);
        img_algo_fake::get().answer(IMG_Q_SENSOR_FLAG, ans.special);
    }
};

inline std::string source_dir()
{
    const char *s = std::getenv("ZQ4_SOURCE_DIR");
    return s ? s : ".";
}

}  // namespace aetest
