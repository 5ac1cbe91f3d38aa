// Loads the hardware-abstraction image into DRAM as the boot loader does.
#include "host/hal_board.h"

#include <boot/hal.h>
#include <soc/dram.h>
#include <soc/hal_image.h>

#include <cstdint>
#include <cstring>

namespace host_boot {

void hal_image_place() {
    uint8_t *at = reinterpret_cast<uint8_t *>(static_cast<uintptr_t>(soc::hal_image_phys));
    const uint32_t len = hal_image_build(at, soc::hal_image_span - 4);
    hal_image_loaded(soc::hal_image_phys, len);
    soc::hal_window_map();
    hal_host_register();
}

void hal_image_erase() {
    std::memset(reinterpret_cast<void *>(static_cast<uintptr_t>(soc::hal_image_phys)), 0, 16);
}

}  // namespace host_boot
