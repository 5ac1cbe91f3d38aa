// The photo commands (0x4100-0x4104): the photo live view, the processing set-up, the capture
// from the sensor or from memory, and the stop. Beside filling the record each sets the VDSP
// command period from the intervals it carries (ticks of the audio clock) and, outside the
// default configuration, switches the VDSP service's command-protection mode by how its post was
// taken.
//
// Requests are command bodies from the command's byte 4 on, as in cmd_sys.h.
#pragma once

#include "dsp/dsp_cmd.h"

#ifdef __cplusplus
extern "C" {
#endif

// Refused (-1, nothing posted) when vin_fps_denom or the frame rate is 0, or when an interval is
// given while the audio clock frequency is unknown (0).
int dsp_photo_live_view(const void *req);           // 76 bytes
int dsp_photo_processing_setup(const void *req);    // 60 bytes
int dsp_photo_capture_from_vin(const void *req);    // 76 bytes
int dsp_photo_capture_from_mem(const void *req);    // 64 bytes
int dsp_photo_capture_stop(const void *req);        // 12 bytes

// The theme layer's reset of its pending update flags while a raw-JPEG capture is busy; the
// theme layer registers it at its start (until then nothing is pending and nothing is reset).
void dsp_photo_set_theme_reset(void (*reset)(void));

#ifdef __cplusplus
}

extern const dsp_cmd_layout dsp_layout_photo_live_view;
extern const dsp_cmd_layout dsp_layout_photo_processing_setup;
extern const dsp_cmd_layout dsp_layout_photo_capture_from_vin;
extern const dsp_cmd_layout dsp_layout_photo_capture_from_mem;
extern const dsp_cmd_layout dsp_layout_photo_capture_stop;

// The fields of a photo command that the VIN configuration fills (its own place in each
// command), and the field whose zero clears the vskip ones.
struct dsp_photo_vin_fields {
    const dsp_field &w, &h, &addr, &size;
    const dsp_field &vskip_w, &vskip_h, &vskip_addr, &vskip_size;
    const dsp_field &vskip_gate;
};
extern const dsp_photo_vin_fields dsp_photo_live_view_vin;        // gate: vskip
extern const dsp_photo_vin_fields dsp_photo_capture_from_vin_vin; // gate: vskip_vin_w
#endif
