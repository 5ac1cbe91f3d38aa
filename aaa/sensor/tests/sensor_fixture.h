// The sensor tests: the board as the start-up brings it up (hardware layer image, GPIO, I2C),
// and a VIN register image of the VIN block's 0x40 words in place of the IAV layer's.
#pragma once

#include <cstring>
#include <string>

#include "board_fixture.h"
#include "aaa/sensor.h"
#include "aaa/vin_if.h"
#include "peripheral/idc.h"

namespace sensortest {

inline UH g_vin_image[0x40];
inline unsigned g_vin_writes;
inline int image_write(UW i, UH v) {
    if (i >= 0x40) return -1;
    g_vin_image[i] = v;
    g_vin_writes++;
    return 0;
}
inline UH image_read(UW i) { return i < 0x40 ? g_vin_image[i] : 0; }

class Sensor : public periphtest::Periph {
protected:
    void run_sensor(std::function<void()> body) {
        run([body] {
            periphtest::board_init();
            ASSERT_EQ(idc_init(), 0);
            std::memset(g_vin_image, 0, sizeof g_vin_image);
            g_vin_writes = 0;
            const vin_reg_ops ops = {image_write, image_read};
            ASSERT_EQ(vin_set_reg_ops(&ops), 0);
            body();
            sensor_release_driver(0);
            sensor_release_driver(1);
        });
    }
    std::string text() { return periphtest::console_text(*console); }
};

}  // namespace sensortest
