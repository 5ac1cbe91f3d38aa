// What the SD/MMC driver's files share: the controller's registers at the selected base, the
// command values, the millisecond counter on timer 3, and the bounded waits.
#pragma once

#include <zq4/io.h>

#include "boot/platform.h"
#include "boot/poll.h"
#include "boot/sdmmc.h"
#include "zq4/regs/fio.h"
#include "zq4/regs/sd.h"

namespace bootsd {

inline constexpr uint32_t sd0_phys = 0x60002000u, sd1_phys = 0x6000c000u;
inline constexpr uint32_t fio_sd_word = FIO_PHYS_BASE + 0x80u;   // bits 28-29 set for the SD hosts
inline constexpr uint32_t fio_sd_bits = 3u << 28;

inline uint32_t reg(uint32_t off) { return sd_base + off; }

// Command register values: index x 256 + response type and checks (and 0x20 with data).
enum : uint32_t {
    CMD0 = 0x0000, CMD1 = 0x0102, CMD2 = 0x0209, CMD3 = 0x031a, CMD6_MMC = 0x061b, ACMD6 = 0x061a,
    CMD7 = 0x071b, CMD8_SD = 0x081a, CMD8_EXT_CSD = 0x083a, CMD9 = 0x0909, CMD13 = 0x0d1a,
    CMD16 = 0x101a, CMD17 = 0x113a, CMD18 = 0x123a, CMD24 = 0x183a, CMD25 = 0x193a, CMD32 = 0x201a,
    CMD33 = 0x211a, CMD35 = 0x231a, CMD36 = 0x241a, CMD38 = 0x261b, ACMD41 = 0x2902, ACMD42 = 0x2a1b,
    CMD55 = 0x371a,
};

// Transfer modes: DMA, block count, auto CMD12, read, several blocks.
inline constexpr uint16_t xm_read_one = 0x11, xm_read_many = 0x37, xm_write_one = 0x01, xm_write_many = 0x27;
inline constexpr uint16_t blk_size_512_window = 0x7200;   // 512-byte blocks, 512 KB DMA boundary

// Timer 3 as a free-running down-counter: started, and milliseconds since `start`.
void ms_timer_start();
uint32_t ms_count();
uint32_t ms_since(uint32_t start);
void ms_delay(uint32_t ms);

// Polls up to limit_ms; on the limit prints "<what> timeout\r\n" and answers false. A card that
// left the socket or a stuck controller ends the call instead of holding the program.
template <typename F>
bool wait_bounded(F done, uint32_t limit_ms, const char *what) {
    if (boot_poll_until(done, limit_ms)) return true;
    uart_putstr(what);
    uart_putstr(" timeout\r\n");
    return false;
}

// Software reset of the controller (1), the command line (2) or the data line (4), waiting for it.
bool line_reset(uint8_t what);
// Waits for command inhibit (and data inhibit) to clear.
bool wait_idle(bool data);
// The flash I/O control bits for the card's slot type.
void select_slot(uint32_t slot);
// The error status of the last command (the value the controller reported).
extern uint16_t g_last_error;

}  // namespace bootsd

namespace bootsd {
// One data command of `count` blocks by DMA at `buf` (inside one window); `what` names it in the
// failure lines ("<what> failed (0x<error status>)").
int data_transfer(uint32_t cmd, uint32_t arg, uint32_t count, uint32_t buf, uint16_t mode, const char *what);
}  // namespace bootsd
