// The PC-camera recorder (see pccam_recorder.h): its operations table, its one instance with the
// setting records and the command table the record library sends.
#include <string.h>

#include <core/print.h>

#include "recorder/av_still.h"
#include "recorder/pccam_recorder.h"
#include "recorder/rec_codes.h"
#include "recorder/rec_inst.h"
#include "recorder/still_jpeg.h"

namespace {

rec_inst_table<pccam_instance> P;
constexpr rec_inst_msgs MSGS = {
    .init = "mw_pccam_recorder_init",
    .alloc_fail = "mw_pccam_recorder_init: allocate context fail",
    .no_table = "ZELV pccam private_context of recorder has NULL",
    .too_many = "ZELV pccam_recorder has too many instances",
    .wait_fail = "STM wait flag failed ErrorCode: %d",
    .wait_bits = false,
    .flag_initial = REC_EVT_STM_LOCK,
};

template <typename T>
T *ptr(UW p) { return reinterpret_cast<T *>(static_cast<uintptr_t>(p)); }

// The codes whose argument is only kept.
constexpr rec_code_range stored_codes[] = {
    {0xba00107cu, 0xba00107cu}, {0xba00108bu, 0xba00108bu}, {0xba00108du, 0xba00108du}, {0xba0010a1u, 0xba0010a2u},
    {0xba0010a4u, 0xba0010a6u}, {0xba0010ceu, 0xba0010ceu}, {0xba001100u, 0xba001100u}, {0xba00105eu, 0xba00105eu},
    {0xba001061u, 0xba001061u},
};

int store(pccam_instance &in, UW cmd, UW value)
{
    for (UW i = 0; i < PCCAM_STORED; i++)
        if (in.stored_code[i] == cmd || in.stored_code[i] == 0) {
            in.stored_code[i] = cmd;
            in.stored_value[i] = value;
            return 0;
        }
    return -1;
}

UW stored(const pccam_instance &in, UW cmd)
{
    for (UW i = 0; i < PCCAM_STORED; i++)
        if (in.stored_code[i] == cmd) return in.stored_value[i];
    return 0;
}

// The defaults of a fresh instance.
void defaults(pccam_instance &in)
{
    rec_audio_cfg_default(&in.audio);
    in.audio.sample_rate = PCCAM_AUDIO_RATE_DEFAULT;
    in.time_scale = PCCAM_TIME_SCALE;
    in.tick = pccam_mjpeg_tick(in.video.rate_code);
    in.ready = 1;
    in.quality = PCCAM_QUALITY_DEFAULT;
    in.channel = -1;
    memset(in.monitor, PCCAM_MONITOR_NONE, sizeof in.monitor);
}

int pccam_create(UW kind) { return P.create(kind, MSGS, defaults); }
int pccam_delete(UW index) { return P.del(index, MSGS); }

int unsupported_set(UW, UW)
{
    loc_mtx(P.mutex);
    unl_mtx(P.mutex);
    return -1;
}
int unsupported_get(UW, UW *) { return -1; }

int pccam_wait(UW index, UW bits, INT tmo) { return P.wait(index, bits, tmo, MSGS); }
int pccam_set_event(UW index, UW bits) { return P.set(index, bits); }

// 0xba0010ae: the audio or MJPEG bit-stream buffers, checked against the IAV buffer and the
// non-cached pool.
int set_bs_buffer(pccam_instance &in, UW param)
{
    const pccam_bs_request *r = ptr<const pccam_bs_request>(param);
    if (!r) return -1;
    if (r->type != PCCAM_BS_AUDIO && r->type != PCCAM_BS_MJPEG) {
        log_printf("REC_PCCAM_PIPE: No such BS_type!");
        return -1;
    }
    const bool audio = r->type == PCCAM_BS_AUDIO;
    if (uint64_t(r->bs_size) + PCCAM_IAV_RESERVE > G_recorder.REC_BS_SIZE) {
        log_printf(audio ? "SET_AUDIO_ENCODE_SIZE over IAV buffer" : "SET_MJPEG_ENCODE_SIZE over IAV buffer");
        return -1;
    }
    if (uint64_t(r->desc_size) * (r->desc_sets ? r->desc_sets : 1) > rec_pool_free(MPL_IDX_NCACHED)) {
        log_printf(audio ? "SET_AUDIO_ENCODE_DESCRIPTOR_SIZE over MW_MPL_NONCACHED buffer"
                         : "SET_MJPEG_ENCODE_DESCRIPTOR_SIZE over MW_MPL_NONCACHED buffer");
        return -1;
    }
    pccam_bs &b = audio ? in.audio_bs : in.mjpeg_bs;
    b = pccam_bs{r->bs_size, r->bs_threshold, r->desc_size, r->desc_threshold, r->desc_sets};
    return 0;
}

// The application's 24-byte audio record: its fields go into the settings block, whose other
// fields keep what they held (as the movie recorder takes it).
constexpr UW AUDIO_FMT_ADPCM = 0x60;
int set_audio(pccam_instance &in, UW param)
{
    const rec_audio_record *r = ptr<const rec_audio_record>(param);
    if (!r) return -1;
    in.audio.codec = r->format;
    in.audio.sample_rate = r->sample_rate;
    in.audio.bit_rate = r->bit_rate;
    if (r->frame) {
        if (r->format == AUDIO_FMT_ADPCM) in.audio.frame_size = r->frame;
        else in.audio.samples_per_frame = r->frame;
    }
    return 0;
}

// 0xba0010a8, the framework's video-input change request forwarded to the recorder: the
// picture size and frame-rate code of the stream, the video time scale and the tick of the code.
// The request carries no GOP: the stream keeps M and N of 1 (MJPEG pictures are all key frames).
int set_enc_config(pccam_instance &in, UW param)
{
    const rec_stream_record *c = ptr<const rec_stream_record>(param);
    if (!c) return -1;
    in.video.width = c->width;
    in.video.height = c->height;
    in.video.rate_code = c->fr_code;
    if (!in.video.gop_m) in.video.gop_m = 1;
    if (!in.video.gop_n) in.video.gop_n = 1;
    in.time_scale = PCCAM_TIME_SCALE;
    in.tick = pccam_mjpeg_tick(c->fr_code);
    return 0;
}

// 0xba00107b: the MJPEG quality's tables, scaled from the base ones, to the DSP's block 0.
int set_quality(pccam_instance &in, UW q)
{
    if (q > REC_JPEG_QUALITY_MAX) return -1;
    jpeg_qtable_scale(in.qtable, static_cast<int>(q));
    if (rec_jpeg_table_to_dsp(0, in.qtable) != 0) return -1;
    in.quality = static_cast<UB>(q);
    return 0;
}

// 0xba001067 {track kind, format module, tag} and 0xba00106f {track kind, stream}.
int set_track_format(pccam_instance &in, UW param)
{
    const UW *v = ptr<const UW>(param);
    if (!v) return -1;
    if (v[0] == PCCAM_TRACK_MJPEG) in.mjpeg_format = v[1], in.mjpeg_tag = v[2];
    else if (v[0] == PCCAM_TRACK_VIDEO) in.video_format = v[1];
    return 0;
}

int set_track_stream(pccam_instance &in, UW param)
{
    const UW *v = ptr<const UW>(param);
    if (!v) return -1;
    if (v[0] == PCCAM_TRACK_MJPEG) in.stream_type = v[1];
    return 0;
}

// 0xba001095 and 0xba001097: the free bytes of the cached and non-cached pools (the pools give no
// largest free block of their own: both report the free bytes).
int pool_sizes(UW param)
{
    UW *out = ptr<UW>(param);
    if (!out) return -1;
    out[0] = rec_pool_free(MPL_IDX_CACHED);
    out[1] = rec_pool_free(MPL_IDX_NCACHED);
    return 0;
}

int state_message(UW msg, UW param, UW index) { return pccamfctl_process(msg, param, index); }

}  // namespace

UW pccam_mjpeg_tick(UW code)
{
    if (code <= 1) return 6006;
    if (code <= 3) return 3003;
    return PCCAM_TIME_SCALE / code;
}

UW pccam_fps(UW code) { return code <= 1 ? 30 : code <= 3 ? 60 : code; }

pccam_instance *pccam_inst(UW index) { return P.at(index); }

extern "C" int mw_pccam_recorder_init(void)
{
    if (P.init(PCCAM_MAX_INSTANCES, MSGS) != 0) return -1;
    for (UW i = 0; i < P.capacity; i++) defaults(P.instances[i]);
    return 0;
}

extern "C" int mw_pccam_cmd(UW cmd, UW index, UW param)
{
    pccam_instance *in = pccam_inst(index);
    if (!in || !in->in_use) return -1;
    if (rec_code_in(stored_codes, cmd)) return store(*in, cmd, param);
    switch (cmd) {
    case PCCAM_CMD_BYTE_OPTION: in->options[0] = static_cast<UB>(param); return 0;
    case REC_CMD_GET_STATE: return in->state;
    case PCCAM_CMD_QUALITY:
    case PCCAM_CMD_BITRATE:
        if (in->state != STM_IDLE) return -1;   // locked while streaming or recording
        return store(*in, cmd, param);
    case REC_CMD_SET_FILE_FORMAT: return set_track_format(*in, param);
    case REC_CMD_AUDIO_SETTINGS: return set_audio(*in, param);
    case PCCAM_CMD_ENC_PARAM_6D:
    case PCCAM_CMD_ENC_PARAM_8C: return store(*in, cmd, param);
    case REC_CMD_SET_STREAM: return set_track_stream(*in, param);
    case REC_CMD_MJPEG_QUALITY: return set_quality(*in, param);
    case REC_CMD_POOL_FREE_A:
    case PCCAM_CMD_POOL_LARGEST: return pool_sizes(param);
    case PCCAM_CMD_STORED_96:
    case PCCAM_CMD_STORED_A7: return static_cast<int>(stored(*in, cmd == PCCAM_CMD_STORED_A7 ? 0xba0010a6u : cmd));
    // The recorder's audio sizes give one encoded frame's bytes, which is also what the audio
    // encoder needs for a frame.
    case PCCAM_CMD_AUDIO_FRAME_SIZE:
    case PCCAM_CMD_AUDIO_ENC_MEMORY: return static_cast<int>(rec_audio_enc_needed_size(&in->audio));
    case PCCAM_CMD_FPS: return static_cast<int>(pccam_fps(in->video.rate_code));
    case PCCAM_CMD_ENC_CONFIG: return set_enc_config(*in, param);
    case PCCAM_CMD_BS_BUFFER: return set_bs_buffer(*in, param);
    case PCCAM_CMD_OPTION_PAIR:
        in->options[1] = static_cast<UB>(param & 3u);
        in->options[2] = static_cast<UB>(param >> 4 & 3u);
        return 0;
    case PCCAM_CMD_ALGO_OPTIONS:
        in->algo_options = param;
        return VQP_img_algo_cmd(IMG_CMD_PCCAM_OPTIONS, param, 0) == 0 ? 0 : -1;
    case PCCAM_CMD_VALUES16:
        if (!param) return -1;
        memcpy(in->values16, ptr<const UH>(param), sizeof in->values16);
        return 0;
    case PCCAM_CMD_ENC_FLAG14:
        in->encoder_flags = (in->encoder_flags & ~(1u << 14)) | (param & 1u) << 14;
        return 0;
    default: return 0;
    }
}

extern "C" void pccam_recorder_reset(void) { P = rec_inst_table<pccam_instance>{}; }

const rec_impl_ops pccam_recorder_impl_ops = {
    .init = mw_pccam_recorder_init,
    .create = pccam_create,
    .del = pccam_delete,
    .set = unsupported_set,
    .get = unsupported_get,
    .mux_message = pccam_mux_handler,
    .state_message = state_message,
    .wait_event = pccam_wait,
    .set_event = pccam_set_event,
    .command = mw_pccam_cmd,
};
