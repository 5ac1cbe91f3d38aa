// The console's questions about the address space (zq4/probe.h), answered by the board: DRAM and
// the register bus for accesses, the executable's own symbol table for function names.
#include "zq4/probe.h"

#include <cstring>
#include <string>

#include "soc/bus.h"

extern "C" int zq4_addr_probe(uint32_t addr, unsigned width) {
    if (width != 1 && width != 2 && width != 4) return 0;
    return soc::in_dram(addr, width) || soc::bus_mapped(addr, width) ? 1 : 0;
}

extern "C" int zq4_sym_lookup(uint32_t addr, char *name, unsigned size) {
    if (!name || size == 0) return -1;
    name[0] = '\0';
    // "func+0x1c (module)", or the bare address when no function holds it.
    const std::string d =
        soc::describe_code_address(reinterpret_cast<const void *>(static_cast<uintptr_t>(addr)));
    const size_t plus = d.find('+');
    if (d.rfind("0x", 0) == 0 || plus == std::string::npos || plus == 0) return -1;
    const size_t n = plus < size - 1 ? plus : size - 1;
    std::memcpy(name, d.data(), n);
    name[n] = '\0';
    return 0;
}
