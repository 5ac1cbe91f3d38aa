// Starting another image: the boot chain's jumps into an image it loaded (the bootstrap into the
// boot loader, the boot loader into the main firmware). On the target this is a branch to addr
// with the three argument registers set; it never returns. The simulated board cannot run the
// ARM bytes there: it reads the image identity where the code starts (zq4/image_id.h) and runs
// the host entry registered for that kind; bytes that are no identity stop the run with an
// undefined-instruction report.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(ZQ4_TARGET)
[[noreturn]] static inline void zq4_jump(uint32_t addr, uint32_t r0, uint32_t r1, uint32_t r2)
{
    typedef void (*entry_fn)(uint32_t, uint32_t, uint32_t);
    ((entry_fn)(uintptr_t)addr)(r0, r1, r2);
    for (;;) {
    }
}
// A jump into an image loaded from a partition whose table entry gives its length and CRC-32:
// on the target the caller has checked them; the simulated board checks the bytes in DRAM
// against both before it runs the image, and stops the run with a report when they differ.
[[noreturn]] static inline void zq4_jump_image(uint32_t addr, uint32_t len, uint32_t crc, uint32_t r0,
                                               uint32_t r1, uint32_t r2)
{
    (void)len;
    (void)crc;
    zq4_jump(addr, r0, r1, r2);
}
#else
[[noreturn]] void zq4_jump(uint32_t addr, uint32_t r0, uint32_t r1, uint32_t r2);
[[noreturn]] void zq4_jump_image(uint32_t addr, uint32_t len, uint32_t crc, uint32_t r0, uint32_t r1, uint32_t r2);
#endif

#ifdef __cplusplus
}
#endif
