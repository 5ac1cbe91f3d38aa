// The effect chain: slots, the messages that change them between frames, the run over a frame,
// the per-effect cycle profiling; the mixing and format kernels and the channel-mode tables.
#include <string.h>

#include <core/print.h>

#include "audio/au_effect.h"

// Keeps a fixed set of effect slots and runs the enabled ones over each frame, each effect reading
// what the previous running one wrote. Slot and staging pointers are written directly, while
// enabling, disabling and new settings are queued by the task-side calls and take effect when
// chain_msg handles them. The slot index ties together a mask bit, the live record, its staging
// copy and its profile. Profiling wraps the run with a cycle counter shared by the tasks that use
// it. The kernels work apart from the chain, moving samples between interleaved and planar buffers
// by matching channel numbers in two maps.
extern "C" void chain_reset(audio_chain *c)
{
    c->enable_mask = 0;
    c->profile_mask = 0;
    // Only the pointers are forgotten here; nothing is freed. A caller that owns the records must
    // free them first, as chain_release does.
    for (UW i = 0; i < AU_CHAIN_SLOTS; i++) {
        c->slots[i] = nullptr;
        c->staging[i] = nullptr;
        c->profile[i] = nullptr;
    }
}

// Takes effect at once, without a message, and leaves the enable bit alone: if the bit is already
// set, the new effect runs in the next chain_run. A record already in the slot is dropped, not
// freed. An out-of-range slot is ignored.
extern "C" void chain_set_slot(au_task *, audio_chain *c, UW slot, audio_effect *e)
{
    if (slot < AU_CHAIN_SLOTS)
        c->slots[slot] = e;
}

extern "C" void chain_set_staging(au_task *, audio_chain *c, UW slot, audio_effect *e)
{
    if (slot < AU_CHAIN_SLOTS)
        c->staging[slot] = e;
}

// Only queues the request, so chain_slot_enabled keeps its old answer until chain_msg has handled
// it. The slot number is not checked here but there, and the result tells of the send alone.
extern "C" int chain_enable_slot(au_task *t, UW slot)
{
    return au_task_send_cmd(t->dtq_id, t->mpl_id, AU_CHAIN_MSG_ENABLE, slot, 0);
}

extern "C" int chain_disable_slot(au_task *t, UW slot)
{
    return au_task_send_cmd(t->dtq_id, t->mpl_id, AU_CHAIN_MSG_DISABLE, slot, 0);
}

// The message carries the address of the staging record, not its contents. The record must
// therefore stay allocated until chain_msg has copied from it, and what it holds at that moment is
// what the live effect gets.
extern "C" int chain_update_slot(au_task *t, UW slot, audio_effect *staging)
{
    return au_task_send_cmd(t->dtq_id, t->mpl_id, AU_CHAIN_MSG_UPDATE, slot,
                            static_cast<UW>(reinterpret_cast<uintptr_t>(staging)));
}

extern "C" int chain_slot_enabled(const audio_chain *c, UW slot)
{
    // The range test comes first because a shift by the word width or more is undefined. A set bit
    // over an empty slot counts as disabled, matching what chain_run skips.
    return slot < AU_CHAIN_SLOTS && (c->enable_mask & (1u << slot)) && c->slots[slot] != nullptr;
}

extern "C" void chain_msg(audio_chain *c, const au_msg *m)
{
    const UW slot = m->p1;
    // Guards both the shifts and the slot array below, since the senders pass the number on
    // unchecked.
    if (slot >= AU_CHAIN_SLOTS)
        return;
    switch (m->id) {
    case AU_CHAIN_MSG_ENABLE: c->enable_mask |= 1u << slot; break;
    case AU_CHAIN_MSG_DISABLE: c->enable_mask &= ~(1u << slot); break;
    case AU_CHAIN_MSG_UPDATE: {
        audio_effect *live = c->slots[slot];
        const audio_effect *st = reinterpret_cast<const audio_effect *>(uintptr_t(m->p2));
        if (!live || !st)
            break;
        // Buffers and formats are taken over, but process, report, the same_* flags and cfg_size
        // stay those of the live record. A setter that needs other flags has to write them to the
        // live record itself.
        live->in_buffer = st->in_buffer;
        live->out_buffer = st->out_buffer;
        live->in_channels = st->in_channels;
        live->out_channels = st->out_channels;
        live->in_samples = st->in_samples;
        live->out_samples = st->out_samples;
        // The contents are copied, so live->cfg keeps its address and its owner. The length is the
        // live one, so the staging block must be at least that big. Pointers inside the
        // configuration are copied as they are, and both records then share what they point to.
        if (live->cfg && st->cfg && st->cfg != live->cfg)
            memcpy(live->cfg, st->cfg, live->cfg_size);
        break;
    }
    default: break;
    }
}

namespace {

// For each property, 1 makes the output follow the input and 0 leaves the value to the effect or
// its setter. Other values of the first two are logged and change nothing, while same_samples
// takes any nonzero value as 1.
void apply_same_flags(audio_effect *e)
{
    if (e->same_buffer == 1)
        e->out_buffer = e->in_buffer;
    else if (e->same_buffer != 0)
        log_printf("[Audio Warn] dest_auto_assign %d", int(e->same_buffer));
    if (e->same_channels == 1)
        e->out_channels = e->in_channels;
    else if (e->same_channels != 0)
        log_printf("[Audio Warn] dest_ch_auto_assign %d", int(e->same_channels));
    if (e->same_samples != 0)
        e->out_samples = e->in_samples;
}

}  // namespace

extern "C" void chain_run(audio_chain *c)
{
    // With no effect enabled, the chain reports its input format as its output format.
    c->out_channels = c->in_channels;
    c->out_samples = c->in_samples;
    audio_effect *prev = nullptr;
    for (UW i = 0; i < AU_CHAIN_SLOTS; i++) {
        audio_effect *e = c->slots[i];
        if (!(c->enable_mask & (1u << i)) || e == nullptr)
            continue;
        if (prev == nullptr) {
            e->in_buffer = c->in_buffer;
            e->in_channels = c->in_channels;
            e->in_samples = c->in_samples;
        } else {
            // prev is the last effect that ran, not the neighbouring slot. With slots 0 and 3
            // enabled, slot 3 reads the output of slot 0.
            e->in_buffer = prev->out_buffer;
            e->in_channels = prev->out_channels;
            e->in_samples = prev->out_samples;
        }
        // Has to follow the input fields it copies from and precede process, which may read the
        // output fields or replace them.
        apply_same_flags(e);
        effect_profile *p = c->profile[i];
        if ((c->profile_mask & (1u << i)) && p) {
            // The CPU is locked so that other tasks and interrupts don't add their cycles to this
            // effect's. The cost is that they wait for the whole process call.
            loc_cpu();
            const UW a = pmu_read_cycles();
            e->process(e);
            // Unsigned subtraction stays right when the counter wraps once: from 0xfffffff0 to
            // 0x10 gives 0x20.
            const UW d = pmu_read_cycles() - a;
            unl_cpu();
            p->last = d;
            if (d > p->max)
                p->max = d;
            if (d < p->min)
                p->min = d;
            p->total += d;
            p->count++;
        } else {
            e->process(e);
        }
        if (e->report)
            e->report(e);
        // Read after process, because effects such as the interpolator and the down-mix set their
        // own output format while running.
        c->out_channels = e->out_channels;
        c->out_samples = e->out_samples;
        prev = e;
    }
}

// ---- profiling ----

namespace {
// How many profiling runs are open across tasks. The first start switches the counter on and the
// last stop switches it off.
int profile_users;
}

// The profile_mask must be set before this call; with an empty mask nothing is started or counted.
extern "C" void effect_profile_start(au_task *t)
{
    audio_chain *c = t->chain;
    if (!c || c->profile_mask == 0)
        return;
    // A later user joins without resetting, since a reset could fall between the two counter reads
    // of another task's measurement.
    if (profile_users > 0) {
        profile_users++;
        return;
    }
    pmu_enable();
    pmu_reset_cycles();
    pmu_reset_counts();
    pmu_select_event(0, 3);
    profile_users++;
    log_printf("audio effect profile enable ");
}

extern "C" void effect_profile_print(au_task *t, UW slot, const char *kind)
{
    const audio_chain *c = t->chain;
    const effect_profile *p = c && slot < AU_CHAIN_SLOTS ? c->profile[slot] : nullptr;
    // A zeroed record stands in when there is no chain, the slot is out of range or it has no
    // profile, so the line is still printed, with zeros.
    const effect_profile none{};
    if (!p) p = &none;
    // Without any runs the average would divide by zero, and min has no measured value to show.
    const UW avg = p->count ? p->total / p->count : 0, min = p->count ? p->min : 0;
    const int frame = int(c ? c->in_samples : 0);
    if (kind && !strcmp(kind, "AIN"))
        log_printf("task AIN effect ID %d : avg cycle  %d ,max cycle %d ,min cycle %d fram size %d", int(slot), int(avg),
                   int(p->max), int(min), frame);
    else if (kind && !strcmp(kind, "AOUT"))
        log_printf("task AOUT effect ID %d : avg cycle  %d ,max cycle %d ,min cycle %d fram size %d", int(slot), int(avg),
                   int(p->max), int(min), frame);
    else
        log_printf("task %d  effect ID %d : avg cycle  %d ,max cycle %d ,min cycle %d fram size %d",
                   int(reinterpret_cast<uintptr_t>(t)), int(slot), int(avg), int(p->max), int(min), frame);
}

extern "C" void effect_profile_stop(au_task *t, const char *kind)
{
    audio_chain *c = t->chain;
    if (!c || c->profile_mask == 0)
        return;
    // Clearing the mask first ends the timing in chain_run and makes a repeated stop return early,
    // so profile_users is not lowered twice.
    c->profile_mask = 0;
    for (UW i = 0; i < AU_CHAIN_SLOTS; i++) {
        effect_profile *p = c->profile[i];
        if (!p)
            continue;
        if (p->count == 0) {
            p->avg = 0;
            p->min = 0;
        } else {
            p->avg = p->total / p->count;
        }
        effect_profile_print(t, i, kind);
    }
    // A count below zero means a stop without a counted start. It is put back to 0 so that the
    // next start switches the counter on again.
    if (--profile_users == 0) {
        pmu_disable();
        log_printf("audio effect profile disable ");
    } else if (profile_users < 0) {
        log_printf("audio effect profile disable fail ERR!! ");
        profile_users = 0;
    }
}

// ---- kernels ----

extern "C" W au_sat(int64_t v)
{
    // Clamps to the 32-bit range: 0x7fffffff + 1 stays 0x7fffffff instead of turning negative.
    return v > 0x7fffffffLL ? W(0x7fffffff) : v < -0x80000000LL ? W(-0x7fffffff - 1) : W(v);
}

extern "C" void mix_add(W *dst, const W *src, UW channels, UW samples)
{
    // The sum is formed in 64 bits before clamping. Both buffers must have the same layout, but
    // which one does not matter, as they are walked as flat arrays.
    for (UW i = 0; i < channels * samples; i++)
        dst[i] = au_sat(int64_t(dst[i]) + src[i]);
}

extern "C" void mix_add_gain(W *dst, const W *src, UW channels, UW samples, W gain)
{
    if (gain == 0)
        return;
    // Q31 cannot hold +1.0, and this bit pattern read as signed is -1.0. It is taken as full gain
    // here and must not reach the multiplication.
    if (UW(gain) == 0x80000000u) {
        mix_add(dst, src, channels, samples);
        return;
    }
    for (UW i = 0; i < channels * samples; i++)
        dst[i] = au_sat(int64_t(dst[i]) + au_q31_mul(src[i], gain));
}

namespace {

// The destination channel that takes source channel i, or -1.
int map_dst(const UB *src_map, const UB *dst_map, UW i, UW dst_ch)
{
    if (src_map[i] == AU_CH_NONE)
        return -1;
    // The first match wins. With the source map {0, 2, 1, 3} and the destination map {0, 1, 2, 3},
    // source channel 1 carries number 2 and goes to destination 2.
    for (UW j = 0; j < dst_ch && j < 6; j++)
        if (dst_map[j] == src_map[i])
            return int(j);
    return -1;
}

}  // namespace

extern "C" void conv_i32_to_planar(const W *src, W *dst, UW src_ch, UW dst_ch, UW samples, UW shift,
                                   const UB *src_map, const UB *dst_map)
{
    // A shift of 32 or more is undefined on a 32-bit word, so it counts as no shift.
    const UW sh = shift >= 32 ? 0 : shift;
    for (UW i = 0; i < src_ch && i < 6; i++) {
        const int j = map_dst(src_map, dst_map, i, dst_ch);
        if (j < 0)
            continue;
        // Planar channel j starts j x samples words in. Destination channels that no source maps
        // to keep their old contents.
        W *d = dst + UW(j) * samples;
        for (UW n = 0; n < samples; n++)
            d[n] = W(UW(src[n * src_ch + i]) << sh);
    }
}

namespace {

// Planar samples into an interleaved buffer, each through `put`.
template <typename T, typename F>
void planar_to_interleaved(const W *src, T *dst, UW src_ch, UW dst_ch, UW samples, const UB *src_map,
                           const UB *dst_map, F put)
{
    for (UW i = 0; i < src_ch && i < 6; i++) {
        const int j = map_dst(src_map, dst_map, i, dst_ch);
        if (j < 0)
            continue;
        const W *s = src + i * samples;
        for (UW n = 0; n < samples; n++)
            dst[n * dst_ch + UW(j)] = put(s[n]);
    }
}

}  // namespace

extern "C" void conv_planar_to_i32(const W *src, W *dst, UW src_ch, UW dst_ch, UW samples, const UB *src_map,
                                   const UB *dst_map)
{
    planar_to_interleaved(src, dst, src_ch, dst_ch, samples, src_map, dst_map, [](W v) { return v; });
}

extern "C" void conv_planar_to_i16(const W *src, H *dst, UW src_ch, UW dst_ch, UW samples, const UB *src_map,
                                   const UB *dst_map)
{
    // Keeps the upper half without rounding: 0x1234ffff becomes 0x1234.
    planar_to_interleaved(src, dst, src_ch, dst_ch, samples, src_map, dst_map, [](W v) { return H(v >> 16); });
}

extern "C" void conv_i16_to_planar(const H *src, W *dst, UW src_ch, UW dst_ch, UW samples, const UB *src_map,
                                   const UB *dst_map)
{
    for (UW i = 0; i < src_ch && i < 6; i++) {
        const int j = map_dst(src_map, dst_map, i, dst_ch);
        if (j < 0)
            continue;
        W *d = dst + UW(j) * samples;
        // The sample is sign-extended and then shifted as unsigned, because shifting a negative
        // value left is not defined in older C++.
        for (UW n = 0; n < samples; n++)
            d[n] = W(UW(W(src[n * src_ch + i])) << 16);
    }
}

extern "C" void mix_planar_into_dma(const UB *src_map, const UB *dst_map, void *dma, const W *planar, UW dma_ch,
                                    UW ch, UW samples, int is16)
{
    for (UW i = 0; i < ch && i < 6; i++) {
        const int j = map_dst(src_map, dst_map, i, dma_ch);
        if (j < 0)
            continue;
        const W *s = planar + i * samples;
        if (is16) {
            H *d = static_cast<H *>(dma);
            for (UW n = 0; n < samples; n++) {
                // Two 16-bit values cannot overflow the 32-bit sum, so clamping afterwards is
                // enough: 30000 + 10000 gives 32767.
                W v = W(d[n * dma_ch + UW(j)]) + (s[n] >> 16);
                d[n * dma_ch + UW(j)] = H(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
            }
        } else {
            W *d = static_cast<W *>(dma);
            for (UW n = 0; n < samples; n++)
                d[n * dma_ch + UW(j)] = au_sat(int64_t(d[n * dma_ch + UW(j)]) + s[n]);
        }
    }
}

extern "C" int au_sample_convert(const au_conv *c)
{
    const UW in_i = c->in_interleaved, out_i = c->out_interleaved;
    // The same buffer in the same format is already converted. The maps, channel counts and shift
    // are not looked at in this case.
    if (c->in == c->out && c->in16 == c->out16 && in_i == out_i)
        return 0;
    // Each supported case changes the layout; a plain copy between two buffers of one layout ends
    // in the error branch. The shift is used in this case only.
    if (!c->in16 && !c->out16 && in_i && !out_i) {
        conv_i32_to_planar(static_cast<const W *>(c->in), static_cast<W *>(c->out), c->in_channels,
                           c->out_channels, c->in_samples, c->shift, c->in_map, c->out_map);
    } else if (!c->in16 && !c->out16 && !in_i && out_i) {
        conv_planar_to_i32(static_cast<const W *>(c->in), static_cast<W *>(c->out), c->in_channels,
                           c->out_channels, c->in_samples, c->in_map, c->out_map);
    } else if (!c->in16 && c->out16 && !in_i && out_i) {
        conv_planar_to_i16(static_cast<const W *>(c->in), static_cast<H *>(c->out), c->in_channels,
                           c->out_channels, c->in_samples, c->in_map, c->out_map);
    } else if (c->in16 && !c->out16 && in_i && !out_i) {
        conv_i16_to_planar(static_cast<const H *>(c->in), static_cast<W *>(c->out), c->in_channels,
                           c->out_channels, c->in_samples, c->in_map, c->out_map);
    } else {
        log_printf("Not support the covert !!\n");
        return -1;
    }
    return 0;
}

// ---- channel modes ----

namespace {

// Both tables are indexed by audio_mode_index. This one is not simply counts rounded up to even:
// entry 9 has 2 channels but takes 4 in the DMA frame.
constexpr UB dma_even[16] = {2, 2, 2, 4, 4, 4, 4, 6, 4, 4, 4, 4, 4, 6, 6, 6};
constexpr UB counts[16] = {2, 1, 2, 3, 3, 4, 4, 5, 3, 2, 3, 4, 4, 5, 5, 6};
constexpr UB map_1[6] = {0, 0xff, 0xff, 0xff, 0xff, 0xff};
constexpr UB map_2[6] = {0, 1, 0xff, 0xff, 0xff, 0xff};
// Entry p is the channel number found at DMA position p, so position 1 carries channel 2 here.
// 0xff marks an unused position.
constexpr UB map_6[6] = {0, 2, 1, 3, 0xff, 0xff};
constexpr UB map_15[6] = {0, 2, 4, 1, 3, 5};
constexpr UB canon_4[6] = {0, 1, 2, 3, 0xff, 0xff};
constexpr UB canon_5[6] = {0, 1, 2, 3, 4, 0xff};
constexpr UB canon_6[6] = {0, 1, 2, 3, 4, 5};

const UB *dma_order(UW mode)
{
    switch (audio_mode_index(mode)) {
    case 1: return map_1;
    case 6: return map_6;
    case 15: return map_15;
    default: return map_2;
    }
}

}  // namespace

// Bit 4 adds 8 to the low four bits: 0x17 gives 7 + 8 = 15. 0x1f gives 23, which is why the table
// lookups mask the result with 15.
extern "C" UW audio_mode_index(UW mode) { return (mode & 0xfu) + ((mode & 0x10u) ? 8u : 0u); }
extern "C" UW audio_mode_dma_channels(UW mode) { return dma_even[audio_mode_index(mode) & 15]; }
extern "C" UW audio_mode_channels(UW mode) { return counts[audio_mode_index(mode) & 15]; }
extern "C" const UB *audio_in_src_map(UW mode) { return dma_order(mode); }
extern "C" const UB *audio_out_src_map(UW mode) { return dma_order(mode); }

// The planar side's channel order, in rising numbers. Paired with the DMA map of the same mode, it
// makes map_dst undo the DMA order.
extern "C" const UB *audio_canon_map(UW mode)
{
    switch (audio_mode_index(mode)) {
    case 6: return canon_4;
    case 7: return canon_5;
    case 15: return canon_6;
    default: return map_2;
    }
}

extern "C" int audio_ca2num(const UB *map)
{
    UW seen = 0;
    int n = 0;
    for (UW i = 0; i < 6; i++) {
        // Skips unused entries such as 0xff and also keeps the shift below within range.
        if (map[i] > 5)
            continue;
        // A repeated channel is logged and counted once: {0, 1, 1, 0xff, 0xff, 0xff} gives 2.
        if (seen & (1u << map[i])) {
            log_printf_color(COLOR_RED, "audio_ca2num error %d %d", int(i), int(map[i]));
            continue;
        }
        seen |= 1u << map[i];
        n++;
    }
    return n;
}
