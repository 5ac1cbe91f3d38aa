// Image parameter table registration: version checks and fixed-size copies of the application's
// tuning tables into the pipeline's areas.
#include "imgalgo/img_param.h"

#include <string.h>

#include <core/heap.h>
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

// The areas, taken from the heap in one block when the registration is registered (they are
// too large for the image's static data). The two image parameter areas lie one behind the other.
constexpr UW area_sizes[IMG_AREA_COUNT] = {
    IMG_PARAM_SIZE, IMG_PARAM_SIZE, IMG_IDSP_DEFAULT_SIZE,
    AAA_PARAM_SIZE, AAA_PARAM_SIZE,
    DE_PARAM_SIZE, DE_PARAM_SIZE, DE_MULTI_SIZE, DE_MULTI_SIZE,
    PARAM_BLOCK_SIZE, PARAM_BLOCK_SIZE, PARAM_BLOCK_SIZE, PARAM_BLOCK_SIZE, PARAM_BLOCK_SIZE,
    ADJ_STILL_IDX_SIZE, ADJ_TABLE_SIZE,
    ADJ_VIDEO_COUNT * ADJ_VIDEO_ELEM_SIZE, ADJ_PHOTO_COUNT * ADJ_PHOTO_ELEM_SIZE,
    still_size(0), still_size(1), still_size(2), still_size(3), still_size(4),
    still_size(5), still_size(6), still_size(7), still_size(8),
};
constexpr UW ALIGN = 32;
constexpr UW aligned(UW n) { return (n + ALIGN - 1) & ~(ALIGN - 1); }
// Each area's offset in the block; the second image area follows the first without a gap.
constexpr UW area_offset(UW id)
{
    UW at = 0;
    for (UW i = 0; i < id; i++) at += i == IMG_AREA_IMAGE_1 ? area_sizes[i] : aligned(area_sizes[i]);
    return at;
}
constexpr UW AREAS_SIZE = area_offset(IMG_AREA_COUNT);

UB *areas_base;   // null until registered (or when the heap had no room)

UB *area(UW id) { return areas_base ? areas_base + area_offset(id) : nullptr; }

// True when the areas exist; otherwise says so (the table is not taken).
bool have_areas()
{
    if (areas_base) return true;
    log_printf("image parameter tables: no areas");
    return false;
}

// The built-in IDSP default block: its fields belong to the IDSP setters, which start from zero.
constexpr UB idsp_default_block[IMG_IDSP_DEFAULT_SIZE] = {};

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
    if (!have_areas()) return -1;
    img_param_version_check(version_of(table), IMG_PARAM_VERSION, "img_param_t", "VQP_init_image_params");
    memcpy(area(IMG_AREA_IMAGE_1), table, IMG_PARAM_SIZE);
    memcpy(area(IMG_AREA_IMAGE_2), table, IMG_PARAM_SIZE);
    memcpy(area(IMG_AREA_IDSP_DEFAULT), idsp_default_block, IMG_IDSP_DEFAULT_SIZE);
    img_param_reg.image_registered = 1;
    img_algo_set_param_areas(area(IMG_AREA_IMAGE_1), area(IMG_AREA_IMAGE_2));
    return 0;
}

extern "C" int VQP_init_aaa_params(const void *table)
{
    if (img_param_reg.aaa_registered) return -1;
    if (!table) return 0;
    if (!have_areas()) return -1;
    img_param_reg.aaa_registered = 1;
    img_param_version_check(version_of(table), AAA_PARAM_VERSION, "aaa_param_t", "VQP_init_aaa_params");
    UB *copy = area(IMG_AREA_AAA_0);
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
    if (!have_areas()) return -1;
    img_param_reg.aaa_sensor01_registered = 1;
    img_param_version_check(version_of(table), AAA_PARAM_VERSION, "aaa_param_t", "VQP_init_aaa_params_sensor01");
    memcpy(area(IMG_AREA_AAA_1), table, AAA_PARAM_SIZE);
    hand_ch_params(1, area(IMG_AREA_AAA_1));
    return 0;
}

extern "C" int VQP_init_de_params(UW type, const void *table)
{
    if (!table) return 0;
    if (!have_areas()) return -1;
    img_param_version_check(version_of(table), AAA_PARAM_VERSION, "de_param_t", "VQP_init_de_params");
    memcpy(area(type == DE_TYPE_B ? IMG_AREA_DE_B : IMG_AREA_DE_A), table, DE_PARAM_SIZE);
    img_algo_set_de_areas(area(IMG_AREA_DE_A), area(IMG_AREA_DE_B));
    return 0;
}

extern "C" int img_init_de_params_multi(UW type, const void *table)
{
    if (!table) return null_table();
    if (type != DE_TYPE_MULTI_16 && type != DE_TYPE_MULTI_17) {
        log_printf(" img_init_de_params_multi : Wrong type!!! ");
        return 0;
    }
    if (!have_areas()) return -1;
    memcpy(area(IMG_AREA_DE_16 + (type - DE_TYPE_MULTI_16)), table, DE_MULTI_SIZE);
    return 0;
}

extern "C" int img_init_param_block(UW type, const void *block)
{
    if (!block) return 0;
    if (!have_areas()) return -1;
    if (type >= PARAM_BLOCK_FIRST && type <= PARAM_BLOCK_LAST)
        memcpy(area(IMG_AREA_BLOCK_11 + (type - PARAM_BLOCK_FIRST)), block, PARAM_BLOCK_SIZE);
    else
        memcpy(area(IMG_AREA_BLOCK_11), block, PARAM_BLOCK_OTHER_SIZE);
    return 0;
}

extern "C" int VQP_adj_still_idx_info(const void *table)
{
    if (!table) return 0;
    if (!have_areas()) return -1;
    img_param_version_check(version_of(table), ADJ_STILL_IDX_VERSION, "adj_still_idx_info_t", "VQP_adj_still_idx_info");
    memcpy(area(IMG_AREA_STILL_IDX), table, ADJ_STILL_IDX_SIZE);
    return 0;
}

extern "C" int VQP_init_adj_params(UW type, const void *table)
{
    if (!table) return null_table();
    if (!have_areas()) return -1;
    switch (type) {
    case ADJ_TYPE_VIDEO: {
        const void *elems = ref_at(table, 0);
        if (!elems) return null_table();
        adj_video_count(ADJ_VIDEO_COUNT);
        check_elements(elems, ADJ_VIDEO_COUNT, ADJ_VIDEO_ELEM_SIZE, IMG_PARAM_VERSION, "adj_video_param_t", "VQP_init_adj_params");
        memcpy(area(IMG_AREA_ADJ_VIDEO), elems, area_sizes[IMG_AREA_ADJ_VIDEO]);
        adj_reinit();
        return 0;
    }
    case ADJ_TYPE_PHOTO: {
        const void *elems = ref_at(table, 0);
        if (!elems) return null_table();
        check_elements(elems, ADJ_PHOTO_COUNT, ADJ_PHOTO_ELEM_SIZE, IMG_PARAM_VERSION, "adj_photo_param_t", "VQP_init_adj_params");
        memcpy(area(IMG_AREA_ADJ_PHOTO), elems, area_sizes[IMG_AREA_ADJ_PHOTO]);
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
        for (const still_ref &s : still_refs) memcpy(area(IMG_AREA_STILL_0 + s.ref), ref_at(table, s.ref), s.count * s.elem_size);
        return 0;
    case ADJ_TYPE_TABLE:
        if (img_param_reg.adj_table_registered) return -1;
        img_param_version_check(version_of(table), ADJ_TABLE_VERSION, "adj_table_param_t", "VQP_init_adj_params");
        memcpy(area(IMG_AREA_ADJ_TABLE), table, ADJ_TABLE_SIZE);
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
    if (size) *size = areas_base ? area_sizes[id] : 0;
    return area(id);
}

extern "C" void img_param_register(void)
{
    // Once per start-up: the areas come from this run's heap.
    areas_base = nullptr;
    void *raw = fw_malloc(AREAS_SIZE + ALIGN - 1);
    if (raw)
        areas_base = reinterpret_cast<UB *>((reinterpret_cast<uintptr_t>(raw) + ALIGN - 1) & ~uintptr_t(ALIGN - 1));
    else
        log_printf("image parameter tables: no memory for %u bytes", unsigned(AREAS_SIZE));
    img_target_register(IMG_TGT_PARAM_TABLE, img_param_cmd);
}
