// Writing a firmware file from what the partitions hold: each named partition's image, with a
// header rebuilt from its partition-table entry, in the layout the programming reads back.
#include <string.h>

#include "core/heap.h"
#include "core/print.h"
#include "storage/ff.h"
#include "storage/fwprog.h"
#include "storage/smedia.h"

#include "fw_nand.h"

namespace {

constexpr UW CHUNK = 16384;
UB hdr[FW_HEADER_SIZE] __attribute__((aligned(32)));
UB ptb[PTB_SIZE] __attribute__((aligned(32)));
UB meta[META_SIZE] __attribute__((aligned(32)));

void print_entry(const fw_part_entry &e)
{
    log_printf("crc32:\t\t0x%08x", unsigned(e.crc32));
    log_printf("ver_num:\t%d.%d", int(e.ver_num >> 16), int(e.ver_num & 0xffff));
    log_printf("ver_date:\t%d/%d/%d", int(e.ver_date >> 16), int((e.ver_date >> 8) & 0xff), int(e.ver_date & 0xff));
    log_printf("img_len:\t%d", int(e.img_len));
    log_printf("mem_addr:\t0x%08x", unsigned(e.mem_addr));
    log_printf("flag:\t\t0x%08x", unsigned(e.flag));
}

// Writes one image at the file's current end; false when the partition could not be read.
bool save_image(ff_file *f, int id, const fw_part_entry &e, UB *buf, int *rc)
{
    part_image_header h{};
    h.crc32 = e.crc32;
    h.ver_num = e.ver_num;
    h.ver_date = e.ver_date;
    h.img_len = e.img_len;
    h.mem_addr = e.mem_addr;
    h.flag = e.flag;
    h.magic = PART_IMAGE_MAGIC;
    UB raw[PART_IMAGE_HEADER_SIZE];
    part_image_header_pack(&h, raw);
    if (ff_fwrite(raw, 1, sizeof raw, f) != sizeof raw) {
        *rc = -9;
        return false;
    }
    for (UW at = 0; at < e.img_len;) {
        const UW n = e.img_len - at < CHUNK ? e.img_len - at : CHUNK;
        if (sm_fw_part_read(id, at, buf, n) != int(n)) return false;
        if (ff_fwrite(buf, 1, n, f) != n) {
            *rc = -9;
            return false;
        }
        at += n;
    }
    return true;
}

}  // namespace

extern "C" {

int flprog_save_firmware(ff_file *f, const char *const *names, int count, flprog_progress cb, void *arg)
{
    flprog_nand_layout();   // on NAND the partitions' device codes come with the layout table
    if (flprog_get_ptb(ptb) != 0) return -7;
    ptb_table t;
    ptb_parse(ptb, &t);
    memset(hdr, 0, sizeof hdr);
    if (ff_fwrite(hdr, 1, FW_HEADER_SIZE, f) != FW_HEADER_SIZE) return -9;
    fw_header h{};
    h.magic = META_MAGIC;
    for (int i = 0; i < PART_MAX; i++) h.size[i] = g_default_part_sizes[i];
    memcpy(h.cmdline, t.env.magic == PTB_MAGIC ? t.env.cmdline : DEFAULT_CMDLINE, PTB_CMDLINE_MAX - 1);
    meta_table m{};
    if (flprog_get_meta(meta) == 0) meta_parse(meta, &m);
    memcpy(h.model_name, m.model_name, sizeof h.model_name - 1);
    void *raw = nullptr, *p = nullptr;
    if (get_mpl_align_buf_heap(&p, &raw, CHUNK, 32, 1) != 0) return -11;
    int rc = 0;
    UW at = FW_HEADER_SIZE;
    for (int id = 0; id < PART_FW_MAX && rc == 0; id++) {
        bool named = false;
        for (int k = 0; k < count; k++) named = named || part_id_of(names[k]) == id;
        if (!named || id == PART_PTB) continue;
        const fw_part_entry &e = t.part[id];
        if (e.magic != PTB_MAGIC) {
            log_printf("%s: partition appears damaged...", g_part_str[id]);
            continue;
        }
        log_printf("--- %s ---", g_part_str[id]);
        print_entry(e);
        if (!ptb_entry_has_image(&e)) {
            log_printf("image absent\r\n");
            continue;
        }
        if (!save_image(f, id, e, static_cast<UB *>(p), &rc)) {
            if (rc == 0) log_printf("partition appears damaged\r\n");
            rc = rc ? rc : -6;
            break;
        }
        h.begin[id] = at;
        at += PART_IMAGE_HEADER_SIZE + e.img_len;
        h.end[id] = at;
        if (cb) cb(100, arg);
    }
    rel_mpl_align_buf_heap(raw, 1);
    if (rc != 0) return rc;
    fw_header_pack(&h, hdr);
    if (ff_fseek(f, 0, 0) != 0 || ff_fwrite(hdr, 1, FW_HEADER_SIZE, f) != FW_HEADER_SIZE) return -9;
    log_printf("\nloading done.");
    return 0;
}

int flprog_gen_file(const char *path, int count, const char *const *names, flprog_progress cb, void *arg)
{
    ff_file *f = ff_fopen(path, "w");
    if (f == nullptr) {
        log_printf("%s: fopen failed", path);
        return -1;
    }
    int rc = flprog_save_firmware(f, names, count, cb, arg);
    if (rc != 0) {
        log_printf("%s: firmware program failed", path);
        rc = -1;
    }
    if (ff_fclose(f) != 0) {
        log_printf("%s: fclose failed", path);
        rc = -1;
    }
    return rc;
}

}  // extern "C"
