// The recorder, player and editor pipes: made once through the middleware command entries,
// their handles kept and found by pipe-type bit, and the switch between pipe set-ups.
#include <string.h>

#include <initializer_list>

#include <core/print.h>
#include <mw/editor.h>
#include <mwsys/registry.h>
#include <mwsys/syscmd.h>
#include <player/plyr_photo.h>
#include <player/plyr_thumb.h>
#include <player/plyr_video.h>
#include <recorder/av_recorder.h>
#include <recorder/pccam_recorder.h>
#include <recorder/photo_recorder.h>
#include <recorder/plyrphoto_recorder.h>
#include <recorder/rec_codes.h>
#include <system/cmdline.h>
#include <system/mw_startup.h>

#include "app3/app_brcmon.h"
#include "app3/app_dmf.h"
#include "app3/app_photo.h"
#include "app3/app_pipe.h"
#include "app3/app_stream.h"
#include "app3/app_thumb.h"
#include "app3/applib.h"

INT app_pipe_handles[APP_PIPE_HANDLES] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                          -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
app_pipe_state_rec app_pipe_state;

namespace {

// Recorder commands of the pipe set-up beyond the recorder's own table.
constexpr UW REC_CMD_EXEC_IDLE_FROM_SETUP = REC_CMD_EXEC_IDLE | REC_OPT_WAIT | REC_OPT_FAIL_ONLY;   // 0xba091041
constexpr UW REC_CMD_ATTACH_MON0 = 0xba0010f8u;
constexpr UW REC_CMD_ATTACH_MON6 = 0xba0010a1u;
constexpr UW REC_CMD_REGISTER_PERIODIC = 0xba0010f9u;
constexpr UW REC_CMD_REGISTER_BRATE = 0xba00113eu;
constexpr UW REC_CMD_AV_OPTION = 0xba00105bu;
// Player commands.
constexpr UW PLYR_CMD_CREATE = 0xc0001001u;
constexpr UW PLYR_CMD_REGISTER = 0xc0001006u;
constexpr UW PLYR_CMD_STOP = 0xc0001100u;
constexpr UW PLYR_CMD_START_THUMB = 0xc0001101u;
constexpr UW PLYR_CMD_START_VIDEO = 0xc0001102u;
constexpr UW PLYR_CMD_START_PHOTO = 0xc0001103u;
constexpr UW PLYR_CMD_START_SOUND = 0xc0001104u;
constexpr UW PLYR_CMD_SIZE_CALLBACK = 0xc000120cu;
constexpr UW PLYR_CMD_CONFIG = 0xc000121cu;
constexpr UW PLYR_CMD_BOARD_VALUE = 0xc0001225u;
constexpr UW PLYR_CMD_1250 = 0xc0001250u;
constexpr UW PLYR_STOP_OPTIONS = 0x80080000u;
constexpr UW EDT_CMD_CREATE = 0xbb001001u;
// The system's handles of the recorder pipes (0xb0001200).
constexpr UW SYS_PIPE_AV = 0x65u, SYS_PIPE_PHOTO = 0x66u, SYS_PIPE_AV2 = 0x67u;
constexpr UW MONITOR_PERIOD_MS = 1000u;
constexpr int AUDIO_BOARD_DEFAULT = 2;

#define PIPE "[RiviZoz - Pipe] "

UW u(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }
UW h(int index) { return static_cast<UW>(app_pipe_handles[index]); }

const app_pipe_services default_services = {
    .rec_impl = {&av_recorder_impl_ops, &photo_recorder_impl_ops, &pccam_recorder_impl_ops, &plyrphoto_recorder_impl_ops},
    .plyr_impl = {&plyr_video_pipe_ops, &plyr_photo_pipe_ops, &plyr_thumb_pipe_ops},
    .editor_desc = nullptr,
    .card_space_mon = nullptr,
    .brate_mon = &applib_brc_mon_item,
    .monitors_enable = nullptr,
    .photo_hooks = app_photo_pipe_hooks,
    .photo_pipe_in_use = app_photo_pipe_in_use,
    .audio_board_value = nullptr,
    .pback_pictures = app_pback_set_pictures,
    .thumb_mgr_init = nullptr,
};
app_pipe_services services = default_services;

app_pipe_setup_rec cur_setup;

int not_built(const char *what)
{
    log_printf("%s not built", what);
    return -1;
}

// A pipe kind: its implementation and pipe handles, its descriptor and its messages' name.
struct pipe_kind {
    int impl, pipe;
    const void *desc;
    const char *fn;
    const char *created_word;   // "Create" or "Created"
};

int make_pipe(const pipe_kind &k, int (*entry)(UW, UW, UW), UW reg_cmd, UW create_cmd)
{
    int r = 0;
    if (app_pipe_handles[k.impl] < 0) {
        r = entry(reg_cmd, u(k.desc), u(&app_pipe_handles[k.impl]));
        if (r < 0) {
            app_pipe_handles[k.impl] = -1;
            log_printf_color(COLOR_RED, PIPE "<%s> Registered fail : rval = %d", k.fn, r);
            return r;
        }
    }
    if (app_pipe_handles[k.pipe] < 0) {
        r = entry(create_cmd, h(k.impl), u(&app_pipe_handles[k.pipe]));
        if (r < 0) {
            app_pipe_handles[k.pipe] = -1;
            log_printf_color(COLOR_RED, PIPE "<%s> %s fail : rval = %d", k.fn, k.created_word, r);
        }
    }
    return r;
}

int make_rec_pipe(const pipe_kind &k) { return make_pipe(k, VQP_recorder_cmd, REC_CMD_REGISTER, REC_CMD_CREATE); }

// A player pipe, configured after its creation.
int make_plyr_pipe(const pipe_kind &k, const UW *cfg)
{
    const bool had = app_pipe_handles[k.pipe] >= 0;
    const int r = make_pipe(k, VQP_player_cmd, PLYR_CMD_REGISTER, PLYR_CMD_CREATE);
    if (!had && app_pipe_handles[k.pipe] >= 0)
        VQP_player_cmd(PLYR_CMD_CONFIG, h(k.pipe), u(cfg));
    return r;
}

bool role_present(int role) { return mw_role_word[role] >= 0; }

struct periodic_mon {
    const void *ops;   // {start, check}
    UW zero, period;
};

// The recorder pipe index of a recorder pipe-type bit (the current one included), or -1.
int rec_index(UW type)
{
    switch (type) {
    case APP_PIPE_REC_AV: return APP_PH_AV;
    case APP_PIPE_REC_PHOTO: return APP_PH_PHOTO;
    case APP_PIPE_REC_VOICE: return APP_PH_VOICE;
    case APP_PIPE_REC_PCCAM: return APP_PH_PCCAM;
    case APP_PIPE_REC_PBCAP: return APP_PH_PBCAP;
    case APP_PIPE_REC_AV2: return APP_PH_AV2;
    case APP_PIPE_REC_CURRENT: return APP_PH_CURRENT;
    default: return -1;
    }
}

// The player pipes in the order they stop, with their start commands.
struct plyr_bit {
    UW bit;
    int index;
    UW start;
};
constexpr plyr_bit plyr_bits[] = {
    {APP_PIPE_PLYR_THUMB, APP_PH_PLYR_THUMB, PLYR_CMD_START_THUMB},
    {APP_PIPE_PLYR_VIDEO, APP_PH_PLYR_VIDEO, PLYR_CMD_START_VIDEO},
    {APP_PIPE_PLYR_PHOTO, APP_PH_PLYR_PHOTO, PLYR_CMD_START_PHOTO},
    {APP_PIPE_PLYR_SOUND, APP_PH_PLYR_SOUND, PLYR_CMD_START_SOUND},
};

}  // namespace

extern "C" void app_pipe_set_services(const app_pipe_services *s) { services = s ? *s : default_services; }

extern "C" void app_pipe_reset(void)
{
    for (INT &x : app_pipe_handles)
        x = -1;
    app_pipe_state = app_pipe_state_rec{};
    cur_setup = app_pipe_setup_rec{};
}

extern "C" int app_pipe_create_rec_pipes(void)
{
    if (!role_present(MW_ROLE_RECORDER)) {
        log_printf("No any Recorder registered");
        return -1;
    }
    if (app_pipe_state.rec_created)
        return -1;
    const pipe_kind kinds[] = {
        {APP_PH_IMPL_AV, APP_PH_AV, services.rec_impl[0], "create_rec_av_pipe", "Create"},
        {APP_PH_IMPL_PHOTO, APP_PH_PHOTO, services.rec_impl[1], "create_rec_photo_pipe", "Create"},
        {APP_PH_IMPL_PCCAM, APP_PH_PCCAM, services.rec_impl[2], "create_rec_pccam_pipe", "Create"},
    };
    int r = 0;
    for (const pipe_kind &k : kinds)
        r = make_rec_pipe(k);
    app_pipe_handles[APP_PH_CURRENT] = app_pipe_handles[APP_PH_PHOTO];
    if (get_mw_monitor(0) != MW_NO_HANDLE)
        VQP_recorder_cmd(REC_CMD_ATTACH_MON0, 0, get_mw_monitor(0));
    if (get_mw_monitor(6) != MW_NO_HANDLE)
        VQP_recorder_cmd(REC_CMD_ATTACH_MON6, 0, get_mw_monitor(6));
    static periodic_mon card_mon, brate_mon;
    card_mon = periodic_mon{services.card_space_mon, 0, MONITOR_PERIOD_MS};
    brate_mon = periodic_mon{services.brate_mon, 0, MONITOR_PERIOD_MS};
    for (int idx : {APP_PH_AV, APP_PH_VOICE}) {
        if (app_pipe_handles[idx] < 0)
            continue;
        if (!card_mon.ops) {
            // No free-space monitor of the application's own: the recorder's storage watch runs
            // on the timer-based monitor (monitor 0) and warns the application before the card
            // is full (0xba00001a).
            if (get_mw_monitor(0) == MW_NO_HANDLE || VQP_recorder_cmd(REC_CMD_REGISTER_PERIODIC, h(idx), get_mw_monitor(0)) != 0)
                not_built("card_space_mon");
            continue;
        }
        const int m = VQP_recorder_cmd(REC_CMD_REGISTER_PERIODIC, h(idx), u(&card_mon));
        if (m >= 0)
            set_mw_monitor(2, static_cast<uint32_t>(m));
    }
    if (app_pipe_handles[APP_PH_AV] >= 0) {
        if (!brate_mon.ops) {
            not_built("applib_brc_mon_init");
        } else {
            const int m = VQP_recorder_cmd(REC_CMD_REGISTER_BRATE, 0, u(&brate_mon));
            if (m >= 0)
                set_mw_monitor(10, static_cast<uint32_t>(m));
        }
        if (services.monitors_enable)
            services.monitors_enable();
        else
            not_built("dsp_monitor_enable");
    }
    if (services.photo_hooks)
        services.photo_hooks(cmdline_exists("dump_still", "1") == 1);
    else
        not_built("app_photo_hooks");
    VQP_system_cmd(MW_SYS_CALLBACK_REGISTER, SYS_PIPE_AV, u(&app_pipe_handles[APP_PH_AV]));
    VQP_system_cmd(MW_SYS_CALLBACK_REGISTER, SYS_PIPE_PHOTO, u(&app_pipe_handles[APP_PH_PHOTO]));
    VQP_system_cmd(MW_SYS_CALLBACK_REGISTER, SYS_PIPE_AV2, u(&app_pipe_handles[APP_PH_AV2]));
    VQP_recorder_cmd(REC_CMD_IAV_QUERY, 0, 0);
    VQP_recorder_cmd(REC_CMD_AV_OPTION, h(APP_PH_AV), app_sys_opt_bit(2) ? 1u : 0u);
    app_dsp_mem_util_reset();
    if (app_pipe_state.rec_hook)
        app_pipe_state.rec_hook();
    app_pipe_state.rec_created = 1;
    return r;
}

extern "C" int create_plyr_video_pipe(void)
{
    if (!role_present(MW_ROLE_PLAYER)) {
        log_printf("No any Player registered");
        return -1;
    }
    if (app_pipe_state.plyr_created)
        return -1;
    static const UW video_cfg[4] = {0xffffffffu, 0x01010101u, 1, 0};
    static const UW photo_cfg[3] = {0xffffffffu, 1, 0x80000u};
    static const UW thumb_cfg[4] = {0xffffffffu, 1, 1, 0};
    int r = make_plyr_pipe({APP_PH_IMPL_PLYR_VIDEO, APP_PH_PLYR_VIDEO, services.plyr_impl[0], "create_plyr_video_pipe",
                            "Create"}, video_cfg);
    r = make_plyr_pipe({APP_PH_IMPL_PLYR_PHOTO, APP_PH_PLYR_PHOTO, services.plyr_impl[1], "create_plyr_photo_pipe",
                        "Created"}, photo_cfg);
    r = make_plyr_pipe({APP_PH_IMPL_PLYR_THUMB, APP_PH_PLYR_THUMB, services.plyr_impl[2], "create_plyr_thumb_pipe",
                        "Created"}, thumb_cfg);
    r = make_rec_pipe({APP_PH_IMPL_PBCAP, APP_PH_PBCAP, services.rec_impl[3], "create_rec_plyrphoto_pipe", "Create"});
    // An editor pipe the recording application made already stays: its emergency cuts and the
    // recovery of cut clips run on it.
    if (app_pipe_handles[APP_PH_EDITOR] < 0) {
        r = mw_editor_cmd(EDT_CMD_CREATE, u(services.editor_desc), 0);
        app_pipe_handles[APP_PH_EDITOR] = r >= 0 ? r : -1;
    }
    const int board = services.audio_board_value ? services.audio_board_value() : -1;
    const UW value = board < 0 ? AUDIO_BOARD_DEFAULT : static_cast<UW>(board);
    VQP_player_cmd(PLYR_CMD_BOARD_VALUE, h(APP_PH_PLYR_SOUND), value);
    r = VQP_player_cmd(PLYR_CMD_BOARD_VALUE, h(APP_PH_PLYR_VIDEO), value);
    if (services.pback_pictures)
        services.pback_pictures("Z:\\invalid.jpg", "Z:\\logo.jpg", "Z:\\no_thm.jpg");
    else
        not_built("app_pback_set_pictures");
    if (app_dmf_get_root_type() == 0)
        VQP_player_cmd(PLYR_CMD_SIZE_CALLBACK, h(APP_PH_PLYR_VIDEO), static_cast<UW>(reinterpret_cast<uintptr_t>(&app_pipe_plyr_step)));
    r = VQP_player_cmd(PLYR_CMD_1250, 0, 0);
    if (services.thumb_mgr_init)
        services.thumb_mgr_init();
    else
        not_built("thumb_load_mgr_init");
    if (app_pipe_state.plyr_hook)
        app_pipe_state.plyr_hook();
    app_pipe_state.plyr_created = 1;
    return r;
}

extern "C" int app_pipe_rec_created(void) { return app_pipe_state.rec_created; }
extern "C" int app_pipe_plyr_created(void) { return app_pipe_state.plyr_created; }
extern "C" void app_pipe_set_rec_hook(app_pipe_hook fn) { app_pipe_state.rec_hook = fn; }
extern "C" void app_pipe_set_plyr_hook(app_pipe_hook fn) { app_pipe_state.plyr_hook = fn; }

extern "C" int app_pipe_get_rec_pipe(UW type)
{
    const int i = rec_index(type);
    if (i < 0) {
        log_printf("No such recorder pipe");
        return -1;
    }
    return app_pipe_handles[i];
}

extern "C" int app_pipe_get_plyr_pipe(UW type)
{
    for (const plyr_bit &p : plyr_bits)
        if (p.bit == type)
            return app_pipe_handles[p.index];
    log_printf("No such player pipe");
    return -1;
}

extern "C" int app_pipe_get_editor_pipe(UW type)
{
    switch (type) {
    case APP_PIPE_EDITOR: return app_pipe_handles[APP_PH_EDITOR];
    case APP_PIPE_EDITOR_2: return app_pipe_handles[APP_PH_EDITOR_2];
    case APP_PIPE_EDITOR_3: return app_pipe_handles[APP_PH_EDITOR_3];
    default:
        log_printf("No such editor pipe");
        return -1;
    }
}

extern "C" int app_pipe_rec_state(UW type)
{
    const int i = rec_index(type);
    if (i < 0)
        log_printf("No such recorder pipe");
    return VQP_recorder_cmd(REC_CMD_GET_STATE, i < 0 ? 0xffffffffu : h(i), 0);
}

extern "C" UW app_pipe_exec_options(UW flags)
{
    static const struct {
        UW flag, option;
    } map[] = {{APP_PIPE_FLAG_WAIT, REC_OPT_WAIT}, {1u << 16, 0x20000u}, {1u << 17, REC_OPT_PREFLASH},
               {1u << 19, REC_OPT_FAIL_ONLY}, {1u << 20, REC_OPT_FAST}};
    UW o = 0;
    for (const auto &m : map)
        if (flags & m.flag)
            o |= m.option;
    return o;
}

extern "C" int app_pipe_setup(const app_pipe_setup_rec *setup, UW flags)
{
    if (!setup)
        return -1;
    int r = 0;
    if (setup->rec_type != cur_setup.rec_type) {
        const INT cur = app_pipe_handles[APP_PH_CURRENT];
        if (cur >= 0 && VQP_recorder_cmd(REC_CMD_GET_STATE, static_cast<UW>(cur), 0) > 0)
            r = VQP_recorder_cmd(REC_CMD_EXEC_IDLE_FROM_SETUP, static_cast<UW>(cur), 0);
        if (cur_setup.rec_type)
            app_dsp_mem_util_forget();
        const int i = rec_index(setup->rec_type);
        cur_setup.rec_type = i >= 0 && setup->rec_type != APP_PIPE_REC_CURRENT ? setup->rec_type : 0;
        app_pipe_handles[APP_PH_CURRENT] = cur_setup.rec_type ? app_pipe_handles[i] : -1;
        if (services.photo_pipe_in_use)
            services.photo_pipe_in_use(cur_setup.rec_type);
    }
    for (const plyr_bit &p : plyr_bits) {
        if (!(cur_setup.plyr_mask & p.bit) || (setup->plyr_mask & p.bit))
            continue;
        r = VQP_player_cmd(PLYR_CMD_STOP, h(p.index), PLYR_STOP_OPTIONS);
        cur_setup.plyr_mask &= ~p.bit;
    }
    const INT cur = app_pipe_handles[APP_PH_CURRENT];
    if (cur_setup.rec_type && cur >= 0 &&
        (cur == app_pipe_handles[APP_PH_AV] || cur == app_pipe_handles[APP_PH_PHOTO] ||
         cur == app_pipe_handles[APP_PH_AV2])) {
        r = VQP_recorder_cmd(REC_CMD_DISPLAY_DEFAULT, static_cast<UW>(cur), 0);
        if (!app_pipe_state.preview_suspended) {
            r = VQP_recorder_cmd(REC_CMD_BS_CREATE, 0, 0);
            app_pipe_state.preview_suspended = 1;
        }
        r = VQP_recorder_cmd(REC_CMD_EXEC_PREVIEW | app_pipe_exec_options(flags), static_cast<UW>(cur), 0);
    }
    if (setup->plyr_mask && app_pipe_state.preview_suspended) {
        r = VQP_recorder_cmd(REC_CMD_BS_DELETE, 0, 0);
        app_pipe_state.preview_suspended = 0;
    }
    for (const plyr_bit &p : plyr_bits) {
        if ((cur_setup.plyr_mask & p.bit) || !(setup->plyr_mask & p.bit))
            continue;
        r = VQP_player_cmd(p.start, h(p.index), flags);
        cur_setup.plyr_mask |= p.bit;
    }
    return r;
}

extern "C" int app_pipe_get_setup(app_pipe_setup_rec *out)
{
    if (!out)
        return -1;
    *out = cur_setup;
    return 0;
}

extern "C" int app_pipe_default_cfg(UB *record)
{
    if (!record)
        return -1;
    auto put16 = [record](unsigned off, UH v) { memcpy(record + off, &v, 2); };
    auto put32 = [record](unsigned off, UW v) { memcpy(record + off, &v, 4); };
    record[0] = 5;
    record[1] = 0xff;
    record[2] = 0;
    put32(4, 1);
    for (unsigned off = 8; off < 16; off += 2)
        put16(off, 0);
    put16(16, 720);
    put16(18, 480);
    put16(20, 160);
    put16(22, 120);
    put16(24, 0);
    put32(28, 0);
    put16(32, 720);
    put16(34, 480);
    put32(APP_PIPE_CFG_BYTES - 4, 0);
    return 0;
}

extern "C" UW app_pipe_plyr_step(UW a, UW b, UW c, UW size)
{
    if (size <= 256)
        return 1;
    const UW q = size / 256;
    if (q <= 3 * a / 2)
        return a % q == 0 ? q : a;   // q is at least 1 here
    if (q < b / 2)
        return b;
    const UW half = c / 2;
    if (q < half || half == 0)
        return c;
    return c * ((q + half - 1) / half);
}
