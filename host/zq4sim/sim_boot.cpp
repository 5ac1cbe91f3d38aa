#include "sim_boot.h"

#include <cstdio>
#include <string>

#include "host/boot.h"
#include "host/boot_chain.h"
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

void hand_over(const sim_boot_config &boot) {
    uint8_t bst[2048];
    const bool chain = !boot.direct && host_boot::rom_load_bootstrap(bst).empty();
    const std::string no_room = chain ? host_boot::chain_memory_problem() : "";
    if (!no_room.empty()) {
        static bool told = false;
        if (!told) std::fprintf(stderr, "zq4sim: no boot chain: %s; the simulator hands over itself\n", no_room.c_str());
        told = true;
    }
    if (chain && no_room.empty()) {
        g_cmdline = boot.cmdline;
        // The camera's own road: ROM, bootstrap, boot loader, firmware.
        const host_boot::chain_result r = host_boot::run_boot_chain(firmware_entry, stderr);
        if (!r.started && r.why == soc::bare_input_ended) {
            // The boot loader's console read the whole script: the run ends as a firmware's does.
            kernel_sim::request_stop(0, r.why);
            return;
        }
        if (!r.started) {
            std::fprintf(stderr, "\nzq4sim: the boot chain stopped: %s\n", r.why.c_str());
            kernel_sim::request_stop(1, "the boot chain stopped: " + r.why);
            return;
        }
    } else {
        // Asked for, or a chip made without the boot chain's images (an older state folder, a
        // test's own image): the simulator hands over as the boot loader would.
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
