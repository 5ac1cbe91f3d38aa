// The second task: exception handlers, build identification, then the initialisation groups
// in their fixed order, interleaved with the firmware loader's stages. Each group can be
// switched off on the kernel command line with the value "disable".
#include <string.h>

#include <aaa/aaa.h>
#include <aaa/is2.h>
#include <aaa/lens.h>
#include <aaa/vin_hw.h>
#include <aaa/vin_if.h>
#include <app3/app.h>
#include <audio/audio.h>
#include <audio/aujob.h>
#include <audio/aucodec.h>
#include <display/display.h>
#include <dispmw/d1.h>
#include <vout/hdmi_drv.h>
#include <dsp/dsp.h>
#include <dsp/vin_cfg.h>
#include <imgalgo/img_param.h>
#include <imgvig/vignette.h>
#include <imgwarp/warp_register.h>
#include <peripheral/peripheral.h>
#include <peripheral/rtc.h>
#include <shell/shell.h>
#include <storage/storage.h>
#include <core/heap.h>
#include <core/os.h>
#include <core/print.h>
#include <core/util.h>
#include <system/cmdline.h>
#include <system/mw_startup.h>
#include <mw/format.h>
#include <mwsys/msgmgr.h>
#include <recorder/ext_track.h>
#include <system/services.h>
#include <system/startlog.h>
#include <system/syscmd_services.h>
#include <usb/usb.h>
#include <calib/tcal_cmd.h>
#include <calib/tunivo.h>

#include "system/audio_iav.h"
#include "system/img_pipeline.h"
#include "system/startup.h"

namespace {

constexpr uint32_t DSP_MEM_BASE = 0xc8300000u;
constexpr uint32_t DSP_MEM_SIZE = 0x7d00000u;
constexpr uint32_t IAV_AREA_SIZE = 0x4480000u;
constexpr uint32_t UDC_BASE = 0xf0006000u;

// Each step notes its name in the start-up log before it runs.
void note(const char *step) { startlog_add(step); }

bool group_on(const char *group) { return !cmdline_exists(group, "disable"); }

// Empty hooks of this board.
int serial_boot_hook(int, uint32_t) { return 0; }
void board_early_init() {}
void board_driver_hook() {}
void board_drv2_hook() {}
void board_usb_hook() {}

// The board's part of the "ui" group: key input, GPIO 90 as an input, key repeat 300 ms.
void board_ui_init()
{
    note("board_keys_init");
    board_keys_init();
    note("gpio_config_pin");
    gpio_config_pin(90, 0);
    note("key_filter_set_repeat");
    key_filter_set_repeat(300);
}

// The USB controller's device events; every slot raises its event with two zero arguments.
template <uint32_t Event>
void usb_event_slot()
{
    usb_event_notify(Event, 0, 0);
}

const udc_event_cb usb_event_table[UDC_EVENT_SLOTS] = {
    usb_event_slot<0xe1000003u>, usb_event_slot<0xe1000004u>, usb_event_slot<0xe7002005u>,
    usb_event_slot<0xe7002004u>, usb_event_slot<0xe1000001u>, usb_event_slot<0xe1000000u>,
    usb_event_slot<0xe7000200u>, usb_event_slot<0xe7000201u>, usb_event_slot<0xe7000202u>,
    usb_event_slot<0xe7000203u>, usb_event_slot<0xe1000002u>, usb_event_slot<0xe1000005u>,
};

void wait_init_task()
{
    for (;;) {
        T_RTSK r;
        if (ref_tsk(INIT_TASK_ID, &r) != E_OK)
            return;   // no first task to wait for
        if (r.tskstat == TTS_DMT)
            return;
        dly_tsk(1);
    }
}

void install_exception_handlers()
{
    static void (*const handlers[6])(EXCNO) = {exc_reset_handler,  exc_undef_handler,
                                               exc_swi_handler,    exc_pabort_handler,
                                               exc_dabort_handler, exc_reserved_handler};
    for (EXCNO n = 0; n < 6; n++) {
        const T_DEXC dexc = {TA_HLNG, reinterpret_cast<FP>(handlers[n])};
        def_exc(n, &dexc);
    }
}

const char *text_or_empty(const char *s) { return s != nullptr ? s : ""; }

void print_identification()
{
    log_printf("ZQ4 dash camera firmware");
    log_printf("Branch: (%s, %s)", text_or_empty(ver_get_branch("zeziri")),
               text_or_empty(ver_get_revision("zeziri")));
    log_printf("Built: %s", text_or_empty(ver_get_build("zeziri")));
    const char *line = cmdline_get_string();
    if (line[0] != '\0')
        log_printf("Kernel command line: %s", line);
    else
        log_printf("Kernel command line:");
}

void driver_list_1()
{
    note("clk_init");
    clk_init();
    note("irq_table_reset");
    irq_table_reset();
    note("peri_task_init");
    peri_task_init();
    note("dma_init");
    dma_init();
    note("hwjob_init");
    hwjob_init();
    note("gpio_init");
    gpio_init();
    note("uart_init");
    uart_init();
    note("idc_init");
    idc_init();
    note("pinpat_init");
    pinpat_init();
    note("spi_init");
    spi_init();
    board_driver_hook();
    note("adc_compare_irq_init");
    adc_compare_irq_init();
    note("ir_init");
    ir_init();
    note("pwm_init");
    pwm_init();
}

// The application's card hooks, heard by the card manager.
const storage_app_hooks app_card_hooks = {
    .slot_map = app_card_slot_map_hook,
    .left_space_done = hook_fs_check_left_space_done,
};

void storage_list()
{
    note("sys_reset_reason_init");
    sys_reset_reason_init();
    note("scardmgr_init");
    scardmgr_init();
    storage_set_app_hooks(&app_card_hooks);
    note("storage_init");
    storage_init();
    note("ff_init");
    ff_init();
    note("romfs_pre_init");
    romfs_pre_init();
    note("test_register_storage_cmds");
    test_register_storage_cmds();
}

// The RTC keeps its flash-mode offset in the boot medium's partition table.
const rtc_ptb_ops sector_media_ptb = {.get = flprog_get_ptb, .set = flprog_set_ptb};

void driver_list_2()
{
    rtc_set_ptb_ops(&sector_media_ptb);
    note("rtc_init");
    rtc_init();
    note("gyro_cfg_clear");
    gyro_cfg_clear();
    note("lens_register_default");
    lens_register_default();
    // A motorised-focus lens in place of the fixed one: its driver over the focus motor.
    if (lens_focus_motor_present() == 1) {
        note("lens_register_focus_motor");
        lens_register_focus_motor();
    }
    note("sensor_if_init");
    sensor_if_init();
    iav_vin_set_reg_ops_hook(vin_set_reg_pair);
    board_drv2_hook();
    note("vout_irq_init");
    vout_irq_init();
    note("vout_register_lcd");
    vout_register_lcd();
    note("vout_register_tve");
    vout_register_tve();
    note("vout_register_hdmi");
    vout_register_hdmi();
    hdmi_set_oversampling_source(audio_get_oversampling);
    note("vout_boot_stub");
    vout_boot_stub();
    note("drv_probe_list_build");
    drv_probe_list_build();
    note("test_register_drv_cmds");
    test_register_drv_cmds();
    // "t cal" belongs to the image-algorithm task's start, which is not built: registered with the
    // other test commands until then.
    test_cal_register();
}

}  // namespace

// Read from the start-up log, which each reset empties (a flag of its own would survive a reset
// that keeps the zero-initialised area).
extern "C" int main_task_finished(void)
{
    for (uint32_t i = 0; i < startlog_count(); i++) {
        const char *name = startlog_get(i);
        if (name != nullptr && strcmp(name, "main_task end") == 0)
            return 1;
    }
    return 0;
}

extern "C" void main_task(VP_INT)
{
    wait_init_task();
    startlog_add("main_task");
    note("task_name_set");
    task_name_set(TSK_SELF, "main_task");

    serial_boot_hook(0, 115200);
    note("fp_trap_init");
    fp_trap_init();
    note("def_exc");
    install_exception_handlers();
    note("chg_pri");
    chg_pri(TSK_SELF, 5);
    board_early_init();
    log_printf("EARLY_STAGE_INIT");

    note("cpu_cache_info_read");
    cpu_cache_info_read();
    note("task_stat_init");
    task_stat_init();
    note("mpl_create_system_pools");
    mpl_create_system_pools(&mem_map_virtual);
    if (cmdline_exists("prksys_assert", "on")) {
        note("kernel_set_context_assert");
        kernel_set_context_assert(TRUE);
    }

    // Groups, as the command line leaves them. "iav" off also keeps "mw" and "app" from running;
    // "dsp" off also keeps "iav" from running.
    const bool audio = group_on("audio");
    const bool test = group_on("test");
    const bool ui = group_on("ui");
    const bool usb = group_on("usb");
    const bool dsp = group_on("dsp");
    const bool iav = group_on("iav");
    const bool mw = group_on("mw") && iav;
    const bool app = group_on("app") && iav;
    const bool zelqsh = group_on("zelqsh");

    driver_list_1();
    note("button_task_create");
    button_task_create();
    note("sr_resume_check");
    sr_resume_check();
    storage_list();

    if (audio) {
        note("audio_init");
        audio_init();
        // The DSP driver's audio calls reach the audio layer's jobs.
        audio_iav_jobs_init();
        // The format manager asks the audio layer which sounds it decodes.
        fmt_set_sound_dectype_check(audio_chk_supp_dectype);
    }

    note("sys_event_init");
    sys_event_init();
    note("mw_msgmgr_init");
    mw_msgmgr_init();
    mw_sys_services_init();

    note("ver_fill");
    ver_fill();
    print_identification();
    note("mem_map_print");
    mem_map_print(&mem_map_virtual);
    note("cpu_cache_info_print");
    cpu_cache_info_print();

    if (test) {
        note("test_cmd_link_static");
        test_cmd_link_static();
    }
    driver_list_2();
    note("swdog_init");
    swdog_init();

    if (ui) {
        note("zelqsh_cmd_list_init");
        zelqsh_cmd_list_init();
        board_ui_init();
    }

    note("fwld_init");
    fwld_init();
    note("fwld_wait_stage 1");
    fwld_wait_stage(1, TMO_FEVR);

    if (usb) {
        note("udc_set_base");
        udc_set_base(UDC_BASE);
        note("udc_register_event_table");
        udc_register_event_table(usb_event_table);
        note("usb_cable_detect_init");
        usb_cable_detect_init();
        note("hal_set_usb_port1_state2");
        hal_set_usb_port1_state2();
        board_usb_hook();
    }

    if (dsp) {
        note("dsp_vdsp_voutonly_init");
        dsp_vdsp_voutonly_init(DSP_MEM_BASE, DSP_MEM_SIZE, IAV_AREA_SIZE, 0);
        // The video-output layer with the VOUT-only driver, before the application describes
        // its outputs: what the display library programs then lies in the layer's records and
        // register images when the first DSP boot issues the set-up.
        startup_vout_init();
    }

    if (mw) {
        note("mw_startup_init");
        mw_startup_init();
        note("mw_syscmd_cb_init");
        mw_syscmd_cb_init();
        // The display middleware behind VQP_display_cmd (the recorder listens to it at its init).
        note("d1_register");
        d1_register();
        // The sensor-image manager behind VQP_sensor_img_cmd, before the image library starts.
        note("is2_register");
        test_is2_attach();
        is2_register();
        startup_img_pipeline_register();
        startup_img_still_register();
        // The vignette core behind it, the vignette and FPN operations behind the image library.
        img_vignette_register();
        // The warp core behind it (after the vignette's, which leaves the warp entry empty).
        img_warp_register();
        // The parameter-table registration, before the application hands its tuning tables over.
        img_param_register();
        note("rawcap_mon_init");
        rawcap_mon_init();
        note("mw_fio_init");
        mw_fio_init();
        note("cfs_init");
        cfs_init();
        // The external data-track service behind VQP_ext_cmd: the recordings' GPS track.
        note("ext_init");
        if (ext_init() == 0)
            ext_register();
    }

    if (test) rec_test_cmd_register();
    if (app) {
        app_test_cmd_attach();
        note("host_ctrl_mgr_init");
        host_ctrl_mgr_init();
    }

    note("fwld_wait_stage 1");
    fwld_wait_stage(1, TMO_FEVR);
    note("fwld_wait_stage 2");
    fwld_wait_stage(2, TMO_FEVR);

    if (audio) {
        note("audio_infra_init");
        audio_infra_init();
    }

    if (dsp) {
        note("dsp_vdsp_init");
        dsp_vdsp_init(DSP_MEM_BASE, DSP_MEM_SIZE);
        if (test) test_dspinfo_register();
        if (iav) {
            note("iav_init");
            iav_init();
        }
    }

    note("fwld_wait_stage 3");
    fwld_wait_stage(3, TMO_FEVR);
    note("fwld_wait_stage 4");
    fwld_wait_stage(4, TMO_FEVR);

    if (audio) {
        note("audio_enc_init");
        audio_enc_init();
    }

    note("fs_init");
    fs_init();

    note("fwld_wait_stage 5");
    fwld_wait_stage(5, TMO_FEVR);

    if (audio) {
        note("audio_dec_init");
        audio_dec_init();
        note("audio_alsa_driver_init");
        audio_alsa_driver_init();
    }

    if (zelqsh) {
        note("zelqsh_start");
        zelqsh_start(1);
    }

    startlog_add("main_task end");
    ext_tsk();
}
