// The application's DCF configuration and storage commands: the DCF roots by layout kind, the
// edits of the DCF configuration record, the storage settings, the ITM database name and
// refresh, and the directory copy.
#include <stdio.h>
#include <string.h>

#include <core/print.h>
#include <dmf/dmf_dcf.h>
#include <mw/dmf.h>
#include <storage/ff.h>

#include "app3/app_dmf.h"
#include "app3/applib.h"

app_dmf_settings_rec app_dmf_settings;

namespace {

UW dmf_kind;
UW layout_kind;
UW dir_copy_flag;

UW u(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }
uint32_t *as_param(UW v) { return reinterpret_cast<uint32_t *>(static_cast<uintptr_t>(v)); }

// The active drive index as the system reports it (-1: none).
UW drive() { return static_cast<UW>(app_sys_get_storage()); }

int config_cmd(UW cmd, void *cfg)
{
    const uint32_t id[2] = {0, 0};
    return mw_dmf_cmd(cmd, id, static_cast<uint32_t *>(cfg));
}

// The roots of one description on a list of drives; a failed root does not stop the others.
void config_roots(int stype, int root, const char *drives, const void *desc)
{
    for (const char *d = drives; *d; d++)
        app_config_dmf(stype, root, *d, desc);
}

void refresh_active_drive()
{
    const int d = app_sys_get_storage();
    if (d < 0 || d >= 26)
        return;
    const char name[3] = {static_cast<char>('A' + d), ':', 0};
    const uint32_t id[2] = {static_cast<uint32_t>(d), 0};
    mw_dmf_cmd(MW_DMF_REFRESH, id, reinterpret_cast<uint32_t *>(const_cast<char *>(name)));
}

constexpr char ALL_DRIVES[] = "ACDEI";

}  // namespace

// --- without the car recorder's DCF layer (weak: the layer's own definitions take their place) ----
extern "C" __attribute__((weak)) int app_dcf_is_active(void) { return 0; }
extern "C" __attribute__((weak)) int app_register_dmf_modules(void) { return mw_dcf_select(); }
extern "C" __attribute__((weak)) void app_dcf_map_root_type(UW *root)
{
    if (*root == 4)
        *root = 6;
    else if (*root != 5 && *root != 6)
        *root = 5;
}

// --- configuration -----------------------------------------------------------------------------
extern "C" int app_config_dmf(int stype, int root_type, char drive_letter, const void *root_desc)
{
    if (static_cast<unsigned>(stype) > APP_DMF_STYPE_MAX) {
        log_printf("app_config_dmf: invalid stype (0x%x)", static_cast<unsigned>(stype));
        return -1;
    }
    if (stype == 1 && root_type != 2)
        return -1;
    dmf_instance_rec rec = {drive_letter, {0, 0, 0}, root_type, stype, root_desc};
    int32_t index = -1;
    uint32_t param[2] = {u(&rec), u(&index)};
    return mw_dmf_cmd(MW_DMF_CREATE, nullptr, param);
}

extern "C" int app_dmf_setup_roots(UW kind, UW layout)
{
    dmf_kind = kind;
    layout_kind = layout;
    if (kind == 0)
        return 0;
    // The descriptions are kept: the DCF layer reads them while it runs.
    static const app_dmf_root_desc2 media = {"DCIM", "MEDIA", "MMDDHHMM_", "thm", 3, 4};
    static const app_dmf_root_desc kind0[3] = {{nullptr, "DCIM", "MEDIA", "ZELI", nullptr},
                                               {nullptr, "DCIM", "MEDIA", "ZELS", nullptr},
                                               {nullptr, "DCIM", "MEDIA", "ZELM", "thm"}};
    static const app_dmf_root_desc kind2[3] = {{nullptr, "DCIM", "IMAGE", "ZELI", nullptr},
                                               {nullptr, "DCIM", "SOUND", "ZELS", nullptr},
                                               {nullptr, "DCIM", "VIDEO", "ZELM", "thm"}};
    static const app_dmf_root_desc kind3[3] = {{nullptr, "DCIM", "MSDCF", "DSC0", nullptr},
                                               {nullptr, "DCIM", "MSDCF", "ZELS", nullptr},
                                               {nullptr, "MP_ROOT", "ANV01", "MAH0", "thm"}};
    static const app_dmf_root_desc other = {nullptr, "DCIM", "MEDIA", "ZELV", "thm"};
    switch (layout) {
    case 4:
        config_roots(APP_DMF_STYPE_CUSTOM, 3, "ACDE", &media);
        if (app_dcf_is_active())
            for (int root = 4; root <= 6; root++)
                app_config_dmf(APP_DMF_STYPE_CUSTOM, root, 'E', &media);
        app_config_dmf(APP_DMF_STYPE_CUSTOM, 3, 'I', &media);
        break;
    case 0:
    case 2:
    case 3: {
        const app_dmf_root_desc *d = layout == 0 ? kind0 : layout == 2 ? kind2 : kind3;
        for (int root = 0; root < 3; root++)
            config_roots(APP_DMF_STYPE_DCF, root, ALL_DRIVES, &d[root]);
        break;
    }
    default:
        config_roots(APP_DMF_STYPE_DCF, 3, ALL_DRIVES, &other);
        break;
    }
    refresh_active_drive();
    return 0;
}

extern "C" int app_dmf_get_root_type(void) { return static_cast<int>(dmf_kind); }

extern "C" int app_dmf_refresh_drive(const char *path)
{
    if (!path || !path[0])
        return -1;
    const uint32_t id[2] = {static_cast<uint32_t>(path[0] - 'A'), 0};
    return mw_dmf_cmd(MW_DMF_REFRESH, id, reinterpret_cast<uint32_t *>(const_cast<char *>(path)));
}

extern "C" int app_dmf_get_dcf_config(void *cfg) { return config_cmd(MW_DMF_GET_CONFIG, cfg); }
extern "C" int app_dmf_set_dcf_config(const void *cfg) { return config_cmd(MW_DMF_SET_CONFIG, const_cast<void *>(cfg)); }

// An edit of the DCF configuration record: read it, change it (`edit` answers the message of a
// refused write, or NULL for nothing to write), write it back.
template <typename F>
static int edit_config(const char *get_fail, F edit)
{
    dmf_dcf_config c{};
    int r = app_dmf_get_dcf_config(&c);
    if (r < 0) {
        log_printf(get_fail, r);
        return -1;
    }
    const char *set_fail = edit(c);
    if (!set_fail)
        return r;
    r = app_dmf_set_dcf_config(&c);
    if (r < 0) {
        log_printf(set_fail, r);
        return -1;
    }
    return r;
}

static const char GET_FAIL[] = "1_Fail to MW_DMF_GET_CONFIG (%d)\n";
static const char SET_FAIL[] = "2_Fail to MW_DMF_SET_CONFIG (%d)\n";

extern "C" int app_dmf_config_dcf_layout(void)
{
    if (dmf_kind != 1)
        return 0;
    return edit_config("Fail to app_dmf_get_dcf_config (%d)\n", [](dmf_dcf_config &c) {
        c.config_flags |= DCF_CFG_PFIX_MODE;
        if (app_dmf_settings.numbering_mode == 1)
            c.config_flags |= DCF_CFG_KEEP_FNUM;
        c.reuse_fid = 1;
        c.file_pfix_mode = 3;
        return "Fail to app_dmf_set_dcf_config (%d)\n";
    });
}

extern "C" int app_dmf_apply_numbering_mode(void)
{
    return edit_config(GET_FAIL, [](dmf_dcf_config &c) -> const char * {
        if (app_dmf_settings.itm_enable == 1)
            c.config_flags |= DCF_CFG_ITM;
        c.dupli_forbid = 3;   // the DCF layer keeps the index database only with both low bits set
        if (app_dmf_settings.numbering_mode == 0) {
            c.config_flags &= ~DCF_CFG_KEEP_FNUM;
            return SET_FAIL;
        }
        if (app_dmf_settings.numbering_mode == 1) {
            c.config_flags |= DCF_CFG_KEEP_FNUM;
            return "3_Fail to MW_DMF_SET_CONFIG (%d)\n";
        }
        return nullptr;
    });
}

extern "C" int app_dmf_set_file_prefix_mode(UB mode)
{
    return edit_config(GET_FAIL, [mode](dmf_dcf_config &c) {
        c.file_pfix_mode = mode;
        return SET_FAIL;
    });
}

extern "C" int app_dmf_config_dcf_limits(void)
{
    const int r = edit_config(GET_FAIL, [](dmf_dcf_config &c) {
        if (app_dmf_settings.itm_enable == 1)
            c.config_flags |= DCF_CFG_ITM;
        c.min_dir_num = 101;
        c.max_file_num = 9999;
        c.config_flags = (c.config_flags & ~DCF_CFG_RM_EMPTY_DIR) | 0x6a850u;
        c.reuse_fid = 0;
        c.postfix_free_create_mask = static_cast<uint8_t>((c.postfix_free_create_mask & ~0x4u) | 0x1u);
        c.companion_delete_mask |= 5;
        c.split_digitals = 1;
        c.dupli_forbid = 1;
        c.reserve_other_numbers = 2;
        c.date_sort_option = 76;
        c.sort_lists_frozen = 1;
        c.keep_empty_files |= 1;
        if (app_dmf_settings.numbering_mode == 1)
            c.config_flags |= DCF_CFG_KEEP_FNUM;
        return SET_FAIL;
    });
    if (r < 0)
        return -1;
    static const char filter[3][16] = {"MAQ", "MAH", "MA3"};
    if (app_dmf_set_prefix_filter(2, filter, 3) < 0)
        log_printf_color(COLOR_RED, "Fail to set prefix filter!!");
    return 0;
}

extern "C" void app_dmf_set_numbering_mode(UW mode) { app_dmf_settings.numbering_mode = mode; }
extern "C" UW app_dmf_get_numbering_mode(void) { return app_dmf_settings.numbering_mode; }
extern "C" void app_dmf_set_itm_enable(UW on) { app_dmf_settings.itm_enable = on; }
extern "C" UW app_dmf_get_itm_enable(void) { return app_dmf_settings.itm_enable; }
extern "C" void app_dmf_get_settings(app_dmf_settings_rec *out)
{
    if (out)
        *out = app_dmf_settings;
}
extern "C" UW app_dmf_get_dir_copy_flag(void) { return dir_copy_flag; }
extern "C" void app_dmf_set_dir_copy_flag(UW on) { dir_copy_flag = on; }

extern "C" int app_dmf_itm_set_db_name(char drive_letter)
{
    if (app_dmf_settings.itm_enable != 1)
        return 0;
    static char name[] = "A:\\MISC\\itm.bin";
    name[0] = drive_letter;
    const uint32_t id[2] = {0, 0};
    return mw_dmf_cmd(MW_DMF_ITM_CHECK, id, reinterpret_cast<uint32_t *>(name));
}

extern "C" int app_dmf_itm_refresh(void)
{
    log_printf("[RiviZoz - Storage] <app_dmf_itm_refresh> start");
    const uint32_t id[2] = {0, 0};
    const int r = mw_dmf_cmd(MW_DMF_ITM_FLUSH, id, nullptr);
    log_printf("[RiviZoz - Storage] <app_dmf_itm_refresh> end: rval = %d", r);
    return r;
}

extern "C" int app_dmf_get_status(void)
{
    const uint32_t id[2] = {drive(), 0};
    return mw_dmf_cmd(MW_DMF_GET_STATUS, id, nullptr);
}

extern "C" int app_dmf_enable_burst_mode(UW count)
{
    const uint32_t id[2] = {drive(), 0};
    const int r = mw_dmf_cmd(MW_DMF_SET_RESERVE_COUNT, id, as_param(count));
    log_printf_color(COLOR_BLUE, "app_dmf_enable_burst_mode(%d) returns %d", static_cast<int>(count), r);
    return r;
}

extern "C" int app_dmf_disable_burst_mode(void)
{
    const uint32_t id[2] = {drive(), 0};
    const int r = mw_dmf_cmd(MW_DMF_SET_RESERVE_COUNT, id, nullptr);
    log_printf_color(COLOR_BLUE, "app_dmf_disable_burst_mode() returns %d", r);
    return r;
}

// The start-up's DCF set-up: the settings' defaults (the index database switch is the command
// line's, set before), the roots, the numbering mode of the preferences, the layout.
extern "C" int app_dcf_config_setup(int kind, int layout, int)
{
    app_dmf_settings.numbering_mode = 0;
    dir_copy_flag = 0;
    app_dmf_setup_roots(static_cast<UW>(kind), static_cast<UW>(layout));
    if (app_pref)
        app_dmf_set_numbering_mode(app_pref[APP_PREF_DCF_NUMBERING]);
    if (app_dmf_get_root_type() != 1)
        return 0;
    app_dmf_config_dcf_layout();
    return app_dmf_apply_numbering_mode();
}

extern "C" int app_dcf_set_itm(int on)
{
    app_dmf_set_itm_enable(on ? 1 : 0);
    return 0;
}

extern "C" int app_dcf_itm_enabled(void) { return static_cast<int>(app_dmf_settings.itm_enable); }

// --- the directory copy --------------------------------------------------------------------------
extern "C" int app_dmf_copy_dir_to_new_dir(UW root, const char *src_dir)
{
    if (dir_copy_flag != 1)
        return 0;
    if (!src_dir || !src_dir[0])
        return -1;
    char dir[APP_DMF_NAME_LEN] = {};
    const int r = app_dmf_get_last_dir(root, dir, sizeof dir);
    if (r < 0) {
        log_printf("Cannot retrieve last dir");
        return r;
    }
    dir[sizeof dir - 1] = 0;
    char *sep = strrchr(dir, '\\');
    if (!sep)
        sep = strrchr(dir, '/');
    if (!sep) {
        log_printf("fail to retrieve last dir");
        return -1;
    }
    char *num = sep + 1;
    if (strlen(num) < 3 || num[0] < '0' || num[0] > '9' || num[1] < '0' || num[1] > '9' || num[2] < '0' ||
        num[2] > '9') {
        log_printf("fail to retrieve last dir");
        return -1;
    }
    const int n = (num[0] - '0') * 100 + (num[1] - '0') * 10 + (num[2] - '0');
    if (n >= 999) {
        log_printf("reach Max dir number");
        return -1;
    }
    num[0] = static_cast<char>('0' + (n + 1) / 100);
    num[1] = static_cast<char>('0' + (n + 1) / 10 % 10);
    num[2] = static_cast<char>('0' + (n + 1) % 10);
    char path[APP_DMF_NAME_LEN];
    if (snprintf(path, sizeof path, "%s\\*.*", src_dir) >= static_cast<int>(sizeof path)) {
        log_printf("app_dmf_copy_dir_to_new_dir: the directory name %s is too long", src_dir);
        return -1;
    }
    static ff_find find;
    memset(&find, 0, sizeof find);
    int f = ff_fsfirst(path, FF_ATTR_RDONLY | FF_ATTR_HIDDEN | FF_ATTR_SYSTEM | FF_ATTR_DIR | FF_ATTR_ARCH, &find);
    bool any = false;
    for (int g = f; g == 0 && !any; g = ff_fsnext(&find))
        any = !(find.attr & FF_ATTR_DIR);
    if (!any) {
        log_printf("there is no file in src dir!!");
        return 0;
    }
    ff_mkdir(dir);
    memset(&find, 0, sizeof find);
    for (f = ff_fsfirst(path, FF_ATTR_RDONLY | FF_ATTR_HIDDEN | FF_ATTR_SYSTEM | FF_ATTR_DIR | FF_ATTR_ARCH, &find);
         f == 0; f = ff_fsnext(&find)) {
        if (find.attr & FF_ATTR_DIR)
            continue;   // sub-directories are not copied (nor "." and "..")
        const char *name = find.long_name.s[0] ? find.long_name.s : find.short_name.s;
        char from[APP_DMF_NAME_LEN], to[APP_DMF_NAME_LEN];
        // A name that does not fit is refused, never cut into another valid name.
        if (snprintf(from, sizeof from, "%s\\%s", src_dir, name) >= static_cast<int>(sizeof from) ||
            snprintf(to, sizeof to, "%s\\%s", dir, name) >= static_cast<int>(sizeof to)) {
            log_printf("app_dmf_copy_dir_to_new_dir: the name %s is too long", name);
            return -1;
        }
        if (ff_copy(from, to) < 0) {
            log_printf("Fail to copy file");
            return -1;
        }
    }
    return 0;
}
