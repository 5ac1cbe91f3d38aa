// The sector-media layer: device start, the partition map (computed from the sizes by the
// programmer, or read from the meta table on the device by the boot loader), byte-range
// transfers by sector, erase, and the boot parameter record.
#include "boot/smedia.h"

#include <string.h>

#include <zq4/byteorder.h>

#include "boot/nand.h"
#include "boot/platform.h"
#include "boot/sdmmc.h"

int sm_slot = SM_SLOT_NONE;
sm_dev G_smdev;
uint32_t flag_sm_dev_init;

namespace {

enum : uint32_t { ID_BST = 0, ID_PTB = 1, ID_BLD = 2, ID_PBA = 4, ID_PRI = 5, ID_RAW = 15, ID_STG2 = 16,
                  ID_STG = 17, ID_PRF = 18, ID_CAL = 19 };
constexpr uint32_t cal_sectors = 1024, prf_sectors = 512, raw_sectors = 12288, stg_align = 8192;
// The meta table: 2048 bytes at the ptb's sector + 8; per id {sblk, nblk, name[8]}, its magic at 320.
constexpr uint32_t meta_offset_sectors = 8, meta_bytes = 2048, meta_entry = 16, meta_magic_at = 320;
constexpr uint32_t meta_magic = 0x33219fbdu;

alignas(32) uint8_t g_bounce[SM_SECTOR];
alignas(32) uint8_t g_meta[meta_bytes];
// Aligned to its size, so that it lies in one DMA window and each write of it is one transfer.
alignas(SM_HUGEBUF_BYTES) uint8_t g_work[SM_HUGEBUF_BYTES];

uint32_t sectors_for(uint32_t bytes) { return (bytes + SM_SECTOR - 1u) / SM_SECTOR; }
uint32_t round_up(uint32_t v, uint32_t to) { return (v + to - 1u) / to * to; }
bool on_device(uint32_t id) { return get_part_dev(id) == SM_DEV_CODE; }

int init_failure(int slot, int r) {
    uart_putstr("Secotr-Media initial failure: ");
    uart_putdec(uint32_t(slot));
    uart_putstr("\r\n");
    return r;
}

// Steps common to both initialisations: the record zeroed and the card started.
int device_start(int slot) {
    memset(&G_smdev, 0, sizeof G_smdev);
    G_smdev.sector_size = SM_SECTOR;
    G_smdev.slot = uint32_t(slot);
    if (slot != SDMMC_SLOT_SD0 && slot != SDMMC_SLOT_SD1 && slot != SDMMC_SLOT_SD0_ALT) return init_failure(slot, -1);
    const int r = sdmmc_init(slot, SDMMC_DETECT);
    if (r) return init_failure(slot, r);
    G_smdev.total_sectors = slot == SDMMC_SLOT_SD0_ALT ? 0 : sdmmc_get_total_sectors();
    if (G_smdev.total_sectors == 0) return init_failure(slot, -1);
    return 0;
}

// The meta table's {sblk, nblk} per id; false when it cannot be read or has no magic.
bool read_meta(uint32_t ptb_start) {
    if (sm_read_sector(ptb_start + meta_offset_sectors, g_meta, meta_bytes)) return false;
    return rd_le32(g_meta + meta_magic_at) == meta_magic;
}

}  // namespace

uint32_t g_hugebuf_addr = uint32_t(uintptr_t(g_work));

extern "C" {

int sm_dev_init_flprog(int slot) {
    if (slot < 0) return slot;
    const int r = device_start(slot);
    if (r) return r;
    uint32_t sizes[BOOT_PART_FW_COUNT];
    get_part_size(sizes);
    uint32_t cursor = 0;
    for (uint32_t id = 0; id < BOOT_PART_FW_COUNT; id++) {
        if (!on_device(id) && id != ID_PTB) continue;
        G_smdev.part[id] = {cursor, sectors_for(sizes[id])};
        cursor += G_smdev.part[id].count;
    }
    const uint32_t total = G_smdev.total_sectors;
    uint32_t end = total;
    if (on_device(ID_PRF) && on_device(ID_CAL) && total > cal_sectors + prf_sectors) {
        G_smdev.part[ID_CAL] = {total - cal_sectors, cal_sectors};
        G_smdev.part[ID_PRF] = {total - cal_sectors - prf_sectors, prf_sectors};
        end = total - cal_sectors - prf_sectors;
    }
    if (on_device(ID_RAW)) {
        G_smdev.part[ID_RAW] = {cursor, raw_sectors};
        cursor += raw_sectors;
    }
    if (on_device(ID_STG2)) cursor = round_up(cursor, stg_align);
    // stg takes the rest. Its start is rounded up to 4 MB, so it is checked after the rounding:
    // a cursor just below the end would otherwise give a count that wraps.
    const uint32_t start = round_up(cursor, stg_align);
    if (cursor >= end || start >= end) return init_failure(slot, -1);
    G_smdev.part[ID_STG] = {start, end - start};
    G_smdev.ready = 1;
    return 0;
}

int sm_dev_init(int slot) {
    if (slot < 0) return slot;
    int r = device_start(slot);
    if (r) {
        flag_sm_dev_init = 1;
        return r;
    }
    uint32_t sizes[BOOT_PART_FW_COUNT];
    get_part_size(sizes);
    G_smdev.part[ID_PTB] = {sectors_for(sizes[ID_BST]), sectors_for(sizes[ID_PTB])};
    if (!read_meta(G_smdev.part[ID_PTB].start)) {
        uart_putstr("Secotr-Media get_meta fail\r\n");
        flag_sm_dev_init = 1;
        return init_failure(slot, -1);
    }
    for (uint32_t id = 0; id < BOOT_PART_COUNT; id++) {
        if (!on_device(id) && id != ID_PTB) continue;
        const uint8_t *e = g_meta + meta_entry * id;
        G_smdev.part[id] = {rd_le32(e), rd_le32(e + 4)};
    }
    G_smdev.ready = 1;
    flag_sm_dev_init = 1;
    return 0;
}

uint32_t sm_is_init(void) { return G_smdev.ready; }
sm_dev *sm_get_dev(void) { return &G_smdev; }
sm_part *sm_get_part(uint32_t id) { return id < BOOT_PART_COUNT ? &G_smdev.part[id] : nullptr; }

int sm_read_sector(uint32_t sector, void *buf, uint32_t len) {
    const uint32_t n = len / SM_SECTOR, rest = len % SM_SECTOR;
    auto *p = static_cast<uint8_t *>(buf);
    if (n && sdmmc_read_sector(sector, n, p)) return -1;
    if (!rest) return 0;
    if (sdmmc_read_sector(sector + n, 1, g_bounce)) return -1;
    memcpy(p + n * SM_SECTOR, g_bounce, rest);
    return 0;
}

int sm_write_sector(uint32_t sector, const void *buf, uint32_t len) {
    const uint32_t n = len / SM_SECTOR, rest = len % SM_SECTOR;
    const auto *p = static_cast<const uint8_t *>(buf);
    if (n && sdmmc_write_sector(sector, n, p)) return -1;
    if (!rest) return 0;
    // The rest of the last sector is written as zeros.
    memset(g_bounce, 0, SM_SECTOR);
    memcpy(g_bounce, p + n * SM_SECTOR, rest);
    return sdmmc_write_sector(sector + n, 1, g_bounce) ? -1 : 0;
}

int sm_erase_sector(uint32_t sector, uint32_t count) {
    auto *zeros = reinterpret_cast<uint8_t *>(uintptr_t(g_hugebuf_addr));
    constexpr uint32_t per_write = SM_HUGEBUF_BYTES / SM_SECTOR;
    memset(zeros, 0, SM_HUGEBUF_BYTES);
    for (uint32_t i = 0; i < count / per_write; i++) {
        const int r = sdmmc_write_sector(sector, per_write, zeros);
        if (r) return r;
        sector += per_write;
    }
    return count % per_write ? sdmmc_write_sector(sector, count % per_write, zeros) : 0;
}

int create_parameter(int kind, uint8_t *out) {
    uint32_t id, load;
    switch (kind) {
    case SM_BOOTP_BLD: id = ID_BLD, load = 0xc0000000u; break;
    case SM_BOOTP_PBA: id = ID_PBA, load = 0xc0100000u; break;
    case SM_BOOTP_PRI: id = ID_PRI, load = 0xc0100000u; break;
    default: return -1;
    }
    memset(out, 0, SM_BOOT_PARAM_BYTES);
    wr_le32(out + 0, SM_BOOT_PARAM_MAGIC);
    wr_le32(out + 8, 256);
    wr_le32(out + 112, G_smdev.part[id].start);
    wr_le32(out + 116, G_smdev.part[id].count);
    wr_le32(out + 120, load);
    return 0;
}

int sm_read_data(void) { return -1; }
int sdmmc_prog_bootp(void) { return 0; }
int sdmmc_prog_accp(void) { return 0; }

}  // extern "C"
