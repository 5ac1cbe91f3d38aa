// The register bus: routes each address window to its device model. The SoC's physical
// addresses (zq4/regs/phys.h) reach the model mapped at their alias unless a window of their own
// is mapped there. Accesses to an address no
// model owns stop the run with a message naming the address, the access and the calling code.
#pragma once

#include <cstdint>
#include <string>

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

uint32_t bus_read(uint32_t addr, unsigned width, const void *caller);
// Whether a model owns the `width` bytes at addr (an access there would not abort).
bool bus_mapped(uint32_t addr, unsigned width);
void bus_write(uint32_t addr, uint32_t value, unsigned width, const void *caller);
// The same for 32-bit accesses (the firmware's readl/writel): the width known, a step shorter.
uint32_t bus_read32(uint32_t addr, const void *caller);
void bus_write32(uint32_t addr, uint32_t value, const void *caller);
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

}  // namespace soc
