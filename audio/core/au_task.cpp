// The loop every audio codec task runs, its message helpers, the channel count of a mode code
// and the per-frame cycle profiling.
#include <core/os.h>
#include <core/print.h>

#include "audio/au_effect.h"
#include "audio/au_init.h"
#include "audio/au_os.h"

namespace {

// The two messages interrupt handlers send: never taken from nor returned to a pool.
au_msg static_msgs[2] = {{AU_MSG_DMA_DONE, 0, 0}, {AU_MSG_DMA_STOP, 0, 0}};

}  // namespace

// Filler for transitions that need no work: the loop calls matrix entries without testing for
// null.
extern "C" void au_task_nop(au_task *) {}

// Each message passes through pre, which picks the next state, and then through the matrix entry
// for (state, next state). With 4 states, going from 1 to 2 calls entry 1 * 4 + 2 = 6. Neither pre
// nor a transition may free or keep t->cur, as the loop gives it back to the pool afterwards.
extern "C" void au_task_loop(au_task *t)
{
    for (;;) {
        VP_INT d = 0;
        if (audio_rcv_dtq(t->dtq_id, &d) != 0)
            continue;
        t->cur = reinterpret_cast<au_msg *>(d);
        const UH id = t->cur->id;
        t->pre(t);
        // Effect messages are fully dealt with in pre and leave next_state as it was, so the
        // matrix must not run for them.
        if (id < AU_MSG_EFFECT && t->next_state != AU_STATE_INVALID) {
            t->matrix[t->state * t->nstates + t->next_state](t);
            // Updated after the call, so the operation still sees the old state in t->state.
            t->state = t->next_state;
        }
        // These two ids point at the static records, not at pool memory. The test is by id, so
        // they must not be sent through au_task_send_cmd, whose pool block would then not be
        // returned.
        if (id != AU_MSG_DMA_DONE && id != AU_MSG_DMA_STOP)
            audio_free(t->mpl_id, t->cur);
        t->cur = nullptr;
    }
}

// Columns are message ids 0 to 6. Any id from 7 up to the effect range gives the invalid state,
// which makes the loop drop the message. Effect messages go to the chain, or are ignored without
// one.
extern "C" void au_cmd_parse(au_task *t, const UB (*table)[7])
{
    const au_msg *m = t->cur;
    if (m->id < AU_MSG_EFFECT)
        t->next_state = m->id < 7 ? table[t->state][m->id] : AU_STATE_INVALID;
    else if (t->chain)
        chain_msg(t->chain, m);
}

extern "C" void au_codec_pre(au_task *t, const UB (*table)[5])
{
    const au_msg *m = t->cur;
    // The table has five columns and is read for four states; both are checked first, so that an
    // unexpected id or state drops the message instead of reading past the table.
    if (m->id < AU_MSG_EFFECT)
        t->next_state = m->id < 5 && t->state < 4 ? table[t->state][m->id] : AU_STATE_INVALID;
    else if (t->chain)
        chain_msg(t->chain, m);
}

// Taking the block does not wait, so an empty pool fails at once, but a full queue makes the
// sender wait. After a successful send the block belongs to the receiving task; after a failed one
// it is released here.
extern "C" int au_task_send_cmd(ID queue, ID pool, UH id, UW p1, UW p2)
{
    VP blk = nullptr;
    if (pget_mpl(pool, sizeof(au_msg), &blk) != E_OK || blk == nullptr) {
        log_printf("Send Audio message Error");
        return -1;
    }
    au_msg *m = static_cast<au_msg *>(blk);
    *m = au_msg{id, p1, p2};
    if (audio_snd_dtq(queue, reinterpret_cast<VP_INT>(m)) != E_OK) {
        rel_mpl(pool, blk);
        log_printf("Send Audio message Error");
        return -1;
    }
    return 0;
}

// For interrupt handlers, hence no allocation and no waiting. The records are not changed by the
// loop, so one may stand in several queues at the same time. The index relies on the stop id being
// the done id plus one.
extern "C" int au_task_send_msg(ID queue, UH id)
{
    if (id != AU_MSG_DMA_DONE && id != AU_MSG_DMA_STOP) {
        log_printf("AU: audio_ipsnd_msg: Wrong audio command!");
        return -1;
    }
    return audio_ipsnd_dtq(queue, reinterpret_cast<VP_INT>(&static_msgs[id - AU_MSG_DMA_DONE])) == E_OK ? 0 : -1;
}

// The queue, the pool and their memory come from the cached heap, so audio_heap_init has to come
// first. The ids are stored in t before the task is activated, because its loop reads them
// straight away.
extern "C" int au_task_create(au_task *t, void (*entry)(VP_INT), PRI pri, UW queue_count, UW pool_bytes,
                              const char *name)
{
    const ID heap = audio_heaps.cached_heap_id;
    void *area = audio_malloc(heap, queue_count * sizeof(VP_INT));
    void *pool = audio_malloc(heap, pool_bytes);
    ID q = 0, p = 0;
    // A creation that fails part-way gives back what it took.
    auto undo = [&] {
        // The queue and the pool are deleted before their memory is freed, since the kernel still
        // uses that memory until then.
        if (q > 0) audio_del_dtq(q);
        if (p > 0) audio_del_mpl(p);
        if (audio_mem_ok(area)) audio_free(heap, area);
        if (audio_mem_ok(pool)) audio_free(heap, pool);
        t->dtq_id = t->mpl_id = 0;
        return -1;
    };
    if (!audio_mem_ok(area) || !audio_mem_ok(pool))
        return undo();
    q = audio_cre_dtq(area, queue_count);
    p = audio_cre_mpl(pool, pool_bytes);
    if (q <= 0 || p <= 0)
        return undo();
    t->dtq_id = H(q);
    t->mpl_id = H(p);
    const ID tid = audio_cre_tsk(entry, AU_TASK_STACK, t->stack, pri);
    if (tid <= 0)
        return undo();
    t->tsk_id = H(tid);
    task_name_set(tid, name);
    audio_act_tsk(tid);
    return 0;
}

// Exact channel counts; codes from 16 up add one to the code 16 lower, so 7 gives 5 and 23 gives
// 6. Unlisted codes count as stereo. This is not interchangeable with audio_ch_mode_channels: code
// 3 gives 3 here and 4 there.
extern "C" UW audio_get_ch_num_by_mode(UW mode)
{
    switch (mode) {
    case 1: return 1;
    case 3: case 4: case 16: case 18: return 3;
    case 5: case 6: case 19: case 20: return 4;
    case 7: case 21: case 22: return 5;
    case 23: return 6;
    default: return 2;
    }
}

// ---- profiling ----

namespace {

void prof_read(UW out[3])
{
    out[0] = pmu_read_cycles();
    out[1] = pmu_read_count(0);
    out[2] = pmu_read_count(1);
}

// Item 0 is the cycle count, 1 and 2 are the event counters. Any bit within an item's group of
// four switches it on.
bool prof_on(const au_task *t, UW i)
{
    static const UW masks[3] = {0xf0u, 0xf00u, 0xf000u};
    return (t->prof_mode & masks[i]) != 0;
}

}  // namespace

// Besides the enable groups, bits 16 to 23 hold the event for counter 0 and bits 24 to 31 the one
// for counter 1. Mode 0x00110100 counts event 0x11 on counter 0 and nothing else. The statistics
// are kept; au_prof_reset clears them.
extern "C" void au_prof_set_mode(au_task *t, UW mode)
{
    t->prof_mode = mode;
    if (prof_on(t, 1))
        pmu_select_event(0, (mode >> 16) & 0xffu);
    if (prof_on(t, 2))
        pmu_select_event(1, (mode >> 24) & 0xffu);
    if (prof_on(t, 0) || prof_on(t, 1) || prof_on(t, 2))
        pmu_enable();
}

extern "C" void au_prof_reset(au_task *t)
{
    // The minimum starts at the largest value so that the first measured frame replaces it.
    for (au_prof &p : t->prof)
        p = au_prof{0, 0, 0xffffffffu};
    t->prof_frames = 0;
}

extern "C" void au_prof_frame_start(au_task *t) { prof_read(t->prof_start); }

extern "C" void au_prof_frame_end(au_task *t)
{
    UW now[3];
    prof_read(now);
    for (UW i = 0; i < 3; i++) {
        if (!prof_on(t, i))
            continue;
        // Unsigned subtraction stays right across one wrap of the counter: from 0xfffffff0 to 0x10
        // is 0x20. A frame must therefore last less than one full counter period.
        const UW d = now[i] - t->prof_start[i];
        au_prof &p = t->prof[i];
        p.total += d;
        if (d > p.max)
            p.max = d;
        if (d < p.min)
            p.min = d;
    }
    t->prof_frames++;
}

extern "C" void au_prof_report(au_task *t, UW type, UW frame_size)
{
    if (type > 1) {
        log_printf("%s: unknown type", "au_prof_report");
        return;
    }
    static const char *const tags[3] = {"<AUD><CCNT>", "<AUD><PMNC0>", "<AUD><PMNC1>"};
    for (UW i = 0; i < 3; i++) {
        if (!prof_on(t, i))
            continue;
        log_printf("%s Frame Num: %d, Frame Size: %d", tags[i], int(t->prof_frames), int(frame_size));
        log_printf("%s Max: %d, Min: %d", tags[i], int(t->prof[i].max), int(t->prof[i].min));
        log_printf("%s Total: %d", tags[i], int(t->prof[i].total));
    }
}
