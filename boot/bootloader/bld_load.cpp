// Loading partitions into DRAM, attaching the hardware-abstraction image, and the self-refresh
// road's steps.
#include <string.h>

#include <initializer_list>

#include <zq4/bare.h>
#include <zq4/cp15.h>
#include <zq4/fw_image.h>
#include <zq4/hal_call.h>
#include <zq4/io.h>

#include "bld_internal.h"
#include "boot/gunzip.h"
#include "boot/hal.h"
#include "boot/nand.h"
#include "boot/platform.h"
#include "boot/rct.h"
#include "boot/smedia.h"

namespace bld {

uint32_t sr_marker_addr = 0;

namespace {

struct range {
    uint32_t start, end;
};
// What a load must leave alone: the boot loader with its tables, the hot-boot record, the tag
// list's page, the abstraction image's window table is inside the first.
constexpr range kept[] = {{BLD_BASE, BLD_END}, {HOTBOOT_RECORD, HOTBOOT_RECORD + 16}, {BLD_TAGS, BLD_TAGS + 0x1000}};

// The zero-initialised area cleared byte by byte, outside the address sanitiser's view: on the
// simulated board it is the firmware's own section, padding between its objects included.
__attribute__((no_sanitize("address"))) void clear_area(uint32_t start, uint32_t size) {
    volatile uint8_t *p = reinterpret_cast<volatile uint8_t *>(uintptr_t(start));
    for (uint32_t i = 0; i < size; i++) p[i] = 0;
}

void busy_count(uint32_t n) {
    volatile uint32_t i = n;
    while (i != 0) {
        i = i - 1;
    }
}

bool overlaps(uint32_t a, uint32_t alen, uint32_t b, uint32_t blen) { return a < b + blen && b < a + alen; }

void put_name(int id) { uart_putstr(g_part_str[id]); }

int failed(int id, int rc) {
    put_name(id);
    uart_putstr(" - load_partition() failed!\r\n");
    return rc;
}

// The byte address of offset off within partition id: off / block size good blocks past its
// start, plus the rest.
uint32_t partition_offset(int id, uint32_t off) {
    const uint32_t bs = g_flnand.block_size;
    uint32_t b = g_flnand.sblk[id];
    for (uint32_t skip = off / bs; skip;) {
        if (!nand_is_bad_block(b)) skip--;
        b++;
    }
    while (nand_is_bad_block(b)) b++;
    return b * bs + off % bs;
}

int read_nand(uint32_t dst, uint32_t addr, uint32_t len) {
    if (nand_read_data(bytes(dst), addr, len) != int(len)) {
        uart_putstr("failed!\r\n");
        return -1;
    }
    return 0;
}

}  // namespace

bool load_range_ok(uint32_t addr, uint32_t len) {
    if (addr < BLD_BASE || addr >= BLD_DRAM_END || len > BLD_DRAM_END - addr) return false;
    for (const range &r : kept)
        if (overlaps(addr, len, r.start, r.end - r.start)) return false;
    return true;
}

}  // namespace bld

using namespace bld;

namespace zelqboot {

int load_partition(int dev, int id, const fw_part_entry *e, int verbose, int hotboot) {
    if (id == PART_PTB || id > PART_FW_MAX - 1 || id < 0) {
        uart_putstr("illegal partition ID.\r\n");
        if (id < 0 || id > PART_ALL) return -1;
        return failed(id, -1);
    }
    if (e->magic != PTB_MAGIC) {
        put_name(id);
        uart_putstr(" partition appears damaged... skipping\r\n");
        return failed(id, -1);
    }
    if (e->mem_addr < BLD_BASE || e->mem_addr >= BLD_DRAM_END) return failed(id, -4);
    if (e->img_len == 0 || e->img_len == 0xffffffffu) return failed(id, -2);
    if ((e->flag & PTB_FLAG_NO_BOOT) && !hotboot) return failed(id, -3);
    const bool gz = (e->flag & PTB_FLAG_GZIP) != 0;
    // The image (or, compressed, its staged member) must fit DRAM without touching the boot
    // loader, the hand-off record or the tag list; a plain image must end inside DRAM.
    const uint32_t dst = gz ? BLD_STAGING : e->mem_addr;
    if (!load_range_ok(dst, e->img_len) || (!gz && !load_range_ok(e->mem_addr, e->img_len))) {
        put_name(id);
        uart_putstr(": the image does not fit in DRAM at its load address\r\n");
        return failed(id, -4);
    }
    if (verbose) {
        uart_putstr("loading ");
        put_name(id);
        uart_putstr(" to 0x");
        uart_puthex(dst);
        uart_putstr("\r\n");
    }
    if (dev == PART_DEV_NAND) {
        if (read_nand(dst, g_flnand.sblk[id] * g_flnand.block_size, e->img_len) < 0) return failed(id, -1);
    } else if (dev == PART_DEV_SM) {
        const sm_part *p = sm_get_part(uint32_t(id));
        const int rc = p ? sm_read_sector(p->start, bytes(dst), e->img_len) : -1;
        if (rc < 0) {
            uart_putstr("failed!\r\n");
            return failed(id, rc);
        }
    } else if (dev == PART_DEV_NOR || dev == PART_DEV_ONENAND || dev == PART_DEV_SNOR) {
        return failed(id, -1);
    }
    if (!gz) return 0;
    // The output runs from the load address to the end of DRAM, but never into the staged
    // member nor over the boot loader's memory.
    uint32_t out_end = BLD_DRAM_END;
    if (e->mem_addr < BLD_STAGING) out_end = BLD_STAGING;
    else if (e->mem_addr < BLD_STAGING + e->img_len) {
        put_name(id);
        uart_putstr(": the load address lies inside the compressed image's staging\r\n");
        return failed(id, -4);
    }
    for (const uint32_t k : {HOTBOOT_RECORD, BLD_TAGS})
        if (e->mem_addr < k && out_end > k) out_end = k;
    return int(gunzip(g_part_str[id], BLD_STAGING, BLD_STAGING + e->img_len, e->mem_addr, out_end));
}

int hal_attach(void) {
    ptb_table &t = g_ptb;
    int rc = bld::ptb_read(&t);
    const int table_ok = rc == 0;
    const uint32_t dev = get_part_dev(PART_HAL);
    if (table_ok && dev >= 1 && dev <= 5) rc = load_partition(int(dev), PART_HAL, &t.part[PART_HAL], 0, 0);
    else if (table_ok) rc = -1;
    const uint32_t base = rc == 0 ? t.part[PART_HAL].mem_addr : BLD_HAL_DEFAULT;
    const uint32_t len = rc == 0 ? t.part[PART_HAL].img_len : HAL_IMAGE_LENGTH;
    if (rc != 0 && memcmp(bytes(BLD_HAL_DEFAULT), HAL_NAME, sizeof HAL_NAME) != 0) {
        uart_putstr("HAL is not present in system!\r\n");
        zq4_bare_halt("HAL is not present in system!");
    }
    // The window has 256 pages: the image and the version word after it must fit, and the image
    // must start on a page.
    if ((base & 0xfffu) || len > 255u * 4096u) {
        uart_putstr("HAL image does not fit its window!\r\n");
        zq4_bare_halt("HAL image does not fit its window");
    }
    const uint32_t pages = len / 4096u + 1u;
    word(BLD_PAGE_TABLE + (HAL_WINDOW >> 20) * 4) = BLD_HAL_TABLE | 0x11u;
    for (uint32_t i = 0; i < 256; i++) word(BLD_HAL_TABLE + 4 * i) = i < pages ? (base + i * 4096u) | 0xffeu : 0u;
    cp15_invalidate_dtlb();
    if (zq4_hal_window_map(base, pages * 4096u) != 0) {
        uart_putstr("HAL window cannot be mapped!\r\n");
        zq4_bare_halt("HAL window cannot be mapped");
    }
    g_haladdr = HAL_WINDOW;
    rct_set_hal_caller(hal_window_call);
    hal_image_loaded(HAL_WINDOW, len);
    hal_window_call(0, 0x70000000u, 0x60000000u, 0xfffe0000u, 0);
    return rc;
}

int sr_rtc_in_self_refresh(void) { return (readl(0x7000d0c0u) & 4u) != 0; }

void sr_enter_self_refresh(void) {
    for (const uint32_t r : {0x7000d020u, 0x7000d024u, 0x7000d028u, 0x7000d0d0u}) writel(r, 10);
    writel(0x7000d0c0u, readl(0x7000d0c0u) | 4u);
    writel(0x7000d040u, 1);
    busy_count(0x100000);
    writel(0x7000d040u, 0);
    if ((readl(0xfffe0804u) & 3u) == 1u) {
        gpio_config_sw_out(38);
        gpio_clr(38);
        busy_count(0x100000);
        gpio_set(38);
    }
    disable_interrupts();
    writel(0xfffe081cu, 0x60000000u);
    while (!(readl(0xfffe081cu) & (1u << 28))) zq4_bare_wait();
    writel(0xfffe0800u, 0);
    writel(0x70170050u, 0x20);
    // The core's power goes off here: the DRAM keeps its contents in self-refresh.
    writel(0x7000d000u + 0xd8u, 1u);
    for (;;) zq4_bare_wait();
}

int sr_suspend_load_partial(int dev, int id, const fw_part_entry *e) {
    if (dev >= PART_DEV_NOR && dev <= PART_DEV_SNOR) return -1;
    if (dev != PART_DEV_NAND) return 0;
    if (id != PART_PRI && id != PART_DSP) return -1;
    if (e->magic != PTB_MAGIC) {
        put_name(id);
        uart_putstr(" partition appears damaged... skipping\r\n");
        return -1;
    }
    if (e->img_len == 0 || e->img_len == 0xffffffffu) return -2;
    uint32_t off, dst, len;
    if (id == PART_PRI) {
        if (e->img_len < 0x2838e8u) return -2;
        off = e->img_len - 0x2838e8u;
        dst = e->mem_addr + off;
        len = 0x2838e4u;
    } else {
        if (!load_range_ok(e->mem_addr, 0x50) || read_nand(e->mem_addr, partition_offset(id, 0), 0x50) < 0) return -1;
        off = word(e->mem_addr + 0x30);
        len = word(e->mem_addr + 0x34);
        dst = BLD_SR_DSP_PIECE;
    }
    int rc = -1;
    if (load_range_ok(dst, len) && off < e->img_len && len <= e->img_len - off) {
        const uint32_t src = partition_offset(id, off);
        uart_putstr("sr_suspend_load_partial from NAND...\r\nsrc_addr = 0x");
        uart_puthex(src);
        uart_putstr(" , dst_addr = 0x");
        uart_puthex(dst);
        uart_putstr(" , fw_len = 0x");
        uart_puthex(len);
        uart_putstr("\r\n");
        rc = read_nand(dst, src, len);
    }
    put_name(id);
    uart_putstr(" - sr_suspend_load_partial()");
    uart_putstr(rc == 0 ? " done!\r\n" : " failed!\r\n");
    return rc;
}

void sr_prepare(int dev, const ptb_table *t, int verbose) {
    lock_i_cache_region(uint32_t(uintptr_t(&sr_enter_self_refresh)) & ~31u, 1024);
    const bool resume = word(sr_marker_addr) == SR_MARKER_RESUME;
    if (!resume) {
        word(sr_marker_addr) = SR_MARKER_RESUME;
        clean_d_cache(sr_marker_addr, 4);
    }
    uint32_t zi = sr_marker_addr + 4, size = SR_ZI_SIZE;
    zq4_fw_zero_area(&zi, &size);
    clear_area(zi, size);
    clean_d_cache(zi, size);
    uart_putstr("Clear ZI data: addr = 0x");
    uart_puthex(zi);
    uart_putstr(" , size = ");
    uart_putdec(size);
    uart_putstr("\r\n");
    if (resume) return;
    for (const int id : {PART_PRI, PART_DSP}) {
        if (t->part[id].flag & PTB_FLAG_GZIP) load_partition(dev, id, &t->part[id], verbose, int(hotboot_flag));
        else sr_suspend_load_partial(dev, id, &t->part[id]);
    }
    sr_enter_self_refresh();
}

}  // namespace zelqboot
