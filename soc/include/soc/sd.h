// The SD host controller model (zq4/regs/sd.h) and the card in its socket.
//
// The card is backed by a raw image file (what mkfs.fat, fsck.fat and mtools read; sparse files
// are fine). Its kind follows from the image size (up to 2 GB SDSC, up to 32 GB SDHC, above
// SDXC) unless a side file FILE.card says otherwise with a line "type=KIND", KIND one of sd1
// (SD 1.x SDSC), sdsc (SD 2.0 SDSC), sdhc, sdxc, mmc (MMC 4.x), sdio. Further optional lines:
// "hs=0|1" (high-speed support, default 1), "ready_polls=N" (ACMD41/CMD1 polls before ready,
// default 3), "bus8=0|1" (an MMC card's 8-bit bus works, default 1; data sent over a bus of 8
// lines to a card whose upper lines are not connected fail their CRC), "uhs=LIST" (an SDHC/SDXC
// card's UHS-I modes beyond SDR12/SDR25, from sdr50, sdr104, ddr50: it then accepts 1.8 V and
// offers them once switched), "ilim=N" (its highest current limit at 1.8 V, 0 200 mA .. 3
// 800 mA, default 3), "erase=0|1" (what erased memory reads as: 0x00 or 0xff; default 1 for SD
// cards, 0 for MMC, shown in SCR DATA_STAT_AFTER_ERASE / EXT_CSD ERASED_MEM_CONT), "boot=N" (an
// MMC card's two boot partitions of N x 128 KB, kept in FILE.boot1 and FILE.boot2 and reached
// through EXT_CSD PARTITION_CONFIG; default 0, none), "serial=N" (the CID's product serial
// number, default 0x12345678: two images with different numbers are two cards). Blocks reach
// the file as the card completes them, so a power cut keeps exactly the blocks it had completed.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "soc/board.h"

namespace soc {

enum class sd_kind { none, sd1, sdsc, sdhc, sdxc, mmc, sdio };

// Faults a test switches on. Opcodes are command indexes (ACMDs by their index, app = true).
struct sd_faults {
    int cmd_timeout_op = -1;    // this command gets no response...
    int cmd_timeout_count = 0;  // ...this many times (-1: always)
    int cmd_crc_op = -1;
    int cmd_crc_count = 0;
    int cmd_end_bit_op = -1;
    int cmd_end_bit_count = 0;
    int data_timeout_op = -1;   // the data phase of this command never comes (no interrupt)
    int data_timeout_count = 0;
    int data_crc_op = -1;
    int data_crc_count = 0;
    bool never_ready = false;          // ACMD41 / CMD1 never report ready
    std::set<uint32_t> bad_sectors;    // reads and writes of these sectors end in a data CRC error
    int64_t remove_after_blocks = -1;  // the card leaves the socket after this many data blocks
    bool dat0_stuck = false;           // the card holds DAT0 low (busy) for ever
    bool reset_stuck = false;          // the controller's software reset bits never clear
    uint32_t slow_write_us = 0;        // a slow card: each written block programs this much longer
    // The card loses its power while it programs the written block after this many more
    // (0: the next one); the first torn_bytes of that block reach the medium. Then the card
    // answers nothing (sd_card_power_lost) until the board is reset or powered again.
    int64_t power_cut_after_writes = -1;
    uint32_t torn_bytes = 0;
    // A card that works only up to this bus clock (0: any): data blocks at a faster clock fail
    // their CRC, as a marginal card or a long trace does.
    uint32_t max_clock_hz = 0;
};

// One command as the host sent it, with the bus it went out on (the command log of sd_stats).
struct sd_command_entry {
    uint32_t index, arg, blocks, bus_hz, width;
};

struct sd_stats {
    uint64_t commands = 0, blocks_read = 0, blocks_written = 0, acmd41 = 0, cmd1 = 0;
    uint32_t last_clock_div = 0;
    // With log_commands set, every command is appended to `log` (a test's view of a driver's
    // sequence; off by default, so long runs keep nothing).
    bool log_commands = false;
    std::vector<sd_command_entry> log;
};

// Puts the image in the socket (card detect edge); "" takes the card out. Returns "" or why not.
std::string sd_card_insert(const std::string &image);
void sd_card_eject();
bool sd_card_present();
void sd_card_protect(bool on);
sd_kind sd_card_kind();
sd_faults &sd_card_faults();
sd_stats &sd_card_stats();
// True after the power_cut_after_writes fault struck, until the board is reset or powered on.
bool sd_card_power_lost();
// Creates a sparse image of `bytes` (false when the file cannot be made).
bool sd_make_image(const std::string &path, uint64_t bytes);
// Writes the side file of an image with its kind and extra lines ("hs=0\n").
bool sd_write_sidecar(const std::string &image, const std::string &kind, const std::string &extra = "");
// SDIO: raise the card interrupt (DAT1) of an SDIO card.
void sd_sdio_interrupt(bool level);

void sd_board_init(const board_config &cfg);
void sd_board_reset();
void sd_board_shutdown();

}  // namespace soc
