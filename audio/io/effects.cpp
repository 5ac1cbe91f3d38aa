// The generic effects: volume, interpolation by 2 or 4, the input's fine rate correction, fades,
// down-mix and mono-to-stereo; their installers and setters.
#include <string.h>

#include <core/print.h>

#include "audio/au_effect.h"
#include "audio/au_init.h"

// Volume steps: 512 x i, full at 64; the gain is the entry << 16.
const UH audio_volume_table[65] = {
    0,     512,   1024,  1536,  2048,  2560,  3072,  3584,  4096,  4608,  5120,  5632,  6144,
    6656,  7168,  7680,  8192,  8704,  9216,  9728,  10240, 10752, 11264, 11776, 12288, 12800,
    13312, 13824, 14336, 14848, 15360, 15872, 16384, 16896, 17408, 17920, 18432, 18944, 19456,
    19968, 20480, 20992, 21504, 22016, 22528, 23040, 23552, 24064, 24576, 25088, 25600, 26112,
    26624, 27136, 27648, 28160, 28672, 29184, 29696, 30208, 30720, 31232, 31744, 32256, 32767,
};

namespace {

// Interpolation filters (Q28, symmetric; the centre tap passes the input samples).
constexpr W src_h2[21] = {0, 1805518, 0, -7018662, 0, 18895514, 0, -46400150, 0, 167108685, 268435456,
                          167108685, 0, -46400150, 0, 18895514, 0, -7018662, 0, 1805518, 0};
// Every fourth tap counted from the centre is zero, so output phase 0 is the input itself, five
// samples late (tap 20 = 0 + 5 x 4). The even-numbered taps are those of src_h2, which has the
// same delay.
constexpr W src_h4[41] = {0,        797907,    1805518,   1903948,   0,         -3714481,  -7018662,
                          -6493208, 0,         10616395,  18895514,  16712409,  0,         -26059301,
                          -46400150, -41955926, 0,        76591631,  167108685, 240330413, 268435456,
                          240330413, 167108685, 76591631, 0,         -41955926, -46400150, -26059301,
                          0,         16712409,  18895514, 10616395,  0,         -6493208,  -7018662,
                          -3714481,  0,         1903948,  1805518,   797907,    0};
// History words per channel. Both filters need 11 inputs for an output (21 taps by 2, 41 taps by
// 4, rounded up), so this leaves room.
constexpr UW SRC_STATE_WORDS = 41;

void *heap_zalloc(UW size) { return audio_zalloc(size); }

void free_effect(audio_effect *e)
{
    if (!e) return;
    if (e->cfg) audio_free(audio_heaps.cached_heap_id, e->cfg);
    audio_free(audio_heaps.cached_heap_id, e);
}

// The record and its configuration start zeroed, so installers set only what differs from 0. If
// the second allocation fails, the first is undone and the caller gets null.
audio_effect *new_effect(int (*process)(audio_effect *), UW cfg_size)
{
    audio_effect *e = static_cast<audio_effect *>(heap_zalloc(sizeof(audio_effect)));
    if (!e)
        return nullptr;
    e->process = process;
    e->cfg_size = cfg_size;
    if (cfg_size) {
        e->cfg = heap_zalloc(cfg_size);
        if (!e->cfg) {
            free_effect(e);
            return nullptr;
        }
    }
    return e;
}

// A staging copy of a live record with its own configuration.
audio_effect *new_staging(const audio_effect *live)
{
    audio_effect *s = static_cast<audio_effect *>(heap_zalloc(sizeof(audio_effect)));
    if (!s)
        return nullptr;
    *s = *live;
    // The struct copy has left s->cfg pointing at the live configuration. Giving the copy its own
    // block lets a setter edit it while the live effect goes on with the old values. Buffers the
    // configuration points to, such as the interpolator's state, stay shared.
    if (live->cfg_size) {
        s->cfg = heap_zalloc(live->cfg_size);
        // By now s->cfg is null rather than the live pointer, so free_effect cannot free the live
        // configuration.
        if (!s->cfg) {
            free_effect(s);
            return nullptr;
        }
        memcpy(s->cfg, live->cfg, live->cfg_size);
    }
    return s;
}

void same_flags(audio_effect *e, UW buf, UW ch, UW samples)
{
    e->same_buffer = buf;
    e->same_channels = ch;
    e->same_samples = samples;
}

// The staging record of a slot, made on first use.
audio_effect *staging_of(au_task *t, audio_chain *c, UW slot)
{
    if (slot >= AU_CHAIN_SLOTS || !c->slots[slot])
        return nullptr;
    // Setters reuse one staging record per slot, so a second change before the first message is
    // handled edits the same record. The result is null if the allocation fails.
    if (!c->staging[slot])
        chain_set_staging(t, c, slot, new_staging(c->slots[slot]));
    return c->staging[slot];
}

}  // namespace

extern "C" void chain_release(audio_chain *c)
{
    for (UW i = 0; i < AU_CHAIN_SLOTS; i++) {
        audio_effect *live = c->slots[i], *st = c->staging[i];
        // Staging goes first, because the test for a shared configuration reads the live record,
        // which must still exist.
        if (st && st != live) {
            if (live && st->cfg == live->cfg) st->cfg = nullptr;   // a configuration they share
            free_effect(st);
        }
        free_effect(live);
    }
    chain_reset(c);
}

// ---- processing ----

extern "C" int effect_volume(audio_effect *e)
{
    // The gain is Q31 in the first word of the configuration. Each output depends only on the
    // input at the same index, so the loop works in place.
    const W g = *static_cast<const W *>(e->cfg);
    const UW n = e->in_channels * e->in_samples;
    for (UW i = 0; i < n; i++)
        e->out_buffer[i] = au_q31_mul(e->in_buffer[i], g);
    return 0;
}

// Clears the history of both channels, so that samples from before a rate change don't ring on in
// the first outputs after it.
extern "C" void effect_src_reset(audio_effect *e)
{
    effect_src_cfg *c = static_cast<effect_src_cfg *>(e->cfg);
    if (c->state)
        memset(c->state, 0, sizeof(W) * SRC_STATE_WORDS * 2);
}

// out[nL + p] = sum over j of h[p + jL] x[n - j]: the zero-stuffed input through the filter,
// with the last inputs of each channel kept from frame to frame.
extern "C" int effect_src_interp(audio_effect *e)
{
    effect_src_cfg *c = static_cast<effect_src_cfg *>(e->cfg);
    const UW L = c->factor, n = e->in_samples, ch = e->in_channels;
    // Factor 0 is the bypass the setters choose. Nothing is copied, which relies on same_buffer
    // having made the output buffer the input buffer. More than two channels also pass through, as
    // there is history for two.
    if (L == 0 || ch > 2 || !c->coefs) {
        e->out_samples = e->in_samples;
        return 0;
    }
    // The output usually overwrites the input and is L times as long, so the input would be lost
    // before it is read. The output buffer needs room for n x L words per channel.
    memcpy(c->in_copy, e->in_buffer, n * ch * sizeof(W));
    const UW hist = (c->taps + L - 1) / L;   // inputs one output needs
    for (UW k = 0; k < ch; k++) {
        const W *x = c->in_copy + k * n;
        W *st = c->state + k * SRC_STATE_WORDS;   // st[0] = x[-1], st[1] = x[-2], ...
        W *out = e->out_buffer + k * n * L;
        for (UW i = 0; i < n; i++) {
            for (UW p = 0; p < L; p++) {
                W acc = 0;
                for (UW j = 0; j < hist; j++) {
                    const UW tap = p + j * L;
                    if (tap >= c->taps)
                        break;
                    // Inputs before this frame come from the history: with i = 2 and j = 5, the
                    // wanted x[-3] is st[2].
                    const W v = j <= i ? x[i - j] : st[j - i - 1];
                    // A Q28 tap times a Q15 sample, shifted right by 16, is Q27, which leaves
                    // headroom for the sum. The factor 16 afterwards brings it back to Q31:
                    // 0x40000000 through the centre tap gives 0x04000000, then 0x40000000 again.
                    acc += W((int64_t(c->coefs[tap]) * (v >> 16)) >> 16);
                }
                out[i * L + p] = au_sat(int64_t(acc) * 16);
            }
        }
        // Keep the last inputs, newest first.
        for (UW j = 0; j < hist; j++)
            st[j] = j < n ? x[n - 1 - j] : st[j - n];
    }
    // The installer leaves same_samples at 0, so the longer frame has to be announced here for the
    // next effect.
    e->out_samples = n * L;
    return 0;
}

namespace {

// Halving before adding keeps the sum within range but loses the low bits: 3 and 5 give 1 + 2 = 3.
W avg2(W a, W b) { return au_sat(int64_t(a >> 1) + (b >> 1)); }

}  // namespace

extern "C" int effect_src_fine(audio_effect *e)
{
    effect_src_fine_cfg *c = static_cast<effect_src_fine_cfg *>(e->cfg);
    // The wanted output length M is read from out_samples, which must be set before the run. The
    // difference from N is made up by merging or inserting single samples, spacing outputs apart.
    const UW N = e->in_samples, M = e->out_samples, ch = e->in_channels;
    // A spacing of 0 would make spacing - 1 wrap to a huge countdown.
    const UW spacing = c->spacing ? c->spacing : 1;
    if (N == M) {
        if (e->out_buffer != e->in_buffer)
            memmove(e->out_buffer, e->in_buffer, N * ch * sizeof(W));
    } else if (N > M) {
        // Channels go in rising order because the shorter output moves towards the start of the
        // buffer, so writing stays behind reading when working in place.
        for (UW k = 0; k < ch; k++) {
            const W *in = e->in_buffer + k * N;
            W *out = e->out_buffer + k * M;
            UW countdown = 1, drops = N - M, r = 0;
            for (UW w = 0; w < M; w++) {
                // A merged pair uses two inputs for one output. With N = 5, M = 4 and spacing 2,
                // the output is in[0], the mean of in[1] and in[2], in[3], in[4].
                if (countdown == 0 && drops > 0 && r + 1 < N) {
                    out[w] = avg2(in[r], in[r + 1]);
                    r += 2;
                    countdown = spacing - 1;
                    drops--;
                } else {
                    out[w] = in[r < N ? r : N - 1];
                    r++;
                    if (countdown)
                        countdown--;
                }
            }
        }
    } else {
        // Insert from the end backwards, last channel first, so that it works in place; the
        // insertion points are those a forward pass chooses (the same countdown).
        const UW inserts = M - N;
        for (UW kk = ch; kk-- > 0;) {
            const W *in = e->in_buffer + kk * N;
            W *out = e->out_buffer + kk * M;
            UW pw[64];
            UW np = 0, countdown = 1, left = inserts;
            // Records the output positions that get an inserted sample. With N = 4, M = 5 and
            // spacing 2, the countdown reaches 0 after output 0, so pw holds just 1.
            for (UW w = 0; w < M && np < 64; w++) {
                if (countdown == 0 && left > 0) {
                    pw[np++] = w;
                    countdown = spacing - 1;
                    left--;
                } else if (countdown) {
                    countdown--;
                }
            }
            // v0 is the last input read going backwards (the forward pass's current sample at an
            // insertion point), v1 the one after it.
            W v0 = N ? in[N - 1] : 0, v1 = v0;
            UW ri = N;
            for (UW w = M; w-- > 0;) {
                if (np > 0 && pw[np - 1] == w) {
                    np--;
                    out[w] = avg2(v0, v1);
                } else {
                    // Once the inputs are used up, the earliest one is repeated rather than
                    // reading before the channel's start.
                    const W v = ri > 0 ? in[--ri] : v0;
                    v1 = v0;
                    v0 = v;
                    out[w] = v;
                }
            }
        }
    }
    c->produced = M;
    return 0;
}

extern "C" int effect_fade(audio_effect *e)
{
    effect_fade_cfg *c = static_cast<effect_fade_cfg *>(e->cfg);
    const UW n = e->in_samples, ch = e->in_channels;
    // With the fade-in finished and the output in the input's buffer, the samples can stay as they
    // are. chain_run ignores the -1.
    if (c->done == FADE_IN && e->out_buffer == e->in_buffer && c->phase == 0)
        return -1;
    // Time is the outer loop so that the gain moves once per sample and all channels share it.
    // Phases 2 and 3 are the ramps up and down, 4 marks the end and 0 holds the gain.
    for (UW i = 0; i < n; i++) {
        if (c->phase == 2 || c->phase == 3) {
            c->gain = au_sat(int64_t(c->gain) + c->step);
            // The last step sets the exact target, because the whole-number step falls short: 480
            // steps of 4473924 reach 2147483520, which is 127 below full gain.
            if (c->steps_left == 0) {
                c->gain = c->fade_target_gain;
                c->phase = 4;
            } else {
                c->steps_left--;
            }
        } else if (c->phase == 4) {
            // done is set one sample after the target is reached, which may be in the next frame.
            // Setting phase to 0 keeps the ramp from starting again.
            c->done = c->mode == FADE_IN ? 1 : 2;
            c->phase = 0;
        }
        for (UW k = 0; k < ch; k++)
            e->out_buffer[k * n + i] = au_q31_mul(e->in_buffer[k * n + i], c->gain);
    }
    return 0;
}

extern "C" int effect_downmix(audio_effect *e)
{
    // A single channel has nothing to mix with.
    if (e->in_channels < 2) {
        if (e->out_buffer != e->in_buffer) memmove(e->out_buffer, e->in_buffer, e->in_samples * sizeof(W));
        e->out_channels = e->in_channels;
        return 0;
    }
    const UW n = e->in_samples;
    const W *l = e->in_buffer, *r = e->in_buffer + n;
    // Each half is shifted before adding, so the sum cannot overflow. Working in place is fine, as
    // the right channel lies beyond the words being written. Further channels are ignored.
    for (UW i = 0; i < n; i++)
        e->out_buffer[i] = (l[i] >> 1) + (r[i] >> 1);
    e->out_channels = 1;
    return 0;
}

extern "C" int effect_mono2stereo(audio_effect *e)
{
    const UW n = e->in_samples;
    const UW src = *static_cast<const UW *>(e->cfg) ? 1 : 0;
    // Falls back to channel 0 when the chosen one is not in the input, as with a mono source.
    const W *in = e->in_buffer + (src < e->in_channels ? src : 0) * n;
    // The second half is filled first and the first half is then copied from it, so the chosen
    // channel survives even if the output is the input buffer. That buffer needs room for 2 x n
    // words.
    if (e->out_buffer + n != in)
        memmove(e->out_buffer + n, in, n * sizeof(W));
    if (e->out_buffer != in)
        memmove(e->out_buffer, e->out_buffer + n, n * sizeof(W));
    e->out_channels = 2;
    return 0;
}

// ---- installers ----

extern "C" int effect_volume_install(au_task *t, audio_chain *c, UW slot)
{
    audio_effect *e = new_effect(effect_volume, sizeof(W));
    if (!e)
        return -1;
    *static_cast<W *>(e->cfg) = 0x7fff;
    same_flags(e, 1, 1, 1);
    chain_set_slot(t, c, slot, e);
    return 0;
}

extern "C" int effect_src_install(au_task *t, audio_chain *c, UW slot)
{
    audio_effect *e = new_effect(effect_src_interp, sizeof(effect_src_cfg));
    if (!e)
        return -1;
    effect_src_cfg *cfg = static_cast<effect_src_cfg *>(e->cfg);
    cfg->state = static_cast<W *>(heap_zalloc(SRC_STATE_WORDS * 2 * sizeof(W)));
    cfg->scratch = static_cast<W *>(heap_zalloc(150 * sizeof(W)));
    // 8 bytes per sample hold two channels of 32-bit words. Set the chain's in_samples before
    // installing if frames can exceed 1024 samples, since the size is fixed here.
    cfg->in_copy = static_cast<W *>(heap_zalloc((c->in_samples ? c->in_samples : 1024) * 8));
    if (!cfg->state || !cfg->scratch || !cfg->in_copy)
        return -1;
    e->init = effect_src_reset;
    // same_samples stays 0 because the effect works out its own output length. Until a setter
    // picks a factor, the zeroed configuration makes it a bypass.
    same_flags(e, 1, 1, 0);
    chain_set_slot(t, c, slot, e);
    return 0;
}

// The zeroed configuration has gain 0, so once enabled the effect outputs silence until
// effect_fade_set starts a ramp.
extern "C" int effect_fade_install(au_task *t, audio_chain *c, UW slot, void (*report)(audio_effect *))
{
    audio_effect *e = new_effect(effect_fade, sizeof(effect_fade_cfg));
    if (!e)
        return -1;
    effect_fade_cfg *cfg = static_cast<effect_fade_cfg *>(e->cfg);
    cfg->owner = t;
    e->report = report;
    same_flags(e, 1, 1, 1);
    chain_set_slot(t, c, slot, e);
    // Made now, not on first use, so a lack of memory shows at installation. On that failure the
    // live effect stays in its slot.
    chain_set_staging(t, c, slot, new_staging(e));
    return c->staging[slot] ? 0 : -1;
}

extern "C" int effect_downmix_install(au_task *t, audio_chain *c, UW slot)
{
    audio_effect *e = new_effect(effect_downmix, sizeof(UW));
    if (!e)
        return -1;
    same_flags(e, 1, 0, 1);
    chain_set_slot(t, c, slot, e);
    return 0;
}

extern "C" int effect_stereo_install(au_task *t, audio_chain *c, UW slot)
{
    audio_effect *e = new_effect(effect_mono2stereo, sizeof(UW));
    if (!e)
        return -1;
    // same_channels is 0 because the effect sets the output to two channels itself.
    same_flags(e, 1, 0, 1);
    chain_set_slot(t, c, slot, e);
    chain_set_staging(t, c, slot, new_staging(e));
    return c->staging[slot] ? 0 : -1;
}

// Unlike the other installers, it uses a record and configuration supplied by the caller. Both
// must last as long as the slot points to them, and chain_release would free them to the audio
// heap if they are still there.
extern "C" void effect_src_fine_install(au_task *t, audio_chain *c, UW slot, audio_effect *e,
                                        effect_src_fine_cfg *cfg)
{
    memset(e, 0, sizeof *e);
    e->process = effect_src_fine;
    e->cfg = cfg;
    e->cfg_size = sizeof *cfg;
    same_flags(e, 1, 1, 0);
    chain_set_slot(t, c, slot, e);
}

// ---- setters ----

extern "C" int effect_volume_set(au_task *t, audio_chain *c, UW slot, UW volume)
{
    // Volumes above 64 count as 64. Step 32 gives 16384 << 16 = 0x40000000, half of full scale in
    // Q31.
    audio_effect *s = staging_of(t, c, slot);
    if (!s) {
        log_printf("please install AUDIO_Effect_Volume");
        return -1;
    }
    *static_cast<W *>(s->cfg) = W(UW(audio_volume_table[volume > 64 ? 64 : volume]) << 16);
    // Written straight to the live record, as the update message does not carry the flags.
    same_flags(c->slots[slot], 1, 1, 1);
    // The update is sent ahead of the enable so that the effect's first frame already has the new
    // gain.
    chain_update_slot(t, slot, s);
    chain_enable_slot(t, slot);
    return 0;
}

namespace {

void src_choose(effect_src_cfg *cfg, UW factor)
{
    cfg->factor = factor;
    // A null table for other factors is what effect_src_interp takes as bypass. The tap counts
    // must match the table lengths, which bound its inner loop.
    cfg->coefs = factor == 2 ? src_h2 : factor == 4 ? src_h4 : nullptr;
    cfg->taps = factor == 2 ? 21 : factor == 4 ? 41 : 0;
}

}  // namespace

// Returns the rate after interpolation, 0 if the slot is not enabled, or -1 for an unknown rate.
// Low rates are raised to between 32000 and 48000: 11025 x 4 = 44100 and 24000 x 2 = 48000.
extern "C" int effect_src_set_out_rate(au_task *t, audio_chain *c, UW slot, UW rate)
{
    if (!chain_slot_enabled(c, slot)) {
        log_printf("please install AIN_Effect_SRC");
        return 0;
    }
    audio_effect *s = staging_of(t, c, slot);
    effect_src_cfg *cfg = static_cast<effect_src_cfg *>(s->cfg);
    UW factor;
    int out;
    switch (rate) {
    case 8000: case 11025: case 12000: factor = 4; out = int(rate * 4); break;
    case 16000: case 22050: case 24000: factor = 2; out = int(rate * 2); break;
    case 32000: case 44100: case 48000: case 64000: case 88200: case 96000: factor = 0; out = int(rate); break;
    default:
        log_printf("The src not support this sample rate ");
        factor = 0;
        out = -1;
        break;
    }
    // An unknown rate still sends an update, with factor 0, so the old factor does not stay in
    // force.
    src_choose(cfg, factor);
    effect_src_reset(c->slots[slot]);
    chain_update_slot(t, slot, s);
    return out;
}

extern "C" int effect_src_set_factor(au_task *t, audio_chain *c, UW slot, UW in_rate, UW out_rate)
{
    audio_effect *s = staging_of(t, c, slot);
    if (!s) {
        log_printf("please install AIN_Effect_SRC");
        return -1;
    }
    effect_src_cfg *cfg = static_cast<effect_src_cfg *>(s->cfg);
    int r = 0;
    // Only exact ratios of 1, 2 and 4 are taken. From 16000 to 48000 is a factor of 3, so it gets
    // the bypass and -1.
    if (out_rate == in_rate)
        src_choose(cfg, 0);
    else if (out_rate == 2 * in_rate)
        src_choose(cfg, 2);
    else if (out_rate == 4 * in_rate)
        src_choose(cfg, 4);
    else {
        log_printf_color(COLOR_RED, "The SRC not support the factor now");
        src_choose(cfg, 0);
        r = -1;
    }
    effect_src_reset(c->slots[slot]);
    chain_update_slot(t, slot, s);
    return r;
}

extern "C" int effect_src_enable(au_task *t, audio_chain *c, UW slot)
{
    // chain_enable_slot does not look at the slot, so a missing effect has to be caught here.
    if (slot >= AU_CHAIN_SLOTS || !c->slots[slot]) {
        log_printf("PLEASE INSTALL  AUDIO_Effect_SRC OR ENABLE SRC");
        return -1;
    }
    return chain_enable_slot(t, slot);
}

extern "C" int effect_fade_set(au_task *t, audio_chain *c, UW slot, UW rate, UW mode, UW time_ms)
{
    // The slot must already be enabled, and the enable message handled, or the fade is refused.
    if (!chain_slot_enabled(c, slot) || (mode != FADE_IN && mode != FADE_OUT))
        return -1;
    audio_effect *s = staging_of(t, c, slot);
    effect_fade_cfg *live = static_cast<effect_fade_cfg *>(c->slots[slot]->cfg);
    effect_fade_cfg *cfg = static_cast<effect_fade_cfg *>(s->cfg);
    *cfg = *live;
    cfg->request = UB(mode);
    cfg->mode = UB(mode);
    cfg->done = 0;
    // Starting from the live gain avoids a jump when one fade interrupts another. The whole
    // configuration was copied from the live one, since chain_msg later writes all of it back,
    // gain included.
    cfg->start_gain = live->gain;
    cfg->fade_target_gain = mode == FADE_IN ? W(0x7fffffff) : 0;
    cfg->phase = mode == FADE_IN ? 2 : 3;
    cfg->time_ms = time_ms;
    cfg->rate = rate;
    // 64 bits: time_ms x rate passes 2^32 beyond about 89 s at 48 kHz.
    cfg->steps_left = UW(uint64_t(time_ms) * rate / 1000);
    // Negative for a fade-out: from full gain over 10 ms at 48000, 480 steps of -4473924. With no
    // steps the ramp is skipped, and effect_fade sets the target on its first sample.
    cfg->step = cfg->steps_left ? W((int64_t(cfg->fade_target_gain) - cfg->start_gain) / int64_t(cfg->steps_left)) : 0;
    return chain_update_slot(t, slot, s);
}

// Has to come before effect_fade_set, which refuses a slot that is not enabled.
extern "C" int effect_fade_enable(au_task *t, audio_chain *c, UW slot)
{
    if (slot >= AU_CHAIN_SLOTS || !c->slots[slot]) {
        log_printf("PLEASE INSTALL  AUDIO_Effect_FadeIO OR ENABLE FadeIO");
        return -1;
    }
    return chain_enable_slot(t, slot);
}

extern "C" int effect_downmix_set(au_task *t, audio_chain *c, UW slot, UW value)
{
    audio_effect *s = staging_of(t, c, slot);
    if (!s) {
        log_printf("please install AUDIO_Effect_Downmix");
        return -1;
    }
    *static_cast<UW *>(s->cfg) = value;
    chain_update_slot(t, slot, s);
    chain_enable_slot(t, slot);
    return 0;
}

extern "C" int effect_downmix_on(au_task *t, audio_chain *c, UW value)
{
    // Installed on first use; later calls find the slot filled and only send the setting and the
    // enable.
    if (!c->slots[AU_SLOT_DOWNMIX] && effect_downmix_install(t, c, AU_SLOT_DOWNMIX) != 0) return -1;
    return effect_downmix_set(t, c, AU_SLOT_DOWNMIX, value);
}

// The effect stays installed, so turning it on again needs no allocation. If it was never
// installed there is nothing to disable and the result is 0.
extern "C" int effect_downmix_off(au_task *t, audio_chain *c)
{
    return c->slots[AU_SLOT_DOWNMIX] ? chain_disable_slot(t, AU_SLOT_DOWNMIX) : 0;
}

extern "C" int effect_stereo_set(au_task *t, audio_chain *c, UW slot, UW source_channel)
{
    audio_effect *s = staging_of(t, c, slot);
    if (!s) {
        log_printf("please install AIN_Effect_stereo");
        return -1;
    }
    *static_cast<UW *>(s->cfg) = source_channel;
    // Set on the live record directly, because chain_msg leaves the flags as they are.
    c->slots[slot]->same_channels = 0;
    chain_update_slot(t, slot, s);
    chain_enable_slot(t, slot);
    return 0;
}
