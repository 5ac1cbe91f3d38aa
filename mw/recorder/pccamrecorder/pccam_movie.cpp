// The PC-camera recorder's movie recorder: the recording the state STM_MRECORD runs through an
// ordinary movie stream. One H.264 stream in the encode window the encoder set-up gave the
// pipeline (the instance's encode configuration), with the instance's GOP and frame-rate code,
// and, in the audio mode 0, its sound from the audio encode job, both through the recorder's
// movie recorder control (set-up, start, stop) as the AV recorder records.
#include <core/print.h>
#include <zq4/dsp_bits.h>

#include "dsp/iav_audio.h"
#include "recorder/pccam_recorder.h"
#include "recorder/rec_movie.h"

namespace {

constexpr UW VIDEO_BS = 2u << 20, VIDEO_DESCS = 256;
constexpr UW SOUND_SECONDS = 2;

rec_movie_pipe pipes[PCCAM_MAX_INSTANCES];

rec_movie_pipe *pipe_of(const pccam_instance *in) { return in && in->index < PCCAM_MAX_INSTANCES ? &pipes[in->index] : nullptr; }

// The movie pipe from the instance: its GOP (M and N of the encode configuration, 1 when none),
// the frame-rate code and its fraction, the bit-stream buffers of its settings or the recorder's
// defaults, its audio settings for the sound.
void fill(const pccam_instance &in, rec_movie_pipe &p, UB av_type)
{
    p = rec_movie_pipe{};
    p.bitstream_mode = 1;
    p.av_type = av_type;
    p.pipe = in.index;
    p.monitor[0] = p.monitor[1] = -1;
    p.bs_size = (in.mjpeg_bs.bs_size ? in.mjpeg_bs.bs_size : VIDEO_BS) & ~0x3fffu;
    p.desc_size = in.mjpeg_bs.desc_size ? in.mjpeg_bs.desc_size : VIDEO_DESCS * BITS_INFO_SIZE;
    rec_h264_config &c = p.cfg[0];
    rec_h264_default_config(&c);
    const UB m = in.video.gop_m ? in.video.gop_m : 1, n = in.video.gop_n ? in.video.gop_n : 1;
    const rec_gop_setting gop = {0, m, n, static_cast<UB>(in.video.idr_interval ? in.video.idr_interval : n), 0};
    rec_set_gop(&gop, &c);
    const UW code = in.video.rate_code;
    c.frame_rate = static_cast<UH>(code);
    const bool ntsc = code <= 3;
    c.driver_words[0] = ntsc ? (code <= 1 ? 30000 : 60000) : code;
    c.driver_words[1] = ntsc ? 1001 : 1;
    rec_start_record_default(&p.start[0]);
    p.sound.audio = in.audio;
    p.sound.obj = -1;
    p.sound.channel = REC_AUDIO_CHANNEL;
    p.sound.pipe = in.index;
    const UW S = rec_audio_enc_needed_size(&in.audio), R = rec_audio_frames_per_sec(&in.audio);
    p.sound.bs_size = in.audio_bs.bs_size >= S && S ? in.audio_bs.bs_size / S * S : SOUND_SECONDS * R * S;
    p.sound.desc_size = in.audio_bs.desc_size ? in.audio_bs.desc_size : SOUND_SECONDS * (R ? R : 50) * REC_DESC_BYTES + 1024;
    p.sound.runout_threshold = p.sound.bs_size / 2;
}

int prepare(pccam_instance *in)
{
    rec_movie_pipe *p = pipe_of(in);
    if (!p) return -1;
    UB av_type = in->audio_mode == PCCAM_AUDIO_BOTH ? REC_AV_BOTH : REC_AV_VIDEO_ONLY;
    if (av_type == REC_AV_BOTH && (create_audio_encode_channel() < 0 || chk_audio_encode_idle(REC_AUDIO_CHANNEL) != 0)) {
        log_printf("pccam_movie_prepare: audio encoder not available, video only");
        av_type = REC_AV_VIDEO_ONLY;
    }
    fill(*in, *p, av_type);
    if (rec_setup_movie_encoder(p) < 0) return -1;
    in->video_iav = p->video_obj;
    in->audio_iav = p->sound.obj > 0 ? p->sound.obj : 0;
    if (av_type != REC_AV_BOTH) in->audio_mode = PCCAM_VIDEO_ONLY;
    return 0;
}

int start(pccam_instance *in)
{
    rec_movie_pipe *p = pipe_of(in);
    if (!p || p->video_obj <= 0) return -1;
    return rec_start_movie_recorder(p) < 0 ? -1 : 0;
}

// 0 once stopped; -2 when the stop failed (the flow control asks again only after -1).
int stop(pccam_instance *in, int)
{
    rec_movie_pipe *p = pipe_of(in);
    if (!p || p->video_obj <= 0) return -2;
    if (rec_stop_movie_recorder(p) < 0) return -2;
    // The control gave the objects back.
    in->video_iav = in->audio_iav = 0;
    return 0;
}

}  // namespace

extern const pccam_services pccam_movie_services = {
    .configure_encoder = nullptr,
    .start_mjpeg = nullptr,
    .stop_mjpeg = nullptr,
    .movie_prepare = prepare,
    .movie_start = start,
    .movie_stop = stop,
};
