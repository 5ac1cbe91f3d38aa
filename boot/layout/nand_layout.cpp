// The partition placement rules on NAND (boot/nand_layout.h).
#include "boot/nand_layout.h"

namespace {

uint32_t ceil_div(uint32_t a, uint32_t b) { return b ? (a + b - 1) / b : 0; }

bool good(const flprog_chip *c, uint32_t block) { return c->block_class(c->arg, block) == 0; }
bool stepped_over(const flprog_chip *c, uint32_t block) { return c->block_class(c->arg, block) == 1; }

// count grows by every class-1 block met walking count blocks from first (step +1 or -1).
void stretch(const flprog_chip *c, uint32_t first, uint32_t *count, int step) {
    for (uint32_t k = 0; k < *count; k++) {
        const long b = long(first) + step * long(k);
        if (b < 0 || uint32_t(b) >= c->total_blocks) return;
        if (stepped_over(c, uint32_t(b))) (*count)++;
    }
}

// A media partition of `bytes`: its data blocks with the spare blocks of its zones.
uint32_t media_blocks(uint32_t bytes, uint32_t bs, uint32_t minimum) {
    const uint32_t data = ceil_div(bytes, bs);
    uint32_t zones = 0, reserved = 0;
    flprog_zone_sizing(data, 1000, 24, minimum, &zones, &reserved);
    return data + zones * reserved;
}

bool on_nand(const uint32_t *dev, int id) {
    return dev == nullptr || dev[id] == FLPROG_DEV_NAND || dev[id] == FLPROG_DEV_ONENAND;
}

int short_of(flprog_layout_fault *why, int id, uint32_t blocks) {
    if (why) why->part = id, why->blocks = blocks;
    return -1;
}

bool usable_chip(const flprog_chip *c) { return c && c->block_class && c->block_bytes; }

}  // namespace

extern "C" {

void flprog_zone_sizing(uint32_t blocks, uint32_t zone_limit, uint32_t per_mille, uint32_t minimum, uint32_t *zones,
                        uint32_t *reserved) {
    uint32_t z = zone_limit ? ceil_div(blocks, zone_limit) : 1;
    if (z == 0) z = 1;
    uint32_t r = zone_limit ? ceil_div(per_mille * (blocks / z), zone_limit) : 0;
    if (r < minimum) r = minimum;
    if (zones) *zones = z;
    if (reserved) *reserved = r;
}

int flprog_place_firmware(const flprog_chip *c, const uint32_t size[BOOT_PART_COUNT], const uint32_t *dev,
                          flprog_nand_range out[BOOT_PART_COUNT]) {
    if (!usable_chip(c) || size == nullptr || out == nullptr) return -1;
    uint32_t next = 0;
    for (int id = 0; id < BOOT_PART_FW_COUNT; id++) {
        if (!on_nand(dev, id)) continue;
        // the bootstrap and the ptb stay at their build sizes: the boot chain looks for them
        // there before any table can be read
        uint32_t n = ceil_div(id <= FLPROG_ID_PTB ? boot_part_sizes[id] : size[id], c->block_bytes);
        if (id >= FLPROG_ID_HAL) stretch(c, next, &n, 1);
        out[id] = n ? flprog_nand_range{next, n} : flprog_nand_range{0, 0};
        next += n;
        if (next > c->total_blocks) return -1;
    }
    return 0;
}

int flprog_place_media(const flprog_chip *c, const uint32_t size[BOOT_PART_COUNT], uint32_t fw_end,
                       flprog_nand_range out[BOOT_PART_COUNT], flprog_layout_fault *why) {
    if (why) why->part = -1, why->blocks = 0;
    if (!usable_chip(c) || size == nullptr || out == nullptr) return -1;
    const uint32_t bs = c->block_bytes, total = c->total_blocks;
    for (int id = BOOT_PART_FW_COUNT; id < BOOT_PART_COUNT; id++) out[id] = {0, 0};
    // the bad-block table's blocks at the chip's end: two, and one more for each bad one met
    uint32_t reserve = 2;
    for (uint32_t k = 0; k < reserve && k < total; k++)
        if (!good(c, total - 1 - k)) reserve++;
    const uint32_t end = total > reserve ? total - reserve : 0;
    if (fw_end >= end) return short_of(why, FLPROG_ID_ALL, fw_end - end);
    // cal, then prf, against the top; each grown downwards by the class-1 blocks it meets
    uint32_t top = end;
    constexpr int HIGH[2] = {FLPROG_ID_CAL, FLPROG_ID_PRF}, LOW[2] = {FLPROG_ID_RAW, FLPROG_ID_STG2};
    for (int id : HIGH) {
        if (size[id] == 0) continue;
        uint32_t t = media_blocks(size[id], bs, 5);
        stretch(c, top - 1, &t, -1);
        if (t > top || top - t < fw_end) return short_of(why, id, t > top ? fw_end + t - top : fw_end - (top - t));
        top -= t;
        out[id] = {top, t};
    }
    // raw and stg2 from the end of the firmware upwards
    uint32_t e = fw_end;
    for (int id : LOW) {
        if (size[id] == 0) continue;
        uint32_t t = media_blocks(size[id], bs, 24);
        stretch(c, e, &t, 1);
        if (e + t > top) return short_of(why, id, e + t - top);
        out[id] = {e, t};
        e += t;
    }
    // stg: the rest, ending on a whole number of zones
    if (e < top) {
        uint32_t zones = 0, reserved = 0;
        uint32_t l = top - e;
        flprog_zone_sizing(l, 1000, 24, 24, &zones, &reserved);
        if (top % zones) l = top - top % zones > e ? top - top % zones - e : 0;
        if (zones * reserved < l) out[FLPROG_ID_STG] = {e, l};
    }
    return 0;
}

uint32_t flprog_firmware_end(const flprog_nand_range l[BOOT_PART_COUNT]) {
    uint32_t fw = 0;
    for (int id = 0; id < BOOT_PART_FW_COUNT; id++)
        if (l[id].nblk && l[id].sblk + l[id].nblk > fw) fw = l[id].sblk + l[id].nblk;
    return fw;
}

}  // extern "C"
