// The tuning engine's context: reset and start, the two register tables, the caller's modes and
// the mode name tables, and the binding of a path to the current card.
#include <string.h>

#include "core/print.h"
#include "mwsys/syscmd.h"
#include "storage/scardmgr.h"
#include "tunivo_internal.h"

tunivo_ctx tunivo_context;
tunivo_aux tunivo_aux_state = {.jpg_quality_set = 0, .initialised = 0, .apply_word = 0, .jpg_quality = 95};

const char tunivo_tuning_mode_names[TUNIVO_TUNING_MODES][TUNIVO_MODE_NAME_LEN] = {
    "SINGLE_SHOT",         "MULTI_SHOT_HDR",        "MULTI_SHOT_MF_HISO", "MULTI_SHOT_FULL_MFHISO",
    "MULTI_SHOT_MA_HDR",   "RSVD1",                 "SINGLE_STAGE_R2Y",   "SINGLE_STAGE_ALGO_R2Y",
    "SINGLE_STAGE_Y2Y",    "SINGLE_STAGE_BLENDING", "SINGLE_STAGE_RAW_SUBTRACTION", "SINGLE_STAGE_R2R",
};
const char tunivo_user_mode_names[TUNIVO_USER_MODES][TUNIVO_MODE_NAME_LEN] = {
    "IMG_MODE_VIDEO",         "IMG_MODE_STILL",
    "IMG_MODE_LOW_ISO_STILL", "IMG_MODE_HIGH_ISO_STILL",
    "IMG_MODE_MID_ISO_STILL", "IMG_MODE_NIGHT_PORTRAIT_STILL",
    "IMG_MODE_PREVIEW",
};

namespace {

tunivo_ctx &g = tunivo_context;

// `name` may be a record field without a terminator: compared within its 32 bytes.
int name_index(const char (*names)[TUNIVO_MODE_NAME_LEN], int n, const char *name)
{
    for (int i = 0; i < n; i++)
        if (strncmp(names[i], name, TUNIVO_MODE_NAME_LEN) == 0) return i;
    return -1;
}

tunivo_reg *find(tunivo_reg *const *tab, int count, const char *name)
{
    for (int i = 0; i < count && tab[i]->id != -1; i++)
        if (strcmp(tab[i]->name, name) == 0) return tab[i];
    log_printf("[Tunivo]Unknown REG:%s", name);
    return nullptr;
}

void complete(tunivo_reg *reg, W id, const char *name, UW count, tunivo_param *params, void *data, UW size,
              tunivo_handler handler)
{
    reg->id = id;
    strncpy(reg->name, name, TUNIVO_NAME_LEN - 1);
    reg->instances = 1;
    reg->stride = size;
    reg->count = count;
    reg->received = 0;
    reg->params = params;
    reg->data = data;
    reg->handler = handler;
}

}  // namespace

extern "C" int tunivo_user_mode_index(const char *name)
{
    return name_index(tunivo_user_mode_names, TUNIVO_USER_MODES, name);
}

extern "C" int tunivo_tuning_mode_index(const char *name)
{
    return name_index(tunivo_tuning_mode_names, TUNIVO_TUNING_MODES, name);
}

extern "C" int tunivo_reset(void)
{
    if (!tunivo_aux_state.initialised) {
        tunivo_aux_state.initialised = 1;
        g.direction = g.user_mode = g.tuning_mode = g.process = 0;
        g.main_count = g.ext_count = g.echo = 0;
        memset(&g.system, 0, sizeof g.system);
        memset(&g.internal, 0, sizeof g.internal);
    }
    g.direction = 1;
    g.user_mode = 0;
    g.process = 1;
    g.main_count = g.ext_count = 0;
    g.main = g.main_tab;
    g.ext = g.ext_tab;
    tunivo_system &s = g.system;
    memset(s.output_filename, 0, sizeof s.output_filename);
    s.compressed_raw = 0;
    s.output_width = s.output_height = 0;
    s.input_12bit_pack = s.output_12bit_pack = 0;
    s.en_r2r_batch = 0;
    s.thumbnail_w = s.thumbnail_h = s.thumbnail_active_w = s.thumbnail_active_h = 0;
    s.screennail_w = s.screennail_h = s.screennail_active_w = s.screennail_active_h = 0;
    return 0;
}

extern "C" int tunivo_register_reg(tunivo_reg *reg)
{
    if (g.main_count >= TUNIVO_MAX_REGS) {
        log_printf("[Tunivo]Exceed maximum REG number");
        return -1;
    }
    const W id = g.main_count;
    if (id == 0)
        complete(reg, 0, "system", TUNIVO_SYSTEM_PARAMS, tunivo_system_params, &g.system, sizeof g.system,
                 tunivo_system_handler);
    else if (id == 1)
        complete(reg, 1, "internal", TUNIVO_INTERNAL_PARAMS, tunivo_internal_params, &g.internal,
                 sizeof g.internal, tunivo_internal_handler);
    else
        reg->id = id;
    g.main[g.main_count++] = reg;
    return 0;
}

extern "C" int tunivo_register_ext_reg(tunivo_reg *reg)
{
    if (g.ext_count >= TUNIVO_MAX_REGS) {
        log_printf("[Tunivo]Extended register exceed maximum REG number");
        return -1;
    }
    reg->id = g.ext_count;
    g.ext[g.ext_count++] = reg;
    return 0;
}

extern "C" int tunivo_init(void)
{
    tunivo_reset();
    for (int i = 0; i < TUNIVO_MAX_REGS && tunivo_main_regs[i].id != -1; i++) tunivo_register_reg(&tunivo_main_regs[i]);
    for (int i = 0; i < TUNIVO_MAX_REGS && tunivo_ext_regs[i].id != -1; i++) tunivo_register_ext_reg(&tunivo_ext_regs[i]);
    memset(&tunivo_data, 0, sizeof tunivo_data);
    return 0;
}

extern "C" tunivo_reg *tunivo_find_reg(const char *name) { return find(g.main, g.main_count, name); }
extern "C" tunivo_reg *tunivo_find_ext_reg(const char *name) { return find(g.ext, g.ext_count, name); }

extern "C" int tunivo_set_modes(int user_mode, int process, int tuning_mode)
{
    g.user_mode = user_mode;
    g.process = process;
    if (tuning_mode != -1) g.tuning_mode = tuning_mode;
    return 0;
}

extern "C" int tunivo_get_user_mode(void) { return g.user_mode; }
extern "C" int tunivo_get_tuning_mode(void) { return g.tuning_mode; }
extern "C" int tunivo_get_process_flag(void) { return g.process; }
extern "C" int tunivo_get_direction(void) { return g.direction; }

extern "C" int tunivo_set_echo(int flag)
{
    g.echo = flag;
    return 0;
}

extern "C" void tunivo_get_system(void *dest) { memcpy(dest, &g.system, sizeof g.system); }
extern "C" void tunivo_get_internal(void *dest) { memcpy(dest, &g.internal, sizeof g.internal); }

extern "C" int tunivo_fix_drive(char *path)
{
    const int slot = VQP_system_cmd(MW_SYS_ACTIVE_SLOT_GET, 0, 0);
    scardmgr_slot_info info{};
    if (slot < 0 || scardmgr_get_slot_info(slot, &info) != 0 || info.letter == 'z' || info.letter == 'Z') {
        log_printf("No SD card present. Skip dumpping debug data");
        return -1;
    }
    const size_t len = tunivo_len(path, TUNIVO_PATH_MAX + 1);
    if (path[0] == '\\') {
        // Two characters in front: refused rather than cut when the result would not fit.
        if (len + 2 > TUNIVO_PATH_MAX) {
            log_printf("[Tunivo]Path too long:%s", path);
            return -1;
        }
        memmove(path + 2, path, len + 1);
        path[0] = info.letter;
        path[1] = ':';
    } else if (len >= 3 && path[1] == ':' && path[2] == '\\') {
        path[0] = info.letter;
    }
    return 0;
}

extern "C" void tunivo_default_main_size(void)
{
    tunivo_system &s = g.system;
    const int follows = s.main_width == 0 && s.main_height == 0;
    calib_set_main_size_follows_raw(follows);
    if (follows) {
        s.main_width = s.raw_width;
        s.main_height = s.raw_height;
    }
}
