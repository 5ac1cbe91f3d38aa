// What the other layers ask of the DSP as a whole: whether the chip's grade runs a mode, and the
// DSP information written to a file for a bug report.
#include <stdio.h>
#include <string.h>

#include <core/print.h>
#include <storage/ff.h>
#include <zq4/dsp_ucode.h>

#include "dsp/boot.h"
#include "dsp/dsp.h"
#include "dsp/sync.h"
#include "dsp/vdsp.h"

namespace {

// The modes this chip's grade runs: the lane-departure and forward-collision library on the
// preview (6), the movie editor's cut while the DSP encodes (the emergency clip cut out of the
// recording), the second output's vertical extra and over-sampling.
constexpr UW graded_modes[] = {6, 11, 16, 40};

int put(ff_file *f, const char *fmt, UW a = 0, UW b = 0, UW c = 0)
{
    char line[96];
    int n = snprintf(line, sizeof line - 2, fmt, unsigned(a), unsigned(b), unsigned(c));
    if (n < 0) return -1;
    if (n > int(sizeof line) - 3) n = int(sizeof line) - 3;
    line[n++] = '\r';
    line[n++] = '\n';
    return ff_fwrite(line, 1, UW(n), f) == UW(n) ? 0 : -1;
}

}  // namespace

extern "C" int dsp_capacity_check(UW mode)
{
    if (dsp_get_chip_id() < 0) return 0;
    for (UW m : graded_modes)
        if (m == mode) return 1;
    return 0;
}

extern "C" int dsp_info_write(const char *path)
{
    ff_file *f = path ? ff_fopen(path, "w") : nullptr;
    if (!f) {
        log_printf("dsp_info_write: cannot open %s", path ? path : "(null)");
        return -1;
    }
    ucode_version_info v{};
    get_ucode_version(&v);
    UW buf = 0, size = 0;
    get_dsp_buf_info(&buf, &size);
    int rc = put(f, "ucode version   = 0x%x", v.version);
    rc |= put(f, "ucode date      = %u/%u/%u", v.year, v.month, v.day);
    rc |= put(f, "chip id         = %d", UW(dsp_get_chip_id()));
    rc |= put(f, "operation mode  = %d", UW(get_dsp_operation_mode()));
    rc |= put(f, "encode state    = %d, decode state = %d", UW(get_dsp_encode_state()), UW(get_dsp_decode_state()));
    rc |= put(f, "dsp buffer      = 0x%08x, size 0x%x", buf, size);
    const UB *init = reinterpret_cast<const UB *>(uintptr_t(DSP_INIT_DATA_ADDR));
    for (UW i = 0; i < DSP_INIT_DATA_SIZE && rc == 0; i += 12)
        rc |= put(f, i + 8 < DSP_INIT_DATA_SIZE ? "init data       %08x %08x %08x" : "init data       %08x %08x",
                  dsp_rd32(init + i), dsp_rd32(init + i + 4), i + 8 < DSP_INIT_DATA_SIZE ? dsp_rd32(init + i + 8) : 0);
    if (ff_fclose(f) != 0) rc = -1;
    return rc ? -1 : 0;
}
