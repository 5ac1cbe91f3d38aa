// The video 3A result record and the multi-channel switches (one of each).
#include "aaa/aaa_frame.h"

namespace {
aaa_frame_state frame_state;
aaa_frame_switches switches;
}  // namespace

extern "C" aaa_frame_state *aaa_frame_state_get(void) { return &frame_state; }
extern "C" aaa_frame_switches *aaa_frame_switches_get(void) { return &switches; }
