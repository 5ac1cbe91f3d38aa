// The movie start's mux glue (see recorder/av_movie.h): each configured stream of the instance
// becomes a movie stream of the AV recorder mux glue over the encoder's IAV objects, named by the
// DCF engine, split as the instance's mux configuration says; the stop checks that the end marks
// closed every file and closes what the encoder left open. A pause and a resume need nothing of
// the glue: the stream pauses at the encoder's pause mark and resumes at its next notice.
#include <string.h>

#include <audio/au_os.h>
#include <core/print.h>
#include <dsp/iavobj.h>
#include <mw/rawmux.h>

#include "recorder/av_movie.h"
#include "recorder/av_mux.h"
#include "recorder/av_recorder.h"
#include "recorder/rec_movie.h"
#include "av_internal.h"

namespace {

constexpr const char *format_tag[AV_FILE_FORMATS] = {"MP4", "MOV", "3GP", "AVI"};
constexpr UW AAC_CODEC_TAG = 0xff;       // the muxer's sound code of AAC
constexpr UW AUDIO_EXPLICIT_RATE = 255;  // the audio bit rate given in the configuration
constexpr UW MUX_PERIOD_MS = 100;
constexpr UW AV_EXT_DATA_TYPE = 1;        // a GPS data track ("gps ")

// The movie streams opened for each video stream: its normal muxer's and its event muxer's.
mmgr_stream *opened[AV_MAX_INSTANCES][AV_STREAMS];
mmgr_stream *opened_event[AV_MAX_INSTANCES][AV_STREAMS];
UW event_frames[AV_MAX_INSTANCES][2];   // video, audio frames an event muxer pre-records

av_mux_cfg *cfg_of(const av_instance &in) { return reinterpret_cast<av_mux_cfg *>(in.mux_cfg); }

int fail(const char *what, UW a)
{
    log_printf_module(REC_PRINT_MODULE, 1, COLOR_NONE, "av_movie_glue: %s %u", what, static_cast<unsigned>(a));
    return -1;
}

// An event muxer's window: the time its pre-record module keeps (the application sets it), no
// longer than the encoder's descriptor rings hold beside the frames the normal muxers have not
// written yet (a second of each ring is left for them).
UW event_window_ms(const av_instance &in, const rec_movie_pipe &p, const av_mux_cfg &mc)
{
    UW ms = AV_EVENT_DEFAULT_MS;
    UW v = 0;
    const UW get[3] = {0, PRECMUX_PARAM_TIME_MS, static_cast<UW>(reinterpret_cast<uintptr_t>(&v))};
    if (VQP_format_cmd(MW_FORMAT_GET, mc.event_fmt, static_cast<UW>(reinterpret_cast<uintptr_t>(get))) == 0 && v)
        ms = v;
    const auto fits = [&ms](int obj, UW frames_per_s) {
        const int len = obj > 0 ? iavobj_get_descbuffer_length(static_cast<UW>(obj)) : 0;
        const int n = len > 0 ? len / static_cast<int>(sizeof(bits_info_t)) : 0;
        if (n <= 0 || !frames_per_s) return;
        const UW held = static_cast<UW>(n) > 2 * frames_per_s ? static_cast<UW>(n) - 2 * frames_per_s : 0;
        const UW cap = static_cast<UW>(uint64_t(held) * 1000u / frames_per_s);
        if (cap < ms) ms = cap;
    };
    const av_stream_cfg &s0 = *in.stream[0];
    const UW tick = av_movie_frame_tick(s0.frame_rate);
    fits(p.video_obj, tick ? (AV_MOVIE_TIME_SCALE + tick - 1) / tick : 0);
    const rec_audio_cfg &a = *in.audio;
    const UW spf = a.samples_per_frame ? a.samples_per_frame : 1024;
    if (p.sound.obj > 0) fits(p.sound.obj, (a.sample_rate + spf - 1) / spf);
    return ms;
}

int glue_start(UW index, bool prerecord)
{
    av_instance *in = av_inst(index);
    rec_movie_pipe *p = av_movie_pipe(index);
    av_mux_settings *st = av_mux_settings_of(index);
    if (!in || !p || !st)
        return fail("no instance", index);
    memset(opened[index], 0, sizeof opened[index]);
    memset(opened_event[index], 0, sizeof opened_event[index]);
    // The movie information of the streams: the ratios of the second and third to the main one.
    for (UW s = 0; s < AV_STREAMS; s++) {
        const av_stream_cfg &sc = *in->stream[s];
        st->info[s] = {s, sc.bit_rate, AV_MOVIE_TIME_SCALE, av_movie_frame_tick(sc.frame_rate)};
    }
    st->monitor_id[0] = st->monitor_id[1] = -1;
    // The thumbnail kind of the instance: a picture for the header (4) is taken from a JPEG of
    // the image stream into every movie stream.
    st->thumb_mode = in->thm_kind;
    st->thumb_again = av_movie_thumb_again;
    st->prerecord = 0;
    if (prerecord) {
        const av_mux_cfg &mc = *cfg_of(*in);
        if (!(mc.formats & AV_FORMAT_PRERECORD))
            return fail("no pre-record muxer registered for instance", index);
        // The frames of the pre-record time: video at the main stream's rate, sound in its frames.
        const av_stream_cfg &s0 = *in->stream[0];
        const rec_audio_cfg &a = *in->audio;
        const UW spf = a.samples_per_frame ? a.samples_per_frame : 1024;
        st->prerecord = 1;
        st->prerecord_fmt = mc.prerecord_fmt;
        st->prerecord_frames[0] = mmgr_ms_to_frames(mc.prerecord_ms, AV_MOVIE_TIME_SCALE, av_movie_frame_tick(s0.frame_rate));
        st->prerecord_frames[1] = p->sound.obj > 0 ? mmgr_ms_to_frames(mc.prerecord_ms, a.sample_rate, spf) : 0;
    }
    const av_mux_cfg &mc = *cfg_of(*in);
    if (mc.event_id[0] || mc.event_id[1]) {
        if (!prerecord) st->prerecord_fmt = mc.event_fmt;
        const UW ms = event_window_ms(*in, *p, mc);
        const av_stream_cfg &s0 = *in->stream[0];
        const rec_audio_cfg &a = *in->audio;
        event_frames[index][0] = mmgr_ms_to_frames(ms, AV_MOVIE_TIME_SCALE, av_movie_frame_tick(s0.frame_rate));
        event_frames[index][1] = p->sound.obj > 0 ? mmgr_ms_to_frames(ms, a.sample_rate, a.samples_per_frame ? a.samples_per_frame : 1024) : 0;
        log_printf("AV_REC: event muxers pre-record %u ms", static_cast<unsigned>(ms));
    }
    return 0;
}

// The event muxer of video stream `s`: a second movie stream over the same rings, named as the
// normal muxer's clips are (by its own muxer id), pre-recording from the start.
int open_event(UW index, UW s, const mmgr_movie_cfg &normal)
{
    mmgr_movie_cfg c = normal;
    c.stream_id = cfg_of(*av_inst(index))->event_id[s];
    mmgr_stream *m = av_mux_open_movie(&c, index);
    if (!m)
        return fail("the event muxer's stream did not open for stream", s);
    if (mw_mmgr_lock() == 0) {
        m->event_muxer = MMGR_EVENT_MUXER;
        m->prerecord = 1;
        m->prerecord_frames[0] = event_frames[index][0];
        m->prerecord_frames[1] = normal.audio_iav ? event_frames[index][1] : 0;
        mw_mmgr_unlock();
    }
    opened_event[index][s] = m;
    return 0;
}

int glue_open(UW index, UW s)
{
    av_instance *in = av_inst(index);
    rec_movie_pipe *p = av_movie_pipe(index);
    if (!in || !p || s >= AV_STREAMS)
        return fail("no stream", s);
    const av_stream_cfg &sc = *in->stream[s];
    const av_mux_cfg &mc = *cfg_of(*in);
    if (sc.file_format >= AV_FILE_FORMATS || !(mc.formats >> sc.file_format & 1))
        return fail("no muxer registered for file format", sc.file_format);
    if (p->video_obj <= 0)
        return fail("no video object for stream", s);
    const rec_h264_config &h = p->cfg[s];
    mmgr_movie_cfg c{};
    c.fmt_id = mc.fmt_id[sc.file_format];
    memcpy(c.tag, format_tag[sc.file_format], 4);
    c.stream_type = mc.stream_type;
    c.video_bitrate = sc.bit_rate;
    c.size_mb = mc.size_mb;
    c.split_mode = mc.split_mode;
    c.split_ms = mc.split_ms;
    if (p->av_type != REC_AV_VIDEO_ONLY && p->sound.obj > 0 && s == 0) {
        const rec_audio_cfg &a = *in->audio;
        c.audio_type = AUDIO_EXPLICIT_RATE;
        c.audio_bitrate = a.bit_rate;
        c.audio_rate = a.sample_rate;
        c.audio_spf = static_cast<UH>(a.samples_per_frame ? a.samples_per_frame : 1024);
        c.audio_channels = static_cast<UH>(audio_get_ch_num_by_mode(a.channel_mode));
        c.audio_codec_tag = AAC_CODEC_TAG;
        c.audio_iav = static_cast<UW>(p->sound.obj);
    }
    // The external data tracks ride with the main stream's movie.
    for (UW i = 0, n = 0; s == 0 && i < 2; i++)
        if (p->ext_enable[i] && p->ext_obj[i] > 0)
            c.track[n++] = mmgr_data_track_cfg{1, AV_EXT_DATA_TYPE, static_cast<UW>(p->ext_obj[i]), p->ext_period[i], 0, 0};
    c.video_enable = 1;
    c.width = static_cast<UH>(sc.width);
    c.height = static_cast<UH>(sc.height);
    c.video_scale = AV_MOVIE_TIME_SCALE;
    c.video_tick = av_movie_frame_tick(sc.frame_rate);
    c.duration_scale = AV_MOVIE_TIME_SCALE;
    c.video_iav = static_cast<UW>(s == 1 && p->video_obj2 > 0 ? p->video_obj2 : p->video_obj);
    c.gop_m = h.M;
    c.gop_n = h.N;
    c.gop_idr = h.idr_interval;
    c.video_stream_kind = s;
    c.stream_id = s < 2 && mc.normal_id[s] ? mc.normal_id[s] : static_cast<UB>(s + 1);   // the third stream has no configured id
    c.rec_cb = nullptr;   // the glue's: the instance's naming callback, else the mux manager's own DCF naming
    // In the three-stream mode each stream is a movie of its own; elsewhere a second stream's file
    // is the main one's small companion.
    // A motion-JPEG recording's stream 0 is the movie itself too.
    c.name_option = static_cast<UB>((s != 0 && p->bitstream_mode == 10) || (s == 0 && sc.type == AV_STREAM_TYPE_MJPEG) ? 1 : 0);
    c.mux_period_ms = MUX_PERIOD_MS;
    c.monitor_id[0] = c.monitor_id[1] = -1;
    // Mode 7's second stream is MJPEG, and so is a motion-JPEG recording's stream: its movie is
    // the mux manager's MJPEG movie.
    const bool mjpeg = (s == 1 && p->bitstream_mode == 7) || sc.type == AV_STREAM_TYPE_MJPEG;
    mmgr_stream *m = mjpeg ? av_mux_open_mjpeg_movie(&c, index) : av_mux_open_movie(&c, index);
    if (!m)
        return fail("the movie stream did not open for stream", s);
    opened[index][s] = m;
    if (s < 2 && mc.event_id[s])
        return open_event(index, s, c);
    return 0;
}

int glue_record(UW) { return mw_mmgr_cmd(MMGR_MSG_MOVIE_START); }

// After the encoder's stop and the mux manager's drain every stream of the instance has met its
// end mark and is closed; one still open (the encoder never ended it) is closed with what it has.
int glue_stop(UW index)
{
    if (index >= AV_MAX_INSTANCES)
        return -1;
    int r = 0;
    mmgr_stream **lists[2] = {opened[index], opened_event[index]};
    for (mmgr_stream **list : lists)
    for (UW k = 0; k < AV_STREAMS; k++) {
        mmgr_stream *&m = list[k];
        if (!m)
            continue;
        if (mw_mmgr_lock() == 0) {
            if (m->in_use && m->close) {
                fail("closing a stream the encoder left open, mark", m->mark_id);
                m->close(m);
                r = -1;
            }
            mw_mmgr_unlock();
        }
        m = nullptr;
    }
    return r;
}

}  // namespace

const av_movie_glue av_movie_mux_glue = {
    .start = glue_start,
    .open = glue_open,
    .record = glue_record,
    .stop = glue_stop,
};

av_mux_cfg *av_mux_cfg_of(UW index)
{
    av_instance *in = av_inst(index);
    return in ? cfg_of(*in) : nullptr;
}

UW av_movie_pending_bytes(UW index)
{
    if (index >= AV_MAX_INSTANCES)
        return 0;
    UW n = 0;
    for (mmgr_stream *m : opened[index]) {
        const mmgr_movie *mv = m && m->in_use ? m->movie : nullptr;
        if (!mv || !mv->io || !mv->io->func || !mv->handle)
            continue;
        const int r = mv->io->func(MW_STREAM_GET_PENDING, static_cast<UW>(reinterpret_cast<uintptr_t>(mv->handle)), 0);
        if (r > 0)
            n += static_cast<UW>(r);
    }
    return n;
}

UW av_movie_frame_tick(UW code)
{
    if (code <= 1)
        return AV_MOVIE_TIME_SCALE / 30000 * 1001;   // 29.97 frames a second
    if (code <= 3)
        return AV_MOVIE_TIME_SCALE / 60000 * 1001;
    return AV_MOVIE_TIME_SCALE / code;
}
