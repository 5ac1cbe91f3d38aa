// The firmware's register accessors on the host: DRAM addresses are plain memory (the firmware
// and the shell read memory through these too) once the DRAM controller answers; everything else
// goes to the register bus.
#include "zq4/io.h"

#include <cstring>

#include "soc/bus.h"
#include "soc/clock.h"
#include "soc/cpu.h"
#include "soc/ddrc.h"

namespace {

// Routes each register or memory access by address: a range inside DRAM is copied to or from host
// memory at the same numeric address, and the rest goes to the bus. Both memory helpers ask
// dram_ready before they touch memory. The plain accessors return no status, while the try
// variants report a bad width or a bus refusal as -1.
template <typename T>
T mem_read(uint32_t addr) {
    if (!soc::dram_ready()) soc::dram_refused(addr, sizeof(T), false);
    T v;
    std::memcpy(&v, reinterpret_cast<const void *>(static_cast<uintptr_t>(addr)), sizeof v);
    const soc::dram_fault &f = soc::g_dram_fault;
    // A planted fault changes what a 32-bit read returns, not the memory, so narrower reads see
    // the stored bytes. With mask 1 and value 1, a stored 0x10 reads as 0x11. The unsigned
    // difference also rules out addresses below f.word, which wrap to large numbers.
    if (f.on && addr - f.word < 4 && sizeof(T) == 4) v = T((uint32_t(v) & ~f.mask) | f.value);
    return v;
}

template <typename T>
void mem_write(uint32_t addr, T v) {
    if (!soc::dram_ready()) soc::dram_refused(addr, sizeof(T), true);
    std::memcpy(reinterpret_cast<void *>(static_cast<uintptr_t>(addr)), &v, sizeof v);
}

}  // namespace

extern "C" {

uint32_t zq4_io_read32(uint32_t addr) {
    if (soc::in_dram(addr, 4)) return mem_read<uint32_t>(addr);
    // The return address has to be taken in the accessor itself, where it names the firmware's
    // call site; in a shared helper it would point into this file.
    return soc::bus_read32(addr, __builtin_return_address(0));
}

uint16_t zq4_io_read16(uint32_t addr) {
    if (soc::in_dram(addr, 2)) return mem_read<uint16_t>(addr);
    return static_cast<uint16_t>(soc::bus_read(addr, 2, __builtin_return_address(0)));
}

uint8_t zq4_io_read8(uint32_t addr) {
    if (soc::in_dram(addr, 1)) return mem_read<uint8_t>(addr);
    return static_cast<uint8_t>(soc::bus_read(addr, 1, __builtin_return_address(0)));
}

void zq4_io_write32(uint32_t addr, uint32_t v) {
    if (soc::in_dram(addr, 4)) return mem_write<uint32_t>(addr, v);
    soc::bus_write32(addr, v, __builtin_return_address(0));
}

void zq4_io_write16(uint32_t addr, uint16_t v) {
    if (soc::in_dram(addr, 2)) return mem_write<uint16_t>(addr, v);
    soc::bus_write(addr, v, 2, __builtin_return_address(0));
}

void zq4_io_write8(uint32_t addr, uint8_t v) {
    if (soc::in_dram(addr, 1)) return mem_write<uint8_t>(addr, v);
    soc::bus_write(addr, v, 1, __builtin_return_address(0));
}

int zq4_io_answers(uint32_t addr, unsigned width) {
    // Tells only whether the address is decoded; dram_ready is not asked.
    return soc::in_dram(addr, width) || soc::bus_mapped(addr, width) ? 1 : 0;
}

int zq4_io_try_read(uint32_t addr, unsigned width, uint32_t *value) {
    if (width != 1 && width != 2 && width != 4) return -1;
    if (soc::in_dram(addr, width)) {
        *value = width == 1 ? mem_read<uint8_t>(addr) : width == 2 ? mem_read<uint16_t>(addr) : mem_read<uint32_t>(addr);
        return 0;
    }
    return soc::bus_try_read(addr, width, __builtin_return_address(0), value) ? 0 : -1;
}

int zq4_io_try_write(uint32_t addr, unsigned width, uint32_t value) {
    if (width != 1 && width != 2 && width != 4) return -1;
    if (soc::in_dram(addr, width)) {
        // Narrow writes keep the low bits: 0x1234 with width 1 stores 0x34.
        if (width == 1) mem_write<uint8_t>(addr, uint8_t(value));
        else if (width == 2) mem_write<uint16_t>(addr, uint16_t(value));
        else mem_write<uint32_t>(addr, value);
        return 0;
    }
    return soc::bus_try_write(addr, value, width, __builtin_return_address(0)) ? 0 : -1;
}

void zq4_delay_ns(uint32_t ns) {
    // The clock moves first, so the preempt hook runs with the delay already elapsed.
    soc::advance(ns);
    soc::get_cpu_hooks().preempt();
}

}  // extern "C"
