// The NFTL "raw" partition as the raw index store's device: 512-byte logical sectors, a unit of
// one NAND block (sectors per page x pages per block), erased block by block.
#include "mw/index.h"
#include "storage/nftl.h"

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

}  // namespace

extern "C" const idx_raw_dev *idx_raw_nftl_device(void) { return &nftl_raw; }
