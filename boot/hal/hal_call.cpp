// Calling the image's functions: directly through the table, and through the locked entry.
#include <string.h>

#include <zq4/hal_call.h>

#include "hal_internal.h"

namespace {

uint32_t word_at(uint32_t addr) {
    uint32_t v;
    memcpy(&v, reinterpret_cast<const void *>(static_cast<uintptr_t>(addr)), 4);
    return v;
}

#if !defined(ZQ4_TARGET)
using fn = uint32_t (*)(uint32_t, uint32_t, uint32_t, uint32_t);
const fn functions[HAL_FUNCTION_COUNT] = {
#define HAL_ROW(n, name) name,
#include "boot/hal_rows.h"
#undef HAL_ROW
};
// The image a call runs in: set by the board's dispatch for the call's duration.
uint32_t g_running_base = HAL_LINK_ADDRESS;

uint32_t dispatch(uint32_t base, uint32_t off, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3, int *found) {
    const int n = hal_function_at(off);
    *found = n >= 0;
    if (n < 0) return 0xffffffffu;
    const uint32_t outer = g_running_base;
    g_running_base = base;
    const uint32_t r = functions[n](a0, a1, a2, a3);
    g_running_base = outer;
    return r;
}
#endif

}  // namespace

namespace hal_image {

#if defined(ZQ4_TARGET)
// The image runs where it was placed: its base is where function 0's code lies, less its offset.
uint32_t image_base() {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&zelq_hal_init)) - hal_code_offset(0);
}
#else
uint32_t image_base() { return g_running_base; }
#endif

}  // namespace hal_image

extern "C" {

uint32_t hal_call_at(uint32_t base, uint32_t n, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3) {
    if (n >= HAL_FUNCTION_COUNT) return hal_image::refused;
    return zq4_hal_invoke(base + word_at(base + HAL_OFF_TABLE + 8 * n), a0, a1, a2, a3);
}

uint32_t hal_window_call(uint32_t n, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3) {
    return hal_call_at(HAL_WINDOW, n, a0, a1, a2, a3);
}

uint32_t hal_entry(uint32_t base, uint32_t n, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3) {
    // A number beyond the table would read the zero words after it and run the image's name.
    if (n >= HAL_FUNCTION_COUNT) return hal_image::refused;
    uint32_t *lock = reinterpret_cast<uint32_t *>(static_cast<uintptr_t>(base + HAL_OFF_LOCK));
    while (__atomic_exchange_n(lock, 1u, __ATOMIC_ACQUIRE) != 0) {
    }
    const uint32_t r = hal_call_at(base, n, a0, a1, a2, a3);
    __atomic_store_n(lock, 0u, __ATOMIC_RELEASE);
    return r;
}

#if !defined(ZQ4_TARGET)
void hal_host_register(void) { zq4_hal_code_register(dispatch); }
#endif

}  // extern "C"
