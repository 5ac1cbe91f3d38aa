// The image library's still-capture set-up as the recorder's still flows call it: the capture's
// picture object, count and geometry and the raw-capture status block the DSP writes. Registered
// at start-up; without it the call fails with "rec_still_cap_setup not built".
#pragma once

#include <itron.h>

struct rec_still_setup_req {
    UW pic_obj;      // the picture IAV object the JPEGs go into
    UW count;        // raws to capture
    UH main_w, main_h;
    UH scr_w, scr_h, scr_act_w, scr_act_h;
    UH thm_w, thm_h, thm_act_w, thm_act_h;
    UW raw_status;   // the raw-capture monitor's status block (0: none)
    UW raw_buf;      // the buffer the raws go into, one after another (0: the DSP's own)
    UB iso_mode;     // the still processing: 0 none, 1 high ISO, 2 low ISO, 6 mid ISO
};
typedef int (*rec_still_setup_fn)(const rec_still_setup_req *req);
void rec_still_setup_register(rec_still_setup_fn fn);
// The registered set-up's result (negative when it failed).
int rec_still_cap_setup(const rec_still_setup_req *req);
