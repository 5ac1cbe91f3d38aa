// The PC-camera recorder's MJPEG encode: the JPEG encoder set up on the instance's picture object
// (the flow control has created it and loaded the quality tables), started on every input frame
// and stopped again, with the wait for the encoder to go idle. The pictures reach the mux
// manager through the object's frame notices, one per picture, and the MJPEG movie stream sends
// them to the USB PC-camera stream. Its sound: the audio encode job on the instance's audio
// object, coding the microphone with the stream's audio settings (the webcam's PCM) from the
// start to the stop; its frames reach the same stream as the audio track.
#include <string.h>

#include <core/print.h>
#include <zq4/byteorder.h>
#include <zq4/dsp_bits.h>

#include "dsp/cmd_still.h"
#include "dsp/iav_audio.h"
#include "dsp/cmd_sys.h"
#include "dsp/dsp.h"
#include "dsp/iav_still.h"
#include "dsp/iavobj.h"
#include "dsp/sync.h"
#include "dsp/vdsp.h"
#include "recorder/pccam_recorder.h"
#include "recorder/rec_sound.h"
#include "recorder/rec_vpipe.h"
#include "recorder/still_helpers.h"

namespace {

constexpr UW MJ_REQ_DURATION = 12, MJ_REQ_M = 16, MJ_REQ_N = 17;
constexpr UW WAIT_FRAMES = 50;   // 100 ms each
constexpr UW NO_SENSOR_MODE = 0;   // the stream chooses no sensor mode of its own

bool video_part(const pccam_instance &in) { return in.mjpeg_type != PCCAM_MJPEG_AUDIO; }
bool audio_part(const pccam_instance &in) { return in.mjpeg_type != PCCAM_MJPEG_VIDEO; }

// The encoder's settings (run inside the DSP's default command list, which the boot into the
// encode mode hands over): the video pipeline with the capture and encode windows of the
// instance's encode configuration (0xba0010a8), so that the MJPEG encode codes the pictures at
// the size the stream's user asked for; without one, the pipeline's default. The DSP must have
// its encode microcode before the JPEG encoder is set (the flow control waits for it).
int configure(pccam_instance *in)
{
    if (!in) return -1;
    rec_capture_cfg cfg;
    rec_capture_cfg_default(&cfg);
    if (in->video.width && in->video.height) {
        cfg.enc_w = cfg.main_w = in->video.width;
        cfg.enc_h = cfg.main_h = in->video.height;
    }
    rec_idsp_load_in load = {};
    load.cap_w = load.cfa_w = cfg.main_w;
    load.cap_h = load.cfa_h = cfg.main_h;
    load.slow_ratio = 1;
    load.rate_num = load.enc_fps = pccam_fps(in->video.rate_code);
    load.rate_den = 1;
    rec_vin_info info;
    if (rec_vin_info_read(G_recorder.vin_source, &info) == 0 && info.rate_units && info.height) {
        load.frame_lines = info.height;
        load.vb_us = info.vb_time_us;
    }
    G_rec_vpipe.load = load;
    G_rec_vpipe.mode_word = NO_SENSOR_MODE;
    rec_setup_video_pipeline(in->index, &cfg);
    return 0;
}

constexpr UW AUDIO_READY_POLLS = 100;   // 1 ms each

// The audio encode job of the stream: the encode channel, the encoder idle, the set-up record of
// the instance's audio settings on its audio object (sound of its own: the job starts at once).
int audio_setup(pccam_instance &in)
{
    if (in.audio_iav <= 0) {
        log_printf("rec_start_mjpeg_encode: no audio object");
        return -1;
    }
    if (create_audio_encode_channel() < 0) return -1;
    if (rec_audio_wait_idle(REC_AUDIO_CHANNEL) < 0) return -1;
    rec_sound_job j{};
    j.audio = in.audio;
    if (j.audio.codec == REC_AUDIO_PCM && !j.audio.bits_per_sample) j.audio.bits_per_sample = 16;
    j.obj = in.audio_iav;
    j.mode = 0;
    j.channel = REC_AUDIO_CHANNEL;
    UB rec[REC_AENC_SIZE];
    rec_sound_iav_record(&j, rec);
    if (set_audio_encode_info(rec) < 0) {
        log_printf("rec_start_mjpeg_encode: the audio encoder was not set up");
        return -1;
    }
    return 0;
}

int audio_start(pccam_instance &in)
{
    const UW obj = UW(in.audio_iav);
    if (chk_audio_encode_rdy(REC_AUDIO_CHANNEL) != 0) {
        log_printf("rec_start_mjpeg_encode: audio_encode_chksta_rdy() failed!");
        return -1;
    }
    iavobj_reset_accumulate_enc_frame_count(obj, 0);
    set_arm_enc_pause_state(obj, 0);
    if (start_audio_encode(REC_AUDIO_CHANNEL, 1) < 0) {
        log_printf("rec_start_mjpeg_encode: the audio encoder did not start");
        return -1;
    }
    return 0;
}

// The job stopped (its end mark ends the audio track) and closed once it is ready again.
int audio_stop()
{
    if (chk_audio_encode_started(REC_AUDIO_CHANNEL) == 0) stop_audio_encode(REC_AUDIO_CHANNEL);
    for (UW i = 0; i < AUDIO_READY_POLLS && chk_audio_encode_rdy(REC_AUDIO_CHANNEL) != 0; i++) dly_tsk(1);
    if (chk_audio_encode_rdy(REC_AUDIO_CHANNEL) != 0) {
        log_printf("rec_stop_mjpeg_encode: audio_encode_chksta_rdy fail");
        return -1;
    }
    close_audio_encode(REC_AUDIO_CHANNEL);
    return 0;
}

int start_video(pccam_instance *in);

int start_mjpeg(pccam_instance *in)
{
    if (!in) return -1;
    const bool sound = audio_part(*in);
    if (sound && audio_setup(*in) != 0) return -1;
    if (video_part(*in) && start_video(in) != 0) {
        if (sound) close_audio_encode(REC_AUDIO_CHANNEL);
        return -1;
    }
    if (sound && audio_start(*in) != 0) {
        if (video_part(*in)) rec_stop_jpeg();
        close_audio_encode(REC_AUDIO_CHANNEL);
        return -1;
    }
    return 0;
}

int start_video(pccam_instance *in)
{
    if (in->video_iav <= 0) {
        log_printf("rec_start_mjpeg_encode: no picture object");
        return -1;
    }
    const UW obj = UW(in->video_iav);
    UB rec[JPEG_ENC_REQ_SIZE] = {};
    wr_le32(rec + IAV_JENC_REC_OBJ, obj);
    if (set_jpeg_encode_info(rec, 0) < 0) {
        log_printf("rec_start_mjpeg_encode: the MJPEG encoder was not set up");
        return -1;
    }
    set_arm_enc_pause_state(obj, 0);
    UB mj[MJPEG_ENCODE_REQ_SIZE] = {};
    wr_le32(mj, 0xffffffffu);
    wr_le32(mj + 4, 0xffffffffu);
    wr_le32(mj + MJ_REQ_DURATION, 0);   // until stopped
    mj[MJ_REQ_M] = 1;
    mj[MJ_REQ_N] = 1;
    wr_le32(mj + MJPEG_ENCODE_REQ_STREAM, 0);
    if (start_mjpeg_capture(mj) < 0) {
        log_printf("rec_start_mjpeg_encode: the MJPEG encoder did not start");
        return -1;
    }
    // The DSP takes the command at its next frame: until then a stop would find the encoder idle
    // and be refused, and the encoder would then run on for good.
    UW f = 0;
    while (get_dsp_encode_state() == ENC_IDLE_STATE && f++ < WAIT_FRAMES) iav_wait_vcap(1, 100);
    if (get_dsp_encode_state() == ENC_IDLE_STATE) {
        log_printf("rec_start_mjpeg_encode: the MJPEG encoder did not start");
        return -1;
    }
    return 0;
}

// The JPEG encoder stopped and idle (its end mark ends the MJPEG movie); the picture object is
// given back unless it is the shared one.
int stop_mjpeg(pccam_instance *in)
{
    if (!in) return -1;
    int r = 0;
    if (video_part(*in)) {
        rec_stop_jpeg();
        UW f = 0;
        while (get_dsp_encode_state() != ENC_IDLE_STATE && f++ < WAIT_FRAMES) iav_wait_vcap(1, 100);
        if (get_dsp_encode_state() != ENC_IDLE_STATE) {
            log_printf("rec_stop_mjpeg_encode: the JPEG encoder did not stop");
            r = -1;
        }
    }
    if (audio_part(*in) && in->audio_iav > 0 && audio_stop() != 0) r = -1;
    return r;
}

}  // namespace

extern const pccam_services pccam_mjpeg_encode_services = {
    .configure_encoder = configure,
    .start_mjpeg = start_mjpeg,
    .stop_mjpeg = stop_mjpeg,
    .movie_prepare = nullptr,
    .movie_start = nullptr,
    .movie_stop = nullptr,
};
