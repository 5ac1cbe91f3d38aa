// The video 3A result record and the multi-channel switches (one of each), and the 3A store's
// entries the AE publishes through: a channel's exposure lands in the store and in the frame's
// result record with its changed flag, which the 3A frame handler hands to the exposure module;
// the still ratio scale the exposure program chooses goes to the adjustment.
#include "aaa/aaa_frame.h"

#include "aaa/aaa_store.h"
#include "aaa/adj.h"
#include "ae_store.h"

namespace {
// White balance starts neutral until the AWB writes its gains.
aaa_frame_state frame_state = {0, {0, 0}, 0, {{AAA_GAIN_ONE, AAA_GAIN_ONE, AAA_GAIN_ONE}, {AAA_GAIN_ONE, AAA_GAIN_ONE, AAA_GAIN_ONE}},
                               0, {0, 0}, 0, {}};
aaa_frame_switches switches;
UB flicker_mode;

int put_exposure(UW ch, int mode, const ae_exp_record *rec)
{
    if (ch > 1 || !rec) return -1;
    img_aaa_set_video_exposure(ch, rec);
    frame_state.exp[ch] = *rec;
    frame_state.exp_changed[ch] = 1;
    (void)mode;
    return 0;
}

int set_flicker_mode(UB mode)
{
    flicker_mode = mode;
    return 0;
}

int set_still_scale(UB scale)
{
    adj_set_scale(1, scale);
    return 0;
}

int still_scale_on() { return G_adj_state.still_scale_on ? 1 : 0; }
}  // namespace

extern "C" aaa_frame_state *aaa_frame_state_get(void) { return &frame_state; }
extern "C" aaa_frame_switches *aaa_frame_switches_get(void) { return &switches; }
extern "C" UB aaa_flicker_mode(void) { return flicker_mode; }

extern "C" void aaa_frame_store_register(void)
{
    static const ae_store_ops ops = {put_exposure, set_flicker_mode, set_still_scale, still_scale_on};
    ae_store_register(&ops);
}
