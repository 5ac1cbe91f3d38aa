#include "sim_boot.h"

#include <cstdio>
#include <string>

#include "host/boot.h"
#include "host/boot_chain.h"
#include <boot/bootloader.h>
#include "romfs_media.h"
#include "kernel/sim.h"
#include "soc/bare_cpu.h"
#include "soc/ddrc.h"
#include "soc/dram.h"

namespace zq4sim {
namespace {

bool board_built = false;
bool board_off = false;

std::string g_cmdline;

// The boot loader's jump into the main firmware: r1 the machine number, r2 the tag list.
// zq4sim's --cmdline stands for the command line the partition table's device record would hold
// (the boot loader console's setenv): the list is written again with it.
void firmware_entry(uint32_t, uint32_t machine, uint32_t tags) {
    host_boot::write_words(tags, host_boot::build_tag_list(g_cmdline));
    host_boot::enter_firmware(machine, tags);
}

// The main firmware's image-end marker as the boot loader sees it: the last word of the pri
// stand-in in DRAM, while the firmware's own marker is the simulator program's. A request the
// firmware left (0xbabebabe, `t sr exec`) or a resume (0xcafecafe) goes to the boot loader's word
// before the chain runs; the resume mark the boot loader leaves before it powers the core down
// into self-refresh comes back to the firmware's word, which the next start finds.
volatile uint32_t *firmware_marker() {
    const uint32_t m = soc::fw_image().marker;
    return m ? reinterpret_cast<volatile uint32_t *>(uintptr_t(m)) : nullptr;
}

void marker_to_boot_loader() {
    volatile uint32_t *fw = firmware_marker();
    const uint32_t bld = host_boot::pri_marker_word();
    if (!fw || !bld) return;
    if (*fw == SR_MARKER_REQUEST || *fw == SR_MARKER_RESUME) *reinterpret_cast<volatile uint32_t *>(uintptr_t(bld)) = *fw;
}

void marker_from_boot_loader() {
    volatile uint32_t *fw = firmware_marker();
    const uint32_t bld = host_boot::pri_marker_word();
    if (!fw || !bld) return;
    if (*reinterpret_cast<volatile uint32_t *>(uintptr_t(bld)) == SR_MARKER_RESUME) *fw = SR_MARKER_RESUME;
}

// Once per run: what the simulator does in the boot chain's place, on stderr.
void note_once(const std::string &what) {
    static bool told = false;
    if (!told) std::fprintf(stderr, "zq4sim: %s; the simulator hands over to the firmware itself\n", what.c_str());
    told = true;
}

void hand_over(const sim_boot_config &boot) {
    uint8_t bst[2048];
    std::string no_chain;
    if (boot.direct) {
        no_chain = "--boot direct";
    } else if (const std::string why = host_boot::rom_load_bootstrap(bst); !why.empty()) {
        // A camera's chip (the state folder's, or one whose partition table names the chain's
        // images) that cannot start its chain does not start at all, as the camera would not.
        if (boot.nand.empty() || host_boot::chip_names_boot_chain()) {
            std::fprintf(stderr, "zq4sim: on-chip ROM: %s: the camera does not start\n", why.c_str());
            kernel_sim::request_stop(1, "the camera does not start: " + why);
            return;
        }
        no_chain = "no boot chain on " + boot.nand + " (" + why + ")";
    } else if (const std::string no_room = host_boot::chain_memory_problem(); !no_room.empty()) {
        no_chain = "no boot chain: " + no_room;
    }
    if (no_chain.empty()) {
        g_cmdline = boot.cmdline;
        // The camera's own road: ROM, bootstrap, boot loader, firmware.
        marker_to_boot_loader();
        const host_boot::chain_result r = host_boot::run_boot_chain(firmware_entry, stderr);
        if (!r.started && (r.why == soc::bare_input_ended || r.why == soc::bare_asked_to_quit)) {
            // The boot loader's console read the whole script, or the run was left (a signal, the
            // quit action, the end of --run-for) while the boot loader waited: the run ends as a
            // firmware's does.
            kernel_sim::request_stop(0, r.why);
            return;
        }
        if (!r.started && r.status == soc::stop_power_down) {
            // The power went while the boot loader ran (a NAND cut), or the boot loader put the
            // DRAM into self-refresh and powered the core down: the board is off.
            if (soc::dram_in_self_refresh()) marker_from_boot_loader();
            kernel_sim::request_stop(soc::stop_power_down, r.why);
            return;
        }
        if (!r.started) {
            std::fprintf(stderr, "\nzq4sim: the boot chain stopped: %s\n", r.why.c_str());
            kernel_sim::request_stop(1, "the boot chain stopped: " + r.why);
            return;
        }
    } else {
        // Asked for, a test's own chip made without the boot chain's images, or an instrumented
        // build whose image covers the chain's DRAM: the simulator hands over as the boot loader
        // would, and says so.
        note_once(no_chain);
        host_boot::boot_params p;
        p.cmdline = boot.cmdline;
        host_boot::boot(p);
    }
    attach_romfs_image(boot.state_dir);
}

}  // namespace

void power_on(const soc::board_config &board, const sim_boot_config &boot) {
    kernel_sim::reset();
    if (!board_built) {
        soc::board_init(board);
        board_built = true;
    } else if (board_off) {
        // A core powered down with its DRAM in self-refresh finds the DRAM as it left it.
        const bool dram_kept = soc::dram_in_self_refresh();
        soc::board_init(board);
        if (!dram_kept) soc::dram_power_loss();
    } else {
        soc::board_power_cycle();
    }
    board_off = false;
    hand_over(boot);
}

void reset(const soc::board_config &board, const sim_boot_config &boot) {
    kernel_sim::reset();
    soc::board_reset();
    hand_over(boot);
}

void power_off() {
    kernel_sim::reset();
    soc::board_shutdown();
    board_off = true;
}

}  // namespace zq4sim
