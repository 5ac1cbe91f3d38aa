// The AV recorder's command handler: a table of the setters and getters that copy a value or a
// record into or out of the instance's configuration, the commands that act at once, and the
// rest of the 200 codes, which belong to modules not built yet.
#include <stddef.h>
#include <string.h>

#include <core/heap.h>
#include <core/print.h>
#include <dsp/dsp.h>
#include <dsp/iavobj.h>
#include <dsp/vdsp.h>
#include <arch/hal.h>
#include <audio/calibre.h>
#include <mwsys/registry.h>

#include "recorder/av_fctl.h"
#include "recorder/av_mon.h"
#include "recorder/av_movie.h"
#include "recorder/av_mux.h"
#include "recorder/av_overlay.h"
#include "recorder/av_recorder.h"
#include "recorder/av_still.h"
#include "recorder/cap_prof.h"
#include "recorder/ext_track.h"
#include "recorder/rec_movie.h"
#include "recorder/still_mem.h"
#include "av_internal.h"

namespace {

template <typename T>
T *ptr(UW p) { return reinterpret_cast<T *>(static_cast<uintptr_t>(p)); }

// --- the setter and getter map ------------------------------------------------------------------

enum class rec_sub : UB { stream, still, audio, preview_a, preview_b, instance };
enum class dir : UB { set, get };

// One field: a 32-bit value (param itself for a setter, param points to the word for a getter),
// or, for stream records, param points to {stream id, value}.
struct field {
    UW code;
    dir d;
    rec_sub sub;
    UH offset;
    const char *stream_err;   // stream-indexed: the message for a stream id past the three
    UW max_value;             // 0: any
    const char *value_err;
};

constexpr field fields[] = {
    {.code = REC_CMD_SET_STREAM, .d = dir::set, .sub = rec_sub::stream, .offset = offsetof(av_stream_cfg, type),
     .stream_err = "MW_REC_SET_STREAM: unsupport stream_id %d", .max_value = 4,
     .value_err = "MW_REC_SET_STREAM no support this type"},
    {.code = REC_CMD_SET_FILE_FORMAT, .d = dir::set, .sub = rec_sub::stream,
     .offset = offsetof(av_stream_cfg, file_format), .stream_err = "MW_REC_SET_FILE_FORMAT: unsupport stream_id %d",
     .max_value = 4, .value_err = "MW_REC_SET_FILE_FORMAT no support this type"},
    {.code = REC_CMD_VIDEO_SET_BITRATE, .d = dir::set, .sub = rec_sub::stream, .offset = offsetof(av_stream_cfg, bit_rate),
     .stream_err = "MW_REC_VIDEO_SET_BITRATE: unsupport stream_id %d"},
    {.code = REC_CMD_CB_FOLLOWING_CFG, .d = dir::set, .sub = rec_sub::still, .offset = offsetof(av_still_cfg, following_cfg)},
    {.code = REC_CMD_CB_FIRST_SHOT, .d = dir::set, .sub = rec_sub::still, .offset = offsetof(av_still_cfg, first_shot)},
    {.code = REC_CMD_CB_FOLLOWING_SHOT, .d = dir::set, .sub = rec_sub::still, .offset = offsetof(av_still_cfg, following_shot)},
    {.code = REC_CMD_STILL_WORD_A, .d = dir::set, .sub = rec_sub::still, .offset = offsetof(av_still_cfg, words)},
};

struct stream_value {
    UW stream, value;
};

UB *sub_base(av_instance &in, rec_sub s, UW stream)
{
    switch (s) {
    case rec_sub::stream: return reinterpret_cast<UB *>(in.stream[stream]);
    case rec_sub::still: return reinterpret_cast<UB *>(in.still);
    case rec_sub::audio: return reinterpret_cast<UB *>(in.audio);
    case rec_sub::preview_a: return reinterpret_cast<UB *>(in.preview_a);
    case rec_sub::preview_b: return reinterpret_cast<UB *>(in.preview_b);
    case rec_sub::instance: return reinterpret_cast<UB *>(&in);
    }
    return nullptr;
}

int apply_field(const field &f, av_instance &in, UW param)
{
    UW stream = 0, value = param;
    UW *out = ptr<UW>(param);
    if (f.sub == rec_sub::stream) {
        stream_value *sv = ptr<stream_value>(param);
        if (!sv)
            return -1;
        if (sv->stream >= AV_STREAMS) {
            log_printf(f.stream_err, static_cast<int>(sv->stream));
            return -1;
        }
        stream = sv->stream;
        value = sv->value;
        out = &sv->value;
    }
    UB *at = sub_base(in, f.sub, stream) + f.offset;
    if (f.d == dir::get) {
        if (!out)
            return -1;
        memcpy(out, at, sizeof(UW));
        return 0;
    }
    if (f.max_value && value >= f.max_value) {
        log_printf("%s", f.value_err);
        return -1;
    }
    memcpy(at, &value, sizeof(UW));
    return 0;
}

const field *find_field(UW code)
{
    for (const field &f : fields)
        if (f.code == code)
            return &f;
    return nullptr;
}

// --- the codes handled --------------------------------------------------------------------------

constexpr rec_code_range handled[] = {
    {0xba001055u, 0xba001057u}, {0xba00105au, 0xba001075u}, {0xba001077u, 0xba00107bu}, {0xba00107eu, 0xba00107eu},
    {0xba001080u, 0xba00108au}, {0xba00108eu, 0xba001091u}, {0xba001093u, 0xba001093u}, {0xba001095u, 0xba00109eu},
    {0xba0010a1u, 0xba0010a2u}, {0xba0010a4u, 0xba0010b2u}, {0xba0010b6u, 0xba0010b7u}, {0xba0010bau, 0xba0010c2u},
    {0xba0010c6u, 0xba0010c6u}, {0xba0010c9u, 0xba0010d6u}, {0xba0010d8u, 0xba0010e1u}, {0xba0010e3u, 0xba0010e6u},
    {0xba0010ebu, 0xba0010f1u}, {0xba0010f3u, 0xba001104u}, {0xba001106u, 0xba001108u}, {0xba00110bu, 0xba00110du},
    {0xba001110u, 0xba001112u}, {0xba001114u, 0xba001117u}, {0xba00111au, 0xba00111fu}, {0xba001121u, 0xba001122u},
    {0xba001125u, 0xba001129u}, {0xba00112cu, 0xba00112du}, {0xba00112fu, 0xba001136u}, {0xba001138u, 0xba00113au},
    {0xba00113eu, 0xba001140u}, {0xba001e12u, 0xba001e14u}, {0xba001e16u, 0xba001e1au}, {0xba001e1cu, 0xba001e1du},
    {0xba001e20u, 0xba001e20u}, {0xba001e23u, 0xba001e24u},
};

bool is_handled(UW c) { return rec_code_in(handled, c); }

// --- services -----------------------------------------------------------------------------------

int clock_get_default() { return hal_get_audio_clock_freq(); }
void clock_set_default(UW hz) { audio_clock_config(0, hz, 0); }
bool field_encoding(const av_instance &in) { return (in.stream_opts[0] & 2) != 0; }
int piv_start_default(UW index, UW count)
{
    const av_instance *in = av_inst(index);
    return in ? rec_piv_start(count ? count : 1, field_encoding(*in) ? 1 : 0) : -1;
}
constexpr av_services services_default = {
    .audio_clock_get = clock_get_default,
    .audio_clock_set = clock_set_default,
    .piv_start = piv_start_default,
};
const av_services *services = &services_default;

// --- commands that act at once ------------------------------------------------------------------

constexpr UW AUDIO_CODEC_ADPCM = 0x60;
constexpr UW AUDIO_CLOCK_48K = 12288000;
constexpr UW AUDIO_CLOCK_44K = 11289600;
constexpr UW AUDIO_CLOCK_48K_ROUNDED = 12287999;
constexpr TMO AUDIO_CLOCK_FRAME_WAIT = 2000;
constexpr int DZOOM_PIV_LIMIT = 10;
constexpr UW PIV_VB_MIN_US = 100;
constexpr int ENC_STATE_IDLE = 0;

UW audio_clock_for(UW rate) { return rate % 11025 == 0 ? AUDIO_CLOCK_44K : AUDIO_CLOCK_48K; }

// 0xba0010cd: the caller's audio calibration request, run by the audio input during the next
// recording (its tables stay the caller's). A request whose enable word is 0 cancels one armed.
calibre_param audio_calib[AV_MAX_INSTANCES];
bool audio_calib_armed[AV_MAX_INSTANCES];

int arm_audio_calib(const av_instance &in, UW param)
{
    const UB *q = ptr<const UB>(param);
    if (!q || in.index >= AV_MAX_INSTANCES)
        return -1;
    const auto word = [q](UW at) { UW v; memcpy(&v, q + at, sizeof v); return v; };
    calibre_param &c = audio_calib[in.index];
    c = calibre_param{};
    c.calibrate = word(REC_AUDIO_CALIB_ENABLE) ? 1 : 0;
    c.operate_mode = word(REC_AUDIO_CALIB_MODE);
    c.proc_mode = word(REC_AUDIO_CALIB_PARAM);
    c.apply = word(REC_AUDIO_CALIB_APPLY);
    c.ref_level = reinterpret_cast<const B *>(q + REC_AUDIO_CALIB_SILENT);
    c.max_atten = reinterpret_cast<const B *>(q + REC_AUDIO_CALIB_RANGE);
    c.tone_bin = word(REC_AUDIO_CALIB_TONE);
    audio_calib_armed[in.index] = c.calibrate != 0;
    return 0;
}

int set_audio(av_instance &in, UW param)
{
    // The application's record is 24 bytes: its fields go into the settings block, whose other
    // fields keep what they held.
    const rec_audio_record *r = ptr<const rec_audio_record>(param);
    if (!r)
        return -1;
    rec_audio_cfg *a = in.audio;
    a->codec = r->format;
    a->sample_rate = r->sample_rate;
    a->bit_rate = r->bit_rate;
    if (r->frame) {
        if (r->format == AUDIO_CODEC_ADPCM)
            a->frame_size = r->frame;
        else
            a->samples_per_frame = r->frame;
    }
    UW now = static_cast<UW>(services->audio_clock_get());
    if (now == AUDIO_CLOCK_48K_ROUNDED)
        now = AUDIO_CLOCK_48K;
    const UW want = audio_clock_for(a->sample_rate);
    if (now == want)
        return 0;
    if (in.rec_stm_state != STM_PREVIEW) {
        services->audio_clock_set(want);
        return 0;
    }
    // In preview the clock change stops the video input's timing: the frame-rate monitor is
    // suspended, the DSP waits in timer mode while the clock moves.
    mw_monitor_cmd(MON_CMD_STOP, static_cast<UW>(in.frmon), 0);
    static const UW timer_rec[4] = {};
    set_video_timer_mode(timer_rec);
    iav_wait_vcap(1, AUDIO_CLOCK_FRAME_WAIT);
    services->audio_clock_set(want);
    iav_wait_vcap(1, AUDIO_CLOCK_FRAME_WAIT);
    mw_monitor_cmd(MON_CMD_START, static_cast<UW>(in.frmon), 0);
    return 0;
}

// 0xba001096: the audio encoder's parameters from the pipe's audio settings.
int audio_params(const av_instance &in, UW param)
{
    rec_audio_params *out = ptr<rec_audio_params>(param);
    if (!out)
        return -1;
    const rec_audio_cfg &a = *in.audio;
    *out = rec_audio_params{};
    out->codec = static_cast<UB>(a.codec);
    out->channel_mode = static_cast<UB>(a.channel_mode);
    out->bits = static_cast<UB>(a.bits_per_sample);
    out->samples = static_cast<UH>(a.codec == AUDIO_CODEC_ADPCM ? a.frame_size : a.samples_per_frame);
    return 0;
}

// 0xba0010ae: {kind, size}; a size beyond what the ring or the descriptor pool can hold is refused.
struct size_req {
    UW kind, size;
};
enum size_kind : UW {
    SIZE_VIDEO, SIZE_VIDEO_DESC, SIZE_AUDIO, SIZE_AUDIO_DESC, SIZE_MJPEG, SIZE_MJPEG_DESC,
    SIZE_CAPTURE, SIZE_CAPTURE_DESC, SIZE_PIV, SIZE_PIV_DESC, SIZE_KINDS
};
struct size_rule {
    const char *over;
    bool desc;        // checked against the non-cached pool, else against the IAV buffer
    UW av_instance::*ring;
};
constexpr size_rule size_rules[SIZE_KINDS] = {
    {"SET_VIDEO_ENCODE_SIZE over IAV buffer", false, &av_instance::video_bs_size},
    {"SET_VIDEO_ENCODE_DESCRIPTOR_SIZE over MW_MPL_NONCACHED buffer", true, nullptr},
    {"SET_AUDIO_ENCODE_SIZE over IAV buffer", false, &av_instance::audio_bs_size},
    {"SET_AUDIO_ENCODE_DESCRIPTOR_SIZE over MW_MPL_NONCACHED buffer", true, nullptr},
    {"SET_MJPEG_ENCODE_SIZE over IAV buffer", false, nullptr},
    {"SET_MJPEG_ENCODE_DESCRIPTOR_SIZE over MW_MPL_NONCACHED buffer", true, nullptr},
    {"SET_CAPTURE_BITSTREAM_SIZE over IAV buffer", false, &av_instance::still_bs_size},
    {"SET_CAPTURE_DESCRIPTOR_SIZE over MW_MPL_NONCACHED buffer", true, nullptr},
    {"SET_PIV_ENCODE_SIZE over IAV buffer", false, nullptr},
    {"SET_PIV_ENCODE_DESCRIPTOR_SIZE over MW_MPL_NONCACHED buffer", true, nullptr},
};

int set_size(av_instance &in, UW param)
{
    const size_req *r = ptr<const size_req>(param);
    if (!r || r->kind >= SIZE_KINDS)
        return -1;
    const size_rule &rule = size_rules[r->kind];
    if (r->kind == SIZE_CAPTURE && G_recorder.bs_id > 0 && r->size > G_recorder.REC_BS_SIZE) {
        log_printf("SET_CAPTURE_BITSTREAM_SIZE over BS buffer (%d %d)", static_cast<int>(r->size),
                   static_cast<int>(G_recorder.REC_BS_SIZE));
        return -1;
    }
    const UW limit = rule.desc ? rec_pool_free(MPL_IDX_NCACHED) : rec_pool_free(MPL_IDX_BITS_FIFO);
    if (r->size > limit) {
        log_printf("%s", rule.over);
        return -1;
    }
    if (rule.ring)
        in.*rule.ring = r->size;
    return 0;
}

int video_fps(const av_instance &in)
{
    const int fps = static_cast<int>(rec_whole_fps_of_code(in.stream[0]->frame_rate));
    return (in.stream_opts[0] & 2) ? fps * 2 : fps;
}

// The conditions of a still in video, each refusal with its line.
bool piv_possible(av_instance &in)
{
    const int zoom = VQP_img_algo_cmd(IMG_CMD_ZOOM_FACTOR, 0, 0);
    if (zoom > DZOOM_PIV_LIMIT) {
        log_printf("Dzoom factor %d > 10X, the PIV should be disabled", zoom);
        return false;
    }
    const UB st = iav_get_stream_state(0);
    if (st == IAV_STRM_IDLE || st == IAV_STRM_PAUSE_REQ || st == IAV_STRM_PAUSED) {
        log_printf("Recorder has stop/pause encode in PIV_cmd");
        return false;
    }
    if (in.rec_stm_state != STM_MRECORD) {
        log_printf("PIV only work in Mrecord");
        return false;
    }
    rec_vin_info info{};
    rec_vin_info_read(G_recorder.vin_source, &info);
    if (info.vb_time_us < PIV_VB_MIN_US) {
        log_printf("VB time <100  us, it cannot do PIV for a very small VB time %d ", static_cast<int>(info.vb_time_us));
        return false;
    }
    if (iav_buf_free_size() < in.still_bs_size) {
        log_printf("IAV remain memory size is not enough for PIV");
        return false;
    }
    // The image algorithm answers 0 when it is ready for a still.
    if (G_recorder.piv_mode == 0 || VQP_img_algo_cmd(IMG_CMD_PIV_READY, 0, 0) != 0) {
        log_printf("PIV function busy or not ready or off ");
        return false;
    }
    if (get_dsp_encode_state() == ENC_STATE_IDLE) {
        log_printf("wait DSP enter enc_state in do_piv cmd");
        return false;
    }
    return true;
}

int piv_request(av_instance &in, UW param)
{
    if (!piv_possible(in))
        return -1;
    if (services->piv_start(in.index, param) != 0) {
        log_printf("PIV dsp_cmd return fail");
        return -1;
    }
    return 0;
}

// 0xba0010a8 after the framework changed the video input: the main stream takes the request's
// picture size and frame-rate code (the record resolution's), which the next preview set-up and
// recording give the encoder and the movie. A request without a size leaves the stream as it was.
int take_stream_size(av_instance &in, UW param)
{
    const rec_stream_record *r = ptr<const rec_stream_record>(param);
    if (!r)
        return -1;
    if (r->width && r->height) {
        in.stream[0]->width = r->width;
        in.stream[0]->height = r->height;
        in.stream[0]->frame_rate = r->fr_code;
    }
    return 0;
}

int set_gop(av_instance &in, UW param)
{
    const rec_gop_record *g = ptr<const rec_gop_record>(param);
    if (!g)
        return -1;
    if (g->stream >= AV_STREAMS) {
        log_printf("MW_REC_VIDEO_SET_GOP: unsupport stream_id %d", static_cast<int>(g->stream));
        return -1;
    }
    av_stream_cfg &s = *in.stream[g->stream];
    s.gop_m = g->m;
    s.gop_n = g->n;
    s.gop_idr = g->idr;
    return 0;
}

int set_rate_range(av_instance &in, UW param)
{
    const rec_rate_record *r = ptr<const rec_rate_record>(param);
    if (!r)
        return -1;
    if (r->stream >= AV_STREAMS) {
        log_printf("MW_REC_VIDEO_SET_BITRATE: unsupport stream_id %d", static_cast<int>(r->stream));
        return -1;
    }
    in.stream[r->stream]->bit_rate = r->average;
    return 0;
}

// --- the movie muxers ---------------------------------------------------------------------------

constexpr const char *file_format_tags[AV_FILE_FORMATS] = {"MP4", "MOV", "3GP", "AVI"};
constexpr UW AV_STREAM_H264 = 1;

// The file format of a muxer's tag (up to four characters), or -1.
int file_format_of(UW tag)
{
    const char *t = ptr<const char>(tag);
    if (!t)
        return -1;
    for (UW f = 0; f < AV_FILE_FORMATS; f++)
        if (strncmp(t, file_format_tags[f], 4) == 0)
            return static_cast<int>(f);
    return -1;
}

// 0xba0010df for slots 3 and 4: the event muxer of a video stream (its source) with the
// pre-record module it waits with; a disabled slot leaves the stream without one.
int set_event_muxer(av_instance &in, const rec_muxer_cfg &c)
{
    av_mux_cfg *mc = av_mux_cfg_of(in.index);
    const UB source = static_cast<UB>(c.slot == MUXER_SLOT_EVENT_PRI ? 1 : 2);
    if (!mc || c.source != source) {
        log_printf("MW_REC_SET_MUXER: unsupport muxer slot %d source %d", static_cast<int>(c.slot), static_cast<int>(c.source));
        return -1;
    }
    if (!c.enable) {
        mc->event_id[source - 1] = 0;
        return 0;
    }
    if (c.fmt_module < 0) {
        log_printf("MW_REC_SET_MUXER no support this format (module %d)", static_cast<int>(c.fmt_module));
        return -1;
    }
    mc->event_id[source - 1] = c.muxer_id ? c.muxer_id : (source == 1 ? AV_MUXER_ID_EVENT_PRI : AV_MUXER_ID_EVENT_SEC);
    mc->event_fmt = static_cast<UW>(c.fmt_module);
    return 0;
}

// 0xba00111d (0, {operation, muxer id, a, b}): a message to a running muxer, carried by the mux
// manager's functions to the movie stream that has the muxer id as its stream number: 1 switches
// its output to stream a at once; 3 changes its format module to a (the clip is cut at once), 6
// the same at its next file boundary; 4 sets its delay to a ms; 5 its split limit to a ms from
// its clip's start. The output stream b of a format change is the stream's own: the muxers of a
// recording keep the output the recording set up.
int muxer_message(UW param)
{
    const UW *q = ptr<const UW>(param);
    if (!q)
        return -1;
    const UW op = q[0], id = q[1], a = q[2], b = q[3];
    switch (op) {
    case REC_MUXER_MSG_STREAM: return mw_mmgr_func(id, 1, a, 0);
    case REC_MUXER_MSG_FORMAT_NOW:
    case REC_MUXER_MSG_FORMAT_LATER: return mw_mmgr_func(id, op, a, b);
    case REC_MUXER_MSG_DELAY: return mw_mmgr_func(id, 4, a, 0);
    case REC_MUXER_MSG_SPLIT: return mw_mmgr_func(id, 5, a, 0);
    default:
        log_printf("AV_REC: muxer message %u not supported", static_cast<unsigned>(op));
        return -1;
    }
}

// 0xba0010df: a normal muxer slot names the stream it records (its source), the file format
// (by its tag) and the format module; the glue opens that module for the stream at the start.
int set_muxer(av_instance &in, UW param)
{
    const rec_muxer_cfg *c = ptr<const rec_muxer_cfg>(param);
    if (!c)
        return -1;
    if (c->slot == MUXER_SLOT_EVENT_PRI || c->slot == MUXER_SLOT_EVENT_SEC)
        return set_event_muxer(in, *c);
    if ((c->slot != MUXER_SLOT_PRIMARY && c->slot != MUXER_SLOT_SECONDARY) || c->source < 1 || c->source > 2) {
        log_printf("MW_REC_SET_MUXER: unsupport muxer slot %d source %d", static_cast<int>(c->slot),
                   static_cast<int>(c->source));
        return -1;
    }
    av_stream_cfg &s = *in.stream[c->source - 1];
    if (!c->enable) {
        s.type = 0;
        return 0;
    }
    const int f = file_format_of(c->ext_tag);
    av_mux_cfg *mc = av_mux_cfg_of(in.index);
    if (f < 0 || c->fmt_module < 0 || !mc) {
        log_printf("MW_REC_SET_MUXER no support this format (module %d)", static_cast<int>(c->fmt_module));
        return -1;
    }
    mc->fmt_id[f] = static_cast<UW>(c->fmt_module);
    mc->formats |= 1u << f;
    mc->normal_id[c->source - 1] = c->muxer_id;
    s.type = AV_STREAM_H264;
    s.file_format = static_cast<UW>(f);
    if (c->naming_cb)
        av_mux_set_naming(in.index, c->naming_cb);
    return 0;
}

// 0xba00109c (pipe, 1): the format module the main stream's movie is written with.
int movie_format(const av_instance &in)
{
    const av_mux_cfg *mc = av_mux_cfg_of(in.index);
    const UW f = in.stream[0]->file_format;
    if (!mc || f >= AV_FILE_FORMATS || !(mc->formats >> f & 1))
        return -1;
    return static_cast<int>(mc->fmt_id[f]);
}

// The split of the movie files: mode 0 none, 2 by size, 3 by time, 4 both.
int set_split(av_instance &in, UW c, UW param)
{
    av_mux_cfg *mc = av_mux_cfg_of(in.index);
    if (!mc)
        return -1;
    switch (c) {
    case REC_CMD_SPLIT_MODE:
        if (param != 0 && (param < 2 || param > 4)) {
            log_printf("MW_REC_SET_SPLIT no support this mode %d", static_cast<int>(param));
            return -1;
        }
        mc->split_mode = param;
        return 0;
    case REC_CMD_SPLIT_SIZE: mc->size_mb = param; return 0;
    default: mc->split_ms = param; return 0;
    }
}

// The thumbnail picture and the muxers' bit-stream blocks, kept for the instance.
rec_thm_record thumbnails[AV_MAX_INSTANCES];
av_thm_track thm_tracks[AV_MAX_INSTANCES];
av_thm_track still_tracks[AV_MAX_INSTANCES];
rec_bs_block bs_blocks[AV_MAX_INSTANCES][MUXER_SLOT_EVENT_SEC + 1];

int set_thumbnail(const av_instance &in, UW param)
{
    const rec_thm_record *t = ptr<const rec_thm_record>(param);
    if (!t || in.index >= AV_MAX_INSTANCES)
        return -1;
    thumbnails[in.index] = *t;
    return 0;
}

// A track's format module (0xba001067) or output stream (0xba00106f) from its record's second
// word; a negative one clears it.
void track_note(av_thm_track &t, UW c, const UW *q)
{
    if (c == REC_CMD_SET_FILE_FORMAT) {
        t.fmt_id = q[1];
        t.has_format = static_cast<INT>(q[1]) >= 0;
    } else {
        t.stream_type = q[1];
        t.has_stream = static_cast<INT>(q[1]) >= 0;
    }
}

// 0xba001067 and 0xba00106f for the thumbnail track (the clips' .THM files): {track, format module
// or stream id, 0, tag or stream id}; other tracks go to the per-stream fields.
bool thm_track_command(const av_instance &in, UW c, UW param, int *r)
{
    if (c != REC_CMD_SET_FILE_FORMAT && c != REC_CMD_SET_STREAM)
        return false;
    const UW *q = ptr<const UW>(param);
    if (!q || q[0] != REC_TRACK_THM || in.index >= AV_MAX_INSTANCES)
        return false;
    track_note(thm_tracks[in.index], c, q);
    *r = 0;
    return true;
}

// 0xba001067 and 0xba00106f for the still track ({track, format module or stream id}): kept as
// the muxer and output stream of the still files. The record then goes on to the per-stream field
// of the same number as before.
void still_track_note(const av_instance &in, UW c, UW param)
{
    if (c != REC_CMD_SET_FILE_FORMAT && c != REC_CMD_SET_STREAM)
        return;
    const UW *q = ptr<const UW>(param);
    if (!q || q[0] != REC_TRACK_STILL || in.index >= AV_MAX_INSTANCES)
        return;
    track_note(still_tracks[in.index], c, q);
}

int set_bs_block(const av_instance &in, UW param)
{
    const rec_bs_block *b = ptr<const rec_bs_block>(param);
    if (!b || in.index >= AV_MAX_INSTANCES || b->slot > MUXER_SLOT_EVENT_SEC || b->slot == 2 || !b->size || !b->count) {
        log_printf("MW_REC_SET_BS_BLOCK: unsupport muxer slot");
        return -1;
    }
    bs_blocks[in.index][b->slot] = *b;
    return 0;
}

// The data tracks of a pipe: a track not registered or not enabled is off and has no frame
// interval (the budget then gives it no ring).
int ext_query(const av_instance &in, UW c, UW track)
{
    if (track >= REC_EXT_TRACKS) {
        log_printf(c == REC_CMD_EXT_STATE ? "MW_REC_GET_EXT_STATE: No such track" : "MW_REC_GET_EXT_DATA_PERIOD: No such track");
        return -1;
    }
    const av_ext_slot &e = in.ext[track];
    const bool on = e.registered && e.enable;
    return c == REC_CMD_EXT_STATE ? (on ? 1 : 0) : (on ? static_cast<int>(e.period_ms) : 0);
}

av_ext_source ext_source;

// 0xba0010c2: a data track of the given type (timer-paced when 0) made in the external-track
// service for the pipe, fed by the application's source when one is set; its id, or -1 when
// both are taken or the service refuses.
int ext_register_track(av_instance &in, UW type)
{
    UW i = 0;
    while (i < AV_EXT_TRACKS && in.ext[i].registered)
        i++;
    if (i == AV_EXT_TRACKS) {
        log_printf("MW_REC_REG_EXT_TRACK: no free track");
        return -1;
    }
    const int t = VQP_ext_cmd(MW_EXT_CREATE, type ? type : EXT_TYPE_TIMER, 0);
    if (t < 0) {
        log_printf("MW_REC_REG_EXT_TRACK: the external-track service made no track (%d)", t);
        return -1;
    }
    if (ext_source && (type == 0 || type == EXT_TYPE_TIMER))
        VQP_ext_cmd(MW_EXT_SET_EXT_ENC_CALLBACK, static_cast<UW>(reinterpret_cast<uintptr_t>(ext_source)), static_cast<UW>(t));
    in.ext[i] = av_ext_slot{1, 0, t, EXT_PERIOD_DEFAULT, 0};
    return static_cast<int>(i);
}

// 0xba0010bd: {track, enable, period numerator, period denominator, delay ms}; the period is
// numerator x 1000 / denominator ms.
int ext_set(av_instance &in, UW param)
{
    const UW *r = ptr<const UW>(param);
    if (!r)
        return -1;
    if (r[0] >= AV_EXT_TRACKS || !in.ext[r[0]].registered) {
        log_printf("The EXT_TRACK_id not yet register ");
        return -1;
    }
    const UW period = r[3] ? static_cast<UW>(static_cast<uint64_t>(r[2]) * 1000 / r[3]) : 0;
    if (period < EXT_PERIOD_MIN) {
        log_printf("MW_REC_SET_EXT_PERIOD: Period must >= %ums", static_cast<unsigned>(EXT_PERIOD_MIN));
        return -1;
    }
    av_ext_slot &e = in.ext[r[0]];
    e.enable = r[1] ? 1 : 0;
    e.period_ms = period;
    e.delay_ms = r[4];
    return 0;
}

int act(av_instance &in, UW c, UW param, int *r)
{
    switch (c) {
    case REC_CMD_GET_STATE: *r = in.rec_stm_state; return 1;
    case REC_CMD_SET_EVENT_80: *r = mw_rec_av_set_event(in.index, AV_EVT_80); return 1;
    case REC_CMD_PIV: *r = piv_request(in, param); return 1;
    case REC_CMD_PIV_STAGE: *r = rec_piv_set_stage(static_cast<UB>(param), static_cast<UB>(param >> 8)); return 1;
    case REC_CMD_PIV_START: *r = rec_piv_start(param, field_encoding(in) ? 1 : 0); return 1;
    case REC_CMD_PIV_NEXT: *r = rec_piv_next(); return 1;
    case REC_CMD_PIV_COUNT: *r = rec_piv_count(); return 1;
    case REC_CMD_AUDIO_SETTINGS: *r = set_audio(in, param); return 1;
    case REC_CMD_AUDIO_PARAMS: *r = audio_params(in, param); return 1;
    case REC_CMD_VIDEO_SET_GOP: *r = set_gop(in, param); return 1;
    case REC_CMD_VIDEO_SET_RATE_RANGE: *r = set_rate_range(in, param); return 1;
    case REC_CMD_MUXER_CFG: *r = set_muxer(in, param); return 1;
    case REC_CMD_MUXER_MSG: *r = muxer_message(param); return 1;
    case REC_CMD_MOVIE_FORMAT: *r = movie_format(in); return 1;
    case REC_CMD_SPLIT_MODE:
    case REC_CMD_SPLIT_SIZE:
    case REC_CMD_SPLIT_TIME: *r = set_split(in, c, param); return 1;
    case REC_CMD_THM_RECORD: *r = set_thumbnail(in, param); return 1;
    case REC_CMD_BS_BLOCK: *r = set_bs_block(in, param); return 1;
    case REC_CMD_EXT_STATE:
    case REC_CMD_EXT_PERIOD: *r = ext_query(in, c, param); return 1;
    case REC_CMD_EXT_SET: *r = ext_set(in, param); return 1;
    case REC_CMD_THM_KIND: in.thm_kind = static_cast<UB>(param); *r = 0; return 1;
    case REC_CMD_AUDIO_CALIB: *r = arm_audio_calib(in, param); return 1;
    case REC_CMD_EXT_REGISTER: *r = ext_register_track(in, param); return 1;
    case REC_CMD_BS_MODE: in.video_bitstream_mode = static_cast<UB>(param); *r = 0; return 1;
    case REC_CMD_SET_ENCODE_SIZE: *r = set_size(in, param); return 1;
    case REC_CMD_POOL_FREE_A: *r = static_cast<int>(rec_pool_free(MPL_IDX_BITS_FIFO)); return 1;
    case REC_CMD_POOL_FREE_B: *r = static_cast<int>(rec_pool_free(MPL_IDX_NCACHED)); return 1;
    case REC_CMD_VIDEO_FRAMES_PER_SEC: *r = video_fps(in); return 1;
    case REC_CMD_AUDIO_FRAMES_PER_SEC: *r = static_cast<int>(rec_audio_frames_per_sec(in.audio)); return 1;
    case REC_CMD_AUDIO_FRAME_BYTES: *r = static_cast<int>(rec_audio_enc_needed_size(in.audio)); return 1;
    case REC_CMD_UNSAVED_VIDEO:
        *r = in.video_obj > 0 ? check_unsaved_encoded_data_size(static_cast<UW>(in.video_obj)) : 0;
        return 1;
    case REC_CMD_VIN_QUERY: *r = in.frmon; return 1;
    case REC_CMD_MOVIE_PAUSE: *r = av_movie_pause(in.index); return 1;
    case REC_CMD_MOVIE_RESUME: *r = av_movie_resume(in.index); return 1;
    case REC_CMD_BRATE_REALTIME: *r = av_movie_brate(in.index, param); return 1;
    case REC_CMD_SENSOR_MODE_CHANGE: *r = rec_stm_post(c, param, in.ctx_id); return 1;   // run in the manager's task
    case REC_CMD_VIN_CHANGE: *r = take_stream_size(in, param); return 1;   // the framework has done the change
    case REC_CMD_NAMING_CB:
        // The still code reads the word; the glue's muxers name their files through it.
        in.still->words[1] = param;
        *r = av_mux_set_naming(in.index, param);
        return 1;
    case REC_CMD_PROF_ON: *r = cap_prof_enable(param ? 1 : 0); return 1;
    case REC_CMD_PROF_STAGE: rec_sh_lag_mark(param, 0); *r = 0; return 1;
    case REC_CMD_PROF_DEBUG: cap_prof_set_debug(static_cast<UB>(param)); *r = 0; return 1;
    case REC_CMD_OVERLAY_BLEND: *r = av_overlay_blend(in, ptr<const rec_blend_list>(param)); return 1;
    case REC_CMD_INTERNAL_MEM_RESERVE: *r = rec_internal_mem_reserve(in.index, ptr<const rec_internal_mem>(param)); return 1;
    case REC_CMD_INTERNAL_MEM_INFO: *r = rec_internal_mem_info(in.index, ptr<rec_internal_mem>(param)); return 1;
    case REC_CMD_INTERNAL_MEM_RELEASE: *r = rec_internal_mem_release(in.index); return 1;
    default: return 0;
    }
}

}  // namespace

void av_recorder_set_ext_source(av_ext_source fn) { ext_source = fn; }

UW av_audio_calib_take(UW index)
{
    if (index >= AV_MAX_INSTANCES || !audio_calib_armed[index])
        return 0;
    audio_calib_armed[index] = false;
    return static_cast<UW>(reinterpret_cast<uintptr_t>(&audio_calib[index]));
}

const rec_thm_record *av_thumb_record(UW index) { return index < AV_MAX_INSTANCES ? &thumbnails[index] : nullptr; }
const av_thm_track *av_thumb_track(UW index) { return index < AV_MAX_INSTANCES ? &thm_tracks[index] : nullptr; }
const av_thm_track *av_still_file_track(UW index) { return index < AV_MAX_INSTANCES ? &still_tracks[index] : nullptr; }

int recavfctl_issue_piv(UW index)
{
    av_instance *in = av_inst(index);
    if (!in || !piv_possible(*in)) {
        log_printf("cannot issue PIV");
        return -1;
    }
    VQP_img_algo_cmd(IMG_CMD_PIV_ISSUE, 0, 0);
    log_printf(" issue PIV");
    return services->piv_start(index, 1) == 0 ? 0 : -1;
}

void av_services_register(const av_services *s) { services = s ? s : &services_default; }

extern "C" int mw_av_recorder_cmd(UW cmd, UW index, UW param)
{
    av_instance *in = av_inst(index);
    if (!in || !in->used)
        return -1;
    const UW c = rec_route_code(cmd);
    if (!is_handled(c))
        return -1;
    int r = 0;
    still_track_note(*in, c, param);
    if (thm_track_command(*in, c, param, &r))
        return r;
    if (const field *f = find_field(c))
        return apply_field(*f, *in, param);
    if (act(*in, c, param, &r) || av_mon_command(in->index, c, param, &r) || av_still_command(in->index, c, param, &r) ||
        av_postproc_command(in->index, c, param, &r))
        return r;
    log_printf("AV_REC: cmd %x not built", static_cast<unsigned>(cmd));
    return -1;
}
