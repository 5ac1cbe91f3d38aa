// The SD/MMC driver's initialisation: controller reset, card identification (SD 2.0, SD 1.x,
// MMC), addressing, capacity from the CSD (or the EXT_CSD), bus width and clock, test reads, and
// the retries with a lower clock and a narrower MMC bus.
#include <string.h>

#include "sdmmc_regs.h"

#include "boot/rct.h"

// Takes a card from power-up to readable and leaves what it learned in g_sdmmc_card and
// sector_mode. sdmmc_init prepares slot, clock and controller, then repeats attempt until one
// succeeds or the tries run out. An attempt identifies the card, settles its address, reads the
// CSD, widens the bus, raises the clock and tests the result with reads. The card record links the
// attempts: is_mmc, clock and the attempt number persist and steer the next one, while ocr, hcs
// and rca start afresh.
alignas(1024) sdmmc_card g_sdmmc_card;

namespace bootsd {
namespace {

constexpr uint32_t short_ms = 1000, long_ms = 12288, width8_ms = 20480, ext_csd_ms = 5000;
constexpr uint32_t sd_ready_polls = 3000, mmc_ready_polls = 1000;
constexpr uint32_t ocr_sd = 0x00ff0000u, ocr_mmc = 0x40ff0000u, hcs_bit = 1u << 30, ready_bit = 1u << 31;
constexpr uint32_t state_programming = 7;

sdmmc_card &card() { return g_sdmmc_card; }
// Before CMD3 the address is 0, which is what CMD55 needs for a card that has none yet.
uint32_t rca_arg() { return card().rca << 16; }

// Bits hi..lo of the CSD held as four words, most significant first.
uint32_t csd_bits(unsigned hi, unsigned lo) {
    uint64_t v = 0;
    // b runs from hi down to lo inclusive, and testing before the decrement lets lo be 0. For bits
    // 69-48, bits 69 to 64 come from csd[1] and 63 to 48 from csd[2].
    for (unsigned b = hi + 1; b-- > lo;) {
        const uint32_t word = card().csd[3 - b / 32];
        v = v << 1 | ((word >> (b % 32)) & 1u);
    }
    return uint32_t(v);
}

bool controller_reset() {
    if (!line_reset(SD_RESET_ALL)) return false;
    writeb(reg(SD_PWR_CTL), SD_PWR_ON | SD_PWR_33V);
    writeb(reg(SD_TIMEOUT_CTL), 0x0e);
    writew(reg(SD_CLK_CTL), 0x8005);
    if (!wait_bounded([] { return (readw(reg(SD_CLK_CTL)) & SD_CLK_INT_STABLE) != 0; }, short_ms,
                      "sdmmc: internal clock"))
        return false;
    // sdmmc_command polls the status registers, and events not enabled here would not show up in
    // them.
    writew(reg(SD_NORM_STS_EN), 0x01cf);
    writew(reg(SD_NORM_SIG_EN), 0x01cf);
    writew(reg(SD_ERR_STS_EN), 0x01ff);
    writew(reg(SD_ERR_SIG_EN), 0x01ff);
    return true;
}

int app_command(uint32_t cmd, uint32_t arg, uint32_t limit_ms) {
    const int r = sdmmc_command(CMD55, rca_arg(), short_ms);
    // If CMD55 fails, cmd is not sent: the card would take it for an ordinary command.
    return r ? r : sdmmc_command(cmd, arg, limit_ms);
}

// SD identification up to the card's ready answer. 1 when the card is taken for an MMC.
int identify_sd(int kind) {
    sdmmc_card &c = card();
    if (kind == SDMMC_SD1) {
        sector_mode = 0;
    } else {
        if (kind == SDMMC_SDHC) {
            sector_mode = 1;
            c.hcs = 1;
        }
        if (sdmmc_command(CMD8_SD, 0x1aa, short_ms) == 0) {
            sector_mode = 1;
            c.hcs = 1;
        } else if (sdmmc_command(CMD0, 0, short_ms)) {
            return -1;
        }
        // A failure of this first ACMD41 means MMC; in the loop below the same failure ends the
        // attempt.
        if (app_command(ACMD41, c.ocr | (c.hcs ? hcs_bit : 0u), short_ms)) return 1;
        // The repeated ACMD41 carry the host-capacity bit alone.
        c.ocr = 0;
    }
    for (uint32_t i = 0; i < sd_ready_polls; i++) {
        if (app_command(ACMD41, c.ocr | (c.hcs ? hcs_bit : 0u), short_ms)) return -1;
        const uint32_t ocr = sdmmc_response(0);
        if (ocr & ready_bit) {
            // The card's own answer replaces the earlier guess, and bit 30 is valid only together
            // with the ready bit.
            sector_mode = (ocr & hcs_bit) ? 1 : 0;
            c.high_capacity = sector_mode;
            return 0;
        }
    }
    return -1;
}

int identify_mmc(int kind) {
    sdmmc_card &c = card();
    c.is_mmc = 1;
    if (c.attempt == 0) {
        rct_set_sd_pll(SDMMC_MMC_CLOCK_HZ);
        c.clock = SDMMC_MMC_CLOCK_HZ;
    }
    if (kind == SDMMC_MMC_BYTE) sector_mode = 0;
    else if (kind == SDMMC_MMC_SECTOR) sector_mode = 1;
    if (sdmmc_command(CMD0, 0, long_ms)) return -1;
    c.ocr = ocr_mmc;
    for (uint32_t i = 0; i < mmc_ready_polls; i++) {
        if (sdmmc_command(CMD1, c.ocr, long_ms)) return -1;
        const uint32_t ocr = sdmmc_response(0);
        if (ocr & ready_bit) {
            if (ocr & hcs_bit) sector_mode = 1;
            return 0;
        }
    }
    return -1;
}

// Capacity from the CSD. C_SIZE of a high-capacity card is the 22-bit field of bits 69-48.
void csd_capacity() {
    sdmmc_card &c = card();
    if (c.is_mmc) c.spec_version = csd_bits(125, 122);
    c.read_bl_len = csd_bits(83, 80);
    if (c.high_capacity) {
        c.c_size = csd_bits(69, 48);
        // C_SIZE counts units of 512 KB: 15159 gives 15160 x 524288 = 7948206080 bytes.
        c.capacity = (uint64_t(c.c_size) + 1u) * 524288u;
    } else {
        c.c_size = csd_bits(73, 62);
        c.c_size_mult = csd_bits(49, 47);
        c.capacity = (uint64_t(c.c_size) + 1u) << (c.c_size_mult + 2u + c.read_bl_len);
    }
}

void bus_width() {
    sdmmc_card &c = card();
    int selected = -1;
    // Host and card must agree on the width, so the host starts at one bit and widens only after
    // the card's switch command was sent.
    writeb(reg(SD_HOST_CTL), 0);
    for (uint32_t i = 0; i < sd_ready_polls; i++) {
        if (sdmmc_command(CMD13, rca_arg(), short_ms)) break;
        if (((sdmmc_response(0) >> 9) & 0xfu) != state_programming) break;
    }
    selected = sdmmc_command(CMD7, rca_arg(), short_ms);
    if (!c.is_mmc) {
        app_command(ACMD42, 0, long_ms);
        app_command(ACMD6, 2, long_ms);
        writeb(reg(SD_HOST_CTL), SD_HC_4BIT);
        return;
    }
    if (c.spec_version < 4) return;
    if (c.clock > 23999999u) {
        sdmmc_command(CMD6_MMC, 0x03b90101u, long_ms);   // HS_TIMING = 1
        if (selected) return;
    }
    if (c.attempt == 0) {
        if (sdmmc_command(CMD6_MMC, 0x03b70200u, width8_ms) == 0) writeb(reg(SD_HOST_CTL), SD_HC_8BIT);
    } else {
        writeb(reg(SD_HOST_CTL), sdmmc_command(CMD6_MMC, 0x03b70100u, width8_ms) == 0 ? SD_HC_4BIT : 0);
    }
}

bool full_speed() {
    if (sdmmc_command(CMD16, SDMMC_SECTOR, short_ms)) return false;
    // The card clock is stopped while the PLL changes, so the card sees no irregular pulses, and
    // commands resume only once the clock is stable.
    writew(reg(SD_CLK_CTL), readw(reg(SD_CLK_CTL)) & ~(SD_CLK_INT_EN | SD_CLK_CARD_EN));
    rct_set_sd_pll(card().clock);
    writew(reg(SD_CLK_CTL), SD_CLK_INT_EN | SD_CLK_CARD_EN);
    if (!wait_bounded([] { return (readw(reg(SD_CLK_CTL)) & SD_CLK_INT_STABLE) != 0; }, short_ms,
                      "sdmmc: internal clock"))
        return false;
    writew(reg(SD_BLK_SIZE), blk_size_512_window);
    return true;
}

int read_ext_csd() {
    sdmmc_card &c = card();
    const uint32_t buf = uint32_t(uintptr_t(c.ext_csd));
    // The first and last byte must share a DMA window: 512 bytes at 0xc007ff00 end at 0xc00800ff,
    // across the boundary at 0xc0080000.
    if ((buf & ~(SDMMC_DMA_WINDOW - 1u)) != ((buf + sizeof c.ext_csd - 1u) & ~(SDMMC_DMA_WINDOW - 1u))) {
        uart_putstr("WARNING: crosses 512KB DMA boundary!\r\n");
        return -1;
    }
    // A dirty line written back during the transfer would overwrite the card's data; the flush
    // after it makes the CPU read memory instead of stale lines.
    clean_flush_d_cache_region(buf, sizeof c.ext_csd);
    const int r = data_transfer(CMD8_EXT_CSD, 0, 1, buf, xm_read_one, "mmc_send_ext_csd()");
    flush_d_cache_region(buf, sizeof c.ext_csd);
    if (r) return r;
    const uint8_t *e = c.ext_csd;
    // The sector count comes low byte first: 00 00 e9 00 is 15269888 sectors, or 7818182656 bytes.
    // It replaces the CSD's figure.
    const uint32_t sec_count = uint32_t(e[212]) | uint32_t(e[213]) << 8 | uint32_t(e[214]) << 16 | uint32_t(e[215]) << 24;
    c.capacity = uint64_t(sec_count) * SDMMC_SECTOR;
    return 0;
}

// One attempt from CMD0 to the test reads (and the EXT_CSD).
int attempt(int kind) {
    sdmmc_card &c = card();
    c.ocr = ocr_sd;
    c.hcs = 0;
    c.rca = 0;
    if (sdmmc_command(CMD0, 0, short_ms)) return -1;
    line_reset(SD_RESET_DAT);
    if (!wait_idle(true)) return -1;
    // Stays 1 for a card already known as MMC or a forced MMC kind, which skips the SD probe.
    int sd = 1;
    if (!c.is_mmc && kind <= SDMMC_SDHC) {
        sd = identify_sd(kind);
        if (sd < 0) return -1;
    }
    if (sd == 1 && identify_mmc(kind)) return -1;
    if (sdmmc_command(CMD2, 0, short_ms)) return -1;
    if (c.is_mmc) {
        // An MMC is told its address; an SD card picks its own and returns it in the top half of
        // the response.
        c.rca = G_bld_mmc_rca++;
        if (sdmmc_command(CMD3, rca_arg(), short_ms)) return -1;
    } else {
        if (sdmmc_command(CMD3, 0, short_ms)) return -1;
        c.rca = sdmmc_response(0) >> 16;
    }
    // A card answers CMD9 only while it is not selected, so this comes before the CMD7 in
    // bus_width.
    if (sdmmc_command(CMD9, rca_arg(), short_ms)) return -1;
    const uint32_t r[4] = {sdmmc_response(0), sdmmc_response(1), sdmmc_response(2), sdmmc_response(3)};
    // A 136-bit response arrives without its CRC byte: shift it back into place.
    for (int i = 0; i < 4; i++) c.csd[i] = r[3 - i] << 8 | (i < 3 ? r[2 - i] >> 24 : 0u);
    csd_capacity();
    bus_width();
    if (!full_speed()) return -1;
    // A failed test read costs one clock step, so the next attempt runs slower.
    if (_sdmmc_read_sector_DMA(0, 1, safe_buf) || _sdmmc_read_sector_DMA(0, 2, safe_buf)) {
        c.clock -= SDMMC_CLOCK_STEP_HZ;
        return -1;
    }
    if (c.is_mmc && c.spec_version >= 4) return read_ext_csd();
    return 0;
}

}  // namespace
}  // namespace bootsd

using namespace bootsd;

extern "C" int sdmmc_init(int slot, int kind) {
    if (slot != SDMMC_SLOT_SD0 && slot != SDMMC_SLOT_SD0_ALT && slot != SDMMC_SLOT_SD1) return -1;
    if (kind < SDMMC_DETECT || kind > SDMMC_MMC_SECTOR) return -1;
    ms_timer_start();
    sd_base = slot == SDMMC_SLOT_SD1 ? sd1_phys : sd0_phys;
    select_slot(uint32_t(slot));
    // The board switches socket 0's supply by a pin; it stays on from here.
    if (slot != SDMMC_SLOT_SD1) {
        gpio_config_sw_out(SD0_POWER_GPIO);
        gpio_set(SD0_POWER_GPIO);
    }
    rct_set_sd_pll(SDMMC_INIT_CLOCK_HZ);
    ms_delay(3);
    if (!controller_reset()) return -1;
    sdmmc_card &c = card();
    memset(&c, 0, sizeof c);
    c.clock = SDMMC_SD_CLOCK_HZ;
    c.slot = uint16_t(slot);
    sector_mode = 0;
    for (;;) {
        const int r = attempt(kind);
        if (r == 0) return 0;
        // attempt counts from 0, so this holds at failure number SDMMC_ATTEMPTS, and the caller
        // gets that last attempt's code.
        if (c.attempt >= SDMMC_ATTEMPTS - 1) {
            uart_putstr("sdmmc init fail\r\n");
            return r;
        }
        c.attempt++;
        if (!controller_reset()) return -1;
    }
}
