// The shared DSP buffers and the common boot steps (see dsp_bufs.h).
#include "dsp/dsp_bufs.h"

#include <string.h>

#include <arch/cache.h>
#include <core/heap.h>
#include <core/print.h>
#include <zq4/io.h>

#include "dsp/dsp.h"
#include "dsp/dsp_state.h"
#include "dsp/sync.h"
#include "zq4/dsp_ucode.h"

namespace {

// Holds the one set of buffers shared with the DSP and carries out separate boot steps: publishing
// the init data, writing the code addresses, starting the engines and waiting for a mode's
// microcode. The buffers are allocated once, with a bit in the driver state word recording that,
// and are handed out through a read-only pointer to this record.
dsp_shared_bufs bufs;

// Returns a zeroed block, or null when the heap refuses. The raw pointer is not kept, so these
// blocks are meant to stay allocated.
UB *take(UW size)
{
    void *p = nullptr, *raw = nullptr;
    if (get_mpl_align_buf_heap(&p, &raw, size, 32, 0) != 0) return nullptr;
    memset(p, 0, size);
    return static_cast<UB *>(p);
}

}  // namespace

extern "C" int dsp_shared_bufs_alloc(void)
{
    if (dsp_state_test(DSP_STATE_SHARED_BUFS)) return 0;
    bufs.vdsp_info = take(DSP_VDSP_INFO_SIZE);
    bufs.result_q = take(DSP_MSG_RING_SIZE);
    bufs.cmd_area = take(DSP_CMD_AREA_SIZE);
    if (!dsp_state_test(DSP_STATE_DEF_BUF)) bufs.def_cmd = take(DSP_DEF_CMD_BUF_SIZE);
    if (!bufs.vdsp_info || !bufs.result_q || !bufs.cmd_area || !bufs.def_cmd) {
        log_printf("DSP init Error! get_align_buf fail");
        return -1;
    }
    // Set only once all four pointers are there, so later calls return 0 at the top and keep the
    // same buffers.
    dsp_state_set(DSP_STATE_SHARED_BUFS);
    return 0;
}

extern "C" const dsp_shared_bufs *dsp_get_shared_bufs(void) { return &bufs; }

extern "C" void dsp_init_publish(const UB *init)
{
    UB *dst = reinterpret_cast<UB *>(uintptr_t(DSP_INIT_DATA_ADDR));
    memcpy(dst, init, DSP_INIT_DATA_SIZE);
    // The copy may still sit in the CPU's data cache; cleaning the range writes it to memory,
    // where the DSP can see it.
    cache_clean_d_range(dst, DSP_INIT_DATA_SIZE);
}

extern "C" void dsp_write_code_addrs(void)
{
    const dsp_sync_param *p = dsp_get_sync_param();
    writel(DSP_ENG_MAIN_CODE_ADDR, dsp_addr(p->main_code));
    writel(DSP_ENG_ME_CODE_ADDR, dsp_addr(p->me_code));
}

extern "C" void dsp_engines_start(void)
{
    const UB *arch = dsp_sync_arch_version();
    // The start order depends on the architecture version: up to 1 the ME engine goes before the
    // main one, above that the main one goes first. Version {2, 0} also starts the third engine,
    // {2, 1} does not.
    if (arch[0] <= 1) {
        writel(DSP_ENG_ME_CTRL, DSP_ENG_START);
        writel(DSP_ENG_MAIN_CTRL, DSP_ENG_START);
        return;
    }
    writel(DSP_ENG_MAIN_CTRL, DSP_ENG_START);
    writel(DSP_ENG_ME_CTRL, DSP_ENG_START);
    if (arch[1] != 1 && arch[1] != 2) writel(DSP_ENG_THIRD_CTRL, DSP_ENG_START);
}

extern "C" int dsp_boot_get_mode_ctx(int mode)
{
    // VOUT-only needs the VOUT-only part, ENCODE (0 and 5) the encode part, the rest part 1.
    const UW part = mode == 2 ? 4u : mode == 5 ? 0x20u : mode == 0 ? 8u : 1u;
    // Blocks until the load stage for this part is done or its 5000 ms timeout runs out; the
    // result is 0 in both cases.
    fwld_wait_mode_ucode(part);
    ucode_version_info info;
    get_ucode_version(&info);
    return 0;
}
