// Calls into the hardware-abstraction image (see soc/hal_image.h and zq4/hal_call.h).
#include "soc/hal_image.h"

#include <zq4/hal_call.h>

#include <cinttypes>
#include <cstdio>

#include "soc/bus.h"
#include "soc/cpu.h"
#include "soc/dram.h"
#include "zq4/image_id.h"

namespace soc {
namespace {

// Runs calls into the hardware-abstraction image as host code. zq4_hal_invoke finds which of the
// image's two address ranges the caller used, checks the identity stored there and passes the
// offset to the one registered function, so that function has to be registered before the first
// call. The window functions make the image's DRAM visible at its link address as well.
zq4_hal_code_fn g_code = nullptr;
constexpr uint32_t code_start = 0x1000u;   // where the image's code, and its identity, start

[[noreturn]] void undefined(uint32_t addr, const char *why) {
    char b[160];
    std::snprintf(b, sizeof b, "zq4sim: undefined instruction at 0x%08" PRIx32 ": %s", addr, why);
    // The hook must not return, because running on past the next line is undefined behaviour.
    get_cpu_hooks().stop(3, b);
    __builtin_unreachable();
}

}  // namespace

bool hal_window_map() {
    static bool mapped = false;
    // Only success is remembered, so a failed mapping is tried again on the next call.
    if (!mapped) {
        mapped = dram_alias(hal_image_virt, hal_image_phys - dram_base, hal_image_span);
        if (!mapped)
            std::fprintf(stderr, "zq4sim: cannot map the hardware-abstraction image at 0x%08x\n", hal_image_virt);
    }
    return mapped;
}

}  // namespace soc

extern "C" void zq4_hal_code_register(zq4_hal_code_fn fn) { soc::g_code = fn; }

extern "C" uint32_t zq4_hal_invoke(uint32_t code, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3) {
    using namespace soc;
    uint32_t base;
    // The unsigned difference wraps to a huge value for addresses below the base, so one
    // comparison checks both ends of the range.
    if (code - hal_image_virt < hal_image_span) base = hal_image_virt;
    else if (code - hal_image_phys < hal_image_span) base = hal_image_phys;
    else undefined(code, "no hardware-abstraction image there");
    image_id id{};
    if (!image_id_parse(reinterpret_cast<const uint8_t *>(static_cast<uintptr_t>(base + code_start)), &id) ||
        id.kind != IMAGE_KIND_HAL)
        undefined(code, "no hardware-abstraction image there");
    if (!g_code) undefined(code, "no host code for the hardware-abstraction image");
    // Starts at 0 so that an offset the host code does not claim is reported instead of returning
    // a made-up result.
    int found = 0;
    const uint32_t r = g_code(base, code - base, a0, a1, a2, a3, &found);
    if (!found) undefined(code, "no function of the hardware-abstraction image starts there");
    return r;
}

extern "C" int zq4_hal_window_map(uint32_t phys, uint32_t len) {
    using namespace soc;
    // The board keeps one window, over the image's link address.
    if (phys != hal_image_phys || len > hal_image_span) {
        std::fprintf(stderr, "zq4sim: the abstraction window maps 0x%08x (0x%x bytes) only, not 0x%08x (0x%x bytes)\n",
                     hal_image_phys, hal_image_span, phys, len);
        return -1;
    }
    return hal_window_map() ? 0 : -1;
}
