// The image's layout: the function table's rows, the stored image as the tools write it, and
// what the loader adds once the image is in memory.
#include <string.h>

#include <zq4/image_id.h>

#include "boot/hal.h"

namespace {

const char *const function_names[HAL_FUNCTION_COUNT] = {
#define HAL_ROW(n, name) #name,
#include "boot/hal_rows.h"
#undef HAL_ROW
};

// Function 0 starts at 0x14b4 (helpers of the clock engine lie below it); each later function
// 128 bytes on.
constexpr uint32_t first_code = 0x14b4u;
constexpr uint32_t code_stride = 0x80u;
constexpr uint32_t names_at = 0x5c40u;   // past the last function's code
// The writable data: the relocation-done word, then the objects the relocation table locates.
constexpr uint32_t data_at = 0xe000u;
constexpr uint32_t reloc_at = HAL_IMAGE_LENGTH - 4 - 4 * HAL_RELOC_ENTRIES;

void put32(uint8_t *p, uint32_t v) { image_id_put32(p, v); }

}  // namespace

extern "C" {

uint32_t hal_code_offset(uint32_t n) { return n < HAL_FUNCTION_COUNT ? first_code + code_stride * n : 0; }

const char *hal_function_name(uint32_t n) { return n < HAL_FUNCTION_COUNT ? function_names[n] : nullptr; }

int hal_function_at(uint32_t off) {
    if (off < first_code || (off - first_code) % code_stride) return -1;
    const uint32_t n = (off - first_code) / code_stride;
    return n < HAL_FUNCTION_COUNT ? static_cast<int>(n) : -1;
}

uint32_t hal_image_build(uint8_t *out, uint32_t cap) {
    if (cap < HAL_IMAGE_LENGTH) return 0;
    memset(out, 0, HAL_IMAGE_LENGTH);
    memcpy(out, HAL_NAME, sizeof HAL_NAME);
    put32(out + HAL_OFF_VERSION, HAL_VERSION);
    memcpy(out + HAL_OFF_CHIP, HAL_CHIP_NAME, sizeof HAL_CHIP_NAME);
    // Where the code starts the board finds what the image is (it cannot run ARM code).
    image_id_pack(IMAGE_KIND_HAL, HAL_VERSION, out + HAL_OFF_CODE);
    uint32_t name = names_at;
    for (uint32_t n = 0; n < HAL_FUNCTION_COUNT; n++) {
        const size_t len = strlen(function_names[n]) + 1;
        put32(out + HAL_OFF_TABLE + 8 * n, hal_code_offset(n));
        put32(out + HAL_OFF_TABLE + 8 * n + 4, name);
        memcpy(out + name, function_names[n], len);
        name += static_cast<uint32_t>(len);
    }
    put32(out + reloc_at, 4 * HAL_RELOC_ENTRIES);
    for (uint32_t k = 0; k < HAL_RELOC_ENTRIES; k++) put32(out + reloc_at + 4 + 4 * k, data_at + 16 + 16 * k);
    return HAL_IMAGE_LENGTH;
}

void hal_image_loaded(uint32_t base, uint32_t len) {
    uint8_t *p = reinterpret_cast<uint8_t *>(static_cast<uintptr_t>(base));
    put32(p + HAL_OFF_LENGTH, len);
    put32(p + len, HAL_VERSION);
}

}  // extern "C"

namespace hal_image {

// The relocation table and its done word, for zelq_hal_init.
uint32_t reloc_table_offset() { return reloc_at; }
uint32_t reloc_done_offset() { return data_at; }

}  // namespace hal_image
