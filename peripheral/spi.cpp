// SPI master driver. A transfer prefills the TX FIFO, selects the slave, feeds the rest with the
// CPU locked whenever the FIFO has room, and ends with the idle wait.
#include <string.h>

#include <arch/hal.h>
#include <core/print.h>
#include <zq4/io.h>
#include <zq4/regs/spi.h>

#include "peripheral/gpio.h"
#include "peripheral/irq.h"
#include "peripheral/peripheral.h"
#include "peripheral/spi.h"
#include "plock.h"
#include <core/os.h>

namespace {

struct spi_master_rec {
    ID sem;
    spi_slave_rec slave[SPI_SLAVES];
};

spi_master_rec masters[2];

constexpr uint32_t master_base[2] = {SPI0_BASE, SPI128_BASE};
constexpr UW master_fifo[2] = {SPI0_FIFO, SPI128_FIFO};
constexpr UW cs_pin[SPI_SLAVES] = {5, 6, 48, 49, 88, 89, 90, 91};

// The idle wait allows what 0x10000000 status reads take on the bus (about 5.4 s). After the
// first reads it looks every 100 us, so that a hung controller costs virtual time, not host time.
constexpr uint32_t IDLE_FAST_POLLS = 4096;
constexpr uint32_t IDLE_SLOW_US = 100;
constexpr uint32_t IDLE_LIMIT_US = 0x10000000u / 1000u * 20u;   // 20 ns a read: about 5.37 s

int index_of(UW master)
{
    if (master == SPI_MASTER0)
        return 0;
    if (master == SPI_MASTER128)
        return 1;
    return -1;
}

uint32_t reg(int m, uint32_t off) { return master_base[m] + off; }

UW ssi_clock()
{
    const int f = hal_get_ssi_clock_freq();
    return f > 0 ? static_cast<UW>(f) : clk_get_apb_freq();
}

UH divider_for(UW baud)
{
    if (baud == 0 || baud == 0xffffffffu)
        return 0;
    return static_cast<UH>((ssi_clock() / baud + 1) & ~1u);
}

// Returns false after a hang was reported (the caller then stops for good).
bool wait_idle(int m)
{
    uint32_t st = 0;
    uint32_t waited = 0;
    for (uint32_t polls = 0;; polls++) {
        st = readl(reg(m, SPI_STATUS)) & 5u;
        if (st == 4u)
            break;
        if (polls >= IDLE_FAST_POLLS) {
            if (waited >= IDLE_LIMIT_US)
                break;
            zq4_delay_ns(IDLE_SLOW_US * 1000u);
            waited += IDLE_SLOW_US;
        }
    }
    if (st == 1u) {
        log_printf("SPI hanged!");
        log_flush();
        return false;
    }
    if (st == 5u) {
        log_printf("TX FIFO not Empty!");
        log_flush();
    }
    (void)readl(reg(m, SPI_INT_CLEAR));
    (void)readl(reg(m, SPI_INT_CLEAR2));
    if (m == 0)
        writel(reg(m, SPI_SLAVE_SEL), 0);
    writel(reg(m, SPI_ENABLE), 0);
    return true;
}

// The hung transfer's task goes no further: the controller is in an unknown state.
[[noreturn]] void stop_for_good()
{
    for (;;)
        slp_tsk();
}

void setup(int m, const spi_slave_rec &s, UW type, bool read)
{
    if (readl(reg(m, SPI_ENABLE)) & 1u) {
        if (!wait_idle(m))
            stop_for_good();
    }
    writel(reg(m, SPI_ENABLE), 0);
    writel(reg(m, SPI_CTRL), (type << 8) | s.frame_word);
    if (s.mode >= 5)
        writel(reg(m, SPI_MODE_CTRL), s.mode_word | (read ? 2u : 0u));
    writel(reg(m, SPI_BAUD), s.divider);
    writel(reg(m, SPI_TX_THRESH), master_fifo[m] / 2);
    writel(reg(m, SPI_RX_THRESH), 0);
    writel(reg(m, SPI_INT_MASK), 0);
    writel(reg(m, SPI_ENABLE), 1);
}

bool tx_room(int m) { return (readl(reg(m, SPI_STATUS)) & SPI_ST_TX_NOT_FULL) != 0; }

bool valid(int m, UW slave) { return m >= 0 && slave < SPI_SLAVES && masters[m].sem > 0; }

}  // namespace

// Both masters' transfers take their own semaphore: both exist.
extern "C" int spi_init(void)
{
    memset(masters, 0, sizeof masters);
    for (spi_master_rec &m : masters) {
        T_CSEM csem{TA_TFIFO, 1, 1};
        const ER_ID s = acre_sem(&csem);
        if (s <= 0)
            return -1;
        m.sem = s;
    }
    irq_config_type(SPI_SLAVE_LINE, IRQ_TYPE_RISING);
    return 0;
}

extern "C" int spi_config(UW master, UW slave, UW mode, UW frame, UW baud)
{
    const int m = index_of(master);
    if (m < 0) {
        log_printf("SPI: Unknown master device!");
        return -1;
    }
    if (!valid(m, slave) || mode > 8)
        return -1;
    spi_cs_control(master, slave, 0);
    wai_sem(masters[m].sem);
    spi_slave_rec &s = masters[m].slave[slave];
    s.mode = static_cast<UB>(mode);
    s.cpol = static_cast<UB>((mode >> 1) & 1);
    s.cpha = static_cast<UB>(mode & 1);
    s.format = static_cast<UB>(mode <= 3 ? 0 : mode == 4 ? 1 : 2);
    s.frame_word = static_cast<UH>(((frame >> 4) << 12) | (s.cpol << 7) | (s.cpha << 6) | (s.format << 4) | (frame & 0xf));
    s.mode_word = mode >= 5 ? static_cast<UH>((((mode - 5) >> 1) << 2) | ((mode & 1) ^ 1)) : 0;
    s.baud = baud;
    s.divider = divider_for(baud);
    s.configured = 1;
    if (m == 0)
        gpio_config_pin(cs_pin[slave], GPIO_FUNC_HW);
    sig_sem(masters[m].sem);
    return 0;
}

extern "C" int spi_get_config(UW master, UW slave, spi_slave_rec *out)
{
    const int m = index_of(master);
    if (!valid(m, slave) || out == nullptr)
        return -1;
    *out = masters[m].slave[slave];
    return 0;
}

extern "C" int spi_set_type(UW master, UW slave, UW type)
{
    const int m = index_of(master);
    if (!valid(m, slave) || type > SPI_TYPE_RX)
        return -1;
    masters[m].slave[slave].type = static_cast<UB>(type);
    return 0;
}

extern "C" int spi_cs_control(UW master, UW slave, UW on)
{
    const int m = index_of(master);
    if (m < 0 || slave >= SPI_SLAVES)
        return -1;
    const uint32_t v = readl(reg(m, SPI_CS_CTRL));
    writel(reg(m, SPI_CS_CTRL), on ? v & ~(1u << slave) : v | (1u << slave));
    return 0;
}

extern "C" int spi_write(UW master, UW slave, const UH *frames, UW count)
{
    const int m = index_of(master);
    if (!valid(m, slave) || (count > 0 && frames == nullptr))
        return -1;
    wai_sem(masters[m].sem);
    setup(m, masters[m].slave[slave], SPI_TYPE_TX, false);
    const UW pre = count < master_fifo[m] ? count : master_fifo[m];
    for (UW i = 0; i < pre; i++)
        writel(reg(m, SPI_DATA), frames[i]);
    writel(reg(m, SPI_SLAVE_SEL), 1u << slave);
    loc_cpu();
    for (UW i = pre; i < count; i++) {
        while (!tx_room(m)) {
        }
        writel(reg(m, SPI_DATA), frames[i]);
    }
    unl_cpu();
    if (!wait_idle(m))
        stop_for_good();
    sig_sem(masters[m].sem);
    return 0;
}

namespace {

// Sends n frames (tx while it lasts, then zeros) and keeps the first rx_count answers.
int duplex(int m, UW slave, const UH *tx, UW tx_count, UH *rx, UW rx_count, UW type)
{
    const UW n = tx_count > rx_count ? tx_count : rx_count;
    setup(m, masters[m].slave[slave], type, type == SPI_TYPE_RX);
    if (type == SPI_TYPE_RX)
        writel(reg(m, SPI_RX_COUNT), rx_count - 1);
    UW sent = 0, got = 0;
    while (sent < n && sent < master_fifo[m]) {
        writel(reg(m, SPI_DATA), sent < tx_count ? tx[sent] : 0);
        sent++;
    }
    writel(reg(m, SPI_SLAVE_SEL), 1u << slave);
    uint32_t empty_polls = 0;
    loc_cpu();
    while (got < n) {
        if (readl(reg(m, SPI_RX_LEVEL)) == 0) {
            if (++empty_polls >= 0xfffffffeu) {
                unl_cpu();
                log_printf("SPI at %x", static_cast<unsigned>(master_base[m]));
                return -1;
            }
            continue;
        }
        empty_polls = 0;
        const UH v = static_cast<UH>(readl(reg(m, SPI_DATA)));
        if (got < rx_count)
            rx[got] = v;
        got++;
        if (sent < n && tx_room(m)) {
            writel(reg(m, SPI_DATA), sent < tx_count ? tx[sent] : 0);
            sent++;
        }
    }
    unl_cpu();
    if (!wait_idle(m))
        stop_for_good();
    return 0;
}

}  // namespace

extern "C" int spi_write_read(UW master, UW slave, const UH *tx, UH *rx, UW tx_count, UW rx_count)
{
    const int m = index_of(master);
    if (!valid(m, slave) || (tx_count > 0 && tx == nullptr) || (rx_count > 0 && rx == nullptr))
        return -1;
    const UW type = masters[m].slave[slave].type;
    if (type != SPI_TYPE_DUPLEX && type != SPI_TYPE_TX)
        return -1;
    wai_sem(masters[m].sem);
    const int r = duplex(m, slave, tx, tx_count, rx, rx_count, SPI_TYPE_DUPLEX);
    sig_sem(masters[m].sem);
    return r;
}

extern "C" int spi_read(UW master, UW slave, UH *rx, UW count)
{
    const int m = index_of(master);
    if (!valid(m, slave) || rx == nullptr || count == 0)
        return -1;
    wai_sem(masters[m].sem);
    const int r = duplex(m, slave, nullptr, 0, rx, count, SPI_TYPE_RX);
    sig_sem(masters[m].sem);
    return r;
}

extern "C" ID spi_get_sem(UW master)
{
    const int m = index_of(master);
    return m < 0 ? -1 : masters[m].sem;
}

extern "C" int spi_set_ctrl_a(UW master, UW value)
{
    const int m = index_of(master);
    if (m < 0)
        return -1;
    writel(reg(m, SPI_CTRL_A), value);
    return 0;
}

extern "C" int spi_set_ctrl_b(UW master, UW value)
{
    const int m = index_of(master);
    if (m < 0)
        return -1;
    writel(reg(m, SPI_CTRL_B), value);
    return 0;
}

// The SPI slave: the second controller clocked by an outside master. Its interrupt only wakes
// the slave task, which moves the frames with the CPU locked.
namespace {

constexpr PRI SLAVE_TASK_PRI = 52;
constexpr TMO SLAVE_RX_TMO = 0xffff;
constexpr int SLAVE = 1;   // controller index of master 128, which serves as the slave

struct spi_slave_state {
    UH ctrl_word;
    UB configured;
    UB attached;
    ID task;
    ID flag;
    spi_slave_cfg *cur;
    UW tx_done;
    UW rx_done;
    UW mask;
    UW stack[512 / 4];
};

spi_slave_state sl;

void spi_slave_irq(void *)
{
    if (sl.flag)
        iset_flg(sl.flag, 1);
    irq_ack(SPI_SLAVE_LINE);
}

// One pass: refill, drain, and the completion call; true when a reception is still under way.
bool slave_pass()
{
    const peri::plock l = peri::plock_enter();
    spi_slave_cfg *c = sl.cur;
    if (!c) {
        peri::plock_leave(l);
        return false;
    }
    if (c->mode != SPI_SLAVE_RX) {
        while (sl.tx_done < c->tx_count && tx_room(SLAVE))
            writel(reg(SLAVE, SPI_DATA), c->tx[sl.tx_done++]);
        if (sl.tx_done >= c->tx_count && (sl.mask & 3u)) {
            sl.mask &= ~3u;
            writel(reg(SLAVE, SPI_INT_MASK), sl.mask);
        }
    }
    if (c->mode != SPI_SLAVE_TX) {
        while (readl(reg(SLAVE, SPI_RX_LEVEL)) != 0) {
            const UH v = static_cast<UH>(readl(reg(SLAVE, SPI_DATA)));
            if (sl.rx_done < c->rx_count)
                c->rx[sl.rx_done++] = v;
        }
    }
    const bool tx_ok = c->mode == SPI_SLAVE_RX || sl.tx_done >= c->tx_count;
    const bool rx_ok = c->mode == SPI_SLAVE_TX || sl.rx_done >= c->rx_count;
    const bool done = tx_ok && rx_ok;
    if (done) {
        sl.cur = nullptr;
        sl.mask = 0;
        writel(reg(SLAVE, SPI_INT_MASK), 0);
    }
    peri::plock_leave(l);
    if (done && c->callback)
        c->callback(0, c);
    return !done && c->mode != SPI_SLAVE_TX;
}

void spi_slave_task(VP_INT)
{
    bool receiving = false;
    for (;;) {
        FLGPTN got = 0;
        if (receiving)
            twai_flg(sl.flag, 1, TWF_ORW, &got, SLAVE_RX_TMO);
        else
            wai_flg(sl.flag, 1, TWF_ORW, &got);
        receiving = slave_pass();
    }
}

bool slave_task_start()
{
    if (sl.task)
        return true;
    const T_CFLG cflg = {TA_WSGL | TA_CLR, 0};
    const ER_ID f = acre_flg(&cflg);
    if (f <= 0)
        return false;
    sl.flag = static_cast<ID>(f);
    const T_CTSK ctsk = {TA_HLNG | TA_ACT, 0, reinterpret_cast<FP>(spi_slave_task), SLAVE_TASK_PRI,
                         sizeof sl.stack, sl.stack};
    const ER_ID t = acre_tsk(&ctsk);
    if (t <= 0)
        return false;
    sl.task = static_cast<ID>(t);
    task_name_set(sl.task, "spi_slave_task");
    return true;
}

}  // namespace

extern "C" int spi_slave_config(UW mode, UW frame)
{
    if (mode > 8)
        return -1;
    gpio_config_pin(33, GPIO_FUNC_OUT);
    gpio_config_pin(34, GPIO_FUNC_HW);
    gpio_config_pin(53, GPIO_FUNC_IN);
    gpio_config_pin(52, GPIO_FUNC_IN);
    const UW cpol = (mode >> 1) & 1, cpha = mode & 1;
    const UW format = mode <= 3 ? 0 : mode == 4 ? 1 : 2;
    sl.ctrl_word = static_cast<UH>(((frame >> 4) << 12) | (cpol << 7) | (cpha << 6) | (format << 4) | (frame & 0xf));
    sl.configured = 1;
    return 0;
}

extern "C" int spi_slave_start(spi_slave_cfg *cfg)
{
    if (!cfg || cfg->mode > SPI_SLAVE_RX || !sl.configured || sl.cur)
        return -1;
    if ((cfg->mode != SPI_SLAVE_RX && cfg->tx_count && !cfg->tx) ||
        (cfg->mode != SPI_SLAVE_TX && cfg->rx_count && !cfg->rx))
        return -1;
    if (!slave_task_start())
        return -1;
    const UW txt = cfg->tx_count == 0 ? 0 : (cfg->tx_count - 1 > 15 ? 15 : cfg->tx_count - 1);
    const UW rxt = cfg->rx_count > 17 ? 8 : cfg->rx_count / 2;
    const UW mask = cfg->mode == SPI_SLAVE_DUPLEX ? 31u : cfg->mode == SPI_SLAVE_TX ? 3u : 28u;
    if (!wait_idle(SLAVE))
        stop_for_good();
    sl.tx_done = sl.rx_done = 0;
    sl.mask = mask;
    sl.cur = cfg;
    writel(reg(SLAVE, SPI_CTRL), (static_cast<UW>(cfg->mode) << 8) | sl.ctrl_word);
    writel(reg(SLAVE, SPI_TX_THRESH), txt);
    writel(reg(SLAVE, SPI_RX_THRESH), rxt);
    writel(reg(SLAVE, SPI_INT_MASK), mask);
    writel(reg(SLAVE, SPI_ENABLE), 1);
    if (!sl.attached) {
        if (irq_request(SPI_SLAVE_LINE, IRQ_FLAG_MASK_RUN | IRQ_FLAG_SHARED, spi_slave_irq, nullptr) != 0)
            return -1;
        sl.attached = 1;
    }
    irq_enable(SPI_SLAVE_LINE, spi_slave_irq);
    // The first fill does not wait for an edge that came before the routine was attached.
    set_flg(sl.flag, 1);
    return 0;
}
