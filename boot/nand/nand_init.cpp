// The NAND driver's set-up: chip identification in the chip table, the bank count on the chip
// selects, the timing words, the controller's reset, the firmware partitions' blocks and their
// growth over factory-bad blocks.
#include "nand_chips.h"

#include "boot/nand_bbt.h"
#include "boot/nand_layout.h"
#include "boot/rct.h"

extern "C" {
// The geometry, control word and timing words in use. nand_init() fills them, and the transfers in
// nand_io.cpp compute every address and length from them, so it has to run first.
flnand g_flnand;
// Index into G_nand_db; -1 selects default_chip.
int nand_db_id = -1;
// Set once nand_init() has found at least one bank.
int flag_flnand_init = 0;
}

namespace bootnand {
namespace {

// The pin-control words saved around the bank count (GPIO bank 1's function, direction and data).
constexpr uint32_t pin_words[3] = {0x7000a018u, 0x7000a028u, 0x7000a000u};
// Entry i serves chip select i + 1, so nand_reset() sets up the first banks - 1 of them.
constexpr uint32_t cs_pins[3] = {47, 52, 53};

uint32_t id_of(const nand_chip_rec *r) { return r->id[0] << 24 | r->id[1] << 16 | r->id[2] << 8 | r->id[3]; }

// IDs that several table rows share with different bank counts.
bool multi_die(uint32_t id) { return id == 0xecdcc115u || id == 0xecd35195u; }

// The address and the command code travel in one word, so the address must leave the code's low
// bits clear; the probe's bank starts do.
uint32_t read_id_at(uint32_t addr_lo) {
    command(addr_lo | FIO_NCMD_READ_ID);
    return readl(fio(FIOP_NAND_ID));
}

// Timing counts in controller cycles: one cycle less for t10, t14, t15, t16, t21 and t22.
void timing_words(const nand_chip_rec *r, uint32_t out[6]) {
    uint32_t c[NAND_TIMING_VALUES];
    for (int k = 0; k < NAND_TIMING_VALUES; k++) {
        const bool less = k == 10 || k == 14 || k == 15 || k == 16 || k == 21 || k == 22;
        c[k] = flash_timing(less ? 1 : 0, r->t[k]) & 0xffu;
    }
    // The first value lands in the top byte: t[0] is bits 31-24 of word 0 and t[19] is bits 7-0 of
    // word 4.
    for (int w = 0; w < 5; w++) out[w] = c[4 * w] << 24 | c[4 * w + 1] << 16 | c[4 * w + 2] << 8 | c[4 * w + 3];
    // Only three values remain, so the top byte of the last word is zero.
    out[5] = c[20] << 16 | c[21] << 8 | c[22];
}

void load_timing() {
    for (uint32_t w = 0; w < 6; w++) writel(fio(FIOP_NAND_TIM0 + 4 * w), g_flnand.timing[w]);
}

int no_bad_blocks(void *, uint32_t) { return 0; }
int block_class(void *, uint32_t block) { return nand_is_bad_block(block); }

// The firmware partitions on NAND by the shared placement rules: with the blocks' classes (the
// partitions from hal on grow over factory-bad blocks), or before they are known, as if all
// were good.
void place_firmware(bool with_classes) {
    uint32_t sizes[BOOT_PART_COUNT] = {}, dev[BOOT_PART_COUNT];
    get_part_size(sizes);
    for (uint32_t id = 0; id < BOOT_PART_COUNT; id++) dev[id] = get_part_dev(id);
    // Before any bank is known the chip counts as one bank, so the placement does not see a chip
    // of zero blocks.
    const flprog_chip c{g_flnand.block_size, g_flnand.blocks_per_bank * (g_flnand.banks ? g_flnand.banks : 1u),
                        with_classes ? block_class : no_bad_blocks, nullptr};
    flprog_nand_range out[BOOT_PART_COUNT] = {};
    // A layout past the chip's end keeps the partitions placed before it.
    (void)flprog_place_firmware(&c, sizes, dev, out);
    for (uint32_t id = 0; id < BOOT_PART_FW_COUNT; id++) {
        // Partitions on other devices keep the sblk and nblk they had.
        if (dev[id] != FLPROG_DEV_NAND && dev[id] != FLPROG_DEV_ONENAND) continue;
        g_flnand.sblk[id] = out[id].sblk;
        g_flnand.nblk[id] = out[id].nblk;
    }
}

}  // namespace

const nand_chip_rec *chip() { return nand_db_id < 0 ? &default_chip : G_nand_db[nand_db_id]; }
bool chip_ecc() { return nand_db_id < 0 || chip()->ecc != 0; }

}  // namespace bootnand

using namespace bootnand;

extern "C" {

// Counts the chip selects, from 0 up, that answer with the given ID, and stops at the first that
// does not. The result is 0 to 4.
int nand_probe_banks(uint32_t id, const nand_chip_rec *rec) {
    uint32_t saved[3];
    for (int i = 0; i < 3; i++) saved[i] = readl(pin_words[i]);
    setbitsl(chip_select_enable, 1u << 2);
    for (uint32_t pin : cs_pins) gpio_config_hw(pin);
    int n = 0;
    for (uint32_t cs = 0; cs < 4; cs++) {
        // 64 bits wide because address bits 32-35 go into the control register. With 8192 blocks
        // of 64 pages of 2048 bytes a bank is 1 GB, so select 3 starts at 0xc0000000, still in the
        // low word.
        const uint64_t addr = uint64_t(cs) * rec->blocks_per_bank * rec->pages_per_block * rec->page_size;
        writel(fio(FIOP_NAND_CTR), rec->control | FIOP_NCTR_PROBE | FIOP_NCTR_ENABLE |
                                       uint32_t(addr >> 32 & 0xf) << FIO_NCTR_BANK_SHIFT);
        if (read_id_at(uint32_t(addr)) != id) break;
        n++;
    }
    // Only the pin words are put back. The control register and the chip-select enable keep the
    // probe's settings until nand_reset() writes the control word for the final bank count.
    for (int i = 0; i < 3; i++) writel(pin_words[i], saved[i]);
    return n;
}

int nand_init(void) {
    vic_set_type(dma_line, VIC_HIGH_LEVEL);
    clrbitsl(fio(FIOP_DMACTR), FIO_DMACTR_MODE_MASK);
    setbitsl(fio(FIOP_NAND_CTR), FIOP_NCTR_ENABLE);
    command(FIO_NCMD_RESET);
    uint32_t id = 0;
    // An ID of zero counts as no answer yet and is read again, up to five times in all.
    for (int i = 0; i < 5 && id == 0; i++) id = read_id_at(0);

    const uint32_t maker = id >> 24, device = id >> 16 & 0xff;
    int row = -1;
    if (!(maker == 0x20 && device == 0x75)) {
        for (int i = 0; G_nand_db[i]; i++)
            if (id_of(G_nand_db[i]) == id) {
                row = i;
                break;
            }
        // The first match may have the wrong bank count. For 0xecd35195 the search finds r23; two
        // answering banks then select r26, four select r24, and three, which no row has, fall back
        // to the single-bank r23.
        if (row >= 0 && multi_die(id)) {
            const int banks = nand_probe_banks(id, G_nand_db[row]);
            int same = -1, single = -1;
            for (int i = 0; G_nand_db[i]; i++) {
                if (id_of(G_nand_db[i]) != id) continue;
                if (same < 0 && G_nand_db[i]->banks == uint32_t(banks)) same = i;
                if (single < 0 && G_nand_db[i]->banks == 1) single = i;
            }
            row = same >= 0 ? same : single;
        } else if (row < 0) {
            for (int i = 0; G_nand_db[i]; i++)
                if (G_nand_db[i]->id[0] == maker && G_nand_db[i]->id[1] == device) {
                    row = i;
                    break;
                }
        }
    }
    nand_db_id = row;
    const nand_chip_rec *r = chip();
    uint32_t banks = 1;
    // Probed again, because the row may have changed and its control word and bank size are what
    // the probe uses.
    if (row >= 0) banks = uint32_t(nand_probe_banks(id, r));

    g_flnand.control = r->control;
    timing_words(r, g_flnand.timing);
    g_flnand.banks = banks;
    g_flnand.blocks_per_bank = r->blocks_per_bank;
    g_flnand.page_size = r->page_size;
    g_flnand.spare_size = r->spare_size;
    g_flnand.pages_per_block = r->pages_per_block;
    g_flnand.block_size = r->page_size * r->pages_per_block;

    // Bad blocks are not known at this point, so this is a provisional layout;
    // nand_update_bb_info() repeats it with the classes.
    place_firmware(false);
    if (banks == 0) return -1;
    flag_flnand_init = 1;
    return 0;
}

void nand_reset(void) {
    const uint32_t ctr = readl(fio(FIOP_CTR));
    if (ctr & 2u) writel(fio(FIOP_CTR), (ctr & ~2u) | FIO_CTR_NAND);
    writel(fio(FIOP_DMASTA), 0);
    writel(fio(FIOP_DMACTR), FIO_DMASTA_CLEAR);
    uint32_t bits = 0;
    // The bank field, bits 2 and up of the control word, gets 0 for one bank, 1 for two and 2 for
    // three or four.
    switch (g_flnand.banks) {
    case 1: clrbitsl(chip_select_enable, 1u << 2); break;
    case 2: bits = 1; break;
    default: bits = 2; break;
    }
    if (g_flnand.banks >= 2) {
        setbitsl(chip_select_enable, 1u << 2);
        for (uint32_t i = 0; i < g_flnand.banks - 1 && i < 3; i++) gpio_config_hw(cs_pins[i]);
    }
    g_flnand.control = (g_flnand.control & ~FIO_NCTR_BANKS_MASK) | bits << 2;
    gpio_config_sw_out(wp_pin);
    // Write protection stays on (pin low) except while a program or erase raises the pin.
    gpio_clr(wp_pin);
    writel(fio(FIOP_NAND_CTR), g_flnand.control);
    writel(fio(FIOP_CMD_DONE), 0);
    load_timing();
}

// Recomputes the words through flash_timing() instead of reloading the stored ones, so a different
// result from it reaches the registers.
void nand_set_timing(void) {
    timing_words(chip(), g_flnand.timing);
    load_timing();
}

int nand_is_init(void) { return g_flnand.banks >= 1 && g_flnand.banks <= 4 ? 1 : 0; }

int nand_update_bb_info(void) {
    place_firmware(true);
    return 0;
}

// The order matters: the scan needs geometry and a configured controller, and the final placement
// needs the scan's block classes. The result is 0 in any case; nand_is_init() tells whether a
// usable bank count was found.
int nand_dev_init(void) {
    nand_init();
    nand_reset();
    nand_scan_bbt();
    nand_update_bb_info();
    return 0;
}

int nor_read_data(void) { return -1; }

}  // extern "C"
