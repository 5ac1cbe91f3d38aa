// The movie pipe the recorder's tests record with against the DSP model: one H.264 stream (M 3,
// N 15, 2 Mbit/s, 30 fps) in bit-stream mode 1 with its rings, no monitors, the default start
// record; the sound settings are the test's.
#pragma once

#include "recorder/rec_movie.h"
#include "recorder/rec_vpipe.h"
#include "zq4/dsp_bits.h"

namespace rectest {

inline rec_movie_pipe movie_pipe(UB av_type, UB interval = 0)
{
    rec_movie_pipe p{};
    p.bitstream_mode = 1;
    p.av_type = av_type;
    p.interval = interval;
    p.pipe = 1;
    p.monitor[0] = p.monitor[1] = -1;
    p.bs_size = 32 * 16384;
    p.desc_size = 256 * BITS_INFO_SIZE;
    rec_h264_config &c = p.cfg[0];
    rec_h264_default_config(&c);
    const rec_gop_setting gop = {0, 3, 15, 15, 0};
    rec_set_gop(&gop, &c);
    c.average_bitrate = 2000000;
    c.driver_words[0] = 30;
    c.driver_words[1] = 1;
    c.field_enc = 1;
    c.vin_rate = 30;
    c.frame_rate = 30;
    rec_start_record_default(&p.start[0]);
    return p;
}

}  // namespace rectest
