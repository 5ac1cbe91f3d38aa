// The kit's transfer channels: USBSendWait and USBRecvWait carry a transfer of any length in
// chunks the controller driver takes at once (up to 32 units on the bulk IN record), wait for
// each chunk's completion event, and end on done, time-out, cancel or disconnection.
#include <cstring>

#include "kit_internal.h"

namespace usbkit {
namespace {

constexpr uint32_t op_flush = 2, op_stall = 3, op_clear_stall = 4;
constexpr uint32_t bulk_in_units = 32;
constexpr uint32_t out_chunk = 16384;                // the bounce buffer: 32 packets of 512 bytes
constexpr uint32_t single_chunk = 0xffffu & ~511u;   // one descriptor's byte count
constexpr uint32_t iso_packets = 16;
// A waiting transfer looks at the cable this often.
constexpr TMO wait_slice_ms = 20;
constexpr uint32_t mode_iso = 2;

alignas(32) uint8_t bounce[USBKIT_CHANNELS][out_chunk];

bool channel_exists(uint32_t c) { return c < USBKIT_CHANNELS && c != 4; }

uint32_t chunk_limit(uint32_t rec, bool in) {
    if (!in) {
        uint32_t mps = k.udc->get_max_packet(rec);
        if (!mps) mps = 64;
        uint32_t unit = 0, second = 0;
        k.udc->get_large_units(&unit, &second);
        const uint32_t n = rec == 2 && !unit ? 32 * mps : mps;
        return n < out_chunk ? n : out_chunk;
    }
    if (rec == 3) {
        uint32_t unit = 0, second = 0;
        k.udc->get_large_units(&unit, &second);
        if (!unit) unit = k.udc->get_max_packet(rec);
        if (!unit) unit = 512;
        return bulk_in_units * unit;
    }
    if (rec == 7 && k.udc->class_mode() == mode_iso) {
        const uint32_t mps = k.udc->get_max_packet(rec);
        return iso_packets * (mps ? mps : 64);
    }
    return single_chunk;
}

void flush_channel(channel_t &c) {
    k.udc->ep_ctrl(c.rec, op_flush);
    k.udc->clear_isr_flag(c.rec);
}

// Waits for the chunk in flight; 0 when it completed, else the status that ends the transfer.
uint8_t wait_chunk(uint32_t channel, const usbkit_xfer *x, uint32_t *waited_ms) {
    channel_t &c = k.ch[channel];
    for (;;) {
        if (c.done) return 0;
        if (c.end_status) return c.end_status;
        if (!k.udc->vbus_present()) return USBKIT_ST_DISCONNECTED;
        if ((x->flags & USBKIT_XF_TIMEOUT) && *waited_ms >= x->timeout_ms) return USBKIT_ST_TIMEOUT;
        TMO slice = wait_slice_ms;
        if ((x->flags & USBKIT_XF_TIMEOUT) && x->timeout_ms - *waited_ms < uint32_t(slice))
            slice = TMO(x->timeout_ms - *waited_ms);
        FLGPTN got = 0;
        const ER er = twai_flg(k.xfer_flag, 1u << channel, TWF_ORW, &got, slice);
        clr_flg(k.xfer_flag, ~(1u << channel));
        if (er == E_TMOUT) *waited_ms += uint32_t(slice);
        else if (er != E_OK) return USBKIT_ST_FAILED;
    }
}

int run(usbkit_xfer *x, bool in) {
    if (!x || !channel_exists(x->channel) || !k.inited || !k.udc) return -1;
    if (!x->buffer && x->length) return -1;
    if (x->channel <= USBKIT_CH_CTRL_IN && control_owned()) return control_stage(x, in);
    const int rec = channel_record(x->channel);
    if (rec < 0 || (in != ((rec & 1) != 0))) return -1;
    channel_t &c = k.ch[x->channel];
    if (c.busy) return -1;
    c = channel_t{};
    c.busy = true;
    // A class driver's task terminated while it waited here leaves the channel free.
    struct release_on_exit {
        channel_t &c;
        ~release_on_exit() { c.busy = false; }
    } release{c};
    c.in = in;
    c.rec = uint32_t(rec);
    uint8_t status = USBKIT_ST_DONE;
    uint32_t moved = 0, waited = 0;
    uint8_t *buf = static_cast<uint8_t *>(x->buffer);
    const uint32_t limit = chunk_limit(c.rec, in);
    if (!k.class_running && x->channel > 1) {
        status = USBKIT_ST_DISCONNECTED;
    } else if (x->length == 0 && !(x->flags & USBKIT_XF_ZLP)) {
        status = USBKIT_ST_DONE;
    } else {
        bool first = true;
        while (first || moved < x->length) {
            first = false;
            const uint32_t rest = x->length - moved;
            const uint32_t n = rest < limit ? rest : limit;
            c.done = false;
            clr_flg(k.xfer_flag, ~(1u << x->channel));
            if (in) {
                const int r = k.udc->tx(c.rec, buf + moved, n);
                if (r < 0) {
                    status = USBKIT_ST_FAILED;
                    break;
                }
                c.deferred = r == 0;
                for (;;) {
                    const uint8_t e = wait_chunk(x->channel, x, &waited);
                    if (e) {
                        status = e;
                        break;
                    }
                    if (!c.deferred) break;
                    // The driver owed this chunk: its completion says the endpoint is free now.
                    c.done = false;
                    const int again = k.udc->tx(c.rec, buf + moved, n);
                    if (again < 0) {
                        status = USBKIT_ST_FAILED;
                        break;
                    }
                    c.deferred = again == 0;
                }
                if (status != USBKIT_ST_DONE) break;
                moved += n;
                if (n == 0) break;
            } else {
                const uint32_t want = n ? n : 1;
                k.udc->rx(c.rec, bounce[x->channel], want);
                const uint8_t e = wait_chunk(x->channel, x, &waited);
                if (e) {
                    status = e;
                    break;
                }
                uint32_t got = k.udc->rx_count(c.rec);
                const uint32_t mps = k.udc->get_max_packet(c.rec) ? k.udc->get_max_packet(c.rec) : 64;
                const bool short_packet = got < want || got % mps != 0;
                if (got > n) got = n;
                memcpy(buf + moved, bounce[x->channel], got);
                moved += got;
                if (short_packet || got == 0) break;
            }
        }
        if (status != USBKIT_ST_DONE) flush_channel(c);
    }
    if (x->status) *x->status = status;
    if (x->actual) *x->actual = moved;
    c.busy = false;
    return 0;
}

}  // namespace

int channel_record(uint32_t channel) {
    if (!channel_exists(channel)) return -1;
    if (channel == 3 && k.udc && k.udc->class_mode() == mode_iso) return 7;
    return int(channel);
}

void channel_event(uint32_t rec) {
    if (k.udc) k.udc->clear_isr_flag(rec);
    for (uint32_t ch = 0; ch < USBKIT_CHANNELS; ch++) {
        channel_t &c = k.ch[ch];
        if (!c.busy || c.rec != rec) continue;
        c.done = true;
        set_flg(k.xfer_flag, 1u << ch);
    }
}

void end_all_channels(uint8_t status) {
    for (uint32_t ch = 0; ch < USBKIT_CHANNELS; ch++) {
        channel_t &c = k.ch[ch];
        if (!c.busy) continue;
        c.end_status = status;
        if (k.xfer_flag > 0) set_flg(k.xfer_flag, 1u << ch);
    }
}

void channels_reset() {
    for (auto &c : k.ch)
        if (!c.busy) c = channel_t{};
}

}  // namespace usbkit

using namespace usbkit;

extern "C" int USBSendWait(usbkit_xfer *x) { return run(x, true); }
extern "C" int USBRecvWait(usbkit_xfer *x) { return run(x, false); }

extern "C" int usbkit_channel_cancel(uint32_t channel)
{
    if (!channel_exists(channel) || !k.inited) return -1;
    channel_t &c = k.ch[channel];
    if (c.busy) {
        c.end_status = USBKIT_ST_CANCELLED;
        set_flg(k.xfer_flag, 1u << channel);
    }
    return 0;
}

extern "C" int usbkit_channel_stall(uint32_t channel, int on)
{
    const int rec = channel_record(channel);
    if (rec < 0 || !k.udc) return -1;
    k.udc->ep_ctrl(uint32_t(rec), on ? op_stall : op_clear_stall);
    return 0;
}

// ---- still-image class pipes: the bulk pair and the interrupt IN endpoint ----
extern "C" int usbkit_pipe_transfer(uint32_t pipe, void *buf, uint32_t len, uint8_t *status, uint32_t *actual)
{
    static const uint8_t channel_of[3] = {USBKIT_CH_BULK_OUT, USBKIT_CH_BULK_IN, USBKIT_CH_IN2};
    if (pipe > USBKIT_PIPE_INTR_IN) return -1;
    uint8_t st = 0;
    uint32_t got = 0;
    usbkit_xfer x{channel_of[pipe], buf, len, {0, 0}, &st, &got, uint16_t(len ? 0 : USBKIT_XF_ZLP), 0};
    const int r = pipe == USBKIT_PIPE_BULK_OUT ? USBRecvWait(&x) : USBSendWait(&x);
    if (r < 0) return -1;
    if (pipe == USBKIT_PIPE_BULK_OUT && st == USBKIT_ST_DONE && (got < len || got == 0)) st |= USBKIT_ST_SHORT;
    if (status) *status = st;
    if (actual) *actual = got;
    return 0;
}

extern "C" int usbkit_pipe_abort(uint32_t pipe)
{
    static const uint8_t channel_of[3] = {USBKIT_CH_BULK_OUT, USBKIT_CH_BULK_IN, USBKIT_CH_IN2};
    return pipe > USBKIT_PIPE_INTR_IN ? -1 : usbkit_channel_cancel(channel_of[pipe]);
}

extern "C" int usbkit_pipe_halt(uint32_t pipe, int on)
{
    static const uint8_t channel_of[3] = {USBKIT_CH_BULK_OUT, USBKIT_CH_BULK_IN, USBKIT_CH_IN2};
    return pipe > USBKIT_PIPE_INTR_IN ? -1 : usbkit_channel_stall(channel_of[pipe], on);
}
