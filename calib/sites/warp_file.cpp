// `.warp` table files of the card: the loader with its cache of the last files, the test path that
// applies a file to the still pipeline, and the dumps of the pipeline's resulting tables.
//
// A file is taken only when its header's grid fits both the file and a table's 3072 vectors;
// the cache keeps a file loaded while its path, size and content (CRC-32) stay the same.
#include <stdio.h>
#include <string.h>

#include "calib/calib_codes.h"
#include "calib/calib_warp.h"
#include "calib/tcal.h"
#include "calib/tcal_codes.h"
#include "core/byteorder.h"
#include "core/heap.h"
#include "core/print.h"
#include "core/util.h"
#include "mwsys/registry.h"
#include "storage/ff.h"

namespace {

// The largest `.warp` file taken (the specification generator writes 65492 bytes).
constexpr UW FILE_MAX = 0x20000;

struct file_slot {
    char path[CAL_SPEC_LINE];
    UW size, crc;
    UB *buf;
    void *raw;
    UW buf_size;
    bool valid;
};
file_slot g_file[2];

UW addr(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }

void release(file_slot &s)
{
    if (s.raw) rel_mpl_align_buf(s.raw, mpl_get_id(MPL_IDX_CACHED));
    s.raw = nullptr, s.buf = nullptr, s.buf_size = 0;
}

// Whether the header's grid fits the file and one table.
bool grid_fits(const UB *buf, UW size)
{
    const uint64_t cols = rd_le32(buf + 4), rows = rd_le32(buf + 8);
    return cols * rows <= WARP_TABLE_VECTORS && WARP_FILE_HEADER + cols * rows * 4 <= size;
}

// 1 when the slot already holds the file, 0 when it was read, -1 on failure.
int load_one(file_slot &s, int n, const char *path)
{
    ff_stat st{};
    ff_file *f = ff_fstat(path, &st) == 0 ? ff_fopen(path, "r") : nullptr;
    if (!f) {
        log_printf("ff_fopen %s fail.", path);
        return -1;
    }
    const UW size = st.size > FILE_MAX ? FILE_MAX + 1 : UW(st.size);
    const UW crc = size <= FILE_MAX ? crc32_file(f, 0, size) : 0;
    if (s.valid && strcmp(s.path, path) == 0 && s.size == size && s.crc == crc) {
        ff_fclose(f);
        log_printf("Warp %d %s remains the same. No need to reload.", n, path);
        return 1;
    }
    s.valid = false;
    if (size < WARP_FILE_HEADER || size > FILE_MAX) {
        ff_fclose(f);
        log_printf_color(COLOR_RED, "Warp table %s size %u not usable", path, unsigned(size));
        return -1;
    }
    if (size != s.buf_size) {
        release(s);
        void *a = nullptr;
        if (get_mpl_align_buf(&a, &s.raw, size, 32, mpl_get_id(MPL_IDX_CACHED)) != 0 || !a) {
            s.raw = nullptr;
            ff_fclose(f);
            log_printf_color(COLOR_RED, "Warp table %s: no memory for %u bytes", path, unsigned(size));
            return -1;
        }
        s.buf = static_cast<UB *>(a), s.buf_size = size;
    }
    const bool read = ff_fseek(f, 0, 0) == 0 && ff_fread(s.buf, 1, size, f) == size;
    ff_fclose(f);
    if (!read) {
        log_printf_color(COLOR_RED, "ff_fread %s fail.", path);
        return -1;
    }
    if (!grid_fits(s.buf, size)) {
        log_printf_color(COLOR_RED, "Warp table %s grid %ux%u does not fit %u bytes or %d vectors", path,
                         unsigned(rd_le32(s.buf + 4)), unsigned(rd_le32(s.buf + 8)), unsigned(size), WARP_TABLE_VECTORS);
        return -1;
    }
    snprintf(s.path, sizeof s.path, "%s", path);
    s.size = size, s.crc = crc, s.valid = true;
    return 0;
}

int still_geometry(UW *g)
{
    memset(g, 0, 6 * sizeof(UW));
    UW block[3] = {SIMG_GEO_SEL_STILL, SIMG_GEO_STILL_WORD, addr(g)};
    const int r = VQP_sensor_img_cmd(SIMG_STILL_GEO, 0, addr(block));
    if (r < 0) log_printf("Cannot get still geo. r ");
    return r;
}

void set_window(const UW *g)
{
    UW win[4] = {g[0], g[1], g[2], g[3]};
    VQP_sensor_img_cmd(SIMG_STILL_WINDOW, 1, addr(win));
}

int write_table(const char *name, int number, const UH *t, UW n)
{
    char base[40], path[CAL_SPEC_LINE];
    snprintf(base, sizeof base, "d:\\%s%d.bin", name, number);
    calib_spec_card_path(path, base);
    ff_file *f = ff_fopen(path, "w");
    if (!f) {
        log_printf("ff_fopen %s fail.", path);
        return -1;
    }
    const bool ok = !n || !t || ff_fwrite(t, 2, n, f) == n;
    if (!ok) log_printf("ff_fwrite fail.");
    if (ff_fclose(f) != 0) {
        log_printf("ff_fclose fail.");
        return -1;
    }
    return ok ? 0 : -1;
}

}  // namespace

extern "C" int calib_warp_load_files(const char *hpath, const char *vpath)
{
    if (load_one(g_file[0], 1, hpath) < 0) return -1;
    if (!vpath || !vpath[0] || strcmp(vpath, hpath) == 0) return 1;
    const int r = load_one(g_file[1], 2, vpath);
    return r < 0 ? -1 : 0;
}

extern "C" const UB *calib_warp_file_buffer(int vertical)
{
    const file_slot &s = g_file[vertical ? 1 : 0];
    return s.valid ? s.buf : nullptr;
}

extern "C" int calib_warp_dump_tables(int number, const UH *hor, UW hor_cols, UW hor_rows, const UH *ver, UW ver_cols,
                                      UW ver_rows)
{
    const int a = write_table("warp_hor", number, hor, hor_cols * hor_rows);
    const int b = write_table("warp_ver", number, ver, ver_cols * ver_rows);
    return a < 0 || b < 0 ? -1 : 0;
}

extern "C" int calib_warp_apply_file(const char *path, const UW *desc, int dump, int number)
{
    // The still settings this run changes, for the restore.
    UW window[4] = {0, 0, 0, 0}, size[3] = {1, 0, 0}, zoom[4] = {0, 0, 0, 0};
    VQP_sensor_img_cmd(SIMG_STILL_WINDOW_GET, 1, addr(window));
    // {path, width out, height out}, the record the size setter takes.
    VQP_sensor_img_cmd(SIMG_STILL_SIZE_GET, addr(size), 0);
    const UW zoom_sel[4] = {0, 4, 5, 6};
    // Each read fills a {selector, x, y} record; x is the value kept.
    for (int i = 0; i < 4; i++) {
        UW r[3] = {zoom_sel[i], 0, 0};
        VQP_sensor_img_cmd(SIMG_STILL_ZOOM_GET, zoom_sel[i], addr(r));
        zoom[i] = r[1];
    }

    const int loaded = calib_warp_load_files(path, path);
    if (loaded < 0) {
        log_printf("Cannot load warp table %s and %s.", path, path);
        return -1;
    }
    UW g[6];
    still_geometry(g);
    log_printf("width = %d height = %d ", int(g[2]), int(g[3]));
    if (desc[9]) g[2] = desc[5], g[3] = desc[6], g[0] = desc[7], g[1] = desc[8];
    set_window(g);
    UW neutral[8] = {1, 0x10000, 0, 0, 0x10000, 0, 0, 0};
    VQP_sensor_img_cmd(SIMG_STILL_ZOOM, addr(neutral), 0);

    const UB *h = g_file[0].buf;
    const UB *v = loaded == 1 ? h : g_file[1].buf;
    static warp_pair pair[2];
    static warp_req req;
    pair[0] = {addr(h), addr(h + WARP_FILE_HEADER), {}};
    pair[1] = {addr(v), addr(v + WARP_FILE_HEADER), {}};
    req = {1, addr(&pair[0]), addr(&pair[1]), 0x10000, 0};
    VQP_img_algo_cmd(IMG_WARP_ENABLE, 1, 0);
    VQP_img_algo_cmd(IMG_WARP_LOAD, addr(&req), 0);
    UW still_size[3] = {1, desc[5], desc[6]};
    VQP_sensor_img_cmd(SIMG_STILL_SIZE, addr(still_size), 0);
    VQP_sensor_img_cmd(SIMG_STILL_MODE, 2, 0);
    UW hor = 0, hor_grid = 0, ver = 0, ver_grid = 0;
    UW result[4] = {addr(&hor), addr(&hor_grid), addr(&ver), addr(&ver_grid)};
    VQP_sensor_img_cmd(SIMG_STILL_WARP_TABLES, 2, addr(result));
    if (dump) {
        // The query reports each grid as columns and rows minus one (low and high half-word).
        calib_warp_dump_tables(number, reinterpret_cast<const UH *>(static_cast<uintptr_t>(hor)), (hor_grid & 0xffff) + 1,
                               (hor_grid >> 16) + 1, reinterpret_cast<const UH *>(static_cast<uintptr_t>(ver)),
                               (ver_grid & 0xffff) + 1, (ver_grid >> 16) + 1);
    }

    still_geometry(g);
    set_window(g);
    UW restore_zoom[8] = {1, zoom[0], zoom[1], zoom[2], zoom[3], 0, 0, 0};
    VQP_sensor_img_cmd(SIMG_STILL_ZOOM, addr(restore_zoom), 0);
    UW restore_size[3] = {1, size[1], size[2]};
    VQP_sensor_img_cmd(SIMG_STILL_SIZE, addr(restore_size), 0);
    VQP_img_algo_cmd(IMG_WARP_ENABLE, 1, 0);
    VQP_img_algo_cmd(IMG_WARP_LOAD, addr(&req), 0);
    return 0;
}
