// The host side of the kernel stand-in: how a harness (zq4sim, a test) runs the firmware on the
// simulated board. One task runs at a time; the board's virtual clock is the only time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "itron.h"
#include "itron_ext.h"

namespace kernel_sim {

enum class run_result {
    limit,     // the time limit was reached
    idle,      // every task waits and no event is pending: nothing can ever happen again
    stopped,   // the firmware stopped (panic, abort, context assertion, power-off)
};

// A stop that happens on the harness's own stack (a firmware call made from a test body, an
// abort from a register access there) cannot switch back to the harness: it is thrown as this.
// A stop inside a run is not thrown: run_until returns run_result::stopped.
class stop_event : public std::runtime_error {
public:
    stop_event(int status, const std::string &why);
    int status() const { return status_; }

private:
    int status_;
};

// Discards every task, object and handler, as a reset of the board does. The harness then calls
// the firmware's reset entry (which calls kernel_start) again. Tasks still in the middle of their
// work are unwound first (the destructors of their frames run), so call it before the process
// ends too. The OS layer's hooks and the context-assertion switch go with the rest; the console,
// the trace and the realtime setting stay. The virtual clock is the board's: not touched.
void reset();

// Runs the firmware until virtual time t (nanoseconds), until it stops, or until it is idle.
// Events due at exactly t still run; a task that passes t (register accesses cost time) is
// suspended at its next preemption point and goes on in the next run. In realtime mode an idle
// board waits for host input until t's wall time, and time passes: it returns limit, not idle.
run_result run_until(uint64_t t);
run_result run_for(uint64_t dt);

// Why and how the run stopped.
bool stopped();
int stop_status();
const std::string &stop_text();
// Stops the run from anywhere (a device model, a board action, a host signal).
void request_stop(int status, const std::string &why);

// Paced to wall time (zq4sim's default) or as fast as possible.
void set_realtime(bool on);
// The virtual time to move to next on the way to `target`: in realtime mode after waiting until
// wall time reaches it (earlier when host input comes), else target at once. For a program that
// runs outside the kernel (the boot chain) and waits on the same clock.
uint64_t pace_to(uint64_t target);

// Where the kernel's own console text goes (panic, assertions): default stderr.
void set_console(void (*write)(const char *text, std::size_t len));

// A trace of task switches and interrupts, one line each with the virtual time, that two runs of
// the same scenario can compare. nullptr turns it off.
void set_trace(std::FILE *f);

// Something from outside (terminal input, a board action) wants the board's attention: wakes an
// idle realtime run. Safe from any host thread.
void poke();

// A CPU exception in the running firmware code: the handler installed with def_exc for excno
// (or the trap handler, for the arithmetic traps) runs on the interrupted code's stack with the
// registers given; a handler that returns ends the run all the same, except for the reset
// exception. With no handler, or inside a handler already, the run stops with `why`. Host faults
// (SIGSEGV, SIGBUS, SIGILL, SIGFPE) inside a task or handler enter it this way, with a
// synthetic record; so does a simulated abort of the register bus (exception 4). Never returns
// except from the reset handler.
void raise_exception(EXCNO excno, const T_EXC_REGS &regs, const std::string &why);

// From the harness, between runs: adds a task to the running firmware (a test program's own
// firmware task) under the lowest free id. The id, or the creation's error.
ER_ID create_task(const T_CTSK &ctsk, const char *name);

// Names of tasks, for the trace and the listings.
const char *task_name(ID tskid);

}  // namespace kernel_sim
