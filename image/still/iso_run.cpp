// The chain part of the still-capture set-up (see img_still_iso_prepare in iso_chain.h).
#include <core/print.h>

#include "imgstill/iso_chain.h"
#include "imgstill/np_iso.h"

namespace {

// One chain's entry points and log texts, so that view() can drive the high, mid and low chains
// through the same sequence. Members starting with qv_ serve the view that option bit 10 adds, the
// others the view that is always set up. A null post means the chain has no step after exec; the
// int functions return 0 for success.
struct chain_steps {
    void (*pre)(), (*qv_pre)();
    void (*size)(const img_iso_size *), (*qv_size)(const img_iso_size *);
    int (*exec)(), (*qv_exec)();
    int (*post)(), (*qv_post)();
    int (*addr)(UW *);
    const char *qv_cap, *cap, *qv_mem, *mem;
};

const chain_steps high = {img_high_iso_pre_execute, img_high_iso_qv_pre_execute, img_high_iso_update_size_info,
                          img_high_iso_qv_update_size_info, high_iso_execute, img_high_iso_qv_execute,
                          img_high_iso_execute_post_wb, img_high_iso_qv_execute_post_wb, img_high_iso_get_regs_addr,
                          "##### HISO QV exec before still cap command! #####", "##### HISO exec before still cap command! #####",
                          "##### HISO QV exec before stillmem command! #####", "##### HISO exec before stillmem command! #####"};
const chain_steps mid = {img_mid_iso_pre_execute, img_mid_iso_qv_pre_execute, img_mid_iso_update_size_info,
                         img_mid_iso_qv_update_size_info, img_mid_iso_execute, img_mid_iso_qv_execute, nullptr, nullptr,
                         img_mid_iso_get_regs_addr,
                         "##### MISO QV exec before still cap command! #####", "##### MISO exec before still cap command! #####",
                         "##### MISO QV exec before stillmem command! #####", "##### MISO exec before stillmem command! #####"};
const chain_steps low = {img_low_iso_pre_execute, img_low_iso_qv_pre_execute, img_low_iso_update_size_info,
                         img_low_iso_qv_update_size_info, img_low_iso_execute, img_low_iso_qv_execute, nullptr, nullptr,
                         img_low_iso_get_regs_addr,
                         "##### LISO exec before still cap command! #####", "##### LISO exec before still cap command! #####",
                         "##### LISO QV exec before stillmem command! #####", "##### LISO exec before stillmem command! #####"};

// One view of a chain: true when every step it ran went well.
bool view(const chain_steps &c, bool qv, const img_still_iso_req &r, bool run)
{
    (qv ? c.qv_pre : c.pre)();
    (qv ? c.qv_size : c.size)(&r.size);
    // Without a run the view still gets its pre step and its sizes, and counts as good.
    if (!run) return true;
    log_printf("%s", r.stillmem ? (qv ? c.qv_mem : c.mem) : (qv ? c.qv_cap : c.cap));
    // The optional callback gets the code of the view being processed, and runs after the size
    // update and before exec.
    if (r.vignette) r.vignette(qv ? r.qv_code : r.fv_code);
    bool ok = (qv ? c.qv_exec : c.exec)() == 0;
    int (*post)() = qv ? c.qv_post : c.post;
    // The post step is skipped when exec failed, and its own failure fails the view.
    if (ok && post) ok = post() == 0;
    return ok;
}

bool night_portrait(const img_still_iso_req &r, UW *addr)
{
    log_printf(r.stillmem ? "##### NP exec before stillmem command! #####" : "##### Night_Portrait exec before still cap command! #####");
    img_np_iso_update_size_info(&r.size);
    // A failed execute skips the address query, so addr keeps its value.
    return img_np_iso_execute() == 0 && img_np_iso_get_regs_addr(addr) == 0;
}

}  // namespace

// Returns the address of the chain's registers, or 0 for a null request, an unhandled mode or any
// failed step; on 0 the caller has no still chain to start.
extern "C" UW img_still_iso_prepare(const img_still_iso_req *r)
{
    if (!r) return 0;
    const chain_steps *c = r->still_iso_mode == 1 ? &high : r->still_iso_mode == 6 ? &mid : r->still_iso_mode == 2 ? &low : nullptr;
    // With yuv_proc_mode set and neither stillmem nor force_exec, run is false: the views get new
    // sizes but no exec. Mode 5 does not look at run.
    const bool run = r->stillmem || !r->yuv_proc_mode || r->force_exec;
    UW addr = 0;
    bool ok = true;
    if (r->still_iso_mode == 5) {
        if (r->option & (1u << 10)) ok = night_portrait(*r, &addr);
        // The call stands left of "&& ok" so that it is made even if the first pass failed, while
        // that failure still decides the result.
        ok = night_portrait(*r, &addr) && ok;
    } else if (c) {
        if (r->option & (1u << 10)) ok = view(*c, true, *r, run);
        ok = view(*c, false, *r, run) && ok;
        // Asked for after both views, and even when one failed; the check below then discards the
        // address.
        ok = c->addr(&addr) == 0 && ok;
    } else {
        return 0;
    }
    if (!ok) {
        log_printf("still processing of mode %d not ready: the normal chain", int(r->still_iso_mode));
        return 0;
    }
    return addr;
}
