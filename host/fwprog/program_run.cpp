// The programmer file on the simulated board (program_run.h).
#include "program_run.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "boot/fwprog.h"
#include "boot/platform.h"
#include "soc/bare_cpu.h"
#include "soc/board.h"
#include "soc/nand.h"
#include "soc/uart.h"
#include "zq4/image_id.h"

namespace fwprog_host {
namespace {

// This program's own image lies at the programmer's link address, 0xc0100000, as every firmware
// program of the host build does: the file is staged higher up in DRAM, below the boot chain's
// staging areas, and the programmer reads its images there.
constexpr uint32_t STAGE = 0xc4000000u, STAGE_END = 0xc8300000u;
// Byte offsets into the programmer file, not board addresses.
constexpr uint32_t STUB = 0x60, ID_AT = 0x20, RESULT_WORD = 0x40, COMMAND_WORD = 0x50;

// Console output only: input reports end of file at once, and stdout is flushed when the board
// goes idle.
class stdout_backend : public soc::uart_backend {
public:
    void tx(uint8_t c) override { std::fputc(c, stdout); }
    int rx_next(bool) override { return -1; }
    bool rx_eof() override { return true; }
    void board_idle() override { std::fflush(stdout); }
};

uint32_t le32(const std::vector<uint8_t> &b, size_t at) { return image_id_get32(b.data() + at); }

}  // namespace

// Words 2 to 21 count as failed when their top byte is set. A plain length passes: 205056 is
// 0x32100, whose top byte is 0.
bool run_outcome::all_ok() const {
    if (!ran() || refused != 0 || result[1] != 0) return false;
    for (int w = 2; w < 22; w++)
        if (result[w] >> 24) return false;
    return true;
}

std::string run_file(const std::string &path, const run_config &cfg, run_outcome *out) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return "cannot read " + path;
    const std::vector<uint8_t> file{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    image_id id{};
    // The size test has to come first: the words at 0x40 and 0x50 end below STUB, so the later
    // reads stay inside the file.
    if (file.size() < STUB + FW_HEADER_SIZE || !image_id_parse(file.data() + ID_AT, &id) ||
        id.kind != IMAGE_KIND_PROGRAMMER || le32(file, RESULT_WORD) != FLPROG_RESULT_ADDR ||
        le32(file, COMMAND_WORD) != FLPROG_COMMAND_ADDR)
        return path + " is no flash programmer file (no programmer stub at its start)";
    // The staging area holds 0x4300000 bytes, 67 MB; a larger file would run past STAGE_END in the
    // copy below.
    if (file.size() > STAGE_END - STAGE) return path + " is too large for the programmer's DRAM";

    soc::board_config bc;
    bc.uart[0] = std::make_shared<stdout_backend>();
    bc.uart_instant_tx = true;
    bc.wait_for_input = false;
    bc.nand_image = cfg.nand_image;
    bc.rct_straps = cfg.straps;
    soc::board_init(bc);
    // Zero means no cut was asked for and leaves the chip's fault setting alone.
    if (cfg.power_cut_after) soc::nand_chip_faults().power_cut_after = cfg.power_cut_after;
    // The board address serves directly as a host pointer.
    uint8_t *at = reinterpret_cast<uint8_t *>(uintptr_t(STAGE));
    std::memcpy(at, file.data(), file.size());
    // The refusal code is stored only if flprog_main returns; a run that stops earlier leaves the
    // caller's value in place.
    const soc::bare_result r = soc::bare_run(
        [&] {
            vic_init();
            timer_init();
            gpio_init();
            out->refused = flprog_main(at, uint32_t(file.size()));
        },
        boot_irq_handler);
    // The record is copied out before the board shuts down, and also for a stopped run, so the
    // caller has its words even when an error text is returned.
    const volatile uint32_t *rec = reinterpret_cast<const volatile uint32_t *>(uintptr_t(FLPROG_RESULT_ADDR));
    for (int w = 0; w < 22; w++) out->result[w] = rec[w];
    soc::board_shutdown();
    if (r.status != 0) return "the programmer stopped: " + r.why;
    return "";
}

// Writes 88 bytes, the 22 words in order; false when the file could not be opened or the write
// failed.
bool write_result(const std::string &path, const run_outcome &out) {
    std::vector<uint8_t> b(22 * 4);
    for (int w = 0; w < 22; w++) image_id_put32(b.data() + 4 * w, out.result[w]);
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char *>(b.data()), std::streamsize(b.size()));
    return bool(f);
}

}  // namespace fwprog_host
