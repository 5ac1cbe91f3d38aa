// The print layer: filtering, the prefix forms byte for byte, the ring and its line index, the
// daemon's output on UART 0, lapped readers, concurrent printers, log files and DSP records.
#include <printf.h>

#include <cstdarg>
#include <cstring>
#include <string>

#include "core/os.h"
#include "core/print.h"
#include "core_fixture.h"

using namespace coretest;

namespace {

std::string stamp(UW ms) {
    char b[16];
    snprintf(b, sizeof b, "[%08d]", static_cast<int>(ms));
    return b;
}

// The n newest lines of the ring, oldest first, each read across the ring's end when it wraps:
// a line runs to the start of the next one (the newest to the write position).
std::vector<std::string> ring_lines(int n) {
    std::vector<UW> out(4 + n);
    int got = log_get_last_lines(n, out.data());
    std::vector<std::string> v;
    const char *ring = reinterpret_cast<const char *>(static_cast<uintptr_t>(out[0]));
    UW size = out[3] - out[0];
    for (int i = got - 1; i >= 0; i--) {
        UW off = out[4 + i] - out[0];
        UW end = (i == 0 ? out[1] : out[4 + i - 1]) - out[0];
        UW len = (end + size - off) % size;
        std::string s;
        for (UW k = 0; k < len; k++)
            s.push_back(ring[(off + k) % size]);
        v.push_back(s);
    }
    return v;
}

std::string last_line() {
    auto v = ring_lines(1);
    return v.empty() ? "" : v.back();
}

int vprint(UINT module, UINT level, int color, int nl, int ts, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = log_vprint(module, level, color, nl, ts, fmt, ap);
    va_end(ap);
    return n;
}

}  // namespace

TEST_F(Core, PrefixFormsAndFiltering) {
    start([] {
        log_printf("first");   // brings the layer up
        dly_tsk(1234);
        std::string t = stamp(now_ms());
        struct {
            std::function<int()> call;
            int ret;
            std::string line;   // "" = nothing printed
        } cases[] = {
            {[] { return log_printf_module(5, 0, 0, "hi %d", 7); }, 0, "\x1b[0m" + t + "[MW_SYS] hi 7\x1b[0m\r\n"},
            {[] { return log_printf_module(23, 1, 3, "x"); }, 0, "\x1b[0;33m" + t + " x\x1b[0m\r\n"},
            {[] { return log_printf_module(40, 0, 0, "no"); }, -1, ""},
            {[] { return log_printf_module(2, 2, 0, "no"); }, 0, ""},   // above the threshold
            {[] { return log_printf_color(1, "red"); }, 0, "\x1b[0;31m" + t + " red\x1b[0m\r\n"},
            {[] { return log_printf_color(9, "odd"); }, 0, "\x1b[0m" + t + " odd\x1b[0m\r\n"},
            {[] { return log_printf_notime("plain"); }, 0, "\x1b[0mplain\x1b[0m\r\n"},
            {[] { return log_printf_notime_nonl("open"); }, 0, "\x1b[0mopen\x1b[0m"},
            {[] { return log_printf_nonl("n"); }, 0, "\x1b[0m" + t + " n\x1b[0m"},
            {[] { return vprint(5, 0, 2, 1, 0, "m"); }, 0, "\x1b[0;32m[MW_SYS] m\x1b[0m\r\n"},
            {[] { return log_printf_module_nonl(31, 0, 5, "q"); }, 0, "\x1b[0;35m" + t + " q\x1b[0m"},
        };
        for (auto &c : cases) {
            std::string before = last_line();
            int n = c.call();
            if (c.line.empty()) {
                EXPECT_EQ(n, c.ret);
                EXPECT_EQ(last_line(), before);
            } else {
                EXPECT_EQ(last_line(), c.line);
                // Prefix and message count; the reset sequence and the line end do not.
                size_t tail = c.line.size() - 4 - (c.line.back() == '\n' ? 2 : 0);
                EXPECT_EQ(n, static_cast<int>(tail));
            }
        }
        EXPECT_EQ(log_set_level(1, 2), 0);
        log_printf_module(2, 2, 0, "now");
        EXPECT_EQ(last_line(), "\x1b[0m" + t + "[AUDIO] now\x1b[0m\r\n");
        EXPECT_EQ(log_set_module(1, ~(1u << 4)), 0);   // module 5 off
        EXPECT_EQ(log_printf_module(5, 0, 0, "gone"), 0);
        EXPECT_EQ(last_line(), "\x1b[0m" + t + "[AUDIO] now\x1b[0m\r\n");
        log_set_module_prefix(0);
        log_printf_module(1, 0, 0, "fio");
        EXPECT_EQ(last_line(), "\x1b[0m" + t + " fio\x1b[0m\r\n");
        EXPECT_EQ(log_set_module(3, 0), -1);
        EXPECT_EQ(last_line(), "\x1b[0m" + t + " log_set_module(): This is invalid mode.\x1b[0m\r\n");
        EXPECT_EQ(log_set_level(2, 1), -1);
        EXPECT_EQ(log_uart_on(0), -1);
        EXPECT_EQ(log_set_cluster_size(2, 1), -1);
    });
    run_ms(2000);
}

TEST_F(Core, DaemonSendsTheRingToUart0ByteForByte) {
    start([] {
        log_printf("EARLY_STAGE_INIT");
        log_printf_module(13, 0, 2, "rec %s", "on");
        log_printf_notime("Kernel command line:");
        std::string want;
        for (auto &l : ring_lines(8))
            want += l;
        EXPECT_EQ(want.substr(0, 4), "\x1b[0m");
        dly_tsk(10);   // the daemon runs while every other task waits
    });
    run_ms(50);
    EXPECT_EQ(console->output(),
              "\x1b[0m[00000000] EARLY_STAGE_INIT\x1b[0m\r\n"
              "\x1b[0;32m[00000000][MW_REC] rec on\x1b[0m\r\n"
              "\x1b[0mKernel command line:\x1b[0m\r\n");
}

TEST_F(Core, UartSwitchOffSkipsTextAndFlushSendsAtOnce) {
    start([this] {
        log_printf_notime("a");
        dly_tsk(10);
        log_rtos_mesg_off();
        int rtos = -1, dsp = -1;
        log_get_mesg_state(&rtos, &dsp);
        EXPECT_EQ(rtos, 0);
        EXPECT_EQ(dsp, 0);
        dly_tsk(10);
        log_printf_notime("skipped");
        dly_tsk(10);
        log_rtos_mesg_on();
        log_printf_notime("b");
        // No wait: the caller sends everything pending itself.
        UW t0 = now_ms();
        log_flush();
        EXPECT_EQ(now_ms(), t0);
        EXPECT_EQ(console->output(), "\x1b[0ma\x1b[0m\r\n\x1b[0mb\x1b[0m\r\n");
    });
    run_ms(50);
}

TEST_F(Core, LongMessageIsCutAndTheRingWrapsWithTheLineIndexRight) {
    start([] {
        log_rtos_mesg_off();   // keep the daemon out of the way
        std::string big(3000, 'z');
        int n = log_printf_notime("%s", big.c_str());
        EXPECT_EQ(n, 4 + 1023);   // colour sequence and the message cut to its buffer
        EXPECT_EQ(last_line(), "\x1b[0m" + std::string(1023, 'z') + "\x1b[0m\r\n");
        // 2,000 numbered lines of 100 bytes: 200 KB through a 128 KB ring.
        for (int i = 0; i < 2000; i++)
            log_printf_notime("%05d%s", i, std::string(85, 'a' + i % 26).c_str());
        auto lines = ring_lines(LOG_LINE_SLOTS);
        ASSERT_GT(lines.size(), 1000u);   // 1,024 slots; every one still in the ring
        EXPECT_LE(lines.size(), static_cast<size_t>(LOG_LINE_SLOTS));
        int first = 2000 - static_cast<int>(lines.size());
        bool crossed = false;
        UW out[4 + LOG_LINE_SLOTS];
        int cnt = log_get_last_lines(LOG_LINE_SLOTS, out);
        for (int k = 0; k < cnt; k++)
            if (out[4 + k] - out[0] + 100 > LOG_RING_SIZE)
                crossed = true;
        EXPECT_TRUE(crossed) << "no line crosses the ring's end";
        for (size_t k = 0; k < lines.size(); k++) {
            int i = first + static_cast<int>(k);
            char head[8];
            snprintf(head, sizeof head, "%05d", i);
            ASSERT_EQ(lines[k], "\x1b[0m" + std::string(head) + std::string(85, 'a' + i % 26) + "\x1b[0m\r\n")
                << "line " << i;
        }
        EXPECT_EQ(log_get_last_lines(3, nullptr), -1);
    });
    run_ms(50);
}

TEST_F(Core, PrinterNeverWaitsAndALappedReaderLosesTheOldest) {
    static std::string all;
    all.clear();
    start([] {
        log_printf_notime("start");
        dly_tsk(5);   // sent
        all.clear();
        UW t0 = now_ms();
        for (int i = 0; i < 3000; i++) {   // 300 KB while the daemon cannot run
            char b[128];
            snprintf(b, sizeof b, "%06d%s", i, std::string(90, 'a' + i % 26).c_str());
            log_printf_notime("%s", b);
            all += std::string("\x1b[0m") + b + "\x1b[0m\r\n";
        }
        EXPECT_EQ(now_ms(), t0);   // no printer ever waited
        dly_tsk(2000);
    });
    run_ms(3000);
    const std::string &out = console->output();
    std::string head = "\x1b[0mstart\x1b[0m\r\n";
    ASSERT_EQ(out.substr(0, head.size()), head);
    std::string rest = out.substr(head.size());
    // Exactly the newest ring-full of text, ending with the last line.
    EXPECT_EQ(rest.size(), LOG_RING_SIZE);
    EXPECT_EQ(rest, all.substr(all.size() - LOG_RING_SIZE));
}

namespace {

// A conversion that reaches a preemption point in the middle of formatting, with an interrupt
// pending: the handler and the task it wakes print while the first line is half formatted.
int g_hook_armed;
ID g_high_task;
int preempt_pf(FILE *stream, const struct printf_info *, const void *const *args) {
    if (g_hook_armed) {
        g_hook_armed = 0;
        soc::vic_pulse(40);
        (void)readl(VIC0_BASE + VIC_IRQ_STATUS);
    }
    const char *s = *static_cast<const char *const *>(args[0]);
    return fprintf(stream, "%s", s);
}
int preempt_arginfo(const struct printf_info *, size_t n, int *types, int *sizes) {
    if (n > 0) {
        types[0] = PA_POINTER;
        sizes[0] = sizeof(void *);
    }
    return 1;
}
void line40_isr(INHNO l) {
    writel(VIC1_BASE + VIC_EDGE_CLEAR, 1u << (l - 32));
    log_printf_notime("irq line %s", "whole");
    iwup_tsk(g_high_task);
}

}  // namespace

TEST_F(Core, TwoTasksAndAHandlerPrintingAtOnceGiveWholeLines) {
    register_printf_specifier('Y', preempt_pf, preempt_arginfo);
    start([this] {
        log_printf_notime("up");
        log_rtos_mesg_off();
        g_high_task = spawn(3, [] {
            slp_tsk();
            log_printf_notime("high task line %s", "whole");
            ext_tsk();
        });
        T_DINH d{0, reinterpret_cast<FP>(line40_isr)};
        def_inh(40, &d);
        ena_int(40);
        vic_enable(40);
        g_hook_armed = 1;
        vprint(0, 0, 0, 1, 0, "low task %Y then the rest of its text", "middle");
        EXPECT_EQ(g_hook_armed, 0);
    }, 20);
    run_ms(20);
    auto lines = ring_lines(3);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "\x1b[0mirq line whole\x1b[0m\r\n");
    EXPECT_EQ(lines[1], "\x1b[0mhigh task line whole\x1b[0m\r\n");
    EXPECT_EQ(lines[2], "\x1b[0mlow task middle then the rest of its text\x1b[0m\r\n");
}

namespace {
std::string g_file_text;
int g_err_calls, g_rewind_calls;
UW g_fail_after = 0xffffffffu;
UW mem_writer(const void *buf, UW len, void *arg) {
    if (g_file_text.size() >= g_fail_after)
        return 0;
    g_file_text.append(static_cast<const char *>(buf), len);
    EXPECT_EQ(arg, &g_file_text);
    return len;
}
}  // namespace

TEST_F(Core, LogFilesGetTheTextAndFailCleanly) {
    g_file_text.clear();
    g_err_calls = g_rewind_calls = 0;
    g_fail_after = 0xffffffffu;
    start([] {
        // No file system yet: the open fails with its message and printing goes on.
        EXPECT_EQ(log_open_file(1, "D:\\log.txt"), -1);
        EXPECT_NE(last_line().find("log_open_file: ff_fopen D:\\log.txt failed!\n"), std::string::npos);
        EXPECT_EQ(log_open_file(7, "D:\\x"), -1);

        EXPECT_EQ(log_set_file(1, mem_writer, &g_file_text), 0);
        EXPECT_EQ(log_set_file(1, mem_writer, &g_file_text), -1);   // already set
        log_set_file_error_cb([](int type) {
            g_err_calls++;
            EXPECT_EQ(type, 1);
        });
        log_set_file_rewind_cb([](int) { g_rewind_calls++; });
        log_set_filelen(1, 100);
        log_printf_notime("to the file");
        dly_tsk(10);
        EXPECT_EQ(g_file_text, "\x1b[0mto the file\x1b[0m\r\n");
        for (int i = 0; i < 5; i++)
            log_printf_notime("line %d of the file", i);
        dly_tsk(10);
        EXPECT_GE(g_rewind_calls, 1);   // 100 bytes reached
        g_fail_after = 0;
        log_printf_notime("fails");
        dly_tsk(10);
        EXPECT_EQ(g_err_calls, 1);
        void *arg = nullptr;
        EXPECT_EQ(log_close_file(1, mem_writer, &arg), 0);
        EXPECT_EQ(arg, &g_file_text);
        EXPECT_EQ(log_close_file(1, mem_writer, &arg), -1);   // none set any more
        log_printf_notime("console still");
        dly_tsk(10);
    });
    run_ms(100);
    EXPECT_NE(console->output().find("\x1b[0mconsole still\x1b[0m\r\n"), std::string::npos);
}

namespace {
// DSP images for the record tests, in DRAM.
constexpr UW code_load = 0xc7e00000u;   // DSP address 0x900000 + x
constexpr UW memd_load = 0xc8000000u;   // DSP address 0x300000 + x
void put_str(UW arm, const char *s) { memcpy(reinterpret_cast<void *>(static_cast<uintptr_t>(arm)), s, strlen(s) + 1); }
}  // namespace

TEST_F(Core, DspRecordsAreFormattedSafely) {
    start([] {
        print_init();
        log_set_dsp_log_info(code_load, 0, memd_load);
        put_str(code_load + 0x100, "frame %d at %08x: %s %n%f [%5s]%%");
        put_str(memd_load + 0x40, "vin");
        put_str(memd_load + 0x80, "toolongname");
        dsp_log_rec r{};
        r.seq = 77;
        r.module = 0;
        r.fmt = 0x900100u;
        r.arg[0] = static_cast<UW>(-3);
        r.arg[1] = 0xbeef;
        r.arg[2] = 0x123;   // outside every image
        r.arg[3] = 0x300040u;
        char b[1024];
        // "%s" arguments are looked up in the record's own module (code here).
        int n = log_format_dsp_entry(b, sizeof b, &r);
        EXPECT_STREQ(b, "[code::77] frame -3 at 0000beef: (bad address) %n%f [(bad address)]%");
        EXPECT_EQ(n, static_cast<int>(strlen(b)));
        r.module = 2;
        r.thread = 3;
        r.fmt = 0x300080u - 0x40u + 0x40u;   // "toolongname" as a format without conversions
        log_format_dsp_entry(b, sizeof b, &r);
        EXPECT_STREQ(b, "[memd:th2:77] toolongname");
        r.fmt = 0x100u;   // below the memd window
        log_format_dsp_entry(b, sizeof b, &r);
        EXPECT_STREQ(b, "[memd:th2:77] (format at 0x00000100 outside the DSP images)");
        r.module = 1;   // mdxf: no image loaded (information word 0)
        r.fmt = 0x600000u;
        log_format_dsp_entry(b, sizeof b, &r);
        EXPECT_STREQ(b, "[mdxf:th2:77] (format at 0x00600000 outside the DSP images)");
        r.fmt = 0;
        EXPECT_EQ(log_format_dsp_entry(b, sizeof b, &r), 0);   // no format: skipped
        r.module = 0;
        r.fmt = 0x900100u;
        log_set_module(2, 0x6);   // "code" off
        EXPECT_EQ(log_format_dsp_entry(b, sizeof b, &r), 0);
        r.module = 9;
        EXPECT_EQ(log_format_dsp_entry(b, sizeof b, &r), 0);
        EXPECT_EQ(log_format_dsp_entry(nullptr, 10, &r), -1);
        // A small block cuts the text and stays terminated.
        r.module = 2;
        r.fmt = 0x300080u;
        log_set_module(2, 0x7);
        char small[12];
        log_format_dsp_entry(small, sizeof small, &r);
        EXPECT_STREQ(small, "[memd:th2:7");
    });
    run_ms(10);
}

TEST_F(Core, DaemonTurnsNewDspRecordsIntoLines) {
    start([] {
        print_init();
        log_set_dsp_log_info(code_load, 0, memd_load);
        put_str(code_load + 0x10, "dsp says %d");
        UW base = 0, size = 0;
        log_get_dsp_log_area(&base, &size);
        EXPECT_EQ(base, DSP_LOG_BASE);
        EXPECT_EQ(size, 131072u);
        auto *ring = reinterpret_cast<dsp_log_rec *>(static_cast<uintptr_t>(base));
        for (UW i = 0; i < 3; i++) {
            ring[i] = dsp_log_rec{};
            ring[i].seq = i;
            ring[i].fmt = 0x900010u;
            ring[i].arg[0] = 100 + i;
        }
        dly_tsk(600);   // off by default: consumed without text
        log_dsp_mesg_on();
        for (UW i = 3; i < 5; i++) {
            ring[i] = dsp_log_rec{};
            ring[i].seq = i;
            ring[i].fmt = 0x900010u;
            ring[i].arg[0] = 100 + i;
        }
        dly_tsk(600);   // the daemon's time-out picks them up
        UW out[6 + 8];
        EXPECT_EQ(log_get_last_dsp_records(8, out), 5);
        EXPECT_EQ(out[1], base + 4 * 32);
        EXPECT_EQ(out[5], base + 5 * 32);
        EXPECT_EQ(out[6], base + 4 * 32);
        EXPECT_EQ(out[10], base);
    });
    run_ms(2000);
    EXPECT_EQ(console->output(), "[code::3] dsp says 103\r\n[code::4] dsp says 104\r\n");
}
