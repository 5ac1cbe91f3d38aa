// The boot-side runtime: one simulated CPU that runs a bare-metal, polled program (the
// bootstrap, the boot loader, the flash programmer) on the calling thread. Interrupts are
// delivered synchronously, at register accesses and in wait loops (zq4/bare.h), while the IRQ
// mask bit of the board's status word (soc::cp15().cpsr) is clear, so a run is deterministic on
// the virtual clock. A stop (a simulated abort, a chip reset, the program's own end) ends the run.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace soc {

struct bare_result {
    int status = 0;       // 0: the entry returned; else the stop status (stop_chip_reset, 2 abort)
    std::string why;      // the stop message
};

// The handler the program's IRQ vector leads to; it runs with IRQs masked.
using bare_irq_handler = void (*)();

// Runs entry on the board (which must be built) until it returns or the run stops. The CPU comes
// out of reset as the board does: SVC mode, IRQ and FIQ masked.
bare_result bare_run(const std::function<void()> &entry, bare_irq_handler irq);

// The stop text of a run whose program waited at its console after the console's input ended.
extern const char *const bare_input_ended;

// Interrupts taken in the current or last run.
uint64_t bare_interrupts_taken();

// The simulator's "leave now" (a signal, a quit action): asked at every wait and interrupt check
// of a run, so a program that polls for ever (a boot loader waiting for a USB host or a console)
// can still be left (the simulator's --run-for end too). A true answer stops the run with
// status 1 and bare_asked_to_quit.
void bare_set_quit_check(bool (*asked)());
extern const char *const bare_asked_to_quit;

// How a wait moves the clock to its next event: the simulator paces it to wall time when it runs
// in real time (a boot loader waiting for a USB host or a person then takes real seconds, not
// hours of virtual time). Without one the clock goes straight to the event.
void bare_set_pacer(uint64_t (*pace)(uint64_t target));

}  // namespace soc
