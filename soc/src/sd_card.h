// The SD/MMC card behind the host controller model: its state machine, registers and R1 status,
// its image file, erase, and the moves of whole sector runs between the image and host memory.
// The card answers each command at once; bus time is the host model's business (sd_host.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "soc/clock.h"
#include "soc/sd.h"

namespace soc::sdcard {

enum state : uint32_t { st_idle, st_ready, st_ident, st_stby, st_tran, st_data, st_rcv, st_prg, st_dis, st_ina };

struct response {
    enum { ok, timeout, crc, end_bit } result = ok;
    uint32_t r[4] = {};   // as the host stores it
};

// Data phase the card set up for the command it accepted.
struct data_phase {
    bool active = false, write = false, sectors = false;
    uint64_t addr = 0;                 // byte offset of the next sector
    std::vector<uint8_t> bytes;        // register-like reads (CMD6, ACMD13, ...) and bus tests
    uint32_t op = 0;
};

class card {
public:
    sd_kind kind = sd_kind::none;
    std::string path;
    int fd = -1;
    uint64_t capacity = 0;
    bool protect = false, hs = true, bus8 = true;
    // What erased memory reads as: SCR DATA_STAT_AFTER_ERASE (SD) or EXT_CSD ERASED_MEM_CONT
    // (MMC), from the side file's "erase=0|1" (default 1: 0xff).
    bool erased_ones = true;
    uint32_t ready_polls_cfg = 3;
    // The product serial number in the CID: the side file's "serial=N" (one card image, one
    // card: another number is another card).
    uint32_t serial = 0x12345678;
    // UHS-I: the group-1 functions beyond SDR12/SDR25 (bit 2 SDR50, 3 SDR104, 4 DDR50) and the
    // highest group-4 current limit (0 200 mA .. 3 800 mA) the card offers once at 1.8 V. A card
    // with any UHS function accepts the 1.8 V request of ACMD41.
    uint32_t uhs_funcs = 0, ilim_max = 3;
    // Signalling: s18 once the voltage switch completed; lines_low from an accepted CMD11 until
    // the clock restarts; switch_failed when it restarted at 3.3 V (dead until power-off).
    bool s18 = false, lines_low = false, switch_failed = false, s18a_given = false;
    uint32_t func1 = 0, func4 = 0;

    uint32_t st = st_idle, rca = 0, pending = 0, ocr_polls = 0, width = 1, bus_lines = 1;
    bool app = false, if_cond = false, hcs = false, ready = false, last_sector_read = false, init_started = false;
    uint8_t cid[16]{}, csd[16]{}, scr[8]{}, ext_csd[512]{}, bustest[8]{};
    data_phase data;
    // Erase: the group's first and last address (as given, byte or block) once set, and the
    // virtual time until which the card holds DAT0 low after CMD38.
    bool erase_start_set = false, erase_end_set = false;
    uint32_t erase_start = 0, erase_end = 0;
    sim_time busy_until = 0;

    ~card() { close_image(); }

    void close_image();
    std::string open(const std::string &img);
    void build_registers();
    void power_off();

    // MMC boot partitions: two areas of boot_bytes each in the files IMAGE.boot1 and IMAGE.boot2
    // (side-file line "boot=N": N x 128 KB, EXT_CSD BOOT_SIZE_MULT), and the area data commands
    // reach (EXT_CSD PARTITION_CONFIG bits 0-2: 0 the user area, 1 and 2 the boot areas).
    int boot_fd[2] = {-1, -1};
    uint64_t boot_bytes = 0;
    uint32_t area = 0;
    int data_fd() const { return area ? boot_fd[area - 1] : fd; }
    uint64_t data_capacity() const { return area ? boot_bytes : capacity; }

    bool sd() const { return kind == sd_kind::sd1 || kind == sd_kind::sdsc || kind == sd_kind::sdhc || kind == sd_kind::sdxc; }
    bool block_addressed() const {
        return kind == sd_kind::sdhc || kind == sd_kind::sdxc || (kind == sd_kind::mmc && capacity > (2ull << 30));
    }
    bool uhs_card() const { return uhs_funcs && (kind == sd_kind::sdhc || kind == sd_kind::sdxc); }
    bool dat0_busy() const { return now() < busy_until; }
    uint32_t ocr_base() const { return 0x00ff8000u; }

    // The clock came back after CMD11: the card looks at the signalling level it now sees.
    void clock_restarted(bool at_18v);

    // One command (`blocks`: the host's block count for multi-block commands).
    response command(uint32_t idx, uint32_t arg, uint32_t blocks);

    // Sector data phases: how many of the next `blocks` sectors the card moves before one fails
    // (a bad sector or the end of the card).
    uint32_t good_sectors(uint32_t blocks) const;
    // Moves `n` whole blocks of `len` bytes of a sector phase between the image and `mem` with
    // one host I/O (the caller checked them with good_sectors); false on an I/O error.
    bool move_sectors(uint8_t *mem, uint32_t len, uint32_t n);
    // A write torn by a power cut: the first `n` bytes of the next sector reach the medium.
    void write_partial(const uint8_t *mem, uint32_t n);
    // Moves one block of the current data phase; false when it fails (bad sector, end of the
    // card, image I/O error).
    bool block(uint8_t *buf, uint32_t len);
    // End of a single-block or register data phase.
    void data_end();

private:
    friend struct card_commands;   // the command handlers (sd_card.cpp)
    void switch_status(uint32_t arg, uint8_t (&s)[64]);
    uint32_t r1(uint32_t extra = 0);
    bool sector_of(uint32_t arg, uint32_t blocks, uint64_t *off);
    void start_bytes(uint32_t op, const uint8_t *p, size_t n);   // the card sends these bytes
    void start_receive(uint32_t op);                              // the card takes a block
    response erase();
    bool fill(uint64_t off, uint64_t len, uint8_t value);
};

}  // namespace soc::sdcard
