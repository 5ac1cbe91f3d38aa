// The NAND chip on the flash I/O controller (zq4/regs/fio.h), backed by an image file.
//
// Image: per bank, per block, per page the main bytes followed by the spare bytes, each byte
// stored complemented, so that a fresh sparse file is an erased chip (0xff everywhere). A side
// file FILE.nand holds the geometry as "key=value" lines: id (ID bytes 1-4, byte 1 in bits
// 31-24), page, spare, ppb (pages per block), blocks (per chip), planes, banks, internal_ecc.
// Cells: an erase sets a block to 0xff, a program ANDs the data in (only 1 -> 0); programs per
// page are counted (partial programs) and a warning is kept past the chip's limit. Every change
// reaches the file at once, so a power cut keeps exactly what the chip had committed.
// Write protect: GPIO 39 low makes a program, erase or copy-back do nothing (status bit 7 clear)
// and counts a violation.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "soc/board.h"

namespace soc {

struct nand_geometry {
    uint32_t id = 0x20750000u;
    uint32_t page = 512, spare = 16, ppb = 32, blocks = 2048, planes = 2, banks = 1;
    bool internal_ecc = false;

    uint32_t page_total() const { return page + spare; }
    uint64_t pages() const { return uint64_t(banks) * blocks * ppb; }
    uint64_t image_bytes() const { return pages() * page_total(); }
};

enum class nand_tear { torn_page, half_erase };

// Faults a test switches on. Operation numbers count the chip's programs and erases from 1 (a
// copy-back counts as a program).
struct nand_faults {
    std::set<uint32_t> program_fail_blocks;   // programs into these blocks report failure
    std::set<uint32_t> erase_fail_blocks;     // erases of these blocks report failure
    std::set<uint32_t> stuck_blocks;          // erases report success and change nothing
    std::set<uint32_t> dead_blocks;           // programs report failure and change nothing
    uint64_t fail_op = 0;                     // this operation reports failure (0: none)
    uint64_t power_cut_after = 0;             // power is lost during this operation (0: never)
    nand_tear tear = nand_tear::torn_page;    // what that operation leaves
    uint32_t seed = 1;                        // for the torn bits
    // Called (from a clock event just after the cut) when that power loss takes the whole board
    // with it: a harness stops the run there and restarts the board, as the camera would.
    std::function<void()> on_power_cut;
    // Read disturb: each bit of a page's main area that the controller reads comes back
    // flipped with this probability (the cells keep their value); 0 off. The spare area is
    // left alone. The flips are drawn from flip_seed (from its start when the chip is attached
    // and whenever the rate or the seed changes), so a run repeats exactly.
    double read_flip_rate = 0;
    uint32_t flip_seed = 1;
};

struct nand_stats {
    uint64_t reads = 0, programs = 0, erases = 0, copybacks = 0, ops = 0;
    uint64_t wp_violations = 0;    // program / erase / copy-back with GPIO 39 low
    uint64_t nop_warnings = 0;     // programs of a page beyond the partial-program limit
    uint64_t select_violations = 0;  // NAND commands without the NAND side selected
    uint64_t ecc_corrected = 0, ecc_failed = 0;
    uint64_t read_flips = 0;       // bits flipped by read_flip_rate
};

// Partial programs a page takes before a warning is counted.
inline constexpr uint32_t NAND_NOP_LIMIT = 4;

// Creates an erased image (sparse) with its side file, factory-bad blocks marked as the chip's
// maker marks them (byte 5 of a small page's spare, byte 0 of a large page's, in pages 0 and 1).
bool nand_make_image(const std::string &path, const nand_geometry &g, const std::vector<uint32_t> &factory_bad = {});
// Reads the side file of an image; false when it is missing or wrong.
bool nand_read_geometry(const std::string &path, nand_geometry *g);

// Puts the chip of this image on the board ("" or why not); "" as path removes it.
std::string nand_attach(const std::string &path);
bool nand_present();
const nand_geometry &nand_chip_geometry();
nand_faults &nand_chip_faults();
nand_stats &nand_chip_stats();
// Programs of a page since the image was attached.
uint32_t nand_page_programs(uint64_t page_index);
// After a power cut the chip answers nothing until the power is back (the image reloaded).
bool nand_powered();
void nand_power_on();

// Whole pages (main + spare) by global page index (bank, block, page), behind the controller.
bool nand_peek(uint64_t page_index, uint8_t *page_and_spare);
bool nand_poke(uint64_t page_index, const uint8_t *page_and_spare);
// Pages in a row (each its main and spare), from the first's global page index, in one write.
bool nand_poke_pages(uint64_t first_page_index, uint32_t count, const uint8_t *pages_and_spares);
// Flips one stored bit (a bit error of the cell).
bool nand_flip_bit(uint64_t page_index, uint32_t byte, unsigned bit);

// The controller's own ECC, for tests and tools: the 3-byte code of a 512-byte sector (not
// complemented) and the 2-byte code of three user bytes.
void fio_ecc_code512(const uint8_t *data, uint8_t code[3]);
void fio_ecc_code3(const uint8_t *data, uint8_t code[2]);

// The flash I/O controller's record of how it was driven.
struct fio_stats {
    uint64_t commands = 0;
    uint64_t unarmed_data_commands = 0;  // data commands started without the DMA armed
    uint32_t timing[6] = {};             // the timing words as last written
    uint32_t last_command_word = 0;
    uint32_t last_dma_mem = 0;           // memory side of the last data transfer
    uint64_t by_code[16] = {};           // commands issued, by code
    uint64_t wp_high_by_code[16] = {};   // of those, issued with GPIO 39 high
};
fio_stats &fio_controller_stats();

void fio_board_init(const board_config &cfg);
void fio_board_reset();
void fio_board_shutdown();

}  // namespace soc
