// The NAND bad-block table: two bits per block of the first chip, in memory for fast answers,
// saved in a main and a mirror copy at the top of bank 0 (page 0 holds the complemented table,
// its spare the pattern "Bbt0" / "1tbB" and the version).
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define BBT_BYTES 2048
#define BBT_ENTRIES (BBT_BYTES * 4)

// A copy's descriptor (a packed 17-byte record on the target; here its fields).
typedef struct bbt_descr {
    uint32_t flags;           // bit 8: a version byte is stored in the spare
    int32_t block;            // the block holding this copy; -1 none known
    uint8_t pattern_offset;
    uint8_t version_offset;
    uint8_t version;
    uint8_t pattern_length;
    uint8_t search_blocks;
    const uint8_t *pattern;
} bbt_descr;

extern uint8_t bbt[BBT_BYTES];
extern bbt_descr bbt_main_descr, bbt_mirror_descr;
extern int BBT_EXIST;   // -1 not looked for yet, 0 no table in use, 1 table in use

int nand_has_bbt(void);
int nand_isbad_bbt(uint32_t block);
int nand_update_bbt(uint32_t bad, uint32_t good, uint32_t kind);
int nand_scan_bbt(void);
int nand_show_bbt(void);
int nand_erase_bbt(void);
int search_bbt(bbt_descr *d);
int check_create(bbt_descr *t, bbt_descr *m);
int write_bbt(bbt_descr *d, bbt_descr *o);
// The whole-device erase wiped both copies: both are written again from the table in memory
// (when one is in use), in the blocks the descriptors keep. 0 or the failing save's result.
int nand_restore_bbt(void);
// Back to the state before the first question (a fresh start of the program).
void nand_bbt_forget(void);

#ifdef __cplusplus
}
#endif
