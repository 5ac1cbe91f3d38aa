// The UART driver and "peri_task": receive ring, line editing, callbacks, queue overflow,
// configuration.
#include "periph_fixture.h"

#include "core/os.h"
#include "peripheral/peri_task.h"
#include "peripheral/uart.h"

using namespace periphtest;

namespace {

// Runs the UART driver on the simulated board: the fixture starts interrupts, the callback task
// and the driver, then hands over to the test body inside the kernel. Input comes from the
// simulated console or by injection, and the checks look at readers, callbacks, echo and
// registers. The dly_tsk() waits matter, because they give the receiver time and the callback task
// the CPU. Callbacks record into globals, so a test clears its counters first.
class Uart : public Periph {
protected:
    // uart_init() requests interrupt lines, so the board's interrupt setup comes first. A failed
    // ASSERT leaves just the lambda, so the body is skipped when uart_init() fails.
    void run_uart(std::function<void()> body) {
        run([body] {
            irq_board_init();
            peri_task_init();
            ASSERT_EQ(uart_init(), 0);
            body();
        });
    }
};

TEST_F(Uart, FullRingKeepsTheNewest1023Bytes) {
    run_uart([this] {
        std::string in;
        for (int i = 0; i < 1025; i++) in.push_back(char('A' + i % 26));
        console->push_input(in);
        dly_tsk(200);   // 1,025 characters at 115,200 baud take 89 ms
        ASSERT_EQ(uart_rx_pending(0), 1023u);
        // One slot of the ring stays empty, so of 1,025 bytes the first two (i = 0 and 1) are gone
        // and reading starts at i = 2, a 'C'.
        for (int i = 2; i < 1025; i++) ASSERT_EQ(uart_read_char(0), 'A' + i % 26) << i;
        EXPECT_EQ(uart_read_char_tmo(0, 10), -1);
    });
}

// With size 3, "abcd" ends after two characters without waiting for the return; size 1 reads
// nothing at all.
TEST_F(Uart, ReadLineEditsAndAlwaysTerminates) {
    struct { const char *in; UW size; int ret; const char *line, *echo; } table[] = {
        {"ab\bc\r", 16, 2, "ac", "ab\b \bc\r\n"},
        {"a\x01\x7f\n", 16, 2, "a\x7f", "a\x7f\r\n"},
        {"xy\x03", 16, 1, "\n", "xy"},
        {"q\xa5", 16, 0xa5, "q", "q\n"},
        {"abcd\r", 3, 2, "ab", "ab"},
        {"z\r", 1, 0, "", ""},
    };
    run_uart([this, &table] {
        for (const auto &c : table) {
            console->push_input(c.in);
            char buf[16];
            memset(buf, '#', sizeof buf);
            EXPECT_EQ(uart_read_line(0, buf, c.size, 1), c.ret) << c.in;
            EXPECT_STREQ(buf, c.line) << c.in;
            EXPECT_EQ(console_text(*console), c.echo) << c.in;
            // A row that ends early leaves input behind ("cd\r" with size 3), which would run into
            // the next row.
            while (uart_read_char_tmo(0, 5) >= 0) {
            }
        }
        char buf[4];
        EXPECT_EQ(uart_read_line(2, buf, 4, 0), -1);
        EXPECT_EQ(uart_read_line(0, buf, 0, 0), -1);
    });
}

// A receive callback gets the character but no context pointer, so results go through globals.
ID cb_task;
std::string cb_chars;
void rx_cb(UINT c) {
    get_tid(&cb_task);
    cb_chars.push_back(char(c));
}

TEST_F(Uart, ReceiveCallbacksRunInPeriTask) {
    run_uart([this] {
        cb_chars.clear();
        for (int i = 0; i < 8; i++) ASSERT_EQ(uart_add_rx_callback(0, rx_cb), 0);
        EXPECT_EQ(uart_add_rx_callback(0, rx_cb), -1);   // a ninth finds no slot
        // One removal clears all eight equal slots; after the single add that follows, each byte
        // is reported once.
        uart_del_rx_callback(0, rx_cb);
        uart_add_rx_callback(0, rx_cb);
        console->push_input("hi");
        dly_tsk(5);
        EXPECT_EQ(cb_chars, "hi");
        EXPECT_EQ(cb_task, peri_task_id());
        EXPECT_STREQ(task_name_get(peri_task_id()), "peri_task");
        uart_inject_char(0, 'x');
        dly_tsk(1);
        EXPECT_EQ(cb_chars, "hix");
        // Callbacks do not consume input: the bytes are still in the ring for a reader.
        EXPECT_EQ(uart_read_char(0), 'h');
    });
}

int events;
UW adc_sum;
void count_cb(UINT) { events++; }
// Weighting each value by its position catches swapped arguments: 1x1 + 2x2 + ... + 8x8 = 204, and
// arg adds 1,000.
void adc_cb(void *arg, UW d0, UW d1, UW d2, UW d3, UW d4, UW d5, UW d6, UW d7) {
    const UW d[8] = {d0, d1, d2, d3, d4, d5, d6, d7};
    for (UW i = 0; i < 8; i++) adc_sum += d[i] * (i + 1);
    adc_sum += static_cast<UW>(reinterpret_cast<uintptr_t>(arg));
}

TEST_F(Uart, FullQueueRefusesWholeEventsOnly) {
    run_uart([this] {
        events = 0;
        adc_sum = 0;
        // The scenario outranks "peri_task", which therefore reads nothing until the scenario waits.
        chg_pri(TSK_SELF, 5);
        log_printf("up");   // the print layer's start waits for its daemon: do it before
        const UW data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        ASSERT_EQ(peri_task_dispatch_adc(adc_cb, reinterpret_cast<void *>(1000), data), 0);
        int queued = 0;
        while (peri_task_dispatch_uart(count_cb, 'a') == 0) queued++;
        // The ADC event takes 11 of the queue's 128 places and a character event 3, so 117 / 3 =
        // 39 fit and fill it exactly.
        EXPECT_EQ(queued, (128 - 11) / 3);
        EXPECT_EQ(events, 0);
        EXPECT_EQ(peri_task_dispatch_adc(adc_cb, nullptr, data), -1);
        dly_tsk(1);
        EXPECT_EQ(events, queued);
        EXPECT_EQ(adc_sum, 1000u + 204u);
        // Read only now: the print layer's lock may let "peri_task" run.
        const std::string out = console_text(*console);
        EXPECT_NE(out.find("peri_task_dispatch_uart() queue overflow!"), std::string::npos);
        EXPECT_NE(out.find("peri_task_dispatch_adc() queue overflow!"), std::string::npos);
    });
}

TEST_F(Uart, ConfigRefusesRatesTheDivisorCannotGive) {
    run_uart([] {
        EXPECT_EQ(soc::uart_divisor(0), 13u);   // 24 MHz / (16 x 115,200)
        EXPECT_EQ(uart_set_baud(1, 9600), 0);
        EXPECT_EQ(soc::uart_divisor(1), 156u);
        EXPECT_EQ(readl(UART1_BASE + 0x0c), 0x03u);
        EXPECT_EQ(uart_set_baud_7e1(1, 9600), 0);
        EXPECT_EQ(readl(UART1_BASE + 0x0c), 0x1au);
        // 5,000,000 baud gives a divisor of 0.3, rounded to 0, and 20 baud gives 75,000, which 16
        // bits cannot hold.
        struct { UINT port; UW baud; UINT parity, data, stop; } bad[] = {
            {0, 0, 0, 8, 1}, {0, 5000000, 0, 8, 1}, {0, 20, 0, 8, 1}, {2, 9600, 0, 8, 1},
            {0, 9600, 3, 8, 1}, {0, 9600, 0, 9, 1}, {0, 9600, 0, 4, 1}, {0, 9600, 0, 8, 3},
        };
        for (const auto &b : bad) EXPECT_EQ(uart_config(b.port, b.baud, b.parity, b.data, b.stop), -1) << b.baud;
        EXPECT_EQ(soc::uart_divisor(0), 13u);
        EXPECT_EQ(uart_set_flow(2, 0), -1);
        EXPECT_EQ(uart_set_flow(1, 7), -2);
        EXPECT_EQ(uart_set_flow(1, UART_FLOW_AUTO), 0);
        UINT mode = 9;
        EXPECT_EQ(uart_get_flow(1, &mode), 0);
        EXPECT_EQ(mode, UART_FLOW_AUTO);
        EXPECT_EQ(readl(UART1_BASE + 0x10), 0x22u);
        EXPECT_EQ(uart_write_char(2, 'x'), -1);
    });
}

}  // namespace
