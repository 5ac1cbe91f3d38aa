// The still mode dispatch (see still_mode.h).
#include "imgstill/still_mode.h"

#include <core/print.h>

#include "imgstill/iso_chain.h"

namespace {

// The chains' own steps, the operations a chain has until a test registers others.
template <int C>
struct builtin_chain {
    static int init(UW view)
    {
        // The chain is fixed at compile time, so each instance calls the functions of its own
        // chain; only the view is decided at run time.
        return C == IMG_CHAIN_LOW ? img_low_iso_init(view) : C == IMG_CHAIN_MID ? img_mid_iso_init(view) : img_high_iso_init(view);
    }
    static int execute(UW view)
    {
        if (C == IMG_CHAIN_LOW) return view ? img_low_iso_qv_execute() : img_low_iso_execute();
        if (C == IMG_CHAIN_MID) return view ? img_mid_iso_qv_execute() : img_mid_iso_execute();
        return view ? img_high_iso_qv_execute() : high_iso_execute();
    }
    static UW config_addr(UW view)
    {
        UW a = 0;
        if (view) return 0;   // the full-view block links to the quick view's
        const int r = C == IMG_CHAIN_LOW ? img_low_iso_get_regs_addr(&a) : C == IMG_CHAIN_MID ? img_mid_iso_get_regs_addr(&a) : img_high_iso_get_regs_addr(&a);
        // A failed lookup gives 0, the same answer as the quick view, so a caller reads 0 as no
        // block address.
        return r == 0 ? a : 0;
    }
    static constexpr img_iso_chain_ops ops = {init, execute, config_addr};
};

// Indexed by img_iso_chain, so the entries must stand in the order of that enum.
const img_iso_chain_ops *const builtin[IMG_CHAIN_COUNT] = {
    &builtin_chain<IMG_CHAIN_LOW>::ops, &builtin_chain<IMG_CHAIN_MID>::ops, &builtin_chain<IMG_CHAIN_HIGH>::ops,
};

// A null entry means the built-in steps; registering null therefore restores them. The pointer is
// kept, not the table's contents, so a registered table must outlive its use.
const img_iso_chain_ops *chains[IMG_CHAIN_COUNT];
UB iso_select[2];
UH qv_w, qv_h;

// Stores the view's code and initialises its chain.
void select(UW view, UB stored, img_iso_chain c)
{
    // Stored before init runs, so an init that asks img_iso_select already gets the new code.
    iso_select[view] = stored;
    img_iso_chain_get(c)->init(view);
}

}  // namespace

extern "C" void img_iso_chain_register(img_iso_chain chain, const img_iso_chain_ops *ops)
{
    // The unsigned cast turns a negative chain into a large number, so one comparison covers both
    // ends; a chain out of range is ignored.
    if (unsigned(chain) < IMG_CHAIN_COUNT) chains[chain] = ops;
}

extern "C" const img_iso_chain_ops *img_iso_chain_get(img_iso_chain chain)
{
    // Falling back to the low ISO chain means the result is never null, which lets select() call
    // through it unchecked.
    if (unsigned(chain) >= IMG_CHAIN_COUNT) chain = IMG_CHAIN_LOW;
    return chains[chain] ? chains[chain] : builtin[chain];
}

extern "C" UW img_fv_partner(UW fv_mode)
{
    switch (fv_mode) {
    case IMG_MODE_STILL:
    case IMG_MODE_LISO: return IMG_MODE_QV_LISO;
    case IMG_MODE_HISO: return IMG_MODE_QV_HISO;
    case IMG_MODE_MISO: return IMG_MODE_QV_MISO;
    default: break;
    }
    log_printf("Unknown fv_mode %d", int(fv_mode));
    return IMG_MODE_QV_LISO;
}

extern "C" UB img_iso_select(UW view) { return view < 2 ? iso_select[view] : 0; }

extern "C" void img_set_qv_src_size(UH width, UH height) { qv_w = width, qv_h = height; }

extern "C" void img_get_qv_src_size(UH *width, UH *height)
{
    if (width) *width = qv_w;
    if (height) *height = qv_h;
}

extern "C" int img_dual_view(void) { return qv_w && qv_h ? 1 : 0; }

extern "C" int set_fullview_mode(UW code)
{
    // Video, still and low ISO all store IMG_MODE_LISO, so img_iso_select cannot tell them apart
    // afterwards.
    switch (code) {
    case IMG_MODE_VIDEO:
    case IMG_MODE_STILL:
    case IMG_MODE_LISO: select(IMG_VIEW_FV, IMG_MODE_LISO, IMG_CHAIN_LOW); return 0;
    case IMG_MODE_HISO: select(IMG_VIEW_FV, IMG_MODE_HISO, IMG_CHAIN_HIGH); return 0;
    case IMG_MODE_MISO: select(IMG_VIEW_FV, IMG_MODE_MISO, IMG_CHAIN_MID); return 0;
    default: break;
    }
    log_printf("Unknown mode in set_fullview_mode%d", int(code));
    // Nothing was stored and no chain initialised, so the former selection stays in force.
    return -1;
}

extern "C" int set_quickview_mode(UW code)
{
    switch (code) {
    case IMG_MODE_QV_LISO: select(IMG_VIEW_QV, IMG_MODE_QV_LISO, IMG_CHAIN_LOW); return 0;
    case IMG_MODE_QV_MISO: select(IMG_VIEW_QV, IMG_MODE_QV_MISO, IMG_CHAIN_MID); return 0;
    case IMG_MODE_QV_HISO: select(IMG_VIEW_QV, IMG_MODE_QV_HISO, IMG_CHAIN_HIGH); return 0;
    default: break;
    }
    log_printf("Unknown mode in set_fullview_mode%d", int(code));
    return -1;
}

extern "C" int set_fullview_mode_paired(UW code)
{
    // The result is the full view's alone. The partner is derived from the requested code, not
    // from what was stored.
    const int r = set_fullview_mode(code);
    if (img_dual_view()) set_quickview_mode(img_fv_partner(code));
    return r;
}

extern "C" void img_still_mode_reset(void)
{
    // Registered chains are left in place. Zero sizes also turn dual view off.
    iso_select[0] = iso_select[1] = 0;
    qv_w = qv_h = 0;
}
