// The HDMI transmitter's display-data channel (see hdmi_tx.h).
#include "vout/hdmi_tx.h"

#include <string.h>

#include "core/heap.h"
#include "core/print.h"
#include "peripheral/idc.h"

namespace {

// Reads EDID bytes over DDC bus 1 and sets that bus to 400K. A read goes through a temporary pool
// block that is given back on success and on failure alike, and the result is 0 or -1. The set-up
// creates a semaphore on first use and holds it around the speed change only; reads do not take
// it.
constexpr UW DDC_BUS = 1;
ID ddc_sem;

}  // namespace

extern "C" int hdmitx_read_edid(int segment, int offset, UB *dst, int n)
{
    // The range has to end inside one 256-byte segment: offset 128 with n 128 passes, offset 129
    // with n 128 is refused.
    if (!dst || n <= 0 || segment < 0 || segment > 0xff || offset < 0 || offset + n > 256) return -1;
    // The transfer lands in a work block first, so that a failed read leaves dst untouched.
    VP tmp = nullptr;
    if (pget_mpl(MPL_ID_CACHED, UINT(2 * n), &tmp) != E_OK || !tmp) {
        log_printf("hdmitx_read_edid: no memory for the DDC buffer");
        return -1;
    }
    UB *cells = static_cast<UB *>(tmp);
    const int rc = idc_read_segment(DDC_BUS, UW(segment), UW(offset), cells, UW(n));
    if (rc == 0) memcpy(dst, cells, size_t(n));
    if (rel_mpl(MPL_ID_CACHED, tmp) != E_OK) log_printf("rel_mpl() failed for EDID temp Array");
    return rc == 0 ? 0 : -1;
}

extern "C" int hdmitx_ddc_init(void)
{
    // A later call finds a positive id and reuses the semaphore.
    if (ddc_sem <= 0) {
        const T_CSEM c = {0, 1, 1};
        const ER_ID id = acre_sem(&c);
        if (id <= 0) return -1;
        ddc_sem = id;
    }
    wai_sem(ddc_sem);
    const int rc = idc_set_speed(DDC_BUS, IDC_SPEED_400K);
    sig_sem(ddc_sem);
    return rc;
}

extern "C" int hdmi_ddc_setup(void) { return hdmitx_ddc_init(); }
extern "C" int hdmi_edid_read(int segment, int offset, UB *dst, int n) { return hdmitx_read_edid(segment, offset, dst, n); }
