// The vignette middleware's calibration dump: the four map tables raw and as text, and an info
// file, on the active card.
#include <stdio.h>
#include <string.h>

#include <core/print.h>
#include <mwsys/syscmd.h>
#include <mwsys/syscmd_codes.h>
#include <storage/ff.h>
#include <storage/scardmgr.h>
#include <zq4/byteorder.h>

#include "imgvig/vignette.h"
#include "vig_internal.h"

namespace {

// File stems in the order red, blue, green-even, green-odd, then the info file.
const char *const stems[5] = {"D:\\vigcal_gain_R_", "D:\\vigcal_gain_B_", "D:\\vigcal_gain_Ge_", "D:\\vigcal_gain_Go_",
                              "D:\\vigcal_info_"};
// Maps the file order to the channel index of the map tables (0 red, 1 green-even, 2 green-odd, 3
// blue), so k = 1 writes table 3 under the blue stem.
const int stem_channel[4] = {0, 3, 1, 2};

// Number put into the file names. The files of one dump share it, and after vig_calib_reset the
// names start again at 0.
UW dump_counter;

// Collects write errors so that callers can write without checking and take one verdict from
// close(). There is no destructor, so close() must be called, and ok is never set back, so use a
// new object for each file.
struct out_file {
    ff_file *f = nullptr;
    bool ok = true;
    bool open(const char *name)
    {
        f = ff_fopen(name, "w");
        if (!f) log_printf_color(COLOR_RED, "VIGCAL MW: cannot open %s", name);
        return f != nullptr;
    }
    void put(const void *p, UW n)
    {
        if (f && ff_fwrite(p, 1, n, f) != n) ok = false;
    }
    // The format takes one int, and the finished line must stay below 64 characters because
    // snprintf returns the length it wanted, not the length stored. The longest line here needs
    // 42.
    void text(const char *fmt, int v)
    {
        char s[64];
        const int n = snprintf(s, sizeof s, fmt, v);
        if (n > 0) put(s, UW(n));
    }
    // Also returns -1 when the open failed, so the caller needs no separate error path.
    int close()
    {
        if (!f) return -1;
        const int r = ff_fclose(f);
        f = nullptr;
        if (r != 0 || !ok) {
            log_printf_color(COLOR_RED, "VIGCAL MW: writing the dump failed");
            return -1;
        }
        return 0;
    }
};

// Stem 1, drive E, counter 2 and ".bin" give E:\vigcal_gain_B_2.bin; the drive letter overwrites
// the stem's first character.
void name_of(char *out, size_t len, int stem, char drive, const char *ext)
{
    snprintf(out, len, "%s%u%s", stems[stem], unsigned(dump_counter), ext);
    out[0] = drive;
}

}  // namespace

// Flag bit 0 asks for raw tables, bit 1 for text tables and bit 2 for the info file. A failed file
// makes the result -1 but the others are still written. The lock is held throughout, so a load
// cannot change the maps between two files.
extern "C" int img_vignette_save_calib(const vig_calib_rec *rec)
{
    if (!rec) return -1;
    if (vig_lock() < 0) return -1;
    const int slot = VQP_system_cmd(MW_SYS_ACTIVE_SLOT_GET, 0, 0);
    scardmgr_slot_info info{};
    char drive = 'D';
    if (slot >= 0 && scardmgr_get_slot_info(slot, &info) == 0 && info.letter != '\0') drive = info.letter;
    log_printf_color(COLOR_MAGENTA, "VIGCAL MW: SD drive letter: %c", drive);
    int r = 0;
    char name[64];
    for (int k = 0; k < 4; k++) {
        // Map set 0 is dumped, the one load modes 0 and 1 fill; the gains of load mode 2 are in
        // set 1.
        const UH *t = img_vignette_map_table(0, stem_channel[k]);
        if (rec->flags & 1u) {
            out_file f;
            name_of(name, sizeof name, k, drive, ".bin");
            if (f.open(name)) {
                UB buf[2 * VIG_MAP_TABLE];
                // Stored byte by byte as little-endian, whatever the CPU's own order.
                for (int i = 0; i < VIG_MAP_TABLE; i++) wr_le16(buf + 2 * i, t[i]);
                f.put(buf, sizeof buf);
            }
            if (f.close() < 0) r = -1;
        }
        if (rec->flags & 2u) {
            out_file f;
            name_of(name, sizeof name, k, drive, ".txt");
            if (f.open(name)) {
                for (int row = 0; row < VIG_MAP_H; row++) {
                    // A 16-bit gain takes at most five digits and a tab, so seven characters per
                    // column leave room for the newline. The line is written by length, without
                    // its terminator.
                    char line[VIG_MAP_W * 7 + 2];
                    size_t n = 0;
                    for (int c = 0; c < VIG_MAP_W; c++)
                        n += size_t(snprintf(line + n, sizeof line - n, "%d\t", t[row * VIG_MAP_W + c]));
                    line[n++] = '\n';
                    f.put(line, UW(n));
                }
            }
            if (f.close() < 0) r = -1;
        }
    }
    if (rec->flags & 4u) {
        out_file f;
        name_of(name, sizeof name, 4, drive, ".txt");
        if (f.open(name)) {
            const vig_geo g = vig_mw_cal_geo();
            f.text("Vignette geometry startX: %d\n", int(g.start_x));
            f.text("Vignette geometry startY: %d\n", int(g.start_y));
            f.text("Vignette geometry width: %d\n", int(g.width));
            f.text("Vignette geometry height: %d\n", int(g.height));
            f.text("Vignette geometry downsample: %d\n", int(g.decim));
            f.text("Vignette gain shift: %d\n", vig_mw_gain_shift());
            f.text("Vignette compensate ratio: %d\n", rec->compensate_ratio);
            f.text("Vignette max_min_ratio: %d\n", rec->max_min_ratio);
            f.text("Vignette calibration blc R: %d\n", rec->blc[0]);
            f.text("Vignette calibration blc Gr: %d\n", rec->blc[1]);
            f.text("Vignette calibration blc Gb: %d\n", rec->blc[2]);
            f.text("Vignette calibration blc B: %d\n", rec->blc[3]);
        }
        if (f.close() < 0) r = -1;
    }
    // Advances after a failed dump too, so the next one gets fresh names.
    dump_counter++;
    vig_unlock();
    return r;
}

extern "C" void vig_calib_reset(void) { dump_counter = 0; }
