// The audio decoder task (see audio/adec.h).
#include "audio/adec.h"

#include <stdio.h>
#include <string.h>

#include <core/heap.h>
#include <core/os.h>
#include <core/print.h>
#include <zq4/byteorder.h>

#include "aucodec/aacdec/aacdec.h"
#include "aucodec/adpcm.h"
#include "audio/ain.h"
#include "audio/aout.h"
#include "audio/au_buf.h"
#include "audio/au_effect.h"
#include "audio/au_hw.h"
#include "audio/au_init.h"

namespace {

constexpr UW kSlotSamples = 256;
constexpr UW kVolumeSlot = 1;
constexpr UW kFadeSlot = 2;
constexpr UW kMaxBlock = 2048;   // samples per channel of a block
constexpr UW kBlockPerPoll = 512;   // block length per polling period (ms)
constexpr UW kSyncSearch = 100;
constexpr W kFullGain = 0x7fffffff;

// The AAC decoder's state is large: while a recording's encoder holds its share of the audio
// heap the state may not fit there, and it then comes from the system's cached heap. It is kept
// with the job (a job's decoder is made once).
void *take_decoder_memory(UW size)
{
    T_RMPL r{};
    if (ref_mpl(audio_heaps.cached_heap_id, &r) == E_OK && r.fblksz >= size)
        return audio_heap_take(audio_heaps.cached_heap_id, size);
    VP blk = nullptr;
    const ID sys = mpl_get_id(MPL_IDX_CACHED);
    if (sys <= 0 || pget_mpl(sys, size, &blk) != E_OK) return nullptr;
    return blk;
}

struct adec_info {
    UW slot;
    audio_job *job;
    au_node node;
    au_buf_unit *unit;
    UW desc_count;
    audio_chain chain;
    UB *in;            // the input buffer: gathered stream bytes
    UW in_size, in_fill, in_rp;
    W *stage;          // decoded samples, interleaved over the board's M channels (Q31)
    UW stage_cap, staged;
    W *block;          // one block, planar
    UW N, M;
    UW block_cap;      // the block length: polling period x 512 samples, at most kMaxBlock
    int16_t *pcm16;    // the frame buffer: one decoded 16-bit stereo frame (AAC, ADPCM)
    UW pcm_cap;        // its samples per channel
    aacdec_decoder *aac;
    UW fifo, obj, sync_mode;
    UW codec, rate, ch, stream_ch, bits, big_endian, spf, frame_bytes, aac_format;
    int32_t aac_sf_index;
    UB adif_done;
    UB adpcm_qt;                     // QuickTime's ADPCM blocks, with the state they carry on
    int16_t qt_pred[2];
    UB qt_step[2];
    W first_vpts;      // -1 until the video start is known
    UB synced, eos, ended, done_sent, fade_reported, first_block, setup_failed, attached;
    UW played;
    // Front trims: a frame that carries one drops that many of its decoded samples. Each is kept
    // with the stream position of its frame (in_base is the position of in[0]) until that frame
    // decodes; `discard` is what the frame being decoded still drops.
    struct trim_at {
        UW at, samples;
    } trims[4];
    UW ntrims, in_base, discard;
    UW sync_trim;      // the samples before the video start of the first frame kept at the start
    adec_stats stats;
    audio_timer timer;
};

struct instance {
    au_task task;
    adec_info info;
    bool used;
};

instance *insts[ADEC_INSTANCES];
const adec_fifo_ops *fifos[6];
constexpr adec_create_rec kDefaultRec = {0x9000, 16, 4};
adec_create_rec next_rec = kDefaultRec;

adec_info *info_of(au_task *t) { return static_cast<adec_info *>(t->info); }
int job_no(const adec_info *d) { return d->job ? int(d->job->index) : -1; }
void trace(const char *name, const adec_info *d) { au_trace_p(AUDBG_DEC, name, job_no(d), 0); }

// ---- the bit-stream FIFO ----

int iav_get(UW obj, au_iav_frame *out) { return au_iav_get_frame(obj, out); }
int iav_release(UW obj) { return au_iav_release_frame(obj); }
const adec_fifo_ops iav_fifo = {.get = iav_get, .release = iav_release};

const adec_fifo_ops *fifo_of(const adec_info *d, bool release)
{
    if (d->fifo < 6 && fifos[d->fifo]) return fifos[d->fifo];
    const char *fn = release ? "audio_update_desc_buffer_rp" : "audio_get_desc_buffer_rp";
    switch (d->fifo) {
    case ADEC_FIFO_TEST: log_printf("AU: %s, No audio test FIFO !!", fn); break;
    case ADEC_FIFO_ALSA: log_printf("AU: %s, No IPC ALSA FIFO !!", fn); break;
    case ADEC_FIFO_ABU: log_printf("AU: %s, No support AU_ABU !!", fn); break;
    default: log_printf("AU: %s, no FIFO of type %d !!", fn, int(d->fifo)); break;
    }
    return nullptr;
}

bool get_desc(adec_info *d, au_iav_frame *f)
{
    const adec_fifo_ops *ops = fifo_of(d, false);
    return ops && ops->get(d->obj, f) == 0;
}
void release_desc(adec_info *d)
{
    if (const adec_fifo_ops *ops = fifo_of(d, true)) ops->release(d->obj);
}

// A descriptor that only marks the end carries no bytes.
bool has_bytes(const au_iav_frame &f) { return f.size != 0 && f.size < 0xfffffeu; }

// Samples per channel a frame of `size` bytes decodes to, 0 where its bytes do not tell.
UW samples_in(const adec_info *d, UW size)
{
    switch (d->codec) {
    case 0: return d->ch && d->bits >= 8 ? size / (d->ch * (d->bits / 8)) : 0;
    case 6: return d->frame_bytes ? size / d->frame_bytes * d->spf : 0;
    default: return 0;
    }
}

// Drops the frames before the first video time stamp; false while the stream cannot start. A
// frame whose length its bytes tell (PCM, ADPCM: a file's chunk of many milliseconds) and that
// runs past the video start is kept, less its samples before that start.
bool sync_with_video(adec_info *d)
{
    if (d->first_vpts < 0) {
        log_printf("[ADEC] First Valid Video PTS unknown");
        return false;
    }
    for (UW n = 0; n < kSyncSearch; n++) {
        au_iav_frame f{};
        if (!get_desc(d, &f)) return false;
        if (f.end) {
            log_printf("ADEC Pre-sync EOS");
            d->eos = 1;
            d->synced = 1;
            if (!has_bytes(f)) release_desc(d);
            return true;
        }
        const W pts = W(f.pts & 0x7fffffffu);
        if (pts >= d->first_vpts) {
            d->synced = 1;
            return true;
        }
        if (has_bytes(f) && d->rate) {
            const uint64_t early = uint64_t(d->first_vpts - pts) * d->rate / 90000u;
            if (early < samples_in(d, f.size)) {
                d->sync_trim = UW(early);
                d->synced = 1;
                return true;
            }
        }
        release_desc(d);
        d->stats.dropped++;
    }
    log_printf("audio can't sync with video in 100 audio frames ");
    d->synced = 1;
    return true;
}

// Appends descriptors while the input buffer has half its size free.
void gather(adec_info *d)
{
    if (!d->synced) {
        if (d->sync_mode == ADEC_SYNC_VIDEO && !sync_with_video(d)) return;
        d->synced = 1;
    }
    while (!d->eos && d->in_size - (d->in_fill - d->in_rp) >= d->in_size / 2) {
        au_iav_frame f{};
        if (!get_desc(d, &f)) return;
        // An end mark alone carries no bytes; any other empty or oversized frame is dropped.
        if (!has_bytes(f) || f.size > d->in_size) {
            if (has_bytes(f) || !f.end) {
                log_printf("Error Audio Bitstream Size !!!!");
                d->stats.bad_sizes++;
                dly_tsk(1);
            }
            release_desc(d);
            if (f.end) d->eos = 1;
            continue;
        }
        const UW unread = d->in_fill - d->in_rp;
        if (f.size > d->in_size - unread) return;   // waits for the bytes to be decoded
        memmove(d->in, d->in + d->in_rp, unread);
        d->in_base += d->in_rp;
        d->in_rp = 0;
        d->in_fill = unread;
        memcpy(d->in + d->in_fill, f.data, f.size);
        const UW trim = f.trim + d->sync_trim;
        d->sync_trim = 0;
        if (trim) {
            if (d->ntrims < sizeof d->trims / sizeof d->trims[0]) d->trims[d->ntrims++] = {d->in_base + d->in_fill, trim};
            else log_printf("ADEC: front trim of %u samples lost", unsigned(trim));
        }
        d->in_fill += f.size;
        release_desc(d);
        if (f.end) d->eos = 1;
    }
}

UW unread(const adec_info *d) { return d->in_fill - d->in_rp; }

// ---- codec slots: one frame from the input buffer into the stage ----

// Samples per channel of `ch`-channel 16-bit interleaved PCM into the stage.
void stage16(adec_info *d, const int16_t *pcm, UW samples, UW ch)
{
    W *o = d->stage + d->staged * d->M;
    for (UW i = 0; i < samples; i++)
        for (UW c = 0; c < d->M; c++) *o++ = W(UW(uint16_t(pcm[i * ch + (c < ch ? c : 0)])) << 16);
    d->staged += samples;
}

// The bytes one frame needs before it can be decoded.
UW frame_need(const adec_info *d)
{
    switch (d->codec) {
    case 0: return d->spf * d->ch * d->bits / 8;
    case 6: return d->frame_bytes;
    default: return audio_dec_limits[d->codec].bytes;
    }
}

// 1 a frame decoded (or skipped), 0 when more input is needed.
int decode_pcm(adec_info *d, bool last)
{
    const UW bps = d->bits / 8, unit = bps * d->ch;
    UW n = unread(d) / unit;
    if (n > d->spf) n = d->spf;
    if (n > d->stage_cap - d->staged) n = d->stage_cap - d->staged;
    if (n == 0) {
        if (unread(d) && last) {
            log_printf("pcmdec inter_buf empty %d", int(unread(d)));
            d->in_rp = d->in_fill;
        }
        return 0;
    }
    const UB *p = d->in + d->in_rp;
    W *o = d->stage + d->staged * d->M;
    for (UW i = 0; i < n; i++) {
        W s[2] = {0, 0};
        for (UW c = 0; c < d->ch && c < 2; c++) {
            const UB *b = p + i * unit + c * bps;
            const UW v = bps == 3 ? (d->big_endian ? rd_be24(b) : rd_le24(b)) << 8 : (d->big_endian ? rd_be16(b) : rd_le16(b)) << 16;
            s[c] = W(v);
        }
        for (UW c = 0; c < d->M; c++) *o++ = s[c < d->ch ? c : 0];
    }
    d->in_rp += n * unit;
    d->staged += n;
    d->stats.frames++;
    return 1;
}

int decode_adpcm(adec_info *d, bool last)
{
    if (unread(d) < d->frame_bytes) {
        if (unread(d) && last) d->in_rp = d->in_fill;   // a torn last block is not decodable
        return 0;
    }
    adpcmdec_config c{};
    c.samples = int32_t(d->spf);
    c.channels = UB(d->stream_ch);
    c.output = d->pcm16;
    c.input = d->in + d->in_rp;
    c.available = d->frame_bytes;
    adpcmdec_copy_version(&c);
    int r;
    if (d->adpcm_qt) {
        for (int k = 0; k < 2; k++) c.predictor[k] = d->qt_pred[k], c.step_index[k] = d->qt_step[k];
        r = adpcmdec_decode_qt_block(&c);
        for (int k = 0; k < 2; k++) d->qt_pred[k] = c.predictor[k], d->qt_step[k] = c.step_index[k];
    } else {
        r = adpcmdec_decode_block(&c);
    }
    d->in_rp += d->frame_bytes;
    if (r != 0) {
        d->stats.errors++;
        log_printf("decode error %d or need more bits %d", r, 0);
        return 1;
    }
    stage16(d, d->pcm16, d->spf, 2);
    d->stats.frames++;
    return 1;
}

int decode_aac(adec_info *d, bool last)
{
    const UW have = unread(d);
    if (have == 0 || (have < frame_need(d) && !last)) return 0;
    const uint8_t *p = d->in + d->in_rp;
    aacdec_frame_info fi{};
    int32_t r;
    switch (d->aac_format) {
    case 1:
        if (!d->adif_done) {
            int32_t sf = 0, ch = 0, hdr = 0;
            r = aacdec_adif_header(p, int32_t(have), &sf, &ch, &hdr);
            if (r != 0) {
                log_printf("AAC DEC Error [%d:%d]", int(r), int(d->stats.frames));
                d->in_rp = d->in_fill;
                d->stats.errors++;
                return 1;
            }
            d->aac_sf_index = sf;
            d->adif_done = 1;
            d->in_rp += UW(hdr);
            return 1;
        }
        r = aacdec_decode_raw(d->aac, p, int32_t(have), d->aac_sf_index, int32_t(d->stream_ch), d->pcm16, &fi);
        break;
    case 0: r = aacdec_decode_raw(d->aac, p, int32_t(have), d->aac_sf_index, int32_t(d->stream_ch), d->pcm16, &fi); break;
    case 3: r = aacdec_decode_loas(d->aac, p, int32_t(have), d->pcm16, &fi); break;
    default: {
        int32_t off = 0;
        if (aacdec_adts_find(p, int32_t(have), &off) != 0) {
            // No frame here: keep the last bytes, a header may straddle the next descriptor.
            d->in_rp = last || have <= 6 ? (last ? d->in_fill : d->in_rp) : d->in_fill - 6;
            return 0;
        }
        d->in_rp += UW(off);
        p += off;
        aacdec_adts_header h{};
        if (aacdec_adts_parse(p, int32_t(have - UW(off)), &h) == AACDEC_ERR_INCOMPLETE) {
            if (last) d->in_rp = d->in_fill;
            return 0;
        }
        r = aacdec_decode_adts(d->aac, p, int32_t(have - UW(off)), d->pcm16, &fi);
        break;
    }
    }
    if (fi.bytes > 0) d->in_rp += UW(fi.bytes) < unread(d) ? UW(fi.bytes) : unread(d);
    else d->in_rp = d->in_fill;
    if (r != 0) {
        log_printf("AAC DEC Error [%d:%d]", int(r), int(d->stats.frames));
        d->stats.errors++;
        return 1;
    }
    stage16(d, d->pcm16, UW(fi.samples), UW(fi.channels));
    d->stats.frames++;
    return 1;
}

int decode(adec_info *d, bool last);

// One frame decoded within the task's profiling counters (a frame that did not decode is not
// counted).
int profiled_decode(au_task *t, adec_info *d, bool last)
{
    au_prof_frame_start(t);
    const int r = decode(d, last);
    if (r) au_prof_frame_end(t);
    return r;
}

int decode_codec(adec_info *d, bool last)
{
    switch (d->codec) {
    case 0: return decode_pcm(d, last);
    case 2: return decode_aac(d, last);
    case 6: return decode_adpcm(d, last);
    default: d->in_rp = d->in_fill; return 0;   // refused at set-up
    }
}

// One frame, less the front trim of a frame that carries one: the trims of the frames that
// begin at or before the read position are taken, and what they drop is cut from the samples
// this frame staged (a trim longer than the frame goes on into the next).
int decode(adec_info *d, bool last)
{
    const UW pos = d->in_base + d->in_rp;
    while (d->ntrims && W(d->trims[0].at - pos) <= 0) {
        d->discard += d->trims[0].samples;
        memmove(d->trims, d->trims + 1, --d->ntrims * sizeof d->trims[0]);
    }
    const UW from = d->staged;
    const int r = decode_codec(d, last);
    if (d->discard && d->staged > from) {
        const UW k = d->staged - from < d->discard ? d->staged - from : d->discard;
        memmove(d->stage + from * d->M, d->stage + (from + k) * d->M, (d->staged - from - k) * d->M * sizeof(W));
        d->staged -= k;
        d->discard -= k;
    }
    return r;
}

// The most samples one frame can add to the stage.
UW frame_samples_max(const adec_info *d) { return d->codec == 2 ? UW(AACDEC_FRAME_SAMPLES) : d->codec == 6 ? d->spf : 1; }

// ---- output ----

void attach(adec_info *d)
{
    if (d->attached) return;
    au_link_attach_writer(aout_input_link(), &d->node);
    d->attached = 1;
}
void detach(adec_info *d)
{
    if (!d->attached) return;
    au_port_set_state(d->node.out_port, AU_PORT_DISABLED);
    au_link_detach_writer(aout_input_link(), &d->node);
    d->attached = 0;
}

// Releases every block of the output unit that was not played.
void clear_unit(adec_info *d)
{
    UW lof = 0;
    while (abu_samples_readable(d->unit) > 0)
        if (abu_read_avail(&d->node, d->block, d->N, d->M, &lof, d->N) == 0) break;
}

void reset_stream(adec_info *d)
{
    d->in_fill = d->in_rp = 0;
    d->ntrims = d->in_base = d->discard = d->sync_trim = 0;
    d->qt_pred[0] = d->qt_pred[1] = 0;
    d->qt_step[0] = d->qt_step[1] = 0;
    d->staged = 0;
    d->synced = d->eos = d->ended = d->done_sent = d->fade_reported = d->first_block = 0;
    d->adif_done = 0;
}

// Writes the head block of the stage (zero-padded when short) through the chain into the unit.
void write_block(adec_info *d, bool last)
{
    const UW N = d->N, real = d->staged < N ? d->staged : N;
    for (UW c = 0; c < d->M; c++) {
        W *pl = d->block + c * N;
        for (UW i = 0; i < real; i++) pl[i] = d->stage[i * d->M + c];
        memset(pl + real, 0, (N - real) * sizeof(W));
    }
    memmove(d->stage, d->stage + real * d->M, (d->staged - real) * d->M * sizeof(W));
    d->staged -= real;
    d->chain.in_buffer = d->block;
    d->chain.in_channels = d->M;
    d->chain.in_samples = N;
    chain_run(&d->chain);
    // The down-mix leaves one channel: every channel of the output plays it.
    for (UW c = d->chain.out_channels; c < d->M; c++) memcpy(d->block + c * N, d->block, N * sizeof(W));
    abu_write(&d->node, d->block, 4, N, N, d->M, last ? 1 : 0);
    d->played += real;
    d->stats.blocks++;
    if (d->job && d->job->info.frame_cb[6]) {
        auto cb = reinterpret_cast<void (*)(UW, UW)>(uintptr_t(d->job->info.frame_cb[6]));
        cb(d->job->info.frame_cb[0], 0);
    }
    if (!d->first_block) {
        d->first_block = 1;
        if (d->job) aujob_dec_data_ready(d->job->index);
    }
}

void notify_done(adec_info *d)
{
    if (d->done_sent) return;
    d->done_sent = 1;
    if (d->job) aujob_dec_fadeout_done(d->job->index);
}

void step(au_task *t)
{
    adec_info *d = info_of(t);
    if (d->ended) {
        // Once the output has played everything, the job goes back to READY.
        if (abu_samples_readable(d->unit) == 0) {
            au_port_set_state(d->node.out_port, AU_PORT_DISABLED);
            notify_done(d);
        }
        return;
    }
    for (;;) {
        gather(d);
        const bool last_input = d->eos;
        while (d->staged < d->N && d->staged + frame_samples_max(d) <= d->stage_cap && profiled_decode(t, d, last_input)) {
        }
        const bool drained = last_input && unread(d) == 0;
        if (d->staged < d->N && !drained) return;
        if (abu_chk_writable(d->unit, d->N) != 0) return;
        const bool last = drained && d->staged <= d->N;
        if (d->staged > 0 || last) write_block(d, last);
        if (last) {
            d->ended = 1;
            return;
        }
    }
}

// ---- the task's transitions ----

void open_codec(adec_info *d)
{
    if (d->codec == 2) aacdec_open(d->aac);
}

void deferred_open(UW slot)
{
    if (slot < ADEC_INSTANCES && insts[slot] && insts[slot]->used) {
        attach(&insts[slot]->info);
        open_codec(&insts[slot]->info);
    }
}

void idle2ready(au_task *t)
{
    adec_info *d = info_of(t);
    memset(&d->stats, 0, sizeof d->stats);
    reset_stream(d);
    if (aini_chksta_dec_init_done(1) == 0) {
        attach(d);
        open_codec(d);
    } else {
        aini_register_init_callback(1, deferred_open, d->slot);
    }
    au_prof_reset(t);
    trace("adec_idle2ready", d);
}

// The fade at the start: a fade-in from silence when asked, else the block passes unchanged.
void start_gain(adec_info *d)
{
    audio_effect *fe = d->chain.slots[kFadeSlot];
    if (!fe) return;
    effect_fade_cfg *c = static_cast<effect_fade_cfg *>(fe->cfg);
    const audio_job *j = d->job;
    const UW ms = j && j->start_param[1] == 1 ? j->info.fade_in_time : 0;
    c->mode = c->request = FADE_IN;
    c->rate = dai_cfg.sample_rate;
    c->start_gain = c->gain = ms ? 0 : kFullGain;
    c->fade_target_gain = kFullGain;
    c->steps_left = UW(uint64_t(ms) * c->rate / 1000);
    c->step = c->steps_left ? W(int64_t(kFullGain) / int64_t(c->steps_left)) : 0;
    c->phase = ms ? 2 : 0;
    c->done = ms ? 0 : FADE_IN;
}

void ready2proc(au_task *t)
{
    adec_info *d = info_of(t);
    au_prof_reset(t);
    attach(d);
    reset_stream(d);
    d->played = 0;
    start_gain(d);
    t->last_step = audio_now_ms();
    const UW out_rate = aout_ctx.sample_rate ? aout_ctx.sample_rate : dai_cfg.sample_rate;
    if (d->rate && d->rate != out_rate) {
        // No rate conversion for playback: the stream ends at once rather than play at a wrong pitch.
        log_printf("[adec_ready2proc] stream rate %d differs from the output's %d", int(d->rate), int(out_rate));
        d->ended = 1;
    }
    audio_timer_enable(&d->timer);
    trace("adec_ready2proc", d);
    if (!d->ended) step(t);
}

void proc2proc(au_task *t)
{
    adec_info *d = info_of(t);
    if (audio_debug_level & (1u << 9))
        log_printf_color(COLOR_YELLOW, "<AUD>: [%d], diff: [%d] %s, idx: %d", int(audio_now_ms()), int(audio_now_ms() - t->last_step),
                         "adec_proc2proc", job_no(d));
    t->last_step = audio_now_ms();
    step(t);
    // A finished fade-out ends the stream: what was written plays out (the fade heard whole), then
    // the job is told.
    const audio_effect *fade = d->chain.slots[kFadeSlot];
    if (!d->fade_reported && fade && static_cast<const effect_fade_cfg *>(fade->cfg)->done == FADE_OUT) {
        d->fade_reported = 1;
        d->ended = 1;
        step(t);
    }
}

void proc2ready(au_task *t)
{
    adec_info *d = info_of(t);
    audio_timer_disable(&d->timer);
    au_port_set_state(d->node.out_port, AU_PORT_DISABLED);
    clear_unit(d);
    reset_stream(d);
    d->first_vpts = -1;
    trace("adec_proc2ready", d);
}

void ready2idle(au_task *t)
{
    adec_info *d = info_of(t);
    detach(d);
    au_prof_report(t, 1, frame_samples_max(d));   // a decoder's counters (when the profiling is on)
    trace("adec_ready2idle", d);
}

void quiet(au_task *t) { trace("adec_stop_state", info_of(t)); }

constexpr UB S = AU_STATE_INVALID;
// [state][message] -> next state.
const UB msg_table[4][5] = {
    {ADEC_READY, S, S, S, S},
    {S, ADEC_PROC, ADEC_READY, ADEC_IDLE, S},
    {S, S, ADEC_READY, S, ADEC_PROC},
    {S, S, S, S, ADEC_STOP},
};
const au_op matrix[16] = {
    au_task_nop, idle2ready, au_task_nop, au_task_nop,   // from IDLE
    ready2idle, au_task_nop, ready2proc, au_task_nop,    // from READY
    au_task_nop, proc2ready, proc2proc, quiet,           // from PROC
    au_task_nop, quiet, au_task_nop, quiet,              // from STOP
};

void pre(au_task *t) { au_codec_pre(t, msg_table); }

void data_ready(UW slot)
{
    if (slot < ADEC_INSTANCES && insts[slot]) {
        au_task *t = &insts[slot]->task;
        au_task_send_cmd(t->dtq_id, t->mpl_id, ADEC_MSG_DATA, 0, 0);
    }
}

template <UW N> void entry(VP_INT) { au_task_loop(&insts[N]->task); }
void (*const entries[ADEC_INSTANCES])(VP_INT) = {entry<0>, entry<1>, entry<2>, entry<3>,
                                                 entry<4>, entry<5>, entry<6>, entry<7>};

int post(au_task *t, UH id) { return au_task_send_cmd(t->dtq_id, t->mpl_id, id, 0, 0); }

// One instance with everything it needs: made once, kept for the next job with the same record.
instance *make(UW slot, const adec_create_rec *rec)
{
    const ID heap = audio_heaps.cached_heap_id;
    instance *in = static_cast<instance *>(audio_zalloc(sizeof(instance)));
    if (!in) return nullptr;
    au_task *t = &in->task;
    adec_info *d = &in->info;
    d->slot = slot;
    const UW M = audio_bsp_cfg.channels ? audio_bsp_cfg.channels : 2;
    d->M = M;
    d->desc_count = rec->desc_count ? rec->desc_count : 16;
    d->unit = abu_create(d->desc_count, kSlotSamples * M * 4);
    au_port *pin = au_port_alloc(), *pout = au_port_alloc();
    d->in_size = audio_bsp_cfg.dec_unit_bytes;
    d->in = static_cast<UB *>(audio_heap_take(heap, d->in_size));
    // Sized by the block length: the frame buffer holds block length x M x 4 bytes (16-bit stereo
    // samples), and the stage a block plus one such frame.
    const UW poll = rec->poll_period ? rec->poll_period : 4;
    d->block_cap = poll * kBlockPerPoll < kMaxBlock ? poll * kBlockPerPoll : kMaxBlock;
    d->block = static_cast<W *>(audio_heap_take(heap, d->block_cap * M * 4 + 8));
    d->pcm_cap = d->block_cap * M * 4 / (2 * 2);
    d->pcm16 = static_cast<int16_t *>(audio_heap_take(heap, d->pcm_cap * 2 * 2));
    d->stage_cap = d->block_cap + d->pcm_cap;
    d->stage = static_cast<W *>(audio_heap_take(heap, d->stage_cap * M * 4));
    const ID mtx = audio_cre_mtx();
    // What a creation without memory took goes back: a refused creation leaves the heap as it was.
    auto undo = [&]() -> instance * {
        chain_release(&d->chain);
        if (d->unit) abu_delete(d->unit);
        au_port_free(pin);
        au_port_free(pout);
        void *const blocks[4] = {d->in, d->block, d->stage, d->pcm16};
        for (void *p : blocks)
            if (p) audio_free(heap, p);
        if (mtx > 0) del_mtx(mtx);
        audio_free(heap, in);
        return nullptr;
    };
    if (!d->unit || !pin || !pout || !d->in || !d->block || !d->stage || !d->pcm16 || mtx <= 0) return undo();
    d->unit->samples = kSlotSamples;
    d->unit->channels = M;
    d->unit->sample_rate = dai_cfg.sample_rate;
    au_node_init(&d->node, 0, d->unit, pin, pout, 24, 0, M, 0x80000000u);
    pin->mutex_id = H(mtx);
    au_port_set_state(pin, AU_PORT_ENABLED);
    au_port_set_state(pout, AU_PORT_DISABLED);
    d->first_vpts = -1;
    t->info = d;
    t->chain = &d->chain;
    t->pre = pre;
    t->matrix = matrix;
    t->nstates = 4;
    t->poll_period = rec->poll_period ? rec->poll_period : 4;
    t->timer = &d->timer;
    chain_reset(&d->chain);
    d->chain.in_buffer = d->block;
    d->chain.in_channels = d->chain.out_channels = M;
    // The fade, and the volume kept out of the chain (unity, bit-exact) until a volume is set.
    if (effect_fade_install(t, &d->chain, kFadeSlot, nullptr) != 0 || effect_volume_install(t, &d->chain, kVolumeSlot) != 0)
        return undo();
    insts[slot] = in;
    char name[32];
    snprintf(name, sizeof name, "audio_decode_task_%d", int(slot));
    if (au_task_create(t, entries[slot], 66, 64, 1056, name) != 0) {
        insts[slot] = nullptr;
        return undo();
    }
    d->timer.arg = slot;
    audio_timer_add(&d->timer, t->poll_period, data_ready);
    chain_enable_slot(t, kFadeSlot);
    return in;
}

// ---- the job manager's side ----

au_task *create_for(audio_job *j, const adec_create_rec *rec)
{
    for (UW i = 0; i < ADEC_INSTANCES; i++) {
        if (insts[i] && !insts[i]->used && insts[i]->task.poll_period == (rec->poll_period ? rec->poll_period : 4) &&
            insts[i]->info.desc_count == (rec->desc_count ? rec->desc_count : 16)) {
            insts[i]->used = true;
            insts[i]->info.job = j;
            return &insts[i]->task;
        }
    }
    for (UW i = 0; i < ADEC_INSTANCES; i++) {
        if (insts[i]) continue;
        instance *in = make(i, rec);
        if (!in) {
            log_printf("AUJOB: no memory for an audio decoder");
            return nullptr;
        }
        in->used = true;
        in->info.job = j;
        return &in->task;
    }
    log_printf("cannot get a adec_task_inst");
    return nullptr;
}

void *job_create(audio_job *j)
{
    const adec_create_rec rec = next_rec;
    next_rec = kDefaultRec;
    return create_for(j, &rec);
}

void job_destroy(void *task)
{
    for (instance *in : insts) {
        if (in && &in->task == task) {
            detach(&in->info);
            effect_downmix_off(&in->task, &in->info.chain);   // the next job starts without it
            in->info.job = nullptr;
            in->used = false;
        }
    }
}

int job_setup(audio_job *j)
{
    au_task *t = static_cast<au_task *>(j->task);
    adec_info *d = info_of(t);
    d->fifo = j->info.lead[0];
    d->obj = j->info.lead[1];
    d->sync_mode = j->info.dec_byte;
    d->rate = j->info.src_sample_freq;
    d->codec = AU_CODEC_INDEX(j->info.codec_type);
    d->ch = j->channels;
    d->stream_ch = audio_get_ch_num_by_mode(j->info.src_ch_mode);
    d->spf = j->frame_samples;
    d->bits = 16;
    d->big_endian = 0;
    d->frame_bytes = 0;
    d->adpcm_qt = 0;
    d->setup_failed = 0;
    if (d->fifo >= 6 || !(fifos[d->fifo])) {
        fifo_of(d, false);
        return -1;
    }
    if (d->ch < 1 || d->ch > 2 || d->ch > d->M) {
        log_printf("AU2: Error, wrong audio channel setting! %d, %d", int(d->ch), int(d->M));
        return -1;
    }
    if (d->codec == 0) {
        au_pcm_param p{};
        memcpy(&p, j->codec_param, sizeof p);
        if (p.big_endian > 1) {
            log_printf("PLEASE SET PCMCODEC BITSTREAM FORMAT LITTLE ENDIAN(0) or BIG ENDIAN(1)");
            return -1;
        }
        d->bits = p.bits;
        d->big_endian = p.big_endian;
    } else if (d->codec == 6) {
        au_adpcm_param p{};
        memcpy(&p, j->codec_param, sizeof p);
        d->frame_bytes = p.block_bytes;
        d->adpcm_qt = p.layout == AU_ADPCM_QT;
        if (d->spf > d->pcm_cap) {
            log_printf("AU2: Error, ADPCM block of %d samples exceeds the decoder's %d", int(d->spf), int(d->pcm_cap));
            return -1;
        }
    } else if (d->codec == 2) {
        au_aac_param p{};
        memcpy(&p, j->codec_param, sizeof p);
        d->aac_format = p.format & 3u;
        d->aac_sf_index = -1;
        for (int32_t i = 0; i < 12; i++)
            if (UW(aacdec_sample_rate(i)) == d->rate) d->aac_sf_index = i;
        if (d->pcm_cap < UW(AACDEC_MAX_FRAME_SAMPLES)) {
            log_printf("AU2: Error, AAC frames of %d samples exceed the decoder's %d", int(AACDEC_MAX_FRAME_SAMPLES),
                       int(d->pcm_cap));
            return -1;
        }
        if (d->aac_format == 0 && d->aac_sf_index < 0) {
            log_printf("AAC DEC Error [%d:%d]", int(AACDEC_ERR_UNSUPPORTED), 0);
            return -1;
        }
        if (!d->aac) {
            d->aac = static_cast<aacdec_decoder *>(take_decoder_memory(sizeof(aacdec_decoder)));
            if (!d->aac) {
                log_printf("Not enough backup memory size");
                return -1;
            }
        }
    } else {
        log_printf("AUJOB: audio decode type 0x%x is not linked", unsigned(j->info.codec_type));
        return -1;
    }
    if (frame_need(d) > d->in_size) {
        log_printf("AU2: Error, not enough audio decoding buffer size! %d, %d %d %d", int(d->in_size), int(d->spf),
                   int(d->ch), int(d->bits / 8));
        return -1;
    }
    const int shift = audio_rate_shift(d->rate);
    if (shift < 0) return -1;
    d->N = (t->poll_period * 2048u) >> UW(shift);
    if (d->N > d->block_cap) d->N = d->block_cap;
    if (d->N > kSlotSamples * d->desc_count) d->N = kSlotSamples * d->desc_count;
    d->chain.in_samples = d->chain.out_samples = d->N;
    if (post(t, ADEC_MSG_SETUP) != 0) return -1;
    for (UW i = 0; i < 100 && t->state != ADEC_READY; i++) dly_tsk(2);
    return t->state == ADEC_READY ? 0 : -1;
}

int job_start(audio_job *j) { return post(static_cast<au_task *>(j->task), ADEC_MSG_START); }

int job_fade(audio_job *j, UW direction, UW ms)
{
    au_task *t = static_cast<au_task *>(j->task);
    // The fade-in is set with the start, in the decoder's own task.
    if (direction == FADE_IN) return 0;
    return adec_fade_control(t, direction, ms);
}

int job_stop(audio_job *j) { return post(static_cast<au_task *>(j->task), ADEC_MSG_STOP); }
int job_close(audio_job *j) { return post(static_cast<au_task *>(j->task), ADEC_MSG_CLOSE); }
int job_chksta(void *task, UW state) { return static_cast<au_task *>(task)->state == state ? 0 : 1; }
int job_output(audio_job *j, UW on)
{
    adec_info *d = info_of(static_cast<au_task *>(j->task));
    au_port_set_state(d->node.out_port, on ? AU_PORT_ENABLED : AU_PORT_DISABLED);
    return 0;
}

adec_info *dec_of(UW index)
{
    audio_job *j = aujob_entry(index);
    if (!j || j->type != AUJOB_DECODE || !j->task) return nullptr;
    return info_of(static_cast<au_task *>(j->task));
}

}  // namespace

extern "C" const aujob_codec_ops adec_job_ops = {
    .create = job_create,
    .destroy = job_destroy,
    .setup = job_setup,
    .start = job_start,
    .fade = job_fade,
    .stop = job_stop,
    .close = job_close,
    .chksta = job_chksta,
    .output = job_output,
};

extern "C" void adec_init(void)
{
    memset(insts, 0, sizeof insts);
    memset(fifos, 0, sizeof fifos);
    fifos[ADEC_FIFO_IAV] = &iav_fifo;
    next_rec = kDefaultRec;
    aujob_register_codec(AUJOB_DECODE, &adec_job_ops);
}

extern "C" void setup_audio_control_info(const adec_create_rec *rec) { next_rec = rec ? *rec : kDefaultRec; }

extern "C" void adec_register_fifo(UW type, const adec_fifo_ops *ops)
{
    if (type < 6 && type != ADEC_FIFO_IAV) fifos[type] = ops;
}

extern "C" au_task *adec_create(const adec_create_rec *rec) { return create_for(nullptr, rec); }

extern "C" int adec_chksta_idle(au_task *t) { return t->state == ADEC_IDLE ? 0 : 1; }
extern "C" int adec_chksta_ready(au_task *t) { return t->state == ADEC_READY ? 0 : 1; }
extern "C" int adec_chksta_proc(au_task *t) { return t->state == ADEC_PROC ? 0 : 1; }

extern "C" int adec_fade_control(au_task *t, UW direction, UW ms)
{
    adec_info *d = info_of(t);
    d->fade_reported = 0;
    return effect_fade_set(t, &d->chain, kFadeSlot, dai_cfg.sample_rate, direction, ms);
}

extern "C" int adec_set_volume(au_task *t, UW volume)
{
    return effect_volume_set(t, &info_of(t)->chain, kVolumeSlot, volume);
}

extern "C" void adec_get_stats(au_task *t, adec_stats *out) { *out = info_of(t)->stats; }
extern "C" UW adec_played_samples(au_task *t) { return info_of(t)->played; }

extern "C" UW adec_instances_used(void)
{
    UW n = 0;
    for (instance *in : insts) n += in && in->used;
    return n;
}

extern "C" int aujob_dec_set_vpts(UW index, UW pts)
{
    adec_info *d = dec_of(index);
    if (!d) return -1;
    d->first_vpts = d->sync_mode == 0 || d->sync_mode == ADEC_SYNC_VIDEO ? W(pts & 0x7fffffffu) : 1;
    return 0;
}

extern "C" int aujob_dec_av_sync_rdy(UW index)
{
    adec_info *d = dec_of(index);
    if (!d || d->sync_mode != 0) return -1;
    return aujob_dec_data_ready(index);
}

extern "C" int aujob_dec_close_io_node(UW index)
{
    adec_info *d = dec_of(index);
    if (!d) return -1;
    au_port_set_state(d->node.out_port, AU_PORT_DISABLED);
    return 0;
}

extern "C" int get_audio_playtime(UW index)
{
    adec_info *d = dec_of(index);
    if (!d || !d->rate) return -1;
    return int(uint64_t(d->played) * 1000u / d->rate);
}
