// IDC (I2C) master driver. A transfer is a sequence of byte commands; each completes with the
// controller's interrupt, which sets the controller's event flag that the calling task sleeps on.
#include <core/print.h>
#include <system/services.h>
#include <zq4/io.h>
#include <zq4/regs/idc.h>

#include "peripheral/idc.h"
#include "peripheral/irq.h"
#include "peripheral/peripheral.h"
#include "plock.h"

namespace {

// One record per controller: what the board fixes (its registers and interrupt line) and what
// the driver keeps (its lock, completion flag and bus speed).
struct idc_config {
    uint32_t base;
    UW line;
};
struct idc_data {
    ID sem;
    ID flg;
    UW kind;
};
struct idc_controller {
    idc_config cfg;
    idc_data data;
};

idc_controller ctrls[2] = {
    {.cfg = {.base = IDC0_BASE, .line = IDC0_LINE}, .data = {}},
    {.cfg = {.base = IDC1_BASE, .line = IDC1_LINE}, .data = {}},
};

constexpr TMO CMD_TIMEOUT_MS = 1000;

// What a transfer type (0-11, see peripheral/idc.h) asks for, as flag bits.
constexpr UB XFER_WIDE = 1u;     // 16-bit data units, high byte first
constexpr UB XFER_SUB1 = 2u;     // one sub-address byte
constexpr UB XFER_SUB2 = 4u;     // two sub-address bytes, high first
constexpr UB XFER_ADDR10 = 8u;   // a 10-bit device address
constexpr UB xfer_flags[IDC_TYPES] = {
    0,           XFER_WIDE,               XFER_SUB1,
    XFER_SUB1 | XFER_WIDE,                XFER_SUB2,
    XFER_SUB2 | XFER_WIDE,                XFER_ADDR10,
    XFER_ADDR10 | XFER_WIDE,              XFER_ADDR10 | XFER_SUB1,
    XFER_ADDR10 | XFER_SUB1 | XFER_WIDE,  XFER_ADDR10 | XFER_SUB2,
    XFER_ADDR10 | XFER_SUB2 | XFER_WIDE,
};

UW ctrl_of(UW bus) { return bus == 1 ? 1 : 0; }

UW rate_of(UW kind)
{
    switch (kind) {
    case IDC_SPEED_400K: return 400000;
    case IDC_SPEED_40K: return 40000;
    case IDC_SPEED_1M32: return 1320000;
    default: return 1600000;
    }
}

void program(UW c, UW kind)
{
    const uint32_t base = ctrls[c].cfg.base;
    const uint32_t q = clk_get_apb_freq() / rate_of(kind);
    const uint32_t v = q > 0 ? q - 1 : 0;
    writel(base + IDC_ENABLE, 0);
    writel(base + IDC_PRESCALE_LO, v & 0xff);
    writel(base + IDC_PRESCALE_HI, (v >> 8) & 0xff);
    writel(base + IDC_ENABLE, 1);
}

void idc_clock_changed(void *, uint32_t, uint32_t)
{
    for (UW c = 0; c < 2; c++)
        program(c, ctrls[c].data.kind);
}

void idc_isr(void *arg)
{
    const UW c = static_cast<UW>(reinterpret_cast<uintptr_t>(arg));
    iset_flg(ctrls[c].data.flg, 1);
    irq_ack(ctrls[c].cfg.line);
}

// One command: the acknowledge bit, or -1 when the controller never completes it.
int idc_cmd(UW c, uint32_t reg, uint32_t cmd)
{
    writel(ctrls[c].cfg.base + reg, cmd);
    FLGPTN p = 0;
    if (twai_flg(ctrls[c].data.flg, 1, TWF_ORW, &p, CMD_TIMEOUT_MS) != E_OK) {
        log_printf("IDC bus failure");
        return -1;
    }
    return static_cast<int>(readl(ctrls[c].cfg.base + IDC_CMD) & IDC_ACK_NACK);
}

// A transfer in progress: the OR of the acknowledge bits; after a time-out nothing more is sent
// (every further command would wait its full time-out on a dead bus).
struct xfer {
    UW c;
    int result;
    bool dead() const { return result < 0; }
    void take(int r) { result = r < 0 ? -1 : result | r; }
    void cmd(uint32_t c_, UB byte)
    {
        if (dead())
            return;
        writel(ctrls[c].cfg.base + IDC_DATA, byte);
        take(idc_cmd(c, IDC_CMD, c_));
    }
    void start(UB byte) { cmd(IDC_CMD_START, byte); }
    void byte(UB b) { cmd(IDC_CMD_BYTE, b); }
    int receive(bool last)
    {
        if (dead())
            return 0;
        take(idc_cmd(c, IDC_CMD, last ? IDC_CMD_LAST : IDC_CMD_BYTE));
        return static_cast<int>(readl(ctrls[c].cfg.base + IDC_DATA) & 0xff);
    }
    void stop()
    {
        if (!dead())
            take(idc_cmd(c, IDC_CMD, IDC_CMD_STOP));
    }
};

// (type is checked against IDC_TYPES by begin() before any of these is asked)
bool ten_bit(UW type) { return (xfer_flags[type] & XFER_ADDR10) != 0; }
bool wide(UW type) { return (xfer_flags[type] & XFER_WIDE) != 0; }
UW sub_bytes(UW type) { return (xfer_flags[type] & XFER_SUB2) ? 2 : (xfer_flags[type] & XFER_SUB1) ? 1 : 0; }

// The address without its read bit (bit 0 of an address byte, bit 8 of a 10-bit address).
UW write_address(UW type, UW address) { return ten_bit(type) ? address & ~0x100u : address & ~1u; }

UB header10(UW address, bool rd) { return static_cast<UB>(0xf0u | ((address >> 8) & 6u) | (rd ? 1u : 0u)); }

// START with the device address for writing (the 10-bit header pair), then the sub-address.
void address_phase(xfer &x, UW type, UW address, UW sub, bool with_sub)
{
    if (ten_bit(type)) {
        x.start(header10(address, false));
        x.byte(static_cast<UB>(address & 0xff));
    } else {
        x.start(static_cast<UB>(address & 0xfe));
    }
    if (!with_sub)
        return;
    if (sub_bytes(type) == 2)
        x.byte(static_cast<UB>(sub >> 8));
    if (sub_bytes(type) >= 1)
        x.byte(static_cast<UB>(sub & 0xff));
}

// Repeated START with the read address, then the data units, the last byte without acknowledge.
void read_phase(xfer &x, UW type, UW address, void *buffer, UW count)
{
    x.start(ten_bit(type) ? header10(address, true) : static_cast<UB>(address | 1));
    const UW per = wide(type) ? 2 : 1;
    for (UW i = 0; i < count; i++) {
        UW v = 0;
        for (UW k = 0; k < per; k++)
            v = (v << 8) | static_cast<UW>(x.receive(i + 1 == count && k + 1 == per));
        if (wide(type))
            static_cast<UH *>(buffer)[i] = static_cast<UH>(v);
        else
            static_cast<UB *>(buffer)[i] = static_cast<UB>(v);
    }
}

UW unit_at(UW type, const void *buffer, UW i)
{
    return wide(type) ? static_cast<const UH *>(buffer)[i] : static_cast<const UB *>(buffer)[i];
}

// Takes the controller and routes controller 0 to the bus's pins. False for a bad bus or type.
bool begin(UW bus, UW type, UW c)
{
    if (bus >= IDC_BUSES || type >= IDC_TYPES || ctrls[c].data.sem <= 0)
        return false;
    if (wai_sem(ctrls[c].data.sem) != E_OK)
        return false;
    if (c == 0) {
        peri::plock lk = peri::plock_enter();
        const uint32_t f = readl(IDC_ALT_PINS_REG);
        writel(IDC_ALT_PINS_REG, bus == 2 ? f | IDC_ALT_PINS_BIT : f & ~IDC_ALT_PINS_BIT);
        peri::plock_leave(lk);
    }
    return true;
}

int finish(UW c, xfer &x)
{
    x.stop();
    sig_sem(ctrls[c].data.sem);
    return x.result;
}

}  // namespace

extern "C" int idc_init(void)
{
    for (UW c = 0; c < 2; c++) {
        T_CSEM csem{TA_TFIFO, 1, 1};
        const ER_ID s = acre_sem(&csem);
        T_CFLG cflg{TA_CLR, 0};
        const ER_ID f = acre_flg(&cflg);
        if (s <= 0 || f <= 0)
            return -1;
        ctrls[c].data.sem = s;
        ctrls[c].data.flg = f;
        irq_config_type(ctrls[c].cfg.line, IRQ_TYPE_RISING);
        void *arg = reinterpret_cast<void *>(static_cast<uintptr_t>(c));
        if (irq_request(ctrls[c].cfg.line, IRQ_FLAG_MASK_RUN, idc_isr, arg) == 0)
            irq_enable(ctrls[c].cfg.line, idc_isr);
        program(c, IDC_SPEED_400K);
        ctrls[c].data.kind = IDC_SPEED_400K;
    }
    clk_notify_register(idc_clock_changed, nullptr, CLK_NOTIFY_CORE);
    return 0;
}

extern "C" int idc_write(UW bus, UW type, UW address, UW subaddress, const void *buffer, UW count)
{
    const UW c = ctrl_of(bus);
    if ((count > 0 && buffer == nullptr) || !begin(bus, type, c))
        return -1;
    xfer x{c, 0};
    address_phase(x, type, address, subaddress, true);
    for (UW i = 0; i < count; i++) {
        const UW v = unit_at(type, buffer, i);
        if (wide(type))
            x.byte(static_cast<UB>(v >> 8));
        x.byte(static_cast<UB>(v & 0xff));
    }
    return finish(c, x);
}

extern "C" int idc_read(UW bus, UW type, UW address, UW subaddress, void *buffer, UW count)
{
    const UW c = ctrl_of(bus);
    if (buffer == nullptr || count == 0 || !begin(bus, type, c))
        return -1;
    xfer x{c, 0};
    address_phase(x, type, write_address(type, address), subaddress, true);
    read_phase(x, type, write_address(type, address), buffer, count);
    return finish(c, x);
}

extern "C" int idc_read_current(UW bus, UW type, UW address, void *buffer, UW count)
{
    const UW c = ctrl_of(bus);
    if (buffer == nullptr || count == 0 || !begin(bus, type, c))
        return -1;
    xfer x{c, 0};
    // A 10-bit device is selected by the full header pair before the read header.
    if (ten_bit(type))
        address_phase(x, type, write_address(type, address), 0, false);
    read_phase(x, type, ten_bit(type) ? write_address(type, address) : address, buffer, count);
    return finish(c, x);
}

// The data go through the FIFO in chunks that fill it (31 units of 16 bits); the last chunk's
// command ends the transfer with the STOP.
extern "C" int idc_write_burst(UW bus, UW type, UW address, UW subaddress, const void *values, UW count)
{
    const UW c = ctrl_of(bus);
    if (values == nullptr || count == 0 || !begin(bus, type, c))
        return -1;
    xfer x{c, 0};
    address_phase(x, type, address, subaddress, true);
    const UW per = wide(type) ? 2 : 1;
    const UW chunk = IDC_FIFO_DEPTH / per;
    for (UW i = 0; i < count && !x.dead(); i += chunk) {
        const UW n = count - i < chunk ? count - i : chunk;
        for (UW k = 0; k < n; k++) {
            const UW v = unit_at(type, values, i + k);
            if (wide(type))
                writel(ctrls[c].cfg.base + IDC_FIFO_DATA, (v >> 8) & 0xff);
            writel(ctrls[c].cfg.base + IDC_FIFO_DATA, v & 0xff);
        }
        const bool last = i + n == count;
        x.take(idc_cmd(c, IDC_FIFO_CMD, last ? IDC_CMD_FIFO_END : IDC_CMD_FIFO_MORE));
    }
    sig_sem(ctrls[c].data.sem);
    return x.result;
}

// A display that is not there NACKs its addresses: the result says so, as idc_read's does,
// instead of handing back an EDID of idle-bus bytes as a success.
extern "C" int idc_read_segment(UW bus, UW segment, UW offset, UB *buffer, UW count)
{
    const UW c = ctrl_of(bus);
    if (buffer == nullptr || count == 0 || !begin(bus, 0, c))
        return -1;
    const UW kind = ctrls[c].data.kind;
    if (kind != IDC_SPEED_400K)
        program(c, IDC_SPEED_400K);
    xfer x{c, 0};
    x.start(0x60);
    x.byte(static_cast<UB>(segment));
    x.start(0xa0);
    x.byte(static_cast<UB>(offset));
    x.start(0xa1);
    for (UW i = 0; i < count; i++)
        buffer[i] = static_cast<UB>(x.receive(i + 1 == count));
    x.stop();
    if (kind != IDC_SPEED_400K)
        program(c, kind);
    sig_sem(ctrls[c].data.sem);
    return x.result;
}

extern "C" int idc_set_speed(UW bus, UW kind)
{
    if (bus >= IDC_BUSES)
        return -1;
    const UW c = ctrl_of(bus);
    program(c, kind);
    ctrls[c].data.kind = kind;
    return 0;
}

extern "C" int idc_get_speed(UW bus)
{
    if (bus >= IDC_BUSES)
        return -1;
    return static_cast<int>(ctrls[ctrl_of(bus)].data.kind);
}
