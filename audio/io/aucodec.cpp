// The codec control layer: installed codec records, register access over the chosen bus, the
// write queue of the power-on beep, and the dispatchers over every installed codec.
#include <string.h>

#include <core/heap.h>
#include <core/print.h>
#include <peripheral/idc.h>
#include <peripheral/spi.h>

#include "audio/au_hw.h"
#include "audio/au_os.h"
#include "audio/aucodec.h"

// Counts the writes that met a full queue, once per write however long it waited.
UW aucodec_queue_waits;

namespace {

// A record is in use when its index is 0 or more. Zeroed memory would therefore look installed,
// which is why aucodec_reset must run before anything else here.
aucodec codecs[AUCODEC_MAX];
aucodec_qentry queue[AUCODEC_QUEUE];
ID queue_mtx;
// While set, writes are queued instead of sent to the chip. It is volatile because waiting writers
// poll it while another task clears it.
volatile int beep_holds;
constexpr UB FREE = 0xff;
constexpr UW mclk_ratio[9] = {128, 256, 384, 512, 768, 1024, 1152, 1536, 2304};

// Bus access by bus type.
int bus_write(aucodec *c, UW reg, UW value)
{
    int r;
    // I2C sends one byte per register, the low byte of the value.
    if (c->bus_type == AUCODEC_BUS_I2C) {
        const UB v = UB(value);
        r = idc_write(c->i2c_bus, 2, c->i2c_addr, reg, &v, 1);
    } else {
        UH frames[2];
        UW n;
        // With one frame per access, register and value share 16 bits: register 0x12 with value
        // 0x34 goes out as 0x1234. Otherwise they travel as two frames.
        if (c->spi_frame == 1) {
            frames[0] = UH(reg << 8 | (value & 0xff));
            n = 1;
        } else {
            frames[0] = UH(reg);
            frames[1] = UH(value);
            n = 2;
        }
        r = spi_write(0, c->spi_slave, frames, n);
    }
    if (r != 0) {
        c->bus_errors++;
        log_printf_color(COLOR_RED, "aucodec: codec %d register 0x%x write failed (%d)", int(c->index), unsigned(reg), r);
        return -1;
    }
    // The register copy follows the chip only after a successful write. It may be absent, and
    // registers beyond its size are written without being recorded.
    if (c->regs && reg < c->reg_count)
        c->regs[reg] = UH(value);
    return 0;
}

int bus_read(aucodec *c, UW reg)
{
    if (c->bus_type == AUCODEC_BUS_I2C) {
        UB v = 0;
        const int r = idc_read(c->i2c_bus, 2, c->i2c_addr, reg, &v, 1);
        if (r != 0) {
            c->bus_errors++;
            log_printf_color(COLOR_RED, "aucodec: codec %d register 0x%x read failed (%d)", int(c->index), unsigned(reg), r);
            return -1;
        }
        return v;
    }
    // The second frame is a filler that clocks the answer in. With single frames the address sits
    // in the high byte and the reply arrives in the same frame.
    UH out[2] = {UH(c->spi_frame == 1 ? reg << 8 : reg), 0}, in[2] = {0, 0};
    if (spi_write_read(0, c->spi_slave, out, in, c->spi_frame == 1 ? 1 : 2, c->spi_frame == 1 ? 1 : 2) != 0) {
        c->bus_errors++;
        return -1;
    }
    return c->spi_frame == 1 ? in[0] : in[1];
}

aucodec *first_installed()
{
    for (aucodec &c : codecs)
        if (c.index >= 0)
            return &c;
    return nullptr;
}

void queue_lock()
{
    // Does nothing until aucodec_queue_reset has created the mutex.
    if (queue_mtx > 0)
        audio_loc_mtx(queue_mtx);
}
void queue_unlock()
{
    if (queue_mtx > 0)
        audio_unl_mtx(queue_mtx);
}

// Under the queue lock: the first free entry, or -1.
int queue_put(aucodec *c, UW reg, UW value)
{
    for (UW i = 0; i < AUCODEC_QUEUE; i++)
        if (queue[i].slot == FREE) {
            queue[i] = aucodec_qentry{UB(i), c, UH(reg), UH(value)};
            return 0;
        }
    return -1;
}

}  // namespace

extern "C" void aucodec_reset(void)
{
    memset(codecs, 0, sizeof codecs);
    // Must follow the memset, which leaves every index at 0, a valid installed index.
    for (aucodec &c : codecs)
        c.index = -1;
    beep_holds = 0;
}

extern "C" void aucodec_queue_reset(void)
{
    // Static entries start with slot 0, which counts as taken, so this has to run before the first
    // codec write; otherwise the queue looks full of entries without a codec.
    for (aucodec_qentry &e : queue)
        e = aucodec_qentry{FREE, nullptr, 0, 0};
    // The mutex is created once and kept over later resets.
    if (queue_mtx <= 0)
        queue_mtx = audio_cre_mtx();
    aucodec_queue_waits = 0;
}

// Takes the first free record and returns its index, or -1 when all are in use. The caller fills
// in the bus settings and operations afterwards, as the record has just been cleared.
extern "C" int aucodec_install(aucodec **out, UW reg_count)
{
    for (UW i = 0; i < AUCODEC_MAX; i++) {
        aucodec &c = codecs[i];
        if (c.index >= 0)
            continue;
        memset(&c, 0, sizeof c);
        c.index = B(i);
        c.lock = H(audio_cre_mtx());
        c.reg_count = UB(reg_count);
        VP blk = nullptr;
        const ID pool = mpl_get_id(MPL_IDX_NCACHED);
        // The two spare bytes leave room for rounding up to an even address: a block at 0x1001 is
        // used from 0x1002. A failed allocation does not fail the install; the codec then works
        // without a register copy.
        if (pool <= 0 || pget_mpl(pool, reg_count * 2 + 2, &blk) != E_OK || !blk) {
            log_printf("AUCODEC: allocate codec regs mem error ......");
        } else {
            c.regs = reinterpret_cast<UH *>((reinterpret_cast<uintptr_t>(blk) + 1) & ~uintptr_t(1));
            memset(c.regs, 0, reg_count * 2);
        }
        if (out)
            *out = &c;
        return int(i);
    }
    log_printf("Too many CODEC to install");
    return -1;
}

extern "C" void aucodec_uninstall(aucodec *c)
{
    if (!c || c->index < 0)
        return;
    const ID pool = mpl_get_id(MPL_IDX_NCACHED);
    if (c->regs && pool > 0)
        rel_mpl(pool, c->regs);
    c->regs = nullptr;
    c->index = -1;
}

extern "C" aucodec *aucodec_get(UW index) { return index < AUCODEC_MAX && codecs[index].index >= 0 ? &codecs[index] : nullptr; }

extern "C" int aucodec_spi_setup(aucodec *c)
{
    if (c->bus_type != AUCODEC_BUS_SPI) {
        log_printf("WARNING: Control IF of the CODEC is not SPI !!");
        return -1;
    }
    spi_config(0, c->spi_slave, c->spi_mode, c->spi_bits, c->spi_baud);
    return 0;
}

extern "C" int aucodec_i2c_setup(UW index, UW, UW, UW)
{
    // The IDC driver sets up its controller and pins itself at start-up; there is nothing to
    // program per device.
    return aucodec_get(index) ? 0 : -1;
}

// A codec without a mutex counts as locked, so callers need no special case for it.
extern "C" int aucodec_lock(aucodec *c) { return c->lock > 0 ? (loc_mtx(c->lock) == E_OK ? 0 : -1) : 0; }
extern "C" void aucodec_unlock(aucodec *c)
{
    if (c->lock > 0)
        unl_mtx(c->lock);
}

extern "C" void aucodec_beep_hold(int on) { beep_holds = on ? 1 : 0; }
extern "C" int aucodec_beep_held(void) { return beep_holds; }

namespace {

// Queues the write, waiting for room while the queue is full. With `direct_when_free` a write
// that finds the beep gone flushes what is queued and goes to the chip, so that the chip sees
// the writes in the order they were made.
int wait_and_queue(aucodec *c, UW reg, UW value, bool direct_when_free)
{
    for (UW waited = 0;; waited++) {
        // Tested again in every round, so a writer stuck behind a full queue goes on as soon as
        // the beep ends. The flush comes first to keep older writes ahead of this one, and a
        // failure of either gives -1.
        if (direct_when_free && !beep_holds) {
            const int f = aucodec_flush_queue();
            return bus_write(c, reg, value) != 0 || f != 0 ? -1 : 0;
        }
        queue_lock();
        const int r = queue_put(c, reg, value);
        queue_unlock();
        if (r == 0)
            return 0;
        if (waited == 0) {
            log_printf_color(COLOR_RED, " aucodec cm queue is full");
            aucodec_queue_waits++;
        }
        // Outside a task the delay below is not allowed, so a full queue is refused at once there
        // instead of after AUCODEC_QUEUE_WAIT_MS rounds.
        if (waited >= AUCODEC_QUEUE_WAIT_MS || sns_ctx()) {
            log_printf_color(COLOR_RED, "aucodec: register 0x%x write refused, the queue stayed full", unsigned(reg));
            return -1;
        }
        dly_tsk(1);
    }
}

}  // namespace

// Queues even when no beep is held; the value then stays queued until a flush or a later
// aucodec_write.
extern "C" int aucodec_queue_write(aucodec *c, UW reg, UW value) { return wait_and_queue(c, reg, value, false); }

extern "C" int aucodec_write(aucodec *c, UW reg, UW value)
{
    // A non-empty queue also forces the longer path, since a direct write would overtake the
    // entries still waiting.
    if (beep_holds || aucodec_queue_count() != 0)
        return wait_and_queue(c, reg, value, true);
    return bus_write(c, reg, value);
}

// The queue lock is held across the bus writes, so no entry can be added meanwhile. A failed write
// is not queued again: it is dropped, the rest still go out, and the result is -1.
extern "C" int aucodec_flush_queue(void)
{
    int ret = 0;
    queue_lock();
    for (aucodec_qentry &e : queue) {
        if (e.slot == FREE)
            continue;
        const aucodec_qentry q = e;
        // The entry is copied and freed first, so if a beep has taken hold since, there is room to
        // put it back.
        e.slot = FREE;
        if (!beep_holds) {
            if (bus_write(q.codec, q.reg, q.value) != 0)
                ret = -1;
        } else {
            queue_put(q.codec, q.reg, q.value);
        }
    }
    queue_unlock();
    return ret;
}

extern "C" UW aucodec_queue_count(void)
{
    UW n = 0;
    for (const aucodec_qentry &e : queue)
        n += e.slot != FREE;
    return n;
}

extern "C" int aucodec_read(aucodec *c, UW reg) { return bus_read(c, reg); }

extern "C" int aucodec_reg_read(const aucodec_reg_req *r)
{
    aucodec *c = aucodec_get(r->index);
    if (!c || !c->ops.read)
        return -1;
    // Goes through the codec's own read operation, so a driver can do more than the plain bus
    // access of aucodec_read.
    const int v = c->ops.read(c, r->reg);
    if (v < 0)
        return -1;
    // The destination is optional for a read, whereas aucodec_reg_write needs the pointer for its
    // value.
    if (r->value)
        *r->value = UW(v);
    return 0;
}

extern "C" int aucodec_reg_write(const aucodec_reg_req *r)
{
    aucodec *c = aucodec_get(r->index);
    if (!c || !c->ops.write || !r->value)
        return -1;
    return c->ops.write(c, r->reg, *r->value);
}

// Values from `reg` on in one I2C transfer (the chip's sub-address increments); the low byte of
// each value is written. -1 for a codec that is not installed or not on I2C, or a transfer the
// chip did not acknowledge.
extern "C" int aucodec_burst_write(const aucodec_reg_req *r, UW reg, const UH *values, UW count)
{
    aucodec *c = r ? aucodec_get(r->index) : nullptr;
    // The count limit protects the fixed array below, and an empty transfer is refused.
    if (!c || c->bus_type != AUCODEC_BUS_I2C || !values || count == 0 || count > AUCODEC_BURST_MAX)
        return -1;
    UB bytes[AUCODEC_BURST_MAX];
    for (UW i = 0; i < count; i++)
        bytes[i] = UB(values[i]);
    if (aucodec_lock(c) != 0)
        return -1;
    const int rc = idc_write_burst(c->i2c_bus, 2, c->i2c_addr, reg, bytes, count);
    if (rc == 0) {
        // The copy is updated after the whole transfer succeeded; registers beyond its size are
        // skipped.
        for (UW i = 0; i < count; i++)
            if (c->regs && reg + i < c->reg_count)
                c->regs[reg + i] = bytes[i];
    } else {
        c->bus_errors++;
    }
    aucodec_unlock(c);
    return rc == 0 ? 0 : -1;
}

// ---- dispatchers ----

#define EACH_CODEC(call)                                  \
    int ret = 0;                                          \
    for (aucodec &c : codecs) {                           \
        if (c.index < 0)                                  \
            continue;                                     \
        if (call)                                         \
            ret = -1;                                     \
    }                                                     \
    return ret

namespace {

// A missing operation counts as success, so drivers fill in just what their chip supports.
int run(aucodec &c, int (*op)(aucodec *)) { return op ? op(&c) : 0; }
// Both operations run; nonzero when either failed.
int both(aucodec &c, int (*a)(aucodec *), int (*b)(aucodec *))
{
    const int ra = run(c, a), rb = run(c, b);
    return ra != 0 || rb != 0;
}

}  // namespace

extern "C" int aucodec_init_all(void)
{
    // A failed SPI set-up skips that codec's init, but the loop still goes on to the remaining
    // codecs.
    EACH_CODEC((c.bus_type == AUCODEC_BUS_SPI ? aucodec_spi_setup(&c) : 0) != 0 || run(c, c.ops.init) != 0);
}
extern "C" int aucodec_set_rate_all(UW rate) { EACH_CODEC(c.ops.set_rate && c.ops.set_rate(&c, rate) != 0); }
extern "C" int aucodec_set_format_all(UW format, UW word_mode)
{
    EACH_CODEC(c.ops.set_format && c.ops.set_format(&c, format, word_mode) != 0);
}
extern "C" int aucodec_power_down_all(void) { EACH_CODEC(run(c, c.ops.power_down) != 0); }
extern "C" int aucodec_power_up_all(void) { EACH_CODEC(run(c, c.ops.power_up) != 0); }

extern "C" int aucodec_set_outputs(UW mask)
{
    // Bit 0 drives out1, bit 1 out1b and bit 2 out2, each switched on or off explicitly: mask 5
    // calls out2_on, out1b_off and out1_on. The bitwise | matters, because || would skip out1
    // after a failure of the others.
    EACH_CODEC(both(c, (mask & 4) ? c.ops.out2_on : c.ops.out2_off, (mask & 2) ? c.ops.out1b_on : c.ops.out1b_off) |
               (run(c, (mask & 1) ? c.ops.out1_on : c.ops.out1_off) != 0));
}

extern "C" int aucodec_set_input_mode(UW mode)
{
    // Mode 1 selects the microphone and mode 2 the line input, with the ADC turned off first. Any
    // other value keeps the input and turns the ADC off.
    EACH_CODEC(mode == 1   ? both(c, c.ops.input_keep, c.ops.input_mic)
               : mode == 2 ? both(c, c.ops.adc_off, c.ops.input_line)
                           : both(c, c.ops.input_keep, c.ops.adc_off));
}

extern "C" int aucodec_switch_a(UW value) { EACH_CODEC(c.ops.switch_a_on && c.ops.switch_a_on(&c, value) != 0); }
extern "C" int aucodec_switch_a_off(void) { EACH_CODEC(run(c, c.ops.switch_a_off) != 0); }
extern "C" int aucodec_switch_b_on(void) { EACH_CODEC(run(c, c.ops.switch_b_on) != 0); }
extern "C" int aucodec_switch_b_off(void) { EACH_CODEC(run(c, c.ops.switch_b_off) != 0); }
extern "C" int aucodec_value_a(UW value) { EACH_CODEC(c.ops.value_a && c.ops.value_a(&c, value) != 0); }
extern "C" int aucodec_value_b(UW value) { EACH_CODEC(c.ops.value_b && c.ops.value_b(&c, value) != 0); }

#undef EACH_CODEC

extern "C" void aucodec_clock_for_rate(UW rate, UB out[2])
{
    // The first installed codec decides for all. Without one, or without the operation, `out` is
    // left untouched, so callers must preset it.
    aucodec *c = first_installed();
    if (c && c->ops.clock_for_rate)
        c->ops.clock_for_rate(c, rate, out);
}

extern "C" int aucodec_mclk_ratio(UW rate)
{
    // The preset 0xff lies outside the table and so reports "no setting" as -1. A codec that
    // answers 1 in the second byte gives 256.
    UB pair[2] = {0xff, 0xff};
    aucodec_clock_for_rate(rate, pair);
    return pair[1] < 9 ? int(mclk_ratio[pair[1]]) : -1;
}

// The over-sampling ratio the audio output runs at: the clock setting the DAI took from the first
// installed codec when its rate was set (the rate asked for plays no part). -1 without a codec or
// for a setting outside the table.
extern "C" int audio_get_oversampling(int)
{
    if (!first_installed()) return -1;
    return dai_cfg.os_index < 9 ? int(mclk_ratio[dai_cfg.os_index]) : -1;
}

extern "C" UW aucodec_mclk_hz(UW rate)
{
    UB pair[2] = {0xff, 0xff};
    aucodec_clock_for_rate(rate, pair);
    // The first byte of the pair selects the master clock, while the ratio above uses the second.
    return audio_mclk_table_get(pair[0]);
}
