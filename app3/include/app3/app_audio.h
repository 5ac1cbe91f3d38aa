// The application's audio: the audio middleware component registered for the audio role, the
// wrappers that send it its commands, the audio jack and display state the input and output
// routing is chosen from, and the sounds (the beep clips and the power-on and power-off beep).
#pragma once

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

// The jack state bytes: 0 and 2 choose the input path, 1 an external line output (the AV jack)
// is present, 3 a jack bit mirrored from the application status, 4 a GPIO-polled jack level.
#define APP_AUDIO_JACK_BYTES 5u

// The codec paths the routing chooses (the component's input and output modes, as the codec
// layer's aucodec_set_input_mode and aucodec_set_outputs read them): the microphone only with a
// jack byte 0 and no byte 2, else the line input.
#define APP_AUDIO_IN_MIC 1u
#define APP_AUDIO_IN_LINE 2u
#define APP_AUDIO_OUT_LINE 2u
#define APP_AUDIO_OUT_SPEAKER 4u
#define APP_AUDIO_OUT_HDMI 8u
#define APP_AUDIO_VOLUME_MAX 64u

// The error beep source: one clip for every beep number of the table.
#define APP_SOUND_ERROR_CLIP "error_12k.pcm"
#define APP_SOUND_NUMBERS 24u

void app_audio_event_fwd(UW event, UW p1, UW p2);
int app_audio_init(void);
int app_audio_enable(int on);
int app_audio_set_jack_b0(UB v);
int app_audio_set_jack_b1(UB v);
int app_audio_set_jack_b2(UB v);
int app_audio_set_jack_b3(UB v);
int app_audio_set_jack_b4(UB v);
UB app_audio_get_jack_b1(void);
UB app_audio_get_jack_b2(void);
UB app_audio_get_jack_b3(void);
int app_audio_set_input(UW mode);
int app_audio_set_output(UW mode);
int app_audio_select_input(void);
int app_audio_select_output(void);
int app_audio_update_routing(void);
int app_audio_cmd(UW code, UW a, UW b);
int app_audio_cmd_1002(UW v);
int app_audio_cmd_1003(UW v);
int app_audio_cmd_1006(UW v);
int app_audio_cmd_1007(UW v);
int app_audio_cmd_100d(UW v);
int app_audio_set_volume(UW v);
int app_audio_not_ready(void);
int app_audio_set_out_option(UB v);
UB app_audio_get_out_option(void);

// The audio application defaults at start-up: the component registered for the audio role and
// the event forwarder attached; -1 when the registration was refused.
int app_audio_setup(void);
// The routing, the output option, the error beep source and the beep volume from the
// preferences (the later step of the application's start).
int app_audio_prefs_setup(void);
// The application's audio stage callbacks; the first (the power-on beep stage is ready) plays
// the power-on beep unless the sounds are switched off.
int app_audio_register_callbacks(void);

int app_sound_set_error_beep(void);
// Beep clip `sound` through the component; with `start` also the wait for its end.
int app_sound_play(UW sound, int start);
int app_sound_play_current(void);
// 0 the power-on beep, 1 the power-off beep.
int app_sound_power_beep(UW type);
int app_sound_set_volume(UW v);
int app_sound_stop(void);

#ifdef __cplusplus
}
#endif
