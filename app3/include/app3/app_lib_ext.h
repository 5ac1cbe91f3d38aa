// The services of other subsystems that the record, video and sensor libraries call and that are
// not built yet (or are built beside this library at the same time): the sensor driver layer, the
// LCD panel registry, the recorder pipes, the stream registry, the format library's muxer slots,
// the middleware handles, the card manager's drive and the image library's video selectors. One
// table of operations, filled with designated initializers; until a subsystem registers its
// entries, each entry prints "<name> not built" and fails as a service nobody registered does.
#pragma once

#include <stdint.h>

#include <itron.h>

#include "app3/app_pipe.h"
#include "app3/app_stream.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct app_lib_ext_ops {
    // Sensor driver layer (channel 0).
    int (*sensor_select_driver)(UW channel, const char *name);
    int (*sensor_cfg_get)(UW channel, UW cmd, const void *in, void *out);
    int (*sensor_dev_set)(UW channel, UW cmd, UW value);
    int (*sensor_dev_get)(UW channel, UW cmd, const void *in, void *out);
    // LCD panel registry: size (0) and the panel's aspect code.
    int (*lcd_panel_get_size)(UW panel, UH *w, UH *h);
    int (*lcd_panel_aspect)(UW panel);
    // Recorder pipes: the handle of the pipe of these pipe bits, or -1.
    int (*rec_pipe)(UW bits);
    // Stream registry: the id of the library's output stream of a type, or -1.
    int (*stream_id)(UW type);
    // Format library: the muxer module id of a slot, or -1 for an empty slot.
    int (*format_mux_id)(UW slot);
    // The format library's thumbnail option of the movie format (0x40000 or 0).
    int (*format_set_thm_option)(UW module, UW option);
    // The DMF and format-manager handles of the module table.
    int (*mw_handles)(UB *dmf, UB *fmgr);
    // The card manager's drive letter of the card.
    int (*card_drive)(void);
    // The image library's video colour-range selector (0 or 1) and the digital zoom's current
    // magnification (16.16).
    int (*video_colour_range)(void);
    UW (*zoom_magnification)(void);
    // The image library's HDR switch and its 0xc5001060 forwarder.
    int (*img_hdr_switch)(UW on);
    int (*img_cmd_1060)(UW v);
    // Audio layer: the bytes of one encoded frame of a codec (the recorder's audio parameters:
    // codec, samples per frame, bits per sample, channel mode).
    UW (*audio_get_enc_needed_size)(UW codec, UW samples, UW bits, UW ch_mode);
    // The streaming application's naming callback (installed with stream mode 4).
    UW (*streaming_naming_cb)(void);
    // A format command to a format module, and a stream command to the library's output stream
    // of a type, with their three-word parameter records.
    int (*format_cmd)(UW module, UW cmd, const UW *param);
    int (*stream_cmd)(UW type, UW cmd, const UW *param);
} app_lib_ext_ops;

// Registers the entries of the services now present (null: every entry fails again). Entries
// left null in the given table fail as not built.
void app_lib_ext_register(const app_lib_ext_ops *ops);
// Registers the library's own services (pipes, streams, format slots, DCF configuration) with
// the record library's table and the card manager; the framework's start calls it.
void app_lib_wire(void);
extern const app_lib_ext_ops *app_lib_ext;

// The pipe bits (APP_PIPE_REC_*) and the stream types (APP_STREAM_*) are the pipes' and the
// stream registry's: app3/app_pipe.h, app3/app_stream.h.

#ifdef __cplusplus
}
#endif
