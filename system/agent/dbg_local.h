// Small pieces the debug service and its instruction decoder share.
#pragma once

#include <string.h>

#include <itron.h>

#include "agent/link.h"

namespace dbg_local {

// Whether [addr, addr + len) lies inside the memory map, so the service may touch it.
inline bool mem_ok(UW addr, UW len) { return agent_mem_ok(addr, len) != 0; }

// The word at a checked address (it need not be aligned).
inline UW read32(UW a)
{
    UW w;
    memcpy(&w, reinterpret_cast<const void *>(a), 4);
    return w;
}

// Set bits of a 16-bit register list.
inline int popcount16(UW v)
{
    static const UB bits[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};
    int n = 0;
    for (; v; v >>= 4)
        n += bits[v & 0xf];
    return n;
}

}  // namespace dbg_local
