// The chains' card dumps ("bins", "qv_bins") and the high-ISO restore from "rst_bins".
#include <stdio.h>
#include <string.h>

#include <arch/cache.h>
#include <core/heap.h>
#include <core/print.h>
#include <storage/ff.h>
#include <storage/scardmgr.h>
#include <zq4/byteorder.h>

#include "idsp/idsp_dump.h"

#include "iso_internal.h"

namespace ds = dsp_still;
using ds::chain;

// Writes a chain's parameter block and bins to the card, prints the block's fields to the log, and
// for the high chain loads such a set back into memory. Dumps go through one routine that takes
// the block and bin table from the chain code, checks the ISO selection, prints, then writes
// numbered files. The restore reads files of the same names from another directory, into two areas
// kept between calls, and patches the block's addresses to point there. Both paths ask for the
// drive letter first, where 'z' means that no usable card is present.
extern "C" char img_util_get_card_drive(void)
{
    const int drive = ff_get_cur_drive();
    scardmgr_slot_info info{};
    // The drive number is tested first, so the slot is queried only for a current drive; an empty
    // letter also counts as no card.
    if (drive < 0 || scardmgr_get_slot_info(drive, &info) != 0 || !info.letter) return 'z';
    // A slot with a letter still gives 'z' when its file-system type cannot be had, so callers
    // need only the one test.
    if (ff_get_fs_type(drive) < 0) return 'z';
    return info.letter;
}

namespace {

// A file of `n` bytes from `p`: 0, -1 when it cannot be opened, -2 when writing failed.
int write_file(const char *name, const void *p, UW n)
{
    ff_file *f = ff_fopen(name, "w");
    if (!f) return -1;
    // With n = 0 nothing is written and p may be null: the result is an empty file and 0.
    const UW put = n ? ff_fwrite(p, 1, n, f) : 0;
    // The close comes before the check, so the handle is released after a short write too, and a
    // failing close counts as a failed write.
    const int closed = ff_fclose(f);
    if (put != n || closed != 0) {
        log_printf("%s: writing %u bytes failed", name, unsigned(n));
        return -2;
    }
    return 0;
}

// The pattern's first character is only a placeholder that the real drive letter replaces: pattern
// "e:\bins\L%02d.bin" with i = 7 on drive d gives "d:\bins\L07.bin". The pattern must hold exactly
// one integer conversion.
void named(char *out, size_t len, const char *pattern, char drive, int i)
{
    snprintf(out, len, pattern, i);
    out[0] = drive;
}

// The block's sizes, enable word, debug step and addresses.
void print_header(chain c, const UB *b)
{
    // The enable word and the tail lie at offsets that depend on the chain, so c must be the chain
    // that filled the block.
    log_printf("raw_width = %u, raw_height = %u, debug_step = %u, enable = 0x%08x", unsigned(rd_le16(b + ds::OFF_IN_W)),
               unsigned(rd_le16(b + ds::OFF_IN_H)), unsigned(rd_le16(b + ds::OFF_DEBUG_STEP)), unsigned(rd_le32(b + ds::enable_offset(c))));
    log_printf("chroma_radius = %u, self = 0x%08x, qv_addr = 0x%08x, qv_src = %ux%u, debug_addr = 0x%08x",
               unsigned(b[ds::tail(c) + ds::TAIL_RADIUS]), unsigned(rd_le32(b + ds::tail(c) + ds::TAIL_SELF)),
               unsigned(rd_le32(b + ds::tail(c) + ds::TAIL_QV)), unsigned(rd_le16(b + ds::tail(c) + ds::TAIL_QV_W)),
               unsigned(rd_le16(b + ds::tail(c) + ds::TAIL_QV_H)), unsigned(rd_le32(b + ds::tail(c) + ds::TAIL_DEBUG)));
}

// A CFA noise image of the block (it carries no GbGr fields: they print as 0).
void print_cfa(const UB *b, UW at)
{
    UB img[IDSP_DUMP_CFA_NOISE_SIZE] = {};
    memcpy(img, b + at, 28);
    img_dump_cfa_noise("cfa_noise", img);
}

// The low and mid blocks: sizes, debug, warp and CA warp control, the colour tables, the gains,
// the noise filters and (mid) the level controls.
void print_low_mid(chain c, const UB *b)
{
    const iso::image_places p = iso::places(c);
    print_header(c, b);
    log_printf("out_width = %u, out_height = %u, chroma_extent = %u %u", unsigned(rd_le16(b + ds::OFF_OUT_W)),
               unsigned(rd_le16(b + ds::OFF_OUT_H)), unsigned(rd_le16(b + ds::OFF_EXT_W)), unsigned(rd_le16(b + ds::OFF_EXT_H)));
    log_printf("ca_warp_control = 0x%x, warp_control = 0x%x", unsigned(rd_le32(b + p.ca_warp)), unsigned(rd_le32(b + p.warp)));
    // The bin address list starts with the register, 3-D and tone tables, the order colour_role()
    // uses for the low and mid chains.
    log_printf("cc_in_table_addr = 0x%08x, cc_3d_table_addr = 0x%08x, cc_out_table_addr = 0x%08x", unsigned(rd_le32(b + ds::bins_offset(c))),
               unsigned(rd_le32(b + ds::bins_offset(c) + 4)), unsigned(rd_le32(b + ds::bins_offset(c) + 8)));
    // The gains start 4 bytes in, after the image's command code; the defaults set each to 65536.
    log_printf("rgb_gain = %u %u %u %u", unsigned(rd_le32(b + p.rgb_gain + 4)), unsigned(rd_le32(b + p.rgb_gain + 8)),
               unsigned(rd_le32(b + p.rgb_gain + 12)), unsigned(rd_le32(b + p.rgb_gain + 16)));
    print_cfa(b, p.cfa);
    img_dump_chroma_noise("chroma_noise", b + p.chroma);
    if (c == ds::MID) {
        img_dump_level_control("level_0", b + p.level[0]);
        img_dump_level_control("level_1", b + p.level[1]);
    }
}

}  // namespace

extern "C" void img_dump_low_iso_params(const UB *block)
{
    if (block) print_low_mid(ds::LOW, block);
}

extern "C" void img_dump_mid_iso_params(const UB *block)
{
    if (block) print_low_mid(ds::MID, block);
}

// The high block: the level control, the warp control, the sizes and processing window, the
// black level, the RGB-to-YUV values and the CFA noise values.
extern "C" void img_dump_high_iso_params(const UB *b)
{
    if (!b) return;
    const iso::image_places p = iso::places(ds::HIGH);
    log_printf("-----   Dump HighISO Params Begin   ------");
    print_header(ds::HIGH, b);
    img_dump_level_control("level", b + p.h_level);
    log_printf("warp_control = 0x%x", unsigned(rd_le32(b + p.h_warp)));
    log_printf("main_width = %u, main_height = %u, window = %ux%u, block_window = %ux%u", unsigned(rd_le16(b + ds::OFF_H_OUT_W)),
               unsigned(rd_le16(b + ds::OFF_H_OUT_H)), unsigned(rd_le16(b + ds::OFF_H_WIN_W)), unsigned(rd_le16(b + ds::OFF_H_WIN_H)),
               unsigned(rd_le16(b + ds::OFF_H_BLK_W)), unsigned(rd_le16(b + ds::OFF_H_BLK_H)));
    log_printf("black_level = %d %d %d %d", int(rd_le32(b + p.blc + 4)), int(rd_le32(b + p.blc + 8)), int(rd_le32(b + p.blc + 12)),
               int(rd_le32(b + p.blc + 16)));
    char line[128];
    int n = snprintf(line, sizeof line, "rgb_to_yuv =");
    // The values are stored as 16-bit words and need the cast to H for their sign: the default
    // -173 is stored as 65363. The longest line is 12 + 9 x 7 = 75 characters, so n stays inside
    // the buffer.
    for (int i = 0; i < 9; i++) n += snprintf(line + n, sizeof line - n, " %d", int(H(rd_le16(b + p.y2r + 2 * i))));
    log_printf("%s", line);
    print_cfa(b, p.h_cfa);
    log_printf("-----   Dump HighISO Params End   ------");
}

namespace {

int dump(chain c, UW view, const char *fn)
{
    log_printf(view ? "=====   QUICK VIEW   =====" : "=====   FULL VIEW   =====");
    // The chains share each view's block, so a block filled by another chain would be read with
    // the wrong offsets.
    if (!iso::selected(c, view, fn)) return -1;
    UB *b = iso::block(view);
    // Drops the cached copy so that the CPU reads what is in memory. The chain steps clean the
    // block after writing it, which is why no CPU write is lost here.
    cache_inv_d_range(b, ds::block_size[c]);
    if (c == ds::HIGH) img_dump_high_iso_params(b);
    else if (c == ds::MID) img_dump_mid_iso_params(b);
    else img_dump_low_iso_params(b);
    const char drive = img_util_get_card_drive();
    // The parameters are already in the log by now; only the files are skipped, though the result
    // is still -1.
    if (drive == 'z') {
        log_printf("No SD card present. Skip dumpping debug data");
        return -1;
    }
    const bool high = c == ds::HIGH;
    const char *dir = view ? "e:\\qv_bins" : "e:\\bins";
    // The low quick view does not create its directory: unless it exists, the first bin fails to
    // open and ends the dump.
    if (!(c == ds::LOW && view)) {
        char d[16];
        snprintf(d, sizeof d, "%s", dir);
        d[0] = drive;
        ff_mkdir(d);
    }
    char pattern[40];
    // The doubled percent sign survives this call as "%02d", which named() then fills with the bin
    // number.
    if (high) snprintf(pattern, sizeof pattern, "l:\\%s\\dump%%02d.bin", view ? "qv_bins" : "bins");
    else snprintf(pattern, sizeof pattern, "e:\\%s\\%c%%02d.bin", view ? "qv_bins" : "bins", iso::chains[c].letter);
    // Each view dumps its own bins (the high quick view has four, not the full view's 64).
    const iso::bin_table t = iso::table(c, view);
    char name[64];
    for (UW i = 0; i < t.count; i++) {
        named(name, sizeof name, pattern, drive, int(i));
        const UB *p = iso::at(t.e[i].addr);
        if (p) cache_inv_d_range(p, t.e[i].size);
        // A bin without memory still gets an empty file, so the file number stays equal to the bin
        // index.
        const int r = p ? write_file(name, p, t.e[i].size) : write_file(name, nullptr, 0);
        // Only a failed open ends the dump. A failed write (-2) has been logged by write_file()
        // and the loop goes on, so a return of 0 does not prove that each file is complete.
        if (r == -1) {
            log_printf(view && !high ? "No qv bins directory. Skip dumpping debug data" : "No bins directory. Skip dumpping debug data");
            return -1;
        }
    }
    // Zero means no debug output, and for the high chain 0xdeadbeef does too. Otherwise the top
    // two address bits are set for the read: 0x01234000 becomes 0xc1234000.
    const UW dbg = rd_le32(b + ds::tail(c) + ds::TAIL_DEBUG);
    if (!dbg || (high && dbg == 0xdeadbeefu)) {
        if (!high) log_printf("Ucode debug data not exist");
    } else {
        // The bin loop is done, so the pattern buffer is reused for a finished file name.
        snprintf(pattern, sizeof pattern, "e:\\%s\\%c_idsp_0.bin", view ? "qv_bins" : "bins", iso::chains[c].letter);
        pattern[0] = drive;
        // The DSP wrote it: read through the uncached view.
        if (write_file(pattern, iso::at(dbg | 0xc0000000u), ds::debug_size[c]) == -1 && high)
            log_printf("No bins directory. Skip dumpping fn_idsp_dump data");
    }
    // The block is saved as well because the restore needs it beside the bins; its addresses are
    // those of this run and are replaced on loading.
    if (high) {
        log_printf("========> dump hiso config");
        snprintf(name, sizeof name, "l:\\%s\\hisocfg.bin", view ? "qv_bins" : "bins");
        name[0] = drive;
        write_file(name, b, ds::block_size[c]);
        log_printf("========> dump hiso config done");
    }
    return 0;
}

// The restore's two areas, reserved once.
UB *g_rst_cfg, *g_rst_bins;

// A file read whole into `p`: 0, or -1 (cannot open, or its size is not `n`).
int read_exact(const char *name, void *p, UW n)
{
    ff_file *f = ff_fopen(name, "r");
    if (!f) return -1;
    ff_stat st{};
    // The size is compared before anything is read, so a file of another length leaves the area
    // untouched.
    const bool sized = ff_fstat_by_handle(f, &st) == 0 && st.size == n;
    const UW got = sized ? ff_fread(p, 1, n, f) : 0;
    ff_fclose(f);
    if (!sized) {
        log_printf("%s: not %u bytes. Skip restoring hiso data", name, unsigned(n));
        return -1;
    }
    // A short read also gives -1, without a message of its own and with the area partly
    // overwritten.
    return got == n ? 0 : -1;
}

// Hands out the area kept in `area`, allocating it on the first call only. The size is not
// compared with that of an existing area, so each area must be asked for with the same size every
// time. `fail` needs a %d for the size, `existing` a %x for the address.
UB *reserve(UW size, const char *fail, const char *existing, UB *&area)
{
    if (area) {
        log_printf(existing, unsigned(iso::addr_of(area)));
        return area;
    }
    void *al = nullptr, *raw = nullptr;
    // The size is rounded up to whole 32-byte lines, 100 to 128 for example, so cache operations
    // on the area touch no neighbour.
    if (get_mpl_align_buf(&al, &raw, (size + 31u) & ~31u, 32, mpl_get_id(MPL_IDX_CACHED)) != 0 || !al) {
        // `area` stays null, so a later call tries again.
        log_printf(fail, int(size));
        return nullptr;
    }
    area = static_cast<UB *>(al);
    return area;
}

}  // namespace

extern "C" int img_low_iso_debug_dump(void) { return dump(ds::LOW, 0, "img_low_iso_debug_dump"); }
extern "C" int img_low_iso_qv_debug_dump(void) { return dump(ds::LOW, 1, "img_low_iso_qv_debug_dump"); }
extern "C" int img_mid_iso_debug_dump(void) { return dump(ds::MID, 0, "img_mid_iso_debug_dump"); }
extern "C" int img_mid_iso_qv_debug_dump(void) { return dump(ds::MID, 1, "img_mid_iso_qv_debug_dump"); }
extern "C" int img_high_iso_dump_hiso_bins(void) { return dump(ds::HIGH, 0, "img_high_iso_dump_hiso_bins"); }
extern "C" int img_high_iso_qv_dump_hiso_bins(void) { return dump(ds::HIGH, 1, "img_high_iso_qv_dump_hiso_bins"); }

// Loads the block and the full view's bins and gives the block's address in *out, which is written
// only on success. Each call reuses the same two areas, so it overwrites what an earlier call
// handed out, even when it then fails midway.
extern "C" int img_high_iso_restore_bins(UW *out)
{
    if (!out) return -1;
    const char drive = img_util_get_card_drive();
    if (drive == 'z') {
        log_printf("No SD card present. Skip dumpping debug data");
        return -1;
    }
    const ds::bin_list bl = ds::bins(ds::HIGH, 0);
    const UW total = ds::bins_total(bl);
    UB *cfg = reserve(ds::block_size[ds::HIGH], "=========> cannot get mpl for config, size %d", "Use existing hiso mpl 0x%x", g_rst_cfg);
    if (!cfg) return -1;
    UB *bins = reserve(total, "=========> cannot get mpl for bin, size %d", "Use existing bin mpl 0x%x", g_rst_bins);
    if (!bins) return -1;
    char name[64];
    snprintf(name, sizeof name, "e:\\rst_bins\\hisocfg.bin");
    name[0] = drive;
    if (read_exact(name, cfg, ds::block_size[ds::HIGH]) != 0) {
        log_printf("No bins directory. Skip restoring hiso config data");
        return -1;
    }
    // The bins are packed back to back without padding: after bins of 256 and 528 bytes the next
    // starts at 784.
    UW off = 0;
    for (UW i = 0; i < bl.count; i++) {
        named(name, sizeof name, "e:\\rst_bins\\dump%02d.bin", drive, int(i));
        if (read_exact(name, bins + off, bl.size[i]) != 0) {
            log_printf("Cannot restore %s", name);
            return -1;
        }
        off += bl.size[i];
    }
    // The restored block points at the restored bins and at itself; the quick-view block and the
    // debug output of the run that wrote it are not this board's.
    off = 0;
    // This walk must add up the same sizes in the same order as the loading loop, or the addresses
    // would miss their bins.
    for (UW i = 0; i < bl.count; i++) {
        wr_le32(cfg + ds::bins_offset(ds::HIGH) + 4 * i, iso::addr_of(bins + off));
        off += bl.size[i];
    }
    wr_le32(cfg + ds::tail(ds::HIGH) + ds::TAIL_SELF, iso::addr_of(cfg));
    wr_le32(cfg + ds::tail(ds::HIGH) + ds::TAIL_QV, 0);
    wr_le32(cfg + ds::tail(ds::HIGH) + ds::TAIL_DEBUG, 0);
    // The cleans come after the last patch, so memory holds the new addresses and bins before the
    // caller gets the block's address.
    cache_clean_d_range(cfg, ds::block_size[ds::HIGH]);
    cache_clean_d_range(bins, total);
    *out = iso::addr_of(cfg);
    return 0;
}
