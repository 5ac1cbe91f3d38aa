// The scripted application's AV recorder pipe for the recording tests: the AV recorder
// registered with the framework, one pipe created, its first stream H.264 (M 3, N 15, an IDR each
// GOP) at the given size, bit rate and frame-rate code, bit-stream mode 1.
#pragma once

#include <gtest/gtest.h>

#include "recorder/av_recorder.h"
#include "testsupport/rec_app.h"

namespace rectest {

inline void av_pipe_up(UW width, UW height, UW bit_rate, UW rate, UW ring_bytes)
{
    INT av = -1, pipe = -1;
    testsupport::rec_app &app = testsupport::rec_app::get();
    ASSERT_EQ(app.cmd(REC_CMD_REGISTER, static_cast<UW>(reinterpret_cast<uintptr_t>(&av_recorder_impl_ops)),
                      static_cast<UW>(reinterpret_cast<uintptr_t>(&av))),
              0);
    ASSERT_EQ(app.cmd(REC_CMD_CREATE, static_cast<UW>(av), static_cast<UW>(reinterpret_cast<uintptr_t>(&pipe))), 0);
    ASSERT_EQ(pipe, 1);
    av_instance &in = G_av_recorder.instances[0];
    *in.stream[0] = av_stream_cfg{};
    in.stream[0]->type = 1;
    in.stream[0]->gop_m = 3;
    in.stream[0]->gop_n = 15;
    in.stream[0]->gop_idr = 15;
    in.stream[0]->bit_rate = bit_rate;
    in.stream[0]->width = width;
    in.stream[0]->height = height;
    in.stream[0]->frame_rate = rate;
    in.video_bitstream_mode = 1;
    in.video_bs_size = ring_bytes;
}

}  // namespace rectest
