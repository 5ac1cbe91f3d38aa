// "t is2" options on the still processing chains and the card: -lowiso, -midiso, -highiso and
// -np drive the ISO chains' dump, execute and debug entries; -rmdcim empties the card's DCIM
// folder (a bench command: it asks for no confirmation) and has the file management re-scan it.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "aaa/aaa3a.h"
#include "aaa/is2.h"
#include "core/heap_buf.h"
#include "core/print.h"
#include "dsp/aaa_stat.h"
#include "dsp/cmd_edit.h"
#include "dsp/iav_imgproc.h"
#include "dmf/dmf_dcf.h"
#include "imgstill/hdr.h"
#include "imgstill/iso_chain.h"
#include "imgstill/np_iso.h"
#include "mw/dmf.h"
#include "mwsys/adv_shot_ops.h"
#include "mwsys/syscmd.h"
#include "mwsys/syscmd_codes.h"
#include "storage/ff.h"
#include "zq4/byteorder.h"
#include "zq4/dsp_ucode.h"
#include "t_is2.h"
#include "t_is2_still.h"

namespace {

const char *word(int argc, char **argv, int i) { return i < argc && argv[i] ? argv[i] : ""; }

int usage(zelqsh_env *env, const char *text, const char *name)
{
    zelqsh_printf(env, text, name, name, name, name, name, name);
    return -1;
}

const char ISO_USAGE[] =
    "Usage: t %s %s dump : dump the chain's blocks to the card\n"
    "       t %s %s exec : execute the chain\n"
    "       t %s %s debug [step] : set the chain's debug step\n";

const char HISO_USAGE[] =
    "Usage: t %s -highiso dump : dump the high ISO bins to the card\n"
    "       t %s -highiso exec : execute the chain after the white balance\n"
    "       t %s -highiso debug [mode_maj] : set the debug step\n"
    "       t %s -highiso rst : restore the bins from the card\n";

const char NP_USAGE[] =
    "Usage: t %s -np dump : dump the night portrait blocks to the card\n"
    "       t %s -np exec : execute the night portrait chain\n"
    "       t %s -np debug [step] : set the debug step\n"
    "       t %s -np table [file] : load the flash / no-flash table (512 bytes)\n"
    "       t %s -np size [width_in] [height_in] : set the input size\n";

const char RMDCIM_USAGE[] =
    "Usage: t %s -rmdcim \n"
    "       deletes every file of the card's DCIM folder at once, without asking\n";

int iso_usage(zelqsh_env *env, char **argv)
{
    zelqsh_printf(env, ISO_USAGE, argv[0], argv[1], argv[0], argv[1], argv[0], argv[1]);
    return -1;
}

}  // namespace

int test_is2_iso(zelqsh_env *env, int argc, char **argv)
{
    ff_set_code_mode(0);
    const bool low = !strcmp(argv[1], "-lowiso");
    const char *s = word(argc, argv, 2);
    if (!strcmp(s, "dump")) return low ? img_low_iso_debug_dump() : img_mid_iso_debug_dump();
    if (!strcmp(s, "exec")) return low ? img_low_iso_execute() : img_mid_iso_execute();
    if (!strcmp(s, "debug")) {
        const UH step = UH(atoi(word(argc, argv, 3)));
        if (low) img_low_iso_set_debug_step(step);
        else img_mid_iso_set_debug_step(step);
        return 0;
    }
    return iso_usage(env, argv);
}

int test_is2_highiso(zelqsh_env *env, int argc, char **argv)
{
    ff_set_code_mode(0);
    const char *s = word(argc, argv, 2);
    if (!strcmp(s, "dump")) return img_high_iso_dump_hiso_bins();
    if (!strcmp(s, "exec")) {
        if (img_high_iso_execute_post_wb() < 0) return -1;
        return high_iso_execute();
    }
    if (!strcmp(s, "debug")) {
        img_high_iso_set_debug_step(UH(atoi(word(argc, argv, 3))));
        return 0;
    }
    if (!strcmp(s, "rst")) {
        UW addr = 0;
        const int rc = img_high_iso_restore_bins(&addr);
        log_printf("hiso addr 0x%x", unsigned(addr));
        return rc;
    }
    return usage(env, HISO_USAGE, argv[0]);
}

int test_is2_np(zelqsh_env *env, int argc, char **argv)
{
    ff_set_code_mode(0);
    const char *s = word(argc, argv, 2);
    if (!strcmp(s, "dump")) return img_np_iso_debug_dump();
    if (!strcmp(s, "exec")) return img_np_iso_execute();
    if (!strcmp(s, "debug")) {
        img_np_iso_set_debug_step(UB(atoi(word(argc, argv, 3))));
        return 0;
    }
    if (!strcmp(s, "table") && argc >= 4) {
        log_printf("load flash no flash bin from %s", argv[3]);
        ff_file *f = ff_fopen(argv[3], "rb");
        if (!f) {
            log_printf("%s() %d, call ff_fopen(%s) Fail", "test_is2_np", __LINE__, argv[3]);
            return -1;
        }
        static UH table[256];
        const UW got = ff_fread(table, 1, sizeof table, f);
        ff_fclose(f);
        if (got != sizeof table) {
            log_printf("%s: %u bytes, the table is %u", argv[3], unsigned(got), unsigned(sizeof table));
            return -1;
        }
        return img_np_iso_set_flash_table(table);
    }
    if (!strcmp(s, "size") && argc >= 5) {
        img_iso_size z{};
        z.in_w = UH(atoi(argv[3]));
        z.in_h = UH(atoi(argv[4]));
        img_np_iso_update_size_info(&z);
        return 0;
    }
    return usage(env, NP_USAGE, argv[0]);
}

int test_is2_rmdcim(zelqsh_env *env, int argc, char **argv)
{
    if (argc > 2) return usage(env, RMDCIM_USAGE, argv[0]);
    char drive = img_util_get_card_drive();
    if (drive >= 'A' && drive <= 'Z') drive = char(drive - 'A' + 'a');
    if (drive == 'z') {
        log_printf("No SD card present. Skip dumpping debug data");
        return -1;
    }
    char pattern[] = "e:\\dcim\\*";
    pattern[0] = drive;
    const int rc = ff_delete_matching(pattern);
    log_printf(rc == 0 ? "Clean all files in DCIM" : "Can't clean all files in DCIM");
    dly_tsk(1000);
    const int slot = VQP_system_cmd(MW_SYS_ACTIVE_SLOT_GET, 0, 0);
    if (slot >= 0) {
        uint32_t id[2] = {uint32_t(slot), 0};
        static char name[3];
        snprintf(name, sizeof name, "%c:", char(drive - 'a' + 'A'));
        mw_dmf_cmd(MW_DMF_REFRESH, id, reinterpret_cast<uint32_t *>(name));
    }
    return rc == 0 ? 0 : -1;
}

// ---- IDSP debug, update and evaluate ----

namespace {

// A decimal word, or "0x" / "0X" then hexadecimal digits: false for anything else.
bool read_param(const char *s, UW *out)
{
    if (!*s) return false;
    const bool hex = s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
    const char *p = hex ? s + 2 : s;
    if (!*p) return false;
    UW v = 0;
    for (; *p; p++) {
        UW d;
        if (*p >= '0' && *p <= '9') d = UW(*p - '0');
        else if (hex && *p >= 'a' && *p <= 'f') d = UW(*p - 'a' + 10);
        else if (hex && *p >= 'A' && *p <= 'F') d = UW(*p - 'A' + 10);
        else return false;
        v = hex ? v << 4 | d : v * 10 + d;
    }
    *out = v;
    return true;
}

// The largest IDSP section file the update takes.
constexpr int64_t IDSP_UPDATE_MAX = 1 << 20;

}  // namespace

int test_is2_idsp_debug(int argc, char **argv)
{
    const UW module = UW(atoi(word(argc, argv, 3)));
    const UW level = UW(atoi(word(argc, argv, 4)));
    const UW mask = UW(atoi(word(argc, argv, 5)));
    return dsp_debug_level_setup(module & 0xff, level & 0xff, mask & 0xff) < 0 ? -1 : 0;
}

int test_is2_idsp_update(int argc, char **argv)
{
    const char *file = word(argc, argv, 3);
    ff_set_code_mode(0);
    ff_file *f = ff_fopen(file, "rb");
    if (!f) {
        log_printf("Can't read the file %s \n", file);
        return -1;
    }
    ff_fseek(f, 0, 2);
    const int64_t size = ff_ftell(f);
    ff_fseek(f, 0, 0);
    if (size <= 0 || size > IDSP_UPDATE_MAX) {
        ff_fclose(f);
        log_printf("%s: %lld bytes is no IDSP section (at most %lld)", file, static_cast<long long>(size),
                   static_cast<long long>(IDSP_UPDATE_MAX));
        return -1;
    }
    heap_buf buf(UW(size), 32, 1);
    if (!buf.p) {
        ff_fclose(f);
        log_printf("%s: no memory for %lld bytes", file, static_cast<long long>(size));
        return -1;
    }
    const UW got = ff_fread(buf.p, 1, UW(size), f);
    ff_fclose(f);
    if (got != UW(size)) {
        log_printf("Can't read the file %s \n", file);
        return -1;
    }
    struct {
        UH section;
        UB mode, table_sel;
        UW addr, size;
    } req{UH(atoi(word(argc, argv, 4))), 255, 255, UW(reinterpret_cast<uintptr_t>(buf.p)), UW(size)};
    const int rc = set_idsp_config(&req);
    dly_tsk(1000);
    return rc < 0 ? -1 : 0;
}

int test_is2_idsp_evaluate(int argc, char **argv)
{
    UW rec[9] = {};
    rec[0] = UW(atoi(word(argc, argv, 3)));
    for (int i = 0; i < 8; i++) {
        UW v = 0;
        if (!read_param(word(argc, argv, 4 + i), &v)) break;
        log_printf("#### %d", int(v));
        rec[1 + i] = v;
    }
    return set_dsp_debug_3(rec) < 0 ? -1 : 0;
}

int test_is2_hdr_debug(int argc, char **argv)
{
    img_hdr_set_debug_step(UW(atoi(word(argc, argv, 3))));
    return 0;
}

// ---- statistics dump ----

namespace {

int write_block(const char *path, const UB *p, UW n)
{
    ff_file *f = ff_fopen(path, "wb");
    if (!f) {
        log_printf("%s() %d, call ff_fopen(%s) Fail", "test_is2_stat_dump", __LINE__, path);
        return -1;
    }
    const UW put = ff_fwrite(p, 1, n, f);
    ff_fclose(f);
    if (put != n) {
        log_printf("%s: %u of %u bytes written", path, unsigned(put), unsigned(n));
        return -1;
    }
    return 0;
}

}  // namespace

int test_is2_stat_dump(const char *rgb_path, const char *cfa_path)
{
    ff_set_code_mode(0);
    if (VQP_sensor_img_cmd(IS2_CMD_AAA_STAT, 0, 0) < 0) {
        log_printf("AAA statistics is not ready!");
        return -1;
    }
    const UB *cfa = nullptr, *rgb = nullptr;
    aaa_get_stat_ptrs(&cfa, &rgb);
    if (!cfa || !rgb) {
        log_printf("AAA statistics is not ready!");
        return -1;
    }
    log_printf("Write RGB statistics to %s", rgb_path);
    if (write_block(rgb_path, rgb, AAA_RGB_SIZE) < 0) return -1;
    log_printf("Write CFA statistics to %s", cfa_path);
    return write_block(cfa_path, cfa, AAA_CFA_SIZE);
}

// ---- statistics shown ----

namespace {

// The last frame's statistics blocks, fetched: false with the message when there are none.
bool fetch_stats(const UB **cfa, const UB **rgb)
{
    *cfa = *rgb = nullptr;
    if (VQP_sensor_img_cmd(IS2_CMD_AAA_STAT, 0, 0) >= 0) aaa_get_stat_ptrs(cfa, rgb);
    if (*cfa && *rgb) return true;
    log_printf("AAA statistics is not ready!");
    return false;
}

UW h16(const UB *hdr, UW off) { return rd_le16(hdr + off); }

// cols x rows tiles of `stride` bytes from `at`, field `field` of each (16 bits), as rows.
void print_tiles(zelqsh_env *env, const UB *at, UW cols, UW rows, UW stride, UW field, const char *fmt)
{
    for (UW r = 0; r < rows; r++) {
        for (UW c = 0; c < cols; c++) zelqsh_printf(env, fmt, int(rd_le16(at + (r * cols + c) * stride + field)));
        zelqsh_printf(env, "\n");
    }
}

// Tile grids larger than the table space of an entry are not printed.
bool fits(UW cols, UW rows, UW stride, UW table_at, UW table_end)
{
    return UW(cols) * rows * stride <= table_end - table_at;
}

void print_hist(zelqsh_env *env, const char *title, const UB *h)
{
    zelqsh_printf(env, "%s", title);
    static const char *const names[4] = {"---  Y Histogram   ---\n", "---  R Histogram   ---\n",
                                         "---  G Histogram   ---\n", "---  B Histogram   ---\n"};
    static const UW banks[4] = {DSP_AAA_HIST_Y, DSP_AAA_HIST_R, DSP_AAA_HIST_G, DSP_AAA_HIST_B};
    for (int k = 0; k < 4; k++) {
        zelqsh_printf(env, "%s", names[k]);
        const UB *b = h + banks[k] * DSP_AAA_HIST_BANK;
        for (UW i = 0; i < 64; i++) {
            zelqsh_printf(env, "%12d ", int(rd_le32(b + 4 * i)));
            if (i % 8 == 7) zelqsh_printf(env, "\n");
        }
    }
}

// An AF table (tiles of luma sum, FV1, FV2) with its window and luma shift.
void print_af(zelqsh_env *env, const char *kind, const UB *hdr, const UB *tiles, UW cols, UW rows)
{
    zelqsh_printf(env, "Current %s AF statistics (tile_num_col: %d, tile_num_row: %d)\n", kind, int(cols), int(rows));
    zelqsh_printf(env, "---  FV1 statistics   ---\n");
    print_tiles(env, tiles, cols, rows, 6, 2, "%6d ");
    zelqsh_printf(env, "---  FV2 statistics   ---\n");
    print_tiles(env, tiles, cols, rows, 6, 4, "%6d ");
    zelqsh_printf(env, "---  Y statistics   ---\n");
    print_tiles(env, tiles, cols, rows, 6, 0, "%6d ");
    zelqsh_printf(env, "Current %s AF tile_col_start: %d tile_row_start: %d tile_width: %d tile_height: %d\n", kind,
                  int(h16(hdr, DSP_AAA_HDR_AF_WINDOW)), int(h16(hdr, DSP_AAA_HDR_AF_WINDOW + 2)),
                  int(h16(hdr, DSP_AAA_HDR_AF_WINDOW + 4)), int(h16(hdr, DSP_AAA_HDR_AF_WINDOW + 6)));
    zelqsh_printf(env, "Current %s AF Y shift: %d\n\n", kind, int(h16(hdr, DSP_AAA_HDR_AF_SHIFT)));
}

}  // namespace

int test_is2_stat_show(zelqsh_env *env, const char *which)
{
    const UB *cfa = nullptr, *rgb = nullptr;
    if (strcmp(which, "ae") && strcmp(which, "awb") && strcmp(which, "af") && strcmp(which, "hist")) {
        log_printf("Unknown statistics %s: ae, awb, af or hist", which);
        return -1;
    }
    if (!fetch_stats(&cfa, &rgb)) return -1;
    if (!strcmp(which, "ae")) {
        const UW cols = h16(cfa, DSP_AAA_HDR_AE_COLS), rows = h16(cfa, DSP_AAA_HDR_AE_ROWS);
        const UW rcols = h16(rgb, DSP_AAA_HDR_AE_COLS), rrows = h16(rgb, DSP_AAA_HDR_AE_ROWS);
        if (!fits(cols, rows, 6, AAA_CFA_AE, AAA_CFA_AF) || !fits(rcols, rrows, 2, AAA_RGB_AE, AAA_RGB_HIST)) {
            log_printf("AE tile grid %u x %u does not fit its table", unsigned(cols), unsigned(rows));
            return -1;
        }
        zelqsh_printf(env, "Current CFA AE statistics (tile_num_col: %d, tile_num_row: %d)\n", int(cols), int(rows));
        print_tiles(env, cfa + AAA_CFA_AE, cols, rows, 6, 0, "%6d ");
        zelqsh_printf(env, "Current CFA AE Count_min\n");
        print_tiles(env, cfa + AAA_CFA_AE, cols, rows, 6, 2, "%6d ");
        zelqsh_printf(env, "Current CFA AE Count_max\n");
        print_tiles(env, cfa + AAA_CFA_AE, cols, rows, 6, 4, "%6d ");
        zelqsh_printf(env, "Current CFA AE tile_col_start: %d tile_row_start: %d tile_width: %d tile_height: %d\n",
                      int(h16(cfa, DSP_AAA_HDR_AE_WINDOW)), int(h16(cfa, DSP_AAA_HDR_AE_WINDOW + 2)),
                      int(h16(cfa, DSP_AAA_HDR_AE_TILE_W)), int(h16(cfa, DSP_AAA_HDR_AE_TILE_H)));
        zelqsh_printf(env, "Current CFA AE lin_Y shift: %d\n\n", int(h16(cfa, DSP_AAA_HDR_CFA_AE_SHIFT)));
        zelqsh_printf(env, "Current RGB AE statistics (tile_num_col: %d, tile_num_row: %d)\n", int(rcols), int(rrows));
        print_tiles(env, rgb + AAA_RGB_AE, rcols, rrows, 2, 0, "%6d ");
        zelqsh_printf(env, "Current RGB AE Y shift: %d\n\n", int(h16(rgb, DSP_AAA_HDR_RGB_AE_SHIFT)));
        return 0;
    }
    if (!strcmp(which, "awb")) {
        const UW cols = h16(cfa, DSP_AAA_HDR_AWB_COLS), rows = h16(cfa, DSP_AAA_HDR_AWB_ROWS);
        if (!fits(cols, rows, 10, AAA_CFA_AWB, AAA_CFA_AE)) {
            log_printf("AWB tile grid %u x %u does not fit its table", unsigned(cols), unsigned(rows));
            return -1;
        }
        zelqsh_printf(env, "Current CFA AWB statistics (tile_num_col: %d, tile_num_row: %d)\n", int(cols), int(rows));
        static const char *const names[5] = {"---  Red statistics   ---\n", "---  Green statistics   ---\n",
                                             "---  Blue statistics   ---\n", "---  Count_min   ---\n",
                                             "---  Count_max   ---\n"};
        for (UW k = 0; k < 5; k++) {
            zelqsh_printf(env, "%s", names[k]);
            print_tiles(env, cfa + AAA_CFA_AWB, cols, rows, 10, 2 * k, "%6d ");
        }
        zelqsh_printf(env, "Current CFA AWB tile_col_start: %d tile_row_start: %d tile_width: %d tile_height: %d\n",
                      int(h16(cfa, 0)), int(h16(cfa, 2)), int(h16(cfa, DSP_AAA_HDR_AWB_TILE_W)),
                      int(h16(cfa, DSP_AAA_HDR_AWB_TILE_H)));
        zelqsh_printf(env, "Current CFA AWB RGB shift: %d\n\n", int(h16(cfa, DSP_AAA_HDR_AWB_SHIFT)));
        return 0;
    }
    if (!strcmp(which, "af")) {
        const UW cols = h16(cfa, AAA_HDR_AF_COLS), rows = h16(cfa, AAA_HDR_AF_COLS + 2);
        const UW rcols = h16(rgb, AAA_HDR_AF_COLS), rrows = h16(rgb, AAA_HDR_AF_COLS + 2);
        if (!fits(cols, rows, 6, AAA_CFA_AF, AAA_CFA_HIST) || !fits(rcols, rrows, 6, AAA_RGB_AF, AAA_RGB_AE)) {
            log_printf("AF tile grid %u x %u does not fit its table", unsigned(cols), unsigned(rows));
            return -1;
        }
        print_af(env, "CFA", cfa, cfa + AAA_CFA_AF, cols, rows);
        print_af(env, "RGB", rgb, rgb + AAA_RGB_AF, rcols, rrows);
        return 0;
    }
    print_hist(env, "Current CFA Histogram statistics Channel 0 (Default)\n", cfa + AAA_CFA_HIST);
    print_hist(env, "Current RGB Histogram statistics\n", rgb + AAA_RGB_HIST);
    return 0;
}

// ---- advanced continuous snapshot ----

namespace {

const char CNT_USAGE[] =
    "Usage: t %s -cnt init [n] : take the buffers of n advanced continuous shots\n"
    "       t %s -cnt release : give them back\n"
    "       t %s -cnt debug [all] [count] : dump the shots' ISO parameters (all 0: shot 0)\n";

// Logs the shot's ISO-parameter address and dumps it.
int cnt_dump(const mw_adv_shot_ops *ops, UW index, bool indexed)
{
    UW a = 0;
    ops->get_iso_param(index, &a);
    log_printf("####################");
    if (indexed) log_printf("%s index=%d p_iso_param addr %x", "test_is2_cnt_snapshot", int(index), unsigned(a));
    else log_printf("%s p_iso_param addr %x", "test_is2_cnt_snapshot", unsigned(a));
    return ops->debug_dump(index);
}

}  // namespace

int test_is2_cnt(zelqsh_env *env, int argc, char **argv)
{
    const char *s = word(argc, argv, 2);
    const bool init = !strcmp(s, "init") && argc >= 4, release = !strcmp(s, "release");
    const bool debug = !strcmp(s, "debug") && argc >= 4;
    if (!init && !release && !debug) return usage(env, CNT_USAGE, argv[0]);
    const mw_adv_shot_ops *ops = mw_adv_shot_entries();
    if (!ops) {
        log_printf("advanced snapshot not built");
        return -1;
    }
    if (init) return ops->init(UB(atoi(argv[3])));
    if (release) return ops->release();
    if (!atoi(argv[3])) return cnt_dump(ops, 0, false);
    const int count = atoi(word(argc, argv, 4));
    int rc = 0;
    for (int i = 0; i < count; i++) {
        if (cnt_dump(ops, UW(i), true) < 0) rc = -1;
        dly_tsk(2000);
    }
    return rc;
}
