// Where the partitions go on a NAND chip, as rules over a chip's block size, block count and bad
// blocks alone: the camera's programmer runs them on its chip, and the host tool that lays out
// chip images for the simulated camera runs the same code, so that the camera finds an image's
// partitions where it would have put them itself.
#include <string.h>

#include "storage/fwprog.h"
#include "storage/nftl.h"

namespace {

UW ceil_div(UW a, UW b) { return b ? (a + b - 1) / b : 0; }

bool bad(const flprog_chip *c, UW block) { return c->bad(c->arg, block) != 0; }

// count grows by every bad block met walking count blocks from first (step +1 or -1).
void stretch(const flprog_chip *c, UW first, UW *count, int step)
{
    for (UW k = 0; k < *count; k++) {
        const long b = long(first) + step * long(k);
        if (b < 0 || UW(b) >= c->total_blocks) return;
        if (bad(c, UW(b))) (*count)++;
    }
}

// A media partition of `bytes`: its data blocks with the spare blocks of its zones.
UW media_blocks(UW bytes, UW bs, UW minimum)
{
    const UW data = ceil_div(bytes, bs);
    UW zones = 0, reserved = 0;
    nftl_zone_sizing(data, 1000, 24, minimum, &zones, &reserved);
    return data + zones * reserved;
}

bool on_nand(const UW *dev, int id) { return dev == nullptr || dev[id] == PART_DEV_NAND || dev[id] == PART_DEV_ONENAND; }

int short_of(flprog_layout_fault *why, int id, UW blocks)
{
    if (why) why->part = id, why->blocks = blocks;
    return -1;
}

}  // namespace

extern "C" {

int flprog_place_firmware(const flprog_chip *c, const UW size[PART_MAX], const UW *dev, flprog_nand_range out[PART_MAX])
{
    if (c == nullptr || c->bad == nullptr || size == nullptr || out == nullptr || c->block_bytes == 0) return -1;
    UW next = 0;
    for (int id = 0; id < PART_FW_MAX; id++) {
        if (!on_nand(dev, id)) continue;
        // the bootstrap and the ptb stay at their build sizes: the boot chain looks for them
        // there before any table can be read
        UW n = ceil_div(id <= PART_PTB ? g_default_part_sizes[id] : size[id], c->block_bytes);
        if (id >= PART_HAL) stretch(c, next, &n, 1);
        out[id] = n ? flprog_nand_range{next, n} : flprog_nand_range{0, 0};
        next += n;
        if (next > c->total_blocks) return -1;
    }
    return 0;
}

int flprog_place_media(const flprog_chip *c, const UW size[PART_MAX], UW fw_end, flprog_nand_range out[PART_MAX],
                       flprog_layout_fault *why)
{
    if (why) why->part = -1, why->blocks = 0;
    if (c == nullptr || c->bad == nullptr || size == nullptr || out == nullptr || c->block_bytes == 0) return -1;
    const UW bs = c->block_bytes, total = c->total_blocks;
    for (int id = PART_FW_MAX; id < PART_MAX; id++) out[id] = {0, 0};
    // the bad-block table's blocks at the chip's end: two, and one more for each bad one met
    UW reserve = 2;
    for (UW k = 0; k < reserve && k < total; k++)
        if (bad(c, total - 1 - k)) reserve++;
    const UW end = total > reserve ? total - reserve : 0;
    if (fw_end >= end) return short_of(why, PART_ALL, fw_end - end);
    // cal, then prf, against the top; each stretched downwards by the bad blocks it meets
    UW top = end;
    constexpr int HIGH[2] = {PART_CAL, PART_PRF}, LOW[2] = {PART_RAW, PART_STG2};
    for (int id : HIGH) {
        if (size[id] == 0) continue;
        UW t = media_blocks(size[id], bs, 5);
        stretch(c, top - 1, &t, -1);
        if (t > top || top - t < fw_end) return short_of(why, id, t > top ? fw_end + t - top : fw_end - (top - t));
        top -= t;
        out[id] = {top, t};
    }
    // raw and stg2 from the end of the firmware upwards
    UW e = fw_end;
    for (int id : LOW) {
        if (size[id] == 0) continue;
        UW t = media_blocks(size[id], bs, 24);
        stretch(c, e, &t, 1);
        if (e + t > top) return short_of(why, id, e + t - top);
        out[id] = {e, t};
        e += t;
    }
    // stg: the rest, ending on a whole number of zones
    if (e < top) {
        UW zones = 0, reserved = 0;
        UW l = top - e;
        nftl_zone_sizing(l, 1000, 24, 24, &zones, &reserved);
        if (top % zones) l = top - top % zones > e ? top - top % zones - e : 0;
        if (zones * reserved < l) out[PART_STG] = {e, l};
    }
    return 0;
}

UW flprog_firmware_end(const flprog_nand_range l[PART_MAX])
{
    UW fw = 0;
    for (int id = 0; id < PART_FW_MAX; id++)
        if (l[id].nblk && l[id].sblk + l[id].nblk > fw) fw = l[id].sblk + l[id].nblk;
    return fw;
}

}  // extern "C"
