// The PC-camera recorder: the recorder implementation behind the webcam function. In STM_MJPEG it
// sends the DSP's MJPEG stream (and optionally audio) through an MJPEG movie stream of the mux
// manager whose output is the USB PC-camera stream; in STM_MRECORD it runs a movie recording
// through an ordinary movie stream. It has no still pipeline: its flow control carries out the
// state changes between idle, MJPEG streaming and movie recording; its command operation keeps
// the encoder, buffer and audio settings the record library sends.
#pragma once

#include <itron.h>

#include "recorder/mjpeg_stream.h"
#include "recorder/recorder.h"

constexpr UW PCCAM_MAX_INSTANCES = 1;
constexpr UW PCCAM_STREAMS = 1;                 // the stream pool of an instance
constexpr UW PCCAM_TIME_SCALE = 180000;         // the MJPEG and movie video time scale
constexpr UW PCCAM_SECOND_SCALE = 90000;
constexpr UW PCCAM_SIZE_LIMIT_KB = 3840000;
constexpr UW PCCAM_MJPEG_BITRATE = 8000000;
constexpr UB PCCAM_QUALITY_DEFAULT = 60;
constexpr UW PCCAM_AUDIO_RATE_DEFAULT = 48000;
constexpr UW PCCAM_IAV_RESERVE = 0xc0000;       // the IAV buffer kept beyond a bit-stream buffer
constexpr UB PCCAM_MONITOR_NONE = 255;

// Audio modes (the instance's flag byte) and MJPEG types.
constexpr UB PCCAM_AUDIO_BOTH = 0, PCCAM_VIDEO_ONLY = 1, PCCAM_AUDIO_ONLY = 2;
constexpr UB PCCAM_MJPEG_AV = 1, PCCAM_MJPEG_VIDEO = 2, PCCAM_MJPEG_AUDIO = 3;
// Request flags of a state request (bits 16-23 of its parameter).
constexpr UW PCCAM_REQ_SIGNAL_DONE = 1u << 16, PCCAM_REQ_QUIET = 1u << 19;
// Bit-stream buffer types of 0xba0010ae.
constexpr UW PCCAM_BS_AUDIO = 2, PCCAM_BS_MJPEG = 3;

// Codes of the command table.
constexpr UW PCCAM_CMD_BYTE_OPTION = 0xba001055u;
constexpr UW PCCAM_CMD_STILL_PARAMS = 0xba00105eu;
constexpr UW PCCAM_CMD_ENC_SETUP = 0xba001061u;
constexpr UW PCCAM_CMD_AUDIO_FRAME_SIZE = 0xba001099u, PCCAM_CMD_AUDIO_ENC_MEMORY = 0xba00109au;
constexpr UW PCCAM_CMD_FPS = 0xba00109bu;
constexpr UW PCCAM_CMD_POOL_LARGEST = 0xba001097u, PCCAM_CMD_STORED_96 = 0xba001096u;
constexpr UW PCCAM_CMD_STORED_A7 = 0xba0010a7u;
constexpr UW PCCAM_CMD_ENC_CONFIG = REC_CMD_VIN_CHANGE;   // 0xba0010a8
constexpr UW PCCAM_CMD_BS_BUFFER = 0xba0010aeu;
constexpr UW PCCAM_CMD_OPTION_PAIR = 0xba0010b2u;
constexpr UW PCCAM_CMD_ALGO_OPTIONS = 0xba0010beu;
constexpr UW PCCAM_CMD_VALUES16 = 0xba0010cau;
constexpr UW PCCAM_CMD_ENC_FLAG14 = 0xba001134u;
constexpr UW PCCAM_CMD_ENC_PARAM_6D = 0xba00106du, PCCAM_CMD_ENC_PARAM_8C = 0xba00108cu;
constexpr UW PCCAM_CMD_QUALITY = 0xba00105fu, PCCAM_CMD_BITRATE = 0xba001060u;
constexpr UW IMG_CMD_PCCAM_OPTIONS = 0xc5001c08u;
constexpr UW PCCAM_TRACK_VIDEO = 1, PCCAM_TRACK_MJPEG = 3;
constexpr UW PCCAM_STORED = 12;

// The instance's encode configuration. 0xba0010a8 reaches the recorder as the framework's
// video-input change request (rec_stream_record), which it forwards to every recorder: its
// picture size and frame-rate code are the stream's; M and N stay 1 (no GOP in the request).
struct pccam_enc_config {
    UH width, height;
    UH rate_code;          // frame-rate code
    UB gop_m, gop_n;
    UW idr_interval;
};

// 0xba0010ae's request: {buffer type, ring size, ring threshold, descriptor size, descriptor
// threshold, descriptor sets, data track}.
struct pccam_bs_request {
    UW type, bs_size, bs_threshold, desc_size, desc_threshold, desc_sets, track;
};
struct pccam_bs {
    UW bs_size, bs_threshold, desc_size, desc_threshold, desc_sets;
};

struct pccam_instance {
    UB in_use, kind, index;
    ID flag_id;
    UB ready;
    // settings
    pccam_enc_config video;
    UW time_scale, tick;
    rec_audio_cfg audio;
    UW encoder_flags;
    UW gop_words[2];
    pccam_bs audio_bs, mjpeg_bs;
    UB monitor[3];                 // 255: none
    UW monitor_arg;
    UB audio_mode;                 // PCCAM_AUDIO_BOTH, PCCAM_VIDEO_ONLY, PCCAM_AUDIO_ONLY
    UB options[4];                 // 0xba001055, 0xba0010b2 (two), spare
    UW algo_options;
    UH values16[8];
    UW stored_code[PCCAM_STORED], stored_value[PCCAM_STORED];
    UW mjpeg_format, video_format, mjpeg_tag, mjpeg_stream_id;
    UB state;                      // STM_IDLE, STM_MJPEG, STM_MRECORD
    UB mjpeg_type;
    INT channel;                   // the encode channel the resource manager gave (-1 none)
    UB quality;
    UB busy;                       // the streams' busy byte
    UB qtable[128];
    UW stream_type;                // the output stream's I/O type (USB PC-camera stream)
    INT video_iav, audio_iav;
};

extern const rec_impl_ops pccam_recorder_impl_ops;

// The services of the recorder's movie and encoder modules the state changes call (the
// recorder's own encoder set-up, MJPEG encode and movie recorder of a PC-camera recording; tests
// register their own).
struct pccam_services {
    int (*configure_encoder)(pccam_instance *in);
    int (*start_mjpeg)(pccam_instance *in);
    int (*stop_mjpeg)(pccam_instance *in);
    int (*movie_prepare)(pccam_instance *in);
    int (*movie_start)(pccam_instance *in);
    int (*movie_stop)(pccam_instance *in, int mark_slot);   // -1 while it should be asked again
};
void pccam_services_register(const pccam_services *s);   // null: the recorder's own again
// The recorder's own encoder set-up and MJPEG encode (the movie slots are null).
extern const pccam_services pccam_mjpeg_encode_services;
// The recorder's own movie recorder (the encoder slots are null): one H.264 stream of the
// encode configuration, with its sound in the audio mode 0.
extern const pccam_services pccam_movie_services;

extern "C" {
int mw_pccam_recorder_init(void);
int mw_pccam_cmd(UW cmd, UW index, UW param);
pccam_instance *pccam_inst(UW index);
void pccam_recorder_reset(void);

// The video ticks per frame at 180000 for a frame-rate code: 6006 for codes 0 and 1, 3003 for 2
// and 3, else 180000 / code.
UW pccam_mjpeg_tick(UW rate_code);
// Frames per second of a code: 30 for 0 and 1, 60 for 2 and 3, else the code.
UW pccam_fps(UW rate_code);

// ---- the flow control ("pccam_fctl") ----
int pccamfctl_process(UW msg_id, UW param, UW index);
int mw_pccam_rec_state(UB requested, UW flags, UW index);

// ---- the mux glue ("pccam_recorder_mux") ----
mmgr_stream *pccam_mux_get_stream(pccam_instance *in);
UB pccam_mark_kind(const pccam_instance &in);
int pccam_mux_release_stream(mmgr_stream *s);
int pccam_mux_create_stream(pccam_instance *in, const mmgr_movie_cfg *cfg);
int pccam_mux_create_mjpeg_stream(pccam_instance *in);
int pccam_mux_handler(UW msg, UW param, UW mark_slot, UW param2);
}
// The MJPEG movie configuration of an instance (what the MJPEG stream set-up fills), and the movie
// configuration of its movie recording (audio only in the audio mode 0); 0, or -1 without the
// IAV objects they read.
int pccam_mjpeg_movie_cfg(const pccam_instance &in, mmgr_movie_cfg *out);
int pccam_movie_cfg(const pccam_instance &in, mmgr_movie_cfg *out);
