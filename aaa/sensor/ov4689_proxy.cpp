// The OV4689's image-parameter proxy (see aaa/param_proxy.h), the blocks it hands out and the
// registry that keeps the proxy in use. The blocks are generated from the sensor's tuning
// description (aaa/tuning.h) into memory taken once, at the first registration: about 1.4 MB,
// too much for the image's static data.
#include <string.h>

#include <core/heap.h>
#include <core/print.h>

#include "aaa/adj_de.h"
#include "aaa/param_proxy.h"
#include "aaa/sensor.h"
#include "aaa/tuning.h"
#include "imgalgo/img_algo.h"
#include "mwsys/registry.h"

namespace {

constexpr int IA_MODE_MULTI = 3;   // the image-algorithm mode of a multi-input sensor
constexpr UW STILL_SLOTS[] = {PROXY_STILL_A, PROXY_STILL_A + 1, PROXY_STILL_A + 2, PROXY_STILL_B,
                              PROXY_STILL_B + 1, PROXY_STILL_B + 2, PROXY_STILL_B + 3};
constexpr UW STILLS = sizeof STILL_SLOTS / sizeof STILL_SLOTS[0];

// The blocks, each group contiguous.
struct blocks {
    UB *img_param;
    UB *aaa_param[2], *aaa_param2[2], *mode_block[2];
    UB *de_param[2];
    UB *fixed_a, *fixed_b;
    UB *scenes[5];
    UB *video[2][2];   // [bin][variant]: four blocks by colour
    UB *photo;         // four blocks by bin
    UB *still[STILLS];
    UB *hiso[2];
    UB *adj_table;
};
blocks B;
UB *memory;

// One pass over every block: with build false it only adds up the sizes.
UW lay_out(UB *base, bool build)
{
    UW at = 0;
    const auto take = [&](UW kind, UW index, UW variant, UW count) -> UB * {
        const UW size = tuning_block_size(kind);
        UB *first = base ? base + at : nullptr;
        for (UW i = 0; i < count; i++, at += (size + 31) & ~31u)
            if (build) tuning_build(&tuning_ov4689, kind, index + i, variant, base + at, size);
        return first;
    };
    B.img_param = take(PROXY_IMG_PARAM, 0, 0, 1);
    for (UW v = 0; v < 2; v++) {
        B.aaa_param[v] = take(PROXY_AAA_PARAM, 0, v, 1);
        B.aaa_param2[v] = take(PROXY_AAA_PARAM2, 0, v, 1);
        B.mode_block[v] = take(PROXY_MODE_BLOCK, 0, v, 1);
    }
    for (UW m = 0; m < 2; m++) {
        B.de_param[m] = take(PROXY_DE_PARAM, 5 + m, 0, 1);
        // The board's own effects (sepia, black and white, negative) over the generated block.
        if (build) adj_de_tuning_ov4689(B.de_param[m], tuning_block_size(PROXY_DE_PARAM), PROXY_BLOCK_ID(PROXY_DE_PARAM, 5 + m, 0));
    }
    B.fixed_a = take(PROXY_FIXED_A, 0, 0, 1);
    B.fixed_b = take(PROXY_FIXED_B, 0, 0, 1);
    for (UW s = 0; s < 5; s++) B.scenes[s] = take(PROXY_SCENE_DATA, s + 1, 0, 1);
    for (UW bin = 0; bin < 2; bin++)
        for (UW v = 0; v < 2; v++) {
            // Video blocks are named bin << 4 | colour, and lie with no gap between colours.
            const UW size = tuning_block_size(PROXY_ADJ_VIDEO);
            B.video[bin][v] = base ? base + at : nullptr;
            for (UW c = 0; c < 4; c++, at += size)
                if (build) tuning_build(&tuning_ov4689, PROXY_ADJ_VIDEO, bin << 4 | c, v, base + at, size);
            at = (at + 31) & ~31u;
        }
    {
        const UW size = tuning_block_size(PROXY_ADJ_PHOTO);
        B.photo = base ? base + at : nullptr;
        for (UW i = 0; i < 4; i++, at += size)
            if (build) tuning_build(&tuning_ov4689, PROXY_ADJ_PHOTO, i, 0, base + at, size);
        at = (at + 31) & ~31u;
    }
    for (UW i = 0; i < STILLS; i++) B.still[i] = take(STILL_SLOTS[i], 0, 0, 1);
    for (UW m = 0; m < 2; m++) B.hiso[m] = take(PROXY_HISO_PARAM, m, 0, 1);
    B.adj_table = take(PROXY_ADJ_TABLE, 0, 0, 1);
    return at;
}

// The blocks, generated afresh; false when their memory cannot be had.
bool build_blocks()
{
    if (!memory) {
        const UW size = lay_out(nullptr, false);
        memory = static_cast<UB *>(fw_malloc(size + 31));
        if (!memory) {
            log_printf("ov4689 tuning: no memory for %u bytes", unsigned(size));
            return false;
        }
    }
    UB *base = reinterpret_cast<UB *>((reinterpret_cast<uintptr_t>(memory) + 31) & ~uintptr_t(31));
    lay_out(base, true);
    return true;
}

// The second variants while the image-algorithm mode is 3, asked on every call.
UW variant()
{
    return VQP_img_algo_cmd(IMG_CMD_MULTI_AAA_MODE, 0, 0) == IA_MODE_MULTI ? 1 : 0;
}

void *none(UW, UW, UW) { return nullptr; }
void *get_img_param(UW, UW, UW) { return B.img_param; }
void *get_aaa_param(UW, UW, UW) { return B.aaa_param[variant()]; }
void *get_aaa_param2(UW, UW, UW) { return B.aaa_param2[variant()]; }
void *get_mode_block(UW, UW, UW) { return B.mode_block[variant()]; }
void *get_de_param(UW mode, UW, UW)
{
    if (mode == 5 || mode == 6) return B.de_param[mode - 5];
    log_printf("unknown mode for DE_PARAM:%d", int(mode));
    return nullptr;
}
void *get_fixed_a(UW, UW, UW) { return B.fixed_a; }
void *get_fixed_b(UW, UW, UW) { return B.fixed_b; }
void *get_scene(UW set, UW, UW)
{
    if (set >= 1 && set <= 5) return B.scenes[set - 1];
    log_printf("unknown scene_set for SCENE_DATA:%d", int(set));
    return nullptr;
}
void *get_video(UW colour, UW bin, UW)
{
    if (colour >= 4) {
        log_printf("unknown param for ADJ_VIDEO_PARAM: color:%d bin:%d", int(colour), int(bin));
        return nullptr;
    }
    if (bin > 1) return nullptr;
    UB *first = B.video[bin][variant()];
    return first ? first + colour * tuning_block_size(PROXY_ADJ_VIDEO) : nullptr;
}
void *get_photo(UW bin, UW, UW)
{
    if (bin < 4) return B.photo ? B.photo + bin * tuning_block_size(PROXY_ADJ_PHOTO) : nullptr;
    log_printf("unknown param for ADJ_PHOTO_PARAM: bin:%d", int(bin));
    return nullptr;
}
template <UW I>
void *get_still(UW, UW, UW)
{
    return B.still[I];
}
void *get_hiso(UW mode, UW, UW)
{
    if (mode < 2) return B.hiso[mode];
    log_printf("unknown mode for HI-ISO PARAM:%d", int(mode));
    return nullptr;
}
void *get_adj_table(UW, UW, UW) { return B.adj_table; }
void *get_cc_list(UW, UW, UW) { return const_cast<sensor_cc_table *>(sensor_get_cc_table_list()); }

sensor_param_proxy registered;

}  // namespace

extern "C" {

int param_proxy_register(const sensor_param_proxy *p)
{
    if (!p) return -1;
    memset(&registered, 0, sizeof registered);
    registered = *p;
    registered.name[PROXY_NAME_SIZE - 1] = 0;
    return 0;
}

const sensor_param_proxy *param_proxy_get(void) { return &registered; }
void param_proxy_clear(void) { memset(&registered, 0, sizeof registered); }

int sensor_param_proxy_register(void)
{
    const bool have = build_blocks();
    sensor_param_proxy p{};
    p.sensor_id = PROXY_SENSOR_OV4689;
    strncpy(p.name, "ov4689_mipi_zq4", sizeof p.name - 1);
    const proxy_getter g[PROXY_GETTERS] = {
        none,          get_img_param, get_aaa_param, get_aaa_param2, get_mode_block, get_de_param,
        get_fixed_a,   get_fixed_b,   get_scene,     get_video,      get_photo,      get_still<0>,
        get_still<1>,  get_still<2>,  get_hiso,      get_still<3>,   get_still<4>,   get_still<5>,
        get_still<6>,  get_adj_table, get_cc_list,   none,
    };
    memcpy(p.get, g, sizeof g);
    // Without the blocks every table getter answers null; the list of colour files stays.
    if (!have)
        for (UW i = 0; i < PROXY_GETTERS; i++)
            if (i != PROXY_CC_LIST) p.get[i] = none;
    return param_proxy_register(&p);
}

}  // extern "C"
