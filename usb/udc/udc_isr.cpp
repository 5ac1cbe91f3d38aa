// The USB device controller driver, interrupt side: the interrupt service that turns device and
// endpoint interrupts into the kit's numbered events, the device-state machine behind suspend
// and resume, the host's halt set and clear, the twelve device-event callbacks, VBUS reporting,
// the endpoint configuration after enumeration and the isochronous frame synchronisation.
#include <arch/cache.h>
#include <core/print.h>
#include <peripheral/irq.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <usbkit.h>
#include <zq4/io.h>
#include <zq4/regs/rct.h>
#include <zq4/regs/clk.h>
#include <zq4/regs/udc.h>

#include "udc_internal.h"

namespace udc {
namespace {

// Software flags kept in kit_status, not controller register bits. The suspended and VBUS flags
// follow the hardware as last polled.
constexpr uint32_t kit_status_suspended = 1u << 1, kit_status_vbus = 1u << 2, kit_status_read = 1u << 3;
constexpr uint32_t req_set_feature = 3, req_clear_feature = 1, req_type_endpoint = 0x02;
// The limit is applied twice in udc_iso_wait_sync, once while the flag does not exist yet and once
// for the flag's bit, so a caller can block for about 6 seconds.
constexpr uint32_t iso_alarm_ms = 300, iso_wait_step_ms = 10, iso_wait_limit_ms = 3000;
constexpr uint32_t phy_hold_bit = 1u << 5;

// The VBUS bit remembers the last polled level, which lets udc_vbus_poll raise its events on a
// change and not on every poll.
uint16_t kit_status;
uint32_t iso_uframe_last;

// Completion events of the IN records, and of the OUT records.
uint32_t in_event(uint32_t rec) {
    switch (rec) {
    case UDC_REC_CTRL_IN: return USBKIT_EV_CTRL_IN;
    case UDC_REC_BULK_IN: return USBKIT_EV_BULK_IN;
    case UDC_REC_INTR_IN: return USBKIT_EV_INTR_IN;
    default: return USBKIT_EV_ISO_IN;
    }
}

// Cleared at the start of udc_isr and set by post once the kit accepts an event. It decides the
// return value of udc_isr and whether the record's in_isr flag stays up.
bool posted;

// Writing a bit back clears it. Callers pass status bits they have already read, so a condition
// that arises after the read is not acknowledged by accident. Zero skips the status write and
// clears just the interrupt bit.
void ack_ep(uint32_t rec, uint32_t status_bits) {
    if (status_bits) wr(g.ep[rec].status, status_bits);
    wr(UDC_EP_INT, ep_int_bit(rec));
}

// The host set or cleared a halt on the record's endpoint: true when it was handled.
bool halt_indication(uint32_t rec, uint32_t status) {
    const uint32_t bits = status & (UDC_EP_STS_HALT_SET | UDC_EP_STS_HALT_CLEARED);
    // Without soc_flag the bits are ignored here and the caller goes on with its normal transfer
    // handling.
    if (!bits || !g.soc_flag) return false;
    // If both bits are set, the clear wins.
    const bool cleared = bits & UDC_EP_STS_HALT_CLEARED;
    if (g.forward_halt) {
        // The kit numbers endpoints as record - 1 (see its control engine).
        const uint32_t index = rec - 1;
        // Builds the standard USB request the kit would have received from the host: type,
        // request, a zero value (endpoint halt), the index low byte first and a zero length. A
        // halt set on record 3 gives 02 03 00 00 02 00 00 00.
        const uint8_t s[8] = {uint8_t(req_type_endpoint), uint8_t(cleared ? req_clear_feature : req_set_feature), 0, 0,
                              uint8_t(index), uint8_t(index >> 8), 0, 0};
        memcpy(g.last_setup, s, 8);
        if (cleared) set_bits(g.ep[rec].ctrl, UDC_EP_CTRL_SNAK);
        ack_ep(rec, bits);
        post(USBKIT_EV_SETUP);
        return true;
    }
    // Without forwarding, the driver changes the stall itself and the kit gets no event.
    if (cleared) {
        set_bits(g.ep[rec].ctrl, UDC_EP_CTRL_CNAK);
        clear_bits(g.ep[rec].ctrl, UDC_EP_CTRL_STALL);
    } else {
        ep_stall(rec);
    }
    ack_ep(rec, bits);
    return true;
}

// The end of the record's chain as the controller left it (a short packet ends it early).
const uint32_t *chain_end(uint32_t rec) {
    // A ring starts at ring_desc and a single descriptor at first. The isochronous OUT record uses
    // first outside isochronous mode even when it has a ring.
    const uint32_t *d = g.ep[rec].ring && !(rec == UDC_REC_ISO_OUT && g.mode != UDC_MODE_ISO) ? g.ep[rec].ring_desc
                                                                                               : g.ep[rec].first;
    if (rec == UDC_REC_BULK_OUT && !g.out_ring_fresh && g.ep[rec].last) {
        // Follows the next pointer in word 3 until a descriptor is marked last or has no
        // successor. The bound of 64 keeps a chain without an end from holding the interrupt;
        // after that the stored last descriptor is used.
        for (uint32_t n = 0; n < 64; n++) {
            if ((d[0] & UDC_DESC_LAST) || d[3] == 0xffffffffu) return d;
            d = reinterpret_cast<const uint32_t *>(uintptr_t(d[3]));
        }
    }
    return g.ep[rec].last ? g.ep[rec].last : d;
}

// Handles halts first, then control OUT by packet kind, then the data records, which post an event
// when the final descriptor of the chain reads DMA done.
void out_handler(uint32_t rec) {
    ep_rec &e = g.ep[rec];
    const uint32_t status = rd(e.status);
    if (halt_indication(rec, status)) return;
    if (rec == UDC_REC_CTRL_OUT) {
        const uint32_t kind = status & UDC_EP_STS_OUT_MASK;
        if (kind == UDC_EP_STS_OUT_SETUP) {
            g.armed_out &= ~1u;
            g.status_stage = false;
            ack_ep(rec, status);
            // The controller writes the setup packet straight to memory, so the cached copy of the
            // 16-byte descriptor must be dropped before the CPU reads it.
            cache_inv_d_range(reinterpret_cast<const void *>(uintptr_t(rd(e.setup_ptr))), 16);
            const uint32_t *sd = reinterpret_cast<const uint32_t *>(uintptr_t(rd(e.setup_ptr)));
            // The eight setup bytes are words 2 and 3 of the descriptor. They are copied out
            // before the descriptor is recycled and before the kit hears of the request.
            memcpy(g.last_setup, sd + 2, 8);
            recycle_setup();
            post(USBKIT_EV_SETUP);
            return;
        }
        if (kind == UDC_EP_STS_OUT_DATA) {
            g.armed_out &= ~1u;
            ack_ep(rec, status);
            const uint32_t count = e.first[0] & UDC_DESC_BYTES_MASK;
            // An empty packet while status_stage is set just closes a control transfer: no event
            // is posted, and endpoint 0 is armed again for reception. An empty packet at other
            // times goes to the kit as control data.
            if (count == 0 && g.status_stage) {
                udc_sweep_clear_nak();
                g.status_stage = false;
                g.armed_out |= 1u;
                set_bits(UDC_DEV_CTRL, UDC_CTRL_RDE);
                return;
            }
            post(USBKIT_EV_CTRL_OUT);
            return;
        }
        ack_ep(rec, status);
        return;
    }
    // Runs on the first completion after the ring was set up. It moves the LAST mark from an
    // unwritten member to the first one the controller filled, so that chain_end stops there.
    if (rec == UDC_REC_BULK_OUT && g.out_ring_fresh) {
        uint32_t *m = e.ring_desc;
        uint32_t *written = nullptr;
        for (uint32_t i = 0; i < e.ring; i++, m += 4) {
            // Equality with the bare LAST flag means no byte count and no buffer status: the
            // member holds no received data.
            if (m[0] == UDC_DESC_LAST) {
                m[0] &= ~UDC_DESC_LAST;
                continue;
            }
            if (!written && (m[0] & UDC_DESC_BS_MASK) == UDC_DESC_BS_DMA_DONE) {
                written = m;
                uint32_t count = m[0] & UDC_DESC_BYTES_MASK;
                const uint32_t mps = g.attr[rec].maxpkt;
                // A count above one packet is reduced to its remainder: with 512-byte packets,
                // 1100 becomes 76. A count of exactly 512 is kept.
                if (mps && count > mps) count %= mps;
                m[0] = (m[0] & ~UDC_DESC_BYTES_MASK) | count | UDC_DESC_LAST;
            }
        }
        if (written) e.last = written;
        g.out_ring_fresh = false;
    }
    if (status & UDC_EP_STS_BNA) wr(e.status, UDC_EP_STS_BNA);
    const uint32_t *last = chain_end(rec);
    cache_inv_d_range(last, 16);
    // The interrupt came without a finished transfer. It is acknowledged, no event is posted and
    // the record stays armed.
    if ((last[0] & UDC_DESC_BS_MASK) != UDC_DESC_BS_DMA_DONE) {
        ack_ep(rec, status & ~UDC_EP_STS_BNA);
        return;
    }
    // Bulk OUT is held after each completion: its interrupt is masked and the endpoint answers
    // NAK, so further packets wait while the kit deals with this one. The other OUT records carry
    // on.
    if (rec == UDC_REC_BULK_OUT) {
        g.armed_out &= ~(1u << rec);
        set_bits(UDC_EP_INT_MASK, ep_int_bit(rec));
        set_bits(e.ctrl, UDC_EP_CTRL_SNAK);
    }
    ack_ep(rec, status & ~UDC_EP_STS_BNA);
    post(rec == UDC_REC_BULK_OUT ? USBKIT_EV_BULK_OUT : rec == UDC_REC_INTR_OUT ? USBKIT_EV_INTR_OUT : USBKIT_EV_ISO_OUT);
}

void in_handler(uint32_t rec) {
    ep_rec &e = g.ep[rec];
    const uint32_t status = rd(e.status);
    if (halt_indication(rec, status)) return;
    ep_attr &a = g.attr[rec];
    // This mode follows the host's IN tokens as well as completions; the other modes act on
    // completions alone.
    if (g.mode == UDC_MODE_BULK_ONLY) {
        if (status & UDC_EP_STS_IN_TOKEN) {
            a.waiting_in_token = false;
            // A completion that was held back is posted now that the host has asked again. With
            // none owed and nothing armed, the endpoint is set to NAK.
            if (a.owed) {
                a.owed = false;
                post(in_event(rec));
            } else if (!a.armed) {
                set_bits(e.ctrl, UDC_EP_CTRL_SNAK);
            }
            wr(e.status, UDC_EP_STS_IN_TOKEN);
        }
        if (status & UDC_EP_STS_TDC) {
            a.armed = false;
            wr(e.status, UDC_EP_STS_TDC);
            // Set after the token block above, so a token reported in the same status read does
            // not count as the one being waited for.
            if (rec == UDC_REC_BULK_IN || rec == UDC_REC_INTR_IN) a.waiting_in_token = true;
            post(in_event(rec));
        }
        if (status & (UDC_EP_STS_BNA | UDC_EP_STS_TX_EMPTY)) wr(e.status, status & (UDC_EP_STS_BNA | UDC_EP_STS_TX_EMPTY));
        wr(UDC_EP_INT, ep_int_bit(rec));
        return;
    }
    wr(UDC_EP_INT, ep_int_bit(rec));
    if (status & UDC_EP_STS_TDC) {
        // The endpoint's interrupt stays masked after a completion until it is enabled again
        // elsewhere.
        set_bits(UDC_EP_INT_MASK, ep_int_bit(rec));
        wr(e.status, status);
        post(in_event(rec));
        return;
    }
    // An IN token, a buffer not available or an empty TX FIFO: nothing finished.
    if (status) wr(e.status, status);
}

// Steps are 0 for bus reset, 1 for enumeration done, 2 for suspend, 3 for start of frame and 4 for
// configuration set. They are called from udc_isr, so the callbacks raised here run in interrupt
// context.
void state_step(int step) {
    switch (step) {
    case 0: g.dev_state = 0; break;
    case 1:
        // Applies to the default state alone; a device in another state keeps it.
        if (g.dev_state == 0) g.dev_state = 1;
        break;
    case 4: g.dev_state = 1; break;
    case 2:
        if (g.dev_state == 1) {
            g.resume_state = 1;
            // Frames stop during suspend, so the next start of frame is the sign of resume. Step 3
            // masks the interrupt again, which avoids one interrupt per frame in normal running.
            clear_bits(UDC_DEV_INT_MASK, UDC_INT_SOF);
            udc_raise_event(UDC_EV_SUSPEND);
            g.dev_state = 2;
        } else {
            g.resume_state = 0;
        }
        break;
    case 3:
        set_bits(UDC_DEV_INT_MASK, UDC_INT_SOF);
        if (g.dev_state == 2) {
            // The state is restored before the callback runs, so the callback sees the resumed
            // state.
            g.dev_state = g.resume_state;
            udc_raise_event(UDC_EV_RESUME);
        }
        break;
    }
}

void enum_config() {
    const uint32_t st = rd(UDC_DEV_STATUS) & 0xfffu;
    if (g.mode == UDC_MODE_ISO) {
        // The packet size goes in from bit 19 up: 64 gives 0x02000080 for record 0. CSR_DONE is
        // set once all the records are written.
        wr(g.ep[0].cfg, (uint32_t(g.attr[0].maxpkt) << 19) + 0x80);
        wr(g.ep[1].cfg, (uint32_t(g.attr[1].maxpkt) << 19) + 0x90);
        wr(g.ep[6].cfg, uint32_t(g.attr[6].maxpkt) << 19 | st << 7 | 0x23);
        wr(g.ep[7].cfg, uint32_t(g.attr[7].maxpkt) << 19 | st << 7 | 0x33);
        set_bits(UDC_DEV_CTRL, UDC_CTRL_CSR_DONE);
        return;
    }
    udc_ep_config_all();
}

// The SOF test of the isochronous synchronisation: true when the bus is synchronised.
bool iso_sof_sync() {
    const uint32_t sof = rd(UDC_DEV_STATUS) >> UDC_STS_SOF_SHIFT;
    const uint32_t frame = sof >> 3, uframe = sof & 7;
    bool synced = false;
    // The SOF must be exactly one frame and one microframe after the previous one: frame 100,
    // microframe 2 must be followed by frame 101, microframe 3. The frame number wraps from 2047
    // to 0.
    if (g.have_last_sof && frame == ((g.last_frame + 1) & 0x7ff) && uframe == g.expect_uframe) {
        // A match counts as synchronised if carry already held this microframe; otherwise it is
        // just stored. The starting value 8 equals no microframe, so the first match cannot report
        // success.
        if (uframe == g.carry) {
            log_printf("sync, carry = %d", (int)g.carry);
            synced = true;
        } else {
            g.carry = uframe;
        }
    }
    // Recorded whether or not the test passed, so the next call compares against the latest SOF.
    g.last_frame = frame;
    g.expect_uframe = (uframe + 1) & 7;
    g.have_last_sof = true;
    iso_uframe_last = uframe;
    return synced;
}

// A carry of 1 to 7 holds the PHY for a time proportional to it, then starts the measurement over.
// A carry of 0 means aligned and releases the waiters; 8 means nothing was measured and leaves
// things as they are.
void iso_alarm(VP_INT) {
    const uint32_t c = g.carry;
    if (c != 8 && c != 0) {
        const uint32_t phy = ZQ4_CLK_BASE + RCT_USB_PHY;
        writel(phy, readl(phy) | phy_hold_bit);
        // A carry of 3 spins 3 * 7 * 4096 = 86016 loops, inside the alarm handler.
        spin(c * 7 * 4096);
        writel(phy, readl(phy) & ~phy_hold_bit);
        g.carry = 8;
        // The SOF seen before the hold must not be compared with those after it.
        g.have_last_sof = false;
        clear_bits(UDC_DEV_INT_MASK, UDC_INT_SOF);
        return;
    }
    if (c == 0 && g.iso_flg > 0) iset_flg(g.iso_flg, 1);
}

// The kit's completion hook is called just when udc_isr posted an event.
void line_handler(void *) {
    if (udc_isr()) usbkit_udc_isr_done();
}

// The text is passed as an argument, so a percent sign in it is not taken as a format.
void print_text(const char *t) { log_printf("%s", t); }

const usbkit_udc_ops kit_ops = {
    .init = udc_init,
    .start = udc_start,
    .restart = udc_restart,
    .soft_disconnect = udc_soft_disconnect_mode,
    .tx = udc_tx,
    .rx = udc_rx,
    .rx_count = udc_get_rx_count,
    .ep_ctrl = udc_ep_ctrl,
    .flush_fifo_wait = udc_flush_fifo_wait,
    .arm_status_stage = udc_arm_status_stage,
    .get_last_setup = udc_get_last_setup,
    .clear_isr_flag = udc_clear_isr_flag,
    .enum_done = udc_enum_done,
    .set_config_done = udc_set_config_done,
    .set_interface_done = udc_set_interface_done,
    .vbus_poll = udc_vbus_poll,
    .vbus_present = udc_vbus_present,
    .ep_stalled = udc_ep_is_stalled,
    .dev_status = [] { return rd(UDC_DEV_STATUS); },
    .get_speed = udc_get_speed,
    .get_max_packet = udc_get_ep_max_packet,
    .get_large_units = udc_get_large_units,
    .class_mode = udc_get_class_mode,
    .raise_event = udc_raise_event,
    .int_ctrl = [](uint32_t s, uint32_t o) { (void)udc_int_ctrl(s, o); },
    .print = print_text,
};

// Set once irq_request has succeeded. It keeps the handler from being requested twice and makes
// the enable and disable calls do nothing before that.
bool handler_installed;

}  // namespace

// An event the kit refuses leaves posted unchanged, so udc_isr may report that there was nothing
// to pass on.
void post(uint32_t code) {
    if (usbkit_post_udc_event(code) == 0) posted = true;
}

}  // namespace udc

using namespace udc;

// Stores the pointer and not a copy, so the table must stay valid while it is registered. A null
// table turns the callbacks off.
extern "C" void udc_register_event_table(const udc_event_cb *table) { g.events = table; }
extern "C" const udc_event_cb *udc_get_event_table(void) { return g.events; }

extern "C" void udc_raise_event(uint32_t slot)
{
    if (g.events && slot < UDC_EVENT_SLOTS && g.events[slot]) g.events[slot]();
}

// Serves one source per call, device interrupts before endpoint ones. Returns 1 if the kit
// accepted an event, otherwise 0.
extern "C" int udc_isr(void)
{
    cache_flush_d_all();
    posted = false;
    // A set mask bit disables its source, hence the complement.
    const uint32_t dev = rd(UDC_DEV_INT) & ~rd(UDC_DEV_INT_MASK) & UDC_INT_ALL;
    const uint32_t eps = rd(UDC_EP_INT) & ~rd(UDC_EP_INT_MASK) & 0x000f000fu;   // the four IN and four OUT endpoints
    if (dev) {
        // Isolates the lowest set bit: 0x28 gives 0x08. The others are not acknowledged and stay
        // pending.
        const uint32_t bit = dev & -dev;
        wr(UDC_DEV_INT, bit);
        switch (bit) {
        case UDC_INT_SET_CFG:
            state_step(4);
            udc_raise_event(UDC_EV_SET_CONFIG);
            post(USBKIT_EV_SET_CONFIG);
            break;
        case UDC_INT_SET_INTF: post(USBKIT_EV_SET_INTF); break;
        case UDC_INT_IDLE: post(USBKIT_EV_IDLE); break;
        case UDC_INT_RESET:
            // The callback runs before the state drops to default, so it still sees the state from
            // before the reset.
            udc_raise_event(UDC_EV_BUS_RESET);
            state_step(0);
            post(USBKIT_EV_RESET);
            break;
        case UDC_INT_SUSPEND:
            state_step(2);
            post(USBKIT_EV_SUSPEND);
            break;
        case UDC_INT_SOF:
            if (g.mode == UDC_MODE_ISO) {
                // In isochronous mode the SOF interrupt stays enabled and silent until the bus is
                // synchronised; then it is masked and the event is posted.
                if (!iso_sof_sync()) break;
                set_bits(UDC_DEV_INT_MASK, UDC_INT_SOF);
            }
            state_step(3);
            post(USBKIT_EV_SOF);
            break;
        case UDC_INT_ENUM_DONE:
            state_step(1);
            enum_config();
            post(USBKIT_EV_ENUM_DONE);
            break;
        }
    } else if (eps) {
        // OUT before IN, the highest pending endpoint of the direction first; any other stays
        // pending and interrupts again.
        static const uint32_t out_recs[UDC_ENDPOINTS] = {0, 2, 4, 6}, in_recs[UDC_ENDPOINTS] = {1, 3, 5, 7};
        // With eps 0x00050002, OUT endpoints 0 and 2 and IN endpoint 1 are pending: OUT wins, n
        // ends at 2 and record 4 is served.
        const bool out = eps & 0xffff0000u;
        uint32_t n = UDC_ENDPOINTS;
        // The loop ends on a valid n because eps has at least one bit set in the chosen direction.
        while (n-- > 0 && !(eps & (out ? UDC_EP_INT_OUT(n) : UDC_EP_INT_IN(n)))) {
        }
        const uint32_t rec = out ? out_recs[n] : in_recs[n];
        g.in_isr[rec] = true;
        (out ? out_handler : in_handler)(rec);
        // With an event posted the flag stays up until udc_clear_isr_flag is called for the
        // record.
        if (!posted) g.in_isr[rec] = false;
    } else {
        log_printf("[usb]invalid interrupt source");
    }
    cache_flush_d_all();
    return posted ? 1 : 0;
}

extern "C" void udc_clear_isr_flag(uint32_t rec)
{
    if (rec < UDC_RECORDS) g.in_isr[rec] = false;
}

extern "C" int udc_isr_flag(uint32_t rec) { return rec < UDC_RECORDS && g.in_isr[rec]; }

// The suspended flag in kit_status is refreshed even when out is null.
extern "C" void udc_read_dev_status(uint16_t *out)
{
    const uint32_t s = rd(UDC_DEV_STATUS);
    if (out) *out = uint16_t(s);
    kit_status = uint16_t((kit_status & ~kit_status_suspended) | ((s & UDC_STS_SUSPENDED) ? kit_status_suspended : 0));
    kit_status &= ~kit_status_read;
}

// With what 1 it returns the speed: 2 for high, 1 for full, 0xff before enumeration or when
// unknown. With what 0 it returns VBUS presence as 1 or 0. Other values give 0xff.
extern "C" uint32_t udc_vbus_poll(int what)
{
    if (what == 1) {
        if (!g.enumerated) return 0xff;
        const int s = udc_get_speed();
        return s == 0 ? 2 : s == 1 ? 1 : 0xff;
    }
    if (what != 0) return 0xff;
    // While the cable poller runs no VBUS event is raised here, but the remembered level is still
    // updated.
    const bool poller = usb_cable_poll_running() != 0;
    if (udc_vbus_present()) {
        if (!poller && !(kit_status & kit_status_vbus)) udc_raise_event(UDC_EV_VBUS_ON);
        kit_status |= kit_status_vbus;
        return 1;
    }
    if (!poller && (kit_status & kit_status_vbus)) udc_raise_event(UDC_EV_VBUS_OFF);
    kit_status &= ~kit_status_vbus;
    // Losing VBUS ends the enumeration, so later speed queries return 0xff.
    g.enumerated = false;
    return 0;
}

extern "C" void udc_enum_done(void)
{
    const int s = udc_get_speed();
    if (s != 0 && s != 1) return;
    // Speed 0 is high speed, with 512-byte bulk packets; speed 1 is full speed, with 64.
    const uint32_t bulk = s == 0 ? 512 : 64, intr = 64;
    g.bulk_mps = bulk;
    // Relies on the bulk OUT and bulk IN records having adjacent numbers.
    for (uint32_t r = UDC_REC_BULK_OUT; r <= UDC_REC_BULK_IN; r++) {
        g.attr[r].maxpkt = uint16_t(bulk);
        g.attr[r].unit = bulk;
        // Replaces the 11-bit packet size field at bit 19 and keeps the rest of the configuration.
        wr(g.ep[r].cfg, (rd(g.ep[r].cfg) & ~(0x7ffu << 19)) | bulk << 19);
        wr(g.ep[r].maxpkt, bulk);
    }
    wr(g.ep[UDC_REC_INTR_IN].maxpkt, intr);
    if (udc_vbus_present()) udc_raise_event(s == 0 ? UDC_EV_ENUM_HIGH : UDC_EV_ENUM_FULL);
    g.enumerated = true;
}

extern "C" void udc_ep_config_all(void)
{
    static const uint32_t codes[6] = {0x00, 0x10, 0x41, 0x51, 0x62, 0x72};
    const uint32_t st = rd(UDC_DEV_STATUS) & 0xfffu;
    // The fields do not overlap: the code fills bits 0 to 6, the status bits 7 to 18 and the
    // packet size starts at bit 19. Records 6 and 7 are left alone.
    for (uint32_t r = 0; r < 6; r++) wr(g.ep[r].cfg, uint32_t(g.attr[r].maxpkt) << 19 | st << 7 | codes[r]);
    // Endpoint 0 has one register: it keeps the OUT code written first.
    wr(g.ep[0].cfg, uint32_t(g.attr[0].maxpkt) << 19 | st << 7 | codes[0]);
    set_bits(UDC_DEV_CTRL, UDC_CTRL_CSR_DONE);
}

extern "C" void udc_set_config_done(void)
{
    // Choosing a configuration or interface ends earlier halts, so the stall is lifted on all
    // records.
    for (uint32_t r = 0; r < UDC_RECORDS; r++) clear_bits(g.ep[r].ctrl, UDC_EP_CTRL_STALL);
    udc_ep_config_all();
    set_bits(UDC_DEV_CTRL, UDC_CTRL_CSR_DONE);
}

extern "C" void udc_set_interface_done(void) { udc_set_config_done(); }

// May be called repeatedly: the alarm and flag are created once, a failed creation (an ID of zero
// or less) is tried again on the next call, and a running alarm is not restarted.
extern "C" void udc_iso_start(void)
{
    if (g.mode != UDC_MODE_ISO) return;
    if (g.iso_alm <= 0) {
        T_CALM a{TA_HLNG, 0, reinterpret_cast<FP>(iso_alarm)};
        g.iso_alm = acre_alm(&a);
    }
    if (g.iso_flg <= 0) {
        T_CFLG f{TA_TFIFO | TA_WMUL, 0};
        g.iso_flg = acre_flg(&f);
    }
    T_RALM r{};
    if (g.iso_alm > 0 && ref_alm(g.iso_alm, &r) == E_OK && r.almstat != TALM_STA) sta_alm(g.iso_alm, iso_alarm_ms);
}

extern "C" int udc_iso_poll_sync(void)
{
    // Reads the raw interrupt register without the mask, so polling works while the SOF interrupt
    // is masked.
    if (!(rd(UDC_DEV_INT) & UDC_INT_SOF)) return 0;
    wr(UDC_DEV_INT, UDC_INT_SOF);
    if (!iso_sof_sync()) return 0;
    return 1;
}

// Sleeps, so it must be called from a task. It first waits for udc_iso_start to create the flag,
// then for iso_alarm to set its bit. Returns 0 on synchronisation and -1 on either timeout.
extern "C" int udc_iso_wait_sync(void)
{
    uint32_t waited = 0;
    while (g.iso_flg <= 0) {
        if (waited >= iso_wait_limit_ms) {
            log_printf("[usb] iso sync: no synchronisation flag after %u ms", (unsigned)waited);
            return -1;
        }
        dly_tsk(iso_wait_step_ms);
        waited += iso_wait_step_ms;
    }
    FLGPTN got = 0;
    const ER er = twai_flg(g.iso_flg, 1, TWF_ORW, &got, TMO(iso_wait_limit_ms));
    if (er != E_OK) {
        log_printf("[usb] iso sync: the bus did not synchronise in %u ms", (unsigned)iso_wait_limit_ms);
        return -1;
    }
    // Leaves the bits set, so later callers return at once.
    set_flg(g.iso_flg, got);
    return 0;
}

extern "C" void udc_irq_disable(void)
{
    if (handler_installed) irq_disable(UDC_LINE, line_handler);
}

extern "C" void udc_irq_enable(void)
{
    if (handler_installed) irq_enable(UDC_LINE, line_handler);
}

extern "C" void udc_kit_attach(void)
{
    // The starting state is in place before the kit receives the operations and before the
    // interrupt is enabled.
    g.carry = 8;
    g.dev_state = -1;
    g.self_powered = true;
    g.rx_report_allowed = true;
    usbkit_attach_udc(&kit_ops);
    // If the request fails, the flag stays false, the enable below does nothing and a later attach
    // tries again.
    if (!handler_installed && irq_request(UDC_LINE, 0, line_handler, nullptr) == 0) handler_installed = true;
    udc_irq_enable();
}
