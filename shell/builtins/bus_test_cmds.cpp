// The serial-bus tests of the "t" command: the two UARTs (echo task, loop-back between the
// ports wired together, checksummed block transfers, flow control), SPI master 0 and slave 0
// (transfers and the on-board loop-back) and the IDC (I2C) bus (register access and address
// scan). Console numbers are range-checked before any transfer or buffer index uses them.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <core/heap.h>
#include <core/os.h>
#include <core/print.h>
#include <core/util.h>
#include <itron.h>

#include "drv_tests.h"
#include "peripheral/idc.h"
#include "peripheral/peripheral.h"
#include "peripheral/spi.h"
#include "peripheral/uart.h"
#include "storage/ff.h"
#include "sub_table.h"

namespace {

using zqdrv::parse_num;

// ---- uart ----

constexpr PRI ECHO_PRI = 100;
constexpr UW ECHO_STACK = 1024;
// A block is 4092 data bytes followed by their checksum in four bytes, so sender and receiver must
// agree on this size. The loop-back test uses the same number as its round count.
constexpr UW BLOCK = 4096;
constexpr UW CONSOLE_BAUD = 115200;
// A loop-back byte that has not come back within this time ends the test as failed (the
// console is held meanwhile, so nobody could stop a test that waited for ever).
constexpr TMO LOOPBACK_TMO_MS = 1000;
// The receiver of a block transfer waits above the shell's jobs: a sender on the same board
// (a loop-back plug, or the two ports wired) busy-polls its transmitter as a job of its own, and
// the receiver must drain the driver's ring while it does.
constexpr PRI BLOCK_RX_PRI = ZELQSH_JOB_PRI - 1;

// Owned by g_echo from a successful enable until disable, which frees the stack before the record
// because the pointer to it lives in the record.
struct echo_rec {
    void *stack;
    ID task;
};

// Bit 0 lets the echo run, another non-zero value keeps the task alive but idle, and zero ends its
// loop. Volatile because the shell's command writes it while the task reads it.
volatile UW g_echo_run;
// True from a successful enable to the next disable. While it is true g_echo points to a valid
// record, and a second enable creates no second task.
bool g_echo_alive;
echo_rec *g_echo;

// Writes what arrives on UART 1 back to it and also to port 0. The 100 ms limit on the read brings
// the loop back to the run flag even when the line is silent.
void echo_task(VP_INT)
{
    while (g_echo_run != 0) {
        if ((g_echo_run & 1u) == 0) {
            dly_tsk(10);
            continue;
        }
        const int c = uart_read_char_tmo(1, 100);
        if (c < 0)
            continue;
        uart_write_char(1, static_cast<UB>(c));
        uart_write_char(0, static_cast<UB>(c));
    }
    ext_tsk();
}

int uart1_test(zelqsh_env *env, int argc, char **argv)
{
    if (argc == 2 && strcmp(argv[1], "enable") == 0) {
        // Set before the task is created: TA_ACT starts it at once, and a task that read zero here
        // would exit.
        g_echo_run = g_echo_run | 1u;
        if (g_echo_alive) {
            zelqsh_printf(env, "UART test is still running\n");
            return 0;
        }
        echo_rec *r = static_cast<echo_rec *>(fw_malloc(sizeof(echo_rec)));
        if (r == nullptr) {
            zelqsh_printf(env, "fail to get mpl\n");
            return -1;
        }
        // From here on a failure gives back what was taken so far, the stack first and then the
        // record.
        r->stack = fw_malloc(ECHO_STACK);
        if (r->stack == nullptr) {
            fw_free(r);
            zelqsh_printf(env, "fail to get task stack\n");
            return -1;
        }
        const T_CTSK ctsk = {TA_HLNG | TA_ACT, 0, reinterpret_cast<FP>(echo_task), ECHO_PRI, ECHO_STACK, r->stack};
        const ER_ID t = acre_tsk(&ctsk);
        if (t <= 0) {
            fw_free(r->stack);
            fw_free(r);
            zelqsh_printf(env, "fail to get task stack\n");
            return -1;
        }
        r->task = static_cast<ID>(t);
        task_name_set(r->task, "test_uart");
        // Published once the task exists, so disable never meets a record without a valid task ID.
        g_echo = r;
        g_echo_alive = true;
        zelqsh_printf(env, "UART test enable\n");
        return 0;
    }
    if (argc == 2 && strcmp(argv[1], "disable") == 0) {
        if (g_echo_alive) {
            // The order matters: the task is terminated and deleted before its stack is freed,
            // since it runs on that memory. If it has already left its loop and exited, ter_tsk
            // merely returns an error and del_tsk still removes the dormant task.
            g_echo_run = 0;
            g_echo_alive = false;
            ter_tsk(g_echo->task);
            del_tsk(g_echo->task);
            fw_free(g_echo->stack);
            fw_free(g_echo);
            g_echo = nullptr;
            zelqsh_printf(env, "disable_test_uart\n");
        }
        return 0;
    }
    zelqsh_printf(env, "Usage:\n\t uart1_test [enable|disable]\n");
    return -1;
}

// Bytes arriving on the console port, taken by a receive callback so that the shell's own
// reader, which the held console keeps quiet, cannot take them first.
ID g_lb_dtq;

// Called by the driver with a received byte, so it uses the polling send, which does not wait. A
// byte is dropped when the queue is full, but the test itself has just one byte under way at a
// time, against 16 places.
void loopback_rx(UINT c)
{
    if (g_lb_dtq > 0)
        psnd_dtq(g_lb_dtq, static_cast<VP_INT>(c));
}

// Discards what the port has received: a TMO_POL read returns at once, and its negative result on
// an empty ring ends the loop.
void drain(UINT port)
{
    while (uart_read_char_tmo(port, TMO_POL) >= 0) {
    }
}

// Returns the next queued console byte as 0 to 255, or -1 when none comes within ms. As -1 can't
// equal a sent byte, the caller needs no separate test for a timeout.
int read_port0(TMO ms)
{
    VP_INT v = 0;
    return trcv_dtq(g_lb_dtq, &v, ms) == E_OK ? static_cast<int>(static_cast<UW>(v) & 0xff) : -1;
}

// Sends a random byte from port 0 to port 1 and another one back, up to 4096 times, and stops at
// the first byte lost or changed. The verdict goes into the file, which is opened first so that a
// bad path ends the command before the console is held.
int loopback_test(zelqsh_env *env, int argc, char **argv)
{
    if (argc != 3) {
        zelqsh_printf(env, "Usage:\n\t loopback_test [filename]\n");
        return -1;
    }
    char path[160];
    snprintf(path, sizeof path, "d:\\%s", argv[2]);
    ff_file *f = ff_fopen(path, "w");
    if (f == nullptr) {
        zelqsh_printf(env, "unable to open '%s'!\n", path);
        return -1;
    }
    zelqsh_flush(env);
    const T_CDTQ cdtq = {TA_TFIFO, 16, nullptr};
    const ER_ID q = acre_dtq(&cdtq);
    int failed_round = -1;
    if (q <= 0) {
        // Without a queue no round can run, and the file then reports a failure in round 0.
        failed_round = 0;
    } else {
        // Set before the callback is added, because the callback ignores bytes while this holds no
        // valid ID.
        g_lb_dtq = static_cast<ID>(q);
        zelqsh_console_hold(1);
        // The wires join the console to UART 1: both run at the console's rate for the test
        // (the GPS receiver's port runs slower), and UART 1 gets its own rate back after it.
        const UW port1_baud = uart_get_baud(1);
        uart_set_baud(1, CONSOLE_BAUD);
        drain(1);
        uart_add_rx_callback(0, loopback_rx);
        for (int round = 0; round < static_cast<int>(BLOCK) && failed_round < 0; round++) {
            const UB a = static_cast<UB>(rand_lfg());
            uart_write_char(0, a);
            // A timeout gives a negative value, which no UB can equal, so a lost byte and a wrong
            // byte fail alike.
            if (uart_read_char_tmo(1, LOOPBACK_TMO_MS) != a) {
                failed_round = round;
                break;
            }
            const UB b = static_cast<UB>(rand_lfg());
            uart_write_char(1, b);
            if (read_port0(LOOPBACK_TMO_MS) != b)
                failed_round = round;
        }
        // Undone in this order: the callback comes off first, then the rings are emptied, then the
        // rate and the console are given back. The queue is deleted last, after its ID has been
        // cleared.
        uart_del_rx_callback(0, loopback_rx);
        // What the loop-back left in the console's ring is not typed input.
        dly_tsk(10);
        drain(0);
        drain(1);
        // Zero is not a rate to restore; the port then stays at the console's rate.
        if (port1_baud != 0)
            uart_set_baud(1, port1_baud);
        zelqsh_console_hold(0);
        g_lb_dtq = 0;
        del_dtq(static_cast<ID>(q));
    }
    char msg[64];
    if (failed_round < 0)
        snprintf(msg, sizeof msg, "UART loop back test success\n");
    else
        snprintf(msg, sizeof msg, "UART loop back test fail in the %d round\n", failed_round);
    const UW len = static_cast<UW>(strlen(msg));
    const bool written = ff_fwrite(msg, 1, len, f) == len;
    // Closed even after a short write, so the file is released on both paths. The result counts
    // too, since buffered data may reach the card only at the close.
    const bool closed = ff_fclose(f) == 0;
    if (!written || !closed) {
        zelqsh_printf(env, "cannot write '%s'!\n", path);
        return -1;
    }
    return failed_round < 0 ? 0 : -1;
}

void fast_usage(zelqsh_env *env)
{
    zelqsh_printf(env, "Usage:\n\t fast_mode_tx [chan] [boudrate]\n\t fast_mode_rx [chan] [boudrate]\n");
}

void fc_usage(zelqsh_env *env)
{
    zelqsh_printf(env, "Usage:\n\t fc_mode set [chan] [mode]\n\t fc_mode get [chan]\n[mode]: 0-NONE, 1-HW, 2-SW\n");
}

// Both sides of a block transfer: the port (0 or 1) and a baud rate the divisor can express,
// the block's buffer, and the port set to that rate. Null (after the message) when refused.
UB *block_start(zelqsh_env *env, int argc, char **argv, UW *chan, UW *baud)
{
    if (argc < 3 || !parse_num(argv[1], chan) || *chan >= UART_PORTS || !parse_num(argv[2], baud) || *baud < 300 ||
        *baud > 4000000) {
        fast_usage(env);
        return nullptr;
    }
    // Taken before the rate changes, so a failed allocation leaves the port as it was. On success
    // the caller owns the buffer and has to free it and set the port's rate back.
    UB *buf = static_cast<UB *>(fw_malloc(BLOCK));
    if (buf == nullptr) {
        log_printf("Allocate memory fail");
        return nullptr;
    }
    uart_set_baud(*chan, *baud);
    return buf;
}

// Sends one block that fast_mode_rx can check by itself: random bytes, then their checksum.
// Nothing comes back from the receiver, so 0 says that the block was sent, not that it arrived.
int fast_mode_tx(zelqsh_env *env, int argc, char **argv)
{
    UW chan = 0, baud = 0;
    UB *buf = block_start(env, argc, argv, &chan, &baud);
    if (buf == nullptr)
        return -1;
    for (UW i = 0; i < BLOCK - 4; i++)
        buf[i] = static_cast<UB>(rand_lfg());
    const UW crc = crc32_calc(buf, BLOCK - 4);
    // Most significant byte first: a checksum of 0x12345678 puts 12, 34, 56, 78 at offsets 4092 to
    // 4095, the order in which fast_mode_rx puts it together again.
    for (UW i = 0; i < 4; i++)
        buf[BLOCK - 4 + i] = static_cast<UB>(crc >> (24 - 8 * i));
    for (UW i = 0; i < BLOCK; i++)
        uart_write_char(chan, buf[i]);
    for (UW i = 0; i < BLOCK; i++)
        log_printf("%x", buf[i]);
    log_printf("tx_crc %x", static_cast<unsigned>(crc));
    // The last bytes leave the transmitter before the line changes speed.
    dly_tsk(20);
    uart_set_baud(chan, CONSOLE_BAUD);
    fw_free(buf);
    return 0;
}

// Collects one block and compares its checksum with a recomputed one. There is no start marker:
// the first byte received counts as offset 0, so the receiver has to be running before the sender
// starts.
int fast_mode_rx(zelqsh_env *env, int argc, char **argv)
{
    UW chan = 0, baud = 0;
    UB *buf = block_start(env, argc, argv, &chan, &baud);
    if (buf == nullptr)
        return -1;
    UW got = 0;
    PRI pri = 0;
    // A smaller number is a higher priority, so the task is raised only if its own number is
    // larger than BLOCK_RX_PRI. A task already at or above that level stays as it is and has
    // nothing to restore.
    const bool raised = get_pri(TSK_SELF, &pri) == E_OK && pri > BLOCK_RX_PRI && chg_pri(TSK_SELF, BLOCK_RX_PRI) == E_OK;
    // Waits for the sender as long as it takes; the shell can stop the job meanwhile.
    while (got < BLOCK && !zelqsh_stopping(env)) {
        // The 100 ms limit bounds how long a stop request goes unseen on a silent line.
        const int c = uart_read_char_tmo(chan, 100);
        if (c >= 0)
            buf[got++] = static_cast<UB>(c);
    }
    if (raised)
        chg_pri(TSK_SELF, pri);
    uart_set_baud(chan, CONSOLE_BAUD);
    // A short block means the job was stopped. Its last four bytes are no checksum, so nothing is
    // compared; priority and rate have been put back already.
    if (got < BLOCK) {
        fw_free(buf);
        return -1;
    }
    const UW crc = crc32_calc(buf, BLOCK - 4);
    // The casts come before the shifts because a promoted UB is a signed int, and shifting it left
    // by 24 could reach the sign bit.
    const UW org = static_cast<UW>(buf[BLOCK - 4]) << 24 | static_cast<UW>(buf[BLOCK - 3]) << 16 |
                   static_cast<UW>(buf[BLOCK - 2]) << 8 | buf[BLOCK - 1];
    for (UW i = 0; i < BLOCK; i++)
        log_printf("%x", buf[i]);
    log_printf("rx_crc %x", static_cast<unsigned>(crc));
    log_printf("rx_crc_org %x", static_cast<unsigned>(org));
    fw_free(buf);
    if (crc == org) {
        log_printf_color(1, "UART %d with Baudrate: %d success.", (int)chan, (int)baud);
        return 0;
    }
    log_printf_color(1, "UART %d with Baudrate: %d failed.", (int)chan, (int)baud);
    return -1;
}

// An unreadable number gives the usage and -1, while a readable one out of range is only logged
// and returns 0.
int chan_enable(zelqsh_env *env, int argc, char **argv)
{
    UW chan = 0;
    if (argc < 2 || !parse_num(argv[1], &chan)) {
        fc_usage(env);
        return -1;
    }
    if (chan >= UART_PORTS) {
        log_printf("channel %d eanble fail", (int)chan);
        return 0;
    }
    uart_port1_pins(chan);
    log_printf("channel %d eanble success", (int)chan);
    return 0;
}

int fc_mode(zelqsh_env *env, int argc, char **argv)
{
    static const char *const names[] = {"NONE", "HW", "SW"};
    UW chan = 0, mode = 0;
    // A get tolerates extra words, while a set needs exactly four. Either test makes sure argv[2]
    // exists, and set also argv[3], before they are parsed below.
    const bool get = argc >= 3 && strcmp(argv[1], "get") == 0;
    const bool set = argc == 4 && strcmp(argv[1], "set") == 0;
    if ((!get && !set) || !parse_num(argv[2], &chan) || (set && !parse_num(argv[3], &mode))) {
        fc_usage(env);
        return -1;
    }
    if (chan >= UART_PORTS) {
        zelqsh_printf(env, "Unsupport channl\n");
        return -2;
    }
    if (set) {
        // The range test comes first and keeps names[mode] below inside its three entries. A
        // refusal by the driver is printed, yet returns 0.
        if (mode > 2 || uart_set_flow(chan, mode) != 0) {
            zelqsh_task_printf("UART%d error FC_mode\n", (int)chan);
            return 0;
        }
        zelqsh_task_printf("UART%d flow ctrl:%s\n", (int)chan, names[mode]);
        return 0;
    }
    UINT cur = 0;
    // The driver's answer indexes the same table, so it is checked as well; a value above 2 prints
    // nothing.
    if (uart_get_flow(chan, &cur) == 0 && cur <= 2)
        zelqsh_task_printf("UART%d flow ctrl:%s\n", (int)chan, names[cur]);
    return 0;
}

const zqsub::entry k_uart_targets[] = {
    {"uart1_test", uart1_test},     {"loopback_test", loopback_test}, {"chan_enable", chan_enable},
    {"fc_mode", fc_mode},           {"fast_mode_tx", fast_mode_tx},   {"fast_mode_rx", fast_mode_rx},
};

// ---- spi ----

constexpr UW SPI_INST_MASTER0 = 0;
constexpr UW SPI_INST_SLAVE0 = 0x80;
// Length of the block that loop_back_master sends ahead of its data: mode, dfs, low half and high
// half of the baud rate, and size, in that order.
constexpr UW SPI_CFG_FRAMES = 5;
constexpr UW SPI_MAX_FRAMES = 65536;
constexpr UW SPI_LOOP_BAUD = 2000000;

// Shared by the SPI forms, so that a write, a read and a compare typed as separate commands work
// on the same buffers. tx and rx are heap memory owned here, and a size is 0 exactly while its
// buffer is null.
struct spi_state {
    bool configured;
    UW inst, id, mode, dfs, baud, tssi;
    UH *tx;
    UW tx_size;
    UH *rx;
    UW rx_size;
    // Kept here and not on the stack, because a slave transfer can end after the call that started
    // it has returned.
    spi_slave_cfg req;
    UH cfg_out[SPI_CFG_FRAMES];
    UH cfg_in[SPI_CFG_FRAMES];
    // Volatile because the slave's callback sets it while wait_slave polls it.
    volatile UW slave_done;
};
spi_state g_spi;

void spi_usage(zelqsh_env *env, const char *n)
{
    zelqsh_printf(env,
                  "usage: %s [instance] config [id] [mode] [dfs] [baud_rate] [tssi_mode]\r\n"
                  "[instance] write [id] [size] [rand_src/rdata/config/seq_num]\r\n"
                  "[instance] read [id] [size] [rx_buffer/config]\r\n"
                  "[instance] write_read [id] [size] [rand_src/rdata/config/seq_num] [rx_buffer/config]\r\n"
                  "loop_back_master [mode] [dfs] [baud_rate] [size]\r\nloop_back_slave \r\n"
                  "polarity [id] [polarity] \r\nloop_back [size] (use one board only)\r\n"
                  "spi_hs [size] [baud_rate] (master_2 only)\r\ncompare [size] \r\n"
                  "instance : 0=> master_0, 1=> master_1, 2=> master_2, 0x80=> slave_0\r\n"
                  "\rExamlpe: t spi 0 config 1 3 0xf 20000 0\r\n",
                  n);
}

void slave_done(int, spi_slave_cfg *)
{
    g_spi.slave_done = 1;
    log_printf("SPI slave done");
}

// Gives the buffer back and takes one of `size` frames; false (after the log line) on failure.
bool replace(UH **buf, UW *have, UW size)
{
    // The old buffer goes before the new one is requested, so the heap need not hold both. The old
    // frames are lost even if the request fails, and the size is then 0.
    if (*buf != nullptr) {
        fw_free(*buf);
        *buf = nullptr;
        *have = 0;
    }
    *buf = static_cast<UH *>(fw_malloc(size * sizeof(UH)));
    if (*buf == nullptr) {
        log_printf("Allocate memory fail");
        return false;
    }
    // Zeroed so that frames that never arrive don't show older memory contents.
    memset(*buf, 0, size * sizeof(UH));
    *have = size;
    return true;
}

// Instance numbers other than these two leave r at -1. Settings are remembered only on success, so
// a refused call keeps the previous ones. For the slave, id and baud are stored but not passed to
// the driver.
int spi_configure(UW inst, UW id, UW mode, UW dfs, UW baud)
{
    int r = -1;
    if (inst == SPI_INST_MASTER0)
        r = spi_config(SPI_MASTER0, id, mode, dfs, baud);
    else if (inst == SPI_INST_SLAVE0)
        r = spi_slave_config(mode, dfs);
    if (r == 0) {
        g_spi.configured = true;
        g_spi.inst = inst;
        g_spi.id = id;
        g_spi.mode = mode;
        g_spi.dfs = dfs;
        g_spi.baud = baud;
    }
    return r;
}

// Starts a slave transfer without waiting for its end, which slave_done reports. The direction not
// in use gets a count of 0.
int slave_request(UH mode, UW size, const UH *tx, UH *rx)
{
    spi_slave_cfg &q = g_spi.req;
    q = spi_slave_cfg{};
    q.mode = mode;
    q.tx_count = mode == SPI_SLAVE_RX ? 0 : size;
    q.rx_count = mode == SPI_SLAVE_TX ? 0 : size;
    q.tx = tx;
    q.rx = rx;
    q.callback = slave_done;
    // Cleared before the start: clearing it afterwards could wipe the flag of a transfer that
    // ended at once, and wait_slave would then run out its time.
    g_spi.slave_done = 0;
    return spi_slave_start(&q);
}

// The frames a write sends: random, the received ones, the configuration block or as they are.
const UH *tx_source(UW source, UW size, UW *count)
{
    *count = size;
    // Source 2 ignores the requested size: asking for 100 frames still sends the 5 of the
    // configuration block, which is why the count goes back to the caller.
    if (source == 2) {
        *count = SPI_CFG_FRAMES;
        return g_spi.cfg_out;
    }
    for (UW i = 0; i < size && source <= 1; i++) {
        // Source 1 pads with zeros past the end of rx: with an rx buffer of 4 frames and a size of
        // 6, frames 4 and 5 are 0.
        g_spi.tx[i] = source == 0 ? static_cast<UH>(rand_lfg()) : (i < g_spi.rx_size ? g_spi.rx[i] : 0);
        log_printf("Master data :%x", g_spi.tx[i]);
    }
    return g_spi.tx;
}

// Needs a tx buffer of at least size frames, which the callers allocate first. For the slave, 0
// means that the request was accepted, not that the frames have gone out.
int spi_do_write(UW inst, UW id, UW size, UW source)
{
    if (!g_spi.configured)
        return -1;
    UW n = 0;
    const UH *frames = tx_source(source, size, &n);
    if (inst == SPI_INST_MASTER0)
        return spi_write(SPI_MASTER0, id, frames, n);
    return slave_request(SPI_SLAVE_TX, n, frames, nullptr);
}

// For the master the frames are in rx on return and target is not looked at. For the slave the
// call only arms the reception, into cfg_in for target 1 and otherwise into rx.
int spi_do_read(UW inst, UW id, UW size, UW target)
{
    if (!g_spi.configured)
        return -1;
    if (inst == SPI_INST_MASTER0) {
        const int r = spi_read(SPI_MASTER0, id, g_spi.rx, size);
        for (UW i = 0; r == 0 && i < size; i++)
            log_printf("Master rx data :%x", g_spi.rx[i]);
        return r;
    }
    return slave_request(SPI_SLAVE_RX, size, nullptr, target == 1 ? g_spi.cfg_in : g_spi.rx);
}

// Waits (up to a second) for the slave to finish its request, so that a comparison sees it.
void wait_slave()
{
    for (int i = 0; i < 100 && g_spi.slave_done == 0; i++)
        dly_tsk(10);
}

// Both buffers must hold at least size frames. The verdict is in the printed text: once
// configured, the return value is 0 for a match and a mismatch alike.
int spi_compare(zelqsh_env *env, UW size)
{
    if (!g_spi.configured)
        return -1;
    bool bad = false;
    for (UW i = 0; i < size; i++) {
        if (g_spi.rx[i] != g_spi.tx[i]) {
            zelqsh_printf(env, "RX[%d] = 0x%x\n", (int)i, g_spi.rx[i]);
            zelqsh_printf(env, "TX[%d] = 0x%x\n", (int)i, g_spi.tx[i]);
            bad = true;
        }
    }
    zelqsh_printf(env, bad ? "Loop back test Error. \n" : "Loop back test Success!!. \n");
    zelqsh_printf(env, "spi tx rx comparison done\n");
    return 0;
}

bool both_buffers(UW size) { return replace(&g_spi.tx, &g_spi.tx_size, size) && replace(&g_spi.rx, &g_spi.rx_size, size); }

// One board plays both ends. The slave is armed before the master writes, because the master's
// clock shifts the frames and a slave not yet listening would miss them.
int spi_loop_back(zelqsh_env *env, UW size)
{
    if (spi_configure(SPI_INST_SLAVE0, 1, 3, 15, SPI_LOOP_BAUD) != 0 || !both_buffers(size))
        return -1;
    if (slave_request(SPI_SLAVE_RX, size, nullptr, g_spi.rx) != 0)
        return -1;
    if (spi_configure(SPI_INST_MASTER0, 1, 3, 15, SPI_LOOP_BAUD) != 0)
        return -1;
    spi_do_write(SPI_INST_MASTER0, 1, size, 0);
    wait_slave();
    return spi_compare(env, size);
}

// The master's half of the two-board test. The other board must already be waiting in
// spi_loop_back_slave, which looks at the settings block one second after arming. Block first,
// then random frames at the requested settings, then the same frames read back and compared.
int spi_loop_back_master(zelqsh_env *env, UW mode, UW dfs, UW baud, UW size)
{
    if (spi_configure(SPI_INST_MASTER0, 1, 0, 15, SPI_LOOP_BAUD) != 0)
        return -1;
    // The rate does not fit one 16-bit frame, so it travels as two: 2000000 is 0x1E8480, sent as
    // 0x8480 and then 0x001E. Size has a single frame, hence the limit of 0xffff that t_spi sets
    // for this form.
    const UH block[SPI_CFG_FRAMES] = {static_cast<UH>(mode), static_cast<UH>(dfs), static_cast<UH>(baud & 0xffff),
                                      static_cast<UH>(baud >> 16), static_cast<UH>(size)};
    memcpy(g_spi.cfg_out, block, sizeof block);
    if (!both_buffers(size))
        return -1;
    spi_write(SPI_MASTER0, 1, g_spi.cfg_out, SPI_CFG_FRAMES);
    // Longer than the slave's one-second pause, which gives it time to read the block, change its
    // settings and arm its reception before the data starts.
    dly_tsk(2000);
    if (spi_configure(SPI_INST_MASTER0, 1, mode, dfs, baud) != 0)
        return -1;
    spi_do_write(SPI_INST_MASTER0, 1, size, 0);
    // Again longer than the slave's pause, after which it offers the echo that the read below
    // clocks out.
    dly_tsk(2000);
    spi_configure(SPI_INST_MASTER0, 1, mode, dfs, baud);
    spi_read(SPI_MASTER0, 1, g_spi.rx, size);
    return spi_compare(env, size);
}

int spi_loop_back_slave()
{
    // These settings must equal those spi_loop_back_master uses for its block, since the requested
    // ones are not known here until the block has arrived.
    if (spi_configure(SPI_INST_SLAVE0, 1, 0, 15, SPI_LOOP_BAUD) != 0)
        return -1;
    slave_request(SPI_SLAVE_RX, SPI_CFG_FRAMES, nullptr, g_spi.cfg_in);
    dly_tsk(1000);
    const UW mode = g_spi.cfg_in[0], dfs = g_spi.cfg_in[1] & 0xff;
    // Undoes the master's split: 0x8480 and 0x001E give 0x8480 | 0x1E0000, which is 2000000.
    const UW baud = g_spi.cfg_in[2] | static_cast<UW>(g_spi.cfg_in[3]) << 16, size = g_spi.cfg_in[4];
    // The other board's block decides the sizes: checked like a typed number.
    if (mode > 8 || dfs > 15 || size == 0 || !both_buffers(size))
        return -1;
    if (spi_configure(SPI_INST_SLAVE0, 1, mode, dfs, baud) != 0)
        return -1;
    slave_request(SPI_SLAVE_RX, size, nullptr, g_spi.rx);
    dly_tsk(1000);
    spi_configure(SPI_INST_SLAVE0, 1, mode, dfs, baud);
    // Source 1 copies rx into tx, so the master gets back the frames that were received here.
    return spi_do_write(SPI_INST_SLAVE0, 1, size, 1);
}

// The upper limit keeps one buffer at 65536 * 2 = 131072 bytes.
bool spi_size_ok(UW size) { return size > 0 && size <= SPI_MAX_FRAMES; }

// Tries the forms that start with a name, then those that start with an instance number. A form
// whose word count, numbers or ranges don't fit drops through to the usage at the end.
int t_spi(zelqsh_env *env, int argc, char **argv)
{
    // v[0] to v[4] take a form's numbers in the order typed. v[5] holds the instance, out of reach
    // of nums, which is asked for at most five.
    UW v[6] = {};
    // Does not look at argc, so the test of the word count has to stand before it in each
    // condition.
    auto nums = [&](int from, int count) {
        for (int i = 0; i < count; i++)
            if (!parse_num(argv[from + i], &v[i]))
                return false;
        return true;
    };
    const char *w = argc >= 2 ? argv[1] : "";
    if (strcmp(w, "compare") == 0 && argc == 3 && nums(2, 1)) {
        if (!g_spi.configured)
            return -1;
        // Only frames both buffers hold can be compared.
        if (v[0] <= g_spi.tx_size && v[0] <= g_spi.rx_size)
            return spi_compare(env, v[0]);
    } else if (strcmp(w, "loop_back") == 0 && argc == 3 && nums(2, 1) && spi_size_ok(v[0])) {
        return spi_loop_back(env, v[0]);
    } else if (strcmp(w, "loop_back_master") == 0 && argc == 6 && nums(2, 4) && v[0] <= 8 && v[1] <= 15 &&
               spi_size_ok(v[3]) && v[3] <= 0xffff) {
        return spi_loop_back_master(env, v[0], v[1], v[2], v[3]);
    } else if (strcmp(w, "loop_back_slave") == 0 && argc == 3) {
        return spi_loop_back_slave();
    } else if (argc >= 3 && parse_num(w, &v[5]) && (v[5] == SPI_INST_MASTER0 || v[5] == SPI_INST_SLAVE0)) {
        const UW inst = v[5];
        const char *op = argv[2];
        if (strcmp(op, "config") == 0 && argc == 8 && nums(3, 5) && v[0] < SPI_SLAVES && v[2] <= 15) {
            const int r = spi_configure(inst, v[0], v[1], v[2], v[3]);
            g_spi.tssi = v[4];
            zelqsh_printf(env, "spi_inst:%d spi_id:%d spi_mode:%dspi_dfs:%d spi_baud_rate:%d tssi_mode:%x \n",
                          (int)inst, (int)v[0], (int)v[1], (int)v[2], (int)v[3], (unsigned)v[4]);
            return r;
        }
        if (strcmp(op, "write") == 0 && argc == 6 && nums(3, 3) && v[0] < SPI_SLAVES && spi_size_ok(v[1])) {
            if (!replace(&g_spi.tx, &g_spi.tx_size, v[1]))
                return -1;
            return spi_do_write(inst, v[0], v[1], v[2]);
        }
        // Into the five-frame configuration block only as many frames as it holds.
        if (strcmp(op, "read") == 0 && argc == 6 && nums(3, 3) && v[0] < SPI_SLAVES && spi_size_ok(v[1]) &&
            v[2] <= 1 && (v[2] == 0 || inst != SPI_INST_SLAVE0 || v[1] <= SPI_CFG_FRAMES)) {
            if (!replace(&g_spi.rx, &g_spi.rx_size, v[1]))
                return -1;
            return spi_do_read(inst, v[0], v[1], v[2]);
        }
        if (strcmp(op, "write_read") == 0 && argc == 7 && nums(3, 4) && v[0] < SPI_SLAVES && spi_size_ok(v[1]) &&
            v[3] <= 1 && (v[3] == 0 || inst != SPI_INST_SLAVE0 || v[1] <= SPI_CFG_FRAMES)) {
            if (!both_buffers(v[1]))
                return -1;
            if (!g_spi.configured)
                return -1;
            // The master's two counts are separate: with source 2 it sends the 5 configuration
            // frames and still reads v[1] frames.
            UW n = 0;
            const UH *tx = tx_source(v[2], v[1], &n);
            if (inst == SPI_INST_MASTER0)
                return spi_write_read(SPI_MASTER0, v[0], tx, g_spi.rx, n, v[1]);
            return slave_request(SPI_SLAVE_DUPLEX, v[1], tx, v[3] == 1 ? g_spi.cfg_in : g_spi.rx);
        }
        if (strcmp(op, "polarity") == 0 && argc == 5 && nums(3, 2) && v[0] < SPI_SLAVES) {
            zelqsh_printf(env, "chip-select polarity is fixed on this controller\n");
            return -1;
        }
    }
    spi_usage(env, argv[0]);
    // A form it knows with numbers out of range is refused; anything else only shows the usage.
    static const char *const forms[] = {"compare", "loop_back", "loop_back_master", "loop_back_slave",
                                        "config", "write", "read", "write_read", "polarity"};
    for (const char *f : forms)
        if (strcmp(w, f) == 0 || (argc >= 3 && strcmp(argv[2], f) == 0))
            return -1;
    return 0;
}

// ---- idc ----

constexpr UW IDC_READ_MAX = 64;
constexpr UW IDC_WRITE_MAX = 32;

// The connection set by idc_config and used by write, read, speed and check, while scan takes its
// own arguments. Until the first config it is instance 0, address 0, protocol 0.
struct idc_state {
    UB inst;
    UH addr;
    UH type;
};
idc_state g_idc;

// Indexed by protocol number. Odd numbers have 16-bit data, 6 to 11 the wider address, and each
// half goes from no index to 8 and 16 bits. num16, ten_bit and reg_max compute the same facts, so
// they must change together with this table.
const char *const k_idc_desc[IDC_TYPES] = {
    "( 8-bit addr,     no regidx,  8-bit data)\n", "( 8-bit addr,     no regidx, 16-bit data)\n",
    "( 8-bit addr,  8-bit regidx,  8-bit data)\n", "( 8-bit addr,  8-bit regidx, 16-bit data)\n",
    "( 8-bit addr, 16-bit regidx,  8-bit data)\n", "( 8-bit addr, 16-bit regidx, 16-bit data)\n",
    "(16-bit addr,     no regidx,  8-bit data)\n", "(16-bit addr,     no regidx, 16-bit data)\n",
    "(16-bit addr,  8-bit regidx,  8-bit data)\n", "(16-bit addr,  8-bit regidx, 16-bit data)\n",
    "(16-bit addr, 16-bit regidx,  8-bit data)\n", "(16-bit addr, 16-bit regidx, 16-bit data)\n",
};

void idc_usage(zelqsh_env *env, const char *n)
{
    zelqsh_printf(env,
                  "Usage: t %s [option]\nOptions:\n  config <instance> <slave_addr> <protocol>\n"
                  "\t\t\t\tMake connection and select protocol\n  speed  [10|100|400]\t\tChange operation mode\n"
                  "  write  <addr> <data>...\tWrite data to specific register\n"
                  "  read   <addr> <size>\t\tRead data from registers\n"
                  "  check\t\t\t\tCheck the current IDC configuration\n"
                  "  scan   <instance> <protocol> <reg_addr>\n\t\t\t\tLook for one or more valid slave addresses.\n",
                  n);
    static const char *const rows[] = {
        "\n    PROTOCOL SLV_ADDR REG_ADDR   DATA      PROTOCOL SLV_ADDR REG_ADDR   DATA\n",
        "    -----------------------------------    -----------------------------------\n",
        "      0       8-bit    ------    8-bit       6       16-bit   ------    8-bit \n",
        "      1       8-bit    ------   16-bit       7       16-bit   ------   16-bit \n",
        "      2       8-bit     8-bit    8-bit       8       16-bit    8-bit    8-bit \n",
        "      3       8-bit     8-bit   16-bit       9       16-bit    8-bit   16-bit \n",
        "      4       8-bit    16-bit    8-bit       10      16-bit   16-bit    8-bit \n",
        "      5       8-bit    16-bit   16-bit       11      16-bit   16-bit   16-bit \n",
        "    -----------------------------------    -----------------------------------\n",
    };
    for (const char *r : rows)
        zelqsh_printf(env, "%s", r);
}

bool num16(UW type) { return (type & 1u) != 0; }
bool ten_bit(UW type) { return type >= 6; }

// A strtol number (base 0) that must lie in [0, max].
bool idc_num(const char *w, UW max, UW *out)
{
    char *end = nullptr;
    // Base 0 goes by the prefix: 0x1F is hexadecimal, while 010 is octal and gives 8.
    const long v = strtol(w, &end, 0);
    // Refuses an empty word, trailing characters as in 12ab, and negative values. The sign is
    // tested before the cast, which would turn -1 into a huge number.
    if (end == w || *end != '\0' || v < 0 || static_cast<unsigned long>(v) > max)
        return false;
    *out = static_cast<UW>(v);
    return true;
}

// The largest register index of a protocol; one without an index only numbers the lines.
UW reg_max(UW type) { return type % 6 / 2 == 1 ? 0xff : 0xffff; }

// Stores the values only if all three are valid, so a typing error leaves the earlier connection
// in use. The bus itself is not touched.
int idc_config(zelqsh_env *env, int argc, char **argv)
{
    UW inst = 0, addr = 0, type = 0;
    if (argc != 4 || !idc_num(argv[1], IDC_BUSES - 1, &inst) || !idc_num(argv[2], 0xffff, &addr) ||
        !idc_num(argv[3], IDC_TYPES - 1, &type)) {
        zelqsh_printf(env, "\tt idc %s [idc_inst] [slave_addr] [slave_type]\n", argv[0]);
        return 0;
    }
    g_idc = {static_cast<UB>(inst), static_cast<UH>(addr), static_cast<UH>(type)};
    return 0;
}

int idc_write_cmd(zelqsh_env *env, int argc, char **argv)
{
    UW reg = 0;
    const int n = argc - 2;
    // The count is limited before the loop fills the 32-entry arrays. The register limit follows
    // the protocol: type 9 gives 9 % 6 = 3 and 3 / 2 = 1, an 8-bit index up to 0xff, while type 4
    // gives 2 and so 0xffff.
    bool ok = n >= 1 && n <= static_cast<int>(IDC_WRITE_MAX) && idc_num(argv[1], reg_max(g_idc.type), &reg);
    UB b8[IDC_WRITE_MAX];
    UH b16[IDC_WRITE_MAX];
    for (int i = 0; ok && i < n; i++) {
        UW d = 0;
        // Checked against the protocol's data width, so 0x100 is refused for 8-bit data and not
        // cut to 0.
        ok = idc_num(argv[2 + i], num16(g_idc.type) ? 0xffff : 0xff, &d);
        b8[i] = static_cast<UB>(d);
        b16[i] = static_cast<UH>(d);
    }
    if (!ok) {
        zelqsh_printf(env, "\tt idc %s [reg_addr] [data1] [data2] ... \n", argv[0]);
        return 0;
    }
    // Clears the bit that marks a read: bit 0 for protocols 0 to 5, bit 8 for the others. Under
    // protocol 2, an address configured as 0xA1 is thus written as 0xA0.
    const UW addr = ten_bit(g_idc.type) ? g_idc.addr & ~0x100u : g_idc.addr & ~1u;
    const void *buf = num16(g_idc.type) ? static_cast<const void *>(b16) : static_cast<const void *>(b8);
    if (idc_write(g_idc.inst, g_idc.type, addr, reg, buf, static_cast<UW>(n)) != 0)
        zelqsh_printf(env, "IDC device return NACK!!\n");
    return 0;
}

int idc_read_cmd(zelqsh_env *env, int argc, char **argv)
{
    UW reg = 0, size = 0;
    // Caught here, so the next check needs no upper limit for the 64-entry arrays. A size that
    // can't be parsed stays 0, which that check refuses.
    if (argc == 3 && idc_num(argv[2], 0x7fffffff, &size) && size > IDC_READ_MAX) {
        zelqsh_printf(env, "Cannot not read more than 64 data at once.\n");
        return 0;
    }
    if (argc != 3 || !idc_num(argv[1], reg_max(g_idc.type), &reg) || size == 0) {
        zelqsh_printf(env, "\tt idc %s [reg_addr] [size]\n", argv[0]);
        return 0;
    }
    UB b8[IDC_READ_MAX];
    UH b16[IDC_READ_MAX];
    const bool wide = num16(g_idc.type);
    // The counterpart of the write: under protocol 2, a configured 0xA0 is read through 0xA1.
    const UW addr = ten_bit(g_idc.type) ? g_idc.addr | 0x100u : g_idc.addr | 1u;
    if (idc_read(g_idc.inst, g_idc.type, addr, reg, wide ? static_cast<void *>(b16) : static_cast<void *>(b8),
                 size) != 0) {
        zelqsh_printf(env, "IDC device return NACK!!\n");
        return 0;
    }
    // The printed address advances by the data width: three 16-bit values from register 0x10 show
    // as 0010h, 0012h and 0014h.
    for (UW i = 0; i < size; i++)
        zelqsh_printf(env, " %04Xh: 0x%04x\n", (unsigned)(reg + i * (wide ? 2 : 1)), wide ? b16[i] : b8[i]);
    return 0;
}

int idc_speed(zelqsh_env *env, int argc, char **argv)
{
    UW rate = 0;
    if (argc != 2 || !idc_num(argv[1], 0x7fffffff, &rate)) {
        zelqsh_printf(env, "\tt idc %s [10|100|330|400]\n", argv[0]);
        return 0;
    }
    UW mode;
    // The mode numbers don't follow the order of the speeds. A rate not listed returns before the
    // driver is called.
    switch (rate) {
    case 10: mode = 2; break;
    case 100: mode = 1; break;
    case 330: mode = 3; break;
    case 400: mode = 0; break;
    default: zelqsh_printf(env, "The valid value is 10/100/400.\n"); return 0;
    }
    idc_set_speed(g_idc.inst, mode);
    return 0;
}

int idc_check(zelqsh_env *env, int, char **)
{
    zelqsh_printf(env, "Current settings for this IDC test command:\n");
    zelqsh_printf(env, "  Master Instance:\t");
    if (g_idc.inst < IDC_BUSES)
        zelqsh_printf(env, "%d (IDC_%d)\n", g_idc.inst, g_idc.inst + 1);
    else
        zelqsh_printf(env, "Unknown\n");
    zelqsh_printf(env, "  Slave Address:\t0x%X (%u)\n", g_idc.addr, g_idc.addr);
    zelqsh_printf(env, "  Protocol Type:\t%u ", g_idc.type);
    zelqsh_printf(env, "%s", g_idc.type < IDC_TYPES ? k_idc_desc[g_idc.type] : "(Unknown)\n");
    zelqsh_printf(env, "  Operation Mode:\t");
    static const char *const modes[] = {"High-speed mode (400k < 3.4Mbit/s)\n", "Fast mode (100k < 400kbit/s)\n",
                                        "Standard mode (10k < 100kbit/s)\n"};
    const int m = idc_get_speed(g_idc.inst);
    // Texts exist for 0 to 2, so a negative result or mode 3, the one idc_speed uses for 330,
    // shows as Unknown.
    zelqsh_printf(env, "%s", m >= 0 && m < 3 ? modes[m] : "Unknown\n");
    return 0;
}

int idc_scan(zelqsh_env *env, int argc, char **argv)
{
    UW inst = 0, type = 0, reg = 0;
    if (argc != 4 || !idc_num(argv[1], IDC_BUSES - 1, &inst) || !idc_num(argv[2], IDC_TYPES - 1, &type) ||
        !idc_num(argv[3], reg_max(type), &reg)) {
        zelqsh_printf(env, "\tt idc %s [inst] [protocol] [reg_addr]\n", argv[0]);
        return 0;
    }
    const UW top = ten_bit(type) ? 65536 : 256;
    // An answer of all ones can't be told from an idle bus, so a device whose register really
    // holds that value is not listed.
    const UW idle = num16(type) ? 0xffff : 0xff;
    // Steps of 2 leave bit 0 free for the read bit added below: address A0h is probed as A1h and
    // reported as A0h. That makes 128 probes for the small range and 32768 for the large one, with
    // a stop request looked at before each.
    for (UW a = 0; a < top && !zelqsh_stopping(env); a += 2) {
        UB b8 = 0xff;
        UH b16 = 0xffff;
        void *buf = num16(type) ? static_cast<void *>(&b16) : static_cast<void *>(&b8);
        // A slave that does not answer leaves the bus idle.
        if (idc_read(inst, type, a + 1, reg, buf, 1) != 0)
            continue;
        const UW v = num16(type) ? b16 : b8;
        if (v != idle)
            zelqsh_printf(env, "Found!! Slave %04Xh: 0x%04x\n", (unsigned)a, (unsigned)v);
    }
    return 0;
}

const zqsub::entry k_idc_options[] = {
    {"config", idc_config}, {"write", idc_write_cmd}, {"read", idc_read_cmd},
    {"speed", idc_speed},   {"check", idc_check},     {"scan", idc_scan},
};

}  // namespace

extern "C" int test_uart(zelqsh_env *env, int argc, char **argv)
{
    return zqsub::dispatch_targets(env, argc, argv, "valid test targets for UART are:\n", k_uart_targets);
}

extern "C" int test_spi(zelqsh_env *env, int argc, char **argv) { return t_spi(env, argc, argv); }

// The handler gets the words moved on by one, so its argv[0] is the option's name: with config 0
// 0xA0 2 it sees argc 4, the count idc_config asks for.
extern "C" int test_idc(zelqsh_env *env, int argc, char **argv)
{
    if (argc >= 2)
        for (const zqsub::entry &e : k_idc_options)
            if (strcmp(argv[1], e.name) == 0)
                return e.fn(env, argc - 1, argv + 1);
    idc_usage(env, argv[0]);
    // A missing option gives -1, an unknown one -2.
    return argc < 2 ? -1 : -2;
}
