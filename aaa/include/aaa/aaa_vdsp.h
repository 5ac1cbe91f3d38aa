// The 3A frame handler: the image-algorithm task calls img_vdsp_handler once for every VDSP event.
// By the image-pipeline mode it runs the video 3A step (statistics, the registered 3A process,
// the exposure module's request and its ticks around the start-of-frame wait, the white-balance
// gains), the still pre-capture 3A, or passes the frame. All of it runs in the image-algorithm task.
#pragma once

#include <itron.h>

#include "aaa/aaa_frame.h"

#ifdef __cplusplus
extern "C" {
#endif

// The 3A process the application registers: called with the video and the still 3A result
// records once per 3A frame.
typedef int (*aaa_process_fn)(aaa_frame_state *video, void *still);
typedef void (*aaa_sof_wait_fn)(void);

// 0, or -1 when the frame is passed over for a lock or missing statistics.
int img_vdsp_handler(UW event_id);
int img_aaa_video_step(void);
int img_aaa_stat_step(void);
int img_aaa_process_stat_once(void);

void aaa_vdsp_set_process(aaa_process_fn fn);
// The start-of-frame wait (null: the image-algorithm core's, after the last VDSP or VIN event).
void aaa_vdsp_set_sof_wait(aaa_sof_wait_fn fn);
// The handler lock: an event of the shared event pool (-1 none); another task that holds it keeps
// 3A off.
void aaa_vdsp_set_lock(W index);
W aaa_vdsp_lock(void);
void aaa_vdsp_set_vin_triggered(UB on);
W aaa_vdsp_frames(void);   // frames counted in the modes 2, 4, 6 and 8
UB aaa_vdsp_phase(void);   // 2 video 3A, 1 a still pre-capture pending
void aaa_vdsp_forget(void);   // back to the start (tests)

#ifdef __cplusplus
}
#endif
