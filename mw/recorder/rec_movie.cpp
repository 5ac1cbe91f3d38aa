// The movie recorder control (see recorder/rec_movie.h): encoder set-up, start, stop, pause,
// resume, the pre-record budget and the real-time rate change, over the IAV video and audio
// encode API.
#include "recorder/rec_movie.h"

#include <string.h>

#include <core/heap.h>
#include <core/os.h>
#include <core/print.h>
#include <mqueue/mqueue.h>
#include <mwsys/msgmgr.h>
#include <mwsys/registry.h>
#include <storage/ff.h>
#include <storage/fsutil.h>
#include <zq4/byteorder.h>
#include <zq4/dsp_bits.h>
#include <zq4/dsp_cmd_fields.h>

#include "dsp/cmd_still.h"
#include "dsp/cmd_sys.h"
#include "dsp/dsp.h"
#include "dsp/dsp_mon.h"
#include "dsp/iav_audio.h"
#include "dsp/iav_enc.h"
#include "dsp/iav_msg.h"
#include "dsp/iav_preview.h"
#include "dsp/iav_status.h"
#include "dsp/iav_still.h"
#include "dsp/iavobj.h"
#include "dsp/sync.h"
#include "dsp/vdsp.h"
#include "rec_internal.h"
#include "recorder/ext_track.h"
#include "recorder/mmgr.h"
#include "recorder/rec_vpipe.h"

namespace {

int (*drain_entry)(void) = mw_mmgr_wait_all_idle;

// The stop, pause and resume records of the IAV layer (8, 8 and 4 bytes a stream).
constexpr UW XR_SIZE = 8, XR_CHAN = 4, XR_STREAM = 5, XR_COUNT = 6;
constexpr UW RR_SIZE = 4, RR_STREAM = 1, RR_COUNT = 2;
constexpr UW PAUSE_METHOD_EOS = 1;
// The video fade: its record (fade-in and fade-out frames, the white flag) and the control's modes.
constexpr UW FADE_REC_SIZE = 8;
constexpr int FADE_OUT = 2, FADE_IN = 4, FADE_NONE = 6;

UB *rec_of(UB (*r)[XR_SIZE], UW i) { return r[i]; }

// The VDSP frame-rate monitor of the pipe, suspended (0xb1001007) or resumed (0xb1001006).
void monitor(const rec_movie_pipe &p, UW cmd)
{
    if (p.monitor[0] >= 0)
        mw_monitor_cmd(cmd, static_cast<UW>(p.monitor[0]), 0);
}

// A wait that gave up: the line and the DSP-hang notice; the caller fails.
int gave_up(const char *fn, const char *what)
{
    log_printf("%s: %s did not answer, given up", fn, what);
    mw_msgmgr_post(HMSG_DSP_HANG, 0, 0);
    return -1;
}

template <typename F>
bool poll_ms(UW ms, F done)
{
    for (UW t = 0; t < ms; t++) {
        if (done())
            return true;
        dly_tsk(1);
    }
    return done();
}

bool counters_agree() { return get_encode_pic_cnt_diff() == 0; }

// The image algorithm's busy byte (the second of its answer to 0xc5001033): -1 when it cannot
// be asked, -2 when it stays busy.
int wait_algo(const char *fn)
{
    UB ans[4] = {};
    if (VQP_img_algo_cmd(IMG_CMD_ZOOM_FACTOR, 0, static_cast<UW>(reinterpret_cast<uintptr_t>(ans))) < 0)
        return -1;
    if (!poll_ms(REC_ALGO_WAIT_MS, [&] {
            if (ans[1] == 0)
                return true;
            VQP_img_algo_cmd(IMG_CMD_ZOOM_FACTOR, 0, static_cast<UW>(reinterpret_cast<uintptr_t>(ans)));
            return ans[1] == 0;
        }))
        return gave_up(fn, "the image algorithm"), -2;
    return 0;
}

bool has_audio(const rec_movie_pipe &p) { return p.av_type != REC_AV_VIDEO_ONLY; }
bool has_video(const rec_movie_pipe &p) { return p.av_type != REC_AV_AUDIO_ONLY; }

UW streams_of(const rec_movie_pipe &p) { return p.second_alone ? 1 : rec_movie_h264_streams(p.bitstream_mode); }
// The stream index of the i-th stream the pipe records.
UW stream_at(const rec_movie_pipe &p, UW i) { return p.second_alone ? 1 : i; }

// Waits until every stream of the layout has ended the GOP it is in (at least N pictures), one
// captured frame at a time.
bool wait_gop(const rec_movie_pipe &p)
{
    if (p.video_obj <= 0)
        return true;
    const UW obj = static_cast<UW>(p.video_obj), n = streams_of(p);
    uint64_t target[REC_MOVIE_STREAMS] = {};
    for (UW i = 0; i < n; i++) {
        const UW s = stream_at(p, i);
        const uint64_t N = p.cfg[s].N ? p.cfg[s].N : 1, c = iavobj_get_accumulate_enc_frame_count(obj, s);
        target[i] = c < N ? N : (c + N - 1) / N * N;
    }
    for (UW f = 0; f <= REC_GOP_WAIT_FRAMES; f++) {
        bool done = true;
        for (UW i = 0; i < n; i++)
            done = done && iavobj_get_accumulate_enc_frame_count(obj, stream_at(p, i)) >= target[i];
        if (done)
            return true;
        iav_wait_vcap(1, 100);
    }
    return false;
}

// A pre-record's stop: the DSP's count of coded H.264 pictures reaches N of the first stream
// (its frames are not kept, so no stream waits for the end of its GOP).
bool wait_first_gop(const rec_movie_pipe &p)
{
    const UW s = stream_at(p, 0), N = p.cfg[s].N ? p.cfg[s].N : 1;
    for (UW f = 0; f <= REC_GOP_WAIT_FRAMES; f++) {
        if (get_total_encode_h264_cnt() >= N)
            return true;
        iav_wait_vcap(1, 100);
    }
    return false;
}

// Issues the interval captures missing to N, retrying every 17 ms while the DSP refuses one.
bool finish_interval_gop(rec_movie_pipe &p)
{
    const UW N = p.cfg[0].N ? p.cfg[0].N : 1;
    while (p.interval_captured % N) {
        UW tries = 0;
        while (start_interval_capture(1) < 0) {
            if (++tries > REC_INTERVAL_RETRIES)
                return false;
            dly_tsk(REC_INTERVAL_RETRY_MS);
        }
        p.interval_captured++;
        iav_wait_vcap(1, 1000);
    }
    return true;
}

// Mode 7 codes its second stream in MJPEG beside the H.264 stream, in the same object, from a
// movie start (a pre-record has it off).
bool has_mjpeg_layout(const rec_movie_pipe &p) { return p.bitstream_mode == 7 && !p.second_alone; }
bool has_mjpeg_stream(const rec_movie_pipe &p) { return p.mjpeg_on != 0; }
constexpr UW MJPEG_STREAM = 1;

// The stop (or pause) records of the pipe's streams; with `mjpeg` the MJPEG stream's too (its
// stop byte 0).
UW stop_records(const rec_movie_pipe &p, UB (*r)[XR_SIZE], UW method, bool mjpeg = false)
{
    const UW h264 = streams_of(p);
    UW n = h264 + (mjpeg && has_mjpeg_stream(p) ? 1 : 0);
    if (n > REC_MOVIE_STREAMS)   // the MJPEG stream comes only with one H.264 stream
        n = REC_MOVIE_STREAMS;
    memset(r, 0, REC_MOVIE_STREAMS * XR_SIZE);
    for (UW i = 0; i < n; i++) {
        UB *x = rec_of(r, i);
        x[0] = static_cast<UB>(i < h264 ? method : 0);
        x[XR_CHAN] = 0;
        x[XR_STREAM] = static_cast<UB>(i < h264 ? stream_at(p, i) : MJPEG_STREAM);
    }
    r[0][XR_COUNT] = static_cast<UB>(n);
    return n;
}

void audio_close(rec_movie_pipe &p, const char *not_ready)
{
    rec_sound_job &a = p.sound;
    if (chk_audio_encode_rdy(a.channel) != 0)
        log_printf("%s", not_ready);
    close_audio_encode(a.channel);
    if (chk_audio_encode_idle(a.channel) != 0)
        log_printf("audio not at IDLE after close_audio_encode, please notice audio team  ");
}

void delete_objects(rec_movie_pipe &p)
{
    if (has_video(p) && p.video_obj > 0) {
        const UW obj = static_cast<UW>(p.video_obj);
        iavobj_clr_frame_thresh(obj);
        iavobj_clr_mem_runout(obj);
        iavobj_remove_all_frame(obj);
        if (!p.obj_is_global)
            iavobj_delete(obj);
        if (p.video_obj2 > 0)
            iavobj_delete(static_cast<UW>(p.video_obj2));
        if (p.cavlc_obj > 0)
            iavobj_delete(static_cast<UW>(p.cavlc_obj));
        p.video_obj = p.video_obj2 = p.cavlc_obj = 0;
        p.mjpeg_on = 0;
        for (rec_h264_config &c : p.cfg)
            c.iav_obj = c.iav_obj2 = 0;
    }
    if (has_audio(p) && p.sound.obj > 0) {
        iavobj_delete(static_cast<UW>(p.sound.obj));
        p.sound.obj = -1;
    }
}

// Mode 7's MJPEG second stream: the JPEG encoder set up in MJPEG form on the video object, so
// that its pictures go into the video's rings.
int setup_mjpeg_stream(const rec_movie_pipe &p)
{
    UB rec[JPEG_ENC_REQ_SIZE] = {};
    wr_le32(rec + IAV_JENC_REC_OBJ, static_cast<UW>(p.video_obj));
    // The request's fields lie 4 bytes before their place in the command.
    dsp_field_put(rec, dsp_wire::jpeg_encoding_setup::is_mjpeg, 1, 4);
    const int rv = set_jpeg_encode_info(rec, 0);
    if (rv < 0)
        log_printf("rec_setup_movie_encoder: the MJPEG stream was not set up");
    return rv;
}

// Mode 2's CAVLC intermediate object beside the video object, known to the IAV layer as such.
int create_cavlc_object(rec_movie_pipe &p)
{
    const int id = iavobj_create(p.cavlc_tmp_bs, p.cavlc_tmp_desc);
    log_printf("cavlc %d %d %d", static_cast<int>(p.cavlc_tmp_bs), static_cast<int>(p.cavlc_tmp_desc), id);
    if (id <= 0)
        return -1;
    p.cavlc_obj = id;
    return set_iavobj_mode(CAVLC_IN_DESC_ID, static_cast<UW>(id)) < 0 ? -1 : 0;
}

int create_audio(rec_movie_pipe &p)
{
    rec_sound_job &a = p.sound;
    if (a.audio.codec == REC_AUDIO_PCM)
        a.audio.bits_per_sample = 16;
    const UW S = rec_audio_enc_needed_size(&a.audio), R = rec_audio_frames_per_sec(&a.audio);
    if (!S || !R || a.bs_size < S) {
        log_printf("rec_setup_movie_encoder: audio buffer of %u bytes for frames of %u", static_cast<unsigned>(a.bs_size),
                   static_cast<unsigned>(S));
        return -1;
    }
    const UW bs = a.bs_size / S * S;   // whole frames
    const int obj = iavobj_create(bs, a.desc_size);
    log_printf("audio %d %d %d", static_cast<int>(bs), static_cast<int>(a.desc_size), obj);
    if (obj <= 0)
        return -1;
    a.obj = obj;
    monitor(p, MON_CMD_STOP);
    int rv = rec_audio_wait_idle(a.channel);
    if (rv == 0) {
        // The sound of a movie starts with its video (audio mode byte 1: the input's receiver
        // waits for the video start); sound only starts at once.
        a.mode = has_video(p) ? 1 : 0;
        UB rec[REC_AENC_SIZE];
        rec_sound_iav_record(&a, rec);
        rv = set_audio_encode_info(rec);
    }
    monitor(p, MON_CMD_START);
    return rv;
}

}  // namespace

void rec_movie_set_drain(int (*drain)(void)) { drain_entry = drain ? drain : mw_mmgr_wait_all_idle; }

UW rec_movie_h264_streams(UB mode)
{
    switch (mode) {
    case 1:
    case 2:
    case 7: return 1;
    case 10: return 3;
    default: return 2;
    }
}

bool rec_movie_encodes_stream(const rec_movie_pipe *p, UW s)
{
    if (p->bitstream_mode == 7)
        return s <= 1;   // the H.264 stream and the MJPEG second stream
    const UW n = streams_of(*p);
    for (UW i = 0; i < n; i++)
        if (stream_at(*p, i) == s)
            return true;
    return false;
}

int rec_prerec_budget_of(UW free8, UW bit_rate, UW gop_n, UH rate_code, UW audio_tag, UW frame_bytes, bool global_bs,
                         rec_prerec_budget *out)
{
    memset(out, 0, sizeof *out);
    const uint64_t A = audio_tag == REC_AUDIO_AAC_MONO_HALF ? 24 : audio_tag == 0x2000 ? 32 : 48;
    const uint64_t audio_bps = A * frame_bytes, video_bps = bit_rate / 8;
    uint64_t T;
    if (!global_bs) {
        T = uint64_t(free8) * 10 / (A * REC_DESC_BYTES + video_bps + 1920 + audio_bps);
        if (T > 600)
            T = 600;
        log_printf("IAV Video Reserved time (100ms) = %d", static_cast<int>(T));
        uint64_t bs = T * video_bps / 10 / 16384 * 16384;
        if (bs > 1073725439u)
            bs = 1073725439u;
        const uint64_t G = rate_code <= 1 ? gop_n / 3 + 1 : rate_code <= 3 ? gop_n / 6 + 1 : uint64_t(gop_n) * 10 / rate_code + 1;
        log_printf("MEM_RUN_OUT Threshold Reserved time (100ms) = %d", static_cast<int>(G));
        out->T = static_cast<UW>(T);
        out->G = static_cast<UW>(G);
        if (T < 30) {
            log_printf("IAV Reserved time two short");
            return -1;
        }
        out->video_bs = static_cast<UW>(bs);
        out->runout = T > G ? static_cast<UW>((T - G) * video_bps / 10) : 0;
        out->video_desc = static_cast<UW>((T * 1920 / 10 + 16383) / 16384 * 16384);
        const uint64_t S = (T + 9) / 10;
        out->audio_seconds = static_cast<UW>(S);
        out->audio_bs = static_cast<UW>(S * audio_bps);
        out->audio_desc = static_cast<UW>(S * A * REC_DESC_BYTES);
        out->audio_frames_th = static_cast<UW>(A * (S - 1));
        return 0;
    }
    T = uint64_t(free8) * 10 / (A * REC_DESC_BYTES + audio_bps);
    if (T > 600)
        T = 600;
    out->T = static_cast<UW>(T);
    out->audio_seconds = static_cast<UW>(T);
    out->audio_bs = static_cast<UW>(T * audio_bps);
    out->audio_desc = static_cast<UW>(T * A * REC_DESC_BYTES);
    out->audio_frames_th = T ? static_cast<UW>(A * (T - 1)) : 0;
    return 0;
}

extern "C" int rec_setup_movie_encoder(rec_movie_pipe *pp)
{
    rec_movie_pipe &p = *pp;
    if (drain_entry() != 0)
        log_printf("rec_setup_movie_encoder: the mux manager is not idle");
    const UB mode = p.bitstream_mode;
    if (mode >= 8 && mode != 10) {
        // The third (MJPEG) stream of these layouts and mode 9's separate CAVLC second stream
        // belong to later work.
        log_printf("rec_setup_movie_encoder: bitstream mode %d not built", static_cast<int>(mode));
        return -1;
    }
    const UW n = streams_of(p);
    if (has_video(p)) {
        if (G_recorder.bs_id > 0) {
            p.video_obj = G_recorder.bs_id;
            p.obj_is_global = 1;
        } else {
            // Mode 2's object holds the CAVLC work space too.
            const bool cavlc = mode == 2;
            p.video_obj = iavobj_create(p.bs_size + (cavlc ? p.cavlc_work_bs : 0), p.desc_size + (cavlc ? p.cavlc_work_desc : 0));
            p.obj_is_global = 0;
        }
        log_printf("video %d %d %d", static_cast<int>(p.bs_size), static_cast<int>(p.desc_size), static_cast<int>(p.video_obj));
        if (p.video_obj <= 0) {
            p.video_obj = 0;
            return -1;
        }
        if (mode == 2 && create_cavlc_object(p) < 0) {
            delete_objects(p);
            return -1;
        }
        if ((mode == 4 || mode == 9) && !p.second_alone) {
            p.video_obj2 = iavobj_create(p.bs_size2, p.desc_size2);
            if (p.video_obj2 <= 0) {
                p.video_obj2 = 0;
                delete_objects(p);
                return -1;
            }
        }
    }
    if (has_audio(p) && create_audio(p) < 0) {
        delete_objects(p);
        return -1;
    }
    if (has_video(p)) {
        for (UW i = 0; i < n; i++) {
            rec_h264_config &c = p.cfg[stream_at(p, i)];
            c.stream = static_cast<UB>(stream_at(p, i));
            c.iav_obj = static_cast<UW>(p.video_obj);
            c.iav_obj2 = p.video_obj2 > 0 ? static_cast<UW>(p.video_obj2) : 0;
            c.separate_obj2 = p.video_obj2 > 0;
        }
        rec_h264_config recs[REC_MOVIE_STREAMS];
        for (UW i = 0; i < n; i++)
            recs[i] = p.cfg[stream_at(p, i)];
        recs[0].stream_count = static_cast<UB>(n);
        if (set_video_encode_info(recs) < 0 || (has_mjpeg_layout(p) && setup_mjpeg_stream(p) < 0)) {
            delete_objects(p);
            return -1;
        }
        p.mjpeg_on = has_mjpeg_layout(p);
        // The fade record, and the fade-in started when there is one.
        UB fade[FADE_REC_SIZE] = {};
        wr_le16(fade, static_cast<UH>(p.fade_in_frames));
        wr_le16(fade + 2, static_cast<UH>(p.fade_out_frames));
        fade[4] = p.fade_white;
        set_fade_in_out_info(fade);
        if (video_fade_in_out_ctrl(p.fade_in_frames ? FADE_IN : FADE_NONE) < 0)
            log_printf("rec_setup_movie_encoder: the fade-in did not start");
    }
    if (p.av_type == REC_AV_AUDIO_ONLY && p.video_obj > 0)
        p.video_obj = -1;
    iav_wait_vcap(1, 1000);
    return 0;
}

extern "C" int rec_start_movie_recorder(rec_movie_pipe *pp)
{
    rec_movie_pipe &p = *pp;
    const UW n = streams_of(p);
    rec_sound_job &a = p.sound;
    if (has_audio(p) && a.obj > 0) {
        const UW obj = static_cast<UW>(a.obj);
        iavobj_set_frame_thresh(static_cast<H>(G_mmgr_queue_id), obj, p.av_type == REC_AV_AUDIO_ONLY ? 1 : 0xffffff);
        iavobj_set_mem_runout(static_cast<H>(G_recorder.stm_queue), obj, REC_RUNOUT_AUDIO, a.runout_threshold);
        if (chk_audio_encode_rdy(a.channel) == 0) {
            iavobj_reset_accumulate_enc_frame_count(obj, 0);
            set_arm_enc_pause_state(obj, 0);
            start_audio_encode(a.channel, 1);
        }
    }
    p.start[0].audio_running = has_audio(p) ? 1 : 0;
    if (has_video(p) && p.video_obj > 0) {
        const UW obj = static_cast<UW>(p.video_obj);
        iavobj_set_frame_thresh(static_cast<H>(G_mmgr_queue_id), obj, 1);
        // The MJPEG second stream's pictures are notified by their own count, in pairs.
        if (has_mjpeg_stream(p))
            iavobj_set_sec_frame_thresh(REC_MJPEG_FRAME_THRESH);
        iavobj_set_mem_runout(static_cast<H>(G_recorder.stm_queue), obj, REC_RUNOUT_VIDEO,
                              p.video_runout[p.bitstream_mode == 2 ? 1 : 0]);
        for (UW s = 0; s < REC_MOVIE_STREAMS; s++)
            iavobj_reset_accumulate_enc_frame_count(obj, s);
        set_arm_enc_pause_state(obj, 0);
        if (has_audio(p) && chk_ain_dma_ready() != 0)
            log_printf("rec_start_movie_recorder: audio input DMA not ready");
        // Under slow shutter the streams keep their rate only with the up-sampling 3A asked for,
        // which a DSP mode switch since (a still, a playback) has undone.
        if (!p.interval && rec_ss_upsample_renew(false) < 0)
            log_printf("rec_start_movie_recorder: the slow shutter's up-sampling was refused");
        rec_h264_start recs[REC_MOVIE_STREAMS];
        for (UW i = 0; i < n; i++) {
            recs[i] = p.start[stream_at(p, i)];
            recs[i].channel = 0;
            recs[i].stream = static_cast<UB>(stream_at(p, i));
        }
        recs[0].stream_count = static_cast<UB>(n);
        recs[0].interval_capture = p.interval;
        recs[0].audio_running = p.start[0].audio_running;
        // The MJPEG stream's request: the DSP keeps its own ring positions, from the first frame.
        UB mjpeg[MJPEG_ENCODE_REQ_SIZE] = {};
        if (has_mjpeg_stream(p)) {
            wr_le32(mjpeg, 0xffffffffu);
            wr_le32(mjpeg + 4, 0xffffffffu);
            wr_le32(mjpeg + 8, 1);
            wr_le32(mjpeg + MJPEG_ENCODE_REQ_STREAM, MJPEG_STREAM);
            recs[0].mjpeg_desc = static_cast<UW>(reinterpret_cast<uintptr_t>(mjpeg));
        }
        if (start_video_encode(recs) < 0)
            return -1;
    }
    p.running = 1;
    p.stopped = 0;
    p.interval_captured = 0;
    return 0;
}

extern "C" int rec_release_movie_encoder(rec_movie_pipe *pp)
{
    rec_movie_pipe &p = *pp;
    if (p.running)
        return -1;
    if (has_audio(p) && p.sound.obj > 0)
        close_audio_encode(p.sound.channel);
    delete_objects(p);
    return 0;
}

namespace {

// Whether an object's ring holds a mark (`size` BI_SIZE_EOS or BI_SIZE_PAUSE) not yet taken.
bool holds_mark(UW obj, UW size)
{
    const int n = check_avail_desc_info(obj);
    for (int k = 1; k <= n; k++) {
        bits_info_t d{};
        if (iavobj_peek_frame_desc(obj, static_cast<UW>(k), &d) == -1)
            return false;
        if (d.pic_size == size)
            return true;
    }
    return false;
}

}  // namespace

// The external data tracks' tasks write their end marks when the encoder's notices, which wake
// the mux manager, are over: its final notice is given again once the marks are there (or a
// period and a margin later), so that it takes them.
void rec_ext_wait_marks(const rec_movie_pipe *pp, UW size)
{
    const rec_movie_pipe &p = *pp;
    UW wait = 0;
    for (UW i = 0; i < 2; i++)
        if (p.ext_enable[i] && p.ext_period[i] + REC_EXT_END_MARGIN_MS > wait)
            wait = p.ext_period[i] + REC_EXT_END_MARGIN_MS;
    if (!wait)
        return;
    poll_ms(wait, [&] {
        for (UW i = 0; i < 2; i++)
            if (p.ext_enable[i] && p.ext_obj[i] > 0 && !holds_mark(static_cast<UW>(p.ext_obj[i]), size))
                return false;
        return true;
    });
    rec_mmgr_flush();
}

void rec_mmgr_flush()
{
    if (G_mmgr_queue_id > 0)
        mq_fsnd_msg(G_mmgr_queue_id, VIDEO_DATA_READY, IAV_NOTIFY_END, 0);
}

namespace {

// At a stop the pictures run on to the end of their GOP: the sound goes on until it covers the
// last of them, so that the clip's sound is as long as its pictures.
void sound_to_last_picture(const rec_movie_pipe &p, const char *fn)
{
    const double fps = rec_frame_rate(&p.cfg[stream_at(p, 0)]);
    const rec_audio_cfg &a = p.sound.audio;
    if (fps <= 0 || !a.sample_rate || !a.samples_per_frame)
        return;
    const uint64_t pics = iavobj_get_accumulate_enc_frame_count(static_cast<UW>(p.video_obj), stream_at(p, 0));
    const double end = static_cast<double>(pics) / fps;
    const UW obj = static_cast<UW>(p.sound.obj);
    if (!poll_ms(REC_SOUND_CATCH_UP_MS, [&] {
            const uint64_t frames = iavobj_get_accumulate_enc_frame_count(obj, 0);
            return static_cast<double>(frames) * a.samples_per_frame / a.sample_rate >= end;
        }))
        log_printf("%s: the sound did not reach the last picture", fn);
}

// The stop of a movie, or with `prerec` of a pre-record: the pre-record's pictures run only to
// the first stream's N (wait_first_gop), its fade-out is 8 frames shorter, and its sound is left
// paused when the encoder closes. Either way a running sound stops after the pictures.
int stop_recorder(rec_movie_pipe &p, bool prerec)
{
    const char *fn = prerec ? "rec_stop_pre_recording" : "rec_stop_movie_recorder";
    UB stop[REC_MOVIE_STREAMS][XR_SIZE], empty_stop[REC_MOVIE_STREAMS][XR_SIZE] = {};
    stop_records(p, stop, 0, true);
    if (p.monitor[0] >= 0)
        mw_monitor_cmd(MON_AV_FINISH, static_cast<UW>(p.monitor[0]), 0);
    // Complete the GOP.
    if (has_video(p)) {
        if (p.interval) {
            if (!finish_interval_gop(p))
                return gave_up(fn, "the interval capture");
        } else if (p.record_type != 1 && !(prerec ? wait_first_gop(p) : wait_gop(p))) {
            return gave_up(fn, "the encoder's GOP");
        }
        if (has_mjpeg_stream(p) && !poll_ms(REC_COUNTER_WAIT_MS, [] { return get_total_encode_mjpeg_sec_cnt() > 0; }))
            return gave_up(fn, "the MJPEG stream's pictures");
        if (!poll_ms(REC_COUNTER_WAIT_MS, counters_agree))
            return gave_up(fn, "the encoded-picture counters");
    }
    const bool audio_running = has_audio(p) && p.sound.obj > 0 && p.start[0].audio_running;
    // With pictures, running sound stops after them (see sound_to_last_picture).
    const bool sound_last = audio_running && has_video(p) && p.video_obj > 0;
    if (p.fade_out_frames && has_video(p) && video_fade_in_out_ctrl(FADE_OUT) < 0)
        log_printf("%s: the fade-out did not start", fn);
    const auto stop_sound = [&] {
        monitor(p, MON_CMD_STOP);
        if (chk_audio_encode_started(p.sound.channel) == 0)
            stop_audio_encode(p.sound.channel);
    };
    if (has_audio(p) && p.sound.obj > 0 && !sound_last)
        stop_sound();
    const UW fade_frames = prerec ? (p.fade_out_frames > 8 ? p.fade_out_frames - 8 : 0) : p.fade_out_frames;
    if (fade_frames) {
        // The fade's frames go out before the encoder stops (a video-only movie's too).
        const double fps = rec_frame_rate(&p.cfg[0]);
        dly_tsk(static_cast<RELTIM>(fade_frames * 1000 / (fps > 0 ? fps : 30)));
    }
    if (has_video(p) && p.video_obj > 0) {
        if (p.eos_only && !audio_running) {
            log_printf("stop cmd flow,v_encode_stop_info[0].stream_num=%d", static_cast<int>(stop[0][XR_COUNT]));
            if (has_audio(p) && p.sound.obj > 0)
                iavobj_write_EOS(static_cast<UW>(p.sound.obj), 0);
            for (UW i = 0; i < streams_of(p); i++)
                iavobj_write_EOS(static_cast<UW>(p.video_obj), stream_at(p, i));
        } else if (stop_video_encode(p.record_type == 1 ? empty_stop : stop) < 0) {
            // The DSP goes on: the objects stay for another try.
            if (has_audio(p) && p.sound.obj > 0 && !sound_last)
                monitor(p, MON_CMD_START);
            return -1;
        }
    }
    if (sound_last) {
        sound_to_last_picture(p, fn);
        stop_sound();
    }
    if (audio_running) {
        set_arm_enc_pause_state(static_cast<UW>(p.sound.obj), prerec ? 1 : 0);
        audio_close(p, prerec ? "rec_stop_pre_recording: audio_encode_chksta_rdy() failed!"
                              : "rec_stop_movie_recorder: audio_encode_chksta_rdy() failed!");
        log_printf("stop cmd flow0 stop");
        iavobj_write_EOS(static_cast<UW>(p.sound.obj), 0);
        // The encoder's notices are over: the mux manager is woken to take the sound's end.
        if (sound_last)
            rec_mmgr_flush();
    }
    if (has_audio(p) && p.sound.obj > 0)
        monitor(p, MON_CMD_START);
    // The external data tracks end: each task writes its end mark at once.
    for (UW i = 0; i < 2; i++) {
        if (!p.ext_enable[i])
            continue;
        if (p.ext_obj[i] > 0)
            set_arm_enc_pause_state(static_cast<UW>(p.ext_obj[i]), 0);
        VQP_ext_cmd(MW_EXT_END, 0, static_cast<UW>(p.ext_track[i]));
    }
    // (A paused movie's stream was told to end at its pause: no notice may resume it.)
    if (!p.paused)
        rec_ext_wait_marks(&p, BI_SIZE_EOS);
    UW tries = 0;
    while (drain_entry() != 0) {
        mw_msgmgr_post(HMSG_MMGR_NOT_IDLE, 0, 0);
        if (++tries >= REC_MMGR_DRAIN_TRIES) {
            p.running = 0;
            return gave_up(fn, "the mux manager");
        }
    }
    p.running = 0;
    p.stopped = 1;
    delete_objects(p);
    return 0;
}

}  // namespace

extern "C" int rec_stop_movie_recorder(rec_movie_pipe *pp) { return stop_recorder(*pp, false); }
extern "C" int rec_stop_pre_recording(rec_movie_pipe *pp) { return stop_recorder(*pp, true); }

extern "C" int rec_pause_movie_recorder(rec_movie_pipe *pp, UB stop_instead)
{
    static const char fn[] = "rec_pause_movie_recorder";
    rec_movie_pipe &p = *pp;
    if (!poll_ms(REC_COUNTER_WAIT_MS, counters_agree))
        return gave_up(fn, "the encoded-picture counters");
    if (p.stopped || !p.running) {
        log_printf("Recorder has stop encode in pause cmd");
        return -1;
    }
    if (wait_algo(fn) < 0)
        return -1;
    // Mode 7's MJPEG stream pauses with the H.264 one: its end mark becomes a pause mark too.
    UB recs[REC_MOVIE_STREAMS][XR_SIZE];
    stop_records(p, recs, PAUSE_METHOD_EOS, true);
    if (has_video(p) && p.video_obj > 0) {
        if (p.interval) {
            if (!finish_interval_gop(p))
                return gave_up(fn, "the interval capture");
            p.running = 0;
            if (stop_video_encode(recs) < 0)
                return -1;
        } else {
            if (!wait_gop(p))
                return gave_up(fn, "the encoder's GOP");
            if (has_mjpeg_stream(p) && !poll_ms(REC_COUNTER_WAIT_MS, [] { return get_total_encode_mjpeg_sec_cnt() > 0; }))
                return gave_up(fn, "the MJPEG stream's pictures");
            p.running = 0;
            if ((stop_instead ? stop_video_encode(recs) : pause_video_encode(recs)) < 0)
                return -1;
        }
    }
    p.running = 0;
    int rv = 0;
    if (has_audio(p) && p.sound.obj > 0) {
        const UW M = p.cfg[0].M ? p.cfg[0].M : 1;
        const double fps = rec_frame_rate(&p.cfg[0]);
        dly_tsk(static_cast<RELTIM>(M * 1000 / (fps > 0 ? fps : 30)));
        // The sound pauses after the pictures: it goes on until it covers the last of them.
        if (p.start[0].audio_running && has_video(p) && p.video_obj > 0)
            sound_to_last_picture(p, fn);
        monitor(p, MON_CMD_STOP);
        set_arm_enc_pause_state(static_cast<UW>(p.sound.obj), 1);
        if (chk_audio_encode_started(p.sound.channel) == 0)
            stop_audio_encode(p.sound.channel);
        if (chk_audio_encode_rdy(p.sound.channel) != 0) {
            log_printf("audio_encode_chksta_rdy fail");
            rv = -1;
        } else {
            close_audio_encode(p.sound.channel);
            if (rec_audio_wait_idle(p.sound.channel) < 0)
                rv = -1;
        }
    }
    monitor(p, MON_CMD_START);
    return rv;
}

extern "C" int rec_resume_movie_recorder(rec_movie_pipe *pp, UB restart)
{
    static const char fn[] = "rec_resume_movie_recorder";
    rec_movie_pipe &p = *pp;
    if (p.stopped) {
        log_printf("Recorder has stop encode in resume_cmd");
        return -1;
    }
    if (p.interval)
        monitor(p, MON_CMD_STOP);
    if (wait_algo(fn) < 0)
        return -1;
    const UW reserve = (p.cfg[0].average_bitrate >> 13) * 3 + 1000;
    const int slot = mw_get_active_slot();
    const UW free_kb = slot >= 0 ? fs_get_free_space_kb(static_cast<char>('A' + slot)) : 0;
    if (free_kb < reserve) {
        log_printf("rec_resume_movie_recorder reserve size %d freespace %d", static_cast<int>(reserve), static_cast<int>(free_kb));
        mw_msgmgr_post(HMSG_STORAGE_FULL, 0, 0);
        return -1;
    }
    if (has_audio(p) && p.sound.obj > 0) {
        monitor(p, MON_CMD_STOP);
        int ok = rec_audio_wait_idle(p.sound.channel);
        if (ok == 0) {
            UB rec[REC_AENC_SIZE];
            rec_sound_iav_record(&p.sound, rec);
            ok = set_audio_encode_info(rec);
        }
        monitor(p, MON_CMD_START);
        if (ok < 0)
            return -1;
        set_arm_enc_pause_state(static_cast<UW>(p.sound.obj), 0);
        start_audio_encode(p.sound.channel, 0);
        p.start[0].audio_running = 1;
        chk_ain_dma_ready();
        if (p.av_type == REC_AV_AUDIO_ONLY)
            return 0;
    }
    if (has_video(p) && p.video_obj > 0) {
        const UW n = streams_of(p);
        int rv;
        if (restart) {
            rec_h264_config cfgs[REC_MOVIE_STREAMS];
            rec_h264_start starts[REC_MOVIE_STREAMS];
            for (UW i = 0; i < n; i++) {
                cfgs[i] = p.cfg[stream_at(p, i)];
                starts[i] = p.start[stream_at(p, i)];
                starts[i].stream = static_cast<UB>(stream_at(p, i));
            }
            cfgs[0].stream_count = starts[0].stream_count = static_cast<UB>(n);
            rv = set_video_encode_info(cfgs) < 0 ? -1 : start_video_encode(starts);
        } else {
            UB r[REC_MOVIE_STREAMS][RR_SIZE] = {};
            for (UW i = 0; i < n; i++)
                r[i][RR_STREAM] = static_cast<UB>(stream_at(p, i));
            r[0][RR_COUNT] = static_cast<UB>(n);
            rv = resume_video_encode(r);
        }
        if (rv < 0)
            return -1;
    }
    p.running = 1;
    return 0;
}

extern "C" int rec_setup_pre_recording(rec_movie_pipe *pp)
{
    rec_movie_pipe &p = *pp;
    drain_entry();
    const UW free8 = rec_pool_free(MPL_IDX_BITS_FIFO);
    rec_prerec_budget b{};
    const bool global = G_recorder.bs_id > 0;
    const UW tag = p.sound.audio.codec;
    if (rec_prerec_budget_of(free8, p.cfg[0].average_bitrate, p.cfg[0].N, p.cfg[0].frame_rate, tag,
                             rec_audio_enc_needed_size(&p.sound.audio), global, &b) < 0)
        return 0;   // too short to pre-record: nothing is created
    p.bs_size = b.video_bs;
    p.desc_size = b.video_desc;
    p.video_runout[0] = b.runout;
    p.sound.bs_size = b.audio_bs;
    p.sound.desc_size = b.audio_desc;
    return rec_setup_movie_encoder(&p);
}

int rec_reconfig_in_timer_mode(UB no_wait, UB reinit, const rec_capture_cfg *cfg)
{
    static const char fn[] = "rec_reconfig_in_timer_mode";
    if (!reinit)
        return 0;
    if (!no_wait && !poll_ms(REC_TIMER_MODE_WAIT_MS, [] { return get_dsp_encode_state() != ENC_BUSY_STATE; }))
        return gave_up(fn, "the busy encoder");
    UB timer[16] = {};
    set_video_timer_mode(timer);
    if (!poll_ms(REC_TIMER_MODE_WAIT_MS, [] { return get_dsp_encode_op_mode() == TIMER_MODE; }))
        return gave_up(fn, "the DSP entering timer mode");
    iav_wait_vcap(1, 1000);
    mw_resource_func(RES_CMD_NO_WAIT, no_wait, 0);
    rec_res_mode res{};
    res.main_w = cfg->main_w;
    res.main_h = cfg->main_h;
    mw_resource_func(RES_SET_VIDEO_MODE, static_cast<UW>(reinterpret_cast<uintptr_t>(&res)), 0);
    rec_set_main_window(REC_WARP_PATH_VIDEO, cfg->enc_w, cfg->enc_h);
    VQP_sensor_img_cmd(SIMG_ROTATION_BITS, cfg->rotate, 0);
    if (cfg->yuv_input == 0)
        VQP_sensor_img_cmd(SIMG_YUV_INPUT, 0x19, 0);
    iav_wait_vcap(3, 1000);
    if (rec_img_setup_video_pipeline(cfg) < 0)
        log_printf("%s: image pipeline set-up failed", fn);
    if (!cfg->no_algo_restart)
        VQP_img_algo_cmd(ALGO_RESTART, 0, 0);
    if (!poll_ms(REC_TIMER_MODE_WAIT_MS, [] { return get_dsp_encode_op_mode() != TIMER_MODE; }))
        return gave_up(fn, "the DSP leaving timer mode");
    return 0;
}

extern "C" int rec_set_video_brate_realtime(UW bit_rate, UB encoding)
{
    if (!encoding) {
        log_printf("rec_set_video_brate_realtime: VIDEO is not encoding!");
        return -1;
    }
    UW req[2] = {0, bit_rate};
    return set_rate_modify(req);
}

extern "C" int rec_interval_capture(UW count) { return start_interval_capture(count); }

extern "C" int rec_pre_vin_changed(void)
{
    log_printf("rec_pre_vin_changed is abandoned! don't call this!");
    return -1;
}

namespace {

// The MJPEG capture beside the H.264 encoding switched on.
int start_mjpeg_beside_h264()
{
    UW rec[26] = {1};   // the command's body after its code word: enable, the rest unused
    return start_mjpeg_with_h264_capture(rec);
}

}  // namespace

extern "C" int rec_start_mjpeg_in_video(UB recording, UW obj, UW runout_threshold)
{
    if (!recording) {
        log_printf("Must start video recording first!");
        return -1;
    }
    iavobj_set_frame_thresh(static_cast<H>(G_mmgr_queue_id), obj, REC_MJPEG_FRAME_THRESH);
    iavobj_set_mem_runout(static_cast<H>(G_recorder.stm_queue), obj, REC_RUNOUT_VIDEO, runout_threshold);
    return start_mjpeg_beside_h264() < 0 ? -1 : 0;
}

extern "C" int rec_start_mjpeg_capture(UW runout_threshold, const rec_h264_config *stream, UW *result)
{
    if (result)
        *result = 0;
    const int rv = start_mjpeg_beside_h264();
    if (rv < 0) {
        if (result)
            *result = static_cast<UW>(-1);
        return -1;
    }
    iavobj_set_frame_thresh(static_cast<H>(G_mmgr_queue_id), stream->iav_obj, stream->N ? stream->N : 1);
    iavobj_set_mem_runout(static_cast<H>(G_recorder.stm_queue), stream->iav_obj, REC_RUNOUT_VIDEO, runout_threshold);
    return 0;
}
