// The identity a host-built boot-chain image carries in place of ARM code: the simulated board
// cannot execute ARM bytes, so a jump into an image asks the simulator, which looks for this
// record where the code would start and runs the host entry of that kind. Sixteen bytes,
// little-endian words: magic, kind, build id, and a check word (the complement of the XOR of the
// other three), so stray bytes are not taken for an image.
#pragma once

#include <stdint.h>

#define IMAGE_ID_MAGIC 0x4930515au   // "ZQ0I"
#define IMAGE_ID_SIZE 16u

enum image_kind {
    IMAGE_KIND_BST = 1,        // the bootstrap's code regions
    IMAGE_KIND_BLD = 2,        // the boot loader
    IMAGE_KIND_HAL = 3,        // the hardware abstraction image's code
    IMAGE_KIND_PRI = 4,        // the main firmware
    IMAGE_KIND_PROGRAMMER = 5, // the flash programmer's stub
};
// The flash programmer's stub starts with its exception vectors: its identity follows them.
#define IMAGE_ID_PROGRAMMER_AT 0x20u

typedef struct image_id {
    uint32_t magic, kind, build;
} image_id;

static inline uint32_t image_id_get32(const uint8_t *p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
static inline void image_id_put32(uint8_t *p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}
static inline uint32_t image_id_check(uint32_t magic, uint32_t kind, uint32_t build) {
    return ~(magic ^ kind ^ build);
}
static inline void image_id_pack(uint32_t kind, uint32_t build, uint8_t *out) {
    image_id_put32(out, IMAGE_ID_MAGIC);
    image_id_put32(out + 4, kind);
    image_id_put32(out + 8, build);
    image_id_put32(out + 12, image_id_check(IMAGE_ID_MAGIC, kind, build));
}
// 1 and the record when the 16 bytes are an identity, else 0.
static inline int image_id_parse(const uint8_t *in, image_id *id) {
    const uint32_t magic = image_id_get32(in), kind = image_id_get32(in + 4), build = image_id_get32(in + 8);
    if (magic != IMAGE_ID_MAGIC || image_id_get32(in + 12) != image_id_check(magic, kind, build)) return 0;
    if (kind < IMAGE_KIND_BST || kind > IMAGE_KIND_PROGRAMMER) return 0;
    id->magic = magic;
    id->kind = kind;
    id->build = build;
    return 1;
}
