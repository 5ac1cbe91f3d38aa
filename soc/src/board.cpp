// Board assembly: the table of device models. A new device adds its three functions here.
#include "soc/board.h"

#include "soc/audio.h"
#include "soc/bus.h"
#include "soc/cache.h"
#include "soc/cpu.h"
#include "soc/clk.h"
#include "soc/ddrc.h"
#include "soc/dma.h"
#include "soc/dram.h"
#include "soc/dsp_model.h"
#include "soc/focus_motor.h"
#include "soc/nand.h"
#include "soc/ov4689.h"
#include "soc/gpio.h"
#include "soc/gps.h"
#include "soc/gsensor.h"
#include "soc/gyro.h"
#include "soc/hwjob.h"
#include "soc/idc.h"
#include "soc/hdmi_tx.h"
#include "soc/ir.h"
#include "soc/keys.h"
#include "soc/phys_views.h"
#include "soc/power_jacks.h"
#include "soc/pwc.h"
#include "soc/pwm.h"
#include "soc/sd.h"
#include "soc/spi.h"
#include "soc/timer.h"
#include "soc/uart.h"
#include "soc/udc.h"
#include "soc/vic.h"
#include "soc/wdt.h"

namespace soc {
namespace {

// Brings the simulated board up, resets it and takes it down by walking one constant table of
// function pointers, one row per device model. board_init stores the configuration, runs each
// row's init and then marks the board running; board_reset reruns the reset functions on models
// already initialised, and board_power_cycle adds the loss of power before that. The rows share
// nothing here but the stored configuration, so their order in the table is the only sequencing
// between them.
struct board_part {
    const char *name;
    // Receives g_config, not the caller's object, so the reference outlives board_init; the next
    // board_init overwrites what it refers to.
    void (*init)(const board_config &);
    void (*reset)();
    void (*shutdown)();
};

// In dependency order: interrupt sources come after the controllers they drive. Reset and
// shutdown run in the same order, so each controller is quiet before its sources reset.
constexpr board_part parts[] = {
    {"vic", vic_board_init, vic_board_reset, vic_board_shutdown},
    {"phys", phys_board_init, phys_board_reset, phys_board_shutdown},
    {"gpio", gpio_board_init, gpio_board_reset, gpio_board_shutdown},
    {"timer", timer_board_init, timer_board_reset, timer_board_shutdown},
    {"wdt", wdt_board_init, wdt_board_reset, wdt_board_shutdown},
    {"ddrc", ddrc_board_init, ddrc_board_reset, ddrc_board_shutdown},
    {"uart", uart_board_init, uart_board_reset, uart_board_shutdown},
    {"gps", gps_board_init, gps_board_reset, gps_board_shutdown},
    {"dma", dma_board_init, dma_board_reset, dma_board_shutdown},
    {"hwjob", hwjob_board_init, hwjob_board_reset, hwjob_board_shutdown},
    {"clk", clk_board_init, clk_board_reset, clk_board_shutdown},
    {"pwm", pwm_board_init, pwm_board_reset, pwm_board_shutdown},
    {"pwc", pwc_board_init, pwc_board_reset, pwc_board_shutdown},
    {"keys", keys_board_init, keys_board_reset, keys_board_shutdown},
    {"power_jacks", power_jacks_board_init, power_jacks_board_reset, power_jacks_board_shutdown},
    {"ir", ir_board_init, ir_board_reset, ir_board_shutdown},
    {"hdmi", hdmi_tx_board_init, hdmi_tx_board_reset, hdmi_tx_board_shutdown},
    {"idc", idc_board_init, idc_board_reset, idc_board_shutdown},
    {"gsensor", gsensor_board_init, gsensor_board_reset, gsensor_board_shutdown},
    {"gyro", gyro_board_init, gyro_board_reset, gyro_board_shutdown},
    {"spi", spi_board_init, spi_board_reset, spi_board_shutdown},
    {"sd", sd_board_init, sd_board_reset, sd_board_shutdown},
    {"fio", fio_board_init, fio_board_reset, fio_board_shutdown},
    {"dsp", dsp_board_init, dsp_board_reset, dsp_board_shutdown},
    {"focus_motor", focus_motor_board_init, focus_motor_board_reset, focus_motor_board_shutdown},
    {"ov4689", ov4689_board_init, ov4689_board_reset, ov4689_board_shutdown},
    {"udc", udc_board_init, udc_board_reset, udc_board_shutdown},
    {"audio", audio_board_init, audio_board_reset, audio_board_shutdown},
};

// Changes only after a whole pass over the table: still false while the parts initialise, still
// true while they shut down.
bool g_running = false;
board_config g_config;

}  // namespace

void board_init(const board_config &cfg) {
    // A second init first shuts the old parts down, while g_config still holds the configuration
    // they were started with.
    if (g_running) board_shutdown();
    dram_init();
    // The processor comes out of reset with the board: its registers and cache counts too.
    cp15_reset();
    cache_model_reset();
    g_config = cfg;
    for (const board_part &p : parts) p.init(g_config);
    g_running = true;
}

// Does not look at g_running and leaves g_config alone: the caller must have run board_init
// before.
void board_reset() {
    cp15_reset();
    cache_model_reset();
    for (const board_part &p : parts) p.reset();
}

// Both power losses are reported before the reset, so the watchdog's own reset function already
// runs after its power loss.
void board_power_cycle() {
    dram_power_loss();
    wdt_power_loss();
    board_reset();
}

// Keeps g_config, so the last configuration can still be read afterwards.
void board_shutdown() {
    for (const board_part &p : parts) p.shutdown();
    g_running = false;
}

bool board_running() { return g_running; }

// Refers to the live object, so a caller that needs the old values across a board_init must copy
// them.
const board_config &board_current_config() { return g_config; }

}  // namespace soc
