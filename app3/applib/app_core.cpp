// The application's main function: the boot manager with its logo and the preferences, the
// initialisation in its fixed order, the root application and the first application, then the
// host-message loop for the rest of the run.
#include <string.h>

#include <core/heap.h>
#include <core/os.h>
#include <core/print.h>
#include <display/display.h>
#include <dispmw/d1.h>
#include <dsp/dsp_mon.h>
#include <dsp/fwld.h>
#include <g2/g2_anim.h>
#include <g2/g2_impl.h>
#include <mqueue/mqueue.h>
#include <mw/dmf.h>
#include <mwsys/registry.h>
#include <mwsys/resource.h>
#include <mwsys/syscmd.h>
#include <peripheral/gpio.h>
#include <peripheral/peripheral.h>
#include <player/plyr_core.h>
#include <recorder/recorder.h>
#include <storage/nand.h>
#include <storage/romfs.h>
#include <system/cmdline.h>
#include <usb/usb.h>
#include <usb/usb_class.h>
#include <usb/usb_mw.h>

#include "app3/app_brcmon.h"
#include "app3/app_power_mon.h"
#include "app3/app.h"
#include "app3/app_video.h"
#include "app3/app_img_param.h"
#include "app3/applib.h"
#include "app3/app_lib_ext.h"
#include "app3/card.h"
#include "app3/buttons.h"
#include "app3/app_dmf.h"
#include "app3/app_format.h"
#include "app3/app_lens.h"
#include "app3/app_stream.h"
#include "app3/app_uvc.h"
#include "app3/app_audio.h"
#include "app3/standins.h"

app_status_rec app_status;
app_core_state_rec app_core_state;
app_boot_mgr_rec app_boot_mgr;
UW app_rec_muxer_option = APP_MUXER_OPT_DEFAULT;
UW app_rec_prerec_type;
UW app_rec_prerec_len;

namespace {

constexpr UW SYS_CMD_IAV_FREE = 0xb0001013u;
constexpr UW SYS_CMD_BOOT_1027 = 0xb0001027u;
constexpr UW SYS_CMD_BOOT_1156 = 0xb0001156u;
constexpr UW IMG_CMD_CALIB_TASK = 0xc5001e70u;
constexpr UW GPIO_BOOT_DONE = 92;
constexpr UW LOGO_W = 960, LOGO_H = 480;   // without a panel size from the display library
constexpr UW ZOOM_POLL_MS = 10;
constexpr uint32_t DISP_OSD_LCD = 2;   // the display channel mask bit of DCHAN, the LCD
constexpr int HEAP_POOL = MPL_IDX_CACHED, NONHEAP_POOL = MPL_IDX_NCACHED;

app_descriptor *app_table[APP_MGR_CAPACITY];
UW logo_w = LOGO_W, logo_h = LOGO_H;
app_descriptor root_app;

int root_start(void)
{
    root_app.gflags |= APP_GF_INIT | APP_GF_ON | APP_GF_READY;
    return 0;
}
int root_stop(void) { return 0; }
int root_message(UW, UW, UW) { return -1; }

UB lens_first_byte()
{
    UB b = 0;
    if (app_lens_info(&b) < 0)
        return 0;
    return b;
}

bool lens_has_zoom_or_focus(UB lens) { return (lens & 3u) != 0; }

void boot_mgr_task(VP_INT)
{
    VQP_system_cmd(SYS_CMD_BOOT_1156, 0, 0);
    VQP_system_cmd(SYS_CMD_BOOT_1027, 1, 100);
    app_disp_ch_setup(2);
    const UB lens = lens_first_byte();
    if (!lens_has_zoom_or_focus(lens)) {
        const int delay = app_lens_panel_delay_ms();
        if (delay > 0)
            dly_tsk(static_cast<RELTIM>(delay));
    }
    FLGPTN got = 0;
    twai_flg(app_boot_mgr.flag, APP_BOOT_FLG_PROCEED, TWF_ANDW, &got, TMO_FEVR);
    if (app_status.boot_flags & APP_BOOT_LOGO_SHOWN) {
        VQP_display_cmd(D1_CMD_OSD_FMT, 0, D1_OSD_FMT_CLUT);
        app_disp_set_osd_clut(DISP_OSD_LCD, static_cast<const UB *>(app_boot_mgr.clut),
                              static_cast<const UB *>(app_boot_mgr.blend));
        // The logo frame as DCHAN's OSD (bank 0): its size and pitch, the window of the channel's
        // configuration (a zero size), the frame buffer.
        const d1_osd_geometry frame = {static_cast<W>(logo_w), static_cast<W>(logo_h), static_cast<W>(logo_w), 0, 0, 0, 0,
                                       static_cast<UW>(reinterpret_cast<uintptr_t>(app_boot_mgr.frame))};
        VQP_display_cmd(D1_CMD_OSD_GEOMETRY, 0, static_cast<UW>(reinterpret_cast<uintptr_t>(&frame)));
    }
    if (!lens_has_zoom_or_focus(lens))
        app_disp_set_backlight(2, 1);
    fwld_wait_stage(8, TMO_FEVR);
    // The sites of stage 2 hand their tables to the image-algorithm manager, which the
    // application's own initialisation registers (with stage 1).
    twai_flg(app_boot_mgr.flag, APP_BOOT_FLG_IMG_READY, TWF_ANDW, &got, TMO_FEVR);
    app_nand_svc_suspend();
    calib_apply_sites(2);
    app_nand_svc_resume();
    app_sys_snd_msg(HMSG_BOOT_STAGE1, 0, 0);
    app_sys_snd_msg(HMSG_BOOT_STAGE2, 0, 0);
    app_sys_snd_msg(HMSG_BOOT_STAGE3, 0, 0);
    app_sys_snd_msg(HMSG_BOOT_MGR_DONE, 0, 0);
    ext_tsk();
}

// The zoom-poll cyclic handler: while the logo is up, a zoom lens that has come to rest (or
// cannot be asked) ends the logo with 0xf001020b, once.
void zoom_poll(VP_INT)
{
    if (!app_core_state.zoom_poll_active)
        return;
    if (app_lens_zoom_stopped() == 0)
        return;
    app_core_state.zoom_poll_active = 0;
    app_sys_snd_msg(HMSG_ZOOM_STOPPED, 0, 0);
}

void start_zoom_poll()
{
    app_core_state.zoom_poll_active = 1;
    const T_CCYC c = {TA_HLNG | TA_STA, 0, reinterpret_cast<FP>(zoom_poll), ZOOM_POLL_MS, ZOOM_POLL_MS};
    const ER_ID cyc = acre_cyc(&c);
    if (cyc > 0) {
        app_core_state.zoom_poll_cyc = static_cast<ID>(cyc);
        return;
    }
    // no handler: nobody would end the logo, so end it now
    log_printf("app_boot_mgr_start: cannot create the zoom poll");
    app_core_state.zoom_poll_active = 0;
    app_sys_snd_msg(HMSG_ZOOM_STOPPED, 0, 0);
}

bool take_buf(void **a, void **raw, UW size, UW align)
{
    return get_mpl_align_buf_heap(a, raw, size, align, 1) == 0 && *a;
}

void print_pool(int pool, const char *remain_line, const char *fail_line)
{
    T_RMPL r;
    memset(&r, 0, sizeof r);
    if (ref_mpl(mpl_get_id(pool), &r) != E_OK) {
        log_printf("%s", fail_line);
        return;
    }
    const int total = static_cast<int>(r.fmplsz), largest = static_cast<int>(r.fblksz);
    log_printf(remain_line, total);
    log_printf("          Max Free Block = %10d bytes", largest);
    log_printf("          Fragment       = %10d bytes", total - largest);
}

void print_pool_statistics()
{
    log_printf("========== MEMORY POOL STATISTICS =========");
    print_pool(HEAP_POOL, "HEAP    : Total remain   = %10d bytes", "[Handler] ref_mpl(HEAP) failed");
    print_pool(NONHEAP_POOL, "NON-HEAP: Total Remain   = %10d bytes", "[Handler] ref_mpl(NON_HEAP) failed");
    log_printf("IAV     : Max Free Block = %10d bytes", VQP_system_cmd(SYS_CMD_IAV_FREE, 0xffff, 0));
    log_printf("===========================================");
}

const char *emergency_name(UB t)
{
    switch (t) {
    case EMERGENCY_EDITOR: return "EMERGENCY_EDITOR";
    case EMERGENCY_PREC_OVERLAPPED: return "EMERGENCY_PREC_OVERLAPPED";
    case EMERGENCY_PREC_NON_OVERLAPPED: return "EMERGENCY_PREC_NON_OVERLAPPED";
    default: return "EMERGENCY_LOCK_FILE";
    }
}

void apply_emergency_type()
{
    UB t = EMERGENCY_LOCK_FILE;
    if (cmdline_exists("emergency_type", "editor")) t = EMERGENCY_EDITOR;
    else if (cmdline_exists("emergency_type", "prec_overlapped")) t = EMERGENCY_PREC_OVERLAPPED;
    else if (cmdline_exists("emergency_type", "prec_non_overlapped")) t = EMERGENCY_PREC_NON_OVERLAPPED;
    app_status.emergency_type = t;
    // The video library's settings hold it too: its GOP, thumbnail and muxer choices follow it.
    app_video_set_emergency_type(t);
    log_printf("DemoApp emergency type set to %s", emergency_name(t));
    app_rec_prerec_type = 0;
    app_rec_prerec_len = 0;
    if (t == EMERGENCY_PREC_OVERLAPPED || t == EMERGENCY_PREC_NON_OVERLAPPED) {
        app_rec_prerec_type = t == EMERGENCY_PREC_OVERLAPPED ? 1 : 2;
        app_rec_prerec_len = APP_PREREC_LEN_MS;
    }
}

void apply_vin_menu()
{
    if (cmdline_exists("vin_menu", "on")) {
        const UB m = app_pref[PREF_VIN_MODE];
        app_set_vout_option(m == 0 ? 1 : 2);
    } else {
        app_pref[PREF_VIN_MODE] = 2;
        app_set_vout_option(2);
    }
}

// The motion detector watches the four quadrants of its 12 x 8 tile grid.
void md_setup()
{
    struct cell {
        UH col, row;
    };
    static const cell origins[APP_MD_REGIONS] = {{0, 0}, {6, 0}, {0, 4}, {6, 4}};
    app_md_register_cb(app_md_event_cb);
    app_md_init();
    for (UW i = 0; i < APP_MD_REGIONS; i++) {
        const app_md_roi_cfg c = {.col = origins[i].col, .row = origins[i].row, .width = 6, .height = 4,
                                  .valid = 1, .threshold = 45, .sensitivity = 1, .reserved = 0};
        app_md_set_roi(i, &c);
    }
}

void choose_first_app()
{
    if (app_disp_ch_has_device(1) > 0 && app_status.av_jack_to_playback == 1) {
        app_status.pb_mode_lock = 1;
        cardv_register_playback_apps();
        app_util_switch_app(cardv_app_ids.playback);
        return;
    }
    if (app_pref[PREF_REC_RES] == 3) {
        const int hdmi = app_util_poll_jack(3);
        if (hdmi > 0 && (hdmi & 1)) {
            app_status.jack_flags |= APP_JACK_HDMI;
            app_pref[PREF_SYS_MODE] = 3;
            app_util_switch_app(cardv_app_ids.rec);
            return;
        }
    }
    app_util_switch_app(cardv_app_ids.power_on);
}

// The application's USB event listener: the event code becomes the message, its two arguments
// the message's parameters.
void app_usb_event_fwd(uint32_t event, uint32_t p1, uint32_t p2) { app_sys_snd_msg(event, p1, p2); }

}  // namespace

// The application's own start-up reads of flash hold the NAND service, so that they do not
// interleave with the firmware loader's (the owner named is the calling task).
extern "C" void app_nand_svc_suspend(void)
{
    ID self = 0;
    get_tid(&self);
    slcnand_svc_suspend(self);
}
extern "C" void app_nand_svc_resume(void)
{
    ID self = 0;
    get_tid(&self);
    slcnand_svc_resume(self);
}

// Loads the preferences; a record reset to its defaults gets the panel's and the start-up's own
// values and is saved; hours of the day out of range are put right after every load.
extern "C" int app_pref_load_patched(void)
{
    app_pref_attach();
    const int r = app_pref_load();
    if (r == 1) {
        const UB *d = app_pref_defaults();
        app_pref[PREF_LCD_BRIGHT] = d[PREF_LCD_BRIGHT];
        app_pref[PREF_LCD_CONTRAST] = d[PREF_LCD_CONTRAST];
        app_pref[PREF_LCD_COLOUR] = d[PREF_LCD_COLOUR];
        app_pref[PREF_LANGUAGE] = 0;
        app_pref[PREF_CLEAR_9C] = 0;
        app_pref[PREF_CLEAR_9D] = 0;
        app_pref[PREF_REC_RES] = 3;
        memset(app_pref + PREF_SERIAL_TEXT, '0', 10);
        app_pref[PREF_HOUR_A] = 0x12;
        app_pref[PREF_HOUR_B] = 7;
        app_pref_save(0);
    }
    if (app_pref[PREF_HOUR_A] > 23) app_pref[PREF_HOUR_A] = 0x12;
    if (app_pref[PREF_HOUR_B] > 23) app_pref[PREF_HOUR_B] = 7;
    return r;
}

extern "C" void app_boot_mgr_release_logo(void)
{
    void **raw[3] = {&app_boot_mgr.clut_raw, &app_boot_mgr.blend_raw, &app_boot_mgr.frame_raw};
    for (void **r : raw)
        if (*r) rel_mpl_align_buf_heap(*r, 1);
    app_boot_mgr.clut = app_boot_mgr.clut_raw = nullptr;
    app_boot_mgr.blend = app_boot_mgr.blend_raw = nullptr;
    app_boot_mgr.frame = app_boot_mgr.frame_raw = nullptr;
}

extern "C" int app_boot_mgr_start(void)
{
    app_lens_init();
    app_lens_cfg_reset();
    app_lens_cfg_reset();
    const bool zoom = app_lens_has_zoom() > 0;
    app_disp_lib_defaults();
    app_disp_ch_setup(2);
    memset(&app_boot_mgr, 0, sizeof app_boot_mgr);
    const T_CFLG cflg = {TA_TFIFO | TA_WMUL, 0};
    const ER_ID flg = acre_flg(&cflg);
    app_boot_mgr.flag = flg > 0 ? static_cast<UH>(flg) : 0;
    if (take_buf(&app_boot_mgr.stack, &app_boot_mgr.stack_raw, APP_BOOT_MGR_STACK, 4)) {
        const T_CTSK ctsk = {TA_HLNG | TA_ACT, 0, reinterpret_cast<FP>(boot_mgr_task), APP_BOOT_MGR_PRI,
                             APP_BOOT_MGR_STACK, app_boot_mgr.stack};
        const ER_ID tsk = app_boot_mgr.flag ? acre_tsk(&ctsk) : -1;
        if (tsk > 0) {
            app_boot_mgr.task = static_cast<UH>(tsk);
            app_boot_mgr.running = 1;
            task_name_set(app_boot_mgr.task, "App boot manager task");
        } else {
            log_printf("app_boot_mgr_start: cannot create the boot manager task");
        }
    }
    if (!romfs_is_initialized()) {
        app_nand_svc_suspend();
        romfs_init();
        app_nand_svc_resume();
    }
    const UB lens = lens_first_byte();
    if (lens_has_zoom_or_focus(lens) && !cmdline_exists("logo", "disable")) {
        logo_w = LOGO_W;
        logo_h = LOGO_H;
        UW w = 0, h = 0;
        if (app_disp_lcd_panel_size(&w, &h) >= 0 && w && h && w <= 4096 && h <= 4096) {
            logo_w = w;
            logo_h = h;
        }
        const bool ok = take_buf(&app_boot_mgr.clut, &app_boot_mgr.clut_raw, 768, 32) &&
                        take_buf(&app_boot_mgr.blend, &app_boot_mgr.blend_raw, 256, 32) &&
                        take_buf(&app_boot_mgr.frame, &app_boot_mgr.frame_raw, logo_w * logo_h, 32);
        if (!ok)
            app_boot_mgr_release_logo();
        else {
            memset(app_boot_mgr.clut, 0, 768);
            memset(app_boot_mgr.blend, 0x0f, 256);
            static_cast<UB *>(app_boot_mgr.frame)[0] = 0;
            app_status.boot_flags |= APP_BOOT_LOGO_SHOWN;
        }
    }
    if (app_boot_mgr.flag)
        set_flg(app_boot_mgr.flag, APP_BOOT_FLG_PROCEED);
    app_nand_svc_suspend();
    calib_framework_init();
    calib_apply_sites(0);
    app_nand_svc_resume();
    if (zoom && (app_status.boot_flags & APP_BOOT_LOGO_SHOWN))
        start_zoom_poll();
    const int r = app_pref_load_patched();
    // The audio stage callbacks once the ROM file system (the beep clips) and the preferences
    // (the sounds switched off) are there: the power-on beep plays at once.
    app_audio_register_callbacks();
    return r;
}

// The start-up's choices from the kernel command line (a key counts only with its exact value).
extern "C" void app_init_cmdline(void)
{
    const bool ts = cmdline_exists("record_fmt", "ts_aac") || cmdline_exists("record_fmt", "ts_ac3") ||
                    cmdline_exists("record_fmt", "ts_lpcm");
    app_rec_muxer_option = ts ? 0 : APP_MUXER_OPT_DEFAULT;
    cardv_config_record_format();
    if (cmdline_exists("app_serialmode", "1"))
        app_pref[PREF_SERIAL_MODE] = 1;
    app_status.app_type = APP_TYPE_CARDV;
    log_printf_color(1, "Application type: Car DV");
    app_pref[PREF_MOTION_DET] = 0;
    app_pref[PREF_CLEAR_0A] = 0;
    app_pref[PREF_CLEAR_26] = 0;
    app_status.usb_switch_held = 1;
    app_core_state.card_hold = 1;
    app_status.tv_disp_mode = cmdline_exists("osd", "tv_full") ? 1 : 0;
    if (cmdline_exists("tv", "disable"))
        app_status.av_jack_to_playback = 1;
    app_status.vout_mode_index = 2;
    app_format_lib_set_jpeg();
    log_printf("CARDV format type: JPEG");
    if (cmdline_exists("dcf_itm", "enable")) {
        app_dcf_set_itm(1);
        log_printf("Enable DMF ITM function");
    } else {
        app_dcf_set_itm(0);
        log_printf("Disable DMF ITM function");
    }
    apply_emergency_type();
}

extern "C" int app_init(void)
{
    log_printf("Application inititialization starts");
    app_lib_wire();
    app_rec_lib_defaults();
    app_sensor_setup();
    app_param_sensor_select();
    // The boot manager has already decided on the logo: its bit survives the fresh status, or
    // the boot manager task would never draw the logo, nor the zoom stop put it away.
    const UB logo = app_status.boot_flags & APP_BOOT_LOGO_SHOWN;
    memset(&app_status, 0, sizeof app_status);
    app_status.boot_flags = logo;
    app_status.initialising = 1;
    app_status.backlight_on = 1;
    app_status.busy_slot = APP_BUSY_SLOT_NONE;
    app_status.pending_app = -1;
    cardv_apply_preferences();
    const bool mode_menu = app_sensor_mode_flag() == 1;
    if (mode_menu)
        apply_vin_menu();
    app_init_cmdline();
    // The DSP and ARM monitors, and the DSP in VOUT-only mode so that the display runs.
    mon_set_type_line(shell_type_command);
    mon_set_reboot(sys_sync_and_reboot);
    applib_brcmon_register();
    mw_monitor_setup();
    // The resource manager serves the recorder's and the player's resource sets through its role.
    int res_index = -1;
    VQP_system_cmd(MW_SYS_REG_RESOURCE, static_cast<UW>(reinterpret_cast<uintptr_t>(&mw_resource_ops)),
                   static_cast<UW>(reinterpret_cast<uintptr_t>(&res_index)));
    mw_resource_cmd(MW_RESOURCE_BOOT_DSP, 2, 0);
    // The file management behind the DMF entry (the car file layer with "c_dcf=enable", else the
    // DCF engine): the main function's DCF configuration and every file the recorder names go
    // through it.
    app_register_dmf_modules();
    // The recorder framework behind VQP_recorder_cmd: the record library's pipes are made on it.
    int rec_index = -1;
    VQP_system_cmd(MW_SYS_REG_RECORDER, static_cast<UW>(reinterpret_cast<uintptr_t>(&mw_recorder_ops)),
                   static_cast<UW>(reinterpret_cast<uintptr_t>(&rec_index)));
    // The player core behind VQP_player_cmd: the playback pipes (video, photo, thumbnails) are
    // made on it when a playback view starts.
    int plyr_index = -1;
    VQP_system_cmd(MW_SYS_REG_PLAYER, static_cast<UW>(reinterpret_cast<uintptr_t>(&mw_player_ops)),
                   static_cast<UW>(reinterpret_cast<uintptr_t>(&plyr_index)));
    // Every USB event (cable, bus, class) is posted to the application's queue.
    usb_event_register(app_usb_event_fwd);
    // The stream back-ends by type (the format library's contexts and the recorder's files are
    // opened on them).
    app_stream_init();
    app_format_cache_init();
    app_sys_opts_init();
    app_audio_setup();
    app_jack_poll_audio();
    app_img_lib_setup();
    if (app_boot_mgr.flag)
        set_flg(app_boot_mgr.flag, APP_BOOT_FLG_IMG_READY);
    app_img_lib_start();
    app_disp_ch_setup(1);
    app_set_hdmi_option(app_pref[PREF_HDMI_ENABLE]);
    app_audio_prefs_setup();
    app_rec_lib_start(5);
    app_timer_init();
    app_power_mon_init();
    app_jack_poll_init();
    if (app_pref[PREF_HDMI_ENABLE] == 1) app_jack_poll_display();
    cardv_gps_init();
    if (mw_usb_get_vbus() != -1)
        app_status.jack_flags |= APP_JACK_USB;
    log_printf("zelv_streaming is not Activated");
    app_mgr_init(app_table, APP_MGR_CAPACITY);
    memset(&root_app, 0, sizeof root_app);
    root_app.gflags = APP_GF_INIT | APP_GF_ON | APP_GF_READY;
    root_app.start = root_start;
    root_app.stop = root_stop;
    root_app.on_message = root_message;
    app_mgr_register(&root_app);
    cardv_register_apps();
    // Webcam mode: the stream-out module and the native bulk webcam class are up from the start,
    // once the car recorder's registration has put the USB middleware behind its role; the
    // host's commit then asks the recording application for the PC-camera stream.
    if (app_pref[PREF_USB_MODE] == APP_USB_MODE_WEBCAM) {
        app_uvc_init();
        usb_webcam_default_setup();
    }
    app_status.tv_disp_companion = 0;
    // The GUI stack behind VQP_graphics_cmd, then the GUI library's canvases and the car
    // recorder's screens started on them.
    int g2_index = -1;
    g2_impl_set_services(g2_services_builtin());
    VQP_system_cmd(MW_SYS_REG_GRAPHICS, static_cast<UW>(reinterpret_cast<uintptr_t>(&g2_impl_ops)),
                   static_cast<UW>(reinterpret_cast<uintptr_t>(&g2_index)));
    app_gui_lib_init();
    cardv_gui_start();
    if ((app_status.jack_flags & APP_JACK_USB) && app_pref[PREF_USB_MODE] != APP_USB_MODE_WEBCAM)
        cardv_usb_msc_enable(1);
    choose_first_app();
    // The first frame of each output tells the application (it switches the backlight on then).
    app_disp_lcd_irq_setup();
    app_disp_tv_irq_setup();
    app_util_poll_jack(6);
    gpio_config_pin(GPIO_BOOT_DONE, 1);
    gpio_set_pin(GPIO_BOOT_DONE);
    return 0;
}

extern "C" void app_main(void)
{
    memset(&app_status, 0, sizeof app_status);
    app_boot_mgr_start();
    app_init();
    app_img_lib_start();
    UW calib[5] = {0, 0, 0, 0, 0};
    VQP_img_algo_cmd(IMG_CMD_CALIB_TASK, static_cast<UW>(reinterpret_cast<uintptr_t>(calib)), 0);
    log_printf("Demo calibation task is registered");
    md_setup();
    app_dcf_config_setup(1, 4, app_pref[PREF_NAND_ACTIVE]);
    app_card_init();
    cardv_system_init();
    app_async_init();
    app_button_mgr_init();
    cardv_display_mode_init();
    app_format_lib_setup(1);
    if (app_util_poll_jack(5) == 2) {
        app_status.power_source = APP_POWER_BATTERY;
        app_battery_monitor_start();
    } else {
        app_status.power_source = APP_POWER_EXTERNAL;
    }
    app_sys_snd_msg(HMSG_BG_CALIB, 4, 0);
    app_shell_app_register();
    app_status.initialising = 0;
    print_pool_statistics();
    app_core_state.screen_off = 0;
    cardv_register_hooks();
    app_msg_loop();
}

// Straight to the application queue, as every host message goes (app_sys_snd_msg).
extern "C" void app_post_exit(void) { app_sys_snd_msg(HMSG_EXIT, 0, 0); }
extern "C" void app_post_207(void) { app_sys_snd_msg(HMSG_BOOT_POST_207, 0, 0); }
extern "C" void app_post_208(void) { app_sys_snd_msg(HMSG_RESERVED_208, 0, 0); }
extern "C" void app_post_209(void) { app_sys_snd_msg(HMSG_BOOT_POST_209, 0, 0); }
extern "C" void app_post_20a(void) { app_sys_snd_msg(HMSG_BOOT_POST_20A, 0, 0); }
