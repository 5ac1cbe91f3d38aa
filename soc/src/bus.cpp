// The register bus: a sorted table of address windows, searched by binary search behind a table
// of the windows found lately (bus.h: the 32-bit accesses take a window found there inline).
#include "soc/bus.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "soc/clock.h"
#include "soc/cpu.h"
#include "zq4/regs/phys.h"

namespace soc {
namespace {

using bus_detail::access;
using bus_detail::after_access;
using bus_detail::recent_entry;
using bus_detail::recent_slot;
using bus_detail::window;

struct bus_state {
    std::vector<window> windows;   // sorted by base, never overlapping
    // A console access is in the model: a bad register ends it (bus_try_read, bus_try_write).
    bool guarded = false;
};

// Thrown by bus_bad_register into bus_try_read / bus_try_write, through the model's own frames
// only.
struct guarded_abort {};

// Constant-initialised at namespace scope: a function-local static with a destructor would test
// its guard on every register access.
constinit bus_state g_bus;
bus_state &bs() { return g_bus; }

void forget_recent() {
    for (recent_entry &e : access.recent) e = recent_entry{};
}

const window *find_slow(uint32_t addr);

inline const window *find_exact(uint32_t addr) {
    const recent_entry &e = access.recent[recent_slot(addr)];
    if (e.win && addr - e.base < e.win->size) return e.win;
    return find_slow(addr);
}

__attribute__((noinline)) const window *find_slow(uint32_t addr) {
    bus_state &s = bs();
    auto it = std::upper_bound(s.windows.begin(), s.windows.end(), addr,
                               [](uint32_t a, const window &w) { return a < w.base; });
    if (it == s.windows.begin()) return nullptr;
    --it;
    if (addr - it->base >= it->size) return nullptr;
    const window &w = *it;
    access.recent[recent_slot(addr)] = recent_entry{w.base, w.size >= 4 ? w.size - 3 : 0, w.dev, &w};
    return &w;
}

// A window of its own at the address wins (a block that looks different at its physical
// address); otherwise a physical address reaches the model mapped at its alias. *off_base is the
// base the offset into the window is taken from.
const window *find_alias(uint32_t addr, uint32_t *off_base);

inline const window *find(uint32_t addr, uint32_t *off_base) {
    if (const window *w = find_exact(addr)) {
        *off_base = w->base;
        return w;
    }
    return find_alias(addr, off_base);
}

__attribute__((noinline)) const window *find_alias(uint32_t addr, uint32_t *off_base) {
    const uint32_t alias = zq4_alias(addr);
    if (alias == addr) return nullptr;
    const window *w = find_exact(alias);
    if (w) *off_base = w->base - (alias - addr);
    return w;
}

uint32_t g_fault_addr = 0;
const void *g_fault_caller = nullptr;

[[noreturn]] void stop_with(const std::string &msg) {
    const cpu_hooks &h = get_cpu_hooks();
    if (h.stop) h.stop(2, msg);
    std::fprintf(stderr, "%s\n", msg.c_str());
    std::abort();
}

std::string hex(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%08" PRIx32, v);
    return b;
}

uint32_t width_mask(unsigned width) { return width >= 4 ? 0xffffffffu : (1u << (8 * width)) - 1; }

}  // namespace

namespace bus_detail {
constinit access_state access{};
}  // namespace bus_detail

void bus_map(uint32_t base, uint32_t size, device *dev) {
    bus_state &s = bs();
    if (size == 0 || uint64_t(base) + size > (uint64_t(1) << 32))
        stop_with("zq4sim: abort: bad bus window " + hex(base) + " size " + hex(size));
    for (const window &w : s.windows) {
        if (base < w.base + uint64_t(w.size) && w.base < base + uint64_t(size))
            stop_with("zq4sim: abort: bus window " + hex(base) + " of " + dev->name() +
                      " overlaps " + w.dev->name() + " at " + hex(w.base));
    }
    s.windows.push_back(window{base, size, dev});
    std::sort(s.windows.begin(), s.windows.end(),
              [](const window &a, const window &b) { return a.base < b.base; });
    forget_recent();
}

void bus_unmap(device *dev) {
    bus_state &s = bs();
    std::erase_if(s.windows, [dev](const window &w) { return w.dev == dev; });
    forget_recent();
}

void bus_clear() {
    bs().windows.clear();
    forget_recent();
}

std::string bus_access_text(unsigned width, bool write, uint32_t value) {
    char b[48];
    if (write)
        std::snprintf(b, sizeof b, "write%u value 0x%" PRIx32, width * 8, value);
    else
        std::snprintf(b, sizeof b, "read%u", width * 8);
    return b;
}

// Out of line, so that the accesses that succeed build no strings.
[[noreturn]] __attribute__((noinline, cold)) static void unmapped(uint32_t addr, unsigned width, bool write,
                                                           uint32_t value, const void *caller) {
    g_fault_addr = addr;
    g_fault_caller = caller;
    stop_with("zq4sim: abort: unmapped register " + bus_access_text(width, write, value) + " at " +
              hex(addr) + " from " + describe_code_address(caller));
}

namespace {
// The access itself, for a width known at the call (the 32-bit accessors') or not.
inline __attribute__((always_inline)) uint32_t read_at(uint32_t addr, unsigned width, const void *caller) {
    uint32_t base = 0;
    const window *w = find(addr, &base);
    if (!w || addr - base > w->size - width) unmapped(addr, width, false, 0, caller);
    access.cur_addr = addr;
    access.cur_caller = caller;
    uint32_t v = w->dev->read(addr - base, width) & width_mask(width);
    after_access();
    return v;
}

inline __attribute__((always_inline)) void write_at(uint32_t addr, uint32_t value, unsigned width,
                                                    const void *caller) {
    value &= width_mask(width);
    uint32_t base = 0;
    const window *w = find(addr, &base);
    if (!w || addr - base > w->size - width) unmapped(addr, width, true, value, caller);
    access.cur_addr = addr;
    access.cur_caller = caller;
    w->dev->write(addr - base, value, width);
    after_access();
}
}  // namespace

uint32_t bus_read(uint32_t addr, unsigned width, const void *caller) { return read_at(addr, width, caller); }
uint32_t bus_detail::bus_read32_slow(uint32_t addr, const void *caller) { return read_at(addr, 4, caller); }

bool bus_mapped(uint32_t addr, unsigned width) {
    uint32_t base = 0;
    const window *w = find(addr, &base);
    return w && addr - base <= w->size - width;
}

device *bus_device_at(uint32_t addr, uint32_t *offset) {
    uint32_t base = 0;
    const window *w = find(addr, &base);
    if (!w) return nullptr;
    if (offset) *offset = addr - base;
    return w->dev;
}

void bus_write(uint32_t addr, uint32_t value, unsigned width, const void *caller) {
    write_at(addr, value, width, caller);
}
void bus_detail::bus_write32_slow(uint32_t addr, uint32_t value, const void *caller) { write_at(addr, value, 4, caller); }

namespace {

// One console access through `access`(device, offset); false when nothing answers.
template <typename Access>
bool guarded_access(uint32_t addr, unsigned width, const void *caller, Access &&access) {
    uint32_t base = 0;
    const window *w = find(addr, &base);
    if (!w || addr - base > w->size - width) return false;
    bus_state &s = bs();
    bus_detail::access.cur_addr = addr;
    bus_detail::access.cur_caller = caller;
    s.guarded = true;
    try {
        access(*w->dev, addr - base);
    } catch (const guarded_abort &) {
        s.guarded = false;
        return false;
    }
    // Cleared before the preemption point: another task's access is not the console's.
    s.guarded = false;
    after_access();
    return true;
}

}  // namespace

bool bus_try_read(uint32_t addr, unsigned width, const void *caller, uint32_t *value) {
    return guarded_access(addr, width, caller, [&](device &d, uint32_t off) {
        *value = d.read(off, width) & width_mask(width);
    });
}

bool bus_try_write(uint32_t addr, uint32_t value, unsigned width, const void *caller) {
    value &= width_mask(width);
    return guarded_access(addr, width, caller, [&](device &d, uint32_t off) { d.write(off, value, width); });
}

void bus_last_fault(uint32_t *addr, const void **caller) {
    *addr = g_fault_addr;
    *caller = g_fault_caller;
}

void bus_bad_register(const device &dev, uint32_t offset, unsigned width, bool write,
                      uint32_t value) {
    bus_state &s = bs();
    if (s.guarded) {
        s.guarded = false;
        throw guarded_abort{};
    }
    g_fault_addr = access.cur_addr;
    g_fault_caller = access.cur_caller;
    char where[64];
    std::snprintf(where, sizeof where, " (%s+0x%" PRIx32 ")", dev.name(), offset);
    stop_with("zq4sim: abort: no such register " + bus_access_text(width, write, value) + " at " +
              hex(access.cur_addr) + where + " from " + describe_code_address(access.cur_caller));
}

}  // namespace soc
