// Programming a firmware file from the card into the boot medium's partitions. Everything in
// the file is checked (header, every image's header, length and CRC) before the first write,
// so a damaged or truncated file leaves the flash as it was.
#include "storage/fwprog.h"

#include <string.h>

#include "arch/cpu.h"
#include "arch/hal.h"
#include "core/heap.h"
#include "core/print.h"
#include "core/util.h"
#include "storage/ff.h"
#include "storage/nand.h"
#include "storage/smedia.h"
#include "zq4/io.h"

#include "storage/flnand.h"
#include "fw_bufs.h"
#include "fw_nand.h"

namespace {

constexpr UW SECTOR = SM_SECTOR_SIZE;
constexpr UW CHUNK_SECTORS = 32;
constexpr UW CHUNK = CHUNK_SECTORS * SECTOR;

UB hdr_buf[FW_HEADER_SIZE] __attribute__((aligned(32)));
UB ptb_buf[PTB_SIZE] __attribute__((aligned(32)));
UB meta_buf[META_SIZE] __attribute__((aligned(32)));


bool read_at(ff_file *f, UW offset, void *buf, UW n)
{
    return ff_fseek(f, int64_t(offset), 0) == 0 && ff_fread(buf, 1, n, f) == n;
}

bool boot_sm() { return sm_is_initialized() != 0; }
bool boot_nand() { return flnand_is_boot_device() != 0; }

// The CRC of len bytes of the file from offset; false on a read error.
bool file_crc(ff_file *f, UW offset, UW len, UB *buf, UW bufsize, UW *crc)
{
    if (ff_fseek(f, int64_t(offset), 0) != 0) return false;
    UW c = 0xffffffffu;
    while (len > 0) {
        const UW n = len < bufsize ? len : bufsize;
        if (ff_fread(buf, 1, n, f) != n) return false;
        c = crc32_update(buf, n, c);
        len -= n;
    }
    *crc = crc32_invert(c);
    return true;
}

// The checks of one image in the file, before anything is written.
int check_image(int id, ff_file *f, UW file_size, UW begin, UW end, UB *buf, UW bufsize)
{
    log_printf("check %s ", g_part_str[id]);
    UB raw[PART_IMAGE_HEADER_SIZE];
    if (end > file_size || end - begin < PART_IMAGE_HEADER_SIZE) return -2;
    if (!read_at(f, begin, raw, sizeof raw)) return -9;
    part_image_header h;
    part_image_header_parse(raw, &h);
    if (uint64_t(h.img_len) + PART_IMAGE_HEADER_SIZE != end - begin) return -2;
    if (h.magic != PART_IMAGE_MAGIC) return -1;
    if (h.ver_num == 0) return -4;
    if (h.ver_date == 0) return -5;
    UW crc = 0;
    if (!file_crc(f, begin + PART_IMAGE_HEADER_SIZE, h.img_len, buf, bufsize, &crc)) return -9;
    if (crc != h.crc32) {
        log_printf("verifying image crc ... 0x%x != 0x%x failed!", unsigned(crc), unsigned(h.crc32));
        return -3;
    }
    log_printf("verifying image crc ... done");
    return 0;
}

// An image larger than the place its partition has on the medium would be half written over
// the erased old one: refused with the other checks, before anything is written.
int check_room(int id, ff_file *f, UW begin)
{
    UB raw[PART_IMAGE_HEADER_SIZE];
    if (!read_at(f, begin, raw, sizeof raw)) return -9;
    part_image_header h;
    part_image_header_parse(raw, &h);
    bool fits = true;
    if (g_part_dev[id] == PART_DEV_SM) fits = uint64_t(sm_get_part_entry(id)->nsec) * SECTOR >= h.img_len;
    else if (flprog_on_nand(g_part_dev[id])) {
        if (id == PART_BST) h.img_len += PART_IMAGE_HEADER_SIZE;   // written with its header
        fits = flprog_nand_fits(id, h);
    }
    if (fits) return 0;
    log_printf("%s length is bigger than partition", g_part_str[id]);
    return -2;
}

int record_image(int id, const part_image_header &h)
{
    if (flprog_get_ptb(ptb_buf) != 0) memset(ptb_buf, 0xff, sizeof ptb_buf);
    ptb_table t;
    ptb_parse(ptb_buf, &t);
    if (ptb_record_image(&t, id, &h)) {
        log_printf("PTB on flash is outdated, sanitizing ...\r\n");
        if (t.env.magic == PTB_MAGIC) log_printf("keep net device info ...\r\n");
    }
    ptb_pack(&t, ptb_buf);
    if (flprog_set_ptb(ptb_buf) != 0) {
        log_printf("Unable to update ptb %s", g_part_str[id]);
        return -8;
    }
    if (flprog_write_meta(meta_buf) != 0) {
        log_printf("Set meta failed");
        return -8;
    }
    return 0;
}

int program_sm(int id, ff_file *f, UW data_off, const part_image_header &h, flprog_progress cb, void *arg)
{
    log_printf("program %s to SDMMC ...", g_part_str[id]);
    const UW sectors = (h.img_len + SECTOR - 1) / SECTOR;
    if (sectors > sm_get_part_sectors(id)) return -2;
    flprog_bufs b;
    if (!b.get(CHUNK)) return -11;
    if (ff_fseek(f, int64_t(data_off), 0) != 0) return -9;
    for (UW s = 0; s < sectors; s += CHUNK_SECTORS) {
        const UW n = sectors - s < CHUNK_SECTORS ? sectors - s : CHUNK_SECTORS;
        const UW left = h.img_len - s * SECTOR, bytes = left < n * SECTOR ? left : n * SECTOR;
        memset(b.wr.p, 0, n * SECTOR);
        if (ff_fread(b.wr.p, 1, bytes, f) != bytes) return -9;
        if (sm_part_write(id, b.wr.p, s, n) != 0) {
            log_printf("program failed. <pid %d, sector %d, sectors %d>", id, int(s), int(n));
            return -6;
        }
        if (sm_part_read(id, b.rd.p, s, n) != 0) {
            log_printf("read failed. <pid %d, sector %d, sectors %d>", id, int(s), int(n));
            return -6;
        }
        UW diff = 0;
        for (UW i = 0; i < n * SECTOR; i++) diff += b.wr.p[i] != b.rd.p[i];
        if (diff) {
            log_printf("(data error byte counts %d)", int(diff));
            log_printf("check failed. <pid %d, sector %d, sectors %d>", id, int(s), int(n));
            return -6;
        }
        if (cb) cb((s + n) * 100 / sectors, arg);
    }
    return 0;
}

// The device kind of each partition for this run.
UW saved_dev[PART_MAX];
bool run_wrote;

// The NAND partitions placed for the new firmware. Checked, like everything else, before the
// first write: a layout that leaves the media partitions no room is refused while the flash
// still holds the old firmware. False when it does not fit.
bool nand_layout_for(const fw_header &h)
{
    bool any = false;
    for (int i = 0; i < PART_FW_MAX; i++) any = any || flprog_on_nand(g_part_dev[i]);
    nand_dev *d = nand_get_dev();
    if (!any || d == nullptr || !d->present) return true;   // the images report the missing chip
    nand_has_bbt();   // the bad-block table loaded before the layout counts bad blocks
    static flprog_nand_range old_layout[PART_MAX], next[PART_MAX], media[PART_MAX];
    memcpy(old_layout, flprog_nand_layout(), sizeof old_layout);
    bool ok = flprog_nand_rebuild(h, next) == 0;
    if (ok) {
        flprog_nand_commit(next);
        ok = !boot_nand() || flprog_check_nand_layout(&h, media, nullptr, nullptr) == 0;
    }
    if (!ok) {
        flprog_nand_commit(old_layout);
        log_printf("Wrong NAND partition configuration in firmfl.");
    }
    return ok;
}

}  // namespace

extern "C" {

void flprog_print_header(const part_image_header *h, UW len)
{
    log_printf("\tlength:\t\t%d", int(len));
    log_printf("\tcrc32:\t\t0x%08x", unsigned(h->crc32));
    log_printf("\tver_num:\t%d.%d", int(h->ver_num >> 16), int(h->ver_num & 0xffff));
    log_printf("\tver_date:\t%d/%d/%d", int(h->ver_date >> 16), int((h->ver_date >> 8) & 0xff), int(h->ver_date & 0xff));
    log_printf("\timg_len:\t%d", int(h->img_len));
    log_printf("\tmem_addr:\t0x%08x", unsigned(h->mem_addr));
    log_printf("\tflag:\t\t0x%08x", unsigned(h->flag));
    log_printf("\tmagic:\t\t0x%08x", unsigned(h->magic));
}

void flprog_print_result(int code)
{
    if (code == 0) log_printf("\n\r%s\r\n", flprog_err_text[0]);
    else if (code < 0 && code > -12) log_printf("\r\nfailed: (%s)!\r\n", flprog_err_text[-code]);
    else log_printf("\r\nfailed: (%d)!\r\n", code);
}

void flprog_print_bad_block(UW block, UW flags)
{
    if (flags & 1u) log_printf("Initial bad block. <block %d>", int(block));
    else if (flags & 2u) log_printf("Late developed bad block. <block %d>", int(block));
    else log_printf("Other bad block. <block %d>", int(block));
    log_printf("Try next block...");
}

void flprog_report(const UW sizes[PART_FW_MAX], UW fail_mask)
{
    log_printf("\n------ Report ------");
    for (int i = 0; i < PART_FW_MAX; i++)
        if (sizes[i]) log_printf("Program to %s %s", g_part_str[i], (fail_mask & (1u << i)) ? "failure\n\r" : "success\n\r");
}

int flprog_check_header(const fw_header *h, UW mode)
{
    if ((mode & FLPROG_MODE_SKIP_MODEL) == 0) {
        meta_table m{};
        if (flprog_get_meta(meta_buf) == 0) meta_parse(meta_buf, &m);
        m.model_name[sizeof m.model_name - 1] = 0;
        if (strcmp(h->model_name, m.model_name) != 0) {
            log_printf("firmware model name doesn't match!");
            return 1;
        }
    }
    UW last = 0;
    for (int i = 0; i < PART_FW_MAX; i++) {
        const UW pair[2] = {h->begin[i], h->end[i]};
        for (UW v : pair) {
            if (v == 0) continue;
            if (v > FW_MAX_OFFSET || v < last) {
                log_printf("firmware header is illegal!");
                return 1;
            }
            last = v;
        }
    }
    return 0;
}

int flprog_find_images(const fw_header *h, UW sizes[PART_FW_MAX])
{
    int n = 0, bad = 0;
    for (int i = 0; i < PART_FW_MAX; i++) {
        sizes[i] = 0;
        if (h->end[i] <= h->begin[i]) continue;
        sizes[i] = h->end[i] - h->begin[i];
        log_printf("%s found in firmware!", g_part_str[i]);
        if (sizes[i] <= 255) {
            log_printf("%s code is not correct!", g_part_str[i]);
            bad = 1;
        }
        n++;
    }
    return bad ? -2 : n;
}

int flprog_part_range(int id, UW *start, UW *count)
{
    *start = *count = 0;
    if (id < 0 || id >= PART_MAX) return -1;
    if (g_part_dev[id] == PART_DEV_SM) {
        *start = sm_get_part_entry(id)->ssec;
        *count = sm_get_part_entry(id)->nsec;
    } else if (flprog_on_nand(g_part_dev[id]) || boot_nand()) {
        const flprog_nand_range r = flprog_nand_layout()[id];
        *start = r.sblk;
        *count = r.nblk;
    }
    return 0;
}

int flprog_erase_partition(int id)
{
    if (id < 0 || id >= PART_MAX) return -1;
    flprog_nand_layout();   // on NAND the device codes come with the layout
    int rc = g_part_dev[id] == PART_DEV_SM ? sm_part_erase(id, 0) : flprog_on_nand(g_part_dev[id]) ? flprog_nand_erase(id) : -1;
    if (rc != 0) return rc;
    if (flprog_get_ptb(ptb_buf) != 0) memset(ptb_buf, 0xff, sizeof ptb_buf);
    memset(ptb_buf + id * PTB_ENTRY_SIZE, 0xff, PTB_ENTRY_SIZE);
    if (flprog_set_ptb(ptb_buf) != 0) {
        log_printf("Unable to update ptb while erase %s", g_part_str[id]);
        return -8;
    }
    if (flprog_write_meta(meta_buf) != 0) {
        log_printf("Set meta failed.");
        return -8;
    }
    return 0;
}

int flprog_program_image(int id, ff_file *f, UW offset, UW len, UW mode, flprog_progress cb, void *arg)
{
    if (id < 0 || id >= PART_FW_MAX || id == PART_PTB) return -1;
    UB raw[PART_IMAGE_HEADER_SIZE];
    if (!read_at(f, offset, raw, sizeof raw)) return -9;
    part_image_header h;
    part_image_header_parse(raw, &h);
    flprog_print_header(&h, len);
    if (id == PART_BST && h.img_len > g_default_part_sizes[PART_BST]) {
        const UW variants = fwrec_get_u32(h.extra);
        if (part_image_choose_bst(&h)) {
            log_printf("choose target bst image %d in %d", 0, int(variants));
            log_printf("\tcrc32:\t\t0x%x", unsigned(h.crc32));
            log_printf("\timg_len:\t%d", int(h.img_len));
            UW crc = 0;
            flprog_bufs b;
            if (!b.get(CHUNK)) return -11;
            if (h.img_len > len - PART_IMAGE_HEADER_SIZE ||
                !file_crc(f, offset + PART_IMAGE_HEADER_SIZE, h.img_len, b.wr.p, CHUNK, &crc))
                return -9;
            if (crc != h.crc32) {
                log_printf("crc check error while choose target bst ... 0x%x != 0x%x failed!", unsigned(crc), unsigned(h.crc32));
                return -3;
            }
        }
        if (h.img_len > g_default_part_sizes[PART_BST]) {
            log_printf("%s length over 2048 bytes", g_part_str[id]);
            return -2;
        }
    }
    int rc;
    switch (g_part_dev[id]) {
    case PART_DEV_SM: rc = program_sm(id, f, offset + PART_IMAGE_HEADER_SIZE, h, cb, arg); break;
    case PART_DEV_NAND:
    case PART_DEV_ONENAND:
        if (id == PART_BST) {
            // On NAND the bootstrap keeps its image header in front of it, where the chip's ROM
            // looks for it.
            part_image_header whole = h;
            whole.img_len += PART_IMAGE_HEADER_SIZE;
            rc = flprog_nand_program(id, f, offset, whole, cb, arg);
        } else {
            rc = flprog_nand_program(id, f, offset + PART_IMAGE_HEADER_SIZE, h, cb, arg);
        }
        break;
    default: return -1;
    }
    if (rc != 0) return rc;
    rc = record_image(id, h);
    if (rc == 0 && (h.flag & PART_IMAGE_FLAG_ERASE_ADD)) {
        flprog_erase_partition(PART_ADD);
        flprog_erase_partition(PART_ADC);
    }
    return rc;
}

int flprog_program_firmware(ff_file *f, UW size, UW mode, flprog_progress cb, void *arg)
{
    flprog_nand_layout();   // on NAND the device codes come with the layout table
    run_wrote = false;
    memcpy(saved_dev, g_part_dev, sizeof saved_dev);
    const UW kinds[4][2] = {{256, PART_DEV_NAND}, {512, PART_DEV_SM}, {1024, PART_DEV_ONENAND}, {2048, PART_DEV_SNOR}};
    for (auto &k : kinds)
        if (mode == k[0])
            for (UW &d : g_part_dev) d = k[1];
    int rc = 0;
    fw_header h;
    UW sizes[PART_FW_MAX] = {};
    UW fail = 0;
    flprog_bufs b;
    if (size < FW_HEADER_SIZE || !read_at(f, 0, hdr_buf, FW_HEADER_SIZE)) {
        log_printf("can't read firmware file!");
        rc = -9;
    } else if (fw_header_parse(hdr_buf, &h) != 0) {
        // a command line or model name without its end would run past the header
        log_printf("firmware header is illegal!");
        rc = -1;
    } else if (flprog_check_header(&h, mode) != 0) {
        rc = -1;
    } else if (h.magic != META_MAGIC) {
        log_printf("no partition info in firmware!");
        rc = FLPROG_ERR_NO_LAYOUT;
    } else if ((rc = flprog_find_images(&h, sizes)) >= 0) {
        rc = b.get(CHUNK) ? 0 : -11;
        log_printf("Start firmware CRC check...\r\n");
        for (int i = 0; i < PART_FW_MAX && rc == 0; i++) {
            if (!sizes[i] || i == PART_PTB) continue;
            rc = check_image(i, f, size, h.begin[i], h.end[i], b.wr.p, CHUNK);
        }
        if (rc == 0 && !nand_layout_for(h)) rc = -1;
        for (int i = 0; i < PART_FW_MAX && rc == 0; i++)
            if (sizes[i] && i != PART_PTB) rc = check_room(i, f, h.begin[i]);
        if (rc != 0) flprog_print_result(rc);   // the first refusal, once
    }
    if (rc == 0) {
        // Everything checked: from here on the report lists each image's result, and the
        // partition table takes the file's command line whatever happened.
        run_wrote = true;
        for (int i = 0; i < PART_FW_MAX; i++) {
            if (!sizes[i] || i == PART_PTB) continue;
            if (i == PART_BST && !(boot_sm() || boot_nand())) continue;
            const int r = flprog_program_image(i, f, h.begin[i], sizes[i], mode, cb, arg);
            flprog_print_result(r);
            if (r != 0) {
                fail |= 1u << i;
                rc = -6;
            }
        }
        flprog_report(sizes, fail);
        int r = flprog_get_ptb(ptb_buf);
        if (r != 0) memset(ptb_buf, 0xff, sizeof ptb_buf);
        ptb_table t;
        ptb_parse(ptb_buf, &t);
        ptb_sanitize(&t);
        memset(t.env.cmdline, 0, sizeof t.env.cmdline);
        memcpy(t.env.cmdline, h.cmdline, strlen(h.cmdline));
        ptb_pack(&t, ptb_buf);
        if (flprog_set_ptb(ptb_buf) != 0 || flprog_write_meta(meta_buf) != 0)
            log_printf("Restore cmdline failed!!");
    }
    memcpy(g_part_dev, saved_dev, sizeof saved_dev);
    return rc;
}

int flprog_program_only(const char *path, UW medium, flprog_progress cb, void *arg)
{
    ff_stat st{};
    if (ff_fstat(path, &st) != 0) {
        log_printf("can't stat firmware file(%s)", path);
        return -9;
    }
    ff_file *f = ff_fopen(path, "r");
    if (f == nullptr) {
        log_printf("%s: fopen failed", path);
        return -1;
    }
    const UW size = st.size > 0xffffffffu ? 0xffffffffu : UW(st.size);
    int rc = flprog_program_firmware(f, size, medium, cb, arg);
    if (rc != 0) log_printf("%s: firmware program failed", path);
    if (ff_fclose(f) != 0) log_printf("%s: fclose failed", path);
    return rc;
}

}  // extern "C"

bool flprog_run_wrote(void) { return run_wrote; }

extern "C" {

int fw_hot_reboot(UW start)
{
    arm_irq_disable(ARM_PSR_I | ARM_PSR_F);
    writel(HOTBOOT_ADDR, HOTBOOT_MAGIC0);
    writel(HOTBOOT_ADDR + 4, start);
    writel(HOTBOOT_ADDR + 8, 0);
    writel(HOTBOOT_ADDR + 12, HOTBOOT_MAGIC1);
    return hal_reset_chip();
}

}  // extern "C"
