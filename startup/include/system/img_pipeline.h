// The recorder's image-pipeline set-up, registered by the start-up.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Makes the video pipeline set-up the recorder's image-pipeline set-up.
void startup_img_pipeline_register(void);
// The stabiliser: the board's gyro, the tuning and the component registered.
void startup_eis_register(void);
// Makes the image library's still-capture set-up the recorder's still-capture set-up.
void startup_img_still_register(void);

#ifdef __cplusplus
}
#endif
