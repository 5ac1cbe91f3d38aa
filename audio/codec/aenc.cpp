// The audio encoder task (see audio/aenc.h).
#include "audio/aenc.h"

#include <stdio.h>
#include <string.h>

#include <core/os.h>
#include <core/print.h>

#include "aucodec/aacenc.h"
#include "aucodec/adpcm.h"
#include "audio/ain.h"
#include "audio/au_buf.h"
#include "audio/au_effect.h"
#include "audio/au_hw.h"
#include "audio/au_iav.h"
#include "audio/au_init.h"

namespace {

// Runs each audio encode job as a task that turns input blocks into PCM, AAC or ADPCM frames for
// the IAV object. A timer posts data messages; on each, step reads planar samples from the port's
// unit into block, runs the effect chain, interleaves the result into stage, encodes frame by
// frame into out and commits. The job manager drives this through aenc_job_ops: create, setup,
// start, then stop and close. Those functions share aenc_info with the task and move it on by
// posting messages. Instances are made on demand and reused by later jobs.
constexpr UW kSlotSamples = 256;
constexpr UW kFadeSlot = 2;
constexpr UW kMaxBlock = 2048;   // samples per channel of a block (period 4 at 48 kHz)

// Samples pass through block, stage, pcm16 and out in that order; PCM skips pcm16. The buffers
// keep the size make gave them, so job_setup checks a job's frame against it. N, M and fill
// describe block, while spf and enc_ch describe one frame in stage.
struct aenc_info {
    UW slot;
    audio_job *job;
    au_node node;
    au_buf_unit *unit;
    audio_chain chain;
    W *block;        // planar, M channels of N samples
    UW N, M, fill;
    W *stage;        // interleaved encoded-channel samples (Q31) waiting for a frame
    // Both count words of all channels together: 1024 stereo samples are 2048 words.
    UW stage_words, staged;
    UB *out;         // one encoded frame
    UW out_size;
    int16_t *pcm16;  // one frame, interleaved 16-bit (AAC, ADPCM input)
    UW fifo, obj, chunk;
    UW rate, spf, codec, variant, src_ch, enc_ch, bits, big_endian;
    UW frame_counter;
    aenc_stats stats;
    aacenc_config aac;
    void *work;
    adpcmenc_config adpcm;
    UW adpcm_block;
    audio_timer timer;
    UB fade_reported, mute, setup_failed, ending;
    UB pending;      // an encoded frame waits for a free descriptor
    UB pending_last;
    UW pending_size;
};

struct instance {
    au_task task;
    aenc_info info;
    bool used;
};

// Indexed by slot. An entry stays once its task is created, because the timer callback and the
// task entries look the instance up by number.
instance *insts[AENC_INSTANCES];
UW made;

aenc_info *info_of(au_task *t) { return static_cast<aenc_info *>(t->info); }
void trace(const char *name, const aenc_info *e) { au_trace_p(AUDBG_ENC, name, e->job ? int(e->job->index) : -1, 0); }

// ---- output ----

UW pts_of(const aenc_info *e, UW frame) { return UW(uint64_t(frame) * e->spf * 90000u / (e->rate ? e->rate : 48000)); }

// Puts the pending frame into the object; false when the object has no room (kept for later).
bool commit(aenc_info *e)
{
    // Only the IAV object is served. For another FIFO the frame is dropped with a message, and
    // true is returned so that the encoder does not wait on it.
    if (e->fifo != AENC_FIFO_IAV) {
        static const char *const names[] = {"No audio test FIFO", "", "", "No IPC ALSA FIFO", "", "No IPC AU_ABU FIFO"};
        log_printf("AU: aenc_update_bitstream, %s !!", e->fifo < 6 ? names[e->fifo] : "No FIFO");
        e->pending = 0;
        return true;
    }
    // frame_counter advances only after success, so a retry offers the frame with the same time
    // stamp. Frame 3 of 1024 samples at 48000 Hz gets 3 * 1024 * 90000 / 48000 = 5760.
    if (au_iav_put_frame(e->obj, e->out, e->pending_size, e->chunk, pts_of(e, e->frame_counter), e->pending_last) != 0) {
        log_printf("AU2: aenc_get_bitstream from FIFO error !!");
        return false;
    }
    e->pending = 0;
    e->frame_counter++;
    e->stats.frames++;
    // frame_cb[6] carries the callback's address and frame_cb[0] its first argument; zero in the
    // former means no callback.
    if (e->job && e->job->info.frame_cb[6]) {
        auto cb = reinterpret_cast<void (*)(UW, UW)>(uintptr_t(e->job->info.frame_cb[6]));
        cb(e->job->info.frame_cb[0], 0);
    }
    return true;
}

void send_eos(aenc_info *e)
{
    // frame_counter already counts the last committed frame, so the end mark carries the time at
    // which the next one would have started.
    if (e->fifo == AENC_FIFO_IAV && au_iav_put_eos(e->obj, pts_of(e, e->frame_counter)) == 0) e->stats.eos++;
}

// ---- codec slots ----

W q31_to_16(W s) { return W(au_sat((int64_t(s) + 0x8000) >> 16)); }

void to_pcm16(aenc_info *e)
{
    const UW n = e->spf * e->enc_ch;
    for (UW i = 0; i < n; i++) {
        // The clamp covers rounding at the top of the range: (0x7fffffff + 0x8000) >> 16 is 32768,
        // one more than int16_t holds.
        const W v = q31_to_16(e->stage[i]);
        e->pcm16[i] = int16_t(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
    }
}

// The frame of e->spf samples at the head of the stage into e->out; its size, or -1 for a codec
// error (e->out then holds nothing usable).
int encode_pcm(aenc_info *e)
{
    const UW n = e->spf * e->enc_ch;
    UB *o = e->out;
    for (UW i = 0; i < n; i++) {
        const UW w = UW(e->stage[i]);
        if (e->bits == 24) {
            // The top three bytes are kept and the lowest is dropped without rounding: 0x12345678
            // becomes 56 34 12 in little endian and 12 34 56 in big endian.
            const UB b1 = UB(w >> 8), b2 = UB(w >> 16), b3 = UB(w >> 24);
            *o++ = e->big_endian ? b3 : b1;
            *o++ = b2;
            *o++ = e->big_endian ? b1 : b3;
        } else {
            const UW v = UW(q31_to_16(W(w)));
            *o++ = e->big_endian ? UB(v >> 8) : UB(v);
            *o++ = e->big_endian ? UB(v) : UB(v >> 8);
        }
    }
    return int(o - e->out);
}

int encode_adpcm(aenc_info *e)
{
    to_pcm16(e);
    e->adpcm.input = e->pcm16;
    e->adpcm.output = e->out;
    // The step index lives on in e->adpcm from frame to frame, which is why only codec_open zeroes
    // that config.
    if (adpcmenc_encode_block(&e->adpcm) != 0) return -1;
    return e->adpcm.out_bytes;
}

int encode_aac(aenc_info *e)
{
    to_pcm16(e);
    e->aac.input = e->pcm16;
    e->aac.output = e->out;
    // A zero return is not enough, the error field must be clear as well. The message falls back
    // to AACENC_FRAME_FAILED when the field holds nothing.
    if (aacenc_encode_frame(&e->aac) != 0 || e->aac.error) {
        log_printf("AACENC frame error!!! ErrorStatus = %d", int(e->aac.error ? e->aac.error : AACENC_FRAME_FAILED));
        return -1;
    }
    // Bits are rounded up to whole bytes: 1001 bits make 126 bytes.
    return int((e->aac.encoded_bits + 7) / 8);
}

int encode(aenc_info *e)
{
    // The cases are the values of AU_CODEC_INDEX that job_setup lets through. A new codec needs a
    // case here and in max_frame_bytes, and codec_open must prepare it if it keeps a config.
    switch (e->codec) {
    case 0: return encode_pcm(e);
    case 2: return encode_aac(e);
    case 6: return encode_adpcm(e);
    default: return -1;
    }
}

// The AAC bit rate within the limits of the rate and the channels (level 0).
UW aac_bitrate(UW rate, UW ch, UW want)
{
    // Both limits grow with the channel count. Stereo at 48000 Hz allows 32000 to 320000, so a
    // wanted 400000 becomes 320000. A rate outside the list skips the limits and returns 128000.
    UW lo, hi;
    if (rate == 32000 || rate == 44100 || rate == 48000) lo = 16000 * ch, hi = 160000 * ch;
    else if (rate == 16000 || rate == 22050 || rate == 24000) lo = 16000 * ch, hi = 80000 * ch;
    else if (rate == 11025 || rate == 12000) lo = 8000 * ch, hi = 40000 * ch;
    else if (rate == 8000) lo = 8000 * ch, hi = 12000 * ch;
    else {
        log_printf("AACPLAIN encode unsupported this sampleRate!!");
        return 128000;
    }
    const UW fixed = want < lo ? lo : want > hi ? hi : want;
    if (fixed != want) {
        log_printf("AAC encode unsupported this bitRate : encode_level=%d, sampleRate=%d, numChannels=%d, bitRate=%d", 0,
                   int(rate), int(ch), int(want));
        log_printf("Audio automatically fix the bitRate=%d", int(fixed));
    }
    return fixed;
}

// The library set-up and open of the job's codec; 0 or -1 (printed).
int codec_open(aenc_info *e)
{
    const audio_job *j = e->job;
    if (e->codec == 2) {
        au_aac_param p{};
        memcpy(&p, j->codec_param, sizeof p);
        static const char letters[4] = {'r', 'a', 't', 'l'};
        memset(&e->aac, 0, sizeof e->aac);
        e->aac.input_rate = int32_t(e->rate);
        e->aac.input_channels = int32_t(e->enc_ch);
        // The parameter counts for two channels, so a mono stream asks for half of it.
        const UW want = e->enc_ch == 1 ? p.bitrate / 2 : p.bitrate;
        e->aac.bit_rate = int32_t(aac_bitrate(e->rate, e->enc_ch, want));
        e->aac.quality = e->rate <= 12000 ? 2 : 1;
        e->aac.core_option = 1;
        // The mask keeps the index within the four letters.
        e->aac.output_format = letters[p.format & 3];
        e->aac.mode = 0;
        e->aac.work = e->work;
        e->aac.work_size = AACENC_WORK_BYTES;
        // Rates, channels and work memory must be filled in before this call, and the open follows
        // only when it left no error. Both calls report through the error field, so it is read
        // after each.
        aacenc_setup(&e->aac);
        if (e->aac.error) {
            log_printf("AACENC setup error!!! ErrorStatus = %d", int(e->aac.error));
            return -1;
        }
        aacenc_open(&e->aac);
        if (e->aac.error) {
            log_printf("AACENC opren error!!! ErrorStatus = %d", int(e->aac.error));
            return -1;
        }
    } else if (e->codec == 6) {
        // Zeroing also resets the carried step index, so a new stream starts from index 0.
        memset(&e->adpcm, 0, sizeof e->adpcm);
        e->adpcm.samples = int32_t(e->spf);
        e->adpcm.channels = UB(e->enc_ch);
        adpcmenc_copy_version(&e->adpcm);
    }
    return 0;
}

// The most bytes one frame of the job's codec can take.
UW max_frame_bytes(const aenc_info *e)
{
    // job_setup calls this before the codec is opened, so it may use only the job and the fields
    // set by then. A PCM frame of 1024 stereo samples takes 4096 bytes at 16 bits and 6144 at 24.
    switch (e->codec) {
    case 0: return e->spf * e->enc_ch * (e->bits == 24 ? 3 : 2);
    case 2: {
        // A raw data block keeps to 6144 bits a channel; a transport adds its header.
        au_aac_param p{};
        memcpy(&p, e->job->codec_param, sizeof p);
        constexpr UW raw_per_channel = 6144 / 8;
        return (p.format & 3) == 0 ? raw_per_channel * e->enc_ch : UW(AACENC_OUTPUT_BYTES);
    }
    case 6: return UW(adpcm_block_bytes(int(e->spf), int(e->enc_ch)));
    default: return 0;
    }
}

// ---- the task's transitions ----

void idle2ready(au_task *t)
{
    aenc_info *e = info_of(t);
    e->frame_counter = 0;
    e->staged = 0;
    e->fill = 0;
    e->pending = 0;
    e->ending = 0;
    e->setup_failed = 0;
    memset(&e->stats, 0, sizeof e->stats);
    // The codec is opened only when the library is ready. On either failure next_state is turned
    // back to IDLE, so the task does not go on to READY without a codec.
    if (aini_chksta_enc_init_done(1) != 0 || codec_open(e) != 0) {
        if (aini_chksta_enc_init_done(1) != 0) log_printf("aenc_idle2ready aenc lib is not ready");
        e->setup_failed = 1;
        t->next_state = AENC_IDLE;
        return;
    }
    au_prof_reset(t);
    trace("aenc_idle2ready", e);
}

void ready2proc(au_task *t)
{
    aenc_info *e = info_of(t);
    // A block half gathered in an earlier run is dropped, so the first block begins with this
    // run's samples.
    e->fill = 0;
    e->fade_reported = 0;
    t->last_step = audio_now_ms();
    // From here on the timer posts the data messages that drive step.
    audio_timer_enable(&e->timer);
    trace("aenc_ready2proc", e);
}

// Called by step once the stage is empty and the drain is done. The end mark follows the last
// frame, the timer stops posting data messages, and the job manager is told last.
void end_stream(au_task *t)
{
    aenc_info *e = info_of(t);
    send_eos(e);
    audio_timer_disable(&e->timer);
    t->next_state = AENC_READY;
    if (e->job) aujob_enc_aenc_stop(e->job->index);
}

// Encodes the frame at the head of the stage and commits it; false when it must wait.
bool encode_head(aenc_info *e, bool last)
{
    int size = encode(e);
    if (size < 0) {
        // The stream keeps its timing: a silent frame of the same configuration in its place.
        memset(e->stage, 0, e->spf * e->enc_ch * sizeof(W));
        size = encode(e);
        if (size > 0) e->stats.silent_frames++;
    }
    const UW used = e->spf * e->enc_ch;
    // The frame leaves the stage before the commit, whether or not encoding worked. A refused
    // commit therefore leaves only the bytes in e->out to retry, and the same samples are not
    // encoded twice.
    memmove(e->stage, e->stage + used, (e->staged - used) * sizeof(W));
    e->staged -= used;
    if (size <= 0) {
        e->stats.lost_frames++;
        // Nothing is left to commit, and true lets the caller go on with the next frame.
        return true;
    }
    e->pending = 1;
    e->pending_size = UW(size);
    e->pending_last = last ? 1 : 0;
    return commit(e);
}

// Moves the gathered block (its first `real` samples) through the chain into the stage.
void block_to_stage(aenc_info *e, UW real)
{
    const UW N = e->N;
    // The chain runs over all N samples, so the tail is zeroed to keep an earlier block's samples
    // out of it. Only the first real samples go on to the stage.
    for (UW k = 0; k < e->M; k++) memset(e->block + k * N + real, 0, (N - real) * sizeof(W));
    e->chain.in_buffer = e->block;
    e->chain.in_channels = e->M;
    e->chain.in_samples = N;
    chain_run(&e->chain);
    // A chain that gives fewer channels (the down-mix) repeats its first one.
    const UW have = e->chain.out_channels < e->M ? e->chain.out_channels : e->M;
    W *dst = e->stage + e->staged;
    // Planar becomes interleaved: sample i of channel c sits at c * N + i. With two encoded
    // channels and one from the chain, both read row 0.
    for (UW i = 0; i < real; i++)
        for (UW c = 0; c < e->enc_ch; c++) *dst++ = e->block[(c < have ? c : 0) * N + i];
    e->staged += real * e->enc_ch;
}

// One frame encoded within the task's profiling counters.
bool profiled_encode(au_task *t, aenc_info *e, bool last)
{
    au_prof_frame_start(t);
    const bool r = encode_head(e, last);
    au_prof_frame_end(t);
    return r;
}

// One data message may do a lot of work. The loop encodes the whole frames it has, then either
// finishes the drain or reads more, until the input runs out or the object refuses a frame.
void step(au_task *t)
{
    aenc_info *e = info_of(t);
    if (aini_chksta_enc_init_done(1) != 0) {
        log_printf("aenc_proc2proc aenc lib is not ready");
        return;
    }
    au_trace_p(8, "aenc_proc2proc", int(audio_now_ms() - t->last_step), e->job ? int(e->job->index) : -1);
    t->last_step = audio_now_ms();
    // e->out holds a single frame, so nothing may be encoded until the pending one is gone.
    if (e->pending && !commit(e)) return;
    const UW frame_words = e->spf * e->enc_ch;
    for (;;) {
        // Encoding whole frames before each read leaves less than one frame in the stage. That
        // guarantees room for the next block, since the stage was sized for a block plus a frame.
        while (e->staged >= frame_words)
            if (!profiled_encode(t, e, false)) return;
        if (e->ending) {
            if (e->staged) {
                // The last partial frame is filled up with silence and marked as last. If the
                // object refuses it, ending stays set, so the next step commits it first and then
                // comes back here to end the stream.
                memset(e->stage + e->staged, 0, (frame_words - e->staged) * sizeof(W));
                e->staged = frame_words;
                if (!profiled_encode(t, e, true)) return;
            }
            end_stream(t);
            return;
        }
        // Collect: without an enabled port or data the step ends (the next data message goes on).
        if (e->node.in_port->state != AU_PORT_ENABLED) return;
        const UW avail = abu_samples_readable(e->unit);
        if (avail == 0) return;
        UW lof = 0;
        // The read must stop at the end of the block: with N = 2048 and fill = 1800, at most 248
        // samples are asked for.
        const UW want = avail < e->N - e->fill ? avail : e->N - e->fill;
        const UW got = abu_read_avail(&e->node, e->block + e->fill, e->N, e->M, &lof, want);
        e->fill += got;
        if (lof) {
            log_printf("[aenc_check_input_ready] got lof");
            // Nothing after the last frame belongs to this run; job_start enables the port again.
            au_port_set_state(e->node.in_port, AU_PORT_DISABLED);
        }
        if (e->fill < e->N && !lof) {
            // Going round again after an empty read would spin, so the step waits for the next
            // message.
            if (got == 0) return;
            continue;
        }
        // At the last frame the block may be short or even empty, and fill tells how much of it is
        // real.
        block_to_stage(e, e->fill);
        e->fill = 0;
        // Set only after the short block is in the stage, so the next pass encodes its whole
        // frames and then the padded rest.
        if (lof) e->ending = 1;
    }
}

void proc2proc(au_task *t)
{
    // The chain, and with it the fade, runs inside step, so the fade's result is read afterwards.
    // fade_reported keeps a finished fade-out from being reported on each later step.
    step(t);
    aenc_info *e = info_of(t);
    const audio_effect *fade = e->chain.slots[kFadeSlot];
    // A mute's fade-out is not the job's: only the stop's is reported.
    if (!e->fade_reported && !e->mute && fade && static_cast<const effect_fade_cfg *>(fade->cfg)->done == FADE_OUT) {
        e->fade_reported = 1;
        if (e->job) aujob_enc_fadeout_done(e->job->index);
    }
}

void proc2ready(au_task *t)
{
    aenc_info *e = info_of(t);
    // This way out does not drain: samples still in the stage are not encoded, and only the end
    // mark is sent.
    send_eos(e);
    audio_timer_disable(&e->timer);
    trace("aenc_proc2ready", e);
}

void ready2idle(au_task *t)
{
    aenc_info *e = info_of(t);
    au_prof_report(t, 0, e->spf);   // an encoder's counters (when the profiling is on)
    e->frame_counter = 0;
    trace("aenc_ready2idle", e);
}

void quiet(au_task *t) { trace("aenc_stop_state", info_of(t)); }

// Marks a pair without a transition. READY, for instance, leaves only by its second message, to
// PROC, and its fourth, to IDLE.
constexpr UB S = AU_STATE_INVALID;
// [state][message] -> next state.
const UB msg_table[4][5] = {
    {AENC_READY, S, S, S, S},
    {S, AENC_PROC, S, AENC_IDLE, S},
    {S, S, AENC_READY, S, AENC_PROC},
    {S, S, S, S, AENC_STOP},
};
// Four operations per current state, ordered by next state: idle2ready is the second entry of the
// IDLE row. The order has to agree with the state numbers and with nstates in make.
const au_op matrix[16] = {
    au_task_nop, idle2ready, au_task_nop, au_task_nop,   // from IDLE
    ready2idle, au_task_nop, ready2proc, au_task_nop,    // from READY
    au_task_nop, proc2ready, proc2proc, quiet,           // from PROC
    au_task_nop, quiet, au_task_nop, quiet,              // from STOP
};

void pre(au_task *t) { au_codec_pre(t, msg_table); }

void data_ready(UW slot)
{
    // slot is the timer argument set in make; one without an instance is ignored.
    if (slot < AENC_INSTANCES && insts[slot]) {
        au_task *t = &insts[slot]->task;
        au_task_send_cmd(t->dtq_id, t->mpl_id, AENC_MSG_DATA, 0, 0);
    }
}

// The slot is fixed at compile time, so each task finds its own instance without using its
// argument. The table below needs one entry per AENC_INSTANCES.
template <UW N> void entry(VP_INT) { au_task_loop(&insts[N]->task); }
void (*const entries[AENC_INSTANCES])(VP_INT) = {entry<0>, entry<1>, entry<2>, entry<3>,
                                                 entry<4>, entry<5>, entry<6>, entry<7>};

int post(au_task *t, UH id) { return au_task_send_cmd(t->dtq_id, t->mpl_id, id, 0, 0); }

// One instance with everything it will need: made once, kept for the next job.
instance *make(UW slot)
{
    const ID heap = audio_heaps.cached_heap_id;
    instance *in = static_cast<instance *>(audio_zalloc(sizeof(instance)));
    if (!in) return nullptr;
    au_task *t = &in->task;
    aenc_info *e = &in->info;
    e->slot = slot;
    const UW M = audio_bsp_cfg.channels ? audio_bsp_cfg.channels : 2;
    e->M = M;
    // Each slot takes 256 samples of four bytes for M channels, 2048 bytes in stereo.
    e->unit = abu_create(32, kSlotSamples * M * 4);
    au_port *port = au_port_alloc();
    e->block = static_cast<W *>(audio_heap_take(heap, kMaxBlock * M * 4 + 8));
    // Room for one block on top of one frame. With M = 2 and enc_unit_bytes = 4096 this is (2048 +
    // 2048) * 2 = 8192 words.
    e->stage_words = (kMaxBlock + audio_bsp_cfg.enc_unit_bytes / 2) * M;
    e->stage = static_cast<W *>(audio_heap_take(heap, e->stage_words * 4));
    e->out_size = audio_bsp_cfg.enc_unit_bytes > UW(AACENC_OUTPUT_BYTES) ? audio_bsp_cfg.enc_unit_bytes : UW(AACENC_OUTPUT_BYTES);
    e->out = static_cast<UB *>(audio_heap_take(heap, e->out_size));
    e->pcm16 = static_cast<int16_t *>(audio_heap_take(heap, audio_bsp_cfg.enc_unit_bytes));
    e->work = audio_heap_take(heap, AACENC_WORK_BYTES);
    // What a creation without memory took goes back: a refused creation leaves the heap as it was
    // and no half-made instance behind.
    auto undo = [&]() -> instance * {
        chain_release(&e->chain);
        if (e->unit) abu_delete(e->unit);
        au_port_free(port);
        void *const blocks[5] = {e->block, e->stage, e->out, e->pcm16, e->work};
        for (void *p : blocks)
            if (p) audio_free(heap, p);
        audio_free(heap, in);
        return nullptr;
    };
    // All the requests are made first and checked together; undo then gives back those that
    // succeeded.
    if (!e->unit || !port || !e->block || !e->stage || !e->out || !e->pcm16 || !e->work) return undo();
    e->unit->samples = kSlotSamples;
    e->unit->channels = M;
    e->unit->sample_rate = dai_cfg.sample_rate;
    au_node_init(&e->node, 1, e->unit, port, nullptr, 0, 0, M, 0);
    t->info = e;
    t->chain = &e->chain;
    t->pre = pre;
    t->matrix = matrix;
    t->nstates = 4;
    t->poll_period = 4;
    t->timer = &e->timer;
    chain_reset(&e->chain);
    e->chain.in_buffer = e->block;
    e->chain.in_channels = e->chain.out_channels = M;
    if (effect_fade_install(t, &e->chain, kFadeSlot, nullptr) != 0) return undo();
    // The task's entry looks itself up in insts, possibly before au_task_create returns. The slot
    // is therefore filled first and cleared again when the creation fails.
    insts[slot] = in;
    char name[32];
    snprintf(name, sizeof name, "audio_encode_task_%d", int(slot));
    if (au_task_create(t, entries[slot], 66, 64, 1056, name) != 0) {
        insts[slot] = nullptr;
        return undo();
    }
    // The input's output reaches the encoder once it is whole.
    au_link_attach_reader(ain_output_link(), &e->node);
    au_port_set_state(port, AU_PORT_DISABLED);
    // The argument comes back as data_ready's slot. The timer is only added here; ready2proc
    // enables it.
    e->timer.arg = slot;
    audio_timer_add(&e->timer, t->poll_period, data_ready);
    made++;
    return in;
}

// ---- the job manager's side ----

void *job_create(audio_job *j)
{
    // A free instance is taken before a new one is made, because making one claims buffers and a
    // task that are then kept.
    for (UW i = 0; i < AENC_INSTANCES; i++) {
        if (insts[i] && !insts[i]->used) {
            insts[i]->used = true;
            insts[i]->info.job = j;
            return &insts[i]->task;
        }
    }
    for (UW i = 0; i < AENC_INSTANCES; i++) {
        if (insts[i]) continue;
        instance *in = make(i);
        if (!in) {
            log_printf("AUJOB: no memory for an audio encoder");
            return nullptr;
        }
        in->used = true;
        in->info.job = j;
        chain_enable_slot(&in->task, kFadeSlot);
        return &in->task;
    }
    log_printf("cannot get a aenc_task_inst");
    return nullptr;
}

void job_destroy(void *task)
{
    // The instance keeps its task and buffers and only loses its job. A pointer that matches no
    // instance changes nothing.
    for (instance *in : insts) {
        if (in && &in->task == task) {
            au_port_set_state(in->info.node.in_port, AU_PORT_DISABLED);
            effect_downmix_off(&in->task, &in->info.chain);   // the next job starts without it
            in->info.job = nullptr;
            in->used = false;
        }
    }
}

int job_setup(audio_job *j)
{
    // Fills aenc_info before the setup message is posted, because idle2ready opens the codec from
    // these fields. A job refused by one of the checks posts no message, so the task's state is
    // untouched.
    au_task *t = static_cast<au_task *>(j->task);
    aenc_info *e = info_of(t);
    e->fifo = j->info.lead[0];
    e->obj = j->info.lead[1];
    e->chunk = j->info.dec_word;
    e->rate = j->info.src_sample_freq;
    e->codec = AU_CODEC_INDEX(j->info.codec_type);
    e->variant = j->info.codec_type & 0xfu;
    e->src_ch = audio_get_ch_num_by_mode(j->info.src_ch_mode);
    e->enc_ch = j->channels;
    e->spf = j->frame_samples;
    // These defaults hold for AAC and ADPCM; only PCM parameters replace them.
    e->bits = 16;
    e->big_endian = 0;
    if (e->codec == 0) {
        au_pcm_param p{};
        memcpy(&p, j->codec_param, sizeof p);
        e->bits = p.bits;
        e->big_endian = p.big_endian;
        if (p.big_endian > 1) {
            log_printf("PLEASE SET PCMCODEC DATA FORMAT LITTLE ENDIAN(0) or BIG ENDIAN(1)");
            return -1;
        }
    }
    if (e->codec != 0 && e->codec != 2 && e->codec != 6) {
        log_printf("AUJOB: audio encode type 0x%x is not linked", unsigned(j->info.codec_type));
        return -1;
    }
    if (e->codec == 2 && (e->variant != 0 || (e->enc_ch != 1 && e->enc_ch != 2))) {
        log_printf("AAC encode unsupported this mode");
        return -1;
    }
    // The frame must fit pcm16, which holds enc_unit_bytes / 2 samples: 4096 bytes take 1024
    // stereo samples but not 1152. More encoded channels than M would need rows that block does
    // not have.
    if (e->enc_ch > e->M || e->spf * e->enc_ch > audio_bsp_cfg.enc_unit_bytes / 2) {
        log_printf("AU2: Error, not enough audio encoding buffer size! %d, %d %d %d", int(audio_bsp_cfg.enc_unit_bytes),
                   int(e->spf), int(e->enc_ch), 4);
        return -1;
    }
    if (e->fifo != AENC_FIFO_IAV) {
        log_printf("AU: aenc_get_bitstream, no FIFO of type %d !!", int(e->fifo));
        return -1;
    }
    // Every frame must fit one slot of the object's bits ring.
    const UW most = max_frame_bytes(e);
    if (e->chunk == 0 || most > e->chunk) {
        log_printf("AU2: Error, audio frame of up to %d bytes does not fit the IAV slot of %d bytes", int(most), int(e->chunk));
        return -1;
    }
    const int shift = audio_rate_shift(e->rate);
    if (shift < 0) return -1;
    // A period of 4 gives 8192 >> shift: a shift of 3 makes 1024 samples, while 0 or 1 is cut to
    // kMaxBlock, the room each channel has in block.
    e->N = (t->poll_period * 2048u) >> UW(shift);
    if (e->N > kMaxBlock) e->N = kMaxBlock;
    e->chain.in_samples = e->chain.out_samples = e->N;
    e->mute = 0;
    au_port_set_state(e->node.in_port, AU_PORT_DISABLED);
    if (post(t, AENC_MSG_SETUP) != 0) return -1;
    // The task answers READY, or stays IDLE when its codec could not be opened.
    for (UW i = 0; i < 100 && t->state != AENC_READY && !e->setup_failed; i++) dly_tsk(2);
    return t->state == AENC_READY ? 0 : -1;
}

int job_start(audio_job *j)
{
    au_task *t = static_cast<au_task *>(j->task);
    aenc_info *e = info_of(t);
    // What an earlier run left in the unit is not this run's sound.
    UW lof = 0;
    // block serves as scratch space for the discarded samples. The break keeps the caller from
    // looping for ever if the unit reports samples but hands none over.
    while (abu_samples_readable(e->unit) > 0)
        if (abu_read_avail(&e->node, e->block, e->N, e->M, &lof, e->N) == 0) break;
    // The port opens only after the old samples are gone, so no fresh ones are thrown away with
    // them.
    au_port_set_state(e->node.in_port, AU_PORT_ENABLED);
    return post(t, AENC_MSG_START);
}

int job_fade(audio_job *j, UW direction, UW ms)
{
    au_task *t = static_cast<au_task *>(j->task);
    // While muted, a request for direction 1 is answered with 0 and the chain is left alone, so
    // the mute holds.
    if (direction == 1 && info_of(t)->mute) return 0;
    return aenc_fade_control(t, direction, ms);
}

// The drain: the input marks the port's last frame; the encoder ends its stream on it.
int job_stop(audio_job *j)
{
    au_task *t = static_cast<au_task *>(j->task);
    aenc_info *e = info_of(t);
    // This call does not wait. step later reads the mark as lof, and end_stream tells the job
    // manager when the stream is finished.
    if (e->node.in_port->state == AU_PORT_ENABLED) ain_send_pseudo_lof(e->node.in_port);
    return 0;
}

int job_close(audio_job *j) { return post(static_cast<au_task *>(j->task), AENC_MSG_CLOSE); }

// 0 means the task is in that state and 1 that it is not, as in the aenc_chksta functions below.
int job_chksta(void *task, UW state) { return static_cast<au_task *>(task)->state == state ? 0 : 1; }

}  // namespace

// C++ requires these designators to follow the declaration order of the struct's members.
extern "C" const aujob_codec_ops aenc_job_ops = {
    .create = job_create,
    .destroy = job_destroy,
    .setup = job_setup,
    .start = job_start,
    .fade = job_fade,
    .stop = job_stop,
    .close = job_close,
    .chksta = job_chksta,
};

extern "C" void aenc_init(void)
{
    // The table is cleared without freeing anything, so this must run before the first job is
    // created. Registering comes last, when the table is ready for use.
    memset(insts, 0, sizeof insts);
    made = 0;
    aujob_register_codec(AUJOB_ENCODE, &aenc_job_ops);
}

extern "C" int aenc_chksta_idle(au_task *t) { return t->state == AENC_IDLE ? 0 : 1; }
extern "C" int aenc_chksta_ready(au_task *t) { return t->state == AENC_READY ? 0 : 1; }
extern "C" int aenc_chksta_proc(au_task *t) { return t->state == AENC_PROC ? 0 : 1; }

extern "C" int aenc_fade_control(au_task *t, UW direction, UW ms)
{
    aenc_info *e = info_of(t);
    // Cleared before the new fade is set, so that proc2proc can report its end.
    e->fade_reported = 0;
    return effect_fade_set(t, &e->chain, kFadeSlot, dai_cfg.sample_rate, direction, ms);
}

namespace {

int set_mute(audio_job_handle *h, UB on)
{
    // A null handle, one without a job and one holding the -1 marker all end in the same -3, as
    // does a job that is not an encoder in use.
    audio_job *j = h && h->job && h->job != reinterpret_cast<audio_job *>(-1) ? h->job : nullptr;
    if (!j || !j->in_use || j->type != AUJOB_ENCODE || !j->task) {
        log_printf("AUJOB: Wrong audio job type!");
        return -3;
    }
    au_task *t = static_cast<au_task *>(j->task);
    // The flag must be set before the fade begins, or proc2proc could take a quick mute for the
    // stop's fade-out and report it.
    info_of(t)->mute = on;
    return aenc_fade_control(t, on ? FADE_OUT : FADE_IN, 100);
}

}  // namespace

extern "C" int audio_encode_mute(audio_job_handle *h) { return set_mute(h, 1); }
extern "C" int audio_encode_unmute(audio_job_handle *h) { return set_mute(h, 0); }

extern "C" void aenc_set_calibration(au_task *t, UW apply, UW proc_mode, const B *curve)
{
    // codec_open zeroes this config, so values set before a job's setup are lost. The curve is
    // kept as a pointer and must outlive its use; without one, apply stays 0 whatever the caller
    // asked for.
    aenc_info *e = info_of(t);
    e->aac.calibrate = 0;
    e->aac.processing_mode = int32_t(proc_mode);
    e->aac.apply = apply == 1 && curve ? 1 : 0;
    e->aac.curve = reinterpret_cast<const int8_t *>(curve);
}

// idle2ready zeroes these counters, so they cover the stream since the last setup.
extern "C" void aenc_get_stats(au_task *t, aenc_stats *out) { *out = info_of(t)->stats; }

extern "C" UW aenc_instances_used(void)
{
    UW n = 0;
    for (instance *in : insts) n += in && in->used;
    return n;
}
// Counts instances made since aenc_init, whether or not a job uses them now.
extern "C" UW aenc_instances_made(void) { return made; }
