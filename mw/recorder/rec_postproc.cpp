// The still pipes' post-processing registry (see recorder/rec_postproc.h).
#include "recorder/rec_postproc.h"

#include <string.h>

#include <core/print.h>
#include <dsp/iav_status.h>

#include "recorder/recorder.h"
#include "recorder/still_mem.h"

namespace {

// Command parameters arrive as plain UW words holding addresses. Going through uintptr_t first
// gives the integer the width of a pointer before the cast.
template <typename T>
T *ptr(UW p) { return reinterpret_cast<T *>(static_cast<uintptr_t>(p)); }

// Empties the slots that hold the id and leaves raw_late alone. A stale late mark does no harm,
// because rec_postproc_set writes it again when a raw slot is filled.
void drop(UB *slots, UW id)
{
    for (UW i = 0; i < REC_POSTPROC_SLOTS; i++)
        if (slots[i] == id)
            slots[i] = REC_POSTPROC_EMPTY;
}

}  // namespace

void rec_postproc_clear(rec_postproc_table &t)
{
    // A null fn marks a registry entry as free, so zeroing empties the registry. The slot arrays
    // need their own fill afterwards, since 0 is a valid function ID there and would read as
    // "function 0 is on".
    memset(&t, 0, sizeof t);
    memset(t.raw_slot, REC_POSTPROC_EMPTY, sizeof t.raw_slot);
    memset(t.yuv_slot, REC_POSTPROC_EMPTY, sizeof t.yuv_slot);
}

// The index of the first free entry becomes the ID that rec_postproc_set expects. The function and
// its kind are copied, so the caller's record is not needed after the call.
int rec_postproc_register(rec_postproc_table &t, UW param, const char *who)
{
    const rec_postproc_reg *r = ptr<const rec_postproc_reg>(param);
    if (!r || !r->fn) {
        log_printf("mw_postproc_register: impl == NULL.");
        return -1;
    }
    for (UW i = 0; i < REC_POSTPROC_MAX; i++)
        if (!t.fn[i]) {
            t.fn[i] = r->fn;
            t.kind[i] = r->kind;
            return static_cast<int>(i);
        }
    log_printf("mw_postproc_register[%s]: too many postproc functions.", who);
    return -1;
}

int rec_postproc_set(rec_postproc_table &t, UW param, bool busy)
{
    const rec_postproc_enable *e = ptr<const rec_postproc_enable>(param);
    if (!e)
        return -1;
    // Switching off a function that is not on changes nothing, so a snapshot in progress does not
    // refuse it.
    const bool on_now = e->id >= 0 && static_cast<UW>(e->id) < REC_POSTPROC_MAX &&
                        (memchr(t.raw_slot, e->id, sizeof t.raw_slot) || memchr(t.yuv_slot, e->id, sizeof t.yuv_slot));
    // While a snapshot is busy, the one request let through is OFF for an ID that sits in no slot.
    // This test comes before the ID check, so a bad ID with another mode is logged as busy, not as
    // unknown.
    if (busy && (e->mode != POSTPROC_OFF || on_now)) {
        log_printf("Do not call MW_REC_ENABLE_POSTPROC_FUNC while snapshot is busy");
        return -1;
    }
    if (e->id < 0 || static_cast<UW>(e->id) >= REC_POSTPROC_MAX || !t.fn[e->id]) {
        log_printf("MW_REC_ENABLE_POSTPROC_FUNC: Unknown postproc ID %x", static_cast<unsigned>(e->id));
        return -1;
    }
    const UW id = static_cast<UW>(e->id);
    if (e->mode != POSTPROC_OFF && e->mode != POSTPROC_YUV && e->mode != POSTPROC_RAW && e->mode != POSTPROC_RAW_AFTER_3A) {
        log_printf("MW_REC_ENABLE_POSTPROC_FUNC: Unknown mode %x", static_cast<unsigned>(e->mode));
        return -1;
    }
    // OFF clears the ID from both arrays, because a function can be on for raw and YUV at once:
    // enabling one side never removes it from the other.
    if (e->mode == POSTPROC_OFF) {
        drop(t.raw_slot, id);
        drop(t.yuv_slot, id);
        return 0;
    }
    const bool raw = e->mode != POSTPROC_YUV;
    UB *slots = raw ? t.raw_slot : t.yuv_slot;
    const UB late = e->mode == POSTPROC_RAW_AFTER_3A ? 1 : 0;
    // An ID already on keeps its slot, so it cannot run twice in a pass. Repeating the call with
    // the other raw mode just moves it between the early and the late pass.
    for (UW i = 0; i < REC_POSTPROC_SLOTS; i++)
        if (slots[i] == id) {
            if (raw)
                t.raw_late[i] = late;
            return 0;
        }
    // The lowest free slot is taken, and slot order is run order within a pass. With A in slot 0
    // and B in slot 1, switching A off and C on puts C in slot 0, ahead of B.
    for (UW i = 0; i < REC_POSTPROC_SLOTS; i++)
        if (slots[i] == REC_POSTPROC_EMPTY) {
            slots[i] = static_cast<UB>(id);
            if (raw)
                t.raw_late[i] = late;
            return 0;
        }
    log_printf(raw ? "ERROR!! No free raw_postproc slots for %d" : "ERROR!! No free yuv_postproc slots for %d",
               static_cast<int>(id));
    return -1;
}

bool rec_postproc_any(const rec_postproc_table &t, UW kind)
{
    // Any kind other than POSTPROC_YUV selects the raw slots, and early and late raw functions
    // count alike.
    const UB *slots = kind == POSTPROC_YUV ? t.yuv_slot : t.raw_slot;
    for (UW i = 0; i < REC_POSTPROC_SLOTS; i++)
        if (slots[i] < REC_POSTPROC_MAX && t.fn[slots[i]])
            return true;
    return false;
}

int rec_postproc_run(const rec_postproc_table &t, UW kind, UW record, UW current)
{
    const bool yuv = kind == POSTPROC_YUV;
    const UB *slots = yuv ? t.yuv_slot : t.raw_slot;
    // Raw functions run in two passes, matching raw_late 0 and then 1. With raw_late {1, 0}, slot
    // 1 runs first and slot 0 second. YUV has a single pass and ignores the late marks.
    for (UB pass = 0; pass < (yuv ? 1 : 2); pass++)
        for (UW i = 0; i < REC_POSTPROC_SLOTS; i++) {
            // The range test must stay first: it keeps an out-of-range slot byte from being used
            // as an index into fn.
            if (slots[i] >= REC_POSTPROC_MAX || !t.fn[slots[i]] || (!yuv && t.raw_late[i] != pass))
                continue;
            // The first non-zero result ends the run and goes to the caller, so later functions
            // and the late pass are skipped.
            const int r = t.fn[slots[i]](record, current);
            if (r != 0)
                return r;
        }
    return 0;
}

int rec_postproc_raw_buffer(UW vin, UW count, rec_postproc_raw_buf *out)
{
    if (!out)
        return -1;
    *out = {};
    // Rounds up to a multiple of 32. A 4008-pixel line takes 8016 bytes at two bytes a pixel,
    // which gives a pitch of 8032.
    auto align32 = [](UW v) { return (v + 31u) & ~31u; };
    // The DSP keeps its two preview A pictures (room for 4:2:2 each) in the last part of its
    // memory: the raws go below them.
    UW y = 0, uv = 0, pv_pitch = 0, pv_w = 0, pv_h = 0;
    const UW preview = get_preview_a_pic_info(&y, &uv, &pv_pitch, &pv_w, &pv_h) == 0 && pv_w && pv_h
                           ? 2u * align32(2u * pv_pitch * pv_h) + 32u
                           : 0u;
    rec_vin_info v{};
    UW addr = 0;
    // The request covers all the raws (a count of 0 is taken as 1) plus the preview room on top.
    // The out record stays zeroed if this fails.
    if (rec_vin_info_read(vin, &v) != 0 || !v.width || !v.height ||
        rec_get_dsp_memory(align32(2u * v.width) * v.height * (count ? count : 1) + preview, &addr) != 0 || !addr)
        return -1;
    out->base = addr;
    out->pitch = align32(2u * v.width);
    // This is the size of one raw, not of the whole area asked for.
    out->size = out->pitch * v.height;
    out->width = static_cast<UH>(v.width), out->height = static_cast<UH>(v.height);
    return 0;
}
