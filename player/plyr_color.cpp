// The playback colour correction: the 3D colour table and the input table, loaded once from the
// ROMFS, and handed to the DSP's colour-correction command.
#include <cstring>

#include "core/heap.h"
#include "core/print.h"
#include "dsp/idsp_cmds.h"
#include "player/plyr_api.h"
#include "storage/ff.h"
#include "storage/fsutil.h"
#include "zq4/byteorder.h"

namespace {

constexpr char cc3d_path[] = "z:\\dec_cc_3D";

// The whole file in a block of kernel pool 1: its address, or 0 (with a line) when the file is
// missing, empty or cannot be read. A table left unset is never handed to the DSP.
UW load_table(const char *path)
{
    const uint64_t size = mw_get_file_size(path);
    if (size == 0 || size > 0x100000) {
        log_printf("plyr_init_cc_table: cannot load %s", path);
        return 0;
    }
    ff_file *f = ff_fopen(path, "rb");
    if (f == nullptr) {
        log_printf("plyr_init_cc_table: cannot load %s", path);
        return 0;
    }
    VP blk = nullptr;
    if (get_mpl(MPL_ID_CACHED, UW(size), &blk) != E_OK) {
        ff_fclose(f);
        log_printf("plyr_init_cc_table: cannot load %s", path);
        return 0;
    }
    const UW got = ff_fread(blk, 1, UW(size), f);
    ff_fclose(f);
    if (got != size) {
        rel_mpl(MPL_ID_CACHED, blk);
        log_printf("plyr_init_cc_table: cannot load %s", path);
        return 0;
    }
    return UW(uintptr_t(blk));
}

}  // namespace

int plyr_init_cc_table(void)
{
    log_printf("plyr_init_cc_table: init cc table for playback");
    if (G_plyr_api.cc3d_table != 0) return 0;
    G_plyr_api.cc3d_table = load_table(cc3d_path);
    if (G_plyr_api.cc3d_table != 0)
        log_printf("plyr_init_cc_table: load cc3d table @ 0x%x", unsigned(G_plyr_api.cc3d_table));
    // The input table's name: the 3D table's with its last two characters ("3D") made "in".
    char in_path[sizeof cc3d_path];
    std::memcpy(in_path, cc3d_path, sizeof cc3d_path);
    std::memcpy(in_path + sizeof cc3d_path - 3, "in", 2);
    G_plyr_api.cc_in_table = load_table(in_path);
    if (G_plyr_api.cc_in_table != 0)
        log_printf("plyr_init_cc_table: load lut @ 0x%x", unsigned(G_plyr_api.cc_in_table));
    return 0;
}

int plyr_apply_color_correction(void)
{
    if (G_plyr_api.cc3d_table == 0 || G_plyr_api.cc_in_table == 0) {
        log_printf("plyr_apply_color_correction: no colour table loaded");
        return 0;
    }
    plyr_apply_color_tables(G_plyr_api.cc_in_table, G_plyr_api.cc3d_table);
    return 0;
}

int plyr_apply_color_tables(UW in_table, UW cc3d_table)
{
    // {group 0, enable 1, interpolation 0, 4:2:2 1, centre 0, gains 0x8000, input table, 3D table,
    // output bypass 1, output table 0}, then the theme byte (0: the DSP layer keeps its copies).
    UB req[40] = {};
    req[4] = 1;
    req[6] = 1;
    wr_le32(req + 8, 0x8000);
    wr_le32(req + 12, 0x8000);
    wr_le32(req + 16, 0x8000);
    wr_le32(req + 20, in_table);
    wr_le32(req + 24, cc3d_table);
    wr_le32(req + 28, 1);
    return dsp_color_correction(req);
}
