// The register bus: routes each address window to its device model. The SoC's physical
// addresses (zq4/regs/phys.h) reach the model mapped at their alias unless a window of their own
// is mapped there. Accesses to an address no
// model owns stop the run with a message naming the address, the access and the calling code.
#pragma once

#include <cstdint>
#include <string>

#include "soc/clock.h"
#include "soc/cpu.h"

namespace soc {

class device {
public:
    virtual ~device() = default;
    virtual const char *name() const = 0;
    // Offsets are relative to the window base; width is 1, 2 or 4.
    virtual uint32_t read(uint32_t offset, unsigned width) = 0;
    virtual void write(uint32_t offset, uint32_t value, unsigned width) = 0;
};

void bus_map(uint32_t base, uint32_t size, device *dev);
void bus_unmap(device *dev);
void bus_clear();

namespace bus_detail {
struct window {
    uint32_t base;
    uint32_t size;
    device *dev;
};
// Windows found lately, by 4 KiB page of the address: the drivers of several blocks take turns
// (the tick's timer, the interrupt controllers, the power and I2C controllers), and each keeps its
// entry. The slot mixes in the page's bits 8-15, so that blocks 64 KiB or 1 MiB apart (the first
// interrupt controller and the first I2C controller) do not evict each other.
constexpr unsigned recent_slots = 256;
inline unsigned recent_slot(uint32_t addr) {
    const uint32_t page = addr >> 12;
    return (page ^ (page >> 8)) & (recent_slots - 1);
}
// A recent-table entry: the window, and what the inline 32-bit path needs of it without a further
// load (an empty entry has span4 0 and win nullptr).
struct recent_entry {
    uint32_t base;
    uint32_t span4;   // size - 3 for a window of 4 bytes or more, else 0: addr - base < span4 holds
                      // exactly when a 32-bit access at addr lies inside the window
    device *dev;
    const window *win;
};
struct access_state {
    recent_entry recent[recent_slots];
    // The access in progress, for bus_bad_register's message.
    uint32_t cur_addr;
    const void *cur_caller;
};
extern constinit access_state access;
// Every register access costs a little virtual time and is a preemption point.
inline __attribute__((always_inline)) void after_access() {
    advance(reg_access_step);
    get_cpu_hooks().preempt();
}
uint32_t bus_read32_slow(uint32_t addr, const void *caller);
void bus_write32_slow(uint32_t addr, uint32_t value, const void *caller);
}  // namespace bus_detail

uint32_t bus_read(uint32_t addr, unsigned width, const void *caller);
// Whether a model owns the `width` bytes at addr (an access there would not abort).
bool bus_mapped(uint32_t addr, unsigned width);
void bus_write(uint32_t addr, uint32_t value, unsigned width, const void *caller);
// The same for 32-bit accesses (the firmware's readl/writel): the width known, and a window
// found lately taken without a call.
inline uint32_t bus_read32(uint32_t addr, const void *caller);
inline void bus_write32(uint32_t addr, uint32_t value, const void *caller);
// The console's accesses at an address typed at it: like bus_read and bus_write, but an access
// that nothing answers (no window there, or an offset of a window that holds no register, or a
// width the register does not take) returns false where those would stop the run.
bool bus_try_read(uint32_t addr, unsigned width, const void *caller, uint32_t *value);
bool bus_try_write(uint32_t addr, uint32_t value, unsigned width, const void *caller);
// The model that serves addr and the offset into its window (nullptr when none does).
device *bus_device_at(uint32_t addr, uint32_t *offset);

// For a device model: the access in progress hit an offset of its window that holds no register.
// Stops the run (like an unmapped address) with a message naming the address, the access, the
// device and the calling code; inside bus_try_read or bus_try_write it ends that access instead.
// Never returns.
[[noreturn]] void bus_bad_register(const device &dev, uint32_t offset, unsigned width, bool write,
                                   uint32_t value);

// The address and calling code of the access that last stopped the run (for the CPU's abort
// record).
void bus_last_fault(uint32_t *addr, const void **caller);

// "read32" / "write8 value 0x12" and "uart_init+0x1c (zq4sim)": the pieces of the stop messages.
std::string bus_access_text(unsigned width, bool write, uint32_t value);
std::string describe_code_address(const void *pc);

// Simulated DRAM, 0xc0000000-0xcfffffff, mapped at the same addresses in this process.
constexpr uint32_t dram_base = 0xc0000000u;
constexpr uint32_t dram_size = 0x10000000u;
inline bool in_dram(uint32_t addr, uint32_t len = 1) {
    return addr >= dram_base && len <= dram_size && addr - dram_base <= dram_size - len;
}

inline uint32_t bus_read32(uint32_t addr, const void *caller) {
    using namespace bus_detail;
    const recent_entry &e = access.recent[recent_slot(addr)];
    const uint32_t off = addr - e.base;
    if (off >= e.span4) return bus_read32_slow(addr, caller);
    access.cur_addr = addr;
    access.cur_caller = caller;
    const uint32_t v = e.dev->read(off, 4);
    after_access();
    return v;
}

inline void bus_write32(uint32_t addr, uint32_t value, const void *caller) {
    using namespace bus_detail;
    const recent_entry &e = access.recent[recent_slot(addr)];
    const uint32_t off = addr - e.base;
    if (off >= e.span4) return bus_write32_slow(addr, value, caller);
    access.cur_addr = addr;
    access.cur_caller = caller;
    e.dev->write(off, value, 4);
    after_access();
}

}  // namespace soc
