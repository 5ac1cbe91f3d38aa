// The exception handlers: the register dump, the unwinding report, and host faults and bus
// aborts in firmware code entering them.
#include <arch/exc.h>
#include <arch/mmu.h>
#include <zq4/cp15.h>
#include <zq4/io.h>

#include "arch_fixture.h"

using namespace coretest;
using archtest::has;

namespace {

void install_handlers()
{
    // The position in this array is the exception number given to def_exc, so the order must not
    // change.
    static void (*const h[6])(EXCNO) = {exc_reset_handler, exc_undef_handler, exc_swi_handler,
                                        exc_pabort_handler, exc_dabort_handler, exc_reserved_handler};
    for (EXCNO n = 0; n < 6; n++) {
        const T_DEXC d = {TA_HLNG, reinterpret_cast<FP>(h[n])};
        def_exc(n, &d);
    }
    fp_trap_init();
}

TEST_F(Core, DumpNamesFlagsInterruptsAndMode)
{
    start([this] {
        // Each register holds 0x1000 plus its own number, so a swapped pair shows up in the dump:
        // pc must print 0000100f and lr 0000100e.
        exc_context c{};
        for (UW i = 0; i < 16; i++)
            c.r[i] = 0x1000 + i;
        // The top digit 6 sets Z and C (nZCv); in 0xd3, bits 7 and 6 mask IRQ and FIQ, and the low
        // five bits 0x13 are SVC mode.
        c.cpsr = 0x600000d3u;
        exc_dump_regs(&c);
        struct row {
            UW cpsr;
            const char *line;
        };
        // Modes with no name print as UK and their low four bits; the suffix is _26 when bit 4 is
        // clear, so 0x18 gives UK8_32 and 0x05 gives UK5_26.
        const row rows[] = {
            {0x90000017u, "Flags: NzcV"}, {0x00000017u, "IRQs on  FIQs on  Mode ABT_32"},
            {0x1bu, "Mode UND_32"},        {0x1fu, "Mode SYS_32"},
            {0x18u, "Mode UK8_32"},        {0x05u, "Mode UK5_26"},
            {0x10u, "Mode USER_32"},
        };
        for (const row &r : rows) {
            c.cpsr = r.cpsr;
            exc_dump_regs(&c);
        }
        log_flush();
        const std::string &out = console->output();
        EXPECT_TRUE(has(out, "Oops: CPU Exception!"));
        EXPECT_TRUE(has(out, "pc : [<0000100f>]    lr : [<0000100e>]"));
        EXPECT_TRUE(has(out, "sp : 0000100d  ip : 0000100c  fp : 0000100b"));
        EXPECT_TRUE(has(out, "r1 : 00001001  r0 : 00001000"));
        EXPECT_TRUE(has(out, "Flags: nZCv"));
        EXPECT_TRUE(has(out, "IRQs off  FIQs off  Mode SVC_32"));
        for (const row &r : rows)
            EXPECT_TRUE(has(out, r.line)) << r.line;
    }, 10, false);
    run_ms(100);
}

TEST_F(Core, ZeroLrReportsIllegalLrAndStatusFive)
{
    start([this] {
        // Zeroing the record leaves lr at 0, which ends the unwinding with UNWIND_UNKNOWN_RETURN.
        // The stack pointer set next is a DRAM address.
        exc_context c{};
        c.r[13] = 0xc2000000u;
        exc_report("--- ARM UNDEFINED INSTRUCTION EXCEPTION ---", &c, 1);
        // Read without a log_flush, so the text must be on the console by the time exc_report
        // returns.
        const std::string &out = console->output();
        EXPECT_TRUE(has(out, "----- STACK UNWINDING -----"));
        EXPECT_TRUE(has(out, "Illegal lr, unwind failed!"));
        EXPECT_TRUE(has(out, "Unwind Status: 5"));
    }, 10, false);
    run_ms(100);
}

// The handler's readers fail outside the firmware's memory instead of faulting in the handler.
TEST_F(Core, FirmwareReadersRefuseAddressesOutsideTheMap)
{
    start([] {
        // The readers decide by the memory map, so it is enough to build that; no page tables are
        // needed.
        mem_map_build();
        const unwind_callbacks &cb = unwind_firmware_callbacks;
        UW v;
        UH h;
        UB b;
        EXPECT_EQ(cb.read32(0x00001000u, &v), 0);
        // An address in the peripheral window: mmu_init maps it, yet the readers must refuse it
        // because it is not DRAM.
        EXPECT_EQ(cb.read32(0xf1170000u, &v), 0);
        // The last word of DRAM is readable. Two bytes higher the word would run on to 0xd0000001,
        // past the end, and is refused.
        EXPECT_EQ(cb.read32(0xcffffffcu, &v), 1);
        EXPECT_EQ(cb.read32(0xcffffffeu, &v), 0);
        // Two bytes from here reach the top of the address space, where a 32-bit end address wraps
        // to 0.
        EXPECT_EQ(cb.read16(0xfffffffeu, &h), 0);
        EXPECT_EQ(cb.read8(0xc0100000u, &b), 1);
        exc_context c{};
        // Bit 0 is clear, so the return address counts as ARM code and the failed fetch gives
        // UNWIND_ARM_READ, not the Thumb status.
        c.r[14] = 0x00001000u;
        c.r[13] = 0xc2000000u;
        unwind_result r;
        EXPECT_EQ(unwind_start(&c, &cb, &r), UNWIND_ARM_READ);
        c.r[14] = 0xc0100000u;   // image code, with a stack outside the map
        c.r[13] = 0xf0000000u;
        // Which status comes out depends on the instructions found at that address, so any nonzero
        // one passes.
        EXPECT_NE(unwind_start(&c, &cb, &r), 0);
    }, 10, false);
    run_ms(10);
}

TEST_F(Core, ResetHandlerPrintsAndTheSystemGoesOn)
{
    start([this] {
        install_handlers();
        kernel_sim::raise_exception(0, T_EXC_REGS{}, "reset");
        log_flush();
        EXPECT_TRUE(has(console->output(), "--- ARM RESET EXCEPTION ---"));
        // The reset exception is the one kind here after which the kernel must keep running.
        EXPECT_FALSE(kernel_sim::stopped());
    }, 10, false);
    run_ms(10);
}

struct fault_row {
    const char *name;
    void (*fault)();
    const char *first_line;
};

// Volatile, so the compiler cannot work out the null address or the zero divisor in advance and
// must emit the real access, division or call.
volatile int zero = 0;

// The faults themselves, out of the sanitizers' sight: the host must really fault.
__attribute__((no_sanitize("undefined"))) void null_store() { *reinterpret_cast<volatile int *>(static_cast<uintptr_t>(zero)) = 1; }
void bus_abort() { (void)readl(0xf7770000u); }
__attribute__((no_sanitize("undefined"))) void int_div0() { zero = 10 / zero; }
void illegal() { __builtin_trap(); }

const fault_row fault_rows[] = {
    {"null", null_store, "--- ARM ABORT EXCEPTION ---"},
    {"bus", bus_abort, "--- ARM ABORT EXCEPTION ---"},
    {"div0", int_div0, "--- DIV0 Trapped! ---"},
    {"ill", illegal, "--- ARM UNDEFINED INSTRUCTION EXCEPTION ---"},
};

// GoogleTest finds this by its name and signature and prints the row's name in messages instead of
// its raw bytes.
void PrintTo(const fault_row &r, std::ostream *os) { *os << r.name; }

// Runs fault() in a firmware task with the handlers installed; "survived" follows it.
class FaultRun : public Core {
protected:
    void run_fault(void (*fault)()) {
        start([this, fault] {
            // Must precede the fault, because the unwinder's readers consult the map while the
            // handler reports.
            mem_map_build();
            install_handlers();
            // The fault gets a task of its own. Its "survived" line appears only if fault()
            // returns, which is how the tests tell a resumed caller from a stopped one.
            spawn(20, [fault] {
                fault();
                log_printf("survived");
            });
        }, 10, false);
        run_ms(100);
        log_flush();
    }
};

// FaultRun already brings in the test base class, so only the parameter interface is added;
// TestWithParam would bring in a second one.
class Fault : public FaultRun, public ::testing::WithParamInterface<fault_row> {};

TEST_P(Fault, InAFirmwareTaskPrintsTheDumpAndStops)
{
    const fault_row &r = GetParam();
    run_fault(r.fault);
    EXPECT_TRUE(kernel_sim::stopped());
    EXPECT_NE(kernel_sim::stop_status(), 0);
    const std::string &out = console->output();
    EXPECT_TRUE(has(out, r.first_line));
    EXPECT_TRUE(has(out, "Oops: CPU Exception!"));
    // Only the presence of a status is checked, since its number depends on the code and stack at
    // the fault.
    EXPECT_TRUE(has(out, "Unwind Status: "));
    EXPECT_FALSE(has(out, "survived"));
}

// The row names become part of the test names, so they must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Kinds, Fault, ::testing::ValuesIn(fault_rows),
                         [](const auto &i) { return std::string(i.param.name); });

// A call through a null pointer lands on the reset vector: one line and the caller goes on.
__attribute__((no_sanitize("undefined"))) void call_null() {
    reinterpret_cast<void (*)(void)>(static_cast<uintptr_t>(zero))();
}

TEST_F(FaultRun, ACallToTheResetVectorPrintsOneLineAndTheTaskGoesOn)
{
    run_fault(call_null);
    // If the kernel did stop, the failure message carries its reason.
    EXPECT_FALSE(kernel_sim::stopped()) << kernel_sim::stop_text();
    const std::string &out = console->output();
    EXPECT_TRUE(has(out, "--- ARM RESET EXCEPTION ---")) << out;
    EXPECT_TRUE(has(out, "survived")) << out;
    EXPECT_FALSE(has(out, "Oops: CPU Exception!")) << out;
}

// A software interrupt dumps the registers without unwinding and stops.
TEST_F(FaultRun, ASoftwareInterruptDumpsWithoutUnwindingAndStops)
{
    run_fault(cpu_swi);
    EXPECT_TRUE(kernel_sim::stopped());
    EXPECT_NE(kernel_sim::stop_status(), 0);
    const std::string &out = console->output();
    EXPECT_TRUE(has(out, "--- ARM SWI EXCEPTION ---")) << out;
    EXPECT_TRUE(has(out, "Oops: CPU Exception!"));
    // This is what sets the software interrupt apart from the faults above, whose reports must
    // contain an unwind status.
    EXPECT_FALSE(has(out, "STACK UNWINDING"));
    EXPECT_FALSE(has(out, "survived"));
}

}  // namespace
