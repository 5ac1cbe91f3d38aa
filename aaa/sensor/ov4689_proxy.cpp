// The OV4689's image-parameter proxy (see aaa/param_proxy.h) and the blocks it hands out. The
// blocks are built at compile time from the table of kinds below: each carries its struct version
// and a parameter version naming it; the tuning inside them is left at zero until the Parts that
// read each layout are built.
#include <string.h>

#include <core/heap.h>
#include <core/print.h>

#include "aaa/adj.h"
#include "aaa/adj_de.h"
#include "aaa/param_proxy.h"
#include "aaa/sensor.h"
#include "imgalgo/img_algo.h"
#include "imgalgo/img_param.h"
#include "mwsys/registry.h"

namespace {

constexpr int IA_MODE_MULTI = 3;   // the image-algorithm mode of a multi-input sensor
// Sizes the consuming Parts fix; until then a block is its two version words and a reserve.
constexpr UW SMALL_BLOCK = 64;

template <UW N>
struct block {
    UB b[N];
    constexpr block(UW sv, UW pv) : b{}
    {
        for (UW i = 0; i < 4; i++) b[i] = UB(sv >> (8 * i)), b[4 + i] = UB(pv >> (8 * i));
    }
};

#define BLK(N, sv, kind, index, variant) block<N>(sv, PROXY_BLOCK_ID(kind, index, variant))

constexpr block<SMALL_BLOCK> img_param = BLK(SMALL_BLOCK, ADJ_STRUCT_VERSION, PROXY_IMG_PARAM, 0, 0);
constexpr block<AAA_PARAM_SIZE> aaa_param[2] = {BLK(AAA_PARAM_SIZE, AAA_PARAM_VERSION, PROXY_AAA_PARAM, 0, 0),
                                                BLK(AAA_PARAM_SIZE, AAA_PARAM_VERSION, PROXY_AAA_PARAM, 0, 1)};
constexpr block<SMALL_BLOCK> aaa_param2[2] = {BLK(SMALL_BLOCK, AAA_PARAM_VERSION, PROXY_AAA_PARAM2, 0, 0),
                                              BLK(SMALL_BLOCK, AAA_PARAM_VERSION, PROXY_AAA_PARAM2, 0, 1)};
constexpr block<SMALL_BLOCK> mode_block[2] = {BLK(SMALL_BLOCK, ADJ_STRUCT_VERSION, PROXY_MODE_BLOCK, 0, 0),
                                              BLK(SMALL_BLOCK, ADJ_STRUCT_VERSION, PROXY_MODE_BLOCK, 0, 1)};
constexpr block<SMALL_BLOCK> fixed_a = BLK(SMALL_BLOCK, ADJ_STRUCT_VERSION, PROXY_FIXED_A, 0, 0);
constexpr block<SMALL_BLOCK> fixed_b = BLK(SMALL_BLOCK, ADJ_STRUCT_VERSION, PROXY_FIXED_B, 0, 0);
constexpr block<SCENE_DATA_SIZE> scenes[5] = {
    BLK(SCENE_DATA_SIZE, ADJ_STRUCT_VERSION, PROXY_SCENE_DATA, 1, 0), BLK(SCENE_DATA_SIZE, ADJ_STRUCT_VERSION, PROXY_SCENE_DATA, 2, 0),
    BLK(SCENE_DATA_SIZE, ADJ_STRUCT_VERSION, PROXY_SCENE_DATA, 3, 0), BLK(SCENE_DATA_SIZE, ADJ_STRUCT_VERSION, PROXY_SCENE_DATA, 4, 0),
    BLK(SCENE_DATA_SIZE, ADJ_STRUCT_VERSION, PROXY_SCENE_DATA, 5, 0)};
#define VID(bin, colour, v) BLK(ADJ_VIDEO_BLOCK_SIZE, ADJ_STRUCT_VERSION, PROXY_ADJ_VIDEO, (bin) << 4 | (colour), v)
// [bin][variant][colour]
constexpr block<ADJ_VIDEO_BLOCK_SIZE> video[2][2][4] = {
    {{VID(0, 0, 0), VID(0, 1, 0), VID(0, 2, 0), VID(0, 3, 0)}, {VID(0, 0, 1), VID(0, 1, 1), VID(0, 2, 1), VID(0, 3, 1)}},
    {{VID(1, 0, 0), VID(1, 1, 0), VID(1, 2, 0), VID(1, 3, 0)}, {VID(1, 0, 1), VID(1, 1, 1), VID(1, 2, 1), VID(1, 3, 1)}},
};
#define PHO(bin) BLK(ADJ_PHOTO_BLOCK_SIZE, ADJ_STRUCT_VERSION, PROXY_ADJ_PHOTO, bin, 0)
constexpr block<ADJ_PHOTO_BLOCK_SIZE> photo[4] = {PHO(0), PHO(1), PHO(2), PHO(3)};
#define STL(slot) BLK(SMALL_BLOCK, ADJ_STRUCT_VERSION, slot, 0, 0)
constexpr block<SMALL_BLOCK> still[8] = {STL(11), STL(12), STL(13), STL(15), STL(16), STL(17), STL(18), STL(19)};
constexpr block<SMALL_BLOCK> hiso[2] = {BLK(SMALL_BLOCK, ADJ_STRUCT_VERSION, PROXY_HISO_PARAM, 0, 0),
                                        BLK(SMALL_BLOCK, ADJ_STRUCT_VERSION, PROXY_HISO_PARAM, 1, 0)};

// The second variants while the image-algorithm mode is 3, asked on every call.
UW variant()
{
    return VQP_img_algo_cmd(IMG_CMD_MULTI_AAA_MODE, 0, 0) == IA_MODE_MULTI ? 1 : 0;
}

const void *none(UW, UW) { return nullptr; }
const void *get_img_param(UW, UW) { return img_param.b; }
const void *get_aaa_param(UW, UW) { return aaa_param[variant()].b; }
const void *get_aaa_param2(UW, UW) { return aaa_param2[variant()].b; }
const void *get_mode_block(UW, UW) { return mode_block[variant()].b; }
// The digital-effect blocks (video, still), whole de_param_t tables built from the heap when
// first asked for (the registration copies the full table).
const void *de_block(UW mode)
{
    static UB *blocks[2];
    UB *&b = blocks[mode - 5];
    void *raw = nullptr, *a = nullptr;
    if (!b && get_mpl_align_buf_heap(&a, &raw, DE_PARAM_SIZE, 4, 1) == 0 && a) {
        b = static_cast<UB *>(a);
        adj_de_tuning_ov4689(b, DE_PARAM_SIZE, PROXY_BLOCK_ID(PROXY_DE_PARAM, mode, 0));
    }
    return b;
}
const void *get_de_param(UW mode, UW)
{
    if (mode == 5 || mode == 6) return de_block(mode);
    log_printf("unknown mode for DE_PARAM:%d", int(mode));
    return nullptr;
}
const void *get_fixed_a(UW, UW) { return fixed_a.b; }
const void *get_fixed_b(UW, UW) { return fixed_b.b; }
const void *get_scene(UW set, UW)
{
    if (set >= 1 && set <= 5) return scenes[set - 1].b;
    log_printf("unknown scene_set for SCENE_DATA:%d", int(set));
    return nullptr;
}
const void *get_video(UW colour, UW bin)
{
    if (colour >= 4) {
        log_printf("unknown param for ADJ_VIDEO_PARAM: color:%d bin:%d", int(colour), int(bin));
        return nullptr;
    }
    if (bin > 1) return nullptr;
    return video[bin][variant()][colour].b;
}
const void *get_photo(UW bin, UW)
{
    if (bin < 4) return photo[bin].b;
    log_printf("unknown param for ADJ_PHOTO_PARAM: bin:%d", int(bin));
    return nullptr;
}
template <UW I>
const void *get_still(UW, UW)
{
    return still[I].b;
}
const void *get_hiso(UW mode, UW)
{
    if (mode < 2) return hiso[mode].b;
    log_printf("unknown mode for HI-ISO PARAM:%d", int(mode));
    return nullptr;
}
const void *get_cc_list(UW, UW) { return sensor_get_cc_table_list(); }

sensor_param_proxy g_proxy;

}  // namespace

extern "C" {

int sensor_param_proxy_register(void)
{
    sensor_param_proxy p{};
    p.sensor_id = PROXY_SENSOR_OV4689;
    strncpy(p.name, "ov4689_mipi_zq4", sizeof p.name - 1);
    const proxy_getter g[PROXY_GETTERS] = {
        none,          get_img_param, get_aaa_param, get_aaa_param2, get_mode_block, get_de_param,
        get_fixed_a,   get_fixed_b,   get_scene,     get_video,      get_photo,      get_still<0>,
        get_still<1>,  get_still<2>,  get_hiso,      get_still<3>,   get_still<4>,   get_still<5>,
        get_still<6>,  get_still<7>,  get_cc_list,   none,
    };
    memcpy(p.get, g, sizeof g);
    g_proxy = p;
    return 0;
}

const sensor_param_proxy *sensor_param_proxy_get(void) { return &g_proxy; }

}  // extern "C"
