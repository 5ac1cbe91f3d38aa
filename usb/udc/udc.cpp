// The USB device controller driver, task side: the eight endpoint records with their static
// buffers and DMA descriptors, the endpoint rows, the class options, and the transfer, stall and
// flush operations the USB device stack kit calls.
//
// Every polling loop is bounded; each register read costs time, so a bound in polls is a bound
// in time as well.
#include <arch/cache.h>
#include <arch/hal.h>
#include <core/print.h>
#include <peripheral/irq.h>
#include <string.h>
#include <zq4/io.h>
#include <zq4/regs/udc.h>

#include "udc_internal.h"

namespace udc {

state_t g;

namespace {

constexpr uint32_t hal_usb_port1_state = 50, hal_usb_soft_reset = 45;
constexpr uint32_t port1_on = 3;
constexpr uint32_t dev_ctrl_large = 0x0007034cu;
constexpr uint32_t poll_tx_busy = 65535, poll_rx_fifo = 65535, poll_stall = 10000, poll_in_token = 0xfffff;
constexpr uint32_t desc_walk_limit = 10000;
constexpr uint32_t ring_bulk = 32, ring_iso_in = 16;
constexpr uint32_t type_control = 0, type_iso = 1u << 4, type_bulk = 2u << 4, type_interrupt = 3u << 4;

// Record layout: registers, buffer size, ring members.
struct rec_layout {
    bool in;
    uint32_t hw;
    uint32_t buf_size;
    uint32_t ring;
};
constexpr rec_layout layout[UDC_RECORDS] = {
    {false, 0, 64, 0}, {true, 0, 64, 0},   {false, 1, 4096, ring_bulk}, {true, 1, 49152, ring_bulk},
    {false, 2, 512, 0}, {true, 2, 512, 0}, {false, 3, 64, 1},           {true, 3, 64, ring_iso_in},
};
constexpr uint32_t buf_total = 64 + 64 + 4096 + 49152 + 512 + 512 + 64 + 64;
// SETUP descriptor, one data descriptor per record and the rings.
constexpr uint32_t desc_total = 1 + UDC_RECORDS + ring_bulk + ring_bulk + 1 + ring_iso_in;

alignas(32) uint8_t buf_area[buf_total];
alignas(32) uint32_t desc_area[desc_total * 4];

uint32_t addr_of(const void *p) { return uint32_t(uintptr_t(p)); }
uint32_t *desc_at(uint32_t a) { return reinterpret_cast<uint32_t *>(uintptr_t(a)); }

void desc_set(uint32_t *d, uint32_t status, uint32_t buf, uint32_t next) {
    d[0] = status;
    d[1] = 0xffffffffu;
    d[2] = buf;
    d[3] = next;
}

void clean(const void *p, uint32_t n) { cache_flush_d_range(p, n ? n : 1); }

uint32_t cfg_reg(uint32_t rec) { return rec <= 1 ? UDC_EP_CFG(0) : UDC_EP_CFG(rec - 1); }

void port1_state3() { hal_call(hal_usb_port1_state, port1_on, 0, 0, 0); }

bool desc_busy(const uint32_t *d) { return (d[0] & UDC_DESC_BS_MASK) == UDC_DESC_BS_DMA_BUSY; }
bool desc_done(const uint32_t *d) { return (d[0] & UDC_DESC_BS_MASK) == UDC_DESC_BS_DMA_DONE; }

void wait_ms(uint32_t ms) {
    if (sns_ctx())
        zq4_delay_ns(ms * 1000000u);
    else
        dly_tsk(ms);
}

bool align_check(const void *buf, uint32_t align, uint32_t rec) {
    const uint32_t a = addr_of(buf);
    if (a % align == 0) return true;
    log_printf("[usb] data buffer 0x%08x should aligned to %d, ep_id=%d", (unsigned)a, (int)align, (int)rec);
    if ((a + 4) % 1024 == 0) log_printf("[usb] ****ASSERT FAILED on data pointer****");
    return false;
}

// The row values for the enumerated speed.
void rows_for_speed() {
    const uint32_t bulk = g.bulk_mps;
    const ep_attr rows[6] = {
        {0x00, 0, type_control, 64, 64, false, false, false},
        {0x80, 1, type_control, 64, 64, false, false, false},
        {0x01, 2, type_bulk, uint16_t(bulk), bulk, false, false, false},
        {0x82, 3, type_bulk, uint16_t(bulk), bulk, false, false, false},
        {0x03, 4, type_interrupt, 64, 64, false, false, false},
        {0x84, 5, type_interrupt, 64, 64, false, false, false},
    };
    for (uint32_t i = 0; i < 6; i++) g.attr[i] = rows[i];
    for (uint32_t i = 6; i < UDC_RECORDS; i++) {
        if (!g.attr[i].maxpkt) g.attr[i] = ep_attr{uint8_t(i == 6 ? 0x05 : 0x86), uint8_t(i), type_iso, 64, 64,
                                                   false, false, false};
    }
}

void ep_setup_all() {
    g.bulk_mps = udc_get_speed() == 1 ? 64 : 512;
    rows_for_speed();
    for (uint32_t r = 0; r < 6; r++) ep_init(r);
    if (g.mode == UDC_MODE_ISO) {
        ep_init(UDC_REC_ISO_OUT);
        ep_init(UDC_REC_ISO_IN);
    }
    clear_bits(UDC_EP_INT_MASK, ep_int_bit(UDC_REC_BULK_OUT) | ep_int_bit(UDC_REC_BULK_IN));
}

// Descriptors of an IN transfer; the first one handed to the hardware.
uint32_t *fill_in(uint32_t rec, const uint8_t *buf, uint32_t len) {
    ep_rec &e = g.ep[rec];
    const uint32_t b = addr_of(buf);
    if (rec == UDC_REC_BULK_IN && g.in_ring_fresh) {
        for (uint32_t i = 0; i < e.ring; i++)
            desc_set(e.ring_desc + 4 * i, UDC_DESC_BS_HOST_READY | UDC_DESC_LAST | (len & UDC_DESC_BYTES_MASK), b,
                     addr_of(e.ring_desc + 4 * ((i + 1) % e.ring)));
        g.in_ring_fresh = false;
        e.last = e.ring_desc;
        clean(e.ring_desc, e.ring * 16);
        return e.ring_desc;
    }
    if (rec == UDC_REC_BULK_IN) {
        const uint32_t unit = g.large_unit ? g.large_unit : g.attr[rec].maxpkt;
        uint32_t n = len ? (len + unit - 1) / unit : 1;
        if (n > e.ring) n = e.ring;
        uint32_t rest = len;
        for (uint32_t i = 0; i < n; i++) {
            const uint32_t c = rest < unit ? rest : unit;
            uint32_t *d = e.ring_desc + 4 * i;
            desc_set(d, UDC_DESC_BS_HOST_READY | (i + 1 == n ? UDC_DESC_LAST : 0) | c, b + i * unit,
                     addr_of(e.ring_desc + 4 * ((i + 1) % e.ring)));
            rest -= c;
        }
        e.last = e.ring_desc + 4 * (n - 1);
        clean(e.ring_desc, n * 16);
        return e.ring_desc;
    }
    if (rec == UDC_REC_ISO_IN && g.mode == UDC_MODE_ISO) {
        const uint32_t unit = g.attr[rec].unit ? g.attr[rec].unit : 64;
        uint32_t n = len ? (len + unit - 1) / unit : 1;
        if (n > e.ring) n = e.ring;
        const uint32_t now = udc_get_frame_number();
        const uint32_t ahead = (g.next_iso_frame - now) & 0x3fff;
        if (g.next_iso_frame < now || ahead > 20) g.next_iso_frame = (now + 3) & 0x3fff;
        uint32_t rest = len;
        for (uint32_t i = 0; i < n; i++) {
            const uint32_t c = rest < unit ? rest : unit;
            uint32_t *d = e.ring_desc + 4 * i;
            desc_set(d, (g.next_iso_frame & 0x7ffu) << 16 | 1u << 14 | (i + 1 == n ? UDC_DESC_LAST : 0) | c,
                     b + i * unit, addr_of(e.ring_desc + 4 * ((i + 1) % e.ring)));
            g.next_iso_frame = (g.next_iso_frame + 1) & 0x3fff;
            rest -= c;
        }
        e.last = e.ring_desc + 4 * (n - 1);
        clean(e.ring_desc, n * 16);
        return e.ring_desc;
    }
    desc_set(e.first, UDC_DESC_BS_HOST_READY | UDC_DESC_LAST | (len & UDC_DESC_BYTES_MASK), b, addr_of(e.first));
    e.last = e.first;
    clean(e.first, 16);
    return e.first;
}

void start_in(uint32_t rec, uint32_t *first) {
    const uint32_t c = g.ep[rec].ctrl;
    wr(g.ep[rec].data_ptr, addr_of(first));
    clear_bits(UDC_EP_INT_MASK, ep_int_bit(rec));
    if (rx_fifo_empty()) {
        set_bits(c, UDC_EP_CTRL_CNAK | UDC_EP_CTRL_POLL);
    } else {
        g.clear_nak_pending[rec] = true;
        set_bits(c, UDC_EP_CTRL_POLL);
    }
}

int tx_bulk_only(uint32_t rec, const uint8_t *buf, uint32_t len) {
    dis_int(UDC_LINE);
    ep_attr &a = g.attr[rec];
    const uint32_t c = g.ep[rec].ctrl;
    clear_bits(UDC_EP_INT_MASK, ep_int_bit(rec));
    if (a.waiting_in_token) {
        set_bits(c, UDC_EP_CTRL_CNAK);
        if (!(rd(c) & UDC_EP_CTRL_NAK)) {
            a.owed = true;
            ena_int(UDC_LINE);
            return 0;
        }
        a.waiting_in_token = false;
    } else {
        a.armed = true;
    }
    set_bits(c, UDC_EP_CTRL_SNAK);
    uint32_t *first = fill_in(rec, buf, len);
    clean(buf, len);
    wr(g.ep[rec].data_ptr, addr_of(first));
    if (rx_fifo_empty()) {
        set_bits(c, UDC_EP_CTRL_CNAK | UDC_EP_CTRL_POLL);
        if (rd(c) & UDC_EP_CTRL_NAK) g.clear_nak_pending[rec] = true;
    } else {
        g.clear_nak_pending[rec] = true;
        set_bits(c, UDC_EP_CTRL_POLL);
    }
    ena_int(UDC_LINE);
    return 1;
}

}  // namespace

uint32_t rd(uint32_t off) { return readl(g.base + off); }
void wr(uint32_t off, uint32_t v) { writel(g.base + off, v); }
void set_bits(uint32_t off, uint32_t bits) { wr(off, rd(off) | bits); }
void clear_bits(uint32_t off, uint32_t bits) { wr(off, rd(off) & ~bits); }
void spin(uint32_t loops) { zq4_delay_ns(loops * 4u); }
bool rx_fifo_empty() { return rd(UDC_DEV_STATUS) & UDC_STS_RX_EMPTY; }
bool rec_is_in(uint32_t rec) { return layout[rec].in; }
uint32_t hw_ep(uint32_t rec) { return layout[rec].hw; }
uint32_t ep_int_bit(uint32_t rec) { return rec_is_in(rec) ? UDC_EP_INT_IN(hw_ep(rec)) : UDC_EP_INT_OUT(hw_ep(rec)); }

void recycle_setup() {
    uint32_t *s = desc_area;
    desc_set(s, 0, 0xffffffffu, 0xffffffffu);
    s[1] = 0xffffffffu;
    clean(s, 16);
}

void ep_init(uint32_t rec) {
    ep_rec &e = g.ep[rec];
    const ep_attr &a = g.attr[rec];
    wr(e.ctrl, a.type | (rec >= 2 ? UDC_EP_CTRL_SNAK : 0));
    if (rec_is_in(rec)) {
        const uint32_t words = a.unit / 4;
        wr(e.size, rec == UDC_REC_BULK_IN || rec == UDC_REC_ISO_IN ? 2 * words : words);
    }
    wr(e.maxpkt, a.maxpkt);
    if (rec == UDC_REC_CTRL_OUT) {
        recycle_setup();
        wr(e.setup_ptr, addr_of(desc_area));
    }
    desc_set(e.first, UDC_DESC_FRESH, addr_of(e.buf), addr_of(e.first));
    e.last = e.first;
    if (e.ring) {
        for (uint32_t i = 0; i < e.ring; i++)
            desc_set(e.ring_desc + 4 * i, UDC_DESC_LAST, 0xffffffffu, addr_of(e.ring_desc + 4 * ((i + 1) % e.ring)));
        e.last = e.ring_desc;
        clean(e.ring_desc, e.ring * 16);
        wr(e.data_ptr, addr_of(e.ring_desc));
    } else {
        clean(e.first, 16);
        wr(e.data_ptr, addr_of(e.first));
    }
}

void ep_stall(uint32_t rec) {
    if (rec_is_in(rec))
        set_bits(g.ep[rec].ctrl, UDC_EP_CTRL_STALL | UDC_EP_CTRL_FLUSH);
    else
        set_bits(g.ep[rec].ctrl, UDC_EP_CTRL_STALL);
}

void ep_clear_stall(uint32_t rec) {
    clear_bits(g.ep[rec].ctrl, UDC_EP_CTRL_STALL);
    if (g.forward_halt && g.soc_flag) set_bits(g.ep[rec].ctrl, UDC_EP_CTRL_CNAK);
}

}  // namespace udc

using namespace udc;

extern "C" void udc_set_reg_base(uint32_t base) { g.base = base; }
extern "C" void udc_set_base(uint32_t base) { g.base = base; }
extern "C" uint32_t udc_get_base(void) { return g.base; }

extern "C" int udc_init(void)
{
    port1_state3();
    if (g.soft_reset_needed) {
        hal_call(hal_usb_soft_reset, 0, 0, 0, 0);
        g.soft_reset_needed = false;
    }
    irq_config_type(UDC_LINE, IRQ_TYPE_HIGH);
    g.rx_report_allowed = true;   // one RX-not-empty report per controller start
    uint32_t off = 0, d = 1;   // descriptor 0 is the SETUP descriptor
    for (uint32_t r = 0; r < UDC_RECORDS; r++) {
        const rec_layout &l = layout[r];
        ep_rec &e = g.ep[r];
        const uint32_t blk = l.in ? UDC_IN_EP(l.hw) : UDC_OUT_EP(l.hw);
        e.ctrl = blk + UDC_EP_CTRL;
        e.status = blk + UDC_EP_STATUS;
        e.size = blk + UDC_EP_BUFSIZE;
        e.maxpkt = blk + UDC_EP_MAXPKT;
        e.setup_ptr = l.in ? 0 : blk + UDC_EP_SETUP_PTR;
        e.data_ptr = blk + UDC_EP_DATA_PTR;
        e.cfg = cfg_reg(r);
        e.buf = buf_area + off;
        e.buf_size = l.buf_size;
        off += l.buf_size;
        e.first = desc_area + 4 * d++;
        e.ring = l.ring;
        e.ring_desc = l.ring ? desc_area + 4 * d : nullptr;
        d += l.ring;
        if (off > buf_total || d > desc_total) return -1;
    }
    g.inited = true;
    return 0;
}

extern "C" int udc_start(void)
{
    g.soc_flag = g.soc_ver[0] == 7 || g.soc_ver[0] == 9 || (g.soc_ver[0] == 5 && (g.soc_ver[1] == 1 || g.soc_ver[1] == 5));
    for (uint32_t n = 0; n < UDC_ENDPOINTS; n++) set_bits(UDC_IN_EP(n) + UDC_EP_CTRL, UDC_EP_CTRL_FLUSH);
    for (uint32_t i = 0; i < poll_rx_fifo && !rx_fifo_empty(); i++) (void)rd(UDC_RX_FIFO);
    udc_set_int_mask(0);
    g.out_ring_fresh = g.out_ring;
    g.in_ring_fresh = g.in_ring;
    ep_setup_all();
    wr(UDC_DEV_CFG, UDC_CFG_DEFAULT | (g.full_speed_only ? UDC_CFG_FULL_SPEED_ONLY : 0) |
                        (g.self_powered ? UDC_CFG_SELF_POWERED : 0));
    g.armed_out = 1u << UDC_REC_CTRL_OUT;
    wr(UDC_DEV_CTRL, g.large_unit ? dev_ctrl_large : UDC_CTRL_DEFAULT);
    wait_ms(1);
    udc_set_int_mask(1);
    g.bulk_mps = 512;
    g.status_stage = false;
    memset(g.last_setup, 0xff, sizeof g.last_setup);
    return 0;
}

extern "C" void udc_restart(void)
{
    if (g.mode == UDC_MODE_ISO) {
        g.carry = 8;
        if (g.iso_alm > 0) stp_alm(g.iso_alm);
        if (g.iso_flg > 0) clr_flg(g.iso_flg, ~FLGPTN(1));
    }
    for (uint32_t r = 0; r < UDC_RECORDS; r++) udc_flush_fifo(r, rec_is_in(r) ? 0x80 : 0);
    udc_start();
    for (uint32_t r = 1; r < 6; r += 2) g.attr[r].waiting_in_token = g.attr[r].owed = g.attr[r].armed = false;
}

extern "C" void udc_soft_disconnect(void)
{
    if (g.enumerated) {
        udc_set_int_mask(0);
        spin(256);
    } else {
        port1_state3();
    }
    wr(UDC_DEV_CTRL, UDC_CTRL_SOFT_DISCONNECT);
    wr(UDC_DEV_CFG, 4);
    spin(0x10000);
    g.enumerated = false;
}

extern "C" void udc_soft_disconnect_mode(int mode)
{
    if (mode == 1)
        udc_reconnect();
    else
        udc_soft_disconnect();
}

extern "C" void udc_reconnect(void)
{
    if (udc_is_soft_disconnected()) clear_bits(UDC_DEV_CTRL, UDC_CTRL_SOFT_DISCONNECT);
}

extern "C" int udc_is_soft_disconnected(void) { return (rd(UDC_DEV_CTRL) & UDC_CTRL_SOFT_DISCONNECT) ? 1 : 0; }

extern "C" void udc_set_int_mask(int set)
{
    if (!set) {
        wr(UDC_DEV_INT_MASK, UDC_INT_ALL);
        wr(UDC_EP_INT_MASK, 0xffffffffu);
        return;
    }
    uint32_t dev = ~0x5fu, eps = 0xfff8fff8u;
    if (g.dev_state == 2) dev = ~0x7fu;
    if (g.mode == UDC_MODE_ISO) dev = ~0x6bu, eps = 0xfff0fff0u;
    wr(UDC_DEV_INT_MASK, dev & UDC_INT_ALL);
    wr(UDC_EP_INT_MASK, eps);
}

extern "C" uint32_t udc_int_ctrl(uint32_t source, uint32_t op)
{
    static const uint32_t ep_bits[] = {
        UDC_EP_INT_OUT(0), UDC_EP_INT_IN(0), UDC_EP_INT_OUT(1), UDC_EP_INT_IN(1), UDC_EP_INT_OUT(2), UDC_EP_INT_IN(2),
    };
    uint32_t dev = 0, eps = 0;
    if (source == UDC_INT_SRC_ALL) {
        if (op == UDC_INT_OP_ACK) {
            wr(UDC_DEV_INT, UDC_INT_ALL);
            wr(UDC_EP_INT, 0xffffffffu);
        } else {
            udc_set_int_mask(op == UDC_INT_OP_UNMASK);
        }
        return 0;
    }
    if (source == UDC_INT_SRC_ENUM) {
        if (op == UDC_INT_OP_ACK) {
            wr(UDC_DEV_INT, UDC_INT_ALL);
            wr(UDC_EP_INT, 0xffffffffu);
        } else {
            udc_set_int_mask(0);
            if (op == UDC_INT_OP_UNMASK) {
                wr(UDC_DEV_INT_MASK, UDC_INT_IDLE | UDC_INT_SUSPEND | UDC_INT_SOF);
                wr(UDC_EP_INT_MASK, ~(UDC_EP_INT_IN(0) | UDC_EP_INT_OUT(0) | UDC_EP_INT_IN(1) | UDC_EP_INT_OUT(1)));
            }
        }
        return 0;
    }
    for (uint32_t b = 2; b <= 8; b++)
        if (source == 1u << b) dev = 1u << (b - 2);
    for (uint32_t b = 11; b <= 16; b++)
        if (source == 1u << b) eps = ep_bits[b - 11];
    if (source == 1u << 18) eps = UDC_EP_INT_OUT(3);
    if (source == 1u << 19) eps = UDC_EP_INT_IN(3);
    if (!dev && !eps) return 0xff;
    if (op == UDC_INT_OP_MASK) {
        if (dev) set_bits(UDC_DEV_INT_MASK, dev);
        if (eps) set_bits(UDC_EP_INT_MASK, eps);
    } else if (op == UDC_INT_OP_UNMASK) {
        if (dev) clear_bits(UDC_DEV_INT_MASK, dev);
        if (eps) clear_bits(UDC_EP_INT_MASK, eps);
    } else {
        if (dev) wr(UDC_DEV_INT, dev);
        if (eps) wr(UDC_EP_INT, eps);
    }
    return 0;
}

extern "C" uint32_t udc_ep_ctrl(uint32_t rec, uint32_t op)
{
    if (rec >= UDC_RECORDS) return 0xff;
    ep_rec &e = g.ep[rec];
    switch (op) {
    case UDC_EP_OP_FLUSH: udc_flush_fifo(rec, rec_is_in(rec) ? 0x80 : 0); break;
    case UDC_EP_OP_STALL: {
        uint32_t tries = 0;
        if (!rec_is_in(rec)) {
            while (!rx_fifo_empty() && tries < poll_stall) tries++;
            if (tries >= poll_stall) log_printf("[USB] _stall_endpoint: failed");
        }
        ep_stall(rec);
        if (!g.forward_halt) {
            wait_ms(1);
            break;
        }
        wait_ms(15);
        if (rec == UDC_REC_CTRL_IN) clear_bits(e.ctrl, UDC_EP_CTRL_STALL);
        if (!rx_fifo_empty()) {
            recycle_setup();
            clear_bits(UDC_DEV_CTRL, UDC_CTRL_DMA_MODE);
            uint32_t w = 0;
            while (!rx_fifo_empty() && tries < poll_stall) {
                const uint32_t v = rd(UDC_RX_FIFO);
                if (w < 2) memcpy(g.last_setup + 4 * w++, &v, 4);
                log_printf("0x%x", (unsigned)v);
                spin(1500);
                tries++;
            }
            if (tries >= poll_stall) log_printf("[USB] _empty_dma_fifo: failed");
            set_bits(UDC_DEV_CTRL, UDC_CTRL_DMA_MODE);
            g.status_stage = false;
            post(0x13);
        }
        break;
    }
    case UDC_EP_OP_CLEAR_STALL: ep_clear_stall(rec); break;
    case UDC_EP_OP_ZLP_IN:
        udc_tx(rec, e.buf, 0);
        break;
    case UDC_EP_OP_ZLP_OUT: udc_rx(rec, e.buf, 0); break;
    default: break;
    }
    return 0;
}

extern "C" int udc_tx(uint32_t rec, const void *buffer, uint32_t len)
{
    if (rec >= UDC_RECORDS || !rec_is_in(rec)) return -1;
    const uint8_t *buf = static_cast<const uint8_t *>(buffer);
    align_check(buf, 8, rec);
    if (g.mode == UDC_MODE_BULK_ONLY && rec != UDC_REC_CTRL_IN) return tx_bulk_only(rec, buf, len);
    ep_rec &e = g.ep[rec];
    // The previous transfer's last descriptor must be the processor's again before new
    // descriptors are written over the chain.
    uint32_t polls = 0;
    while (desc_busy(e.last) && polls < poll_tx_busy) {
        (void)rd(e.status);
        polls++;
    }
    if (desc_busy(e.last)) {
        log_printf("tx dma failed");
        return -1;
    }
    uint32_t *first = fill_in(rec, buf, len);
    udc_irq_disable();
    clean(buf, len);
    if (g.early_cnak) {
        wr(e.data_ptr, addr_of(first));
        set_bits(e.ctrl, UDC_EP_CTRL_CNAK);
        if (rec == UDC_REC_BULK_IN || rec == UDC_REC_INTR_IN) {
            uint32_t n = 0;
            while (!(rd(e.status) & UDC_EP_STS_IN_TOKEN) && n < poll_in_token) n++;
            if (n >= poll_in_token) log_printf("Wait IN token timeout");
            for (n = 0; (rd(e.status) & UDC_EP_STS_IN_TOKEN) && n < poll_in_token; n++) wr(e.status, UDC_EP_STS_IN_TOKEN);
        }
        clear_bits(UDC_EP_INT_MASK, ep_int_bit(rec));
        set_bits(e.ctrl, UDC_EP_CTRL_POLL);
    } else {
        start_in(rec, first);
    }
    udc_irq_enable();
    return 1;
}

extern "C" void udc_rx(uint32_t rec, void *buffer, uint32_t len)
{
    if (rec >= UDC_RECORDS || rec_is_in(rec)) return;
    uint8_t *buf = static_cast<uint8_t *>(buffer);
    align_check(buf, 32, rec);
    ep_rec &e = g.ep[rec];
    clear_bits(UDC_DEV_CTRL, UDC_CTRL_RDE);
    if (rd(e.status) & UDC_EP_STS_BNA) wr(e.status, UDC_EP_STS_BNA);
    const uint32_t b = addr_of(buf);
    uint32_t *first = e.first;
    if (rec == UDC_REC_BULK_OUT && g.out_ring_fresh) {
        for (uint32_t i = 0; i < e.ring; i++)
            desc_set(e.ring_desc + 4 * i, UDC_DESC_BS_HOST_READY | UDC_DESC_LAST, b,
                     addr_of(e.ring_desc + 4 * ((i + 1) % e.ring)));
        first = e.ring_desc;
        e.last = e.ring_desc + 4 * (e.ring - 1);
        clean(e.ring_desc, e.ring * 16);
    } else if (rec == UDC_REC_BULK_OUT || (rec == UDC_REC_ISO_OUT && g.mode == UDC_MODE_ISO)) {
        const uint32_t mps = g.attr[rec].maxpkt ? g.attr[rec].maxpkt : 64;
        uint32_t n = g.large_unit ? 1 : (len + mps - 1) / mps;
        if (n == 0) n = 1;
        if (n > e.ring) n = e.ring;
        for (uint32_t i = 0; i < n; i++)
            desc_set(e.ring_desc + 4 * i, UDC_DESC_BS_HOST_READY | (i + 1 == n ? UDC_DESC_LAST : 0), b + i * mps,
                     i + 1 == n ? 0xffffffffu : addr_of(e.ring_desc + 4 * (i + 1)));
        first = e.ring_desc;
        e.last = e.ring_desc + 4 * (n - 1);
        clean(e.ring_desc, n * 16);
    } else {
        desc_set(e.first, UDC_DESC_BS_HOST_READY | UDC_DESC_LAST, b, addr_of(e.first));
        e.last = e.first;
        clean(e.first, 16);
    }
    cache_flush_d_range(buf, len ? len : 1);
    wr(e.data_ptr, addr_of(first));
    set_bits(e.ctrl, UDC_EP_CTRL_CNAK);
    clear_bits(UDC_EP_INT_MASK, ep_int_bit(rec));
    g.armed_out |= 1u << rec;
    set_bits(UDC_DEV_CTRL, UDC_CTRL_RDE);
    if (!rx_fifo_empty()) {
        uint32_t n = 0;
        while (n < poll_rx_fifo && !rx_fifo_empty() && !desc_done(e.last)) {
            clean(e.last, 16);
            n++;
        }
        if (n >= poll_rx_fifo) log_printf("[usb] wait rx fifo empty timeout");
    }
    spin(1000);
    udc_sweep_clear_nak();
}

extern "C" void udc_rx_rearm(uint32_t rec)
{
    if (rec >= UDC_RECORDS) return;
    g.armed_out |= 1u << rec;
    set_bits(UDC_DEV_CTRL, UDC_CTRL_RDE);
}

extern "C" void udc_rx_dma_resume(void)
{
    if (g.armed_out) set_bits(UDC_DEV_CTRL, UDC_CTRL_RDE);
}

extern "C" void udc_arm_status_stage(void)
{
    g.status_stage = true;
    udc_rx(UDC_REC_CTRL_OUT, g.ep[UDC_REC_CTRL_OUT].buf, 0);
}

extern "C" void udc_get_last_setup(uint8_t out[8]) { memcpy(out, g.last_setup, 8); }

extern "C" void udc_sweep_clear_nak(void)
{
    for (uint32_t r = 0; r < UDC_RECORDS; r++) {
        if (!g.clear_nak_pending[r]) continue;
        set_bits(g.ep[r].ctrl, UDC_EP_CTRL_CNAK);
        if (!(rd(g.ep[r].ctrl) & UDC_EP_CTRL_NAK)) g.clear_nak_pending[r] = false;
    }
}

extern "C" uint32_t udc_get_last_desc_info(uint32_t rec, uint32_t *tries_left)
{
    if (rec >= UDC_RECORDS || !g.inited) {
        if (tries_left) *tries_left = 0;
        return 0;
    }
    const uint32_t *d = g.ep[rec].ring ? g.ep[rec].ring_desc : g.ep[rec].first;
    uint32_t n = desc_walk_limit;
    while (n && !(d[0] & UDC_DESC_LAST) && d[3] != 0xffffffffu) {
        d = desc_at(d[3]);
        n--;
    }
    if (tries_left) *tries_left = n;
    if (!n) {
        log_printf("[Warning] _get_last_desc() : desc->status = 0x%X.", (unsigned)d[0]);
        return 0;
    }
    return d[0] & UDC_DESC_BYTES_MASK;
}

extern "C" uint32_t udc_get_rx_count(uint32_t rec)
{
    if (rec >= UDC_RECORDS || !g.inited) return 0;
    const uint32_t *d = g.ep[rec].ring && rec != UDC_REC_ISO_OUT ? g.ep[rec].ring_desc : g.ep[rec].first;
    if (rec == UDC_REC_ISO_OUT && g.mode == UDC_MODE_ISO) d = g.ep[rec].ring_desc;
    uint32_t total = 0;
    for (uint32_t n = 0; n < desc_walk_limit; n++) {
        if (!desc_done(d)) break;
        total += d[0] & UDC_DESC_BYTES_MASK;
        if ((d[0] & UDC_DESC_LAST) || d[3] == 0xffffffffu) break;
        d = desc_at(d[3]);
    }
    return total;
}

extern "C" void udc_flush_fifo(uint32_t rec, uint32_t dir)
{
    if (rec >= UDC_RECORDS) return;
    if (dir & 0x80) {
        set_bits(g.ep[rec].ctrl, UDC_EP_CTRL_FLUSH);
        return;
    }
    if (rx_fifo_empty()) return;
    log_printf("[USB] _flush_fifo: RX not empty");
    if (g.rx_report_allowed) {
        g.rx_report_allowed = false;
        g.soft_reset_needed = true;
        udc_raise_event(UDC_EV_RX_NOT_EMPTY);
    }
}

extern "C" void udc_flush_fifo_wait(uint32_t rec, uint32_t dir, int wait)
{
    if (rec >= UDC_RECORDS) return;
    if (!(dir & 0x80) || !wait) {
        udc_flush_fifo(rec, dir);
        return;
    }
    uint32_t left = 0;
    udc_get_last_desc_info(rec, &left);
    if (!left) {
        log_printf("[Warning] _flush_fifo(): no last desc available.");
        udc_flush_fifo(rec, dir);
        return;
    }
    for (uint32_t n = 0; n < poll_tx_busy; n++) {
        udc_flush_fifo(rec, dir);
        if (!desc_busy(g.ep[rec].last)) break;
    }
}

extern "C" int udc_vbus_present(void) { return g.force_vbus || mw_usb_get_vbus() == 1; }

extern "C" void udc_force_vbus(int on)
{
    g.force_vbus = on != 0;
    log_printf("g_force_vbus_on = %d", on);
}

extern "C" uint32_t udc_get_frame_number(void) { return rd(UDC_DEV_STATUS) >> UDC_STS_SOF_SHIFT; }

extern "C" int udc_get_speed(void)
{
    const uint32_t s = (rd(UDC_DEV_STATUS) & UDC_STS_SPEED_MASK) >> UDC_STS_SPEED_SHIFT;
    return s == UDC_SPEED_HIGH ? 0 : s == UDC_SPEED_FULL ? 1 : 2;
}

extern "C" int udc_is_enumerated(void) { return g.enumerated; }
extern "C" void udc_set_full_speed_only(int on) { g.full_speed_only = on != 0; }
extern "C" int udc_get_full_speed_only(void) { return g.full_speed_only; }
extern "C" void udc_set_self_powered(int on) { g.self_powered = on != 0; }
extern "C" int udc_is_self_powered(void) { return g.self_powered; }

extern "C" int udc_set_ep_max_packet(uint32_t rec, uint32_t size)
{
    if (rec >= UDC_RECORDS) return -1;
    g.attr[rec].maxpkt = uint16_t(size);
    g.attr[rec].unit = size;
    if (g.inited) ep_init(rec);
    return 0;
}

extern "C" uint32_t udc_get_ep_max_packet(uint32_t rec) { return rec < UDC_RECORDS ? g.attr[rec].maxpkt : 0; }

extern "C" void udc_get_ep_sizes(uint32_t rec, uint32_t *max_packet, uint32_t *unit)
{
    const bool ok = rec <= UDC_RECORDS && rec < UDC_RECORDS;
    if (max_packet) *max_packet = ok ? g.attr[rec].maxpkt : 0;
    if (unit) *unit = ok ? g.attr[rec].unit : 0;
}

extern "C" void udc_get_large_units(uint32_t *unit, uint32_t *second)
{
    if (unit) *unit = g.large_unit;
    if (second) *second = 0xfff0;
}

extern "C" int udc_ep_is_stalled(uint32_t rec) { return rec < UDC_RECORDS && (rd(g.ep[rec].ctrl) & UDC_EP_CTRL_STALL); }

extern "C" void udc_set_soc_version(uint32_t a, uint32_t b, uint32_t c)
{
    g.soc_ver[0] = a, g.soc_ver[1] = b, g.soc_ver[2] = c;
}

extern "C" void udc_set_class_mode(uint32_t mode) { g.mode = mode; }
extern "C" uint32_t udc_get_class_mode(void) { return g.mode; }
extern "C" void udc_set_large_in_unit(uint32_t unit) { g.large_unit = unit; }
extern "C" void udc_set_out_ring(int on) { g.out_ring = on != 0; }
extern "C" void udc_set_early_clear_nak(int on) { g.early_cnak = on != 0; }
extern "C" void udc_set_in_ring(int on) { g.in_ring = on != 0; }
extern "C" void udc_set_clear_feature_forwarding(int on) { g.forward_halt = on != 0; }

extern "C" void udc_get_options(udc_options *out)
{
    if (!out) return;
    *out = udc_options{
        .mode = g.mode,
        .large_unit = g.large_unit,
        .out_ring = g.out_ring,
        .in_ring = g.in_ring,
        .early_clear_nak = g.early_cnak,
        .clear_feature_forwarding = g.forward_halt,
    };
}
