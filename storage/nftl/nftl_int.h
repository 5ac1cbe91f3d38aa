// The translation layer's partition context and its core operations (called with the
// partition's lock held).
#pragma once

#include "storage/nftl.h"

struct nftl_ctx {
    UB initialised;
    UW mode;
    UW index;
    nand_dev *dev;
    flash_ops *ops;
    // transition table
    UB tt_enabled, tt_loaded, tt_open;
    UW tt_first_block, tt_blocks;
    UW tt_bad[16], tt_bad_count;
    UW tt_current, tt_chunks, tt_chunk_pages, tt_table_pages, tt_list_pages;
    UB *tt_buffer;
    void *tt_raw;
    // geometry
    UW page_size, spare_size, sectors_per_page, pages_per_block, sectors_per_block;
    UW physical_blocks, logical_sectors;
    UB spare_type;
    UH *l2p, *p2l;
    void *l2p_raw, *p2l_raw;
    UW logical_per_zone, physical_per_zone, zones, data_base;
    UW cursor[256];
    UW late_count;
    UW *late_list;
    UB *spare_buf, *page_buf, *work;
    void *spare_raw, *page_raw, *late_raw, *work_raw;
    // per physical block: bit 0 known erased in this run, bit 1 bad (late list), bit 2 holds
    // sectors lost to an unreadable page
    UB *flags;
    void *flags_raw;
    UB *work_top;   // per physical block: pages of its used prefix, 0xff not read yet
    void *top_raw;
    UW seq;
    UW handler_calls, prog_errors, read_errors, erase_errors;
    UW fatal;
    ID lock_id;
    UW lock_enabled;
};

nftl_ctx *nftl_ctx_of(int index);
int nftl_core_init(nftl_ctx *c, UW mode);
int nftl_core_deinit(nftl_ctx *c);
int nftl_core_read(nftl_ctx *c, void *buf, UW start, UW count);
int nftl_core_write(nftl_ctx *c, const void *buf, UW start, UW count);
int nftl_core_erase_logical(nftl_ctx *c, UW first, UW count);
int nftl_core_commit(nftl_ctx *c);
int nftl_core_rebuild(nftl_ctx *c);
int nftl_core_free_tables(nftl_ctx *c);
int nftl_core_reclaim(nftl_ctx *c, UW mask);
int nftl_core_scan_dirty(nftl_ctx *c, nftl_dirty *out, UW capacity);
int nftl_core_mark_bad(nftl_ctx *c, UW block);
int nftl_core_is_bad(nftl_ctx *c, UW block);
