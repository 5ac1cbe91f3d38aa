// IR remote receiver driver. Widths are copied from the receiver's FIFO into a 512-entry ring
// and decoded from the read index; a width that starts no valid frame is dropped, so a stray
// width before a frame costs nothing but itself.
#include <string.h>

#include <core/print.h>
#include <zq4/io.h>
#include <zq4/regs/ir.h>

#include "peripheral/gpio.h"
#include "peripheral/ir.h"
#include "peripheral/irq.h"
#include "peripheral/peripheral.h"
#include "plock.h"

namespace {

// A decoder reads from the read index; it returns the number of widths its frame used and
// stores the code and the result (0 a code, 1 a repeat), or returns 0 when no frame starts there.
typedef UW (*ir_decoder)(UW *code, int *result);

struct ir_state {
    UB initialised;
    UW read;
    UW write;
    ir_decoder decoder;
    UW last_code;
    ID cyc;
    ir_callback cb[IR_CALLBACKS];
    UH ring[IR_RING];
};

ir_state ir;

bool in(UW v, UW lo, UW hi) { return v >= lo && v <= hi; }

// Widths waiting in the ring.
UW pending() { return (ir.write + IR_RING - ir.read) % IR_RING; }

// The width at absolute index i; 0 once i passes the last width received.
UH width(UW i)
{
    return (i + IR_RING - ir.read) % IR_RING < pending() ? ir.ring[i % IR_RING] : 0;
}

// Bytes of pairs (mark, space): 0 when both are in [lo, hi], 1 when the second is in
// [one_lo, one_hi]; most significant bit first. False when a pair fits neither.
bool pair_bytes(UW at, UW nbytes, UW lo, UW hi, UW one_lo, UW one_hi, UB *out)
{
    for (UW b = 0; b < nbytes; b++) {
        UB v = 0;
        for (UW bit = 0; bit < 8; bit++, at += 2) {
            const UW m = width(at), s = width(at + 1);
            if (!in(m, lo, hi))
                return false;
            if (in(s, one_lo, one_hi))
                v = static_cast<UB>(v << 1 | 1);
            else if (in(s, lo, hi))
                v = static_cast<UB>(v << 1);
            else
                return false;
        }
        out[b] = v;
    }
    return true;
}

UW decode_nec(UW *code, int *result)
{
    const UW r = ir.read;
    if (!in(width(r), 114, 122))
        return 0;
    const UW second = width(r + 1);
    if (in(second, 24, 32)) {
        *code = 0;
        *result = 1;
        return 2;
    }
    UB b[4];
    if (!in(second, 53, 62) || !pair_bytes(r + 2, 4, 2, 11, 16, 25, b))
        return 0;
    *code = UW(b[0]) << 24 | UW(b[1]) << 16 | UW(b[2]) << 8 | b[3];
    *result = 0;
    return 2 + 64;
}

UW decode_kaseikyo(UW *code, int *result)
{
    const UW r = ir.read;
    UB b[6];
    if (!in(width(r), 43, 49) || !in(width(r + 1), 19, 25) || !pair_bytes(r + 2, 6, 2, 8, 13, 19, b))
        return 0;
    *code = UW(b[2]) << 24 | UW(b[3]) << 16 | UW(b[4]) << 8 | b[5];
    *result = 0;
    return 2 + 96;
}

// A leader, then 7 and 5 bits, least significant first: a bit is 1 when its pair is
// (5-8, 13-17); a missing width ends the frame as a failure.
UW decode_sirc(UW *code, int *result)
{
    const UW r = ir.read;
    if (!in(width(r), 29, 32))
        return 0;
    UW field[2] = {0, 0};
    constexpr UW bits[2] = {7, 5};
    UW at = r + 1;
    for (UW f = 0; f < 2; f++) {
        for (UW i = 0; i < bits[f]; i++, at += 2) {
            const UW a = width(at), b = width(at + 1);
            if (a == 0 || b == 0)
                return 0;
            if (in(a, 5, 8) && in(b, 13, 17))
                field[f] |= 1u << i;
        }
    }
    *code = field[1] << 16 | field[0];
    *result = 0;
    return at - r;
}

// RC-5: after the idle gap, the second half of the first start bit and the first half of the
// second (both short). Then bi-phase bits: a short width is one half bit, a long one two;
// a 1 is a space then a mark, a 0 a mark then a space, so a bit takes the level of its second
// half. The second start bit and the toggle bit are read and dropped; then 5 address bits and
// 6 command bits, most significant first. A trailing space merges with the idle line: a frame
// may end one half early.
UW decode_rc5(UW *code, int *result)
{
    const UW r = ir.read;
    if (width(r) <= 30 || !in(width(r + 1), 9, 13) || !in(width(r + 2), 9, 13))
        return 0;
    constexpr UW HALVES = 2 * 13 - 1;   // rest of the second start bit, toggle, 5 + 6 bits
    UB half[HALVES + 1];
    UW n = 0, at = r + 3;
    UB level = 1;   // the second start bit's second half is a mark
    while (n < HALVES) {
        const UW w = width(at);
        UW count;
        if (in(w, 9, 13))
            count = 1;
        else if (in(w, 21, 24))
            count = 2;
        else if (n == HALVES - 1 && level == 0)
            break;   // the last half, a space, merged with the idle line
        else
            return 0;
        at++;
        for (UW i = 0; i < count && n <= HALVES; i++)
            half[n++] = level;
        level ^= 1;
    }
    if (n < HALVES)
        half[n++] = 0;
    // half[0] is the second start bit's second half; bit k (0 toggle) is half[2k+1], half[2k+2].
    UW address = 0, command = 0;
    for (UW k = 1; k <= 11; k++) {
        const UW v = half[2 * k + 2];
        if (half[2 * k + 1] == v)
            return 0;   // no transition in the middle of the bit
        if (k <= 5)
            address = address << 1 | v;
        else
            command = command << 1 | v;
    }
    if (half[1] == half[2])
        return 0;
    *code = address << 16 | command;
    *result = 0;
    return at - r;
}

ir_decoder decoder_of(UW protocol)
{
    switch (protocol) {
    case IR_PROTO_NEC: return decode_nec;
    case IR_PROTO_KASEIKYO: return decode_kaseikyo;
    case IR_PROTO_SIRC: return decode_sirc;
    case IR_PROTO_RC5: return decode_rc5;
    default: return nullptr;
    }
}

bool ready(const char *)
{
    if (ir.initialised)
        return true;
    log_printf("IR is not initialized!");
    return false;
}

void receiver_on()
{
    writel(IR_BASE + IR_CTRL, IR_CTRL_RESET);
    writel(IR_BASE + IR_CTRL, IR_CTRL_ENABLE);
}

void ir_cyclic(VP_INT) { ir_irq_handler(nullptr); }

}  // namespace

extern "C" UH ir_ring_get(UW index)
{
    index %= IR_RING;
    return index == ir.write ? 0 : ir.ring[index];
}

extern "C" int ir_ring_skip(UW n)
{
    for (UW i = 0; i < n; i++)
        if (ir_ring_next() != 0)
            return -1;
    return 0;
}

extern "C" int ir_ring_next(void)
{
    if (ir.read == ir.write)
        return -1;
    ir.read = (ir.read + 1) % IR_RING;
    return 0;
}

extern "C" void ir_irq_handler(void *)
{
    peri::plock lk = peri::plock_enter();
    irq_ack(IR_LINE);
    if (readl(IR_BASE + IR_CTRL) & IR_CTRL_OVERFLOW) {
        for (UW n = readl(IR_BASE + IR_COUNT); n > 0; n--)
            (void)readl(IR_BASE + IR_DATA);
        writel(IR_BASE + IR_CTRL, IR_CTRL_ENABLE | IR_CTRL_CLEAR);
        peri::plock_leave(lk);
        return;
    }
    for (UW n = readl(IR_BASE + IR_COUNT); n > 0; n--) {
        ir.ring[ir.write] = static_cast<UH>(readl(IR_BASE + IR_DATA));
        ir.write = (ir.write + 1) % IR_RING;
        if (ir.write == ir.read)   // full: the oldest width goes
            ir.read = (ir.read + 1) % IR_RING;
    }
    writel(IR_BASE + IR_CTRL, IR_CTRL_ENABLE | IR_CTRL_CLEAR);
    while (pending() > 0 && ir.decoder != nullptr) {
        UW code = 0;
        int result = 0;
        const UW used = ir.decoder(&code, &result);
        if (used == 0 || used > pending()) {
            ir.last_code = IR_CODE_FAILED;
            if (ir_ring_next() != 0)
                break;
            continue;
        }
        ir.read = (ir.read + used) % IR_RING;
        ir.last_code = code;
        for (ir_callback fn : ir.cb)
            if (fn != nullptr)
                fn(code);
    }
    peri::plock_leave(lk);
}

extern "C" int ir_init(void)
{
    gpio_config_pin(IR_PIN, GPIO_FUNC_HW);
    const ID cyc = ir.cyc;
    memset(&ir, 0, sizeof ir);
    ir.decoder = decode_nec;
    writel(IR_BASE + IR_CTRL, IR_CTRL_RESET);
    irq_config_type(IR_LINE, IRQ_TYPE_HIGH);
    if (irq_request(IR_LINE, IRQ_FLAG_MASK_RUN | IRQ_FLAG_OPTION, ir_irq_handler, nullptr) != 0)
        return -1;
    writel(IR_BASE + IR_CTRL, IR_CTRL_ENABLE);
    if (cyc > 0) {
        ir.cyc = cyc;   // a second start keeps the poll it made the first time
    } else {
        const T_CCYC ccyc = {TA_HLNG | TA_STA, 0, reinterpret_cast<FP>(ir_cyclic), IR_POLL_MS, 0};
        const ER_ID c = acre_cyc(&ccyc);
        if (c <= 0)
            return -1;
        ir.cyc = static_cast<ID>(c);
    }
    irq_enable(IR_LINE, ir_irq_handler);
    ir.initialised = 1;
    return 0;
}

extern "C" int ir_set_protocol(UW code)
{
    peri::plock lk = peri::plock_enter();
    memset(ir.ring, 0, sizeof ir.ring);
    ir.read = ir.write = 0;
    const ir_decoder d = decoder_of(code);
    if (d != nullptr)
        ir.decoder = d;
    peri::plock_leave(lk);
    return d != nullptr ? 0 : -1;
}

extern "C" int ir_enable(void)
{
    if (!ready("ir_enable"))
        return -1;
    receiver_on();
    return irq_enable(IR_LINE, ir_irq_handler);
}

extern "C" int ir_disable(void)
{
    if (!ready("ir_disable"))
        return -1;
    return irq_disable(IR_LINE, ir_irq_handler);
}

extern "C" int ir_add_callback(ir_callback fn)
{
    if (!ready("ir_add_callback") || fn == nullptr)
        return -1;
    int r = -1;
    peri::plock lk = peri::plock_enter();
    for (ir_callback &slot : ir.cb)
        if (slot == nullptr) {
            slot = fn;
            r = 0;
            break;
        }
    peri::plock_leave(lk);
    return r;
}

extern "C" int ir_del_callback(ir_callback fn)
{
    if (!ready("ir_del_callback"))
        return -1;
    peri::plock lk = peri::plock_enter();
    for (ir_callback &slot : ir.cb)
        if (slot == fn)
            slot = nullptr;
    peri::plock_leave(lk);
    return 0;
}

extern "C" UW ir_last_code(void) { return ir.last_code; }
