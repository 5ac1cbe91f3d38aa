// Tuning aids of the video library: the VBR calibration, which searches by test clips for the two
// encoder calibration points where a clip's measured bit rate crosses the target rate (the search
// runs on video_tuning_setting, app3/app_video.h) and records the measured rates as text lines on
// the storage drive; and the dump of the sensor's two HDR passes into files.
#pragma once

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

// The rate files, each line 27 characters with CR LF.
#define APP_VBR_LINE_BYTES 27u
enum app_vbr_file { APP_VBR_FIRST = 0, APP_VBR_RANGE = 1, APP_VBR_AVERAGE = 2 };

// The search's own state: the point under test, the middle point of the bisection, the sweep
// count, the first-pass file open for averaging, the rate of the last clip measured (Mbit/s).
typedef struct app_vbr_state_rec {
    INT under_test;
    INT middle;
    INT sweep;
    void *rate_file;
    float last_rate;
} app_vbr_state_rec;
extern app_vbr_state_rec app_vbr_state;

// The next point into video_tuning_setting.point: 0, or -1 when the search is finished.
int app_vbr_next_point(void);
// The last recorded clip's rate (Mbit/s) into its file (and the average file with compute_avg):
// 0, or -1 when the clip or its length cannot be read (a clip of no length is skipped).
int app_vbr_measure(void);
// Compares the last clip's rate with the target and advances the search state: the result 0-3.
int app_vbr_classify(void);
// One line of the point now tried, or the header for a rate of exactly 0.0: 0, or -1.
int app_vbr_write_line(int kind, float rate);
// The average of `rate` and the first pass's rate at `point` into the average file: 0, or -1 when
// the first-pass file is missing, or a line of it is short or malformed.
int app_vbr_average(int point, float rate);
// The buffers of the two HDR passes written to six files of the current directory: 0, or -1.
int app_video_dump_hdr_passes(int uncompressed);
// Forgets the search's state (closes an open first-pass file).
void app_vbr_reset(void);

#ifdef __cplusplus
}
#endif
