// The DMA controllers: each channel's transfer runs as one clock event after its size-dependent
// time; the copy itself happens then, in DRAM.
#include "soc/dma.h"

#include <array>
#include <cstring>
#include <deque>
#include <vector>

#include "soc/bus.h"
#include "soc/cache.h"
#include "soc/clock.h"
#include "soc/vic.h"
#include "zq4/regs/dma.h"
#include "zq4/regs/fio.h"

namespace soc {
namespace {

// The address is used as a host pointer as it stands, so callers check it with in_dram first. The
// memcpy lets it have any alignment.
uint32_t load32(uint32_t addr) {
    uint32_t v;
    std::memcpy(&v, reinterpret_cast<const void *>(uintptr_t(addr)), 4);
    return v;
}

void store32(uint32_t addr, uint32_t v) { std::memcpy(reinterpret_cast<void *>(uintptr_t(addr)), &v, 4); }

// A zero-length piece passes whatever its addresses are, so an empty transfer ends without the
// error bit.
bool copy_ok(uint32_t src, uint32_t dst, uint32_t n) { return n == 0 || (in_dram(src, n) && in_dram(dst, n)); }

void copy(uint32_t src, uint32_t dst, uint32_t n) {
    if (!n) return;
    // The controller reads and writes memory behind the processor's caches.
    cache_device_reads(src, n);
    // Source and destination may overlap, hence memmove. The source range is announced to the
    // cache model before the move and the destination range after it, so each call sees memory in
    // the matching state.
    std::memmove(reinterpret_cast<void *>(uintptr_t(dst)), reinterpret_cast<const void *>(uintptr_t(src)), n);
    cache_device_writes(dst, n);
}

struct port {
    uint32_t addr = 0, size = 0;
    dma_port_fn fn;
};
port g_port;

// The port's own window, or the flash data window at its physical address (the boot chain's).
bool in_port(uint32_t a) {
    // With no function attached even the flash data window is no port, so code that has seen
    // in_port succeed may call g_port.fn.
    if (!g_port.fn) return false;
    // The difference is compared rather than the end address, which can wrap: a window at
    // 0xfffff000 of size 0x1000 would end at 0, yet a - addr < size still holds for its last byte.
    return (a >= g_port.addr && a - g_port.addr < g_port.size) ||
           (a >= FIO_PHYS_DATA && a - FIO_PHYS_DATA < FIO_PHYS_DATA_SIZE);
}

struct stream_port {
    uint32_t addr = 0, size = 0;
    dma_stream s;
};
// Appending to a deque leaves its existing elements where they are, so attaching another stream
// does not break those pointers as a growing vector would.
std::deque<stream_port> g_streams;   // channels keep pointers into it

// If windows overlap, the one attached first wins.
stream_port *stream_of(uint32_t a) {
    for (stream_port &p : g_streams)
        if (a >= p.addr && a - p.addr < p.size) return &p;
    return nullptr;
}

sim_time transfer_time(uint64_t bytes) { return DMA_SETUP_NS + bytes / DMA_BYTES_PER_NS; }

struct channel {
    uint32_t src = 0, dst = 0, ctl = 0, status = 0, desc = 0;
    // The pending completion on the clock, 0 when there is none.
    event_id ev = 0;
    stream_port *stream = nullptr;   // the paced FIFO a running chain moves to or from
    uint64_t gen = 0;                // bumped at every start and reset: stale stream calls drop
    // Used up by the next start, so an injected fault hits one transfer; a reset drops it too.
    dma_fault fault = dma_fault::none;
    // Failed transfers count as well, and a paced chain counts each descriptor it completes. A
    // reset sets it back to 0.
    uint64_t transfers = 0;
};

// A control write with the enable bit leads to start(), which picks a plain copy, a port transfer,
// a descriptor chain or a paced chain. Except for an injected hang, each path ends by setting the
// channel's status, from which the controller's single interrupt line is derived.
class dma_controller final : public device {
public:
    dma_controller(unsigned index, unsigned nch, unsigned line) : index_(index), nch_(nch), line_(line) {}

    const char *name() const override { return index_ ? "dma_fio" : "dma"; }

    void reset() {
        for (channel &c : ch_) {
            cancel(c.ev);
            drop_stream(c);
            // The generation outlives the wipe. If it went back to 0, the next start would make it
            // 1 again, and a late call from an old stream move of generation 1 would pass for a
            // current one.
            const uint64_t gen = c.gen + 1;
            c = channel{};
            c.gen = gen;
        }
        set_irq(false);
    }

    void inject(unsigned c, dma_fault f) {
        if (c < nch_) ch_[c].fault = f;
    }
    uint64_t transfers(unsigned c) const { return c < nch_ ? ch_[c].transfers : 0; }

    uint32_t read(uint32_t off, unsigned width) override {
        if (off == DMA_INT_STATUS) return int_status();
        if (channel *c = reg_channel(off)) {
            switch ((off - 0x300) % 0x10) {
            case 0x0: return c->src;
            case 0x4: return c->dst;
            case 0x8: return c->ctl;
            case 0xc: return c->status;
            }
        }
        if (channel *c = desc_channel(off)) return c->desc;
        bus_bad_register(*this, off, width, false, 0);
    }

    void write(uint32_t off, uint32_t v, unsigned width) override {
        if (off == DMA_INT_STATUS) {
            // Writing ones acknowledges: 0x5 clears channels 0 and 2. The line stays up while
            // another channel still has a nonzero status.
            for (unsigned i = 0; i < nch_; i++)
                if (v & (1u << i)) ch_[i].status = 0;
            update_irq();
            return;
        }
        if (channel *c = reg_channel(off)) {
            switch ((off - 0x300) % 0x10) {
            case 0x0: c->src = v; return;
            case 0x4: c->dst = v; return;
            // The word is stored first because start() reads the mode and count from it.
            case 0x8: c->ctl = v; if (v & DMA_CTL_ENABLE) start(*c); return;
            case 0xc: c->status = v; update_irq(); return;
            }
        }
        if (channel *c = desc_channel(off)) {
            c->desc = v;
            return;
        }
        bus_bad_register(*this, off, width, true, v);
    }

private:
    // Each channel has a block of 0x10 bytes from 0x300: offset 0x314 is 0x14 into the area, so
    // channel 1, and the remainder 4 selects its destination.
    channel *reg_channel(uint32_t off) {
        if (off < 0x300 || (off & 3)) return nullptr;
        uint32_t i = (off - 0x300) / 0x10;
        return i < nch_ ? &ch_[i] : nullptr;
    }
    // One word per channel from 0x380, so 0x388 belongs to channel 2. Both callers try reg_channel
    // first.
    channel *desc_channel(uint32_t off) {
        if (off < 0x380 || (off & 3)) return nullptr;
        uint32_t i = (off - 0x380) / 4;
        return i < nch_ ? &ch_[i] : nullptr;
    }

    uint32_t int_status() const {
        uint32_t s = 0;
        for (unsigned i = 0; i < nch_; i++)
            if (ch_[i].status != 0) s |= 1u << i;
        return s;
    }

    // The whole transfer is decided at the start (what to copy, how long it takes); the copy and
    // the status come at its end.
    void start(channel &c) {
        // Starting a busy channel abandons what it was doing: the old completion must not finish
        // the new transfer.
        cancel(c.ev);
        c.ev = 0;
        drop_stream(c);
        c.gen++;
        dma_fault f = c.fault;
        c.fault = dma_fault::none;
        // Nothing is scheduled, so the enable bit stays set and the status unchanged until the
        // channel is started again or reset.
        if (f == dma_fault::hang) return;
        channel *cp = &c;
        if (!(c.ctl & DMA_CTL_DESC)) {
            uint32_t n = c.ctl & DMA_CTL_COUNT, src = c.src, dst = c.dst;
            // Exactly one side must be the port. An injected error skips the device and takes the
            // timed path below, which reports it without moving data.
            if (in_port(src) != in_port(dst) && f != dma_fault::error) {
                const bool to_dev = in_port(dst);
                const uint32_t mem = to_dev ? src : dst;
                if (!in_dram(mem, n)) {
                    // The refusal comes as a clock event after the set-up time, not inside the
                    // register write.
                    c.ev = post_after(transfer_time(0), [this, cp] { finish(*cp, DMA_ST_DONE_PLAIN | DMA_ST_ERROR); });
                    return;
                }
                g_port.fn(mem, n, to_dev, [this, cp](bool e) { finish(*cp, DMA_ST_DONE_PLAIN | (e ? DMA_ST_ERROR : 0)); });
                return;
            }
            bool err = f == dma_fault::error || !copy_ok(src, dst, n);
            // Addresses, count and verdict are captured by value, so register writes made while
            // the transfer runs do not alter it.
            c.ev = post_after(transfer_time(n), [this, cp, src, dst, n, err] {
                if (!err) copy(src, dst, n);
                finish(*cp, DMA_ST_DONE_PLAIN | (err ? DMA_ST_ERROR : 0));
            });
            return;
        }
        // The first descriptor alone decides whether the chain is paced. The in_dram test must
        // come before the loads, and an injected fault leaves the chain to the timed path.
        if (f == dma_fault::none && in_dram(c.desc, DMA_DESC_WORDS * 4) &&
            (stream_of(load32(c.desc + 4 * DMA_DESC_SRC)) || stream_of(load32(c.desc + 4 * DMA_DESC_DST)))) {
            stream_step(c, c.desc);
            return;
        }
        // Descriptor chain: read when the transfer starts, as the engine fetches ahead.
        struct piece { uint32_t src, dst, n, status_addr; };
        std::vector<piece> chain;
        bool err = f == dma_fault::error;
        uint64_t total = 0;
        for (uint32_t d = c.desc; d != 0 && !err; ) {
            // The length limit also ends a chain that links back to itself.
            if (chain.size() >= DMA_DESC_MAX_CHAIN || !in_dram(d, DMA_DESC_WORDS * 4)) {
                err = true;
                break;
            }
            piece p{load32(d + 4 * DMA_DESC_SRC), load32(d + 4 * DMA_DESC_DST),
                    load32(d + 4 * DMA_DESC_COUNT), load32(d + 4 * DMA_DESC_STATUS)};
            // A descriptor between memory and the device's port: the device moves its bytes (a
            // chain of one such descriptor; the device reads or fills the memory side).
            if (chain.empty() && in_port(p.src) != in_port(p.dst) && load32(d + 4 * DMA_DESC_NEXT) == 0 &&
                (!p.status_addr || in_dram(p.status_addr, 4))) {
                const bool to_dev = in_port(p.dst);
                const uint32_t mem = to_dev ? p.src : p.dst;
                // If the memory side is outside DRAM, the descriptor falls through to the ordinary
                // checks below.
                if (in_dram(mem, p.n)) {
                    const uint32_t status_addr = p.status_addr;
                    g_port.fn(mem, p.n, to_dev, [this, cp, status_addr](bool e) {
                        const uint32_t st = DMA_ST_DONE_DESC | (e ? DMA_ST_ERROR : 0);
                        // The status word is in memory before finish() can raise the interrupt, so
                        // a handler finds it there.
                        if (status_addr) store32(status_addr, st);
                        finish(*cp, st);
                    });
                    return;
                }
            }
            if (!copy_ok(p.src, p.dst, p.n) || (p.status_addr && !in_dram(p.status_addr, 4))) err = true;
            // A bad descriptor is kept too, so that its status word gets the error. With the
            // second of three bad, the first two report it, the third is not read and nothing is
            // copied.
            chain.push_back(p);
            total += p.n;
            d = load32(d + 4 * DMA_DESC_NEXT);
        }
        c.ev = post_after(transfer_time(total), [this, cp, chain = std::move(chain), err] {
            uint32_t st = DMA_ST_DONE_DESC | (err ? DMA_ST_ERROR : 0);
            for (const piece &p : chain) {
                // A chain that failed tells so in the status words it can reach.
                if (!err) copy(p.src, p.dst, p.n);
                if (p.status_addr && in_dram(p.status_addr, 4)) store32(p.status_addr, st);
            }
            finish(*cp, st);
        });
    }

    void drop_stream(channel &c) {
        if (c.stream && c.stream->s.cancel) c.stream->s.cancel();
        c.stream = nullptr;
    }

    // One descriptor of a paced chain: fetched when the previous one completed.
    void stream_step(channel &c, uint32_t d) {
        if (!in_dram(d, DMA_DESC_WORDS * 4)) {
            // The previous move, if there was one, has completed, so the stream is forgotten
            // without calling its cancel.
            c.stream = nullptr;
            finish(c, DMA_ST_DONE_DESC | DMA_ST_ERROR);
            return;
        }
        const uint32_t src = load32(d + 4 * DMA_DESC_SRC), dst = load32(d + 4 * DMA_DESC_DST);
        const uint32_t n = load32(d + 4 * DMA_DESC_COUNT), report = load32(d + 4 * DMA_DESC_STATUS);
        stream_port *to = stream_of(dst), *from = stream_of(src);
        stream_port *p = to ? to : from;
        const uint32_t mem = to ? src : dst;
        // Exactly one side must be a stream, and the memory side and any status word must lie in
        // DRAM.
        if (!p || (to && from) || !in_dram(mem, n) || (report && !in_dram(report, 4))) {
            c.stream = nullptr;
            finish(c, DMA_ST_DONE_DESC | DMA_ST_ERROR);
            return;
        }
        c.stream = p;
        channel *cp = &c;
        const uint64_t gen = c.gen;
        // Memory going to the device is announced before the move; memory filled by it is
        // announced in the completion, once the data is there.
        if (to) cache_device_reads(mem, n);
        p->s.move(mem, n, to != nullptr, [this, cp, gen, d, mem, n, to_dev = to != nullptr] {
            // The channel was restarted or reset since this move began, so its state now belongs
            // to something else.
            if (cp->gen != gen) return;
            if (!to_dev) cache_device_writes(mem, n);
            const uint32_t attr = load32(d + 4 * DMA_DESC_CONTROL);
            // The link is read after the move, so one rewritten while it ran is followed.
            const uint32_t next = load32(d + 4 * DMA_DESC_NEXT);
            // Bit 24 of the control word ends the chain even when a next descriptor is linked. Bit
            // 28 of the status is cleared for a descriptor with more to follow.
            const bool stop = (attr & (1u << 24)) != 0 || next == 0;
            const uint32_t st = stop ? DMA_ST_DONE_DESC : (DMA_ST_DONE_DESC & ~(1u << 28));
            const uint32_t report_addr = load32(d + 4 * DMA_DESC_STATUS);
            if (report_addr) store32(report_addr, st);
            cp->transfers++;
            cp->status = st;
            if (stop) {
                cp->stream = nullptr;
                cp->ctl &= ~DMA_CTL_ENABLE;
            }
            // The interrupt is updated after each descriptor, before the next is fetched, since
            // stream_step may fail at once and replace this status.
            update_irq();
            if (!stop) stream_step(*cp, next);
        });
    }

    // The common end of all transfers but a paced chain that completes, which does the same steps
    // in its own callback.
    void finish(channel &c, uint32_t status) {
        c.ev = 0;
        c.transfers++;
        c.ctl &= ~DMA_CTL_ENABLE;
        c.status = status;
        update_irq();
    }

    void update_irq() { set_irq(int_status() != 0); }
    void set_irq(bool on) {
        // Only changes reach the interrupt controller; a second channel finishing while the line
        // is up makes no new call.
        if (on == irq_) return;
        irq_ = on;
        vic_set_line(line_, on);
    }

    unsigned index_, nch_, line_;
    // Sized for the larger case; nch_ must not exceed it, as it is the bound for every index.
    std::array<channel, DMA_CHANNELS> ch_{};
    bool irq_ = false;
};

dma_controller &ctrl(unsigned i) {
    static dma_controller general(0, DMA_CHANNELS, DMA_IRQ), fio(1, DMA_FIO_CHANNELS, DMA_FIO_IRQ);
    return i ? fio : general;
}

// The flash-I/O controller at its physical address: control, source and destination in the boot
// chain's order; everything else as at the alias.
class dma_phys_view final : public device {
public:
    const char *name() const override { return "dma_fio-phys"; }
    uint32_t read(uint32_t off, unsigned width) override { return ctrl(1).read(map(off), width); }
    void write(uint32_t off, uint32_t v, unsigned width) override {
        // Source and destination before control: the control write starts the channel.
        ctrl(1).write(map(off), v, width);
    }

private:
    // Only channel 0's three registers are reordered here; the state itself stays in the flash-I/O
    // controller, so both addresses show the same channel.
    static uint32_t map(uint32_t off) {
        switch (off) {
        case DMAP_CTL: return DMA_CTL(0);
        case DMAP_SRC: return DMA_SRC(0);
        case DMAP_DST: return DMA_DST(0);
        default: return off;
        }
    }
};
dma_phys_view g_phys_view;

}  // namespace

void dma_inject_fault(unsigned controller, unsigned channel, dma_fault f) {
    // The bound matters because ctrl() takes every nonzero index as the flash-I/O controller.
    if (controller < 2) ctrl(controller).inject(channel, f);
}

uint64_t dma_transfers(unsigned controller, unsigned channel) {
    return controller < 2 ? ctrl(controller).transfers(channel) : 0;
}

// There is one port: attaching another replaces it, whereas streams add up.
void dma_attach_port(uint32_t addr, uint32_t size, dma_port_fn fn) { g_port = port{addr, size, std::move(fn)}; }

void dma_attach_stream(uint32_t addr, uint32_t size, dma_stream s) {
    g_streams.push_back(stream_port{addr, size, std::move(s)});
}

void dma_detach_streams() {
    // The reset comes first: it calls cancel through the channels' pointers into g_streams, which
    // clearing would leave dangling.
    dma_board_reset();
    g_streams.clear();
}

void dma_board_init(const board_config &) {
    dma_board_reset();
    bus_map(DMA_BASE, DMA_LAST_REG + 4, &ctrl(0));
    bus_map(DMA_FIO_BASE, DMA_LAST_REG + 4, &ctrl(1));
    bus_map(DMA_FIO_PHYS, DMA_LAST_REG + 4, &g_phys_view);
}

// The attached port and streams are kept; only channel state and the interrupt lines go.
void dma_board_reset() {
    ctrl(0).reset();
    ctrl(1).reset();
}

void dma_board_shutdown() {
    bus_unmap(&ctrl(0));
    bus_unmap(&ctrl(1));
    bus_unmap(&g_phys_view);
    // The controllers are static and outlive the board, so pending events and streams are
    // cancelled here rather than by a destructor.
    dma_board_reset();
}

}  // namespace soc
