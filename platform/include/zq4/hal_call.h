// A call into the hardware-abstraction image: its services take four words and return one. On
// the target the code address is called directly; on the host the simulated board serves the
// image's code addresses.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(ZQ4_TARGET)

// The window's page table maps the image (the caller wrote it): nothing more to do on the target.
static inline int zq4_hal_window_map(uint32_t phys, uint32_t len)
{
    (void)phys;
    (void)len;
    return 0;
}

static inline uint32_t zq4_hal_invoke(uint32_t code, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3)
{
    typedef uint32_t (*hal_fn)(uint32_t, uint32_t, uint32_t, uint32_t);
    return ((hal_fn)(uintptr_t)code)(a0, a1, a2, a3);
}

#else

// The boot loader has written the window's page table over [phys, phys + len): the simulated
// board maps the window there. 0, or -1 (with a message) when it cannot.
int zq4_hal_window_map(uint32_t phys, uint32_t len);

uint32_t zq4_hal_invoke(uint32_t code, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3);

// The host code behind the image's bytes, registered by the image: runs the function whose code
// starts at offset off of the image at base and sets *found, or leaves *found 0 when none does.
typedef uint32_t (*zq4_hal_code_fn)(uint32_t base, uint32_t off, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3,
                                    int *found);
void zq4_hal_code_register(zq4_hal_code_fn fn);

#endif

#ifdef __cplusplus
}
#endif
