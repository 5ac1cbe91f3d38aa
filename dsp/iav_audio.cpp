// The IAV audio job API (see iav_audio.h).
#include "dsp/iav_audio.h"

#include <string.h>

#include <core/byteorder.h>
#include <core/print.h>

#include "dsp/dsp.h"
#include "dsp/iavobj.h"
#include "mqueue/mqueue.h"

namespace {

struct enc_channel {
    UW job, created;
    UH fade_in, fade_out;
    UW frames;   // counted since the last notification
};

struct dec_channel {
    UW job, created;
    UH fade_in, fade_out;
    UW buf[3];
    H mbx;
    UB vol_pending;
    UH volume;
};

struct audio_api {
    const iav_audio_jobs *jobs;
    enc_channel enc;
    dec_channel dec[IAV_AUDIO_DEC_CHANNELS];
    UB dma_ready;
    UW enc_count, dec_count;
    UW enc_obj, dec_obj;
};
audio_api a;

// The job manager, or null after a message when none is registered.
const iav_audio_jobs *jobs()
{
    if (!a.jobs) log_printf("IAV audio: no audio job manager registered");
    return a.jobs;
}

// The encode channel's job, or 0 after the message.
UW enc_job(UW ch, const char *none = "channel_id %d not created")
{
    if (ch != 0) {
        log_printf("channel_id out of limit");
        return 0;
    }
    if (!a.enc.created) {
        log_printf(none, int(ch));
        return 0;
    }
    return a.enc.job;
}

dec_channel *dec_chan(UW ch, const char *none = "channel_id %d not created")
{
    if (ch >= IAV_AUDIO_DEC_CHANNELS) {
        log_printf("channel_id out of limit");
        return nullptr;
    }
    if (!a.dec[ch].created) {
        log_printf(none, int(ch));
        return nullptr;
    }
    return &a.dec[ch];
}

// Tests first, then waits `interval` ticks between tests: 0 when the state came, 1 after the
// time-out message.
int wait_state(int (*test)(UW), UW job, UW checks, UW interval, const char *timeout, UW ch)
{
    for (UW i = 0; i < checks; i++) {
        if (test(job) == 0) return 0;
        if (i + 1 < checks) dly_tsk(interval);
    }
    log_printf(timeout, int(ch));
    return 1;
}

int enc_wait(UW ch, int (*iav_audio_jobs::*test)(UW), UW checks, UW interval, const char *none, const char *timeout)
{
    const UW job = enc_job(ch, none);
    if (!job || !jobs()) return -1;
    return wait_state(a.jobs->*test, job, checks, interval, timeout, ch);
}

int dec_wait(UW ch, int (*iav_audio_jobs::*test)(UW), UW checks, UW interval, const char *none, const char *timeout)
{
    const dec_channel *d = dec_chan(ch, none);
    if (!d || !jobs()) return -1;
    return wait_state(a.jobs->*test, d->job, checks, interval, timeout, ch);
}

int dec_query(UW ch, int (*iav_audio_jobs::*test)(UW))
{
    const dec_channel *d = dec_chan(ch);
    if (!d || !jobs()) return -1;
    return (a.jobs->*test)(d->job) == 0 ? 0 : 1;
}

void frame_cb(int force)
{
    iav_sync_param s{};
    iav_get_sync_param(IAV_SYNC_AENC, &s);
    if (s.frame_thres.mbx_id <= 0) return;
    a.enc.frames++;
    if (a.enc.frames >= s.frame_thres.frames || force) {
        mq_snd_msg(ID(s.frame_thres.mbx_id), AUDIO_DATA_READY, a.enc.frames, 0);
        a.enc.frames = 0;
    }
}

void dma_cb() { a.dma_ready = 1; }

void notify(UW ch, UW msg)
{
    if (ch < IAV_AUDIO_DEC_CHANNELS && a.dec[ch].mbx > 0) mq_snd_msg(ID(a.dec[ch].mbx), msg, ch, 0);
}
void notify_a(UW ch) { notify(ch, AUDIO_DEC_NOTIFY_A); }
void notify_b(UW ch) { notify(ch, AUDIO_DEC_NOTIFY_B); }

// Makes the job of channel `ch` (the next one not yet made).
int create_channel(int kind, UW ch, UW *count, UW *job, UW *created, const char *made, const char *failed)
{
    if (!jobs()) return -1;
    const UW j = a.jobs->create(kind);
    if (!j) {
        log_printf(failed, int(ch));
        return -1;
    }
    *job = j;
    *created = 1;
    ++*count;
    log_printf(made, int(ch));
    return int(ch);
}

}  // namespace

void iav_audio_set_jobs(const iav_audio_jobs *j) { a.jobs = j; }

int create_audio_encode_channel(void)
{
    // The one encode channel is answered again once it exists.
    if (a.enc.created) return 0;
    if (a.enc_count >= IAV_AUDIO_ENC_CHANNELS) {
        log_printf("number of audio encode jobs reaches limit");
        return -1;
    }
    return create_channel(IAV_AUDIO_JOB_ENCODE, 0, &a.enc_count, &a.enc.job, &a.enc.created,
                          "audio encode channel_id %d created", "channel_id %d audio encode job creation failed");
}

int create_audio_decode_channel(void)
{
    if (a.dec_count >= IAV_AUDIO_DEC_CHANNELS) {
        log_printf("number of audio decode jobs reaches limit");
        return -1;
    }
    dec_channel &d = a.dec[a.dec_count];
    return create_channel(IAV_AUDIO_JOB_DECODE, a.dec_count, &a.dec_count, &d.job, &d.created,
                          "audio decode channel_id %d created", "channel_id %d audio decode job creation failed");
}

int set_audio_encode_info(const void *rec)
{
    const UB *r = static_cast<const UB *>(rec);
    const UW job = enc_job(rd_le32(r + 112));
    if (!job || !jobs()) return -1;
    const UW type = r[1], word116 = rd_le32(r + 116), obj = rd_le32(r + 24);
    const UW chunk = a.jobs->enc_needed_size(type, word116 & 0xffffu, r[57], r[56]);
    set_audio_chunk_size(0, chunk);
    const int len = iavobj_get_bitsbuffer_length(obj);
    if (!chunk || len <= 0 || UW(len) % chunk) {
        log_printf("encode audio fifo is not multiple of %d bytes", int(chunk));
        return -1;
    }
    iav_audio_job_info in{};
    switch (type) {
    case 0:
        in.codec[0] = r[57];   // the 16-bit value at byte 57
        in.codec[1] = r[58];
        in.codec[2] = r[60];
        wr_le32(in.codec + 4, word116);
        in.codec_len = 8;
        break;
    case 0x20:
        in.codec[0] = r[11];
        wr_le32(in.codec + 4, rd_le32(r + 52));
        in.codec_len = 8;
        break;
    case 0x60:
        wr_le32(in.codec, word116);
        in.codec_len = 4;
        break;
    default: log_printf("ERROR: audio encode codec type %d not enabled", int(type)); return -1;
    }
    if (set_iavobj_mode(AUDIO_ENCODE_ID, obj) < 0) return -1;
    a.enc_obj = obj;
    a.enc.fade_in = UH(rd_le16(r + 104));
    a.enc.fade_out = UH(rd_le16(r + 106));
    in.obj = obj & 0xffu;
    in.sub = r[28];
    in.one = 1;
    in.type_b = r[12];
    in.w0 = rd_le32(r + 32);
    in.w1 = rd_le32(r + 48);
    in.b0 = r[40];
    in.b1 = r[56];
    in.fade_in = a.enc.fade_in;
    in.fade_out = a.enc.fade_out;
    in.extra = r[108];
    memcpy(in.ext, r + 76, sizeof in.ext);
    in.frame_cb = frame_cb;
    in.dma_cb = dma_cb;
    in.codec_type = type;
    in.chunk = chunk;
    a.dma_ready = 0;
    a.enc.frames = 0;
    return a.jobs->setup_info(job, &in);
}

int set_audio_decode_info(const void *rec)
{
    const UB *r = static_cast<const UB *>(rec);
    const UW ch = rd_le32(r + 64);
    dec_channel *d = dec_chan(ch);
    if (!d || !jobs()) return -1;
    const UW type = r[0], obj = r[1], word68 = rd_le32(r + 68);
    iav_audio_job_info in{};
    switch (type) {
    case 0:
        in.codec[0] = r[21];
        in.codec[1] = r[22];
        in.codec[2] = r[24];
        wr_le32(in.codec + 4, word68);
        in.codec_len = 8;
        break;
    case 0x20: in.codec[0] = r[4]; in.codec_len = 1; break;
    case 0x30: break;
    case 0x60:
        // The block bytes, then the block layout (byte 4: 0 WAV, 1 QuickTime).
        wr_le32(in.codec, word68);
        wr_le32(in.codec + 4, r[4]);
        in.codec_len = 8;
        break;
    default: log_printf("ERROR: audio decode codec type %d not enabled", int(type)); return -1;
    }
    if (set_iavobj_mode(AUDIO_DECODE_ID, obj) < 0) return -1;
    a.dec_obj = obj;
    d->fade_in = UH(rd_le16(r + 48));
    d->fade_out = UH(rd_le16(r + 50));
    in.obj = obj;
    in.sub = r[2];
    in.one = 1;
    in.type_b = r[3];
    in.w0 = rd_le32(r + 12);
    in.w1 = rd_le32(r + 28);
    in.b0 = r[20];
    in.b1 = r[36];
    in.fade_in = d->fade_in;
    in.fade_out = d->fade_out;
    in.extra = a.jobs->aout_address();
    memcpy(in.dec_buf, d->buf, sizeof in.dec_buf);
    in.channel = ch;
    in.codec_type = type;
    if (d->mbx > 0) {
        in.notify_a = notify_a;
        in.notify_b = notify_b;
    }
    const int rv = a.jobs->setup_info(d->job, &in);
    // A volume set before the job existed takes effect now.
    if (d->vol_pending) {
        a.jobs->set_dec_volume(d->job, d->volume);
        d->vol_pending = 0;
    }
    return rv;
}

int set_audio_decode_buffer(UW ch, const UW words[3], H mbx)
{
    if (ch >= IAV_AUDIO_DEC_CHANNELS) {
        log_printf("channel_id out of limit");
        return -1;
    }
    memcpy(a.dec[ch].buf, words, sizeof a.dec[ch].buf);
    a.dec[ch].mbx = mbx;
    return 0;
}

int start_audio_encode(UW ch, UW flush)
{
    const UW job = enc_job(ch);
    if (!job || !jobs()) return -1;
    if (flush) iavobj_flush_buffer(a.enc_obj);
    return a.jobs->start(job, a.enc.fade_in, 0);
}

int stop_audio_encode(UW ch)
{
    const UW job = enc_job(ch);
    if (!job || !jobs()) return -1;
    return a.jobs->stop(job, a.enc.fade_out);
}

int close_audio_encode(UW ch)
{
    const UW job = enc_job(ch);
    if (!job || !jobs()) return -1;
    log_printf("audio_job_close() return %d", a.jobs->close(job));
    return 0;
}

int set_audio_encode_mute(UW ch, UW mute)
{
    const UW job = enc_job(ch);
    if (!job || !jobs()) return -1;
    return a.jobs->mute(job, mute ? 1 : 0);
}

namespace {

int dec_start(UW ch, UW flag)
{
    const dec_channel *d = dec_chan(ch);
    if (!d || !jobs()) return -1;
    return a.jobs->start(d->job, d->fade_in, flag);
}

template <typename F>
int dec_call(UW ch, F f)
{
    const dec_channel *d = dec_chan(ch);
    if (!d || !jobs()) return -1;
    return f(d);
}

}  // namespace

int start_audio_decode(UW ch) { return dec_start(ch, 0); }
int start_audio_decode_flag1(UW ch) { return dec_start(ch, 1); }
int stop_audio_decode(UW ch) { return dec_call(ch, [](const dec_channel *d) { return a.jobs->stop(d->job, d->fade_out); }); }
int pause_audio_decode(UW ch) { return dec_call(ch, [](const dec_channel *d) { return a.jobs->pause(d->job); }); }
int resume_audio_decode(UW ch) { return dec_call(ch, [](const dec_channel *d) { return a.jobs->resume(d->job); }); }
int close_audio_decode(UW ch)
{
    return dec_call(ch, [](const dec_channel *d) {
        log_printf("audio_job_close() return %d", a.jobs->close(d->job));
        return 0;
    });
}
int iav_set_audio_dec_vpts(UW ch) { return dec_call(ch, [](const dec_channel *d) { return a.jobs->set_adec_vpts(d->job); }); }
int iav_set_audio_play_vpts(UW ch) { return dec_call(ch, [](const dec_channel *d) { return a.jobs->set_play_vpts(d->job); }); }

int get_audio_play_time(UW ch, UW out[2])
{
    const dec_channel *d = dec_chan(ch);
    if (!d || !jobs()) return -1;
    a.jobs->playtime(d->job, &out[1]);
    return 0;
}

UW get_audio_dec_task_handler(UW ch)
{
    if (ch >= IAV_AUDIO_DEC_CHANNELS || !a.dec[ch].created) {
        log_printf("ERR:DEC channel_id %d not created", int(ch));
        return 0;
    }
    return jobs() ? a.jobs->task_handler(a.dec[ch].job) : 0;
}

UW get_audio_enc_task_handler(UW ch)
{
    if (ch != 0 || !a.enc.created) {
        log_printf("ERR:ENC channel_id %d not created", int(ch));
        return 0;
    }
    return jobs() ? a.jobs->task_handler(a.enc.job) : 0;
}

UW audio_dec_job_task(UW ch)
{
    return ch < IAV_AUDIO_DEC_CHANNELS && a.dec[ch].created && jobs() ? a.jobs->task_handler(a.dec[ch].job) : 0;
}

UW audio_enc_job_task(UW ch) { return ch == 0 && a.enc.created && jobs() ? a.jobs->task_handler(a.enc.job) : 0; }

int set_audio_sample_freq_iav(UW, UW freq, UW second) { return jobs() ? a.jobs->set_sample_freq(freq, second) : -1; }
UW get_audio_first_pts(void) { return jobs() ? a.jobs->first_pts() : 0; }

int set_audio_encode_fadeout(const void *rec)
{
    const UB *r = static_cast<const UB *>(rec);
    const UW job = enc_job(rd_le32(r + 112));
    if (!job || !jobs()) return -1;
    a.enc.fade_in = UH(rd_le16(r + 104));
    a.enc.fade_out = UH(rd_le16(r + 106));
    return a.jobs->set_fadeout_time(job, a.enc.fade_in, a.enc.fade_out);
}

int set_audio_decode_fadeout(const void *rec)
{
    const UB *r = static_cast<const UB *>(rec);
    dec_channel *d = dec_chan(rd_le32(r + 64));
    if (!d || !jobs()) return -1;
    d->fade_in = UH(rd_le16(r + 48));
    d->fade_out = UH(rd_le16(r + 50));
    return a.jobs->set_fadeout_time(d->job, d->fade_in, d->fade_out);
}

int set_audio_downmix(UW ch, UW enable)
{
    if (ch != 0) {
        log_printf("set wrong audio channel for dwnmix control");
        return 1;
    }
    if (!a.enc.created) {
        log_printf("Set_dwnmix_effect error. Please init audio info for channel %d first", int(ch));
        return 1;
    }
    if (get_dsp_operation_mode() == DSP_MODE_ENCODE && jobs()) a.jobs->downmix(a.enc.job, enable ? 1 : 0);
    return 0;
}

int set_audio_volume(UW ch, UW volume)
{
    if (ch >= IAV_AUDIO_DEC_CHANNELS) {
        log_printf("set wrong audio channel for volume control");
        return 1;
    }
    dec_channel &d = a.dec[ch];
    if (!d.created) {
        d.vol_pending = 1;
        d.volume = UH(volume);
    } else if (get_dsp_operation_mode() == DSP_MODE_DECODE && jobs()) {
        a.jobs->set_dec_volume(d.job, volume);
    } else {
        log_printf("audio volume control only can be set in decode mode");
    }
    return 0;
}

int iav_audio_nop(void) { return 0; }

int chk_audio_encode_idle(UW ch)
{
    return enc_wait(ch, &iav_audio_jobs::chk_idle, 100, 10, "channel_id %d audio encode job not created",
                    "chk_audio_encode_idle() channel_id %d timeout");
}
int chk_audio_encode_rdy(UW ch)
{
    return enc_wait(ch, &iav_audio_jobs::chk_ready, 100, 10, "channel_id %d not created",
                    "chk_audio_encode_rdy() channel_id %d timeout");
}
int chk_audio_encode_started(UW ch)
{
    return enc_wait(ch, &iav_audio_jobs::chk_started, 100, 10, "channel_id %d not created",
                    "chk_audio_encode_started() channel_id %d timeout");
}
int chk_audio_decode_idle(UW ch)
{
    return dec_wait(ch, &iav_audio_jobs::chk_idle, 100, 30, "channel_id %d audio decode job not created",
                    "chk_audio_decode_idle() channel_id %d timeout");
}
int chk_audio_decode_rdy(UW ch)
{
    return dec_wait(ch, &iav_audio_jobs::chk_ready, 300, 20, "channel_id %d not created",
                    "chk_audio_decode_rdy() channel_id %d timeout");
}
int chk_audio_decode_started(UW ch)
{
    return dec_wait(ch, &iav_audio_jobs::chk_started, 100, 10, "channel_id %d not created",
                    "chk_audio_decode_started() channel_id %d timeout");
}
int query_audio_decode_idle(UW ch) { return dec_query(ch, &iav_audio_jobs::chk_idle); }
int query_audio_decode_rdy(UW ch) { return dec_query(ch, &iav_audio_jobs::chk_ready); }
int query_audio_decode_started(UW ch) { return dec_query(ch, &iav_audio_jobs::chk_started); }

int chk_ain_dma_ready(void)
{
    for (UW waited = 0;; waited += 20) {
        if (a.dma_ready) return 0;
        if (waited >= 500) break;
        dly_tsk(20);
    }
    log_printf("IAV: chk_ain_dma_ready timeout");
    return -1;
}
