// The host link: frames over the debug channel and the packet layer above them. Any task may
// send; one task (the message receiver) receives. The two 1 ms handlers only wake tasks.
#include <string.h>

#include <arch/mmu.h>
#include <core/os.h>

#include "agent/link.h"
#include "core/byteorder.h"

namespace {

// ---- the channel ----

UW none_status() { return 0; }
UW none_read() { return 0; }
void none_write(UW) {}
UW none_counter() { return 0; }
UW none_rate() { return 0; }

const link_channel *g_ch;

const link_channel &ch() { return g_ch ? *g_ch : link_channel_none; }

// ---- layer 1 ----

constexpr UW frame_words_max = LINK_FRAME_WORDS(LINK_PAYLOAD_MAX);
constexpr UB head_marker[8] = {'D', 'E', 'P', '_', 'H', 'E', 'A', 'D'};
constexpr UB end_marker[8] = {'E', 'N', 'D', '_', 'D', 'A', 'T', 'A'};


struct frame_state {
    ID tx_sem;
    ID cyc;
    UW rx_limit;
    UW tx_limit;
    UW poll_ticks;
    UW calibrated;
    ID rx_waiter;
    ID tx_waiter;
    UW tx_words[frame_words_max];
    UB rx_bytes[frame_words_max * 4];
};
frame_state g_fr;

void calibrate() {
    for (int i = 0; i < 20; i++) {
        UW a = ch().counter();
        ch().status();
        UW b = ch().counter();
        if (b > a) {
            g_fr.poll_ticks = b - a;
            g_fr.calibrated = 1;
            return;
        }
    }
    g_fr.poll_ticks = 1;
    g_fr.calibrated = 1;
}

void frame_tick(VP_INT) {
    UW st = ch().status();
    if (g_fr.rx_waiter && (st & LINK_ST_RX)) {
        if (!g_fr.calibrated)
            calibrate();
        ID t = g_fr.rx_waiter;
        g_fr.rx_waiter = 0;
        iwup_tsk(t);
    }
    if (g_fr.tx_waiter && !(st & LINK_ST_TX)) {
        if (!g_fr.calibrated)
            calibrate();
        ID t = g_fr.tx_waiter;
        g_fr.tx_waiter = 0;
        iwup_tsk(t);
    }
}

// Waits until the channel has a word for us (rx) or took our last one (!rx). Polls while the
// wait stays under the limit, then sleeps until the 1 ms handler sees the channel ready.
void channel_wait(bool rx) {
    UW elapsed = 0;
    UW last = ch().counter();
    for (;;) {
        UW st = ch().status();
        if (rx ? (st & LINK_ST_RX) : !(st & LINK_ST_TX))
            return;
        UW now = ch().counter();
        elapsed += now >= last ? now - last : g_fr.poll_ticks;
        last = now;
        if (!g_fr.calibrated || elapsed >= (rx ? g_fr.rx_limit : g_fr.tx_limit)) {
            ID me = abs_get_tid();
            loc_cpu();
            if (rx)
                g_fr.rx_waiter = me;
            else
                g_fr.tx_waiter = me;
            unl_cpu();
            slp_tsk();
            elapsed = 0;
            last = ch().counter();
        }
    }
}

UW read_word() {
    channel_wait(true);
    return ch().read();
}

// ---- layer 2 ----

struct waiter_slot {
    UW state;   // bit 0 waiting, bit 1 attention arrived, bit 2 timed out
    ID task;
    int remaining;
    UW acked;
};

struct link_state {
    UW seq_tx;
    UW seq_rx;      // 0x100 until the first data packet: no 8-bit number matches it
    UW retries;
    int timeout;
    int step;
    waiter_slot w;
    UW busy;
    int last_error;
    ID ack_sem;
    ID send_sem;
    ID wait_sem;
    ID txbuf_sem;
    ID cyc;
    UB tx[LINK_PAYLOAD_MAX];
    UB rx[LINK_PAYLOAD_MAX];
};
link_state g_ln;

void link_tick(VP_INT) {
    waiter_slot &w = g_ln.w;
    if (!(w.state & 1))
        return;
    w.remaining -= g_ln.step;
    if (w.remaining <= 0) {
        w.state = (w.state & ~1u) | 4u;
        iwup_tsk(w.task);
    }
}

void pkt_header(UB *p, UB type, UB seq, UW word1, UW word2) {
    p[0] = type;
    p[1] = seq;
    p[2] = p[3] = 0;
    wr_le32(p + 4, word1);
    wr_le32(p + 8, word2);
}

// A control answer: a packet header alone, or with data behind it.
int send_ctl(UB type, UB seq, UW word1, UW word2, const UB *data = nullptr, UW n = 0) {
    static UB buf[LINK_PKT_HDR + LINK_MEMRD_STEP];
    if (n > LINK_MEMRD_STEP)
        n = LINK_MEMRD_STEP;
    abs_wai_sem(g_ln.txbuf_sem);
    pkt_header(buf, type, seq, word1, word2);
    if (n)
        memcpy(buf + LINK_PKT_HDR, data, n);
    int r = link_frame_send(buf, LINK_PKT_HDR + n);
    abs_sig_sem(g_ln.txbuf_sem);
    if (r != 0)
        g_ln.last_error = LINK_ESEND;
    return r;
}

bool zero_words(const UB *p) { return rd_le32(p + 4) == 0 && rd_le32(p + 8) == 0; }

// An acknowledgement: ends the wait of the sender of that data packet.
void take_ack(const UB *p) {
    loc_cpu();
    waiter_slot &w = g_ln.w;
    ID wake = 0;
    if ((w.state & 1) && p[1] == g_ln.seq_tx) {
        w.acked = 1;
        w.state &= ~1u;
        wake = w.task;
    }
    unl_cpu();
    if (wake)
        wup_tsk(wake);
}

void take_attention() {
    loc_cpu();
    waiter_slot &w = g_ln.w;
    ID wake = 0;
    w.state |= 2u;
    if (w.state & 1) {
        w.state &= ~1u;
        wake = w.task;
    }
    unl_cpu();
    if (wake)
        wup_tsk(wake);
}

bool is_ctl(const UB *p, UW n, UB type) { return n == LINK_PKT_HDR && p[0] == type && p[2] == 0 && p[3] == 0; }

// Memory write from the host: numbered blocks of data, each followed by its number byte.
void serve_memwr(UB seq, UW addr, UW total) {
    send_ctl(LINK_MEMWR_ANS, seq, 0, 0);
    UW expected = 1, prev = 0;
    for (;;) {
        int n = link_frame_receive(g_ln.rx, sizeof g_ln.rx, 1);
        if (n <= 0)
            continue;
        const UB *p = g_ln.rx;
        const UW un = static_cast<UW>(n);
        if (is_ctl(p, un, LINK_MEMWR) && p[1] == seq && expected == 1) {
            send_ctl(LINK_MEMWR_ANS, seq, 0, 0);
            continue;
        }
        if (is_ctl(p, un, LINK_ACK) && zero_words(p)) {
            take_ack(p);
            continue;
        }
        if (is_ctl(p, un, LINK_MEMWR_END))
            break;
        if (un < 2 || un - 1 > LINK_MEMWR_BLOCK)
            continue;
        const UW num = p[un - 1], len = un - 1;
        if (num == expected) {
            // Only memory of the map is written, and never more than the host announced.
            if (len > total || !agent_mem_ok(addr, len))
                break;
            memcpy(reinterpret_cast<void *>(addr), p, len);
            addr += len;
            total -= len;
            if (send_ctl(LINK_MEMWR_ACK, seq, 0, num) != 0)
                break;
            prev = num;
            expected = (num % 127) + 1;
        } else if (num == prev) {
            send_ctl(LINK_MEMWR_ACK, seq, 0, num);
        }
    }
    // The written range would go through the cache maintenance hooks here; both are empty in
    // this firmware.
}

// Memory read by the host: it asks for numbered blocks of up to 1,388 bytes.
void serve_memrd(UB seq, UW addr, UW total) {
    if (!agent_mem_ok(addr, total)) {
        send_ctl(LINK_MEMRD_ANS, seq, 0, 0);   // nothing outside the memory map is read
        return;
    }
    if (send_ctl(LINK_MEMRD_ANS, seq, total, addr) != 0)
        return;
    UW cur = 1;
    while (total) {
        int n = link_frame_receive(g_ln.rx, sizeof g_ln.rx, LINK_PKT_HDR);
        if (n <= 0)
            continue;
        const UB *p = g_ln.rx;
        if (p[0] == LINK_MEMRD_REQ) {
            UW cnt = rd_le32(p + 4), blk = rd_le32(p + 8);
            if (blk == (cur % 127) + 1) {
                UW step = total < LINK_MEMRD_STEP ? total : LINK_MEMRD_STEP;
                addr += step;
                total -= step;
                cur = blk;
                if (!total)
                    break;
            }
            if (blk != cur)
                continue;
            UW len = cnt;
            if (len > LINK_MEMRD_STEP)
                len = LINK_MEMRD_STEP;
            if (len > total)
                len = total;
            if (send_ctl(LINK_MEMRD_BLK, seq, len, blk, reinterpret_cast<const UB *>(addr), len) != 0)
                break;
        } else if (p[0] == LINK_MEMRD) {
            send_ctl(LINK_MEMRD_ANS, seq, total, addr);
        } else if (p[0] == LINK_ACK && zero_words(p)) {
            take_ack(p);
        } else {
            break;   // 0x0b or anything else ends the exchange
        }
    }
}

}  // namespace

extern "C" {

const link_channel link_channel_none = {none_status, none_read, none_write, none_counter, none_rate};

const link_channel *link_channel_get(void) { return &ch(); }
void link_channel_bind(const link_channel *c) { g_ch = c; }

int agent_mem_ok(UW addr, UW len) {
    const mem_map_t &m = mem_map_virtual;
    const mem_region *regions[] = {&m.fios_dma, &m.cached_heap, &m.noncached_heap, &m.ramdisk, &m.audio,
                                   &m.iq, &m.osd, &m.bits_fifo, &m.ucode, &m.dsp_bat, &m.dsp,
                                   &m.cached_heap2, &m.noncached_heap2};
    const uint64_t a = addr, e = static_cast<uint64_t>(addr) + len;
    for (const mem_region *r : regions)
        if (r->size && a >= r->start && e <= static_cast<uint64_t>(r->start) + r->size)
            return 1;
    if (m.rtos_size && a >= m.rtos_start && e <= m.rtos_end)
        return 1;
    return 0;
}

UW link_frame_encode(const UB *payload, UW n, UW *words, UW max_words) {
    const UW nw = LINK_FRAME_WORDS(n);
    if (n > 0xffff || nw > max_words)
        return 0;
    UB sum = 0;
    for (UW i = 0; i < n; i++)
        sum = static_cast<UB>(sum + payload[i]);
    UB hdr[4] = {static_cast<UB>(n >> 8), static_cast<UB>(n), sum, 0};
    hdr[3] = static_cast<UB>(hdr[0] + hdr[1] + hdr[2]);
    words[0] = rd_le32(head_marker);
    words[1] = rd_le32(head_marker + 4);
    words[2] = rd_le32(hdr);
    UB *body = reinterpret_cast<UB *>(words + 3);
    // The padding bytes keep whatever the buffer held; only the payload is copied.
    for (UW i = 0; i < n; i++)
        body[i] = payload[i];
    UW w = 3 + (n + 3) / 4;
    // Bytes were placed in memory order; each word goes out as the little-endian word of its bytes.
    for (UW i = 3; i < w; i++)
        words[i] = rd_le32(reinterpret_cast<UB *>(words + i));
    words[w] = rd_le32(end_marker);
    words[w + 1] = rd_le32(end_marker + 4);
    return nw;
}

int link_frame_init(void) {
    if (!g_fr.tx_sem) {
        ER_ID s = abs_cre_sem(1, 1);
        if (s > 0)
            g_fr.tx_sem = static_cast<ID>(s);
    }
    // Ticks of the counter in 0.75 ms.
    UW lim = ch().rate() / 1000 * 750 / 1000;
    g_fr.rx_limit = lim;
    g_fr.tx_limit = lim;
    if (!g_fr.cyc) {
        ER_ID c = abs_cre_cyc(1, 0, frame_tick, 1);
        if (c > 0)
            g_fr.cyc = static_cast<ID>(c);
    }
    return 0;
}

int link_frame_send(const UB *data, UW n) {
    if (!g_fr.tx_sem || abs_wai_sem(g_fr.tx_sem) != 0)
        return -1;
    UW nw = link_frame_encode(data, n, g_fr.tx_words, frame_words_max);
    for (UW i = 0; i < nw; i++) {
        channel_wait(false);
        ch().write(g_fr.tx_words[i]);
    }
    abs_sig_sem(g_fr.tx_sem);
    return nw ? 0 : -1;
}

int link_frame_receive(UB *buf, UW max, UW min) {
    if (max < min)
        return 0;
    const UW m0 = rd_le32(head_marker), m1 = rd_le32(head_marker + 4);
    for (;;) {
        int state = 0;
        UW len = 0;
        while (state < 3) {
            UW w = read_word();
            if (state == 0) {
                state = w == m0 ? 1 : 0;
            } else if (state == 1) {
                state = w == m1 ? 2 : (w == m0 ? 1 : 0);
            } else {
                UB h[4];
                wr_le32(h, w);
                if (static_cast<UB>(h[0] + h[1] + h[2]) == h[3]) {
                    len = (static_cast<UW>(h[0]) << 8) | h[1];
                    state = 3;
                    wr_le32(g_fr.rx_bytes, w);   // keep the header: the payload checksum is in it
                } else {
                    state = w == m0 ? 1 : 0;
                }
            }
        }
        UB h[4];
        memcpy(h, g_fr.rx_bytes, 4);
        const UW pad = (4 - (len & 3)) & 3;
        const UW words = (len + pad + 8) / 4;
        if (len + pad + 8 > sizeof g_fr.rx_bytes) {
            // Longer than any frame we take: read it away and search again.
            for (UW i = 0; i < words; i++)
                read_word();
            continue;
        }
        for (UW i = 0; i < words; i++)
            wr_le32(g_fr.rx_bytes + 4 * i, read_word());
        if (memcmp(g_fr.rx_bytes + len + pad, end_marker, 8) != 0)
            continue;
        UB sum = 0;
        for (UW i = 0; i < len; i++)
            sum = static_cast<UB>(sum + g_fr.rx_bytes[i]);
        if (sum != h[2])
            continue;
        if (len < min)
            return 0;
        UW c = len < max ? len : max;
        memcpy(buf, g_fr.rx_bytes, c);
        return static_cast<int>(c);
    }
}

int link_init(void) {
    link_frame_init();
    g_ln.retries = 5;
    g_ln.timeout = 10000;
    g_ln.step = 200;
    g_ln.seq_tx = 1;
    g_ln.seq_rx = 0x100;
    ID *sems[] = {&g_ln.ack_sem, &g_ln.send_sem, &g_ln.wait_sem, &g_ln.txbuf_sem};
    for (ID *s : sems) {
        if (*s)
            continue;
        ER_ID id = abs_cre_sem(1, 1);
        if (id <= 0)
            return -1;
        *s = static_cast<ID>(id);
    }
    if (!g_ln.cyc) {
        ER_ID c = abs_cre_cyc(1, 0, link_tick, 1);
        if (c <= 0)
            return -1;
        g_ln.cyc = static_cast<ID>(c);
    }
    return 0;
}

int link_last_error(void) { return g_ln.last_error; }

int link_send(const void *first, UW first_len, const void *second, UW second_len) {
    if ((first_len == 0 && second_len == 0) || (first_len && !first) || (second_len && !second) ||
        first_len + second_len > LINK_PAYLOAD_MAX - LINK_PKT_HDR || !g_ln.send_sem)
        return LINK_EARG;
    abs_wai_sem(g_ln.send_sem);
    g_ln.seq_tx = (g_ln.seq_tx + 1) & 0xff;
    const UB seq = static_cast<UB>(g_ln.seq_tx);
    pkt_header(g_ln.tx, LINK_DATA, seq, first_len + second_len, 0);
    if (first_len)
        memcpy(g_ln.tx + LINK_PKT_HDR, first, first_len);
    if (second_len)
        memcpy(g_ln.tx + LINK_PKT_HDR + first_len, second, second_len);
    int res = -1;
    const ID me = abs_get_tid();
    for (UW t = 0; t < g_ln.retries; t++) {
        abs_wai_sem(g_ln.wait_sem);
        loc_cpu();
        g_ln.w = waiter_slot{1, me, g_ln.timeout, 0};
        unl_cpu();
        if (link_frame_send(g_ln.tx, LINK_PKT_HDR + first_len + second_len) != 0) {
            g_ln.w.state = 0;
            abs_sig_sem(g_ln.wait_sem);
            break;
        }
        while (g_ln.w.state & 1)
            slp_tsk();
        const bool acked = g_ln.w.acked != 0;
        const bool attention = (g_ln.w.state & 2) != 0;
        g_ln.w.state = 0;
        abs_sig_sem(g_ln.wait_sem);
        if (acked) {
            res = 0;
            break;
        }
        if (attention)
            break;   // the host asked the sender to stop
    }
    // After the last time-out the packet is reported lost (-1), not sent.
    abs_sig_sem(g_ln.send_sem);
    return res;
}

int link_send_sync(const void *data, UW n) {
    if (n == 0 || !data || n > LINK_PAYLOAD_MAX - LINK_PKT_HDR || !g_ln.send_sem)
        return LINK_EARG;
    abs_wai_sem(g_ln.send_sem);
    g_ln.seq_tx = (g_ln.seq_tx + 1) & 0xff;
    const UB seq = static_cast<UB>(g_ln.seq_tx);
    pkt_header(g_ln.tx, LINK_DATA, seq, n, 0);
    memcpy(g_ln.tx + LINK_PKT_HDR, data, n);
    int res = -1;
    for (UW t = 0; t < g_ln.retries && res != 0; t++) {
        if (link_frame_send(g_ln.tx, LINK_PKT_HDR + n) != 0)
            break;
        // Read frames until an acknowledgement of this packet; anything else is dropped.
        for (int k = 0; k < 8; k++) {
            UB ack[LINK_PKT_HDR];
            int r = link_frame_receive(ack, sizeof ack, LINK_PKT_HDR);
            if (r == static_cast<int>(LINK_PKT_HDR) && ack[0] == LINK_ACK && ack[1] == seq) {
                res = 0;
                break;
            }
        }
    }
    abs_sig_sem(g_ln.send_sem);
    return res;
}

int link_receive(UB *header, UB *buf, UW max) {
    for (;;) {
        int n = link_frame_receive(g_ln.rx, sizeof g_ln.rx, LINK_PKT_HDR);
        if (n < static_cast<int>(LINK_PKT_HDR))
            continue;
        const UB *p = g_ln.rx;
        const UB seq = p[1];
        const UW w1 = rd_le32(p + 4), w2 = rd_le32(p + 8);
        switch (p[0]) {
        case LINK_DATA: {
            const UW len = w1;
            const bool fits = len > 0 && len <= max && len <= static_cast<UW>(n) - LINK_PKT_HDR;
            if (fits) {
                memcpy(header, p, LINK_PKT_HDR);
                memcpy(buf, p + LINK_PKT_HDR, len);
            }
            send_ctl(LINK_ACK, seq, 0, 0);
            if (fits && seq != g_ln.seq_rx) {
                g_ln.seq_rx = seq;
                return static_cast<int>(len);
            }
            break;   // a repeated packet: acknowledged again, not delivered
        }
        case LINK_ACK:
            take_ack(p);
            break;
        case LINK_PROBE:
            send_ctl(LINK_PROBE_ANS, seq, 0, 0);
            break;
        case LINK_ATTN:
            take_attention();
            break;
        case LINK_MEMWR:
            serve_memwr(seq, w2, w1);
            break;
        case LINK_MEMRD:
            serve_memrd(seq, w2, w1);
            break;
        default:
            break;
        }
    }
}

}  // extern "C"
