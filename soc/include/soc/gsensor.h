// The camera's three-axis G-sensor on IDC bus 0: a DMARD07 (7-bit address 0x1c, also answering as
// its DMARD05 sibling) or a MiraMEMS MIR3DA-family part (0x27). The board carries one of them (or
// none); the acceleration it measures follows a script of steps on the virtual clock, plus
// shocks, Gaussian noise and NACK faults that tests and the monitor switch on.
//
// Board actions: "gsensor shock X Y Z" (a step of X, Y, Z milli-g on top of the script, for one
// 100 ms poll period) and "gsensor noise MG" (Gaussian noise of MG milli-g standard deviation on
// every axis, 0 off).
#pragma once

#include <cstdint>
#include <vector>

#include "soc/board.h"

namespace soc {

enum class gsensor_chip {
    none,        // no chip on the board: nothing answers at either address
    dmard07,     // DMARD07, register 0x0f reads 7
    dmard05,     // DMARD05, register 0x0f reads 5
    mir3da,      // MIR3DA NSA_NTO variant, register 0x14 reads 0x00
    mir3da_mlm,  // MIR3DA NSA_MLM variant, register 0x14 reads 0x10
};

constexpr uint16_t gsensor_dmard07_addr = 0x1c;
constexpr uint16_t gsensor_mir3da_addr = 0x27;
constexpr unsigned gsensor_idc_bus = 0;
constexpr uint64_t gsensor_shock_ns = 100000000ull;   // one poll period

// From virtual time `at_ns` on, the sensor measures (x, y, z) milli-g (until the next step).
struct gsensor_step {
    uint64_t at_ns;
    int x, y, z;
};

// Puts the chip on the board (replacing the one there). A new board starts with a DMARD07 at
// rest reading (0, 0, 1000) mg, no noise and no fault.
void gsensor_select(gsensor_chip chip);
gsensor_chip gsensor_selected();
// Replaces the script (steps in time order; before the first the sensor reads (0, 0, 1000)).
void gsensor_script(std::vector<gsensor_step> steps);
// A step of (x, y, z) mg from now for gsensor_shock_ns.
void gsensor_shock(int x, int y, int z);
// Gaussian noise of `sigma_mg` on every axis, a fresh draw every 10 ms of virtual time (a
// reproducible sequence); 0 switches it off.
void gsensor_noise(unsigned sigma_mg);
// Fault: the chip does not acknowledge its address while on.
void gsensor_set_nack(bool on);
// Fault: the chip acknowledges `starts` more address starts, then NACKs as gsensor_set_nack(true).
void gsensor_set_nack_after(unsigned starts);
// The DMARD07's temperature register 0x40 (bit 7 set: no valid reading).
void gsensor_set_temperature_reg(uint8_t v);
// Address starts the bus sent to the G-sensor addresses (acknowledged or not), since the board
// came up or the last clear.
unsigned gsensor_transfers();
void gsensor_transfers_clear();
// The MIR3DA's register file as the firmware left it (initialisation checks); 0 for a DMARD07.
uint8_t gsensor_mir3da_reg(uint8_t reg);
unsigned gsensor_mir3da_soft_resets();
// The acceleration the chip measures now, noise included (what a read would convert).
void gsensor_now_mg(int *x, int *y, int *z);

void gsensor_board_init(const board_config &cfg);
void gsensor_board_reset();
void gsensor_board_shutdown();

}  // namespace soc
