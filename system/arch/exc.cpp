// CPU exception handlers: what happened, the interrupted code's registers and call chain, then
// the system stops.
#include <arch/exc.h>
#include <arch/mmu.h>
#include <core/print.h>
#include <itron_ext.h>
#include <string.h>

namespace {

// Logs what is known about a CPU exception or arithmetic trap and then stops the system through
// kernel_panic. Vector handlers take the interrupted registers from the kernel in handle, while
// the division traps registered by fp_trap_init receive them as an argument; both use exc_report
// and then exc_stop. The unwinder reads memory through the bounded fw_read callbacks, so that a
// corrupt stack does not raise a second fault. The reset handler only logs, and backtrace_fp is a
// separate walk along frame pointers that returns to its caller.
const char *const mode26[16] = {"USER_26", "FIQ_26",  "IRQ_26",  "SVC_26",  "UK4_26",  "UK5_26",
                                "UK6_26",  "UK7_26",  "UK8_26",  "UK9_26",  "UK10_26", "UK11_26",
                                "UK12_26", "UK13_26", "UK14_26", "UK15_26"};
// Indexed by the low four mode bits: mode 0x13 gives entry 3, SVC_32.
const char *const mode32[16] = {"USER_32", "FIQ_32", "IRQ_32", "SVC_32", "UK4_32",  "UK5_32",
                                "UK6_32",  "ABT_32", "UK8_32", "UK9_32", "UK10_32", "UND_32",
                                "UK12_32", "UK13_32", "UK14_32", "SYS_32"};

char flag(UW cpsr, int bit, char upper)
{
    // A set flag prints as its capital, a clear one in lower case: N or n.
    return (cpsr >> bit) & 1u ? upper : static_cast<char>(upper - 'A' + 'a');
}

// The unwinder's memory: the firmware's DRAM regions and its image, as the memory map gives
// them; anything else (peripheral windows, unmapped space) fails the read instead of faulting.
bool readable(UW addr, UW len)
{
    const mem_map_t &m = mem_map_virtual;
    // 64 bits keep the end from wrapping: 0xfffffffe plus 4 is 0x100000002 and fails both tests,
    // where a wrapped 2 would pass the upper bounds.
    const uint64_t end = uint64_t(addr) + len;
    const UW dram = 0xc0000000u;
    // A total of 0 means no DRAM size is known, and no DRAM address is accepted.
    if (m.total != 0 && addr >= dram && end <= uint64_t(dram) + m.total)
        return true;
    // rtos_end is the image's last byte, hence the + 1 against an end that lies one past the
    // range.
    return m.rtos_size != 0 && addr >= m.rtos_start && end <= uint64_t(m.rtos_end) + 1;
}

// Any mapped word may be read, the padding between the image's objects included: the host's
// sanitiser does not watch these reads (on the host the image holds x86 code and the sanitiser's
// red zones where the target has ARM code and data).
__attribute__((no_sanitize("address"))) int fw_read32(UW a, UW *v)
{
    // A misaligned word read can fault or return rotated bytes on ARM, so it is refused like an
    // unmapped address. 0 means failure and *v is left alone.
    if ((a & 3u) || !readable(a, 4))
        return 0;
    *v = *reinterpret_cast<const volatile UW *>(static_cast<uintptr_t>(a));
    return 1;
}

__attribute__((no_sanitize("address"))) int fw_read16(UW a, UH *v)
{
    if ((a & 1u) || !readable(a, 2))
        return 0;
    *v = *reinterpret_cast<const volatile UH *>(static_cast<uintptr_t>(a));
    return 1;
}

__attribute__((no_sanitize("address"))) int fw_read8(UW a, UB *v)
{
    if (!readable(a, 1))
        return 0;
    *v = *reinterpret_cast<const volatile UB *>(static_cast<uintptr_t>(a));
    return 1;
}

int fw_report(void *arg, UW addr)
{
    unwind_result *r = static_cast<unwind_result *>(arg);
    if (r->count < UNWIND_MAX)
        r->addr[r->count++] = addr;
    // Gives 0 as soon as the list is full; the address that filled the last slot is kept.
    return r->count < UNWIND_MAX ? 1 : 0;
}

[[noreturn]] void exc_stop(const char *why)
{
    kernel_panic(why);
    // Keeps the noreturn promise even if kernel_panic comes back.
    for (;;) {
    }
}

void from_kernel(EXCNO n, exc_context *ctx)
{
    const T_EXC_REGS *k = kernel_exc_regs(n);
    // With no saved registers the report still goes out, showing zeros, instead of reading through
    // a null pointer.
    if (k == nullptr) {
        memset(ctx, 0, sizeof *ctx);
        return;
    }
    memcpy(ctx->r, k->r, sizeof ctx->r);
    ctx->cpsr = k->cpsr;
}

void handle(EXCNO n, const char *first_line, int unwind)
{
    exc_context ctx;
    from_kernel(n, &ctx);
    // The report has to come first, because exc_stop does not return. The same text serves as log
    // heading and panic reason.
    exc_report(first_line, &ctx, unwind);
    exc_stop(first_line);
}

}  // namespace

// The order is fixed by the structure: the report function, then the 32-, 16- and 8-bit reads.
const unwind_callbacks unwind_firmware_callbacks = {fw_report, fw_read32, fw_read16, fw_read8};

extern "C" void exc_dump_regs(const exc_context *c)
{
    const UW *r = c->r;
    log_printf("Oops: CPU Exception!");
    log_printf("pc : [<%08lx>]    lr : [<%08lx>]", static_cast<unsigned long>(r[15]),
               static_cast<unsigned long>(r[14]));
    log_printf("sp : %08lx  ip : %08lx  fp : %08lx", static_cast<unsigned long>(r[13]),
               static_cast<unsigned long>(r[12]), static_cast<unsigned long>(r[11]));
    log_printf("r10: %08lx  r9 : %08lx  r8 : %08lx", static_cast<unsigned long>(r[10]),
               static_cast<unsigned long>(r[9]), static_cast<unsigned long>(r[8]));
    log_printf("r7 : %08lx  r6 : %08lx  r5 : %08lx", static_cast<unsigned long>(r[7]),
               static_cast<unsigned long>(r[6]), static_cast<unsigned long>(r[5]));
    log_printf("r4 : %08lx  r3 : %08lx  r2 : %08lx", static_cast<unsigned long>(r[4]),
               static_cast<unsigned long>(r[3]), static_cast<unsigned long>(r[2]));
    log_printf("r1 : %08lx  r0 : %08lx", static_cast<unsigned long>(r[1]), static_cast<unsigned long>(r[0]));
    const UW p = c->cpsr;
    log_printf("Flags: %c%c%c%c", flag(p, 31, 'N'), flag(p, 30, 'Z'), flag(p, 29, 'C'), flag(p, 28, 'V'));
    const UW mode = p & 0x1fu;
    // With bit 4 clear the mode is at most 15 and indexes mode26 directly. A status word of
    // 0x600000d3 prints flags nZCv, then IRQs off, FIQs off, Mode SVC_32.
    log_printf("IRQs %s  FIQs %s  Mode %s%s", (p & 0x80u) ? "off" : "on", (p & 0x40u) ? "off" : "on",
               (mode & 0x10u) ? mode32[mode & 15] : mode26[mode], "");
}

extern "C" void exc_report(const char *first_line, const exc_context *ctx, int unwind)
{
    log_printf("%s", first_line);
    exc_dump_regs(ctx);
    // Flushed before unwinding, so the registers are already out if the walk through a damaged
    // stack goes wrong.
    log_flush();
    if (!unwind)
        return;
    log_printf("%s", "");
    log_printf("----- STACK UNWINDING -----");
    unwind_result res;
    const int status = unwind_start(ctx, &unwind_firmware_callbacks, &res);
    // Addresses gathered before the unwinder stopped are listed whatever the status says; the
    // status follows them.
    for (UW i = 0; i < res.count; i++) {
        const UW a = res.addr[i];
        // Bit 0 marks a Thumb address and is removed for printing only: 0xc0001235 shows as T:
        // 0xc0001234.
        log_printf("%c: 0x%08x %s", (a & 1u) ? 'T' : 'A', static_cast<unsigned>(a & ~1u), unwind_symbol(a));
    }
    log_printf("Unwind Status: %d", status);
    log_flush();
}

// The reset vector taken by a running system: reported, nothing else changes.
extern "C" void exc_reset_handler(EXCNO) { log_printf("--- ARM RESET EXCEPTION ---"); }
extern "C" void exc_undef_handler(EXCNO n) { handle(n, "--- ARM UNDEFINED INSTRUCTION EXCEPTION ---", 1); }
// The one stopping vector handler that asks for no unwinding; it logs registers only.
extern "C" void exc_swi_handler(EXCNO n) { handle(n, "--- ARM SWI EXCEPTION ---", 0); }
extern "C" void exc_pabort_handler(EXCNO n) { handle(n, "--- ARM PREFETCH EXCEPTION ---", 1); }
extern "C" void exc_dabort_handler(EXCNO n) { handle(n, "--- ARM ABORT EXCEPTION ---", 1); }
extern "C" void exc_reserved_handler(EXCNO n) { handle(n, "--- ARM RESERVED EXCEPTION ---", 1); }

extern "C" void exc_div0_handler(const exc_context *ctx)
{
    exc_report("--- DIV0 Trapped! ---", ctx, 1);
    exc_stop("--- DIV0 Trapped! ---");
}

extern "C" void exc_fp_div0_handler(const exc_context *ctx)
{
    exc_report("--- FP DIV0 Trapped! ---", ctx, 1);
    exc_stop("--- FP DIV0 Trapped! ---");
}

extern "C" void exc_fp_signal_handler(UW code)
{
    const char *cause = "Unknown";
    // The first matching bit names the cause: with bits 26 and 30 both set the line says Invalid
    // Operation. There is no register dump, as only the code is passed in.
    if (code & (1u << 26))
        cause = "Invalid Operation";
    else if (code & (1u << 27))
        cause = "Divide by Zero";
    else if (code & (1u << 28))
        cause = "Overflow";
    else if (code & (1u << 29))
        cause = "Underflow";
    else if (code & (1u << 30))
        cause = "Inexact Result";
    log_printf("--- SIGFPE (%s) Trapped! ---", cause);
    log_flush();
    exc_stop("SIGFPE");
}

namespace {

void trap_div0(const T_EXC_REGS *k, UW)
{
    exc_context c;
    // Copies the kernel's block as raw bytes, so T_EXC_REGS must begin with the same layout as
    // exc_context. from_kernel copies field by field; a layout change affects this function and
    // trap_fp_div0 first.
    memcpy(&c, k, sizeof c);
    exc_div0_handler(&c);
}

void trap_fp_div0(const T_EXC_REGS *k, UW)
{
    exc_context c;
    memcpy(&c, k, sizeof c);
    exc_fp_div0_handler(&c);
}

void trap_fp_signal(const T_EXC_REGS *, UW code) { exc_fp_signal_handler(code); }

}  // namespace

// Only division by zero traps among the five floating-point exceptions; the run-time's integer
// division trap and the floating-point signal go to the handlers above.
extern "C" void fp_trap_init(void)
{
    kernel_set_fp_trap_mask(KERNEL_FP_TRAP_DIVZERO);
    kernel_def_trap(KERNEL_TRAP_DIV0, trap_div0);
    kernel_def_trap(KERNEL_TRAP_FP_DIV0, trap_fp_div0);
    kernel_def_trap(KERNEL_TRAP_FP_SIGNAL, trap_fp_signal);
}

extern "C" void backtrace_fp(UW fp, UW cpsr)
{
    // Bit 5 is the Thumb state bit; only ARM frames have the layout read below.
    if (cpsr & 0x20u) {
        log_printf("backtrace (THUMB/ACPS): not supported!");
        return;
    }
    log_printf("backtrace (ARM/ACPS):");
    int n = 0;
    while (fp != 0) {
        UW pc, lr, sp, next;
        // A frame holds pc at fp, then lr, sp and the caller's fp at 4, 8 and 12 bytes below. For
        // fp 0xc0001010 the next fp comes from 0xc0001004. If one of the four words is unreadable
        // the walk ends, and that frame is neither printed nor counted.
        if (!fw_read32(fp, &pc) || !fw_read32(fp - 4, &lr) || !fw_read32(fp - 8, &sp) ||
            !fw_read32(fp - 12, &next))
            break;
        log_printf("[pc : 0x%8x] <lr : 0x%8x> <sp : 0x%8x> <fp : 0x%8x>", static_cast<unsigned>(pc),
                   static_cast<unsigned>(lr), static_cast<unsigned>(sp), static_cast<unsigned>(next));
        n++;
        fp = next;
    }
    log_printf("backtraced %d stack frames", n);
}

// r11 is the frame pointer in ARM code.
extern "C" void backtrace_regs(const exc_context *ctx) { backtrace_fp(ctx->r[11], ctx->cpsr); }
