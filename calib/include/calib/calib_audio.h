// The AUDIO site's calibration: the request handed to the recorder, which passes it to the audio
// input's calibration while a test clip is recorded, and the table-file reader.
#pragma once

#include <itron.h>

#include "calib/calib.h"

#ifdef __cplusplus
extern "C" {
#endif

#define AUDIO_CAL_TABLE 1024u
#define AUDIO_SILENT_TABLE_FILE "l:\\audio_silent_table.txt"
#define AUDIO_RANGE_TABLE_FILE "l:\\audio_range_table.txt"

// The audio calibration request (recorder command 0xba0010cd).
typedef struct audio_cal_req {
    UW enable;                      // 1
    UW mode;                        // 1 microphone, 0 normal calibration
    UW param;                       // normal mode: 0 to 4
    UW apply;                       // 0: a calibration never applies stored data
    UB silent[AUDIO_CAL_TABLE];     // silence thresholds
    UB range[AUDIO_CAL_TABLE];      // ranges
    UW mic_param;                   // microphone mode: at most 1023
} audio_cal_req;
#ifdef __cplusplus
static_assert(sizeof(audio_cal_req) == 2068, "the audio calibration request");
#endif

int calib_audio_calibrate(int argc, char **argv, char *reply, UB *status, cal_site *site);
// Fills the 1024-byte table from a text file of exactly 1024 blank-separated numbers (the drive
// letter replaced by the current card's); 0, or -1 with its message.
int calib_audio_read_table(UB *table, const char *path);
// The ids of the two video-recording applications, in which alone the calibration runs (-1 for
// none); the application registers them with its applications.
int calib_audio_set_video_apps(INT first, INT second);

#ifdef __cplusplus
}
#endif
