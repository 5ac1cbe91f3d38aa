// The NAND chip table, the probe that fills the flash device record, the timing, the flash
// operations table with its stubs, and the flash host start-up.
#include <string.h>

#include <arch/hal.h>
#include <core/print.h>
#include <peripheral/gpio.h>
#include <peripheral/peripheral.h>
#include <zq4/io.h>
#include <zq4/regs/fio.h>

#include "nand_internal.h"
#include "storage/fio.h"
#include "storage/nftl.h"
#include "storage/scardmgr.h"

namespace {

// Controller configuration words of the two page sizes (bits 3-2 take the bank count).
constexpr UW ctl_small = 0x200120u, ctl_large = 0x200160u;

// Timing values (ns) of the records: the controller's safe defaults.
#define NAND_TIMING_DEFAULT {0, 0, 0, 20, 10, 10, 10, 10, 25, 15, 100, 20, 25, 15, 100, 15, 35, 10, 60, 0, 25, 30, 10}

// Derives a whole chip record from the few values that differ between parts. blocks_per_chip is
// for one chip; the totals are multiplied by banks.
constexpr nand_chip_rec make(const char *name, UW banks, UW m, UW d, UW t, UW f, UW page, UW planes,
                             UW blocks_per_chip, UW mode, UW ecc = 1)
{
    const bool large = page == 2048;
    // A 2048-byte page gets 64 spare bytes and 64 pages per block, a 512-byte page 16 spare bytes
    // and 32 pages.
    const UW spare = page / 32, ppb = large ? 64 : 32;
    const UW total = blocks_per_chip * banks;
    const UW mb = total * ppb * page / (1024 * 1024);
    // The values go in by position, so their order must follow the fields of nand_chip_rec. Two
    // row address cycles reach 65536 pages: 1024 blocks of 64 pages still need two, 2048 blocks
    // need three.
    nand_chip_rec r{name, 1, banks, large ? ctl_large : ctl_small, {m, d, t, f}, page, spare, page + spare, ppb,
                    blocks_per_chip / planes, 1024, blocks_per_chip, planes, total, total / planes, total / 1024,
                    planes > 1 ? planes - 1 : 0, mode, large ? 2u : 1u,
                    (blocks_per_chip * ppb > 65536) ? 3u : 2u, 0, 0, mb, 8, banks, ecc, NAND_TIMING_DEFAULT};
    return r;
}

// Blocks per chip from the size in MB and the page size.
constexpr UW blk(UW mb, UW page) { return page == 2048 ? mb * 8 : mb * 64; }

// Block counts come from blk: 128 MB of large pages is 1024 blocks of 128 KB, 64 MB of small pages
// 4096 blocks of 16 KB. The order matters, because nand_probe takes the first record that matches:
// 0x20da1095 stands here twice, and the ST entry is the one used.
constexpr nand_chip_rec chips[] = {
    make("HYNIX HY27UF081G2A_128MB_PG2K", 1, 0xad, 0xf1, 0x80, 0x1d, 2048, 1, blk(128, 2048), 2),
    make("HYNIX HY27UF082G2A_256MB_PG2K", 1, 0xad, 0xda, 0x80, 0x1d, 2048, 2, blk(256, 2048), 2),
    make("HYNIX HY27UF082G2B_256MB_PG2K", 1, 0xad, 0xda, 0x10, 0x95, 2048, 2, blk(256, 2048), 2),
    make("Hynix_H27U2G8F2C_256MB_PG2K", 1, 0xad, 0xda, 0x90, 0x95, 2048, 2, blk(256, 2048), 2),
    make("HYNIX HY27UF084G2B_512MB_PG2K", 1, 0xad, 0xdc, 0x10, 0x95, 2048, 2, blk(512, 2048), 2),
    make("HYNIX HY27UF084G2M_512MB_PG2K", 1, 0xad, 0xdc, 0x80, 0x95, 2048, 2, blk(512, 2048), 2),
    make("HYNIX HY27US08121B_64MB_PG512", 1, 0xad, 0x76, 0x00, 0x00, 512, 2, blk(64, 512), 0),
    make("HYNIX HY27US08281A_16MB_PG512", 1, 0xad, 0x73, 0x00, 0x00, 512, 1, blk(16, 512), 0),
    make("HYNIX HY27US08561A_32MB_PG512", 1, 0xad, 0x75, 0x00, 0x00, 512, 2, blk(32, 512), 0),
    make("HYNIX HY27UA081G1M_128MB_PG512", 1, 0xad, 0x79, 0x00, 0x00, 512, 2, blk(128, 512), 0),
    make("HYNIX HY27U1G8F2B_128MB_PG2K", 1, 0xad, 0xf1, 0x00, 0x1d, 2048, 1, blk(128, 2048), 2),
    make("HYNIX H27U518S2C_64MB_PG512", 1, 0xad, 0x76, 0x5a, 0x3f, 512, 2, blk(64, 512), 0),
    make("HYNIX HY27US4G86F2D_512MB_PG2K", 1, 0xad, 0xdc, 0x90, 0x95, 2048, 2, blk(512, 2048), 2),
    make("SAMSUNG K9F1208_64MB_PG512", 1, 0xec, 0x76, 0xa5, 0xc0, 512, 2, blk(64, 512), 0),
    make("SAMSUNG K9F1208X0C_64MB_PG512", 1, 0xec, 0x76, 0x5a, 0x3f, 512, 2, blk(64, 512), 0),
    make("SAMSUNG K9F1G08_128MB_PG2K", 1, 0xec, 0xf1, 0x80, 0x15, 2048, 1, blk(128, 2048), 2),
    make("SAMSUNG K9F1G08U0B_128MB_PG2K", 1, 0xec, 0xf1, 0x00, 0x95, 2048, 1, blk(128, 2048), 2),
    make("SAMSUNG K9F2808_16MB_PG512", 1, 0xec, 0x73, 0x00, 0x00, 512, 1, blk(16, 512), 0),
    make("SAMSUNG K9F2G08_256MB_PG2K", 1, 0xec, 0xda, 0x10, 0x95, 2048, 2, blk(256, 2048), 2),
    make("SAMSUNG K9F2G08u0c_256MB_PG2K", 1, 0xec, 0xda, 0x10, 0x15, 2048, 2, blk(256, 2048), 2),
    make("SAMSUNG K9f4G08U0A_512MB_PG2K", 1, 0xec, 0xdc, 0x10, 0x95, 2048, 2, blk(512, 2048), 2),
    make("SAMSUNG K9F5608_32MB_PG512", 1, 0xec, 0x75, 0x00, 0x00, 512, 2, blk(32, 512), 0),
    make("SAMSUNG K9K4G08_512MB_PG2K", 1, 0xec, 0xdc, 0xc1, 0x15, 2048, 2, blk(512, 2048), 2),
    make("SAMSUNG K9K8G08_1GB_PG2K", 1, 0xec, 0xd3, 0x51, 0x95, 2048, 4, blk(1024, 2048), 3),
    make("SAMSUNG K9NBG08_4GB_PG2K", 4, 0xec, 0xd3, 0x51, 0x95, 2048, 4, 8192, 3),
    make("SAMSUNG K9W8G08_1GB_PG2K", 2, 0xec, 0xdc, 0xc1, 0x15, 2048, 2, blk(512, 2048), 2),
    make("SAMSUNG K9WAG08_2GB_PG2K", 2, 0xec, 0xd3, 0x51, 0x95, 2048, 4, 8192, 3),
    make("STMicroelectronics ST01GW3A_128MB_PG512", 1, 0x20, 0x79, 0x00, 0x00, 512, 2, blk(128, 512), 0),
    make("STMicroelectronics ST01GW3B_128MB_PG2K", 1, 0x20, 0xf1, 0x80, 0x1d, 2048, 1, blk(128, 2048), 2),
    make("STMicroelectronics ST02GW3B2C_256MB_PG2K", 1, 0x20, 0xda, 0x10, 0x95, 2048, 2, blk(256, 2048), 2),
    make("STMicroelectronics ST128W3A_16MB_PG512", 1, 0x20, 0x73, 0x00, 0x00, 512, 1, blk(16, 512), 0),
    make("STMicroelectronics ST256W3A_32MB_PG512", 1, 0x20, 0x75, 0x00, 0x00, 512, 2, blk(32, 512), 0),
    make("STMicroelectronics ST512W3A_64MB_PG512", 1, 0x20, 0x76, 0x00, 0x00, 512, 2, blk(64, 512), 0),
    make("TOSHIBA TC58DVM72A_16MB_PG512", 1, 0x98, 0x73, 0x00, 0x00, 512, 1, blk(16, 512), 0),
    make("TOSHIBA TC58DVM82A_32MB_PG512", 1, 0x98, 0x75, 0x00, 0x00, 512, 2, blk(32, 512), 0),
    make("TOSHIBA TC58DVM92A_64MB_PG512", 1, 0x98, 0x76, 0x00, 0x00, 512, 2, blk(64, 512), 0),
    make("TOSHIBA TC58NVG0S3C_128MB_PG2K", 1, 0x98, 0xf1, 0x80, 0x95, 2048, 1, blk(128, 2048), 2),
    make("TOSHIBA TC58NVG0S3E_128MB_PG2K", 1, 0x98, 0xd1, 0x90, 0x15, 2048, 1, blk(128, 2048), 2),
    make("TOSHIBA TC58NVG1S3E_256MB_PG2K", 1, 0x98, 0xda, 0x90, 0x15, 2048, 2, blk(256, 2048), 2),
    make("TOSHIBA TC58NVG2S3E_512MB_PG2K", 1, 0x98, 0xdc, 0x90, 0x15, 2048, 2, blk(512, 2048), 2),
    make("TOSHIBA TC58NVM9S3C_64MB_PG2K", 1, 0x98, 0xf0, 0x80, 0x15, 2048, 1, blk(64, 2048), 2),
    make("TOSHIBA TC58DVG02D_128MB_PG2K", 1, 0x98, 0xf1, 0x00, 0x15, 2048, 1, blk(128, 2048), 2),
    make("Micron MT29F1G08ABADA_128MB_PG2K", 1, 0x2c, 0xf1, 0x00, 0x95, 2048, 1, blk(128, 2048), 2, 0),
    make("Micron MT29F2G08", 1, 0x2c, 0xda, 0x90, 0x95, 2048, 2, blk(256, 2048), 2),
    make("Micron MT29F8G08DAA_1GB_PG2K", 1, 0x2c, 0xd3, 0x90, 0x2e, 2048, 2, blk(1024, 2048), 2),
    make("MXIC MX30LF1G08AA_128MB_PG2K", 1, 0xc2, 0xf1, 0x80, 0x1d, 2048, 1, blk(128, 2048), 2),
    make("NUMONYX NAND01GW3B2C_128MB_PG2K", 1, 0x20, 0xf1, 0x00, 0x1d, 2048, 1, blk(128, 2048), 2),
    make("NUMONYX NAND02GW3B2D_256MB_PG2K", 1, 0x20, 0xda, 0x10, 0x95, 2048, 2, blk(256, 2048), 2),
    make("PF ASU1GA30HT, ESMT F59L1G81A, EON EN27LN1G08 128MB_PG2K", 1, 0x92, 0xf1, 0x80, 0x95, 2048, 1,
         blk(128, 2048), 2),
    make("Spansion S34ML01G1_128MB_PG2K", 1, 0x01, 0xf1, 0x00, 0x1d, 2048, 1, blk(128, 2048), 2),
    make("Spansion S34ML02G1_256MB_PG2K", 1, 0x01, 0xda, 0x90, 0x95, 2048, 2, blk(256, 2048), 2),
    make("Spansion S34ML04G1_512MB_PG2K", 1, 0x01, 0xdc, 0x90, 0x95, 2048, 2, blk(512, 2048), 2),
    make("Winbond W29N01GV_128MB_PG2K", 1, 0xef, 0xf1, 0x80, 0x95, 2048, 1, blk(128, 2048), 2),
};
// nand_chip_table lists the records by index, six groups of eight and five single ones, so a
// record added here needs an entry there as well, or the probe will not find it.
static_assert(sizeof chips / sizeof chips[0] == 53, "53 chip records");

// What fio_get_flash_dev returns in every mode but 1.
nand_dev g_sd_dev;
nand_dev *g_nand;
// The one operations table. Drivers are installed by overwriting it in place, so a pointer from
// nand_get_ops stays valid and follows the change.
flash_ops g_ops;

// The first ID byte goes to the top, the order in which the probe compares: ec d3 51 95 becomes
// 0xecd35195.
UW id_word(const nand_chip_rec &r) { return r.id[0] << 24 | r.id[1] << 16 | r.id[2] << 8 | r.id[3]; }

// Default operations, before a driver is installed: every slot answers -1. One stand-in serves
// each shape of operation.
int none() { return -1; }
int none_block(UW) { return -1; }
int none_block_arg(UW, UW) { return -1; }
int none_sectors(UW, UW, UW, UW, void *, UW) { return -1; }
int none_write_sectors(UW, UW, UW, UW, const void *, UW) { return -1; }
int none_pages(UW, UW, UW, void *, UW) { return -1; }
int none_write_pages(UW, UW, UW, const void *, UW) { return -1; }
int none_spares(UW, UW, void *) { return -1; }
int none_copy(UW, UW, UW) { return -1; }
int none_copy_arg(UW, UW, UW, UW) { return -1; }
int none_word(UW *, UW) { return -1; }
int none_sectors_at(UW, UW, UW, UW, UW, void *, UW) { return -1; }
int none_write_sectors_at(UW, UW, UW, UW, UW, const void *, UW) { return -1; }
int none_pages_at(UW, UW, UW, UW, void *, UW) { return -1; }
int none_write_pages_at(UW, UW, UW, UW, const void *, UW) { return -1; }
int none_phased_copy_at(UW, UW, UW, UW, UW) { return -1; }
int none_task(ID) { return -1; }

// Replaces the whole table. A slot left out of this list would become null, so a new operation
// needs its stub here to keep callers free of null checks.
void fill_stubs(flash_ops *o)
{
    *o = flash_ops{
        .init = none,
        .deinit = none,
        .block_status = none_block,
        .mark_bad = none_block_arg,
        .mark_bad0 = none_block,
        .read_sectors = none_sectors,
        .write_sectors = none_write_sectors,
        .read_pages = none_pages,
        .write_pages = none_write_pages,
        .erase = none_block,
        .read_pages_raw = none_pages,
        .read_first_spares = none_spares,
        .program_nomark = none_write_pages,
        .erase_nomark = none_block,
        .copy_page = none_copy,
        .phased_copy = none_copy_arg,
        .reset_chip = none_block,
        .read_status = none_word,
        .read_id = none_word,
        .read_sectors_at = none_sectors_at,
        .write_sectors_at = none_write_sectors_at,
        .read_pages_at = none_pages_at,
        .write_pages_at = none_write_pages_at,
        .erase_at = none_block_arg,
        .copy_page_at = none_copy_arg,
        .phased_copy_at = none_phased_copy_at,
        .svc_suspend = none_task,
        .svc_resume = none_task,
    };
}

// Fills the geometry and its second copy in the h_ fields from a chip record. The block total is
// worked out from the banks argument, while the zone total and the size in MB are taken from the
// record as they are.
void copy_geometry(nand_dev *d, const nand_chip_rec &r, UW banks)
{
    // Copies at most one byte less than the field holds and leaves the last byte alone; the name
    // is terminated because nand_init has zeroed the record.
    strncpy(d->name, r.name, sizeof d->name - 1);
    d->valid = d->valid2 = r.valid;
    d->banks = banks;
    d->page_size = r.page_size;
    d->spare_size = r.spare_size;
    d->page_total = r.page_total;
    d->sector_size = 512;
    d->ppb = r.ppb;
    d->sectors_per_page = r.page_size / 512;
    // A 2048-byte page has 4 sectors, so a block of 64 pages has 256.
    d->sectors_per_block = d->sectors_per_page * r.ppb;
    d->blocks_per_plane = r.blocks_per_plane;
    d->blocks_per_zone = r.blocks_per_zone;
    d->blocks_per_chip = r.blocks_per_chip;
    d->planes = r.planes;
    d->total_blocks = r.blocks_per_chip * banks;
    d->total_zones = r.total_zones;
    d->total_per_plane = r.total_per_plane;
    d->cb_mask = r.plane_mask;
    d->cb_mode = r.cb_mode;
    d->col_cycles = r.col_cycles;
    d->row_cycles = r.row_cycles;
    d->ctl_param1 = r.ctl_param1;
    d->ctl_param2 = r.ctl_param2;
    d->size_mb = r.size_mb;
    d->bus_width = r.bus_width;
    d->h_banks = banks;
    d->h_caps = 0;
    d->h_ctl_ecc = r.ctl_ecc;
    d->h_one = 1;
    d->h_page = r.page_size;
    d->h_spare = r.spare_size;
    d->h_page_total = r.page_total;
    d->h_sector = 512;
    d->h_ppb = r.ppb;
    d->h_spp = d->sectors_per_page;
    d->h_spb = d->sectors_per_block;
    d->h_bpp = r.blocks_per_plane;
    d->h_bpc = r.blocks_per_chip;
    d->h_planes = r.planes;
    d->h_total = d->total_blocks;
    // Zero geometry gives zero totals here instead of a division by zero.
    d->h_total_per_plane = r.blocks_per_plane ? d->total_blocks / r.blocks_per_plane : 0;
    d->h_zones = r.blocks_per_zone ? d->total_blocks / r.blocks_per_zone : 0;
}

void program_timing(nand_dev *d, const nand_chip_rec &r)
{
    // The record holds nanoseconds and the controller counts clock periods, so the words depend on
    // the core clock and are packed again whenever it changes.
    nand_pack_timing(r.timing_ns, clk_get_core_freq(), d->timing);
    d->ctl.timing(d);
}

void timing_changed(void *arg, uint32_t, uint32_t)
{
    nand_dev *d = static_cast<nand_dev *>(arg);
    // Index -1 marks the default chip, which is not in the array. Other indexes were found in
    // nand_chip_table, which lists the records in the same order, so they fit chips as well.
    const nand_chip_rec &r = d->chip_index < 0 ? nand_default_chip : chips[d->chip_index];
    program_timing(d, r);
}

// Chips answering on chip selects 0..3: reads the ID at the start of each chip until one
// differs from chip 0's.
UW count_banks(nand_dev *d, const nand_chip_rec &r, UW id0)
{
    // Reading the IDs selects the NAND side again and so changes the control and DMA registers;
    // the values saved here are put back at the end.
    const UW saved_ctr = readl(FIO_BASE + FIO_CTR), saved_dma = readl(FIO_BASE + FIO_DMACTR),
             saved_nctr = readl(FIO_BASE + FIO_NAND_CTR);
    writel(FIO_BASE + FIO_CTR, saved_ctr | FIO_CTR_ECC);
    for (UW pin : FIO_NAND_CS_PINS)
        gpio_config_pin(pin, GPIO_FUNC_HW);
    // Chip 0 has already given id0, so the count starts at 1 and the loop asks chips 1 to 3 only.
    UW n = 1;
    for (UW k = 1; k < 4; k++) {
        UW id = 0;
        // Chip k begins k chip sizes up. With 8192 blocks of 64 pages of 2048 bytes a chip is 1
        // GB, which puts chip 2 at 0x80000000.
        const uint64_t addr = static_cast<uint64_t>(k) * r.ppb * r.blocks_per_chip * r.page_size;
        d->ctl.direct_read_id(d, d, addr, &id);
        // The first chip that differs ends the count, so one behind a gap is not counted.
        if (id != id0)
            break;
        n++;
    }
    writel(FIO_BASE + FIO_CTR, saved_ctr);
    writel(FIO_BASE + FIO_DMACTR, saved_dma);
    writel(FIO_BASE + FIO_NAND_CTR, saved_nctr);
    return n;
}

}  // namespace

extern "C" {

const nand_chip_rec nand_default_chip =
    make("STMicroelectronics ST256W3A_32MB_PG512", 1, 0x20, 0x75, 0x00, 0x00, 512, 2, 2048, 0);

#define CHIP_PTRS_8(b) &chips[b], &chips[b + 1], &chips[b + 2], &chips[b + 3], &chips[b + 4], \
    &chips[b + 5], &chips[b + 6], &chips[b + 7]
// The probe's loops have no count and stop at the closing nullptr, which must stay last.
const nand_chip_rec *const nand_chip_table[] = {CHIP_PTRS_8(0), CHIP_PTRS_8(8), CHIP_PTRS_8(16),
                                                CHIP_PTRS_8(24), CHIP_PTRS_8(32), CHIP_PTRS_8(40),
                                                &chips[48], &chips[49], &chips[50], &chips[51], &chips[52],
                                                nullptr};

// Turns 23 times in nanoseconds into clock counts of one byte each, packed with the first count in
// the top byte of the first word.
void nand_pack_timing(const UW ns[23], UW core_hz, UW words[6])
{
    static const UB minus_one[23] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 1, 1};
    // Whole nanoseconds per clock: 200 MHz gives 5. Above 1 GHz the division gives 0, which is
    // raised to 1, as the period is a divisor below; an unknown clock of 0 also counts as 1.
    UW period = core_hz ? 1000000000u / core_hz : 1;
    if (period == 0)
        period = 1;
    UW c[24] = {};
    for (UW i = 0; i < 23; i++) {
        // Rounds up, so that a time is not cut short: 35 ns at 5 ns per clock is 7 counts, and 36
        // ns would be 8.
        UW v = (ns[i] + period - 1) / period;
        // The marked entries are stored one lower: entry 10, at 100 ns and 5 ns per clock, is 20
        // counts and goes in as 19. The result is then held between 1 and 255, since each count
        // has one byte.
        if (minus_one[i] && v > 0)
            v--;
        if (v < 1)
            v = 1;
        c[i] = v > 255 ? 255 : v;
    }
    for (UW w = 0; w < 5; w++)
        words[w] = c[4 * w] << 24 | c[4 * w + 1] << 16 | c[4 * w + 2] << 8 | c[4 * w + 3];
    // Only three counts are left for the last word, so its top byte stays 0. The default times at
    // 5 ns per clock give 0x00050501.
    words[5] = c[20] << 16 | c[21] << 8 | c[22];
}

// Identifies the chip and fills the record from its table entry. The control operations must
// already be in d, and the event flag must exist, because the reset waits for an interrupt; the ID
// reads are polled.
int nand_probe(nand_dev *d)
{
    d->ctl.reset(d, d, 0);
    UW id = 0;
    d->ctl.direct_read_id(d, d, 0, &id);
    if (id == NAND_DEFAULT_ID) {
        copy_geometry(d, nand_default_chip, 1);
        d->id = id;
        // No table entry belongs to this ID, so -1 is kept for timing_changed. This path takes one
        // bank without counting.
        d->chip_index = -1;
        d->control = 0x200120u;
        d->present = 1;
        d->fs_type[0] = d->fs_type[1] = -1;
        writel(FIO_BASE + FIO_CTR, readl(FIO_BASE + FIO_CTR) & ~FIO_CTR_ECC);
        program_timing(d, nand_default_chip);
        log_printf("%s with (id: 0x%08x) (banks: %d)", d->name, (unsigned)d->id, (int)d->banks);
        return 0;
    }
    // An ID of 0 is taken as no answer yet and read again, up to five more times; any other value
    // goes straight to the lookup.
    for (int i = 0; i < 5 && id == 0; i++)
        d->ctl.direct_read_id(d, d, 0, &id);
    int found = -1;
    for (int i = 0; nand_chip_table[i] != nullptr; i++)
        if (id_word(*nand_chip_table[i]) == id) {
            found = i;
            break;
        }
    // Without an exact match the first two ID bytes are enough, and the first such record supplies
    // the geometry: an unlisted 0xecf1 part is treated as the first K9F1G08 entry.
    if (found < 0)
        for (int i = 0; nand_chip_table[i] != nullptr; i++)
            if ((id_word(*nand_chip_table[i]) >> 16) == (id >> 16)) {
                found = i;
                break;
            }
    if (found < 0) {
        log_printf("wrong nand flash type (id = 0x%x)", (unsigned)id);
        return -1;
    }
    UW banks = nand_chip_table[found]->banks;
    // Counted for every chip found, but the result matters only for the two shared IDs below;
    // other parts keep the bank count of their record.
    const UW counted = count_banks(d, *nand_chip_table[found], id);
    if (id == 0xecd35195u || id == 0xecdcc115u) {
        // Several parts share these IDs: the number of chips answering tells them apart.
        int one_bank = -1, exact = -1;
        for (int i = 0; nand_chip_table[i] != nullptr; i++) {
            if (id_word(*nand_chip_table[i]) != id)
                continue;
            if (nand_chip_table[i]->banks == counted && exact < 0)
                exact = i;
            if (nand_chip_table[i]->banks == 1 && one_bank < 0)
                one_bank = i;
        }
        // For 0xecd35195, two chips answering select the K9WAG08 record and four the K9NBG08.
        // Three fit no record, so the single-bank K9K8G08 is taken.
        found = exact >= 0 ? exact : (one_bank >= 0 ? one_bank : found);
        banks = nand_chip_table[found]->banks;
    }
    const nand_chip_rec &r = *nand_chip_table[found];
    // The bank field is emptied first, because the code for the banks is added to it further down.
    d->control = r.control & ~FIO_NCTR_BANKS_MASK;
    UW ctr = readl(FIO_BASE + FIO_CTR);
    if (banks == 1) {
        ctr &= ~FIO_CTR_ECC;
    } else {
        // Bits 3-2 become 1 for two banks and 2 for more: 0x200160 turns into 0x200168 with four.
        // command_word starts from this value for each data command.
        d->control += banks == 2 ? 4 : 8;
        // Chip 0 needs no pin from this list: two banks use the first pin, four use all three set
        // here.
        gpio_config_pin(FIO_NAND_CS_PINS[0], GPIO_FUNC_HW);
        if (banks >= 3)
            gpio_config_pin(FIO_NAND_CS_PINS[1], GPIO_FUNC_HW);
        if (banks == 4)
            gpio_config_pin(FIO_NAND_CS_PINS[2], GPIO_FUNC_HW);
    }
    writel(FIO_BASE + FIO_CTR, ctr);
    d->ctl.direct_read_id(d, d, 0, &id);
    d->id = id;
    d->chip_index = found;
    d->present = 1;
    d->fs_type[0] = d->fs_type[1] = -1;
    copy_geometry(d, r, banks);
    program_timing(d, r);
    log_printf("%s with (id: 0x%08x) (banks: %d)", d->name, (unsigned)d->id, (int)d->banks);
    return 0;
}

int nand_init(nand_dev *d)
{
    g_nand = d;
    // The record is zeroed next, and the probe works through these operations, so they are carried
    // over.
    nand_ctl_ops keep = d->ctl;
    memset(d, 0, sizeof *d);
    d->ctl = keep;
    // Fills the table before the probe, so that if no chip is found its operations answer -1
    // instead of being null.
    fill_stubs(&g_ops);
    int r = nand_probe(d);
    if (r == 0) {
        // The driver goes into the table first, since init is then called through that table.
        nand_install_driver(1);
        r = g_ops.init();
    } else {
        d->present = 0;
    }
    nftl_register_media();
    stk_mark_present(0);
    clk_notify_register(timing_changed, d, CLK_NOTIFY_CORE);
    return r;
}

nand_dev *nand_get_dev(void) { return g_nand; }

// Follows the mode of the last lock, so the answer is meaningful for a caller that holds the
// controller in that mode.
nand_dev *fio_get_flash_dev(void) { return fio_get_mode() == 1 ? g_nand : &g_sd_dev; }

UW nand_media_available(void) { return g_nand != nullptr ? g_nand->present : 0; }

flash_ops *nand_get_ops(void) { return &g_ops; }

// Mode 1 installs the SLC driver without the bad-block table; any other mode puts the stubs back,
// and operations then fail with -1.
void nand_install_driver(UW mode)
{
    if (mode == 1)
        slcnand_fill_ops(&g_ops, 0);
    else
        fill_stubs(&g_ops);
}

}  // extern "C"

void nand_reinstall_driver(int use_bbt) { slcnand_fill_ops(&g_ops, use_bbt); }

namespace {
nand_dev g_nand_dev;
}

extern "C" int flash_host_init(void)
{
    log_printf("Initialize ZELQ flash host controller");
    // The flag comes first: the reset in nand_probe already waits on it, and without it the
    // start-up is given up here.
    if (nand_host_flag_init() != 0)
        return -1;
    gpio_config_pin(FIO_NAND_WP_PIN, GPIO_FUNC_OUT);
    // Low from the start, so the chip is write-protected until run_request raises the line for a
    // command that alters it.
    gpio_clr_pin(FIO_NAND_WP_PIN);
    memset(&g_nand_dev, 0, sizeof g_nand_dev);
    flnand_forget_records();
    // Has to come after the memset, which would wipe the operations, and before nand_init, which
    // keeps them and uses them for the probe.
    nand_fill_ctl_ops(&g_nand_dev.ctl);
    g_nand_dev.present = 1;
    return nand_init(&g_nand_dev);
}
