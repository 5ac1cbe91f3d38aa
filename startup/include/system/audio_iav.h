// The audio layer's jobs behind the DSP driver's IAV audio job API: the start-up registers them
// once both layers are up, so that the IAV audio calls (and the recorder and players above them)
// create, set up, start, stop and close real encode jobs whose frames land in the IAV audio
// objects, and decode jobs that play the frames of an audio-decode object through the audio
// output (the set-up record's byte 2 non-zero: wait for the first video time stamp; word 12 the
// stream's rate; byte 36 its channel mode). The same call hands the audio layer the ROM file
// system's reader (its silent streams and beep clips) and NVD store 1 (its calibration curves).
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

void audio_iav_jobs_init(void);
// The "t audio" test command: "play FILE.wav [volume]" through the IAV audio decode channel,
// "curve N" the calibration curve the audio layer reads from the NVD.
void audio_test_cmd_register(void);

#ifdef __cplusplus
}
#endif
