// The raw index store's devices: the NFTL "raw" partition (512-byte logical sectors, a unit of
// one NAND block, erased block by block), or partition 15 of the sector-media device when the
// storage configuration has an SD-type sector-media device with that partition (the device's
// sector size, a unit of one sector, formatted by writing zeros over it).
#include "mw/index.h"
#include "storage/nftl.h"
#include "storage/smedia.h"

namespace {

int is_init(int h) { return nftl_api_is_initialized(h) > 0; }
int init(int h, UW mode) { return nftl_api_init(h, mode); }
UW total(int h) { return nftl_api_get_total_sectors(h); }
int rd(int h, void *b, UW first, UW n) { return nftl_api_read(h, b, first, n); }
int wr(int h, const void *b, UW first, UW n) { return nftl_api_write(h, b, first, n); }
int fmt(int h, UW mode) { return nftl_api_erase_partition(h, int(mode)); }
int geo(int h, UW *ss, UW *spb, UW *bpu)
{
    nftl_info i{};
    if (nftl_api_get_info(h, &i) < 0) return -1;
    *ss = i.sector_size;
    *spb = i.sectors_per_page;
    *bpu = i.pages_per_block;
    return 0;
}
int erase(int h, UW first, UW n) { return nftl_api_erase_logical(h, first, n); }

const idx_raw_dev nftl_raw = {NFTL_RAW, 1, is_init, init, total, rd, wr, fmt, geo, erase};

constexpr int SM_INDEX_PART = PART_RAW;   // partition 15

int sm_ready(int) { return sm_is_initialized(); }
int sm_init(int, UW) { return 0; }
UW sm_total(int h) { return sm_get_part_sectors(h); }
int sm_rd(int h, void *b, UW first, UW n) { return sm_part_read(h, b, first, n); }
int sm_wr(int h, const void *b, UW first, UW n) { return sm_part_write(h, b, first, n); }
int sm_clear(int h, UW mode) { return sm_part_erase(h, int(mode)); }
int sm_geo(int, UW *ss, UW *spb, UW *bpu)
{
    const sm_part_table *t = sm_get_part_table();
    if (!t || !t->sector_size) return -1;
    *ss = t->sector_size;
    *spb = *bpu = 1;
    return 0;
}

const idx_raw_dev sm_raw = {SM_INDEX_PART, 0, sm_ready, sm_init, sm_total, sm_rd, sm_wr, sm_clear, sm_geo, nullptr};

}  // namespace

extern "C" const idx_raw_dev *idx_raw_nftl_device(void) { return &nftl_raw; }
extern "C" const idx_raw_dev *idx_raw_smedia_device(void) { return &sm_raw; }

extern "C" const idx_raw_dev *idx_raw_default_device(void)
{
    const sm_part_table *t = sm_is_initialized() ? sm_get_part_table() : nullptr;
    if (t && t->type == SM_DEV_SD0 && sm_get_part_sectors(SM_INDEX_PART) > 0) return &sm_raw;
    return &nftl_raw;
}
