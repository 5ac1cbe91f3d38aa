// The state the IAV video encode API keeps between its calls, shared by its files.
#pragma once

#include <itron.h>

struct iav_enc_state {
    // encode set-up record
    UB interval_capture = 0, interval_pending = 0;
    UB fade_dir = 0;            // running fade: 0 none, 1 in, 2 out
    UB fade_enabled = 0, fade_running = 0;
    UH vin_divisor = 0;
    UH fade_step = 0, fade_steps = 0;
    UW gain_table = 0;          // 128 uint16 gains in DRAM, or 0
    float table_step = 0;
    UW video_obj = 0;
    UW start_time = 0;
    // video configuration record
    UB cavlc_stream = 0xff, still_frame_rate = 0, last_fade_dir = 0, stream_count = 0;
    UH frame_rate_code = 0;
    UH repeat_divisor = 1;      // the sensor's repeat-frame divisor
    UW frame_skip = 0;          // frames skipped per step (the frame-rate division)
    // fade records
    UH fade_in_duration = 0, fade_out_duration = 0;
    UB fade_white = 0;
    UH fade_in_gain = 0, fade_out_gain = 1024;
    UB cc_saved[31] = {}, cc_work[31] = {};
};

iav_enc_state &iav_enc_st();
// The saved colour correction applied again (the picture's own, after a fade).
void iav_fade_restore();
