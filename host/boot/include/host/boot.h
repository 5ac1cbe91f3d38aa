// The boot loader's hand-over, done by the host until the boot loader exists: the boot tag list
// written into simulated DRAM, then the firmware's reset entry called with the two boot
// registers. Used by zq4sim and by the tests.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <kernel/sim.h>
#include <soc/board.h>
#include <soc/uart.h>

namespace host_boot {

// Where the tag list goes: low DRAM, below the firmware image, out of every pool's way.
constexpr uint32_t default_tag_list = 0xc0000100u;
// The machine number the boot loader passes in its second argument register.
constexpr uint32_t default_machine = 0x00000e44u;

struct boot_params {
    uint32_t machine = default_machine;
    // Address written to and handed to the reset entry. An address outside DRAM is handed over
    // as it is and nothing is written.
    uint32_t tag_list = default_tag_list;
    // The kernel command line; nullopt: the list has no command-line tag at all.
    std::optional<std::string> cmdline;
    // When set, these words are written instead of the list built from `cmdline` (malformed
    // lists for tests).
    std::optional<std::vector<uint32_t>> raw_words;
    // The boot chain leaves the hardware-abstraction image in DRAM; false: a broken chain that
    // left none.
    bool hal_image = true;
};

// Core tag, the command-line tag when there is a line, end tag. The command-line tag's size word
// is the text length with its terminator plus 3, as the firmware reads it; the text is padded with
// zeros to a whole word and the end tag follows.
std::vector<uint32_t> build_tag_list(const std::optional<std::string> &cmdline);
// Writes the words at addr; false (nothing written) when they do not fit inside DRAM.
bool write_words(uint32_t addr, const std::vector<uint32_t> &words);

// What the boot loader does before the hand-over: the firmware image from flash (its initialised
// data as built, unless the marker word asks for a self-refresh resume), and with it the FAT kit
// that the image holds on the camera starts empty.
void load_image();

// The main firmware's start as the boot loader's jump leaves it: the image loaded (load_image),
// the processor out of reset, then zq4_reset_entry with the two boot registers.
void enter_firmware(uint32_t machine, uint32_t tag_list);
// Loads the image, resets the processor, places the hardware-abstraction image, writes the list
// (when the address lies in DRAM) and calls zq4_reset_entry. The board must be
// initialised and the kernel reset; on return the kernel is configured and the harness runs it.
void boot(const boot_params &p);

struct startup_options {
    boot_params boot;
    // The board to build; the console (UART 0) gets an in-process queue back-end unless one is
    // given, and transmits instantly.
    soc::board_config board;
    // Virtual-time limit of the run, from the boot.
    uint64_t limit_ns = 10'000'000'000ull;
};

struct startup_result {
    bool main_task_ended = false;                   // task 2 ran every step and is dormant
    kernel_sim::run_result last = kernel_sim::run_result::limit;
    uint64_t end_time_ns = 0;                       // virtual time when the run stopped
    std::shared_ptr<soc::uart_queue_backend> console;   // the console queue (when created here)
};

// Power-on for tests: clock, kernel and board from scratch, boot, then run until main_task has
// ended or the limit is reached.
startup_result host_boot_run_startup(const startup_options &o);

// A reset of the running board (what survives is what survives on the board: DRAM), then the
// boot and the run as above. The console back-end stays.
startup_result host_boot_reset_and_run(const boot_params &p, uint64_t limit_ns = 10'000'000'000ull);

// Runs the booted board until main_task has ended or until the virtual time limit.
startup_result run_until_main_ended(uint64_t limit_ns);

}  // namespace host_boot
