// Sensor-image command codes (0xb6001xxx, served by the "ZELV_IS2" sensor-image manager through
// VQP_sensor_img_cmd) that the 3A sends.
#pragma once

#include <itron.h>

#define IS2_CMD(n) (0xb6001000u + (n))
enum is2_cmd_code : UW {
    IS2_CMD_VIN_STATUS = IS2_CMD(0x010),
    IS2_CMD_WB_GAIN_SET = IS2_CMD(0x10e),   // (path id, idsp_wb_gain *)
    IS2_CMD_WB_GAIN_GET = IS2_CMD(0x10f),
};
