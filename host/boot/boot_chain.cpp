// The boot chain on the simulated board (see host/boot_chain.h).
#include "host/boot_chain.h"

#include "host/boot_chain_image.h"

#include <cstring>
#include <vector>

#include <boot/bootstrap.h>
#include <soc/bare_cpu.h>
#include <soc/board.h>
#include <soc/clock.h>
#include <soc/cpu.h>
#include <soc/ddrc.h>
#include <soc/dram.h>
#include <soc/nand.h>
#include <soc/uart.h>
#include <soc/wdt.h>
#include <zq4/fw_image.h>
#include <zq4/image_id.h>

namespace host_boot {
namespace {

constexpr uint32_t header_size = 256;
constexpr uint32_t PTB_ENTRY_BYTES = 28, PTB_ENTRY_MAGIC = 0x8732dfe6u;
uint8_t g_onchip[BST_IMAGE_SIZE];

// The main firmware's entry sets up the kernel, whose CPU hooks the board keeps once the chain
// has ended; the jump's return into the chain's run still needs the boot-side CPU's.
soc::image_entry g_pri = nullptr;
soc::cpu_hooks g_firmware_hooks;
bool g_firmware_started = false;

void pri_entry(uint32_t r0, uint32_t r1, uint32_t r2) {
    const soc::cpu_hooks bare = soc::get_cpu_hooks();
    g_pri(r0, r1, r2);
    g_firmware_hooks = soc::get_cpu_hooks();
    g_firmware_started = true;
    soc::set_cpu_hooks(bare);
}

std::FILE *g_notes = nullptr;

void loader_entry(uint32_t, uint32_t, uint32_t) { zq4_chain_loader(); }
void bld_entry(uint32_t, uint32_t, uint32_t) {
    if (g_notes) {
        soc::uart_board_idle();
        std::fprintf(g_notes, "zq4sim: the bootstrap loaded the boot loader and started it at 0x%08x\n", soc::last_jump().addr);
        std::fflush(g_notes);
    }
    zq4_chain_boot_loader();
}

// A flash programmer file the boot loader started (its USB download's firmware programming):
// the programmer's flow over the file as it lies in DRAM, with the length the boot loader's
// jump checked. On the camera the programmer then spins until the power is cycled: the board
// is left powered down, and the next power-on boots what the programmer wrote.
void programmer_entry(uint32_t, uint32_t, uint32_t) {
    const soc::jump_record &j = soc::last_jump();
    if (g_notes) {
        soc::uart_board_idle();
        std::fprintf(g_notes, "\nzq4sim: the boot loader started the flash programmer file of %u bytes at 0x%08x\n", j.len, j.addr);
        std::fflush(g_notes);
    }
    if (j.len == 0) {
        soc::get_cpu_hooks().stop(1, "the flash programmer was started without the length of its file");
        return;
    }
    const int refused = zq4_chain_programmer(reinterpret_cast<const uint8_t *>(uintptr_t(j.addr)), j.len);
    if (g_notes) {
        soc::uart_board_idle();
        std::fprintf(g_notes, "\nzq4sim: the flash programmer has ended (%s): the board waits for its power to be cycled (power on)\n",
                     refused ? "the file was refused" : "programmed");
        std::fflush(g_notes);
    }
    soc::get_cpu_hooks().stop(soc::stop_power_down, "the flash programmer ended");
}

}  // namespace

std::string rom_load_bootstrap(uint8_t out[BST_IMAGE_SIZE]) {
    if (!soc::nand_present()) return "no NAND chip to boot from";
    const soc::nand_geometry &g = soc::nand_chip_geometry();
    std::vector<uint8_t> page(g.page_total()), bytes;
    for (uint64_t p = 0; bytes.size() < header_size + BST_IMAGE_SIZE && p < g.ppb; p++) {
        if (!soc::nand_peek(p, page.data())) return "the ROM cannot read NAND block 0";
        bytes.insert(bytes.end(), page.begin(), page.begin() + g.page);
    }
    if (bytes.size() < header_size + BST_IMAGE_SIZE) return "NAND block 0 is too small for the bootstrap";
    std::memcpy(out, bytes.data() + header_size, BST_IMAGE_SIZE);
    image_id id{};
    if (!image_id_parse(out + BST_OFF_ENTRY, &id) || id.kind != IMAGE_KIND_BST)
        return "no bootstrap in NAND block 0";
    return "";
}

bool chip_names_boot_chain() {
    if (!soc::nand_present()) return false;
    const soc::nand_geometry &g = soc::nand_chip_geometry();
    std::vector<uint8_t> page(g.page_total());
    // The partition table lies in the first good block of the ptb partition, which follows the
    // bootstrap's block: a few blocks cover the bad ones before it.
    for (uint64_t b = 1; b < 9 && b < g.blocks; b++) {
        if (!soc::nand_peek(b * g.ppb, page.data())) return false;
        for (const unsigned id : {0u, 2u, 3u, 5u}) {
            const uint8_t *e = page.data() + id * PTB_ENTRY_BYTES;
            const uint32_t len = image_id_get32(e + 12), magic = image_id_get32(e + 24);
            if (magic == PTB_ENTRY_MAGIC && len != 0 && len != 0xffffffffu) return true;
        }
    }
    return false;
}

uint32_t pri_marker_word() {
    if (!soc::nand_present()) return 0;
    const soc::nand_geometry &g = soc::nand_chip_geometry();
    std::vector<uint8_t> page(g.page_total());
    constexpr unsigned pri_id = 5;
    for (uint64_t b = 1; b < 9 && b < g.blocks; b++) {
        if (!soc::nand_peek(b * g.ppb, page.data())) return 0;
        const uint8_t *e = page.data() + pri_id * PTB_ENTRY_BYTES;
        if (image_id_get32(e + 24) != PTB_ENTRY_MAGIC) continue;
        const uint32_t len = image_id_get32(e + 12), addr = image_id_get32(e + 16);
        const uint64_t end = uint64_t(addr) + len;
        // The boot loader's own rule: a word only when the image ends on a word boundary.
        if (len < 4 || end % 4 != 0 || !zq4_dram_writable(static_cast<uint32_t>(end - 4), 4)) return 0;
        return static_cast<uint32_t>(end - 4);
    }
    return 0;
}

std::string chain_memory_problem() {
    const std::pair<uint32_t, uint32_t> used[] = {{0xc0000000u, 0xc00d0000u}, {BST_PARAM_COPY, BST_PARAM_COPY + BST_LOADER_COPY_END}};
    for (const auto &[hs, he] : soc::dram_holes())
        for (const auto &[us, ue] : used)
            if (hs < ue && us < he) {
                char b[160];
                std::snprintf(b, sizeof b, "this program's own image lies at 0x%08x-0x%08x, where the boot chain needs DRAM", hs, he);
                return b;
            }
    return "";
}

chain_result run_boot_chain(soc::image_entry pri, std::FILE *notes) {
    soc::image_register(IMAGE_KIND_BST, loader_entry);
    soc::image_register(IMAGE_KIND_BLD, bld_entry);
    g_pri = pri;
    g_notes = notes;
    g_firmware_started = false;
    soc::image_register(IMAGE_KIND_PRI, pri_entry);
    soc::image_register(IMAGE_KIND_PROGRAMMER, programmer_entry);
    // The abstraction image's code is part of this program: its bytes in DRAM lead here.
    zq4_chain_hal_register();
    chain_result r;
    const unsigned before = soc::last_jump().count;
    for (;;) {
        if (std::string why = rom_load_bootstrap(g_onchip); !why.empty()) {
            r.status = 1;
            r.why = "zq4sim: on-chip ROM: " + why;
            return r;
        }
        r.passes++;
        if (notes) {
            soc::uart_board_idle();
            std::fprintf(notes, "zq4sim: on-chip ROM: bootstrap from NAND block 0, pass %u\n", r.passes);
            std::fflush(notes);
        }
        const soc::bare_result b = soc::bare_run([] { zq4_chain_bootstrap(g_onchip); }, zq4_chain_irq);
        if (b.status == soc::stop_chip_reset && r.passes < 8) {
            if (notes) std::fprintf(notes, "zq4sim: bootstrap pass %u ended in a %s\n", r.passes, b.why.c_str());
            soc::board_reset();
            continue;
        }
        r.status = b.status;
        r.why = b.why;
        r.started = g_firmware_started && b.status == 0 && soc::last_jump().count != before &&
                    soc::last_jump().kind == IMAGE_KIND_PRI;
        if (r.started) soc::set_cpu_hooks(g_firmware_hooks);
        if (notes && r.started)
            std::fprintf(notes, "zq4sim: the boot loader started the main firmware at %.3f ms\n", double(soc::now()) / 1e6);
        return r;
    }
}

}  // namespace host_boot
