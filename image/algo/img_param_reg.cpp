// Image parameter table registration: version checks and fixed-size copies of the application's
// tuning tables into the pipeline's static areas.
#include "imgalgo/img_param.h"

#include <string.h>

#include <core/print.h>

#include "img_internal.h"

img_param_reg_t img_param_reg;

namespace {

// The still adjustment references, in the order they are checked and copied.
struct still_ref {
    UW ref;
    UW count, elem_size;
    const char *name;
};
constexpr still_ref still_refs[9] = {
    {0, 2, 32700, "adj_still_fast_param_t"},     {1, 4, 32700, "adj_still_low_iso_param_t"},
    {3, 4, 89228, "adj_still_high_iso_param_t"}, {4, 2, 89228, "adj_still_high_iso_param_t"},
    {5, 1, 32700, "adj_piv_low_iso_param_t"},    {2, 4, 40200, "adj_still_mid_iso_param_t"},
    {6, 2, 40200, "adj_still_mid_iso_param_t"},  {7, 2, 89228, "adj_still_high_iso_param_t"},
    {8, 2, 13672, "adj_still_sr_param_t"},
};
constexpr UW still_size(UW ref)
{
    for (const still_ref &s : still_refs)
        if (s.ref == ref) return s.count * s.elem_size;
    return 0;
}

// The areas. The two image parameter areas lie one behind the other.
UB image_areas[2 * IMG_PARAM_SIZE];
UB idsp_default_area[IMG_IDSP_DEFAULT_SIZE];
UB aaa_areas[2][AAA_PARAM_SIZE];
UB de_area_a[DE_PARAM_SIZE], de_area_b[DE_PARAM_SIZE];
UB de_multi_areas[2][DE_MULTI_SIZE];
UB block_areas[PARAM_BLOCK_LAST - PARAM_BLOCK_FIRST + 1][PARAM_BLOCK_SIZE];
UB still_idx_area[ADJ_STILL_IDX_SIZE];
UB adj_table_area[ADJ_TABLE_SIZE];
UB adj_video_area[ADJ_VIDEO_COUNT * ADJ_VIDEO_ELEM_SIZE];
UB adj_photo_area[ADJ_PHOTO_COUNT * ADJ_PHOTO_ELEM_SIZE];
UB still_0[still_size(0)], still_1[still_size(1)], still_2[still_size(2)], still_3[still_size(3)],
    still_4[still_size(4)], still_5[still_size(5)], still_6[still_size(6)], still_7[still_size(7)],
    still_8[still_size(8)];
UB *const still_areas[9] = {still_0, still_1, still_2, still_3, still_4, still_5, still_6, still_7, still_8};

// The built-in IDSP default block: its fields belong to the IDSP setters, which start from zero.
constexpr UB idsp_default_block[IMG_IDSP_DEFAULT_SIZE] = {};

struct area {
    UB *p;
    UW size;
};
const area areas[IMG_AREA_COUNT] = {
    {image_areas, IMG_PARAM_SIZE}, {image_areas + IMG_PARAM_SIZE, IMG_PARAM_SIZE},
    {idsp_default_area, IMG_IDSP_DEFAULT_SIZE},
    {aaa_areas[0], AAA_PARAM_SIZE}, {aaa_areas[1], AAA_PARAM_SIZE},
    {de_area_a, DE_PARAM_SIZE}, {de_area_b, DE_PARAM_SIZE},
    {de_multi_areas[0], DE_MULTI_SIZE}, {de_multi_areas[1], DE_MULTI_SIZE},
    {block_areas[0], PARAM_BLOCK_SIZE}, {block_areas[1], PARAM_BLOCK_SIZE}, {block_areas[2], PARAM_BLOCK_SIZE},
    {block_areas[3], PARAM_BLOCK_SIZE}, {block_areas[4], PARAM_BLOCK_SIZE},
    {still_idx_area, ADJ_STILL_IDX_SIZE}, {adj_table_area, ADJ_TABLE_SIZE},
    {adj_video_area, sizeof adj_video_area}, {adj_photo_area, sizeof adj_photo_area},
    {still_0, sizeof still_0}, {still_1, sizeof still_1}, {still_2, sizeof still_2},
    {still_3, sizeof still_3}, {still_4, sizeof still_4}, {still_5, sizeof still_5},
    {still_6, sizeof still_6}, {still_7, sizeof still_7}, {still_8, sizeof still_8},
};

// The version word a table starts with (tables need not be word-aligned).
UW version_of(const void *table)
{
    UW v;
    memcpy(&v, table, sizeof v);
    return v;
}

const void *ref_at(const void *record, UW i)
{
    UW r;
    memcpy(&r, static_cast<const UB *>(record) + 4 * i, sizeof r);
    return reinterpret_cast<const void *>(static_cast<uintptr_t>(r));
}

int null_table()
{
    log_printf("Unknown param: NULL");
    return -1;
}

void check_elements(const void *array, UW count, UW elem_size, UW mw, const char *name, const char *api)
{
    for (UW i = 0; i < count; i++)
        img_param_version_check(version_of(static_cast<const UB *>(array) + i * elem_size), mw, name, api);
}

const img_aaa_service *svc() { return imgalgo::aaa(); }

void hand_ch_params(UW ch, const UB *copy)
{
    if (svc()->ch_param_setup)
        svc()->ch_param_setup(ch, copy + AAA_PARAM_CH_OFFSET);
    else
        log_printf("3A service not built (channel %u parameters)", unsigned(ch));
}

void adj_video_count(UW n)
{
    if (svc()->adj_set_video_count)
        svc()->adj_set_video_count(n);
    else
        log_printf("3A service not built (video adjustment count)");
}

void adj_reinit()
{
    if (svc()->adj_reinit)
        svc()->adj_reinit();
    else
        log_printf("3A service not built (adjustment re-initialisation)");
}

}  // namespace

extern "C" void img_param_version_check(UW app_version, UW mw_version, const char *struct_name, const char *api_name)
{
    if (app_version == mw_version) return;
    log_rtos_mesg_on();
    log_dsp_mesg_on();
    if (app_version == 0) {
        log_printf_color(COLOR_BLUE, "The current App version is 0, please check the number of %s IQ parameter table!",
                         struct_name);
        return;
    }
    log_printf_color(COLOR_RED, "Error: In API %s struct %s version mismatch!!! Current MW version %08x Current App version %08x",
                     api_name, struct_name, unsigned(mw_version), unsigned(app_version));
    log_printf_color(COLOR_RED, "Please check and update %s to latest MW implementation", struct_name);
}

extern "C" int VQP_init_image_params(const void *table)
{
    if (img_param_reg.image_registered == 1) return -1;
    if (!table) return 0;
    img_param_version_check(version_of(table), IMG_PARAM_VERSION, "img_param_t", "VQP_init_image_params");
    memcpy(image_areas, table, IMG_PARAM_SIZE);
    memcpy(image_areas + IMG_PARAM_SIZE, table, IMG_PARAM_SIZE);
    memcpy(idsp_default_area, idsp_default_block, IMG_IDSP_DEFAULT_SIZE);
    img_param_reg.image_registered = 1;
    img_algo_set_param_areas(image_areas, image_areas + IMG_PARAM_SIZE);
    return 0;
}

extern "C" int VQP_init_aaa_params(const void *table)
{
    if (img_param_reg.aaa_registered) return -1;
    if (!table) return 0;
    img_param_reg.aaa_registered = 1;
    img_param_version_check(version_of(table), AAA_PARAM_VERSION, "aaa_param_t", "VQP_init_aaa_params");
    UB *copy = aaa_areas[0];
    memcpy(copy, table, AAA_PARAM_SIZE);
    img_param_aaa_table = copy;
    hand_ch_params(0, copy);
    if (svc()->aaa_setup)
        svc()->aaa_setup(copy + AAA_PARAM_SECTION_A, copy + AAA_PARAM_SECTION_B);
    else
        log_printf("3A service not built (3A set-up)");
    return 0;
}

extern "C" int VQP_init_aaa_params_sensor01(const void *table)
{
    if (img_param_reg.aaa_sensor01_registered) return -1;
    if (!table) return 0;
    img_param_reg.aaa_sensor01_registered = 1;
    img_param_version_check(version_of(table), AAA_PARAM_VERSION, "aaa_param_t", "VQP_init_aaa_params_sensor01");
    memcpy(aaa_areas[1], table, AAA_PARAM_SIZE);
    hand_ch_params(1, aaa_areas[1]);
    return 0;
}

extern "C" int VQP_init_de_params(UW type, const void *table)
{
    if (!table) return 0;
    img_param_version_check(version_of(table), AAA_PARAM_VERSION, "de_param_t", "VQP_init_de_params");
    memcpy(type == DE_TYPE_B ? de_area_b : de_area_a, table, DE_PARAM_SIZE);
    img_algo_set_de_areas(de_area_a, de_area_b);
    return 0;
}

extern "C" int img_init_de_params_multi(UW type, const void *table)
{
    if (!table) return null_table();
    if (type != DE_TYPE_MULTI_16 && type != DE_TYPE_MULTI_17) {
        log_printf(" img_init_de_params_multi : Wrong type!!! ");
        return 0;
    }
    memcpy(de_multi_areas[type - DE_TYPE_MULTI_16], table, DE_MULTI_SIZE);
    return 0;
}

extern "C" int img_init_param_block(UW type, const void *block)
{
    if (!block) return 0;
    if (type >= PARAM_BLOCK_FIRST && type <= PARAM_BLOCK_LAST)
        memcpy(block_areas[type - PARAM_BLOCK_FIRST], block, PARAM_BLOCK_SIZE);
    else
        memcpy(block_areas[0], block, PARAM_BLOCK_OTHER_SIZE);
    return 0;
}

extern "C" int VQP_adj_still_idx_info(const void *table)
{
    if (!table) return 0;
    img_param_version_check(version_of(table), ADJ_STILL_IDX_VERSION, "adj_still_idx_info_t", "VQP_adj_still_idx_info");
    memcpy(still_idx_area, table, ADJ_STILL_IDX_SIZE);
    return 0;
}

extern "C" int VQP_init_adj_params(UW type, const void *table)
{
    if (!table) return null_table();
    switch (type) {
    case ADJ_TYPE_VIDEO: {
        const void *elems = ref_at(table, 0);
        if (!elems) return null_table();
        adj_video_count(ADJ_VIDEO_COUNT);
        check_elements(elems, ADJ_VIDEO_COUNT, ADJ_VIDEO_ELEM_SIZE, IMG_PARAM_VERSION, "adj_video_param_t", "VQP_init_adj_params");
        memcpy(adj_video_area, elems, sizeof adj_video_area);
        adj_reinit();
        return 0;
    }
    case ADJ_TYPE_PHOTO: {
        const void *elems = ref_at(table, 0);
        if (!elems) return null_table();
        check_elements(elems, ADJ_PHOTO_COUNT, ADJ_PHOTO_ELEM_SIZE, IMG_PARAM_VERSION, "adj_photo_param_t", "VQP_init_adj_params");
        memcpy(adj_photo_area, elems, sizeof adj_photo_area);
        adj_reinit();
        return 0;
    }
    case ADJ_TYPE_STILL:
        // Every reference is looked at before anything is copied: a record with a hole copies
        // nothing rather than part of a tuning.
        for (UW i = 0; i < 9; i++)
            if (!ref_at(table, i)) return null_table();
        for (const still_ref &s : still_refs)
            check_elements(ref_at(table, s.ref), s.count, s.elem_size, IMG_PARAM_VERSION, s.name, "VQP_init_adj_still_params");
        for (const still_ref &s : still_refs) memcpy(still_areas[s.ref], ref_at(table, s.ref), s.count * s.elem_size);
        return 0;
    case ADJ_TYPE_TABLE:
        if (img_param_reg.adj_table_registered) return -1;
        img_param_version_check(version_of(table), ADJ_TABLE_VERSION, "adj_table_param_t", "VQP_init_adj_params");
        memcpy(adj_table_area, table, ADJ_TABLE_SIZE);
        img_param_reg.adj_table_registered = 1;
        return 0;
    default: break;
    }
    log_printf("unknown ADJ type");
    return -1;
}

extern "C" void img_param_reg_reset(void)
{
    img_param_reg.aaa_registered = 0;
    img_param_reg.aaa_sensor01_registered = 0;
    img_param_reg.adj_table_registered = 0;
}

extern "C" int img_param_cmd(UW code, UW p1, UW p2)
{
    const void *a1 = reinterpret_cast<const void *>(static_cast<uintptr_t>(p1));
    const void *a2 = reinterpret_cast<const void *>(static_cast<uintptr_t>(p2));
    switch (code) {
    case IMG_CMD_INIT_IMAGE_PARAMS: return VQP_init_image_params(a1);
    case IMG_CMD_INIT_AAA_PARAMS: return p2 == 1 ? VQP_init_aaa_params_sensor01(a1) : VQP_init_aaa_params(a1);
    case IMG_CMD_INIT_DE_PARAMS: return VQP_init_de_params(p1, a2);
    case IMG_CMD_INIT_ADJ_PARAMS: return VQP_init_adj_params(p1, a2);
    case IMG_CMD_ADJ_STILL_IDX_INFO: return VQP_adj_still_idx_info(a1);
    case IMG_CMD_INIT_PARAM_BLOCK: return img_init_param_block(p1, a2);
    case IMG_CMD_INIT_DE_MULTI: return img_init_de_params_multi(p1, a2);
    case IMG_CMD_PARAM_REG_RESET: img_param_reg_reset(); return 0;
    case IMG_CMD_PARAM_RESERVED:
    default: return 0;
    }
}

extern "C" const UB *img_param_area_get(UW id, UW *size)
{
    if (id >= IMG_AREA_COUNT) {
        if (size) *size = 0;
        return nullptr;
    }
    if (size) *size = areas[id].size;
    return areas[id].p;
}

extern "C" void img_param_register(void) { img_target_register(IMG_TGT_PARAM_TABLE, img_param_cmd); }
