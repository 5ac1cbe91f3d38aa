// The supported NAND chips, in the order the probe searches them. Four rows carry their own
// values (the built-in default ST256W3A, HY27UF082G2B, K9WAG08, MT29F1G08ABADA); the others take
// the control word and timing of their class: single-chip large-page rows those of HY27UF082G2B,
// small-page rows those of ST256W3A, rows of several chip selects those of K9WAG08. Blocks per
// bank follow from each chip's size.
#include "nand_chips.h"

namespace {

// Position k is t[k] of a row, and timing_words() in nand_init.cpp packs the values by position,
// so they must not be reordered. An initialiser list that is too short still compiles and leaves
// its tail at zero.
constexpr uint32_t T_LARGE[NAND_TIMING_VALUES] = {12, 12, 20, 12, 5, 5, 5, 5, 12, 10, 100, 20, 12, 16, 100, 30, 20, 10, 60, 0, 100, 100, 10};
// Also the timing of default_chip, so a change here reaches chips that match no row.
constexpr uint32_t T_SMALL[NAND_TIMING_VALUES] = {0, 0, 0, 20, 10, 10, 10, 10, 25, 15, 100, 20, 25, 15, 100, 15, 35, 10, 60, 0, 25, 30, 10};
// Differs from T_LARGE at positions 13 (10, not 16), 15 (70, not 30) and 20 (25, not 100).
constexpr uint32_t T_MULTI[NAND_TIMING_VALUES] = {12, 12, 20, 12, 5, 5, 5, 5, 12, 10, 100, 20, 12, 10, 100, 70, 20, 10, 60, 0, 25, 100, 10};
constexpr uint32_t T_MT29F1G08ABADA[NAND_TIMING_VALUES] = {10, 10, 15, 7, 5, 5, 5, 5, 10, 7, 100, 20, 10, 7, 100, 50, 16, 10, 60, 0, 100, 100, 10};

// A row: name, banks, control, ID, page size, chip size in MB, ECC word, timing.
constexpr nand_chip_rec row(const char *name, uint32_t banks, uint32_t control, uint32_t m, uint32_t d, uint32_t i3,
                            uint32_t i4, uint32_t page, uint32_t mbytes, uint32_t ecc, const uint32_t (&t)[NAND_TIMING_VALUES]) {
    // Value-initialised, so a field that is not set below reads zero.
    nand_chip_rec r{};
    r.name = name;
    r.one = 1;
    r.banks = banks;
    r.control = control;
    // id[0] is the maker and id[1] the device in nand_init(). id_of() packs the four bytes with
    // id[0] on top, in the order the controller's ID register is compared.
    r.id[0] = m;
    r.id[1] = d;
    r.id[2] = i3;
    r.id[3] = i4;
    r.page_size = page;
    // One spare byte for 32 data bytes: 64 for a 2048-byte page, which is just max_spare, and 16
    // for a 512-byte page. A larger page would outgrow the static buffers in nand_io.cpp.
    r.spare_size = page / 32;
    r.page_total = page + page / 32;
    // Any page size other than 2048 gets the 512-byte geometry, here and in the next line.
    r.pages_per_block = page == 2048 ? 64 : 32;
    // Worked in KB, which keeps a 4096 MB chip within 32 bits. A block is 64 * 2 KB = 128 KB or 32
    // * 512 bytes = 16 KB. So 256 MB in one bank of large pages gives 262144 / 128 = 2048 blocks,
    // and 2048 MB in two banks gives 2097152 / 2 / 128 = 8192 blocks in each.
    r.blocks_per_bank = mbytes * 1024 / banks / (page == 2048 ? 128 : 16);
    // Zero makes chip_ecc() false, which turns the controller's ECC off for both programming and
    // reading.
    r.ecc = ecc;
    // The values are copied, so a finished row does not refer to the shared array.
    for (int k = 0; k < NAND_TIMING_VALUES; k++) r.t[k] = t[k];
    return r;
}

// Rows are built at compile time. Bytes three and four of the ID matter only for the exact match;
// when no row matches exactly, the first row with the same maker and device is taken, so among
// such rows the earlier one wins.
constexpr nand_chip_rec r00 = row("HYNIX HY27UF081G2A_128MB_PG2K", 1, 0x03e00150u, 0xad, 0xf1, 0x80, 0x1d, 2048, 128, 1, T_LARGE);
constexpr nand_chip_rec r01 = row("HYNIX HY27UF082G2A_256MB_PG2K", 1, 0x03e00150u, 0xad, 0xda, 0x80, 0x1d, 2048, 256, 1, T_LARGE);
constexpr nand_chip_rec r02 = row("HYNIX HY27UF082G2B_256MB_PG2K", 1, 0x03e00150u, 0xad, 0xda, 0x10, 0x95, 2048, 256, 1, T_LARGE);
constexpr nand_chip_rec r03 = row("Hynix_H27U2G8F2C_256MB_PG2K", 1, 0x03e00150u, 0xad, 0xda, 0x90, 0x95, 2048, 256, 1, T_LARGE);
constexpr nand_chip_rec r04 = row("HYNIX HY27UF084G2B_512MB_PG2K", 1, 0x03e00150u, 0xad, 0xdc, 0x10, 0x95, 2048, 512, 1, T_LARGE);
constexpr nand_chip_rec r05 = row("HYNIX HY27UF084G2M_512MB_PG2K", 1, 0x03e00150u, 0xad, 0xdc, 0x80, 0x95, 2048, 512, 1, T_LARGE);
// r11 has the same four ID bytes, and a search stops at this row first. Apart from the name the
// two hold the same values, so the choice changes neither geometry nor timing.
constexpr nand_chip_rec r06 = row("HYNIX HY27US08121B_64MB_PG512", 1, 0x00200120u, 0xad, 0x76, 0x00, 0x00, 512, 64, 1, T_SMALL);
constexpr nand_chip_rec r07 = row("HYNIX HY27US08281A_16MB_PG512", 1, 0x00200120u, 0xad, 0x73, 0x00, 0x00, 512, 16, 1, T_SMALL);
constexpr nand_chip_rec r08 = row("HYNIX HY27US08561A_32MB_PG512", 1, 0x00200120u, 0xad, 0x75, 0x00, 0x00, 512, 32, 1, T_SMALL);
constexpr nand_chip_rec r09 = row("HYNIX HY27UA081G1M_128MB_PG512", 1, 0x00200120u, 0xad, 0x79, 0x00, 0x00, 512, 128, 1, T_SMALL);
constexpr nand_chip_rec r10 = row("HYNIX HY27U1G8F2B_128MB_PG2K", 1, 0x03e00150u, 0xad, 0xf1, 0x00, 0x1d, 2048, 128, 1, T_LARGE);
constexpr nand_chip_rec r11 = row("HYNIX H27U518S2C_64MB_PG512", 1, 0x00200120u, 0xad, 0x76, 0x00, 0x00, 512, 64, 1, T_SMALL);
constexpr nand_chip_rec r12 = row("HYNIX HY27US4G86F2D_512MB_PG2K", 1, 0x03e00150u, 0xad, 0xdc, 0x90, 0x95, 2048, 512, 1, T_LARGE);
constexpr nand_chip_rec r13 = row("SAMSUNG K9F1208_64MB_PG512", 1, 0x00200120u, 0xec, 0x76, 0xa5, 0xc0, 512, 64, 1, T_SMALL);
constexpr nand_chip_rec r14 = row("SAMSUNG K9F1208X0C_64MB_PG512", 1, 0x00200120u, 0xec, 0x76, 0x5a, 0x3f, 512, 64, 1, T_SMALL);
constexpr nand_chip_rec r15 = row("SAMSUNG K9F1G08_128MB_PG2K", 1, 0x03e00150u, 0xec, 0xf1, 0x00, 0x00, 2048, 128, 1, T_LARGE);
constexpr nand_chip_rec r16 = row("SAMSUNG K9F1G08U0B_128MB_PG2K", 1, 0x03e00150u, 0xec, 0xf1, 0x00, 0x95, 2048, 128, 1, T_LARGE);
constexpr nand_chip_rec r17 = row("SAMSUNG K9F2808_16MB_PG512", 1, 0x00200120u, 0xec, 0x73, 0x00, 0x00, 512, 16, 1, T_SMALL);
constexpr nand_chip_rec r18 = row("SAMSUNG K9F2G08_256MB_PG2K", 1, 0x03e00150u, 0xec, 0xda, 0x00, 0x00, 2048, 256, 1, T_LARGE);
constexpr nand_chip_rec r19 = row("SAMSUNG K9F2G08u0c_256MB_PG2K", 1, 0x03e00150u, 0xec, 0xda, 0x10, 0x15, 2048, 256, 1, T_LARGE);
constexpr nand_chip_rec r20 = row("SAMSUNG K9f4G08U0A_512MB_PG2K", 1, 0x03e00150u, 0xec, 0xdc, 0x10, 0x95, 2048, 512, 1, T_LARGE);
constexpr nand_chip_rec r21 = row("SAMSUNG K9F5608_32MB_PG512", 1, 0x00200120u, 0xec, 0x75, 0x00, 0x00, 512, 32, 1, T_SMALL);
// Shares its ID with r25, which has two banks. Both come to 4096 blocks per bank, so probing with
// this row steps by the right bank size for either.
constexpr nand_chip_rec r22 = row("SAMSUNG K9K4G08_512MB_PG2K", 1, 0x03e00150u, 0xec, 0xdc, 0xc1, 0x15, 2048, 512, 1, T_LARGE);
// r24 (four banks) and r26 (two) have this ID too, and it is the number of answering chip selects
// that tells them apart. All three come to 8192 blocks per bank, so the probe may start from
// whichever is found first. One row with a single bank must stay, as nand_init() falls back to it
// when no row has the probed count.
constexpr nand_chip_rec r23 = row("SAMSUNG K9K8G08_1GB_PG2K", 1, 0x03e00150u, 0xec, 0xd3, 0x51, 0x95, 2048, 1024, 1, T_LARGE);
constexpr nand_chip_rec r24 = row("SAMSUNG K9NBG08_4GB_PG2K", 4, 0x03e00170u, 0xec, 0xd3, 0x51, 0x95, 2048, 4096, 1, T_MULTI);
constexpr nand_chip_rec r25 = row("SAMSUNG K9W8G08_1GB_PG2K", 2, 0x03e00170u, 0xec, 0xdc, 0xc1, 0x15, 2048, 1024, 1, T_MULTI);
constexpr nand_chip_rec r26 = row("SAMSUNG K9WAG08_2GB_PG2K", 2, 0x03e00170u, 0xec, 0xd3, 0x51, 0x95, 2048, 2048, 1, T_MULTI);
constexpr nand_chip_rec r27 = row("STMicroelectronics ST01GW3A_128MB_PG512", 1, 0x00200120u, 0x20, 0x79, 0x00, 0x00, 512, 128, 1, T_SMALL);
// r46 repeats this ID with the same values under another name, and the search ends here.
constexpr nand_chip_rec r28 = row("STMicroelectronics ST01GW3B_128MB_PG2K", 1, 0x03e00150u, 0x20, 0xf1, 0x00, 0x1d, 2048, 128, 1, T_LARGE);
constexpr nand_chip_rec r29 = row("STMicroelectronics ST02GW3B2C_256MB_PG2K", 1, 0x03e00150u, 0x20, 0xda, 0x80, 0x00, 2048, 256, 1, T_LARGE);
constexpr nand_chip_rec r30 = row("STMicroelectronics ST128W3A_16MB_PG512", 1, 0x00200120u, 0x20, 0x73, 0x00, 0x00, 512, 16, 1, T_SMALL);
// nand_init() does not search the table for maker 0x20 with device 0x75 but uses default_chip,
// which holds the same values. Change the two together.
constexpr nand_chip_rec r31 = row("STMicroelectronics ST256W3A_32MB_PG512", 1, 0x00200120u, 0x20, 0x75, 0x00, 0x00, 512, 32, 1, T_SMALL);
constexpr nand_chip_rec r32 = row("STMicroelectronics ST512W3A_64MB_PG512", 1, 0x00200120u, 0x20, 0x76, 0x00, 0x00, 512, 64, 1, T_SMALL);
constexpr nand_chip_rec r33 = row("TOSHIBA TC58DVM72A_16MB_PG512", 1, 0x00200120u, 0x98, 0x73, 0x00, 0x00, 512, 16, 1, T_SMALL);
constexpr nand_chip_rec r34 = row("TOSHIBA TC58DVM82A_32MB_PG512", 1, 0x00200120u, 0x98, 0x75, 0x00, 0x00, 512, 32, 1, T_SMALL);
constexpr nand_chip_rec r35 = row("TOSHIBA TC58DVM92A_64MB_PG512", 1, 0x00200120u, 0x98, 0x76, 0x00, 0x00, 512, 64, 1, T_SMALL);
constexpr nand_chip_rec r36 = row("TOSHIBA TC58NVG0S3C_128MB_PG2K", 1, 0x03e00150u, 0x98, 0xf1, 0x90, 0x95, 2048, 128, 1, T_LARGE);
constexpr nand_chip_rec r37 = row("TOSHIBA TC58NVG0S3E_128MB_PG2K", 1, 0x03e00150u, 0x98, 0xd1, 0x90, 0x15, 2048, 128, 1, T_LARGE);
constexpr nand_chip_rec r38 = row("TOSHIBA TC58NVG1S3E_256MB_PG2K", 1, 0x03e00150u, 0x98, 0xda, 0x95, 0x15, 2048, 256, 1, T_LARGE);
constexpr nand_chip_rec r39 = row("TOSHIBA TC58NVG2S3E_512MB_PG2K", 1, 0x03e00150u, 0x98, 0xdc, 0x90, 0x15, 2048, 512, 1, T_LARGE);
// Capacity does not settle the page size: 64 MB in large pages is 65536 / 128 = 512 blocks, while
// r06 has 65536 / 16 = 4096.
constexpr nand_chip_rec r40 = row("TOSHIBA TC58NVM9S3C_64MB_PG2K", 1, 0x03e00150u, 0x98, 0xf0, 0x80, 0x95, 2048, 64, 1, T_LARGE);
constexpr nand_chip_rec r41 = row("TOSHIBA TC58DVG02D_128MB_PG2K", 1, 0x03e00150u, 0x98, 0xf1, 0x00, 0x15, 2048, 128, 1, T_LARGE);
// The one row with ECC word 0: its pages are transferred without the controller's ECC, even when a
// reader asks for it.
constexpr nand_chip_rec r42 = row("Micron MT29F1G08ABADA_128MB_PG2K", 1, 0x02e00140u, 0x2c, 0xf1, 0x00, 0x95, 2048, 128, 0, T_MT29F1G08ABADA);
// The last two ID bytes are zero, so a chip that reads 2c da 90 95 misses the exact match and gets
// this row by maker and device.
constexpr nand_chip_rec r43 = row("Micron MT29F2G08", 1, 0x03e00150u, 0x2c, 0xda, 0x00, 0x00, 2048, 256, 1, T_LARGE);
// Its ID is not one that multi_die() lists, so the row is not re-chosen by bank count. The count
// in g_flnand still comes from the probe, not from the 2 given here, which serves to split the
// blocks: 1048576 / 2 / 128 = 4096.
constexpr nand_chip_rec r44 = row("Micron MT29F8G08DAA_1GB_PG2K", 2, 0x03e00170u, 0x2c, 0xdc, 0x00, 0x00, 2048, 1024, 1, T_MULTI);
constexpr nand_chip_rec r45 = row("MXIC MX30LF1G08AA_128MB_PG2K", 1, 0x03e00150u, 0xc2, 0xf1, 0x80, 0x1d, 2048, 128, 1, T_LARGE);
constexpr nand_chip_rec r46 = row("NUMONYX NAND01GW3B2C_128MB_PG2K", 1, 0x03e00150u, 0x20, 0xf1, 0x00, 0x1d, 2048, 128, 1, T_LARGE);
constexpr nand_chip_rec r47 = row("NUMONYX NAND02GW3B2D_256MB_PG2K", 1, 0x03e00150u, 0x20, 0xda, 0x10, 0x95, 2048, 256, 1, T_LARGE);
constexpr nand_chip_rec r48 = row("PF ASU1GA30HT, ESMT F59L1G81A, EON EN27LN1G08 128MB_PG2K", 1, 0x03e00150u, 0x92, 0xf1, 0x80, 0x95, 2048, 128, 1, T_LARGE);
constexpr nand_chip_rec r49 = row("Spansion S34ML01G1_128MB_PG2K", 1, 0x03e00150u, 0x01, 0xf1, 0x00, 0x1d, 2048, 128, 1, T_LARGE);
constexpr nand_chip_rec r50 = row("Spansion S34ML02G1_256MB_PG2K", 1, 0x03e00150u, 0x01, 0xda, 0x90, 0x95, 2048, 256, 1, T_LARGE);
constexpr nand_chip_rec r51 = row("Spansion S34ML04G1_512MB_PG2K", 1, 0x03e00150u, 0x01, 0xdc, 0x90, 0x95, 2048, 512, 1, T_LARGE);
constexpr nand_chip_rec r52 = row("Winbond W29N01GV_128MB_PG2K", 1, 0x03e00150u, 0xef, 0xf1, 0x80, 0x95, 2048, 128, 1, T_LARGE);

}  // namespace

extern "C" {

// nand_db_id is an index into this array, and the searches run until the null entry, which must
// stay last. A new row has to be added here as well as defined above, and its place decides which
// of several matching rows is found.
const nand_chip_rec *const G_nand_db[] = {
    &r00, &r01, &r02, &r03, &r04, &r05, &r06, &r07,
    &r08, &r09, &r10, &r11, &r12, &r13, &r14, &r15,
    &r16, &r17, &r18, &r19, &r20, &r21, &r22, &r23,
    &r24, &r25, &r26, &r27, &r28, &r29, &r30, &r31,
    &r32, &r33, &r34, &r35, &r36, &r37, &r38, &r39,
    &r40, &r41, &r42, &r43, &r44, &r45, &r46, &r47,
    &r48, &r49, &r50, &r51, &r52,
    nullptr,
};

}  // extern "C"

// What chip() returns while nand_db_id is negative. In that case nand_init() takes one bank
// without probing.
const nand_chip_rec bootnand::default_chip = row("STMicroelectronics ST256W3A_32MB_PG512", 1, 0x00200120u, 0x20, 0x75, 0, 0, 512, 32, 1, T_SMALL);
