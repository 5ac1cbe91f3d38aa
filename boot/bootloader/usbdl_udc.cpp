// The USB download's controller driver: endpoint 0 answers the standard descriptor requests from
// the interrupt handler; the bulk pair moves one OUT packet or one IN block per arming, and the
// handler reports each completion through a ring the exchange loop polls.
#include <zq4/bare.h>
#include <zq4/io.h>
#include <zq4/regs/phys.h>
#include <zq4/regs/udc.h>

#include "boot/platform.h"
#include "usbdl_internal.h"

namespace usbdl {
namespace {

constexpr uint32_t base = zq4_phys(UDC_BASE);
constexpr uint32_t ep0_mps = 64;
constexpr uint16_t vendor_id = 0x4255;   // configuration value: the maker's assigned number
constexpr uint16_t product_id = 0x0001;

uint32_t rd(uint32_t off) { return readl(base + off); }
void wr(uint32_t off, uint32_t v) { writel(base + off, v); }

// Descriptors of the controller's DMA, and endpoint 0's buffers.
struct alignas(16) dma_area {
    uint32_t setup[4], ep0_out[4], ep0_in[4], bulk_out[4], bulk_in[4];
    alignas(32) uint8_t ep0_out_buf[ep0_mps];
    alignas(32) uint8_t ep0_in_buf[256];
};
dma_area g_dma;

completion g_ring[ring_size];
volatile uint32_t g_ring_head, g_ring_tail;
volatile uint32_t g_bulk_mps;

uint32_t addr_of(const void *p) { return uint32_t(uintptr_t(p)); }

void desc_set(uint32_t *d, uint32_t status, uint32_t buf) {
    d[0] = status;
    d[1] = 0xffffffffu;
    d[2] = buf;
    d[3] = addr_of(d);
}

void push(uint32_t ep, uint32_t kind, uint32_t buf, uint32_t len) {
    const uint32_t next = (g_ring_head + 1) % ring_size;
    if (next == g_ring_tail) {
        uart_putstr("usb: completion ring full\r\n");
        return;
    }
    g_ring[g_ring_head] = completion{1, ep, kind, buf, len, {0, 0}};
    g_ring_head = next;
}

completion wait_completion(uint32_t kind) {
    for (;;) {
        vic_disable(UDC_LINE);
        if (g_ring_tail != g_ring_head) {
            const completion c = g_ring[g_ring_tail];
            g_ring_tail = (g_ring_tail + 1) % ring_size;
            vic_enable(UDC_LINE);
            if (c.kind == kind) return c;
            continue;
        }
        vic_enable(UDC_LINE);
        zq4_bare_wait();
    }
}

// ---- descriptors, field by field ----
struct writer {
    uint8_t *p;
    uint32_t n;
    void b(uint32_t v) { p[n++] = uint8_t(v); }
    void w(uint32_t v) { b(v), b(v >> 8); }
};

void device_desc(writer &o, bool qualifier) {
    o.b(qualifier ? 10 : 18), o.b(qualifier ? 6 : 1), o.w(0x0200), o.b(0), o.b(0), o.b(0), o.b(ep0_mps);
    if (qualifier) {
        o.b(1), o.b(0);
        return;
    }
    o.w(vendor_id), o.w(product_id), o.w(0), o.b(1), o.b(2), o.b(3), o.b(1);
}

void config_desc(writer &o, uint8_t type, uint32_t mps) {
    o.b(9), o.b(type), o.w(32), o.b(1), o.b(1), o.b(0), o.b(0xc0), o.b(100);
    o.b(9), o.b(4), o.b(0), o.b(0), o.b(2), o.b(0xff), o.b(0xff), o.b(0), o.b(0);
    o.b(7), o.b(5), o.b(0x01), o.b(2), o.w(mps), o.b(0);
    o.b(7), o.b(5), o.b(0x81), o.b(2), o.w(mps), o.b(0);
}

const char *const g_strings[] = {nullptr, "ZELV", "Zelvarine USB generic class", "123456789ABC"};

bool string_desc(writer &o, uint32_t index) {
    if (index == 0) {
        o.b(4), o.b(3), o.w(0x0409);
        return true;
    }
    if (index > 3) return false;
    const char *s = g_strings[index];
    uint32_t len = 0;
    while (s[len]) len++;
    o.b(2 + 2 * len), o.b(3);
    for (uint32_t i = 0; i < len; i++) o.w(uint8_t(s[i]));
    return true;
}

// Status 0 and the other words all ones, ready for the next SETUP packet.
void recycle_setup() {
    for (uint32_t &w : g_dma.setup) w = 0xffffffffu;
    g_dma.setup[0] = 0;
}

void ep0_stall() {
    wr(UDC_IN_EP(0) + UDC_EP_CTRL, UDC_EP_CTRL_STALL);
    wr(UDC_OUT_EP(0) + UDC_EP_CTRL, UDC_EP_CTRL_STALL);
}

void ep0_send(uint32_t len) {
    desc_set(g_dma.ep0_in, UDC_DESC_BS_HOST_READY | UDC_DESC_LAST | len, addr_of(g_dma.ep0_in_buf));
    wr(UDC_IN_EP(0) + UDC_EP_DATA_PTR, addr_of(g_dma.ep0_in));
    wr(UDC_IN_EP(0) + UDC_EP_CTRL, UDC_EP_CTRL_POLL | UDC_EP_CTRL_CNAK);
}

void arm_ep0_out() {
    desc_set(g_dma.ep0_out, UDC_DESC_BS_HOST_READY | UDC_DESC_LAST, addr_of(g_dma.ep0_out_buf));
    wr(UDC_OUT_EP(0) + UDC_EP_DATA_PTR, addr_of(g_dma.ep0_out));
    wr(UDC_OUT_EP(0) + UDC_EP_CTRL, UDC_EP_CTRL_CNAK);
}

void setup_packet() {
    const uint8_t *s = reinterpret_cast<const uint8_t *>(&g_dma.setup[2]);
    const uint8_t type = s[0], req = s[1];
    const uint32_t value = s[2] | s[3] << 8, length = s[6] | s[7] << 8;
    recycle_setup();
    if ((type & 0x60) != 0) return;   // class and vendor requests: not ours to answer
    if (req != 6) {
        uart_putstr("unknown request= ");
        uart_puthex(req);
        uart_putstr("\r\n");
        ep0_stall();
        return;
    }
    writer o{g_dma.ep0_in_buf, 0};
    const uint32_t kind = value >> 8, index = value & 0xff;
    const bool high = g_bulk_mps == 512;
    switch (kind) {
    case 1: device_desc(o, false); break;
    case 2: config_desc(o, 2, high ? 512 : 64); break;
    case 3:
        if (!string_desc(o, index)) {
            uart_putstr("Unknown string index\r\n");
            ep0_stall();
            return;
        }
        break;
    case 6: device_desc(o, true); break;
    case 7:
        uart_putstr("get other speed configuration\r\n");
        config_desc(o, 7, high ? 64 : 512);
        break;
    default:
        uart_putstr("unknown request= ");
        uart_puthex(req);
        uart_putstr("\r\n");
        ep0_stall();
        return;
    }
    ep0_send(o.n < length ? o.n : length);
}

void enumerated() {
    const uint32_t speed = (rd(UDC_DEV_STATUS) & UDC_STS_SPEED_MASK) >> UDC_STS_SPEED_SHIFT;
    const uint32_t mps = speed == UDC_SPEED_HIGH ? 512 : 64;
    g_bulk_mps = mps;
    wr(UDC_IN_EP(1) + UDC_EP_MAXPKT, mps);
    wr(UDC_OUT_EP(1) + UDC_EP_MAXPKT, mps);
    wr(UDC_IN_EP(1) + UDC_EP_BUFSIZE, mps / 4);
    wr(UDC_EP_CFG(0), ep0_mps << 19);
    wr(UDC_EP_CFG(1), mps << 19 | 1u << 7 | 0x41);
    wr(UDC_EP_CFG(2), mps << 19 | 1u << 7 | 0x51);
    wr(UDC_DEV_CTRL, rd(UDC_DEV_CTRL) | UDC_CTRL_CSR_DONE);
}

void udc_isr() {
    const uint32_t dev = rd(UDC_DEV_INT) & ~rd(UDC_DEV_INT_MASK) & UDC_INT_ALL;
    if (dev) {
        wr(UDC_DEV_INT, dev);
        if (dev & UDC_INT_RESET) arm_ep0_out();
        if (dev & UDC_INT_ENUM_DONE) enumerated();
        if (dev & (UDC_INT_SET_CFG | UDC_INT_SET_INTF)) wr(UDC_DEV_CTRL, rd(UDC_DEV_CTRL) | UDC_CTRL_CSR_DONE);
    }
    const uint32_t eps = rd(UDC_EP_INT) & ~rd(UDC_EP_INT_MASK);
    if (eps & UDC_EP_INT_OUT(0)) {
        const uint32_t st = rd(UDC_OUT_EP(0) + UDC_EP_STATUS);
        wr(UDC_OUT_EP(0) + UDC_EP_STATUS, st);
        wr(UDC_EP_INT, UDC_EP_INT_OUT(0));
        if ((st & UDC_EP_STS_OUT_MASK) == UDC_EP_STS_OUT_SETUP) setup_packet();
        else arm_ep0_out();   // a status stage (or data we do not take): ready for the next
    }
    if (eps & UDC_EP_INT_IN(0)) {
        wr(UDC_IN_EP(0) + UDC_EP_STATUS, rd(UDC_IN_EP(0) + UDC_EP_STATUS));
        wr(UDC_EP_INT, UDC_EP_INT_IN(0));
    }
    if (eps & UDC_EP_INT_OUT(1)) {
        wr(UDC_OUT_EP(1) + UDC_EP_STATUS, rd(UDC_OUT_EP(1) + UDC_EP_STATUS));
        wr(UDC_EP_INT, UDC_EP_INT_OUT(1));
        const uint32_t st = g_dma.bulk_out[0];
        if ((st & UDC_DESC_BS_MASK) == UDC_DESC_BS_DMA_DONE) push(0x01, done_out, g_dma.bulk_out[2], st & UDC_DESC_BYTES_MASK);
    }
    if (eps & UDC_EP_INT_IN(1)) {
        const uint32_t st = rd(UDC_IN_EP(1) + UDC_EP_STATUS);
        wr(UDC_IN_EP(1) + UDC_EP_STATUS, st);
        wr(UDC_EP_INT, UDC_EP_INT_IN(1));
        if (st & UDC_EP_STS_TDC) push(0x81, done_in, g_dma.bulk_in[2], g_dma.bulk_in[0] & UDC_DESC_BYTES_MASK);
    }
}

}  // namespace

void init_usb_hardware() {
    wr(UDC_DEV_CTRL, UDC_CTRL_SOFT_DISCONNECT);
    wr(UDC_DEV_CFG, UDC_CFG_DEFAULT | UDC_CFG_SELF_POWERED);
    wr(UDC_DEV_INT_MASK, UDC_INT_ALL);
    wr(UDC_EP_INT_MASK, 0xffffffffu);
    wr(UDC_DEV_INT, UDC_INT_ALL);
    wr(UDC_EP_INT, 0xffffffffu);
    g_ring_head = 0;
    g_ring_tail = 0;
    g_bulk_mps = 0;
    vic_set_handler(UDC_LINE, udc_isr);
    vic_set_type(UDC_LINE, VIC_HIGH_LEVEL);
    vic_enable(UDC_LINE);
    uart_putstr("init_usb_hardware done\r\n");
}

void init_usb_dev() {
    recycle_setup();
    desc_set(g_dma.bulk_out, UDC_DESC_FRESH, 0);
    desc_set(g_dma.bulk_in, UDC_DESC_FRESH, 0);
    wr(UDC_IN_EP(0) + UDC_EP_CTRL, 0);
    wr(UDC_IN_EP(0) + UDC_EP_MAXPKT, ep0_mps);
    wr(UDC_IN_EP(0) + UDC_EP_BUFSIZE, ep0_mps / 4);
    wr(UDC_OUT_EP(0) + UDC_EP_MAXPKT, ep0_mps);
    wr(UDC_OUT_EP(0) + UDC_EP_SETUP_PTR, addr_of(g_dma.setup));
    arm_ep0_out();
    wr(UDC_IN_EP(1) + UDC_EP_CTRL, 2u << UDC_EP_CTRL_TYPE_SHIFT | UDC_EP_CTRL_SNAK);
    wr(UDC_OUT_EP(1) + UDC_EP_CTRL, 2u << UDC_EP_CTRL_TYPE_SHIFT | UDC_EP_CTRL_SNAK);
    wr(UDC_DEV_INT_MASK, ~(UDC_INT_RESET | UDC_INT_ENUM_DONE | UDC_INT_SET_CFG | UDC_INT_SET_INTF) & UDC_INT_ALL);
    wr(UDC_EP_INT_MASK, ~(UDC_EP_INT_IN(0) | UDC_EP_INT_OUT(0) | UDC_EP_INT_IN(1) | UDC_EP_INT_OUT(1)));
    wr(UDC_DEV_CTRL, UDC_CTRL_DEFAULT | UDC_CTRL_DMA_MODE | UDC_CTRL_RDE);   // connects
    uart_putstr("init_usb_dev done\r\n");
}

void disconnect() {
    wr(UDC_DEV_INT_MASK, UDC_INT_ALL);
    wr(UDC_EP_INT_MASK, 0xffffffffu);
    wr(UDC_DEV_CTRL, UDC_CTRL_SOFT_DISCONNECT);
    wr(UDC_DEV_CFG, 4);
    vic_disable(UDC_LINE);
    vic_set_handler(UDC_LINE, nullptr);
}

uint32_t bulk_packet_size() {
    while (!g_bulk_mps) zq4_bare_wait();   // the host has not enumerated the bus yet
    return g_bulk_mps;
}

uint32_t recv_packet(uint32_t buf) {
    vic_disable(UDC_LINE);
    desc_set(g_dma.bulk_out, UDC_DESC_BS_HOST_READY | UDC_DESC_LAST, buf);
    wr(UDC_OUT_EP(1) + UDC_EP_DATA_PTR, addr_of(g_dma.bulk_out));
    wr(UDC_OUT_EP(1) + UDC_EP_CTRL, 2u << UDC_EP_CTRL_TYPE_SHIFT | UDC_EP_CTRL_CNAK);
    vic_enable(UDC_LINE);
    return wait_completion(done_out).length;
}

void send(uint32_t buf, uint32_t len) {
    vic_disable(UDC_LINE);
    desc_set(g_dma.bulk_in, UDC_DESC_BS_HOST_READY | UDC_DESC_LAST | (len & UDC_DESC_BYTES_MASK), buf);
    wr(UDC_IN_EP(1) + UDC_EP_DATA_PTR, addr_of(g_dma.bulk_in));
    wr(UDC_IN_EP(1) + UDC_EP_CTRL, 2u << UDC_EP_CTRL_TYPE_SHIFT | UDC_EP_CTRL_POLL | UDC_EP_CTRL_CNAK);
    vic_enable(UDC_LINE);
    wait_completion(done_in);
}

}  // namespace usbdl
