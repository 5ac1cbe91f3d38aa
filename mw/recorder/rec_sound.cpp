// Sound recording control (see recorder/rec_sound.h).
#include "recorder/rec_sound.h"

#include <string.h>

#include <core/byteorder.h>
#include <core/os.h>
#include <core/print.h>
#include <core/heap.h>

#include "dsp/iav_audio.h"
#include "dsp/iavobj.h"
#include "rec_internal.h"
#include "recorder/mmgr.h"

namespace {

// The record's frame field has two meanings: a frame size for ADPCM, samples per frame for the
// other codecs.
UW frame_value(const rec_audio_cfg &a) { return a.codec == REC_AUDIO_ADPCM ? a.frame_size : a.samples_per_frame; }

// Zero means the encoder and its audio object are run from here. A job with an external source
// skips object creation and start, and a stop sets it back to zero.
bool built_in(const rec_sound_job &j) { return j.external == 0; }

// The handshake of a close: stop when started, close when ready (else the line and -1), the
// line when it is not idle afterwards.
int stop_and_close(rec_sound_job &j, const char *not_ready, UW fade_ms)
{
    int rv = 0;
    // The chk_ calls return 0 when the encoder is in the state asked about, so the stop goes only
    // to a started encoder.
    if (chk_audio_encode_started(j.channel) == 0)
        stop_audio_encode(j.channel);
    // The wait sits between stop and close so that the fade-out has its time before the encoder is
    // closed.
    if (fade_ms)
        dly_tsk(fade_ms);
    if (chk_audio_encode_rdy(j.channel) != 0) {
        if (not_ready)
            log_printf("%s", not_ready);
        // The encoder stays unclosed here, and the idle check below still runs, so one call can
        // log both lines.
        rv = -1;
    } else {
        close_audio_encode(j.channel);
    }
    if (chk_audio_encode_idle(j.channel) != 0)
        log_printf("audio not at IDLE after close_audio_encode, please notice audio team  ");
    return rv;
}

int set_info(rec_sound_job &j)
{
    UB rec[REC_AENC_SIZE];
    rec_sound_iav_record(&j, rec);
    return set_audio_encode_info(rec);
}

}  // namespace

int rec_audio_wait_idle(UW channel)
{
    // The first poll comes without a delay; each failed one logs a line and sleeps for one dly_tsk
    // unit, which bounds the wait.
    for (UW i = 0; i < REC_AUDIO_IDLE_TRIES; i++) {
        if (chk_audio_encode_idle(channel) == 0)
            return 0;
        log_printf("chk_audio_encode_idle");
        dly_tsk(1);
    }
    log_printf("audio encoder not idle after %u polls", static_cast<unsigned>(REC_AUDIO_IDLE_TRIES));
    return -1;
}

int rec_sound_sizes_of(UW free8, UW frame_bytes, UW frames_per_sec, rec_sound_sizes *out)
{
    // The product is taken in 64 bits so that large frame sizes can't wrap.
    const uint64_t second = uint64_t(frame_bytes) * frames_per_sec;
    // This check keeps the unsigned subtraction below from wrapping and the division from meeting
    // a zero.
    if (free8 <= REC_SOUND_POOL_RESERVE || second == 0)
        return -1;
    uint64_t t = (free8 - REC_SOUND_POOL_RESERVE) / second;
    if (t > REC_SOUND_MAX_SECONDS)
        t = REC_SOUND_MAX_SECONDS;
    // The run-out threshold keeps one second back: two seconds at least.
    if (t < 2)
        return -1;
    const uint64_t bs = t * second, desc = t * frames_per_sec * REC_DESC_BYTES;
    // The seconds were sized from the bit stream alone, with the reserve held back. The
    // descriptors come on top and may use the reserve, so the sum is compared with the whole free
    // size. Passing also proves that both sizes fit a UW.
    if (bs + desc > free8)
        return -1;
    out->seconds = static_cast<UW>(t);
    out->bs_size = static_cast<UW>(bs);
    out->desc_size = static_cast<UW>(desc);
    // With 1000-byte frames at 50 a second and t = 10, bs_size is 500000 and the threshold 450000,
    // one second short of the end.
    out->runout_threshold = static_cast<UW>((t - 1) * second);
    return 0;
}

void rec_sound_iav_record(const rec_sound_job *job, UB rec[REC_AENC_SIZE])
{
    const rec_audio_cfg &a = job->audio;
    // Bytes not written below stay zero, among them the calibration and effect fields when the job
    // has no calib_setup.
    memset(rec, 0, REC_AENC_SIZE);
    rec[REC_AENC_CODEC] = static_cast<UB>(a.codec);
    wr_le32(rec + REC_AENC_OBJ, static_cast<UW>(job->obj));
    rec[REC_AENC_MODE] = job->mode;
    wr_le32(rec + REC_AENC_RATE, a.sample_rate);
    rec[REC_AENC_EXT] = job->external;
    wr_le32(rec + REC_AENC_BITRATE, a.bit_rate);
    wr_le32(rec + REC_AENC_AAC_PARAM, a.bit_rate);
    rec[REC_AENC_CH_MODE] = static_cast<UB>(a.channel_mode);
    rec[REC_AENC_BITS] = static_cast<UB>(a.bits_per_sample);
    wr_le16(rec + REC_AENC_FADE_OUT, static_cast<UH>(job->fade_out_ms));
    wr_le32(rec + REC_AENC_CHANNEL, job->channel);
    wr_le32(rec + REC_AENC_FRAME, frame_value(a) & 0xffffu);
    if (job->calib_setup) {
        wr_le32(rec + REC_AENC_CALIB, job->calib_setup);
        wr_le32(rec + REC_AENC_EFFECT, 1);
    }
}

extern "C" int rec_setup_sound_encoder(UB mode, rec_sound_job *job)
{
    rec_sound_job &j = *job;
    // The wait comes before the pool is measured, because the free size read next decides how long
    // a buffer is created.
    mw_mmgr_wait_all_idle();
    const UW free8 = rec_pool_free(MPL_IDX_BITS_FIFO);
    // PCM is forced to 16 bits before the sizes are worked out, since the size calculation reads
    // this configuration.
    if (j.audio.codec == REC_AUDIO_PCM)
        j.audio.bits_per_sample = 16;
    const UW S = rec_audio_enc_needed_size(&j.audio), R = rec_audio_frames_per_sec(&j.audio);
    if (!built_in(j))
        return 0;   // an external source brings its own buffers
    rec_sound_sizes z{};
    if (rec_sound_sizes_of(free8, S, R, &z) < 0) {
        // Fewer than two seconds fit (or nothing past the reserve): nothing is created. The line
        // gives the free bytes and the two seconds' bit-stream and descriptor bytes it needs.
        log_printf("not enough freespace %d %d %d", static_cast<int>(free8), static_cast<int>(2 * S * R),
                   static_cast<int>(2 * R * REC_DESC_BYTES));
        rec_error(REC_ERR_BS_BUFFER);
        return -1;
    }
    const int obj = iavobj_create(z.bs_size, z.desc_size);
    if (obj <= 0) {
        log_printf("rec_setup_sound_encoder: audio object of %u and %u bytes not created", static_cast<unsigned>(z.bs_size),
                   static_cast<unsigned>(z.desc_size));
        rec_error(REC_ERR_BS_BUFFER);
        return -1;
    }
    // The job is filled in before set_info, which builds the encoder's record from these fields.
    j.obj = obj;
    j.mode = mode;
    j.bs_size = z.bs_size;
    j.desc_size = z.desc_size;
    j.runout_threshold = z.runout_threshold;
    // The encoder must be idle before it takes a new record. On failure the object is deleted and
    // obj set to -1, so a later stop doesn't delete it again.
    if (rec_audio_wait_idle(j.channel) < 0 || set_info(j) < 0) {
        iavobj_delete(static_cast<UW>(obj));
        j.obj = -1;
        return -1;
    }
    // In mode 0 the threshold is the number of 1024-sample blocks in a second, rounded down: 48000
    // >> 10 is 46. Other modes use 1, and rec_start_sound_recorder sets 1 in any case.
    const UW every = mode == 0 ? j.audio.sample_rate >> 10 : 1;
    iavobj_set_frame_thresh(static_cast<H>(G_mmgr_queue_id), static_cast<UW>(obj), every);
    return 0;
}

extern "C" int rec_start_sound_recorder(rec_sound_job *job, UW runout_threshold)
{
    rec_sound_job &j = *job;
    mw_mmgr_cmd(MMGR_MSG_SOUND_4);
    if (!built_in(j))
        return 0;
    if (j.obj <= 0) {
        log_printf("rec_start_sound_recorder: no audio object");
        return -1;
    }
    const UW obj = static_cast<UW>(j.obj);
    iavobj_set_frame_thresh(static_cast<H>(G_mmgr_queue_id), obj, 1);
    // The run-out notice goes to the state transition manager's queue, not to the queue used for
    // the frame threshold. The level is the caller's argument, not the job's stored
    // runout_threshold.
    iavobj_set_mem_runout(static_cast<H>(G_recorder.stm_queue), obj, REC_RUNOUT_AUDIO, runout_threshold);
    if (chk_audio_encode_rdy(j.channel) != 0) {
        // Not ready: the encoder was not started, which the caller must hear.
        log_printf("rec_start_sound_recorder: audio_encode_chksta_rdy() failed!");
        return -1;
    }
    // The frame count and pause state are cleared before the encoder starts; a resume does neither
    // and passes 0 to start_audio_encode instead of 1.
    iavobj_reset_accumulate_enc_frame_count(obj, 0);
    set_arm_enc_pause_state(obj, 0);
    return start_audio_encode(j.channel, 1);
}

extern "C" int rec_pause_sound_recorder(rec_sound_job *job)
{
    rec_sound_job &j = *job;
    // In this mode the encoder is left running and the call succeeds.
    if (j.recording_mode == 2) {
        log_printf("is at rec_pause_sound_recorder");
        return 0;
    }
    mw_mmgr_cmd(MMGR_MSG_SOUND_3);
    const int rv = stop_and_close(j, "audio_encode_chksta_rdy fail", 0);
    // The wait is made even when the close failed; the caller still gets the result of the close.
    recorder_mmgr_wait_flags(1, G_recorder.stm_wait_timeout, j.pipe);
    return rv;
}

extern "C" int rec_resume_sound_recorder(rec_sound_job *job)
{
    rec_sound_job &j = *job;
    mw_mmgr_cmd(MMGR_MSG_SOUND_2);
    if (j.audio.codec == REC_AUDIO_PCM)
        j.audio.bits_per_sample = 16;
    // The pause closed the encoder but kept the object, so the same record is set again. Unlike in
    // set-up, a failure keeps the object, which rec_stop_sound_recorder deletes.
    if (rec_audio_wait_idle(j.channel) < 0 || set_info(j) < 0)
        return -1;
    return start_audio_encode(j.channel, 0) < 0 ? -1 : 0;
}

extern "C" int rec_stop_sound_recorder(rec_sound_job *job)
{
    rec_sound_job &j = *job;
    if (built_in(j)) {
        if (j.obj > 0)
            set_arm_enc_pause_state(static_cast<UW>(j.obj), 0);
        // A null text keeps a not-ready encoder silent, and stopping goes on to release the object
        // whatever the close returned.
        stop_and_close(j, nullptr, j.fade_out_ms);
    } else {
        j.external = 0;
    }
    // The object is deleted only after this wait, so that it isn't removed under a manager still
    // at work.
    mw_mmgr_wait_all_idle();
    if (j.obj > 0)
        iavobj_delete(static_cast<UW>(j.obj));
    // With -1 a second stop deletes nothing and a start is refused until the next set-up.
    j.obj = -1;
    return 0;
}
