// The EXIF muxer's control record (one for the module).
#pragma once

#include <itron.h>
#include <stdint.h>

namespace exif {

struct mux_ctrl {
    uint8_t initialised = 0;
    uint8_t max_instances = 2;
    uint8_t byte_order = 1;
    uint8_t save_yuv = 0, save_raw = 0;
    ID mutex = 0;
    uint32_t iptc_size = 0;
    uint8_t maker_version[2] = {0x00, 0x01};
    uint8_t iptc_present = 0;
    uint8_t iso_rounding = 0, flash_mask = 0;
    uint8_t screennail_mode = 1, thm_mode = 0, companion_jpeg = 0, fpxr_name_style = 0;
    void *instances = nullptr;
};
extern mux_ctrl ctrl;

}  // namespace exif
