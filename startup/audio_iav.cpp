// The audio layer's jobs behind the IAV audio job API (see system/audio_iav.h). The IAV layer
// names a job by a number; here it is a job handle of the audio interface, one per IAV channel
// job. An encode set-up turns the IAV set-up into the job information of an encode job whose
// output is the IAV object.
#include "system/audio_iav.h"

#include <string.h>

#include <core/byteorder.h>
#include <core/print.h>

#include "audio/adec.h"
#include "audio/aenc.h"
#include "audio/au_api.h"
#include "audio/ain.h"
#include "audio/au_init.h"
#include "audio/aujob.h"
#include "audio/calibre.h"
#include "dsp/iav_audio.h"
#include "dsp/iav_status.h"
#include "storage/nvd.h"
#include "storage/romfs.h"

namespace {

struct slot {
    audio_job_handle h;
    audio_job_info info;
    UB codec[AUJOB_CODEC_PARAM_MAX];
    UB start[6];
    bool used;
};
slot slots[AUJOB_MAX];
// The IAV layer's notifications of the encode job (one encode channel): a frame, the input's DMA.
void (*enc_frame_cb)(int force);
void (*enc_dma_cb)(void);

slot *slot_of(UW job)
{
    if (job == 0 || job > AUJOB_MAX || !slots[job - 1].used) {
        log_printf("IAV audio: no audio job %u", unsigned(job));
        return nullptr;
    }
    return &slots[job - 1];
}

void frame_done(UW, UW)
{
    if (enc_frame_cb) enc_frame_cb(0);
}

UW create(int kind)
{
    if (kind != IAV_AUDIO_JOB_ENCODE && kind != IAV_AUDIO_JOB_DECODE) return 0;
    for (UW i = 0; i < AUJOB_MAX; i++) {
        slot &s = slots[i];
        if (s.used) continue;
        s = slot{};
        s.h.type = kind == IAV_AUDIO_JOB_ENCODE ? UB(AUJOB_ENCODE) : UB(AUJOB_DECODE);
        if (audio_job_create(&s.h) < 0) return 0;
        s.used = true;
        return i + 1;
    }
    log_printf("IAV audio: no free audio job");
    return 0;
}

// What every job's information takes from the set-up: the object as its FIFO, the rate, the
// fades and the codec parameters (copied into the slot); false after the message when the
// parameters do not fit.
bool base_info(slot &s, const iav_audio_job_info *in, UB fifo)
{
    if (in->codec_len > sizeof s.codec) {
        log_printf("IAV audio: codec parameters of %u bytes refused", unsigned(in->codec_len));
        return false;
    }
    memset(s.codec, 0, sizeof s.codec);
    memcpy(s.codec, in->codec, in->codec_len);
    audio_job_info &j = s.info;
    j = audio_job_info{};
    j.lead[0] = fifo;
    j.lead[1] = UB(in->obj);
    j.src_sample_freq = j.dst_sample_freq = in->w0;
    j.fade_in_time = in->fade_in;
    j.fade_out_time = in->fade_out;
    j.codec_type = in->codec_type;
    j.codec_param_size = UB(in->codec_len);
    j.codec_param = in->codec_len ? s.codec : nullptr;
    s.h.data = &j;
    return true;
}

// The encode job's information: the frames go to the IAV object in slots of the object's size;
// a recording with video (audio mode byte not 0) starts in step with it: the input leaves its
// receiver off until the video start switches it on, so no sound before the first picture.
int setup_encode(slot &s, const iav_audio_job_info *in)
{
    if (!base_info(s, in, UB(AENC_FIFO_IAV))) return -1;
    audio_job_info &j = s.info;
    j.codec_param = s.codec;
    j.dec_word = in->chunk;
    j.pure_mode = in->sub ? 0 : 1;
    j.src_ch_mode = UB(audio_bsp_cfg.ain_ch_mode[0] | audio_bsp_cfg.ain_ch_mode[1] << 4);
    j.dst_ch_mode = UB(in->b1);
    // The set-up record's 28 bytes at 76: the audio input's effect set-up (the calibration's
    // address, the decoder's byte, the effect switch and its configuration words).
    j.calib_setup = rd_le32(in->ext);
    j.dec_byte = in->ext[4];
    j.effect_enable = rd_le32(in->ext + 8);
    for (UW i = 0; i < 4; i++)
        j.effect_cfg[i] = rd_le32(in->ext + 12 + 4 * i);
    enc_frame_cb = in->frame_cb;
    enc_dma_cb = in->dma_cb;
    j.frame_cb[6] = UW(reinterpret_cast<uintptr_t>(&frame_done));
    return audio_job_setup_info(&s.h);
}

// The decode job's information: the frames come from the IAV audio-decode object and play
// through the audio output; the set-up record's byte 2 non-zero waits for the first video time
// stamp (the frames before it dropped), word 12 is the stream's rate, byte 36 its channel mode.
int setup_decode(slot &s, const iav_audio_job_info *in)
{
    if (!base_info(s, in, UB(ADEC_FIFO_IAV))) return -1;
    audio_job_info &j = s.info;
    j.dec_byte = UB(in->sub ? ADEC_SYNC_VIDEO : ADEC_SYNC_NONE);
    j.src_ch_mode = UB(in->b1);
    j.dst_ch_mode = 2;
    j.out_addr = in->extra;
    // The audio main task takes the set-up later: an IDLE job leaves IDLE when it is taken and
    // stays when it is refused. The answer waits for that (up to 1 s), so a refused set-up fails
    // here instead of in the wait for READY that follows it.
    const bool idle = audio_job_get_status(&s.h) == AUJOB_IDLE;
    const int r = audio_job_setup_info(&s.h);
    if (r != 0 || !idle) return r;
    for (int i = 0; i < 1000; i++) {
        if (audio_job_setup_refused(&s.h) == 1) return -1;
        if (audio_job_get_status(&s.h) != AUJOB_IDLE) return 0;
        dly_tsk(1);
    }
    return 0;   // not taken yet: the wait for READY reports it
}

int setup_info(UW job, const iav_audio_job_info *in)
{
    slot *s = slot_of(job);
    if (!s || !in) return -1;
    return s->h.type == AUJOB_ENCODE ? setup_encode(*s, in) : setup_decode(*s, in);
}

int start(UW job, UW fade_in, UW flag)
{
    slot *s = slot_of(job);
    if (!s) return -1;
    if (s->h.type == AUJOB_DECODE) {
        memset(s->start, 0, sizeof s->start);
        s->start[1] = UB(flag);
        s->h.data = s->start;
    } else if (s->h.job && s->h.job != reinterpret_cast<audio_job *>(-1)) {
        s->h.job->info.fade_in_time = UH(fade_in);
    }
    const int r = audio_job_start(&s->h);
    if (r != 0 || s->h.type != AUJOB_ENCODE) return r;
    // The input's DMA runs once the job has started (the main task starts the input with it).
    for (int i = 0; i < 400 && audio_job_status_chk_started(&s->h) != 0; i++) dly_tsk(1);
    if (audio_job_status_chk_started(&s->h) == 0 && enc_dma_cb) enc_dma_cb();
    return 0;
}

int stop(UW job, UW fade_out)
{
    slot *s = slot_of(job);
    if (!s) return -1;
    if (s->h.job && s->h.job != reinterpret_cast<audio_job *>(-1)) s->h.job->info.fade_out_time = UH(fade_out);
    return audio_job_stop(&s->h);
}

template <int (*F)(audio_job_handle *)>
int call(UW job)
{
    slot *s = slot_of(job);
    return s ? F(&s->h) : -1;
}

UW task_handler(UW job)
{
    slot *s = slot_of(job);
    if (!s) return 0;
    void *t = audio_get_tsk_hdlr_adr(&s->h);
    return t == reinterpret_cast<void *>(-1) ? 0 : UW(reinterpret_cast<uintptr_t>(t));
}

UW enc_needed_size(UW codec, UW value16, UW bits, UW ch_mode)
{
    return audio_get_enc_needed_size(codec, value16, bits, ch_mode);
}

int set_fadeout_time(UW job, UW fade_in, UW fade_out)
{
    slot *s = slot_of(job);
    if (!s || !s->h.job || s->h.job == reinterpret_cast<audio_job *>(-1)) return -1;
    s->h.job->info.fade_in_time = UH(fade_in);
    s->h.job->info.fade_out_time = UH(fade_out);
    return 0;
}

int mute(UW job, int on)
{
    slot *s = slot_of(job);
    if (!s) return -1;
    return on ? audio_encode_mute(&s->h) : audio_encode_unmute(&s->h);
}

int downmix(UW job, int on)
{
    slot *s = slot_of(job);
    if (!s) return -1;
    return on ? audio_downmix_enable(&s->h, 0) : audio_downmix_disable(&s->h);
}

int set_dec_volume(UW job, UW volume)
{
    slot *s = slot_of(job);
    return s ? audio_set_dec_volume(&s->h, volume) : -1;
}

// Milliseconds played into out; -1 (out untouched) for no decode job.
int playtime(UW job, UW *out)
{
    slot *s = slot_of(job);
    if (!s) return -1;
    const int ms = audio_get_playtime_api(&s->h);
    if (ms < 0) return -1;
    *out = UW(ms);
    return 0;
}

// The decoder that waits for the video starts from the DSP's latest decoded video time stamp.
int set_adec_vpts(UW job)
{
    slot *s = slot_of(job);
    return s ? set_audio_adec_vpts(&s->h, get_decode_latest_pts_nolock()) : -1;
}

// The DSP's word that the video has reached the sound's start: a decoder that waits for the
// video starts from the picture the video is at (the frames before it dropped).
int set_play_vpts(UW job)
{
    slot *s = slot_of(job);
    if (!s) return -1;
    if (s->info.dec_byte == ADEC_SYNC_VIDEO) return set_audio_adec_vpts(&s->h, get_decode_latest_pts_nolock());
    return set_audio_play_vpts(&s->h);
}

const iav_audio_jobs ops = {
    .create = create,
    .setup_info = setup_info,
    .start = start,
    .stop = stop,
    .pause = call<audio_job_pause>,
    .resume = call<audio_job_resume>,
    .close = call<audio_job_close>,
    .chk_idle = call<audio_job_status_chk_idle>,
    .chk_ready = call<audio_job_status_chk_ready>,
    .chk_started = call<audio_job_status_chk_started>,
    .task_handler = task_handler,
    .enc_needed_size = enc_needed_size,
    .aout_address = [] { return audio_get_aout_apu_address(); },
    .set_dec_volume = set_dec_volume,
    .set_fadeout_time = set_fadeout_time,
    .mute = mute,
    .downmix = downmix,
    .playtime = playtime,
    .set_adec_vpts = set_adec_vpts,
    .set_play_vpts = set_play_vpts,
    .set_sample_freq = [](UW freq, UW) { return set_audio_sample_freq(freq); },
    .first_pts = [] { return get_ain_first_pts(); },
};

// The ROM file system for the audio layer's silent streams.
const audio_rom_ops rom_ops = {
    .size = [](const char *name) { return romfs_file_exists(name) ? romfs_get_file_size(name) : -1; },
    .read = [](const char *name, void *buf, UW size) { return romfs_read_file(name, buf, size, 0); },
};

// NVD store 1 for the audio layer's calibration curves: 0 when the whole object moved.
const audio_nvd_ops nvd_ops = {
    .load = [](UW store, UW object, void *buf, UW size) {
        const int have = nvd_get_obj_size(int(store), int(object));
        if (have <= 0 || UW(have) != size) return -1;
        return nvd_load(int(store), int(object), buf, size) == 0 ? 0 : -1;
    },
    .save = [](UW store, UW object, const void *buf, UW size) {
        return nvd_save(int(store), int(object), buf, size) == 0 ? 0 : -1;
    },
};

}  // namespace

extern "C" void audio_iav_jobs_init(void)
{
    memset(slots, 0, sizeof slots);
    enc_frame_cb = nullptr;
    enc_dma_cb = nullptr;
    iav_audio_set_jobs(&ops);
    audio_register_rom(&rom_ops);
    audio_register_nvd(&nvd_ops);
    audio_test_cmd_register();
}
