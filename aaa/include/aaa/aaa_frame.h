// The video 3A result record of a frame (filled by the 3A process and the algorithms, read and
// cleared by the 3A frame handler) and the multi-channel switches the frame handler and the
// exposure module follow.
#pragma once

#include <itron.h>

#include "aaa/aaa_store.h"

#ifdef __cplusplus
extern "C" {
#endif

// The recorder's slow-shutter up-sampling notice {enable, ratio}: the DSP encodes each captured
// picture ratio times so that the stream keeps its rate.
#define AAA_REC_SS_UPSAMPLE 0xba001061u

typedef struct aaa_frame_state {
    UB result;            // set by the 3A process (1, 2: the still pre-capture phases)
    UB wb_changed[2];     // per channel
    UB pad0;
    aaa_wb_gain wb[2];    // per channel, 4096 = 1.0
    UB spare_changed;
    UB exp_changed[2];    // per channel
    UB pad1;
    ae_exp_record exp[2]; // per channel: the AE's exposure index record
} aaa_frame_state;

typedef struct aaa_frame_switches {
    UB multi_ae;            // a second sensor channel has its own AE
    UB swa;                 // a second processing path shares channel 0's exposure
    UB vhdr;                // video HDR
    UB vin_change_pending;  // from the video input's loss until the exposure was re-sent
} aaa_frame_switches;

aaa_frame_state *aaa_frame_state_get(void);
aaa_frame_switches *aaa_frame_switches_get(void);
// Registers the store entries the AE publishes its exposure and flicker mode through.
void aaa_frame_store_register(void);
UB aaa_flicker_mode(void);   // 1 60 Hz, 2 50 Hz, 0 none yet

#ifdef __cplusplus
}
#endif
