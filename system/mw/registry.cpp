// The module table, the role words and the dispatchers.
#include <core/print.h>
#include <mwsys/registry.h>
#include <mwsys/syscmd_codes.h>

// Components hand in a table of operations, which gets a slot in mw_module_tbl, and a role word
// holds the slot number of the module serving that role. A role's dispatcher goes from role word
// to slot to the module's command entry, while the module calls and the monitor command name the
// slot directly. Registration runs the component's init before its table can be reached, and until
// it succeeds the role's dispatcher gives -1. The slots hold pointers, so a component's table must
// stay valid after it is registered.
const mw_component_ops *mw_module_tbl[MW_MODULES];
// -1 until a role is registered; the reset restores it (the table lies in zeroed memory).
int mw_role_word[MW_ROLES] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

namespace {

// 0 means not created yet; mw_monitor_cmd() then creates it on first use.
ID monitor_mutex;

// The table entry of a module index argument, or null for "none", an index past the table or
// an empty slot.
const mw_component_ops *module_at(UW index)
{
    // Only the low byte counts, so 0x105 names slot 5, and MW_MODULE_NONE (0xff) fails the range
    // test like any index from 32 up.
    const UW i = index & 0xff;
    return i < MW_MODULES ? mw_module_tbl[i] : nullptr;
}

// A dispatcher: forwards to the role's module; `none` (null: silent) when nobody serves it.
int dispatch(int role, UW cmd, UW p1, UW p2, const char *none)
{
    const int w = mw_role_word[role];
    const mw_component_ops *ops = w < 0 ? nullptr : module_at(static_cast<UW>(w));
    if (!ops || !ops->command) {
        // The command code is passed to each text as an argument, but only the USB text has a %x
        // to print it.
        if (none)
            log_printf_module(0, 0, COLOR_NONE, none, static_cast<unsigned>(cmd));
        return -1;
    }
    return ops->command(cmd, p1, p2);
}

}  // namespace

extern "C" void mw_registry_reset(void)
{
    for (auto &m : mw_module_tbl)
        m = nullptr;
    // Slot 0 is a valid module, so an unserved role has to be -1 and not 0.
    for (auto &w : mw_role_word)
        w = -1;
    monitor_mutex = 0;
}

// The return value is what init gave, not the slot; the slot goes to out_index, or -1 on failure.
// Init runs before a slot is searched for, and registering the same table twice runs it twice and
// uses two slots.
extern "C" int mw_module_register(const mw_component_ops *ops, int *out_index)
{
    int dummy;
    int *out = out_index ? out_index : &dummy;
    if (!ops || !ops->init) {
        *out = -1;
        return -1;
    }
    const int r = ops->init();
    if (r < 0) {
        *out = -1;
        return -1;
    }
    for (int i = 0; i < MW_MODULES; i++)
        if (!mw_module_tbl[i]) {
            mw_module_tbl[i] = ops;
            *out = i;
            return r;
        }
    log_printf("mw_monitor_register: module register fail");
    *out = -1;
    return -1;
}

// The first registration of a role takes a new slot and keeps its number in the role word; if it
// fails, the word stays -1 and the role can be registered again. Bad arguments return -1 without
// writing out_index.
extern "C" int mw_role_register(int role, const mw_component_ops *ops, int *out_index)
{
    if (role < 0 || role >= MW_ROLES || !ops || !ops->init)
        return -1;
    int &w = mw_role_word[role];
    if (w < 0) {
        int idx = -1;
        const int r = mw_module_register(ops, &idx);
        w = idx;
        if (out_index)
            *out_index = idx;
        return r;
    }
    // A second implementation takes the first one's slot.
    const int r = ops->init();
    // The old module keeps serving the role when the new one's init fails, because the slot is
    // overwritten only after this test.
    if (r < 0)
        return -1;
    mw_module_tbl[w] = ops;
    if (out_index)
        *out_index = w;
    return r;
}

// Works by offset, so the enum order must follow the command codes: 0xb0001130 gives 8,
// MW_ROLE_YUV_IMG, and 0xb0001134 gives 9 + 2 = 11, MW_ROLE_PLAYER. 0xb0001131 lies between the
// two runs and gives -1, as it registers a module without a role.
extern "C" int mw_role_of_cmd(UW cmd)
{
    if (cmd >= MW_SYS_REG_RESOURCE && cmd <= MW_SYS_REG_YUV_IMG)
        return MW_ROLE_RESOURCE + static_cast<int>(cmd - MW_SYS_REG_RESOURCE);
    if (cmd >= MW_SYS_REG_EDITOR && cmd <= MW_SYS_REG_EXT)
        return MW_ROLE_EDITOR + static_cast<int>(cmd - MW_SYS_REG_EDITOR);
    if (cmd == MW_SYS_REG_TBS)
        return MW_ROLE_TBS;
    return -1;
}

extern "C" int mw_module_lock(UW index)
{
    const mw_component_ops *o = module_at(index);
    return o && o->lock ? o->lock() : -1;
}

extern "C" int mw_module_unlock(UW index)
{
    const mw_component_ops *o = module_at(index);
    return o && o->unlock ? o->unlock() : -1;
}

// The argument array must hold three words; a null array gives -1, as does a module without this
// entry.
extern "C" int mw_module_set(UW index, const UW *a)
{
    const mw_component_ops *o = module_at(index);
    return o && o->set && a ? o->set(a[0], a[1], a[2]) : -1;
}

extern "C" int mw_module_get(UW index, const UW *a)
{
    const mw_component_ops *o = module_at(index);
    return o && o->get && a ? o->get(a[0], a[1], a[2]) : -1;
}

extern "C" int mw_module_status(UW index, UW p)
{
    const mw_component_ops *o = module_at(index);
    return o && o->status ? o->status(p) : -1;
}

// The resource role fails silently with -1 when unserved, here and in mw_resource_func(), which
// does the same.
extern "C" int VQP_resource_cmd(UW c, UW a, UW b) { return dispatch(MW_ROLE_RESOURCE, c, a, b, nullptr); }
extern "C" int mw_resource_func(UW c, UW a, UW b) { return dispatch(MW_ROLE_RESOURCE, c, a, b, nullptr); }
extern "C" int VQP_audio_cmd(UW c, UW a, UW b) { return dispatch(MW_ROLE_AUDIO, c, a, b, "No audio was registered"); }
extern "C" int VQP_display_cmd(UW c, UW a, UW b) { return dispatch(MW_ROLE_DISPLAY, c, a, b, "No Display was registered."); }
extern "C" int VQP_usb_cmd(UW c, UW a, UW b) { return dispatch(MW_ROLE_USB, c, a, b, "No USB mw was registered. %x"); }
extern "C" int VQP_pictbridge_cmd(UW c, UW a, UW b) { return dispatch(MW_ROLE_PICTBRIDGE, c, a, b, "No PictBridge MW was registered."); }
extern "C" int VQP_role6_cmd(UW c, UW a, UW b) { return dispatch(MW_ROLE_6, c, a, b, nullptr); }
extern "C" int VQP_sensor_img_cmd(UW c, UW a, UW b) { return dispatch(MW_ROLE_SENSOR_IMG, c, a, b, "No Sensor image manager was registered."); }
extern "C" int VQP_img_algo_cmd(UW c, UW a, UW b) { return dispatch(MW_ROLE_IMG_ALGO, c, a, b, "No Image algo manager was registered."); }
extern "C" int VQP_yuv_img_cmd(UW c, UW a, UW b) { return dispatch(MW_ROLE_YUV_IMG, c, a, b, "No YUV image manager was registered."); }
extern "C" int VQP_editor_cmd(UW c, UW a, UW b) { return dispatch(MW_ROLE_EDITOR, c, a, b, "No editor was registered"); }
extern "C" int VQP_recorder_cmd(UW c, UW a, UW b) { return dispatch(MW_ROLE_RECORDER, c, a, b, "No recorder registered"); }
extern "C" int VQP_player_cmd(UW c, UW a, UW b) { return dispatch(MW_ROLE_PLAYER, c, a, b, "No player was registered"); }
extern "C" int VQP_ext_cmd(UW c, UW a, UW b) { return dispatch(MW_ROLE_EXT, c, a, b, "No EXT was registered."); }
extern "C" int VQP_tbs_cmd(UW c, UW a, UW b) { return dispatch(MW_ROLE_TBS, c, a, b, "No Tbs was registered."); }

namespace {

int monitor_mutex_create()
{
    const T_CMTX c = {TA_TFIFO, 0};
    const ER_ID m = acre_mtx(&c);
    if (m <= 0) {
        log_printf(" MW monitor can't create mutex");
        return -1;
    }
    monitor_mutex = static_cast<ID>(m);
    return 0;
}

}  // namespace

extern "C" int mw_monitor_init(void)
{
    return monitor_mutex_create();
}

// Runs a module's command under the monitor mutex, so commands sent this way run one at a time;
// the role dispatchers do not take it. The slot index is also passed on as the command's first
// parameter. A command must not call back in here, since a µITRON mutex does not nest.
extern "C" int mw_monitor_cmd(UW cmd, UW index, UW arg)
{
    if (monitor_mutex == 0 && monitor_mutex_create() != 0)
        return -1;
    loc_mtx(monitor_mutex);
    const mw_component_ops *o = module_at(index);
    const int r = o && o->command ? o->command(cmd, index, arg) : -1;
    unl_mtx(monitor_mutex);
    return r;
}
