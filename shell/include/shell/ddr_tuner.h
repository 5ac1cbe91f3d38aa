// The DRAM tuning diagnostic's hold on the camera's applications: the record-and-play loop of
// `t ddr tuner` drives the video application through these operations, which the application
// side registers once its framework runs. Without them a loop cannot record and ends "fail".
#pragma once

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct tddr_app_ops {
    int video_app_id;                          // the application that records and plays back
    int (*send_msg)(UW msg, UW p1, UW p2);     // a message to the active application
    int (*active_app_id)(void);                // id of the active application, negative when none
    int (*switch_to_format_app)(void);         // the card-format application made active
    int (*video_file_amount)(void);            // video files in the DCF tree
    int (*delete_all_videos)(void);            // every video file deleted
    UW (*check_video_res)(UW res);             // the resolution the sensor takes for `res`
} tddr_app_ops;

// Registers the operations (nullptr takes them away); the table must outlive its use.
void tddr_set_app_ops(const tddr_app_ops *ops);

// The events the loop watches for, as the application framework's message hook would see them.
void tddr_note_app_msg(UW msg);

#ifdef __cplusplus
}
#endif
