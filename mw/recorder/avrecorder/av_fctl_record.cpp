// The movie start and stop of the flow control (see recorder/av_movie.h): the pipe of the movie
// recorder control made from the instance's configuration, the encoders set up, the mux glue
// started and the streams' muxers opened, the encoders started; at the stop the reverse.
#include <string.h>

#include <core/print.h>
#include <mqueue/mqueue.h>
#include <mwsys/msgmgr.h>
#include <mwsys/registry.h>
#include <system/cmdline.h>
#include <zq4/byteorder.h>
#include <zq4/dsp_bits.h>

#include "av_internal.h"
#include "recorder/av_movie.h"
#include "recorder/ext_track.h"
#include "recorder/av_recorder.h"
#include "recorder/rec_movie.h"
#include "recorder/rec_vpipe.h"
#include "recorder/av_still.h"
#include "recorder/mmgr.h"
#include "recorder/still_helpers.h"
#include "recorder/still_jpeg.h"
// The IAV headers define some of the recorder's names as macros: after the recorder's.
#include "dsp/dsp.h"
#include "dsp/dsp_mon.h"
#include "dsp/cmd_still.h"
#include "dsp/cmd_sys.h"
#include "dsp/fwld.h"
#include "dsp/iav_audio.h"
#include "dsp/iav_still.h"
#include "dsp/iavobj.h"
#include "dsp/iav_status.h"
#include "dsp/sync.h"
#include "dsp/vdsp.h"

namespace {

const av_movie_glue *glue = &av_movie_mux_glue;

constexpr UW MON_CMD_RECORD_ARM = 0xb100101cu;
constexpr UW AV_STREAM_H264 = 1;

void monitors(const av_instance &in, UW cmd, UW arg = 0)
{
    if (in.frmon >= 0)
        mw_monitor_cmd(cmd, static_cast<UW>(in.frmon), arg);
}

const char *entropy(UB mode, bool second)
{
    if (!second)
        return mode == 2 || mode == 5 || mode == 6 ? "CAVLC" : "CABAC";
    return mode == 4 || mode == 5 ? "CAVLC" : "CABAC";
}

void print_stream(const char *name, const char *coding, const av_stream_cfg &s)
{
    const double fps = rec_frame_rate_of_code(static_cast<UH>(s.frame_rate));
    const bool ntsc = s.frame_rate <= 3;
    log_printf("%s: %s, %u x %u, %u/%u, %s", name, coding, static_cast<unsigned>(s.width), static_cast<unsigned>(s.height),
               static_cast<unsigned>(ntsc ? fps * 1001 + 0.5 : fps), static_cast<unsigned>(ntsc ? 1001 : 1), "progressive");
}

// The stream summary of the layout.
void print_summary(const av_instance &in)
{
    const UB m = in.video_bitstream_mode;
    switch (m) {
    case 1:
    case 2:
    case 7: print_stream("PriStream", entropy(m, false), *in.stream[0]); break;
    case 3:
    case 4:
    case 5:
    case 6:
    case 8:
        print_stream("PriStream", entropy(m, false), *in.stream[0]);
        print_stream("SecStream", entropy(m, true), *in.stream[1]);
        break;
    case 10:
        print_stream("PriStream", "CABAC", *in.stream[0]);
        print_stream("SecStream", "CABAC", *in.stream[1]);
        print_stream("THIRDStream", "CABAC", *in.stream[2]);
        break;
    default: log_printf("Unknown Bitstream mode 0x%x", static_cast<unsigned>(m)); break;
    }
}

// The movie pipe from the instance's configuration.
void fill_pipe(const av_instance &in, rec_movie_pipe &p, UB av_type)
{
    p = rec_movie_pipe{};
    p.bitstream_mode = in.video_bitstream_mode ? in.video_bitstream_mode : 1;
    p.av_type = av_type;
    p.pipe = in.ctx_id;
    p.monitor[0] = in.frmon;
    p.monitor[1] = -1;
    p.bs_size = in.video_bs_size & ~0x3fffu;
    p.desc_size = AV_MOVIE_DESC_BYTES;
    if (p.bitstream_mode == 2) {
        // CAVLC: an eighth of the bit-stream budget is the encoder's work space and another
        // eighth its intermediate object; each keeps a descriptor ring of the stream's size.
        const UW eighth = p.bs_size / 8 & ~0x3fffu;
        p.cavlc_work_bs = p.cavlc_tmp_bs = eighth;
        p.cavlc_work_desc = p.cavlc_tmp_desc = p.desc_size;
        p.bs_size -= 2 * eighth;
    }
    for (UW s = 0; s < REC_MOVIE_STREAMS; s++) {
        const av_stream_cfg &sc = *in.stream[s];
        rec_h264_config &c = p.cfg[s];
        rec_h264_default_config(&c);
        const rec_gop_setting gop = {0, static_cast<UB>(sc.gop_m ? sc.gop_m : 3), static_cast<UB>(sc.gop_n ? sc.gop_n : 15),
                                     static_cast<UB>(sc.gop_idr ? sc.gop_idr : (sc.gop_n ? sc.gop_n : 15)), 0};
        rec_set_gop(&gop, &c);
        if (sc.bit_rate)
            c.average_bitrate = sc.bit_rate;
        c.frame_rate = static_cast<UH>(sc.frame_rate);
        // The encoder's frame-rate fraction (its time stamps follow it).
        const bool ntsc = sc.frame_rate <= 3;
        c.driver_words[0] = ntsc ? (sc.frame_rate <= 1 ? 30000 : 60000) : sc.frame_rate;
        c.driver_words[1] = ntsc ? 1001 : 1;
        rec_start_record_default(&p.start[s]);
    }
    p.sound.audio = *in.audio;
    p.sound.obj = -1;
    p.sound.channel = REC_AUDIO_CHANNEL;
    p.sound.pipe = in.ctx_id;
    const UW S = rec_audio_enc_needed_size(in.audio), R = rec_audio_frames_per_sec(in.audio);
    p.sound.bs_size = S && in.audio_bs_size >= S ? in.audio_bs_size / S * S : 0;
    p.sound.desc_size = (R ? R : 50) * 4 * 32 / 1024 * 1024 + 1024;
    p.sound.runout_threshold = p.sound.bs_size / 2;
    // An audio calibration asked for runs during this recording only.
    p.sound.calib_setup = av_audio_calib_take(in.index);
}

// The PIV cyclic handler (interrupt context): the tick goes to the state-transition manager,
// whose task takes the still.
void piv_tick(VP_INT exinf)
{
    const av_instance *in = av_inst(static_cast<UW>(exinf));
    if (in && G_recorder.stm_queue > 0)
        mq_ipsnd_msg(G_recorder.stm_queue, REC_CMD_PIV, 0, in->ctx_id);
}

// The handler made at the first movie start with picture in video, started at every one.
void piv_cyclic_start(const av_instance &in)
{
    if (!in.piv_interval_ms)
        return;
    if (G_av_recorder.piv_cyc < 0) {
        const T_CCYC c = {TA_HLNG, static_cast<VP_INT>(in.index), reinterpret_cast<FP>(piv_tick),
                          in.piv_interval_ms, in.piv_interval_ms};
        const ER_ID id = acre_cyc(&c);
        if (id <= 0) {
            log_printf("recavfctl_preview_to_mrecord: no PIV cyclic handler (%d)", static_cast<int>(id));
            return;
        }
        G_av_recorder.piv_cyc = id;
        G_av_recorder.piv_inst = in.index;
    }
    sta_cyc(G_av_recorder.piv_cyc);
}

void piv_cyclic_stop(const av_instance &in)
{
    if (G_av_recorder.piv_cyc > 0 && G_av_recorder.piv_inst == in.index)
        stp_cyc(G_av_recorder.piv_cyc);
}

// The bit-stream thresholds of step 10 from the instance and the answers of its frame commands,
// for the recorder's global object (REC_BS_SIZE, REC_DESC) or, with `own`, for the movie's own
// object and its sizes: the same rule, so that a card slower than the stream is heard before
// the own object's ring overruns too.
void bs_thresholds(const av_instance &in, UW index, rec_movie_pipe &p, bool own = false)
{
    const UW setting = (in.stream[1]->type ? 1u : 0u) + (in.stream[2]->type ? 1u : 0u) + 1;
    const UB both = 0x3;   // oversampling and the resource configuration's bit
    const UW keep = (G_rec_vpipe.res.flags2 & both) == both ? AV_BS_RESOURCE_KEEP : 0;
    av_bs_threshold_in t{};
    t.mode = p.bitstream_mode;
    t.n = static_cast<UW>(mw_av_recorder_cmd(REC_CMD_VIDEO_FRAMES_PER_SEC, index, 0));
    t.a_f = static_cast<UW>(mw_av_recorder_cmd(REC_CMD_AUDIO_FRAMES_PER_SEC, index, 0));
    t.a_b = static_cast<UW>(mw_av_recorder_cmd(REC_CMD_AUDIO_FRAME_BYTES, index, 0));
    t.bit_rate = p.cfg[0].average_bitrate;
    t.sec_rate_code = in.stream[1]->frame_rate;
    t.sec_divisor = 1;
    t.sec_bit_rate = in.stream[1]->bit_rate;
    t.sec_jpeg_bytes = jpeg_estimate_size(in.stream[2]->width, in.stream[2]->height, G_recorder.quality);
    t.mjpeg_rate_code = in.stream[1]->frame_rate;
    t.mjpeg_frame_bytes = jpeg_estimate_size(in.stream[1]->width, in.stream[1]->height, G_recorder.quality);
    t.third_rate_code = in.stream[2]->frame_rate;
    t.third_bit_rate = in.stream[2]->bit_rate;
    t.stream_setting = setting;
    t.bs_size = G_recorder.REC_BS_SIZE > keep ? G_recorder.REC_BS_SIZE - keep : 0;
    t.desc_size = G_recorder.REC_DESC;
    if (own) {
        t.bs_size = p.bs_size;
        t.desc_size = p.desc_size;
    }
    if (p.av_type != REC_AV_VIDEO_ONLY) {
        t.audio_bs = p.sound.bs_size;
        t.audio_desc = p.sound.desc_size;
    }
    av_bs_thresholds th{};
    if (av_bs_thresholds_of(&t, &th) < 0)
        log_printf("recavfctl_preview_to_mrecord: the bit-stream buffers hold less than two seconds, no run-out threshold");
    if (own)
        log_printf("recavfctl_preview_to_mrecord: own bit-stream object of %u bytes (%u s), run-out at %u unsaved bytes",
                   static_cast<unsigned>(p.bs_size), static_cast<unsigned>(th.v_time), static_cast<unsigned>(th.vbs_th));
    else
        log_printf("v_time=%d,v_dtime=%d,a_time=%d,a_dtime=%d,th_time=%d,start_movie_rec.REC_VBS_TH=%d", static_cast<int>(th.v_time),
                   static_cast<int>(th.v_dtime), static_cast<int>(th.a_time), static_cast<int>(th.a_dtime),
                   static_cast<int>(th.th_time), static_cast<int>(th.vbs_th));
    p.vbs_th = th.vbs_th;
    p.vdesc_th = th.vdesc_th;
    p.video_runout[0] = p.video_runout[1] = th.vbs_th;
    p.runout_x = th.X;
}

// The external data tracks of a movie start: each enabled track of the pipe gets an object of
// its own, which its task writes into and the main stream's movie carries as a data track. A
// track that cannot be set up is left out of the movie (the recording goes on without it).
constexpr UW EXT_OBJ_BITS = 32 * 1024, EXT_OBJ_DESCS = 256;

void ext_tracks_release(rec_movie_pipe &p)
{
    for (UW i = 0; i < AV_EXT_TRACKS; i++) {
        if (p.ext_obj[i] > 0)
            iavobj_delete(static_cast<UW>(p.ext_obj[i]));
        p.ext_obj[i] = 0;
        p.ext_enable[i] = 0;
    }
}

void ext_tracks_setup(const av_instance &in, rec_movie_pipe &p)
{
    if (p.av_type == REC_AV_AUDIO_ONLY)
        return;
    for (UW i = 0; i < AV_EXT_TRACKS; i++) {
        const av_ext_slot &e = in.ext[i];
        if (!e.registered || !e.enable)
            continue;
        const UW t = static_cast<UW>(e.track);
        const int obj = iavobj_create(EXT_OBJ_BITS, EXT_OBJ_DESCS * BITS_INFO_SIZE);
        if (obj <= 0) {
            log_printf("ext track task creat iav_id fail");
            continue;
        }
        if (VQP_ext_cmd(MW_EXT_SET_IAV, static_cast<UW>(obj), t) != 0 || VQP_ext_cmd(MW_EXT_ENTER_ENCODE, 0, t) != 0 ||
            VQP_ext_cmd(MW_EXT_SET_PERIOD, e.period_ms, t) != 0 || VQP_ext_cmd(MW_EXT_SET_DELAY, e.delay_ms, t) != 0) {
            log_printf("ext track task creat fail");
            iavobj_delete(static_cast<UW>(obj));
            continue;
        }
        p.ext_enable[i] = 1;
        p.ext_track[i] = e.track;
        p.ext_obj[i] = obj;
        p.ext_period[i] = e.period_ms;
    }
}

void ext_tracks_start(const rec_movie_pipe &p)
{
    for (UW i = 0; i < AV_EXT_TRACKS; i++)
        if (p.ext_enable[i] && VQP_ext_cmd(MW_EXT_START, 0, static_cast<UW>(p.ext_track[i])) != 0)
            log_printf("recavfctl_preview_to_mrecord: external track %u did not start", static_cast<unsigned>(i));
}

// The movie start; with `prerecord` the encoders run into buffers sized from pool 8 and the
// streams keep the last frames of the pre-record time until the recording starts.
int movie_start(UW index, bool prerecord)
{
    av_instance *in = av_inst(index);
    rec_movie_pipe *p = av_movie_pipe(index);
    if (!in || !p)
        return FCTL_FAIL;
    monitors(*in, MON_CMD_STOP);
    UB av_type = REC_AV_BOTH;
    if (cmdline_exists("mwaudio", "disable")) {
        log_printf(" --> force video only record");
        av_type = REC_AV_VIDEO_ONLY;
    } else if (create_audio_encode_channel() < 0 || chk_audio_encode_idle(REC_AUDIO_CHANNEL) != 0) {
        // The audio encode job is made at the first movie start (later starts find it); without
        // one to record with, the movie has no sound.
        log_printf("recavfctl_preview_to_mrecord: audio encoder not available, video only");
        av_type = REC_AV_VIDEO_ONLY;
    }
    VQP_img_algo_cmd(IMG_CMD_STOP_VIDEO_LOOP, 0, 0);
    fwld_wait_mode_ucode(UCODE_PART_ENCODE);
    fill_pipe(*in, *p, av_type);
    if (prerecord) {
        const av_mux_cfg &mc = *av_mux_cfg_of(index);
        if (rec_setup_pre_recording(p) < 0 || p->video_obj <= 0) {
            // Too little memory to buffer a pre-record (the budget said why): nothing was made.
            log_printf("recavfctl_preview_to_precord: no pre-record buffer");
            return FCTL_FAIL;
        }
        const UW bytes_per_s = p->cfg[0].average_bitrate / 8;
        const UW max_ms = bytes_per_s ? static_cast<UW>(static_cast<uint64_t>(p->bs_size) * 1000 / bytes_per_s) : 0;
        log_printf("ctx_pipe->prerec_time %d ms,   max_pre_rec_time=  %d ms ", static_cast<int>(mc.prerecord_ms),
                   static_cast<int>(max_ms));
    } else if (rec_setup_movie_encoder(p) < 0) {
        return FCTL_FAIL;
    }
    if (glue->start(index, prerecord) < 0) {
        rec_release_movie_encoder(p);
        return FCTL_FAIL;
    }
    // A pre-record starts the handler too; its ticks take stills once the recording runs.
    piv_cyclic_start(*in);
    if (!prerecord)
        ext_tracks_setup(*in, *p);
    for (UW s = 0; s < REC_MOVIE_STREAMS; s++) {
        if (in->stream[s]->type == 0) {
            log_printf("not yet use stream");
            continue;
        }
        // A stream the bit-stream layout does not encode would leave an empty file.
        if (!rec_movie_encodes_stream(p, s))
            continue;
        if (glue->open(index, s) < 0) {
            piv_cyclic_stop(*in);
            glue->stop(index);
            rec_release_movie_encoder(p);
            ext_tracks_release(*p);
            return FCTL_FAIL;
        }
    }
    if (!prerecord && glue->record(index) < 0) {
        piv_cyclic_stop(*in);
        glue->stop(index);
        rec_release_movie_encoder(p);
        ext_tracks_release(*p);
        return FCTL_FAIL;
    }
    in->video_obj = p->video_obj;
    monitors(*in, MON_CMD_START);
    VQP_img_algo_cmd(IMG_CMD_STILL_START, IMG_ALGO_VIDEO_MODE, 0);
    VQP_img_algo_cmd(IMG_CMD_STILL_START_B, IMG_ALGO_VIDEO_MODE, 0);
    print_summary(*in);
    if (!prerecord && G_recorder.bs_id > 0) {
        bs_thresholds(*in, index, *p);
    } else if (!prerecord && p->video_obj > 0) {
        bs_thresholds(*in, index, *p, true);
    } else {
        mw_av_recorder_cmd(REC_CMD_VIDEO_FRAMES_PER_SEC, index, 0);
        mw_av_recorder_cmd(REC_CMD_AUDIO_FRAMES_PER_SEC, index, 0);
        mw_av_recorder_cmd(REC_CMD_AUDIO_FRAME_BYTES, index, 0);
    }
    // The recorder's last line, half a second of the streams past the run-out report (which
    // keeps a second of the least buffer, the sound's included), or halfway to the end of the
    // video ring when that is nearer: an application that lets a recording run on past the
    // report loses nothing when the card cannot keep up (av_movie_runout_last).
    {
        const UW ring = p->obj_is_global ? G_recorder.REC_BS_SIZE : p->bs_size;
        const UW th = p->video_runout[p->bitstream_mode == 2 ? 1 : 0];
        const UW second = p->runout_x ? p->runout_x : p->cfg[0].average_bitrate / 8;
        p->runout_last = th && ring > th ? th + (ring - th < second ? ring - th : second) / 2 : 0;
        p->runout_last_armed = 0;
    }
    // A header thumbnail: its image stream, and the photo the encoder's start takes.
    if (!prerecord)
        av_movie_thumb_arm(*in, *p);
    const int started = rec_start_movie_recorder(p);
    av_movie_thumb_started(*p);
    if (started < 0) {
        piv_cyclic_stop(*in);
        av_movie_thumb_close(index);
        glue->stop(index);
        p->running = 1;   // the stop tells the encoder whatever it started
        rec_stop_movie_recorder(p);
        ext_tracks_release(*p);
        in->video_obj = 0;
        return FCTL_FAIL;
    }
    ext_tracks_start(*p);
    monitors(*in, MON_CMD_RECORD_ARM);
    monitors(*in, MON_AV_START);
    monitors(*in, MON_ENABLE);
    return FCTL_OK;
}

}  // namespace

int av_bs_thresholds_of(const av_bs_threshold_in *in, av_bs_thresholds *out)
{
    const av_bs_threshold_in &t = *in;
    av_bs_thresholds r{};
    uint64_t n = t.n, X = t.bit_rate / 8;
    const uint64_t f = rec_whole_fps_of_code(t.sec_rate_code);
    switch (t.mode) {
    case 0:
    case 1:
    case 2: break;
    case 7: {
        const uint64_t m = rec_whole_fps_of_code(t.mjpeg_rate_code);
        n += m;
        X += m * t.mjpeg_frame_bytes;
        break;
    }
    case 8: {
        const uint64_t per = f / (t.sec_divisor ? t.sec_divisor : 1) + 1;
        n += per + f;
        X += per * t.sec_jpeg_bytes + t.sec_bit_rate / 8;
        break;
    }
    case 10:
        n += f + rec_whole_fps_of_code(t.third_rate_code);
        X += t.sec_bit_rate / 8 + (t.stream_setting > 2 ? t.third_bit_rate : t.sec_bit_rate) / 8;
        break;
    default:
        n += f;
        X += t.sec_bit_rate / 8;
        break;
    }
    r.n = static_cast<UW>(n);
    r.X = static_cast<UW>(X);
    if (!n || !X) {
        *out = r;
        return -1;
    }
    const uint64_t D = REC_DESC_BYTES;
    uint64_t th = UINT64_MAX;
    r.v_time = static_cast<UW>(t.bs_size / X);
    r.v_dtime = static_cast<UW>(t.desc_size / (n * D));
    th = r.v_time < r.v_dtime ? r.v_time : r.v_dtime;
    // A movie without sound has no audio buffers to run out.
    const uint64_t a_second = uint64_t(t.a_f) * t.a_b;
    if (t.audio_bs && a_second && t.a_f) {
        r.a_time = static_cast<UW>(t.audio_bs / a_second);
        r.a_dtime = static_cast<UW>(t.audio_desc / (t.a_f * D));
        th = r.a_time < th ? r.a_time : th;
        th = r.a_dtime < th ? r.a_dtime : th;
    }
    r.th_time = static_cast<UW>(th);
    // The threshold keeps one second of the least buffer back; below two seconds nothing is left
    // to keep (a threshold of 0 bytes would report at every frame).
    if (th < 2) {
        *out = r;
        return -1;
    }
    r.vbs_th = static_cast<UW>((th - 1) * X);
    r.vdesc_th = static_cast<UW>(n * D * (r.v_dtime - 1));
    *out = r;
    return 0;
}

void av_movie_glue_register(const av_movie_glue *g) { glue = g ? g : &av_movie_mux_glue; }

extern "C" int recavfctl_preview_to_mrecord(UW, UW index) { return movie_start(index, false); }
extern "C" int recavfctl_preview_to_precord(UW, UW index) { return movie_start(index, true); }

// The recording takes the buffered frames: the streams open their files at the next notice with
// the frames the pre-record kept, from a key frame.
extern "C" int recavfctl_precord_to_mrecord(UW, UW index)
{
    log_printf("recavfctl_precord_to_mrecord");
    if (glue->record(index) < 0)
        return FCTL_FAIL;
    // A header thumbnail: the encoder runs since the pre-record's start, so the photo is taken now.
    av_instance *in = av_inst(index);
    rec_movie_pipe *p = av_movie_pipe(index);
    if (in && p)
        av_movie_thumb_take(*in, *p);
    iav_wait_vcap(1, 1000);
    get_total_encode_h264_cnt();
    get_total_encode_h264_cnt();
    log_printf("recavfctl_precord_to_mrecord_finish");
    return FCTL_OK;
}

namespace {

// The movie stop; `fast` leaves out the monitors' switch-off and re-arm and the frame waited
// before the preview goes on; `prerec` stops a pre-record. A movie the signal handler already
// stopped is not stopped again; its files are closed all the same.
int movie_stop(UW index, bool fast, bool prerec = false)
{
    av_instance *in = av_inst(index);
    rec_movie_pipe *p = av_movie_pipe(index);
    if (!in || !p)
        return FCTL_FAIL;
    const char *fn = fast ? "recavfctl_mrecord_stop_fast" : "recavfctl_mrecord_to_preview";
    VQP_img_algo_cmd(IMG_CMD_STOP_VIDEO_LOOP, 0, 0);
    VQP_yuv_img_cmd(YUV_CMD_MONITOR_CTRL, 0, 0);
    VQP_img_algo_cmd(IMG_CMD_STILL_START, IMG_ALGO_VIDEO_MODE, 0);
    VQP_img_algo_cmd(IMG_CMD_STILL_START_B, IMG_ALGO_VIDEO_MODE, 0);
    VQP_img_algo_cmd(IMG_CMD_STOP_VIDEO_LOOP, 0, 0);
    piv_cyclic_stop(*in);
    if (!fast)
        monitors(*in, MON_DISABLE);
    // An MJPEG second stream (mode 7) has no end after its pause mark: the movie is resumed
    // and stopped as a recording, so that each file gets its end mark (the stop's GOP more).
    if (p->paused && p->mjpeg_on) {
        log_printf("%s: the movie is paused with its MJPEG stream, it is resumed to be stopped", fn);
        const UW coded = get_total_encode_h264_cnt();
        if (av_movie_resume(index) < 0)
            log_printf("%s: the resume failed, the MJPEG movie may not end", fn);
        // The stop follows once the encoder codes again (a stop in the resume's frame ends
        // nothing).
        for (UW t = 0; t < REC_COUNTER_WAIT_MS && get_total_encode_h264_cnt() == coded; t++)
            dly_tsk(1);
    }
    // A paused movie stream waits at its pause mark for a resume that does not come: it ends
    // there, its file closed with what it holds (a notice of frames would resume it instead).
    if (p->paused) {
        log_printf("%s: the movie is paused, its file ends at the pause", fn);
        mw_mmgr_cmd(MMGR_MSG_MOVIE_STOP_PAUSED);
    }
    av_movie_thumb_end(index);
    if ((p->running || p->video_obj > 0 || p->sound.obj > 0) && (prerec ? rec_stop_pre_recording(p) : rec_stop_movie_recorder(p)) < 0)
        return FCTL_FAIL;
    p->paused = 0;
    if (glue->stop(index) < 0)
        log_printf("%s: a movie file was closed without its end mark", fn);
    av_movie_thumb_close(index);
    ext_tracks_release(*p);
    // The thumbnail movie beside a clip is not made (the picture-in-video and header kinds go
    // into the clip itself).
    if (!fast && in->thm_kind == REC_THM_MOVIE)
        log_printf("no support REC_THM_MOVIE");
    if (!fast)
        monitors(*in, MON_CMD_RECORD_ARM);
    in->video_obj = 0;
    VQP_yuv_img_cmd(YUV_CMD_MONITOR_CTRL, 0, 0);
    VQP_img_algo_cmd(IMG_CMD_STILL_START, IMG_ALGO_VIDEO_MODE, 0);
    VQP_img_algo_cmd(IMG_CMD_STILL_START_B, IMG_ALGO_VIDEO_MODE, 0);
    if (!fast)
        iav_wait_vcap(1, 1000);
    monitors(*in, MON_CMD_START);
    return FCTL_OK;
}

}  // namespace

extern "C" int recavfctl_mrecord_to_preview(UW, UW index) { return movie_stop(index, false); }
// The pre-record ends without a recording: the encoders stop, the streams end without a file.
extern "C" int recavfctl_precord_to_preview(UW, UW index) { return movie_stop(index, false, true); }
extern "C" int recavfctl_mrecord_stop_fast(UW, UW index) { return movie_stop(index, true); }

namespace {

// The pipe's data tracks go on after a pause (or a pause that failed).
void ext_tracks_restart(const av_instance &in, const rec_movie_pipe &p)
{
    for (UW i = 0; i < AV_EXT_TRACKS; i++) {
        if (!p.ext_enable[i])
            continue;
        const UW t = static_cast<UW>(p.ext_track[i]);
        set_arm_enc_pause_state(static_cast<UW>(p.ext_obj[i]), 0);
        VQP_ext_cmd(MW_EXT_ENTER_ENCODE, 0, t);
        VQP_ext_cmd(MW_EXT_START, 0, t);
        VQP_ext_cmd(MW_EXT_SET_DELAY, in.ext[i].delay_ms, t);
    }
}

}  // namespace

int av_movie_pause(UW index)
{
    av_instance *in = av_inst(index);
    rec_movie_pipe *p = av_movie_pipe(index);
    if (!in || !p)
        return -1;
    monitors(*in, MON_AV_FINISH);
    // The data tracks stop first: the mark their tasks write at once ends in a pause mark, and it
    // is in the ring before the encoder's last notice, which takes the mux manager to the pause.
    // (No notice may follow that one: it would resume the paused stream.)
    for (UW i = 0; i < AV_EXT_TRACKS; i++) {
        if (!p->ext_enable[i])
            continue;
        set_arm_enc_pause_state(static_cast<UW>(p->ext_obj[i]), 1);
        VQP_ext_cmd(MW_EXT_STOP, 0, static_cast<UW>(p->ext_track[i]));
    }
    const int rv = rec_pause_movie_recorder(p, 0);
    if (rv != 0) {
        // The recording goes on: so do its data tracks.
        ext_tracks_restart(*in, *p);
    } else {
        log_printf("wait for enc_idle state");
        for (UW t = 0; t < REC_COUNTER_WAIT_MS && get_dsp_encode_state() != ENC_IDLE_STATE; t++)
            dly_tsk(1);
        p->paused = 1;
        SYSTIM now{};
        get_tim(&now);
        log_printf("pause time=%lld", static_cast<long long>(now.ltime));
    }
    return rv;
}

int av_movie_resume(UW index)
{
    rec_movie_pipe *p = av_movie_pipe(index);
    if (!p)
        return -1;
    const int rv = rec_resume_movie_recorder(p, 0);
    if (rv == 0) {
        p->paused = 0;
        const av_instance *in = av_inst(index);
        if (in)
            ext_tracks_restart(*in, *p);
    }
    return rv;
}

int av_movie_brate(UW index, UW bit_rate)
{
    rec_movie_pipe *p = av_movie_pipe(index);
    return p ? rec_set_video_brate_realtime(bit_rate, p->running) : -1;
}

// A card slower than the encoder: after the run-out report the video object's run-out moves to
// the recorder's last line; reached while the movie records (the application let it run on),
// the recorder stops it itself, so that every frame in its files was taken before the encoder
// could write over it.
void av_movie_runout_arm_last(UW index)
{
    const av_instance *in = av_inst(index);
    rec_movie_pipe *p = av_movie_pipe(index);
    if (!in || !p || in->rec_stm_state != STM_MRECORD || !p->running || p->video_obj <= 0 || !p->runout_last ||
        p->runout_last_armed)
        return;
    if (iavobj_set_mem_runout(static_cast<H>(G_recorder.stm_queue), static_cast<UW>(p->video_obj), REC_RUNOUT_VIDEO,
                              p->runout_last) < 0)
        return;
    p->runout_last_armed = 1;
    log_printf("REC: the card is slower than the encoder: the recording stops at %u unsaved bytes unless ended before",
               static_cast<unsigned>(p->runout_last));
}

bool av_movie_runout_last(UW index, UW unsaved)
{
    av_instance *in = av_inst(index);
    rec_movie_pipe *p = av_movie_pipe(index);
    // Once armed, every video run-out notice of the object is the last line's (the encoder's
    // bytes may cross it again while the stop finishes the GOP); the next start disarms it.
    if (!in || !p || !p->runout_last_armed)
        return false;
    if (in->rec_stm_state != STM_MRECORD || !p->running) {
        log_printf("REC: %u bytes unsaved after the recording ended, nothing to stop", static_cast<unsigned>(unsaved));
        return true;
    }
    const UW ring = p->obj_is_global ? G_recorder.REC_BS_SIZE : p->bs_size;
    log_printf("REC: the card does not keep up with the encoder (%u of %u bytes unsaved): the recording is stopped",
               static_cast<unsigned>(unsaved), static_cast<unsigned>(ring));
    mw_msgmgr_post(HMSG_UNSAVED_OVER, 0, 0);
    in->storage_err = 1;
    recavfctl_transit(STM_PREVIEW, 1, index);
    return true;
}

// ---- the motion-JPEG recording (PREVIEW to MJPEG and back) -------------------------------------

namespace {

// The MJPEG encode request: the DSP's own ring positions, from the next frame, until stopped,
// every frame (M 1 of N 1), on stream 0.
constexpr UW MJ_REQ_DURATION = 12, MJ_REQ_M = 16, MJ_REQ_N = 17;
constexpr UW MJPEG_STOP_WAIT_FRAMES = 50;   // 100 ms each

int mjpeg_fail(av_instance &in, rec_movie_pipe &p, const char *what)
{
    log_printf("recavfctl_preview_to_mjpeg: %s", what);
    glue->stop(in.index);
    if (p.video_obj > 0) {
        iavobj_clr_frame_thresh(static_cast<UW>(p.video_obj));
        iavobj_clr_mem_runout(static_cast<UW>(p.video_obj));
        iavobj_delete(static_cast<UW>(p.video_obj));
    }
    p.video_obj = 0;
    p.running = 0;
    in.video_obj = 0;
    monitors(in, MON_CMD_START);
    return FCTL_FAIL;
}

}  // namespace

// The JPEG encoder codes every input frame into an object of its own, and the mux manager's
// MJPEG movie writes the pictures as one AVI file (video code "MJPG"). The MJPEG movie carries
// no sound, so the audio encoder is left alone.
extern "C" int recavfctl_preview_to_mjpeg(UW, UW index)
{
    av_instance *in = av_inst(index);
    rec_movie_pipe *p = av_movie_pipe(index);
    if (!in || !p)
        return FCTL_FAIL;
    if (in->stream[0]->type != AV_STREAM_TYPE_MJPEG) {
        log_printf("recavfctl_preview_to_mjpeg: stream 0 is not an MJPEG stream");
        return FCTL_FAIL;
    }
    monitors(*in, MON_CMD_STOP);
    fwld_wait_mode_ucode(UCODE_PART_ENCODE);
    fill_pipe(*in, *p, REC_AV_VIDEO_ONLY);
    if (!cmdline_exists("mwaudio", "disable"))
        log_printf("recavfctl_preview_to_mjpeg: the MJPEG movie records no sound");
    const int obj = iavobj_create(p->bs_size, p->desc_size);
    log_printf("mjpeg %d %d %d", static_cast<int>(p->bs_size), static_cast<int>(p->desc_size), obj);
    if (obj <= 0)
        return mjpeg_fail(*in, *p, "allocate  fail");
    p->video_obj = obj;
    // The quality tables: the MJPEG quality the application set, else the recorder's.
    const av_still_settings *st = av_still_settings_of(index);
    const UB q = st && st->mjpeg_quality ? st->mjpeg_quality : G_recorder.quality;
    UB table[JPEG_QTABLE_BYTES];
    jpeg_qtable_scale(table, q ? static_cast<int>(q) : -1);
    if (rec_jpeg_table_to_dsp(0, table) < 0)
        return mjpeg_fail(*in, *p, "the JPEG tables were not loaded");
    // The object is the JPEG encoder's own (a picture-encode object, whose frame notices are the
    // MJPEG ones); the MJPEG-beside-H.264 flag of the set-up stays off.
    UB rec[JPEG_ENC_REQ_SIZE] = {};
    wr_le32(rec + IAV_JENC_REC_OBJ, static_cast<UW>(obj));
    if (set_jpeg_encode_info(rec, 0) < 0)
        return mjpeg_fail(*in, *p, "the MJPEG encoder was not set up");
    if (glue->start(index, false) < 0 || glue->open(index, 0) < 0)
        return mjpeg_fail(*in, *p, "the MJPEG muxer did not open");
    set_arm_enc_pause_state(static_cast<UW>(obj), 0);
    iavobj_set_frame_thresh(static_cast<H>(G_mmgr_queue_id), static_cast<UW>(obj), 1);
    iavobj_set_mem_runout(static_cast<H>(G_recorder.stm_queue), static_cast<UW>(obj), REC_RUNOUT_VIDEO, p->bs_size / 2);
    if (glue->record(index) < 0)
        return mjpeg_fail(*in, *p, "the MJPEG muxer did not start");
    UB mj[MJPEG_ENCODE_REQ_SIZE] = {};
    wr_le32(mj, 0xffffffffu);
    wr_le32(mj + 4, 0xffffffffu);
    wr_le32(mj + MJ_REQ_DURATION, 0);
    mj[MJ_REQ_M] = 1;
    mj[MJ_REQ_N] = 1;
    wr_le32(mj + MJPEG_ENCODE_REQ_STREAM, 0);
    if (start_mjpeg_capture(mj) < 0)
        return mjpeg_fail(*in, *p, "the MJPEG encoder did not start");
    p->running = 1;
    p->stopped = 0;
    in->video_obj = obj;
    monitors(*in, MON_CMD_START);
    return FCTL_OK;
}

// The JPEG encoder stopped (its EOS ends the movie), the mux manager drained, the file closed and
// the object given back. A DSP that never goes idle, or a mux manager that never drains, is
// reported; the file is closed with what it has.
extern "C" int recavfctl_mjpeg_to_preview(UW, UW index)
{
    av_instance *in = av_inst(index);
    rec_movie_pipe *p = av_movie_pipe(index);
    if (!in || !p)
        return FCTL_FAIL;
    monitors(*in, MON_CMD_STOP);
    rec_stop_jpeg();
    UW f = 0;
    while (get_dsp_encode_state() != ENC_IDLE_STATE && f++ < MJPEG_STOP_WAIT_FRAMES)
        iav_wait_vcap(1, 100);
    if (get_dsp_encode_state() != ENC_IDLE_STATE)
        log_printf("recavfctl_mjpeg_to_preview: the JPEG encoder did not stop");
    UW tries = 0;
    while (mw_mmgr_wait_all_idle() != 0 && ++tries < REC_MMGR_DRAIN_TRIES)
        mw_msgmgr_post(HMSG_MMGR_NOT_IDLE, 0, 0);
    if (glue->stop(index) < 0)
        log_printf("recavfctl_mjpeg_to_preview: the MJPEG movie was closed without its end mark");
    if (p->video_obj > 0) {
        const UW obj = static_cast<UW>(p->video_obj);
        set_arm_enc_pause_state(obj, 0);
        iavobj_clr_frame_thresh(obj);
        iavobj_clr_mem_runout(obj);
        iavobj_remove_all_frame(obj);
        iavobj_delete(obj);
    }
    p->video_obj = 0;
    p->running = 0;
    p->stopped = 1;
    in->video_obj = 0;
    monitors(*in, MON_CMD_START);
    return FCTL_OK;
}
