// The simulated ZQ4 board: every device model, created and mapped on the register bus by
// board_init. Each model provides three functions (init with the configuration, reset, shutdown)
// and one line in the part table of board.cpp; that is all a new device needs.
//
// The board does not own the virtual clock: a harness that power-cycles the board also resets
// the clock (soc::clock_reset) and the kernel. Device models cancel their own clock events on
// reset and shutdown.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "soc/clk.h"
#include "zq4/regs/clock.h"

namespace soc {

class uart_backend;

struct board_config {
    // Back-ends of UART ports 0 (console) and 1 (GPS); nullptr: a null back-end.
    std::shared_ptr<uart_backend> uart[2];
    // Characters reach the UART back-ends at the THR write (tests).
    bool uart_instant_tx = false;
    // As-fast-as-possible run: UART back-ends may block for input (see uart_backend::rx_next).
    bool wait_for_input = true;
    uint32_t apb_clock_hz = ZQ4_APB_CLOCK_HZ;
    // The boot straps the RCT's system configuration word reads (zq4/regs/rct.h).
    uint32_t rct_straps = rct_default_straps;
    // The DRAM controller starts down and DRAM does not answer until the bootstrap has set it
    // up (a power-on through the boot chain); false: taken as set up (soc/ddrc.h).
    bool dram_needs_init = false;
    // Folder of the persistent device state (the RTC's state file); "" keeps it in memory only.
    std::string state_dir;
    // Raw image of the SD card in slot 0 of host 0 ("" for an empty socket); see soc/sd.h.
    std::string sd_card_image;
    // NAND image on the flash I/O controller ("" for no chip); see soc/nand.h.
    std::string nand_image;
    // Raw I420 file the video input takes its pictures from ("" for the synthetic scene).
    std::string vin_file;
    // The digital gyro fitted on IDC bus 0 from power-on (else it waits for "gyro attach").
    bool gyro_fitted = false;
    // The synthetic scene stands still (no moving bars, no burnt-in counter) unless asked to move
    // (`scene motion on`): a still scene under a resting exposure gives the same picture frame
    // after frame, as a parked camera sees.
    bool vin_scene_still = false;
    // The image sensor's hot and dead pixels from power-on: how many, and the seed their
    // positions follow from (the same seed, the same pixels; "sensor defects N SEED" changes them).
    uint32_t sensor_defects = 0, sensor_defect_seed = 0;
    // A motorised lens in place of the fixed-focus one: its focus motor answers from power-on
    // (zq4/regs/focus.h), the subject 100 cm away until "focus distance CM" moves it.
    bool focus_motor = false;
};

// Maps the DRAM, creates every device model and maps it on the bus. Calling it again first shuts
// the previous board down.
void board_init(const board_config &cfg);
// A reset: every device back to its reset state; DRAM keeps its contents.
void board_reset();
// A cold power cycle: every device back to its reset state and the DRAM contents lost.
void board_power_cycle();
// Unmaps and destroys every device model (DRAM stays mapped).
void board_shutdown();
bool board_running();
const board_config &board_current_config();

}  // namespace soc
