// The playback snapshot's recorder control (plyr_snapshot.cpp): the state transition and message
// handler of the playback-photo recorder's pipe, registered with the recorder as its flow control.
#pragma once

#include <itron.h>

constexpr UW PBSNAP_STATE_CAPTURE = 5;
constexpr UW PBSNAP_FLAG_RELEASE = 0x10000u;   // release the state-machine flag 0x2000 at the end
constexpr UW PBSNAP_FLAG_QUIET = 0x80000u;     // post no state message

extern "C" {
// Target state 5 (capture) from idle only; 0, or -1 with the state unchanged. Unless quiet, the
// state is posted (0xba000000 + state) whatever the result.
int plyrphotorec_transit(UW target, UW flags, UW n);
// The pipe's messages: start (0x40010001: state in bits 0-15, flags in 16-23), the DSP's capture
// end, storage full, stop (0xba001026) and stream error; -1 for others.
int plyrphotorec_handler(UW msg, UW param, UW n);
// Makes the handler the playback-photo recorder's flow control.
void plyr_snapshot_register(void);
}
