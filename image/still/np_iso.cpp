// Night-portrait still processing (see np_iso.h).
#include "imgstill/np_iso.h"

#include <stdio.h>
#include <string.h>

#include <arch/cache.h>
#include <core/heap.h>
#include <core/print.h>
#include <storage/ff.h>
#include <zq4/byteorder.h>
#include <zq4/dsp_still_proc.h>

namespace ds = dsp_still;

namespace {

// The default flash/no-flash table: rows 0-15, columns 0-15.
constexpr UH F = 1023;
// Row i, column j sets the sixteen cube words from i * 256 + j * 16 in execute. Entries must fit
// ten bits, as execute masks off the rest; F is the largest such value.
const UH default_rows[16][16] = {
    {512, 512, 512, 512, 512, 512, 512, 512, 512, 512, 512, 512, 512, 512, 512, 512},
    {562, 512, 512, 512, 512, 512, 512, 512, 512, 512, 512, 512, 512, 512, 512, 512},
    {612, 562, 537, 512, 512, 512, 512, 512, 512, 512, 512, 512, 512, 512, 512, 512},
    {662, 612, 587, 562, 537, 512, 512, 512, 512, 512, 512, 512, 512, 512, 512, 512},
    {712, 662, 637, 612, 587, 562, 537, 512, 512, 512, 512, 512, 512, 512, 512, 512},
    {762, 712, 687, 662, 637, 612, 587, 562, 537, 512, 512, 512, 512, 512, 512, 512},
    {812, 762, 737, 712, 687, 662, 637, 612, 587, 562, 537, 512, 512, 512, 512, 512},
    {F, 812, 787, 762, 737, 712, 687, 662, 637, 612, 587, 562, 512, 512, 512, 512},
    {F, F, 837, 812, 787, 762, 737, 712, 687, 662, 637, 612, 562, 512, 512, 512},
    {F, F, F, F, 837, 812, 787, 762, 737, 712, 687, 662, 612, 562, 512, 512},
    {F, F, F, F, F, F, 837, 812, 787, 762, 737, 712, 662, 612, 562, 512},
    {F, F, F, F, F, F, F, F, 837, 812, 787, 762, 712, 662, 612, 562},
    {F, F, F, F, F, F, F, F, F, F, 837, 812, 762, 712, 662, 612},
    {F, F, F, F, F, F, F, F, F, F, F, F, 812, 762, 712, 662},
    {F, F, F, F, F, F, F, F, F, F, F, F, F, 812, 762, 712},
    {F, F, F, F, F, F, F, F, F, F, F, F, F, F, 812, 762},
};

struct np_state {
    UB initialised;
    // Borrowed, not copied: a caller's table must stay valid until the last execute that uses it.
    const UH *flash;                        // the current table (the default at start)
    UH work[NP_FLASH_TABLE_SIZE];           // the working copy execute builds from
    // Held as 32-bit addresses, 0 while unallocated, in the order of bin_size.
    UW bin[2];                              // curves, 3-D table
};
np_state g;
// The DSP is given the address of this very block, so each change by the CPU is followed by a
// cache clean.
alignas(32) UB g_cfg[ds::NP_SIZE + 20];

const UW bin_size[2] = {ds::NP_CURVE_SIZE, ds::NP_CUBE_SIZE};

// Writes cached data back to memory, where the DSP reads it. Null is accepted because an
// unallocated bin has address 0.
void clean(const void *p, UW n)
{
    if (p) cache_clean_d_range(p, n);
}
UB *at(UW a) { return reinterpret_cast<UB *>(uintptr_t(a)); }
UW addr_of(const void *p) { return UW(uintptr_t(p)); }

// The 352-knot identity curve: each knot adds a step chosen by the one before.
void build_curves(UB *c)
{
    UW v = 0, knots[352];
    for (int i = 0; i < 352; i++) {
        knots[i] = v;
        // The steps widen with the value. Knot 288 is 2048; its step of 31 gives 2079, and steps
        // of 32 from there put the last knot, 351, at 4063, so the values fit twelve bits.
        const UW step = v < 64 ? 1 : v < 128 ? 2 : v <= 255 ? 4 : v < 1024 ? 8 : v < 2048 ? 16 : v == 2048 ? 31 : v < 4064 ? 32 : 0;
        v += step;
    }
    for (int i = 0; i < 176; i++) {
        const UW even = knots[2 * i] > 4095 ? 4095 : knots[2 * i], odd = knots[2 * i + 1] > 4095 ? 4095 : knots[2 * i + 1];
        // Two knots per word, the even one in bits 0-11 and the odd one in bits 12-23: knots 0 and
        // 1 give 0x1000.
        wr_le32(c + 4 * i, even | odd << 12);
    }
    // Three equal curves of 176 words (704 bytes) start 768 bytes apart; the 64 bytes after each
    // of the first two keep the zeros from init.
    memcpy(c + 768, c, 704);
    memcpy(c + 1536, c, 704);
}

}  // namespace

extern "C" const UH *img_np_iso_default_flash_table(void) { return &default_rows[0][0]; }
extern "C" UB *img_np_iso_config(void) { return g_cfg; }

// May be called again: bins already held are kept and missing ones retried, but the sizes, flags
// and flash table go back to their defaults. A failed allocation still returns 0, and execute then
// refuses to run.
extern "C" int img_np_iso_init(void)
{
    const ID pool = mpl_get_id(MPL_IDX_CACHED);
    for (int i = 0; i < 2; i++) {
        if (g.bin[i]) continue;
        // Whole cache lines of their own: the DSP reads every line of a bin.
        void *p = nullptr, *raw = nullptr;
        if (get_mpl_align_buf(&p, &raw, bin_size[i], 32, pool) != 0 || !p) {
            T_RMPL r{};
            ref_mpl(pool, &r);
            log_printf("Error: night portrait bin buffer memory allocation fail. Required %d, available %d", int(bin_size[i]), int(r.fmplsz));
            break;
        }
        // Execute preserves the top two bits of each cube word, so they must start out defined.
        memset(p, 0, bin_size[i]);
        g.bin[i] = addr_of(p);
    }
    memset(g_cfg, 0, ds::NP_SIZE);
    g.flash = &default_rows[0][0];
    g_cfg[2] = 0;   // diag_mode
    g_cfg[3] = 4;   // radius
    wr_le32(g_cfg + ds::NP_CURVES, g.bin[0]);
    wr_le32(g_cfg + ds::NP_CUBE, g.bin[1]);
    if (g.bin[0]) {
        build_curves(at(g.bin[0]));
        clean(at(g.bin[0]), ds::NP_CURVE_SIZE);
    }
    g_cfg[0] = 0, g_cfg[1] = 0;
    wr_le32(g_cfg + ds::NP_SELF, addr_of(g_cfg));
    // Comes after the last write to the block, so that memory holds the complete configuration.
    clean(g_cfg, ds::NP_SIZE);
    g.initialised = 1;
    return 0;
}

// Call after init, which clears these fields. Just the input width and height are taken from s.
extern "C" void img_np_iso_update_size_info(const img_iso_size *s)
{
    if (!s) return;
    wr_le16(g_cfg + ds::NP_WIDTH_IN, s->in_w);
    wr_le16(g_cfg + ds::NP_HEIGHT_IN, s->in_h);
    clean(g_cfg, ds::NP_SIZE);
}

// Turns the current flash table into the 3-D table. Needs init and both bins, else returns -1 with
// the cube untouched.
extern "C" int img_np_iso_execute(void)
{
    if (!g.initialised || !g.bin[0] || !g.bin[1]) {
        log_printf("img_np_iso_execute(): %s", g.initialised ? "a bin is missing" : "not initialised");
        return -1;
    }
    // Copies NP_FLASH_TABLE_SIZE entries whichever table is set, so a caller's table must be at
    // least that long.
    memcpy(g.work, g.flash, sizeof g.work);
    UB *cube = at(g.bin[1]);
    for (UW i = 0; i < 16; i++)
        for (UW j = 0; j < 16; j++) {
            const UW w = g.work[i * 16 + j] & 0x3ffu;
            for (UW k = 0; k < 16; k++) {
                UB *e = cube + 4 * (i * 256 + j * 16 + k);
                // The same ten-bit value goes into all three fields and bits 30-31 are kept: 512
                // gives 0x20080200 when those bits are 0. For i = 1, j = 2, k = 3 the word index
                // is 291, byte offset 1164.
                wr_le32(e, (rd_le32(e) & 0xc0000000u) | w | w << 10 | w << 20);
            }
        }
    // Without this the DSP could read old cube words from memory.
    img_np_iso_clean_cache();
    return 0;
}

// Checks for init but not for the bins, so call it after a successful execute, as the still set-up
// does.
extern "C" int img_np_iso_get_regs_addr(UW *out)
{
    if (!g.initialised) {
        log_printf("Error: Start night_portrait before init IMGDSP library!");
        return -1;
    }
    if (!out) return -1;
    clean(g_cfg, ds::NP_SIZE);
    *out = addr_of(g_cfg);
    return 0;
}

// Takes effect at the next execute; the cube is not rebuilt here.
extern "C" int img_np_iso_set_flash_table(const UH *table)
{
    if (!table) return -1;
    g.flash = table;
    return 0;
}

// Accepts 0 or 1; other values return -1 and leave the configuration unchanged. Init sets it back
// to 0.
extern "C" int img_np_iso_set_flash_on_2nd_pic(UB value)
{
    if (value > 1) return -1;
    g_cfg[1] = value;
    clean(g_cfg, ds::NP_SIZE);
    return 0;
}

extern "C" void img_np_iso_set_debug_step(UB value)
{
    g_cfg[0] = value;
    clean(g_cfg, ds::NP_SIZE);
}

// Reports 0 in every case; out may be null.
extern "C" int img_np_iso_get_debug_info(UW *out)
{
    if (out) *out = 0;
    return 0;
}

extern "C" void img_np_iso_clean_cache(void)
{
    clean(g_cfg, ds::NP_SIZE);
    clean(at(g.bin[0]), ds::NP_CURVE_SIZE);
    clean(at(g.bin[1]), ds::NP_CUBE_SIZE);
}

namespace {

// Failures don't reach the caller, so one bad file doesn't stop the rest of a dump.
void write_file(const char *name, const void *p, UW n)
{
    ff_file *f = ff_fopen(name, "w");
    if (!f) return;   // skipped
    if (ff_fwrite(p, 1, n, f) != n) log_printf("%s: writing %u bytes failed", name, unsigned(n));
    ff_fclose(f);
}

}  // namespace

// Logs the configuration first, so that part comes out even without a card, then writes the bins
// and the debug data. Returns -1 just for a missing card; absent debug data counts as success.
extern "C" int img_np_iso_debug_dump(void)
{
    // Drops the cached copy so that the values printed come from memory, including any the DSP
    // wrote. The setters clean after writing, so their changes are not lost.
    cache_inv_d_range(g_cfg, ds::NP_SIZE);
    const UB *c = g_cfg;
    log_printf("debug_step_id: %d", c[0]);
    log_printf("flash_on_2nd_pic: %d", c[1]);
    log_printf("diag_mode: %d", c[2]);
    log_printf("radius: %d", c[3]);
    log_printf("width_in: %d", int(rd_le16(c + 4)));
    log_printf("height_in: %d", int(rd_le16(c + 6)));
    log_printf("cc_reg_alpha: 0x%x", unsigned(rd_le32(c + 8)));
    log_printf("cc_3d_alpha: 0x%x", unsigned(rd_le32(c + 12)));
    log_printf("debug_config_addr: 0x%x", unsigned(rd_le32(c + 20)));
    for (int k = 0; k < 2; k++) {
        log_printf("debug_addr[%d]: 0x%x", k, unsigned(rd_le32(c + 24 + 4 * k)));
        log_printf("debug_pitch[%d]: %d", k, int(rd_le16(c + 32 + 2 * k)));
        log_printf("debug_width[%d]: %d", k, int(rd_le16(c + 36 + 2 * k)));
        log_printf("debug_height[%d]: %d", k, int(rd_le16(c + 40 + 2 * k)));
    }
    const char drive = img_util_get_card_drive();
    if (drive == 'z') {
        log_printf("No SD card present. Skip dumpping debug data");
        return -1;
    }
    char name[40];
    for (int n = 1; n <= 2; n++) {
        if (!g.bin[n - 1]) continue;
        snprintf(name, sizeof name, "l:\\bins\\NP%02d.bin", n);
        // The pattern's first character is a placeholder for the card's drive letter.
        name[0] = drive;
        cache_inv_d_range(at(g.bin[n - 1]), bin_size[n - 1]);
        write_file(name, at(g.bin[n - 1]), bin_size[n - 1]);
    }
    const UW dbg = rd_le32(c + ds::NP_DEBUG);
    if (!dbg) {
        log_printf("Ucode debug data not exist");
        return 0;
    }
    auto put = [drive](const char *pattern, UW addr, UW n) {
        char nm[40];
        snprintf(nm, sizeof nm, "%s", pattern);
        nm[0] = drive;
        // A zero address or length writes no file. The top two address bits are set for the read,
        // and no cache invalidate is done here, unlike for the bins.
        if (addr && n) write_file(nm, at(addr | 0xc0000000u), n);
    };
    put("l:\\bins\\NP_idsp_0.bin", dbg, ds::NP_DEBUG_SIZE);
    // Plane size is height times pitch, not width. The cast makes the product unsigned, as two
    // large 16-bit values would overflow an int.
    put("l:\\bins\\NP_dbg.y", rd_le32(c + 24), UW(rd_le16(c + 40)) * rd_le16(c + 32));
    put("l:\\bins\\NP_dbg.uv", rd_le32(c + 28), UW(rd_le16(c + 42)) * rd_le16(c + 34));
    return 0;
}
