// AV sync of the frame-rate monitor: while recording, the encoded frames' time stamps are held
// against the count of encoded frames. When the video runs ahead of its frame count by more than
// the tolerance the audio input gets samples added; when it falls behind, the audio drops samples,
// and when the audio has more to drop than it can absorb the recorder repeats video frames.
#include <core/print.h>
#include <mwsys/registry.h>

#include "dsp/iav_status.h"
#include "mon_frmon_internal.h"

namespace {

frmon_audio_ops audio;

constexpr UW kSettleFrames = 15;

// The recorder's answer as a count (a missing recorder answers -1: nothing to repeat).
UW recorder_count(UW cmd, UW p1)
{
    const int r = VQP_recorder_cmd(cmd, p1, 0);
    return r > 0 ? UW(r) : 0;
}

UW bytes_per_interval(const frmon::instance &m, UW freq)
{
    return UW(uint64_t(m.av_interval_ms) * freq * 8 / 1024000);
}

// Encoded frames counted at the AV rate: the frame offsets stretch the count.
uint64_t frames_now(const frmon::instance &m)
{
    const uint64_t d = uint64_t(m.av_rate) + m.av.offset[0] + m.av.offset[1];
    return d ? uint64_t(get_total_encode_h264_cnt()) * m.av_rate / d : 0;
}

int64_t abs64(int64_t v) { return v < 0 ? -v : v; }

void video_early(frmon::instance &m, int64_t diff)
{
    log_printf("ZELV_FRMON_AVSYNC: Audio / Video OFFSYNC (Video is early),");
    const UW n = UW(uint64_t(-diff) * m.audio_rate / m.clock);
    audio.set_upsmp(n);
    log_printf("ZELV_FRMON_AVSYNC: Audio upsamples %d samples.", int(n));
    m.av.upsampled += n;
}

void video_late(frmon::instance &m, int64_t diff, UW left)
{
    frmon::av_counters &av = m.av;
    const UW n = UW(uint64_t(diff) * m.audio_rate / m.clock);
    log_printf("ZELV_FRMON_AVSYNC: Audio / Video OFFSYNC (Video is late),");
    const UW freq = audio.sample_freq();
    if (audio.get_dwnsmp() > av.drop_allowance || left != 0) {
        const UW per_frame = m.av_rate ? UW(uint64_t(m.av_scale) * freq / m.av_rate) : 0;
        const UW b = bytes_per_interval(m, freq);
        UW frames = per_frame && n > b ? (n - b) / per_frame : 0;
        UW rest = n - frames * per_frame;
        if (per_frame && rest > b && rest > per_frame) {
            frames++;
            rest -= per_frame;
        }
        log_printf("ZELV_FRMON_AVSYNC: Video repeats %d frames,  scale %d rate %d", int(frames), int(m.av_scale),
                   int(m.av_rate));
        VQP_recorder_cmd(REC_AV_REPEAT, frames, 0);
        av.repeat_every = frames == 0 ? (m.av_scale ? m.av_rate / m.av_scale : 0) : av.check_every / frames;
        av.frames_added = frames;
        audio.set_dwnsmp(rest);
        log_printf("ZELV_FRMON_AVSYNC: Audio drops %d samples. video frames adds %d remain_frame %d", int(rest),
                   int(frames), int(left));
        av.dropped += rest;
    } else {
        audio.set_dwnsmp(n);
        log_printf("ZELV_FRMON_AVSYNC: Audio drops %d samples.", int(n));
        av.dropped += n;
        av.frames_added = 0;
    }
}

}  // namespace

extern "C" void frmon_set_audio_ops(const frmon_audio_ops *ops)
{
    audio = ops ? *ops : frmon_audio_ops{};
}

namespace frmon {

int av_start(instance &m, const UW *param)
{
    if (!m.av_allowed) {
        m.av_active = 0;
        return 0;
    }
    if (!audio.sample_freq || !audio.set_upsmp || !audio.set_dwnsmp || !audio.get_dwnsmp) {
        log_printf("ZELV_FRMON_AVSYNC: no audio input was registered");
        m.av_active = 0;
        return -1;
    }
    av_counters &av = m.av;
    if (!param) {
        av.offset[0] = av.offset[1] = 0;
    } else if (param != reinterpret_cast<const UW *>(uintptr_t(0xffffffffu)) && (param[0] == 1 || param[0] == 2) &&
               param[2]) {
        av.offset[param[0] - 1] = UW(uint64_t(param[1]) * m.av_scale / param[2]);
    }
    const UW freq = audio.sample_freq();
    // A new recording: every anchor, count and total starts again; the offsets stay.
    const UW off[2] = {av.offset[0], av.offset[1]};
    av = av_counters{};
    av.offset[0] = off[0];
    av.offset[1] = off[1];
    av.first = AV_NONE;
    av.tolerance = UW(uint64_t(m.av_tolerance_ms) * m.clock / 1000);
    av.check_every = m.av_scale ? UW(uint64_t(m.av_interval_ms) * m.av_rate / m.av_scale / 1000) : 0;
    av.repeat_every = m.av_scale ? m.av_rate / m.av_scale : 0;
    av.drop_allowance = 2 * bytes_per_interval(m, freq);
    int r = 0;
    if (!m.flag) {
        log_printf("ZELV_FRMON_VDSP flag id not yet create task not running");
        r = -1;
    } else {
        T_RFLG rf{};
        if (ref_flg(m.flag, &rf) != E_OK ||
            (rf.flgptn & (FRMON_FLAG_ENABLE | FRMON_FLAG_VALID)) != (FRMON_FLAG_ENABLE | FRMON_FLAG_VALID)) {
            log_printf("ZELV_FRMON_VDSP task not yet running");
            r = -1;
        }
    }
    m.av_active = 1;
    return r;
}

void av_step(instance &m, uint64_t ext)
{
    av_counters &av = m.av;
    const uint64_t n = frames_now(m);
    if (av.first == AV_NONE) av.first = n;
    if (n < av.first + kSettleFrames) {
        av.anchor = uint64_t(double(ext) - m.av_frame_ticks + m.period);
        if (!av.anchored) av.first_anchor = av.anchor;
        av.anchored = true;
        av.repeat_n = av.check_n = av.anchor_n = n;
        av.dropped = av.upsampled = 0;
        return;
    }
    if (!av.anchored) return;
    if (av.repeat_every && n - av.repeat_n >= av.repeat_every) {
        VQP_recorder_cmd(REC_AV_REPEAT_TICK, 0, 0);
        av.repeat_n = n;
    }
    const UW left = recorder_count(REC_AV_REPEAT_LEFT, 0);
    if (!av.check_every || n - av.check_n < av.check_every) return;
    const int64_t frames = int64_t(n - av.anchor_n) - (int64_t(av.frames_added) - int64_t(left));
    const double expected = double(av.anchor) + double(frames) * m.av_frame_ticks;
    const int64_t diff = int64_t(ext) - int64_t(expected);
    if (abs64(diff) > int64_t(av.tolerance)) {
        tell(FRMON_EV_AVSYNC);
        if (diff < 0) video_early(m, diff);
        else video_late(m, diff, left);
        av.anchor = ext;
        av.anchor_n = n;
    }
    av.check_n = n;
}

int av_finish(instance &m)
{
    if (!m.av_allowed || !m.av_active) return 0;
    m.av_active = 0;
    av_counters &av = m.av;
    const uint64_t n = frames_now(m);
    const uint64_t ext = extend(m, get_encode_pts_val());
    const double frame = m.av_mult_ticks > 0 ? m.av_mult_ticks : 1.0;
    log_printf("ZELV_FRMON_AVSYNC: Stop recording or runtime change enc frame. encoding frate: %ffrm/sec",
               m.clock / frame);
    const uint64_t from = av.first == AV_NONE ? n : av.first;
    log_printf("total encoded frm: %dfrm, expected encoded frm: %ffrm", int(n - from),
               av.anchored ? double(ext - av.first_anchor) / frame : 0.0);
    log_printf("dropped audio smp: %d, upsample audio smp: %d, smp freq: %dsmp/sec", int(av.dropped),
               int(av.upsampled), int(m.audio_rate));
    VQP_recorder_cmd(REC_AV_REPEAT, 0, 0);
    av.frames_added = 0;
    return 0;
}

}  // namespace frmon
