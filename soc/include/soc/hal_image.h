// The hardware-abstraction image the boot loader leaves in DRAM, as far as the main firmware
// relies on it: the header with the name word, the boot-strap version word, the 151-entry
// service table, and services that act on the board's clock model. On the host the image holds
// no machine code: the code offsets of its table are served by functions of this model.
#pragma once

#include <cstdint>
#include <string>

namespace soc {

constexpr uint32_t hal_image_phys = 0xc00a0000u;
constexpr uint32_t hal_image_virt = 0xfee00000u;
constexpr uint32_t hal_table_offset = 0x200u;
constexpr uint32_t hal_entry_count = 151;
constexpr uint32_t hal_code_offset = 0x2000u;   // entry k's code at 0x2000 + 16 k
constexpr uint32_t hal_bst_version_offset = 0x3000u;
constexpr uint32_t hal_bst_version = 0x00010003u;

// What the services act on and what tests script.
struct hal_state {
    uint32_t ref_clock = 24000000u;
    uint32_t boot_type = 0;              // as entry 7 answers
    uint32_t system_config = 0;          // entry 6
    uint32_t operating_mode = 0;
    uint32_t idsp = 216000000u, ddr = 330000000u;
    uint32_t sensor = 0, lcd = 0, vout = 0, audio = 0, uart = 24000000u, vin = 0, motor = 0;
    uint32_t ir = 0, ssi = 0, pwm = 0, sd = 0, sdio = 0, ms = 0;
    uint32_t lcd_source = 0, lcd_source_ref = 0, vout_source = 0, vout_source_ref = 0;
    uint32_t audio_source = 0, audio_source_ref = 0;
    uint32_t usb_port1_state = 0, usb_port1_clock_source = 0, ms_status = 0;
    uint32_t sensor_pad_mode = 0, sensor_pullupdown = 0, dram_priority = 0;
    uint32_t resets[5] = {};             // flash, xd, cf, fio, all (entries 93-97)
    uint32_t chip_resets = 0;            // entry 99
    bool initialised = false;
    // Scripts: entry 0's result; entry 40 answers -2 this many times before it takes a change,
    // or -1 for every request when unsupported.
    int32_t init_result = 0;
    uint32_t audio_busy = 0;
    bool audio_unsupported = false;
    uint32_t calls[hal_entry_count] = {};
};
hal_state &hal();

// Writes the image at its physical address and maps it again at its virtual address (the view
// the firmware's page tables give it once attached). The state goes back to its defaults.
void hal_image_place();
// The image's name word as a broken boot chain leaves it (tests of the missing image).
void hal_image_erase();
// The name of entry k in the table ("zelq_..."; empty beyond the table).
std::string hal_entry_name(uint32_t k);

}  // namespace soc
