// The polled console: output forms, line editing and echo, and the time limits counted on timer 1.
#include <zq4/io.h>

#include <string>

#include "boot_board.h"
#include "soc/uart.h"
#include "zq4/regs/uart.h"

namespace {

using Console = BootBoard;

TEST_F(Console, InitProgramsTheBaudDivisor) {
    ASSERT_EQ(run([] { start_platform(); }).status, 0);
    EXPECT_EQ(soc::uart_divisor(0), 13u);   // 24 MHz / (16 x 115200), rounded
}

// The UART model takes the line's speed from the RCT's UART clock and the divisor, and tells a
// speed a terminal at 115200 could not read.
TEST_F(Console, LineSpeedOffTheConsoleIsTold) {
    ASSERT_EQ(run([] {
                  start_platform();
                  uart_putchar('a');
                  writel(0x70005000u + UART_LCR, UART_LCR_DLAB);
                  writel(0x70005000u + UART_DLL, 26);   // 57692 baud
                  writel(0x70005000u + UART_LCR, UART_LCR_WLEN);
                  uart_putchar('b');
                  uart_putchar('c');
              }).status,
              0);
    EXPECT_EQ(console->take_output(), "abc");
    EXPECT_EQ(soc::uart_baud_mismatches(0), 1u);
    EXPECT_EQ(soc::uart_char_time(0), 2 * 10 * 16 * 13 * soc::sec / 24000000 + 1);
}

TEST_F(Console, NumberAndStringOutput) {
    ASSERT_EQ(run([] {
                  start_platform();
                  uart_putdec(0);
                  uart_putchar(' ');
                  uart_putdec(1000000000u);
                  uart_putchar(' ');
                  uart_putdec(1000000001u);
                  uart_putchar(' ');
                  uart_putdec(4294967295u);
                  uart_putchar(' ');
                  uart_putdec(1020304);
                  uart_putchar(' ');
                  uart_puthex(0x00c0ffeeu);
                  uart_putchar(' ');
                  uart_putbyte(0x1a5);
                  EXPECT_EQ(uart_putstr(nullptr), 0);
                  EXPECT_EQ(uart_putstr("\r\n"), 2);
              }).status,
              0);
    EXPECT_EQ(console->take_output(), "0 1000000000 ? ? 1020304 00c0ffee a5\r\n");
}

TEST_F(Console, CommandLineEditing) {
    console->push_input(std::string("\bab\bc\r") + "x\x7f" + "\n");
    std::string line1, line2;
    int n1 = -1, n2 = -1;
    ASSERT_EQ(run([&] {
                  start_platform();
                  char buf[32];
                  n1 = uart_getcmd(buf, sizeof buf, 0);
                  line1 = buf;
                  n2 = uart_getcmd(buf, sizeof buf, 0);
                  line2 = buf;
              }).status,
              0);
    EXPECT_EQ(n1, 2);
    EXPECT_EQ(line1, "ac");
    EXPECT_EQ(n2, 2);   // DEL is stored like any character
    EXPECT_EQ(line2, "x\x7f");
    // The leading backspace echoes nothing.
    EXPECT_EQ(console->take_output(), "ab\b \bc\r\nx\x7f\r\n");
}

TEST_F(Console, LinesEndAtAFullBufferOrTheirTerminator) {
    console->push_input("\r\n\r\nxy\rabcdef\n\r");
    std::string s1, s2, s3;
    int n1 = -1, n2 = -1, n3 = -1;
    ASSERT_EQ(run([&] {
                  start_platform();
                  char buf[8];
                  n1 = uart_getstr(buf, sizeof buf, 0);
                  s1 = buf;
                  n2 = uart_getstr(buf, 4, 0);   // three characters fill it
                  s2 = buf;
                  n3 = uart_getcmd(buf, sizeof buf, 0);
                  s3 = buf;
              }).status,
              0);
    EXPECT_EQ(n1, 2);
    EXPECT_EQ(s1, "xy");
    EXPECT_EQ(n2, 3);
    EXPECT_EQ(s2, "abc");
    EXPECT_EQ(n3, 3);
    EXPECT_EQ(s3, "def");
    EXPECT_EQ(console->take_output(), "def\r\n");   // getstr never echoes
}

TEST_F(Console, TimeLimitCoversTheWholeCall) {
    console->push_input("abc");
    int n = -1, m = -1;
    soc::sim_time block_time = 0, cmd_time = 0;
    std::string got, line;
    ASSERT_EQ(run([&] {
                  start_platform();
                  char buf[16] = {};
                  soc::sim_time start = soc::now();
                  n = uart_getblock(buf, 10, 2);
                  block_time = soc::now() - start;
                  got.assign(buf, 3);
                  // The command line gives up likewise, keeping what it had, without echo of
                  // an end.
                  console->push_input("ok");
                  start = soc::now();
                  m = uart_getcmd(buf, sizeof buf, 1);
                  cmd_time = soc::now() - start;
                  line = buf;
              }).status,
              0);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(got, "abc");
    // More than 20 ticks of 100 ms: the 21st, 2.1 s after the call began.
    EXPECT_GE(block_time, 2100 * soc::ms - soc::ms);
    EXPECT_LE(block_time, 2100 * soc::ms + soc::ms);
    EXPECT_EQ(m, 2);
    EXPECT_EQ(line, "ok");
    EXPECT_GE(cmd_time, 1100 * soc::ms - soc::ms);
    EXPECT_LE(cmd_time, 1100 * soc::ms + soc::ms);
    EXPECT_EQ(console->take_output(), "ok");
}

TEST_F(Console, EscapeWaitAndPolling) {
    int first = -1, second = -1, none = 0, after = 0;
    soc::sim_time waited = 0;
    console->push_input("zz\x1b");
    ASSERT_EQ(run([&] {
                  start_platform();
                  first = uart_wait_escape(50);   // z, z dropped, then ESC
                  const soc::sim_time t = soc::now();
                  second = uart_wait_escape(50);  // nothing more: 50 ms of timer 2
                  waited = soc::now() - t;
                  none = uart_read();
                  after = uart_poll();
              }).status,
              0);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    // Timer 2 goes on from the count it stopped at: the first tick may come early.
    EXPECT_GE(waited, 49 * soc::ms);
    EXPECT_LE(waited, 51 * soc::ms);
    EXPECT_EQ(none, -1);
    EXPECT_EQ(after, 0);
}

}  // namespace
