// The image-processing state the IAV image API and its statistics part share: the architecture
// version, the tile counts and switches of the 3A statistics, the image-processing id and the last
// RGB-to-YUV request.
#pragma once

#include <itron.h>

#include "dsp/idsp_cmds.h"

namespace imgproc {

struct info {
    UB arch[2];            // major, minor as dsp_get_arch_version gives them
    UW af_tile_count;
    UW aaa_info_set;       // 1 once a tile-grid operation got past its checks
    UW awb_tile_count;
    UW ae_tile_count;
    UW aaa_enabled;
    UW imgproc_id;
    UB rgb2yuv[31];        // the last request given to set_rgb_to_yuv_params, before its checks
    UB rgb2yuv_set;        // 1 once there was one
};

struct state {
    UB aaa_on[3];
    UB fast_aaa[8];
    UB aaa_stat_request[AAA_STAT_REQ_SIZE];
};

info &info_get();
state &state_get();
// The encode API's fade reads and applies the colour correction through the RGB-to-YUV request.
void register_cc_hooks();

}  // namespace imgproc
