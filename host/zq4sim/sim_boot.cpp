#include "sim_boot.h"

#include "host/boot.h"
#include "romfs_media.h"
#include "kernel/sim.h"
#include "soc/ddrc.h"
#include "soc/dram.h"

namespace zq4sim {
namespace {

bool board_built = false;
bool board_off = false;

void hand_over(const sim_boot_config &boot) {
    host_boot::boot_params p;
    p.cmdline = boot.cmdline;
    host_boot::boot(p);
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
