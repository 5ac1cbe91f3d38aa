// CPU exceptions on the host: host fault signals and bus aborts inside firmware code enter the
// firmware's handlers with a register record made up from the host's registers.
#include <signal.h>
#include <ucontext.h>

#include <cstdio>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "kernel_impl.h"

namespace kern {
namespace {

// What the signal handler saw, for the code that runs the firmware's handler.
struct pending_fault {
    EXCNO excno;
    int trap;            // -1: an exception; else the arithmetic trap
    UW code;
    T_EXC_REGS regs;
    std::string why;
};
pending_fault g_fault;

bool in_firmware_code() {
    kstate &k = K();
    return k.cur != nullptr && k.cur != &k.harness && !k.in_exception;
}

// Runs on the interrupted stack, in place of the faulting instruction.
__attribute__((force_align_arg_pointer, noreturn)) void fault_entry() {
    kstate &k = K();
    k.exc_from_signal = true;
    if (g_fault.trap >= 0 && k.traps[g_fault.trap]) {
        k.in_exception = true;
        k.exc_why = g_fault.why;
        k.traps[g_fault.trap](&g_fault.regs, g_fault.code);
        stop_run(1, g_fault.why);
    }
    kernel_sim::raise_exception(g_fault.excno, g_fault.regs, g_fault.why);
    stop_run(1, g_fault.why);
    __builtin_unreachable();
}

// A call through a null pointer on the ARM lands on the reset vector: the reset handler prints
// its line and the caller goes on. Entered as if the caller had called this in place of address
// 0 (its return address on top of the stack), so returning from here returns to the caller.
__attribute__((force_align_arg_pointer)) void reset_vector_entry() {
    kernel_sim::raise_exception(0, g_fault.regs, g_fault.why);
}

const char *signal_name(int sig) {
    switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGTRAP: return "SIGTRAP";
    default: return "SIGFPE";
    }
}

// The floating-point signal's cause bits, as the ARM run-time reports them.
UW fp_cause(int code) {
    switch (code) {
    case FPE_FLTINV: return 1u << 26;
    case FPE_FLTDIV: return 1u << 27;
    case FPE_FLTOVF: return 1u << 28;
    case FPE_FLTUND: return 1u << 29;
    case FPE_FLTRES: return 1u << 30;
    default: return 0;
    }
}

void on_fault(int sig, siginfo_t *si, void *ucv) {
    ucontext_t *uc = static_cast<ucontext_t *>(ucv);
    if (!in_firmware_code()) {
        // Not the firmware's: the default action, when the instruction runs again.
        signal(sig, SIG_DFL);
        return;
    }
#if defined(__i386__)
    greg_t *g = uc->uc_mcontext.gregs;
    const UW pc = static_cast<UW>(g[REG_EIP]), sp = static_cast<UW>(g[REG_ESP]);
    const UW fl = static_cast<UW>(g[REG_EFL]);
    T_EXC_REGS r{};
    r.r[0] = static_cast<UW>(g[REG_EAX]);
    r.r[1] = static_cast<UW>(g[REG_ECX]);
    r.r[2] = static_cast<UW>(g[REG_EDX]);
    r.r[3] = static_cast<UW>(g[REG_EBX]);
    r.r[4] = static_cast<UW>(g[REG_ESI]);
    r.r[5] = static_cast<UW>(g[REG_EDI]);
    r.r[11] = static_cast<UW>(g[REG_EBP]);
    r.r[13] = sp;
    r.r[14] = 0;   // host code keeps no link register: nothing the ARM unwinder could follow
    r.r[15] = pc;
    // N, Z, C, V from the host's sign, zero, carry and overflow flags; a task's SVC mode.
    r.cpsr = ((fl >> 7) & 1u) << 31 | ((fl >> 6) & 1u) << 30 | (fl & 1u) << 29 | ((fl >> 11) & 1u) << 28 |
             0x13u | (K().hold.cpu_locked || K().hold.handler_depth ? 0xc0u : 0u);
#else
    T_EXC_REGS r{};
    const UW pc = 0;
#endif
    g_fault.regs = r;
    g_fault.trap = -1;
    g_fault.code = 0;
    const UW addr = static_cast<UW>(reinterpret_cast<uintptr_t>(si->si_addr));
    switch (sig) {
    case SIGILL: g_fault.excno = 1; break;
    case SIGTRAP: g_fault.excno = 2; break;   // the host's software interrupt (cpu_swi)
    case SIGFPE:
        g_fault.excno = 5;
        g_fault.trap = si->si_code == FPE_INTDIV   ? static_cast<int>(KERNEL_TRAP_DIV0)
                       : si->si_code == FPE_FLTDIV ? static_cast<int>(KERNEL_TRAP_FP_DIV0)
                                                   : static_cast<int>(KERNEL_TRAP_FP_SIGNAL);
        g_fault.code = fp_cause(si->si_code);
        break;
    default:
        // A jump to 0 is the reset vector; a jump elsewhere into nothing a prefetch abort.
        g_fault.excno = addr != pc ? 4 : pc == 0 ? 0 : 3;
        break;
    }
    char buf[96];
    std::snprintf(buf, sizeof buf, "host %s at 0x%08x from code at 0x%08x", signal_name(sig), addr, pc);
    g_fault.why = buf;
#if defined(__i386__)
    if (g_fault.excno == 0 && K().exc[0]) {
        g[REG_EIP] = static_cast<greg_t>(reinterpret_cast<uintptr_t>(&reset_vector_entry));
        return;
    }
    // Continue in fault_entry on the interrupted stack, as if the faulting instruction had
    // called it.
    UW nsp = (sp - 64) & ~15u;
    *reinterpret_cast<UW *>(static_cast<uintptr_t>(nsp - 4)) = pc;
    g[REG_ESP] = static_cast<greg_t>(nsp - 4);
    g[REG_EIP] = static_cast<greg_t>(reinterpret_cast<uintptr_t>(&fault_entry));
#endif
}

}  // namespace

void install_fault_signals() {
    static bool done = false;
    if (done) return;
    done = true;
    // The handler must run even when the fault is a task stack's overflow into its guard page.
    static char alt[64 * 1024];
    stack_t ss{};
    ss.ss_sp = alt;
    ss.ss_size = sizeof alt;
    sigaltstack(&ss, nullptr);
    struct sigaction sa {};
    sa.sa_sigaction = on_fault;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP}) sigaction(sig, &sa, nullptr);
}

void abandon_faulted_stack() {
    kstate &k = K();
    fiber *f = k.cur;
    for (tcb &t : k.tcbs)
        if (&t.fb == f) {
            t.live = false;           // its frames are never unwound: the fault left them
            t.need_restart = true;
        }
    // The stack stays mapped for the rest of the process, so that what its frames still point to
    // is not taken for a leak; the task (after a reset) gets a fresh one.
#if defined(__SANITIZE_ADDRESS__)
    if (f->stack_lo) __lsan_register_root_region(f->stack_lo, f->stack_size);
#endif
    f->map = nullptr;
    f->map_size = 0;
    leave_for_good();
}

}  // namespace kern

namespace kernel_sim {
using namespace kern;

void raise_exception(EXCNO excno, const T_EXC_REGS &regs, const std::string &why) {
    kstate &k = K();
    if (excno > KERNEL_EXCNO_MAX || !k.exc[excno] || k.in_exception) {
        console_write(why + "\n");
        stop_run(1, why);
    }
    k.exc_regs[excno] = regs;
    k.exc_taken[excno] = true;
    k.in_exception = true;
    k.exc_why = why;
    reinterpret_cast<void (*)(EXCNO)>(k.exc[excno])(excno);
    k.in_exception = false;
    if (excno == 0) {
        k.exc_why.clear();
        return;
    }
    k.in_exception = true;
    stop_run(1, why);
}

ER_ID create_task(const T_CTSK &ctsk, const char *name) {
    kstate &k = K();
    if (k.cur != &k.harness) return E_CTX;
    ER_ID id = lowest_free(k.tcbs, [](const tcb &t) { return t.exists; });
    if (id < 0) return id;
    ER er = kern::create_task(static_cast<ID>(id), &ctsk, name);
    return er == E_OK ? id : er;
}

}  // namespace kernel_sim

extern "C" {

const T_EXC_REGS *kernel_exc_regs(EXCNO excno) {
    kern::kstate &k = kern::K();
    if (excno > KERNEL_EXCNO_MAX || !k.exc_taken[excno]) return nullptr;
    return &k.exc_regs[excno];
}

ER kernel_def_trap(UINT trap, kernel_trap_fn handler) {
    if (trap > KERNEL_TRAP_FP_SIGNAL) return E_PAR;
    kern::K().traps[trap] = handler;
    return E_OK;
}

void kernel_set_fp_trap_mask(UW enabled) { kern::K().fp_traps = enabled & KERNEL_FP_TRAP_MASK; }

}  // extern "C"
