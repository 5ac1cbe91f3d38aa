// USB device controller model and the scripted host on the other end of its cable.
//
// The device side is the register file of zq4/regs/udc.h with descriptor DMA: OUT packets land
// in the buffer of the descriptor at the endpoint's current pointer when that descriptor is host
// ready and the endpoint takes data (receive DMA on, no NAK, no stall); IN descriptors are sent
// after a poll demand. SET_ADDRESS, SET_CONFIGURATION and SET_INTERFACE are answered by the
// controller itself (as its hardware does), with the set-configuration and set-interface
// interrupts; every other SETUP packet goes to the driver through OUT endpoint 0's SETUP
// descriptor.
//
// The host side takes one packet per bus step on the virtual clock, at the pace of the bulk
// ceiling (13 packets of 512 bytes per micro-frame at high speed, 19 of 64 per frame at full). A step that the device
// cannot serve yet (no descriptor armed, NAK) waits; a register write of the driver that can
// unblock it schedules the next step.
#include "soc/udc.h"

#include <cstdio>
#include <cstring>
#include <deque>

#include "soc/actions.h"
#include "soc/bus.h"
#include "soc/clock.h"
#include "soc/vic.h"
#include "udc_pcap.h"
#include "udc_socket.h"
#include "zq4/regs/udc.h"

namespace soc {
namespace {

constexpr int status_stall = -32, status_babble = -75, status_gone = -19, status_timeout = -110;
// A host gives up a control transfer the device does not finish (USB 2.0 9.2.6.4: 5 s).
constexpr sim_time control_timeout = 5 * sec;
constexpr uint32_t ep0_mps = 64;

uint32_t load32(uint32_t a) {
    uint32_t v;
    std::memcpy(&v, reinterpret_cast<const void *>(uintptr_t(a)), 4);
    return v;
}
void store32(uint32_t a, uint32_t v) { std::memcpy(reinterpret_cast<void *>(uintptr_t(a)), &v, 4); }

struct endpoint {
    uint32_t ctrl = 0, status = 0, size = 0, maxpkt = 0, setup_ptr = 0, data_ptr = 0;
    uint32_t cur = 0;      // descriptor the DMA is at
    uint32_t in_off = 0;   // IN: bytes of the current descriptor already sent
    bool nak = false, poll = false;
    bool stuck = false;    // a descriptor the DMA engine took and never gives back (fault)
};

// Result of offering one packet to the device.
enum class pkt { blocked, ok, stall, babble };

class udc_model final : public device {
public:
    const char *name() const override { return "udc"; }

    void reset() {
        for (auto &e : in_) e = endpoint{};
        for (auto &e : out_) e = endpoint{};
        cfg_ = 0;
        ctrl_ = UDC_CTRL_SOFT_DISCONNECT;   // not on the bus until the driver connects
        int_ = 0;
        int_mask_ = UDC_INT_ALL;
        ep_int_ = 0;
        ep_int_mask_ = 0xffffffffu;
        for (auto &c : ep_cfg_) c = 0;
        config_ = intf_ = alt_ = 0;
        enumerated_ = false;
        was_connected_ = false;
        suspended_ = false;
        rx_stuck_ = hold_ = spurious_ = vbus_low_ = false;
        for (auto &b : in_busy_fault_) b = false;
        if (sof_event_) cancel(sof_event_);
        if (idle_event_) cancel(idle_event_);
        sof_event_ = idle_event_ = 0;
        if (step_event_) cancel(step_event_);
        if (enum_event_) cancel(enum_event_);
        if (timeout_event_) cancel(timeout_event_);
        step_event_ = enum_event_ = timeout_event_ = 0;
        fail_queue();
        update_line();
    }

    uint32_t read(uint32_t off, unsigned width) override {
        if (width != 4 || (off & 3)) bus_bad_register(*this, off, width, false, 0);
        if (endpoint *e = ep_at(off)) {
            switch (off & 0x1f) {
            case UDC_EP_CTRL: return (e->ctrl & ~(UDC_EP_CTRL_NAK | UDC_EP_CTRL_SNAK | UDC_EP_CTRL_CNAK |
                                                   UDC_EP_CTRL_POLL | UDC_EP_CTRL_FLUSH)) |
                                     (e->nak ? UDC_EP_CTRL_NAK : 0) | (e->poll ? UDC_EP_CTRL_POLL : 0);
            case UDC_EP_STATUS: return e->status;
            case UDC_EP_BUFSIZE: return e->size;
            case UDC_EP_MAXPKT: return e->maxpkt;
            case UDC_EP_SETUP_PTR: return e->setup_ptr;
            case UDC_EP_DATA_PTR: return e->data_ptr;
            default: bus_bad_register(*this, off, width, false, 0);
            }
        }
        switch (off) {
        case UDC_DEV_CFG: return cfg_;
        case UDC_DEV_CTRL: return ctrl_;
        case UDC_DEV_STATUS:
            return config_ | intf_ << UDC_STS_INTF_SHIFT | alt_ << UDC_STS_ALT_SHIFT | (rx_stuck_ ? 0 : UDC_STS_RX_EMPTY) |
                   (suspended_ ? UDC_STS_SUSPENDED : 0) | sof_field() << UDC_STS_SOF_SHIFT |
                   (speed_ == usb_speed::full ? UDC_SPEED_FULL : UDC_SPEED_HIGH) << UDC_STS_SPEED_SHIFT;
        case UDC_DEV_INT: return int_;
        case UDC_DEV_INT_MASK: return int_mask_;
        case UDC_EP_INT:
            if (spurious_) {   // the line that rose for nothing falls once the driver looked
                spurious_ = false;
                update_line();
            }
            return ep_int_;
        case UDC_EP_INT_MASK: return ep_int_mask_;
        case UDC_RX_FIFO: return 0;
        default:
            if (off >= UDC_EP_CFG(0) && off < UDC_EP_CFG(UDC_EP_CFG_COUNT)) return ep_cfg_[(off - UDC_EP_CFG(0)) / 4];
            bus_bad_register(*this, off, width, false, 0);
        }
    }

    void write(uint32_t off, uint32_t v, unsigned width) override {
        if (width != 4 || (off & 3)) bus_bad_register(*this, off, width, true, v);
        if (endpoint *e = ep_at(off)) {
            switch (off & 0x1f) {
            case UDC_EP_CTRL:
                if (v & UDC_EP_CTRL_SNAK) e->nak = true;
                if (v & UDC_EP_CTRL_CNAK) e->nak = false;
                if ((v & UDC_EP_CTRL_POLL) && off < UDC_OUT_EP(0)) e->poll = true;
                if (v & UDC_EP_CTRL_FLUSH) e->in_off = 0, e->stuck = false;
                e->ctrl = v & (UDC_EP_CTRL_STALL | 3u << UDC_EP_CTRL_TYPE_SHIFT);
                break;
            case UDC_EP_STATUS: e->status &= ~v; break;
            case UDC_EP_BUFSIZE: e->size = v; break;
            case UDC_EP_MAXPKT: e->maxpkt = v & 0xffff; break;
            case UDC_EP_SETUP_PTR:
                if (off < UDC_OUT_EP(0)) bus_bad_register(*this, off, width, true, v);
                e->setup_ptr = v;
                break;
            case UDC_EP_DATA_PTR:
                e->data_ptr = e->cur = v;
                e->in_off = 0;
                break;
            default: bus_bad_register(*this, off, width, true, v);
            }
        } else {
            switch (off) {
            case UDC_DEV_CFG: cfg_ = v; break;
            case UDC_DEV_CTRL: ctrl_ = v & ~UDC_CTRL_CSR_DONE; break;
            case UDC_DEV_INT: int_ &= ~v; break;
            case UDC_DEV_INT_MASK:
                int_mask_ = v;
                sof_schedule();
                break;
            case UDC_EP_INT: ep_int_ &= ~v; break;
            case UDC_EP_INT_MASK: ep_int_mask_ = v; break;
            default:
                if (off >= UDC_EP_CFG(0) && off < UDC_EP_CFG(UDC_EP_CFG_COUNT)) {
                    ep_cfg_[(off - UDC_EP_CFG(0)) / 4] = v;
                    break;
                }
                bus_bad_register(*this, off, width, true, v);
            }
        }
        connection_changed();
        update_line();
        schedule_step();
    }

    // ---- host side ----
    // host: a host is on the other end (not a charger); it answers a connected device after
    // answer_after.
    void plug(usb_speed s, bool host = true, sim_time answer_after = 10 * ms) {
        plugged_ = true;
        host_ = host;
        answer_after_ = answer_after;
        want_speed_ = s;
        drive_vbus();
        connection_changed();
    }
    void unplug() {
        plugged_ = false;
        vic_set_line(UDC_VBUS_LINE, false);
        connection_changed();
    }
    // A chip reset leaves the cable in: its connection line is driven again over the reset
    // interrupt controller.
    void drive_vbus() { vic_set_line(UDC_VBUS_LINE, plugged_ && !vbus_low_); }

    void drop_unstarted() {
        const bool begun = !queue_.empty() && (queue_.front().packets || phase_);
        queue_.erase(queue_.begin() + (begun ? 1 : 0), queue_.end());
    }

    void queue(usb_transfer t) {
        queue_.push_back(std::move(t));
        schedule_step();
    }

    void suspend() {
        if (!connected() || suspended_) return;
        suspended_ = true;
        bus_idle();
    }
    void resume() {
        if (!suspended_) return;
        suspended_ = false;
        if (idle_event_) cancel(idle_event_);
        idle_event_ = 0;
        sof_schedule();
        schedule_step();
    }
    void fault_in_busy(unsigned n) { if (n < UDC_ENDPOINTS) in_busy_fault_[n] = true; }
    void fault_rx_stuck(bool on) { rx_stuck_ = on; }
    void fault_spurious() {
        spurious_ = true;
        update_line();
    }
    void fault_hold(bool on) {
        hold_ = on;
        update_line();
    }
    void fault_carry(unsigned c) { carry_ = c < 8 ? c : 0; }
    void fault_vbus_low(bool on) {
        vbus_low_ = on;
        drive_vbus();
    }
    void bus_reset(bool enumerate) {
        if (!connected()) return;
        int_ |= UDC_INT_RESET;
        if (enumerate) int_ |= UDC_INT_ENUM_DONE;
        config_ = intf_ = alt_ = 0;
        suspended_ = false;
        update_line();
    }

    std::deque<usb_transfer> queue_;
    std::vector<usb_transfer> done_;
    bool enumerated_ = false;
    usb_speed speed_ = usb_speed::high;
    usb_pcap pcap_;

private:
    // The hardware endpoint that USB endpoint address `ep` reaches: the endpoint configuration
    // register whose number (bits 3:0) and direction (bit 4) match, else the endpoint of the
    // same number.
    unsigned route(uint8_t ep) const {
        const unsigned num = ep & 0x0f;
        const bool in = ep & 0x80;
        for (unsigned k = 1; k < UDC_EP_CFG_COUNT; k++) {
            const uint32_t c = ep_cfg_[k];
            const bool k_in = (k % 2) == 0;
            if ((c & 0x0f) == num && bool(c & 0x10) == in && k_in == in) return (k + 1) / 2;
        }
        return num < UDC_ENDPOINTS ? num : 0;
    }

    // The SOF field of the device status: frame in bits 13:3, micro-frame in bits 2:0. The frame
    // number carries at micro-frame carry_ (0 on a sound PHY).
    uint32_t sof_field() const {
        if (speed_ == usb_speed::full) return uint32_t((now() / ms) & 0x7ff) << 3;
        const uint64_t u = now() / (125 * us);
        const uint64_t frame = (u + (8 - carry_) % 8) / 8;
        return uint32_t(frame & 0x7ff) << 3 | uint32_t(u % 8);
    }
    sim_time frame_period() const { return speed_ == usb_speed::full ? ms : 125 * us; }
    sim_time to_next_frame() const { return frame_period() - now() % frame_period(); }

    // SOF interrupts come while unmasked on a running bus.
    void sof_schedule() {
        if (sof_event_ || (int_mask_ & UDC_INT_SOF) || !enumerated_ || suspended_) return;
        sof_event_ = post_after(to_next_frame(), [this] {
            sof_event_ = 0;
            if ((int_mask_ & UDC_INT_SOF) || !enumerated_ || suspended_) return;
            int_ |= UDC_INT_SOF;
            update_line();
            sof_schedule();
        });
    }

    // No SOF for 3 ms: the device reports suspend.
    void bus_idle() {
        if (idle_event_) cancel(idle_event_);
        idle_event_ = post_after(3 * ms, [this] {
            idle_event_ = 0;
            suspended_ = true;
            int_ |= UDC_INT_SUSPEND;
            update_line();
        });
    }

    endpoint *ep_at(uint32_t off) {
        if (off < UDC_IN_EP(UDC_ENDPOINTS)) return &in_[off / 0x20];
        if (off >= UDC_OUT_EP(0) && off < UDC_OUT_EP(UDC_ENDPOINTS)) return &out_[(off - UDC_OUT_EP(0)) / 0x20];
        return nullptr;
    }

    bool connected() const { return plugged_ && host_ && !(ctrl_ & UDC_CTRL_SOFT_DISCONNECT); }

    void connection_changed() {
        const bool c = connected();
        if (c == was_connected_) return;
        was_connected_ = c;
        if (!c) {
            if (enumerated_) bus_idle();
            enumerated_ = false;
            config_ = intf_ = alt_ = 0;
            if (enum_event_) cancel(enum_event_);
            enum_event_ = 0;
            fail_queue();
            return;
        }
        // The host sees the pull-up, waits for the connection to settle, resets the bus and
        // runs the speed handshake.
        enum_event_ = post_after(answer_after_, [this] {
            enum_event_ = 0;
            speed_ = (cfg_ & UDC_CFG_FULL_SPEED_ONLY) ? usb_speed::full : want_speed_;
            int_ |= UDC_INT_RESET | UDC_INT_ENUM_DONE;
            int_ &= ~UDC_INT_SUSPEND;
            suspended_ = false;
            if (idle_event_) cancel(idle_event_);
            idle_event_ = 0;
            enumerated_ = true;
            sof_schedule();
            update_line();
            schedule_step();
        });
    }

    void fail_queue() {
        while (!queue_.empty()) {
            usb_transfer &t = queue_.front();
            if (t.packets || phase_) {
                t.status = status_gone;
                finish();
            } else {
                break;   // not started: it waits for the next connection
            }
        }
        phase_ = 0;
    }

    void update_line() {
        const bool dev = int_ & ~int_mask_ & UDC_INT_ALL;
        const bool eps = !hold_ && (ep_int_ & ~ep_int_mask_);
        vic_set_line(UDC_LINE, dev || eps || spurious_);
    }

    uint32_t bulk_mps() const { return speed_ == usb_speed::high ? 512 : 64; }
    // A bus step: the bulk ceiling's share of a (micro)frame, 13 packets of 512 bytes per
    // micro-frame at high speed and 19 of 64 bytes per frame at full speed.
    sim_time packet_time() const { return speed_ == usb_speed::high ? 125 * us / 13 : ms / 19; }

    void schedule_step() {
        if (step_event_ || !enumerated_ || suspended_ || queue_.empty()) return;
        const bool iso = queue_.front().type == usb_transfer::isochronous;
        step_event_ = post_after(iso ? to_next_frame() : packet_time(), [this] {
            step_event_ = 0;
            if (step()) schedule_step();
        });
    }

    // ---- packets ----
    pkt out_packet(unsigned n, const uint8_t *data, uint32_t len) {
        endpoint &e = out_[n];
        if (e.ctrl & UDC_EP_CTRL_STALL) return pkt::stall;
        if (!(ctrl_ & UDC_CTRL_RDE) || e.nak) return pkt::blocked;
        const uint32_t d = e.cur;
        if (!in_dram(d, UDC_DESC_SIZE) || (load32(d + UDC_DESC_STATUS) & UDC_DESC_BS_MASK) != UDC_DESC_BS_HOST_READY) {
            e.status |= UDC_EP_STS_BNA;
            return pkt::blocked;
        }
        const uint32_t st = load32(d + UDC_DESC_STATUS), buf = load32(d + UDC_DESC_BUFFER);
        if (len && !in_dram(buf, len)) {
            std::fprintf(stderr, "udc: OUT %u descriptor 0x%08x buffer 0x%08x is not DRAM\n", n, d, buf);
            store32(d + UDC_DESC_STATUS, UDC_DESC_BS_DMA_DONE | 3u << UDC_DESC_TS_SHIFT | (st & UDC_DESC_LAST));
            e.nak = true;
            return pkt::ok;
        }
        if (len) std::memcpy(reinterpret_cast<void *>(uintptr_t(buf)), data, len);
        store32(d + UDC_DESC_STATUS, UDC_DESC_BS_DMA_DONE | (st & UDC_DESC_LAST) | len);
        // A short packet ends the chain where it is: the controller marks that descriptor last.
        const uint32_t mps = e.maxpkt ? e.maxpkt : (n ? bulk_mps() : ep0_mps);
        if (len < mps && !(st & UDC_DESC_LAST)) store32(d + UDC_DESC_STATUS, load32(d + UDC_DESC_STATUS) | UDC_DESC_LAST);
        if ((st & UDC_DESC_LAST) || len < mps)
            e.nak = true;   // the driver re-arms
        else
            e.cur = load32(d + UDC_DESC_NEXT);
        e.status = (e.status & ~UDC_EP_STS_OUT_MASK) | UDC_EP_STS_OUT_DATA;
        ep_int_ |= UDC_EP_INT_OUT(n);
        update_line();
        return pkt::ok;
    }

    pkt in_packet(unsigned n, uint32_t host_mps, std::vector<uint8_t> &got, uint32_t *len) {
        endpoint &e = in_[n];
        if (e.ctrl & UDC_EP_CTRL_STALL) return pkt::stall;
        // An IN token that finds the endpoint taking tokens (no NAK) but nothing to send
        // interrupts: the driver may be owing that endpoint a transfer.
        if (!e.nak && !e.poll && !(e.status & UDC_EP_STS_IN_TOKEN) && n) {
            e.status |= UDC_EP_STS_IN_TOKEN;
            ep_int_ |= UDC_EP_INT_IN(n);
            update_line();
        }
        e.status |= UDC_EP_STS_IN_TOKEN;
        if (e.nak || !e.poll || e.stuck) return pkt::blocked;
        const uint32_t d = e.cur;
        if (!in_dram(d, UDC_DESC_SIZE) || (load32(d + UDC_DESC_STATUS) & UDC_DESC_BS_MASK) != UDC_DESC_BS_HOST_READY) {
            e.status |= UDC_EP_STS_BNA;
            e.poll = false;
            return pkt::blocked;
        }
        if (in_busy_fault_[n]) {   // the DMA engine takes the descriptor and hangs
            in_busy_fault_[n] = false;
            e.stuck = true;
            store32(d + UDC_DESC_STATUS, (load32(d + UDC_DESC_STATUS) & ~UDC_DESC_BS_MASK) | UDC_DESC_BS_DMA_BUSY);
            return pkt::blocked;
        }
        const uint32_t st = load32(d + UDC_DESC_STATUS), buf = load32(d + UDC_DESC_BUFFER);
        const uint32_t count = st & UDC_DESC_BYTES_MASK;
        const uint32_t mps = e.maxpkt ? e.maxpkt : host_mps;
        const uint32_t n_bytes = std::min(mps, count - std::min(count, e.in_off));
        if (n_bytes && !in_dram(buf + e.in_off, n_bytes)) {
            std::fprintf(stderr, "udc: IN %u descriptor 0x%08x buffer 0x%08x is not DRAM\n", n, d, buf);
            return pkt::stall;
        }
        const uint8_t *p = reinterpret_cast<const uint8_t *>(uintptr_t(buf + e.in_off));
        got.insert(got.end(), p, p + n_bytes);
        *len = n_bytes;
        e.in_off += n_bytes;
        if (e.in_off >= count) {
            store32(d + UDC_DESC_STATUS, UDC_DESC_BS_DMA_DONE | (st & UDC_DESC_LAST) | count);
            e.in_off = 0;
            if (st & UDC_DESC_LAST) {
                e.poll = false;
                e.status |= UDC_EP_STS_TDC;
                ep_int_ |= UDC_EP_INT_IN(n);
                update_line();
            } else {
                e.cur = load32(d + UDC_DESC_NEXT);
                // Buffer fill: a descriptor ending short of a packet does not end the packet; the
                // next descriptor's bytes complete it.
                if ((ctrl_ & UDC_CTRL_BUFFER_FILL) && n_bytes < mps && n_bytes) {
                    std::vector<uint8_t> rest;
                    uint32_t more = 0;
                    const uint32_t cur = e.cur;
                    if (in_dram(cur, UDC_DESC_SIZE) && (load32(cur + UDC_DESC_STATUS) & UDC_DESC_BS_MASK) == UDC_DESC_BS_HOST_READY &&
                        fill_from(n, mps - n_bytes, rest, &more) == pkt::ok) {
                        got.insert(got.end(), rest.begin(), rest.end());
                        *len += more;
                    }
                }
            }
        }
        return *len > host_mps ? pkt::babble : pkt::ok;
    }

    // The bytes of the endpoint's current descriptor chain up to `want`, for a packet filled
    // across descriptors.
    pkt fill_from(unsigned n, uint32_t want, std::vector<uint8_t> &got, uint32_t *len) {
        endpoint &e = in_[n];
        const uint32_t kept = e.maxpkt;
        e.maxpkt = want;
        const pkt r = in_packet(n, want, got, len);
        e.maxpkt = kept;
        return r;
    }

    // One bus step of the transfer at the head of the queue; true when something moved.
    bool step() {
        if (queue_.empty() || !enumerated_) return false;
        usb_transfer &t = queue_.front();
        if (!phase_) {
            phase_ = 1;
            pos_ = 0;
            pcap_.submit(t, bus_address_);
            if (t.kind == usb_transfer::control) {
                const uint64_t serial = ++serial_;
                timeout_event_ = post_after(control_timeout, [this, serial] {
                    timeout_event_ = 0;
                    if (serial == serial_ && phase_ && !queue_.empty()) {
                        finish(status_timeout);
                        schedule_step();
                    }
                });
            }
        }
        if (t.type == usb_transfer::isochronous) return iso_step(t);
        const unsigned hw = route(t.ep);
        uint32_t mps = t.type == usb_transfer::interrupt ? (t.kind == usb_transfer::bulk_in ? in_[hw].maxpkt : out_[hw].maxpkt)
                                                               : bulk_mps();
        if (!mps) mps = 64;
        switch (t.kind) {
        case usb_transfer::control: return control_step(t);
        case usb_transfer::bulk_out: {
            const uint32_t left = uint32_t(t.out.size()) - pos_;
            if (left == 0 && (!t.zlp || (t.packets && t.out.size() % mps))) return finish(0);
            const uint32_t n = std::min(left, mps);
            const pkt r = out_packet(hw, t.out.data() + pos_, n);
            if (r == pkt::blocked) return false;
            if (r == pkt::stall) return finish(status_stall);
            count_packet(t, n);
            pos_ += n;
            if (n < mps || (pos_ == t.out.size() && !t.zlp)) return finish(0);
            return true;
        }
        case usb_transfer::bulk_in: {
            uint32_t n = 0;
            const pkt r = in_packet(hw, mps ? mps : 64, t.in, &n);
            if (r == pkt::blocked) return false;
            if (r != pkt::ok) return finish(r == pkt::stall ? status_stall : status_babble);
            count_packet(t, n);
            if (n < mps || t.in.size() >= t.in_length) return finish(0);
            return true;
        }
        }
        return false;
    }

    // One (micro)frame of an isochronous IN transfer: the descriptor at the endpoint's pointer
    // goes out when it is host ready and its frame number is this frame's.
    bool iso_step(usb_transfer &t) {
        const unsigned hw = route(t.ep);
        const uint32_t sof = sof_field();
        if (t.kind == usb_transfer::bulk_out) {
            const uint32_t at = pos_ * t.in_length;
            const uint32_t n = std::min<uint32_t>(t.in_length, uint32_t(t.out.size()) - std::min<uint32_t>(at, uint32_t(t.out.size())));
            pos_++;
            if (out_packet(hw, t.out.data() + at, n) == pkt::ok) {
                t.iso_frames.push_back(sof);
                t.iso_lengths.push_back(n);
                count_packet(t, n);
            }
            if (pos_ >= t.iso_packets) return finish(0);
            return true;
        }
        endpoint &e = in_[hw];
        pos_++;   // frames seen
        drop_missed_iso(e, hw, sof);
        const uint32_t d = e.cur;
        if (e.poll && !e.nak && !(e.ctrl & UDC_EP_CTRL_STALL) && in_dram(d, UDC_DESC_SIZE)) {
            const uint32_t st = load32(d + UDC_DESC_STATUS);
            if ((st & UDC_DESC_BS_MASK) == UDC_DESC_BS_HOST_READY && ((st >> 16) & 0x7ff) == (sof & 0x7ff)) {
                const uint32_t count = std::min<uint32_t>(st & 0x3fff, t.in_length), buf = load32(d + UDC_DESC_BUFFER);
                if (count && in_dram(buf, count)) {
                    const uint8_t *p = reinterpret_cast<const uint8_t *>(uintptr_t(buf));
                    t.in.insert(t.in.end(), p, p + count);
                }
                t.iso_frames.push_back(sof);
                t.iso_lengths.push_back(count);
                count_packet(t, count);
                store32(d + UDC_DESC_STATUS, UDC_DESC_BS_DMA_DONE | (st & (UDC_DESC_LAST | 0x7ff0000u)) | count);
                if (st & UDC_DESC_LAST) {
                    e.poll = false;
                    e.status |= UDC_EP_STS_TDC;
                    ep_int_ |= UDC_EP_INT_IN(hw);
                    update_line();
                } else {
                    e.cur = load32(d + UDC_DESC_NEXT);
                }
            }
        }
        if (t.iso_frames.size() >= t.iso_packets || pos_ >= t.iso_packets + 64) return finish(0);
        return true;
    }

    // Isochronous IN descriptors whose frame went by while the host took nothing from the
    // endpoint: their packets are lost, and the controller goes on with the chain (else the
    // chain would wait for its frame number to come round again).
    void drop_missed_iso(endpoint &e, unsigned hw, uint32_t sof) {
        constexpr uint32_t frame_mask = 0x7ff, behind_window = 1024;
        for (unsigned guard = 0; guard < 64 && e.poll && !e.nak && !(e.ctrl & UDC_EP_CTRL_STALL); guard++) {
            const uint32_t d = e.cur;
            if (!in_dram(d, UDC_DESC_SIZE)) return;
            const uint32_t st = load32(d + UDC_DESC_STATUS);
            if ((st & UDC_DESC_BS_MASK) != UDC_DESC_BS_HOST_READY) return;
            const uint32_t behind = ((sof & frame_mask) - ((st >> 16) & frame_mask)) & frame_mask;
            if (behind == 0 || behind > behind_window) return;
            store32(d + UDC_DESC_STATUS, UDC_DESC_BS_DMA_DONE | (st & (UDC_DESC_LAST | 0x7ff0000u)));
            if (st & UDC_DESC_LAST) {
                e.poll = false;
                e.status |= UDC_EP_STS_TDC;
                ep_int_ |= UDC_EP_INT_IN(hw);
                update_line();
                return;
            }
            e.cur = load32(d + UDC_DESC_NEXT);
        }
    }

    void count_packet(usb_transfer &t, uint32_t n) {
        t.packets++;
        if (!n) t.zero_length_packets++;
    }

    // Phases: 1 SETUP, 2 data, 3 status.
    bool control_step(usb_transfer &t) {
        const uint8_t type = t.setup[0], req = t.setup[1];
        const uint16_t value = uint16_t(t.setup[2] | t.setup[3] << 8);
        const uint16_t length = uint16_t(t.setup[6] | t.setup[7] << 8);
        const bool in = type & 0x80;
        if (phase_ == 1) {
            in_[0].ctrl &= ~UDC_EP_CTRL_STALL;   // a SETUP clears a control endpoint's stall
            out_[0].ctrl &= ~UDC_EP_CTRL_STALL;
            if (type == 0x00 && req == 5) {   // SET_ADDRESS: the controller's own
                bus_address_ = value & 0x7f;
                return finish(0);
            }
            if (type == 0x02 && (req == 1 || req == 3) && value == 0) {   // ENDPOINT_HALT: the controller's own
                const uint8_t ep = t.setup[4];
                const unsigned hw = route(ep);
                endpoint &e = ep & 0x80 ? in_[hw] : out_[hw];
                e.status |= req == 3 ? UDC_EP_STS_HALT_SET : UDC_EP_STS_HALT_CLEARED;
                ep_int_ |= ep & 0x80 ? UDC_EP_INT_IN(hw) : UDC_EP_INT_OUT(hw);
                update_line();
                return finish(0);
            }
            if ((type == 0x00 && req == 9) || (type == 0x01 && req == 11)) {
                if (req == 9) config_ = value & 0xf;
                else alt_ = value & 0xf, intf_ = t.setup[4] & 0xf;
                int_ |= req == 9 ? UDC_INT_SET_CFG : UDC_INT_SET_INTF;
                update_line();
                return finish(0);
            }
            const uint32_t sd = out_[0].setup_ptr;
            if (!in_dram(sd, UDC_DESC_SIZE)) return false;   // no SETUP descriptor yet: the host retries
            std::memcpy(reinterpret_cast<void *>(uintptr_t(sd + UDC_DESC_SETUP_DATA)), t.setup, 8);
            store32(sd + UDC_DESC_STATUS, UDC_DESC_BS_DMA_DONE | 8);
            out_[0].status = (out_[0].status & ~UDC_EP_STS_OUT_MASK) | UDC_EP_STS_OUT_SETUP;
            ep_int_ |= UDC_EP_INT_OUT(0);
            in_[0].in_off = 0;
            update_line();
            phase_ = length ? 2 : 3;
            return true;
        }
        if (phase_ == 2) {
            if (in) {
                uint32_t n = 0;
                const pkt r = in_packet(0, ep0_mps, t.in, &n);
                if (r == pkt::blocked) return false;
                if (r != pkt::ok) return finish(r == pkt::stall ? status_stall : status_babble);
                count_packet(t, n);
                if (n < ep0_mps || t.in.size() >= length) phase_ = 3;
                return true;
            }
            const uint32_t n = std::min<uint32_t>(ep0_mps, uint32_t(t.out.size()) - pos_);
            const pkt r = out_packet(0, t.out.data() + pos_, n);
            if (r == pkt::blocked) return false;
            if (r == pkt::stall) return finish(status_stall);
            count_packet(t, n);
            pos_ += n;
            if (pos_ >= t.out.size()) phase_ = 3;
            return true;
        }
        // Status stage: the opposite direction, no data.
        if (in) {
            const pkt r = out_packet(0, nullptr, 0);
            if (r == pkt::blocked) return false;
            return finish(r == pkt::stall ? status_stall : 0);
        }
        std::vector<uint8_t> none;
        uint32_t n = 0;
        const pkt r = in_packet(0, ep0_mps, none, &n);
        if (r == pkt::blocked) return false;
        return finish(r == pkt::stall ? status_stall : n ? status_babble : 0);
    }

    bool finish(int status) {
        serial_++;   // a pending time-out is for the transfer that ends here
        if (timeout_event_) cancel(timeout_event_);
        timeout_event_ = 0;
        usb_transfer t = std::move(queue_.front());
        queue_.pop_front();
        t.status = status;
        pcap_.complete(t, bus_address_);
        phase_ = 0;
        if (t.on_done) {
            t.on_done(t);
            // Its owner has had the data; the record keeps only what came of it, so that a
            // long exchange (a PC copying a whole card over the socket) does not pile up its
            // payloads in the model.
            std::vector<uint8_t>().swap(t.in);
            std::vector<uint8_t>().swap(t.out);
            t.on_done = nullptr;
        }
        done_.push_back(std::move(t));
        return true;
    }
    void finish() { finish(queue_.front().status); }

    endpoint in_[UDC_ENDPOINTS], out_[UDC_ENDPOINTS];
    uint32_t cfg_ = 0, ctrl_ = 0, int_ = 0, int_mask_ = 0, ep_int_ = 0, ep_int_mask_ = 0;
    uint32_t ep_cfg_[UDC_EP_CFG_COUNT] = {};
    uint32_t config_ = 0, intf_ = 0, alt_ = 0;
    bool plugged_ = false, was_connected_ = false, host_ = true;
    bool suspended_ = false, rx_stuck_ = false, hold_ = false, spurious_ = false, vbus_low_ = false;
    bool in_busy_fault_[UDC_ENDPOINTS] = {};
    unsigned carry_ = 0;
    event_id sof_event_ = 0, idle_event_ = 0;
    sim_time answer_after_ = 10 * ms;
    usb_speed want_speed_ = usb_speed::high;
    event_id step_event_ = 0, enum_event_ = 0, timeout_event_ = 0;
    uint64_t serial_ = 0;
    int phase_ = 0;
    uint32_t pos_ = 0;
    uint8_t bus_address_ = 0;
};

udc_model &udc() {
    static udc_model m;
    return m;
}

void queue(usb_transfer t) { udc().queue(std::move(t)); }

const char *const usb_usage =
    "usage: usb plug [high|full] [answer DURATION] | usb plug charger | usb unplug | usb capture FILE | "
    "usb serve SOCKET | usb suspend | usb resume";

std::string usb_action(const std::vector<std::string> &a, std::string &) {
    if (a.size() == 2 && a[0] == "plug" && a[1] == "charger") {
        udc().plug(usb_speed::high, false);
        return "";
    }
    if (a.size() >= 1 && a.size() <= 4 && a[0] == "plug") {
        size_t at = 1;
        usb_speed speed = usb_speed::high;
        if (at < a.size() && (a[at] == "high" || a[at] == "full")) speed = a[at++] == "high" ? usb_speed::high : usb_speed::full;
        uint64_t after = 10 * ms;
        if (at < a.size()) {
            if (a[at] != "answer") return "usb plug: the speed is high or full";
            if (at + 2 != a.size()) return usb_usage;
            if (!parse_duration(a[at + 1], &after)) return "usb plug: " + a[at + 1] + " is not a duration";
        }
        udc().plug(speed, true, after);
        return "";
    }
    if (a.size() == 1 && a[0] == "unplug") {
        udc().unplug();
        return "";
    }
    if (a.size() == 1 && (a[0] == "suspend" || a[0] == "resume")) {
        if (a[0] == "suspend")
            udc().suspend();
        else
            udc().resume();
        return "";
    }
    if (a.size() == 2 && a[0] == "serve") return udc_socket_open(a[1]) ? "" : "usb serve: cannot listen on " + a[1];
    if (a.size() == 2 && a[0] == "capture") return udc().pcap_.open(a[1]) ? "" : "usb capture: cannot create " + a[1];
    return usb_usage;
}

}  // namespace

void udc_host_plug(usb_speed speed) { udc().plug(speed); }
void udc_host_unplug() { udc().unplug(); }
bool udc_host_enumerated() { return udc().enumerated_; }
usb_speed udc_host_speed() { return udc().speed_; }

void udc_host_control(uint8_t request_type, uint8_t request, uint16_t value, uint16_t index, uint16_t length,
                      std::vector<uint8_t> out, usb_done_fn done) {
    usb_transfer t{usb_transfer::control};
    t.type = usb_transfer::control_type;
    t.on_done = std::move(done);
    t.ep = request_type & 0x80;
    const uint8_t s[8] = {request_type, request, uint8_t(value), uint8_t(value >> 8),
                          uint8_t(index), uint8_t(index >> 8), uint8_t(length), uint8_t(length >> 8)};
    std::memcpy(t.setup, s, 8);
    t.in_length = request_type & 0x80 ? length : 0;
    t.out = std::move(out);
    queue(std::move(t));
}

namespace {

// A data transfer on an endpoint (the direction's bit set or cleared as the kind says).
void queue_data(usb_transfer::kind_t kind, uint8_t type, uint8_t ep, std::vector<uint8_t> out, uint32_t in_length,
                bool zlp, usb_done_fn done) {
    usb_transfer t{kind};
    t.type = type;
    t.on_done = std::move(done);
    t.ep = kind == usb_transfer::bulk_in ? ep | 0x80 : ep & 0x7f;
    t.out = std::move(out);
    t.in_length = in_length;
    t.zlp = zlp;
    queue(std::move(t));
}

}  // namespace

void udc_host_bulk_out(std::vector<uint8_t> data, bool zlp, usb_done_fn done, uint8_t ep) {
    queue_data(usb_transfer::bulk_out, usb_transfer::bulk, ep, std::move(data), 0, zlp, std::move(done));
}

void udc_host_bulk_in(uint32_t length, usb_done_fn done, uint8_t ep) {
    queue_data(usb_transfer::bulk_in, usb_transfer::bulk, ep, {}, length, true, std::move(done));
}

void udc_host_interrupt_out(uint8_t ep, std::vector<uint8_t> data, usb_done_fn done) {
    queue_data(usb_transfer::bulk_out, usb_transfer::interrupt, ep, std::move(data), 0, false, std::move(done));
}

void udc_host_interrupt_in(uint8_t ep, uint32_t length, usb_done_fn done) {
    queue_data(usb_transfer::bulk_in, usb_transfer::interrupt, ep, {}, length, true, std::move(done));
}

void udc_host_iso_in(uint8_t ep, uint32_t packets, uint32_t max_packet, usb_done_fn done) {
    usb_transfer t{usb_transfer::bulk_in};
    t.type = usb_transfer::isochronous;
    t.on_done = std::move(done);
    t.ep = ep | 0x80;
    t.iso_packets = packets;
    t.in_length = max_packet;
    queue(std::move(t));
}

void udc_host_iso_out(uint8_t ep, std::vector<uint8_t> data, uint32_t max_packet, usb_done_fn done) {
    usb_transfer t{usb_transfer::bulk_out};
    t.type = usb_transfer::isochronous;
    t.on_done = std::move(done);
    t.ep = ep & 0x7f;
    t.iso_packets = max_packet ? uint32_t((data.size() + max_packet - 1) / max_packet) : 0;
    t.in_length = max_packet;
    t.out = std::move(data);
    queue(std::move(t));
}

void udc_host_halt(uint8_t ep, bool set, usb_done_fn done) { udc_host_control(0x02, set ? 3 : 1, 0, ep, 0, {}, std::move(done)); }
void udc_host_suspend() { udc().suspend(); }
void udc_host_bus_reset(bool enumerate) { udc().bus_reset(enumerate); }
void udc_fault_vbus_low(bool on) { udc().fault_vbus_low(on); }
void udc_host_resume() { udc().resume(); }
void udc_fault_in_desc_busy(unsigned hw_ep) { udc().fault_in_busy(hw_ep); }
void udc_fault_rx_fifo_stuck(bool on) { udc().fault_rx_stuck(on); }
void udc_fault_spurious_interrupt() { udc().fault_spurious(); }
void udc_fault_hold_interrupts(bool on) { udc().fault_hold(on); }
void udc_fault_sof_carry(unsigned uframe) { udc().fault_carry(uframe); }

const std::vector<usb_transfer> &udc_host_done() { return udc().done_; }
size_t udc_host_queued() { return udc().queue_.size(); }
void udc_host_drop_queued() { udc().drop_unstarted(); }
bool udc_host_capture(const std::string &path) { return udc().pcap_.open(path); }
void udc_host_capture_close() { udc().pcap_.close(); }
bool udc_host_serve(const std::string &socket_path) { return udc_socket_open(socket_path); }
void udc_host_serve_close() { udc_socket_close(); }

void udc_board_init(const board_config &) {
    udc().reset();
    udc().done_.clear();
    udc().queue_.clear();
    bus_map(UDC_BASE, UDC_WINDOW, &udc());
    action_register("usb", usb_usage + 7,
                    "plug the USB cable into a host (high speed unless full is given; the host answers the "
                    "connected device after 10 ms unless answer gives the delay) or into a charger (power "
                    "only: no host ever answers), unplug it, write what crosses the bus to a pcap file, or let a "
                    "host tool (zq-usbdl) drive the host on a socket, or suspend and resume the bus (a PC going to sleep and waking)",
                    usb_action);
}

void udc_board_reset() {
    udc().reset();
    udc().drive_vbus();
}

void udc_board_shutdown() {
    action_unregister("usb");
    udc_socket_close();
    bus_unmap(&udc());
    udc_host_unplug();
    udc().reset();
    udc().queue_.clear();
    udc().done_.clear();
    udc().pcap_.close();
    vic_set_line(UDC_LINE, false);
}

}  // namespace soc
