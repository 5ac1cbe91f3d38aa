// Questions the console asks about the address space: whether an address can be accessed, and
// the name of the function an address lies in. On the camera every address is handed to the
// processor as it is (a bad one raises its abort) and the image carries no symbol table; the
// simulated board answers from its register bus and from the running executable's symbols.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(ZQ4_TARGET)
static inline int zq4_addr_probe(uint32_t addr, unsigned width)
{
    (void)addr;
    (void)width;
    return 1;
}
static inline int zq4_sym_lookup(uint32_t addr, char *name, unsigned size)
{
    (void)addr;
    if (name != 0 && size > 0)
        name[0] = '\0';
    return 0;
}
#else
// 1 when an access of `width` bytes at addr reaches memory or a device model, else 0.
int zq4_addr_probe(uint32_t addr, unsigned width);
// The function whose code holds addr, into name (cut to size - 1): 0; -1 when addr lies below
// every function or outside the executable (name then empty).
int zq4_sym_lookup(uint32_t addr, char *name, unsigned size);
#endif

#ifdef __cplusplus
}
#endif
