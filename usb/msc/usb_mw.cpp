// The USB middleware component ZELV_USB: the class start and stop commands, the mass-storage
// drives' commands and the controller queries, reached through VQP_usb_cmd; the PictBridge
// commands, which no implementation serves here.
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include <arch/hal.h>
#include <core/print.h>
#include <itron.h>

#include "storage/fwrec.h"
#include "storage/smedia.h"
#include "usb/msc.h"
#include "usb/uavc.h"
#include "usb/uavc_ctrl.h"
#include "usb/udc.h"
#include "usb/usb.h"
#include "usb/usb_class.h"
#include "usb/usb_mw.h"
#include "usb/uvc_desc.h"
#include "usbkit.h"

namespace {

// Carries out numbered USB commands: command() starts and stops classes and answers controller
// queries, and hands every code it does not list to msc_command(), which works on the mass-storage
// drives and the kit. A command brings two words, p1 and p2; p1 is a plain value or the address of
// a word array or output buffer, depending on the code. The extern "C" wrappers at the end send
// their commands through VQP_usb_cmd. The shared record z holds the mutex that makes each class
// start or stop one step. init() creates that mutex and installs the mass-storage start and finish
// functions.
struct zelv_state {
    bool inited;
    ID mutex;
    uint32_t msc_mode;     // the class's value 9 or 10
    uint32_t msc_option;
} z;

// Holds the component mutex for one scope. An ID of 0, as before init() or after zelv_usb_reset(),
// skips both lock and unlock, so usb_class_switch() also works without init().
struct mutex_hold {
    mutex_hold() { if (z.mutex > 0) loc_mtx(z.mutex); }
    ~mutex_hold() { if (z.mutex > 0) unl_mtx(z.mutex); }
};

// Starts a class only when none is marked as running. `refusal` is the class name for the log;
// null refuses with -1 and no message.
int start_class(uint8_t id, const char *refusal)
{
    // The mutex covers the check, the start and the marking; otherwise two tasks could both find
    // no class running and both start one.
    mutex_hold hold;
    if (usb_running_class() != USB_CLASS_NONE) {
        if (refusal) log_printf("Please stop running class before start %s class", refusal);
        return -1;
    }
    // A class that does not start is not running, and the caller hears so.
    const int r = usb_class_init(id);
    // Marked only after a successful start, so a failed one leaves USB_CLASS_NONE and another
    // start may follow without a stop.
    if (r == 0) usb_set_running_class(id);
    return r;
}

// Stops the running class in a fixed order: class stop, bus disconnect, then finalize. Returns -1
// when no class is running.
int stop_class()
{
    mutex_hold hold;
    const uint8_t running = usb_running_class();
    if (running == USB_CLASS_NONE) return -1;
    usb_class_stop();
    udc_soft_disconnect();
    // With the device still enumerated the class stays marked as running, so start_class() keeps
    // refusing and the stop can be asked for again.
    if (udc_is_enumerated()) {
        log_printf("Release failed");
        return -1;
    }
    hal_set_usb_port1_state2();
    // Runs after the disconnect: for mass storage the finish gives the media back to the camera's
    // file system, and the PC must be off the bus by then.
    usb_class_finalize(running);
    usb_set_running_class(USB_CLASS_NONE);
    return 0;
}

// The mass-storage row of the class table starts and finishes the drives of this library.
void install_msc() { usb_class_set_ops(USB_CLASS_MSC, msc_class_start, msc_class_finish); }

// Reads p1 as the address of the caller's word array. A p1 of 0 gives null, which each case tests
// before it reads a word.
const UW *args(UW p) { return reinterpret_cast<const UW *>(uintptr_t(p)); }

// The strings are vendor, product and revision at indexes 0 to 2, as msc_luns_configure() reads
// them when the class starts. A unit that is already attached keeps what it was given.
int drive_strings(uint32_t drive, const char *const strings[4])
{
    if (drive >= MSC_DRIVES) return -1;
    return usb_drive_strings_set(drive, strings);
}

// Changes one byte by reading the whole record, patching it and writing it all back, so the rest
// of the record survives.
int set_usbdl_mode(uint32_t mode)
{
    // The whole record as the medium keeps it (the table and what follows it).
    static UB ptb[PTB_SIZE] __attribute__((aligned(32)));
    // The patched offset lies inside ptb_table, so this bound also keeps the store inside the
    // buffer.
    static_assert(sizeof(ptb_table) <= PTB_SIZE, "the partition table fits its record");
    // A failed read must end here: going on would write a record that does not hold the flash
    // contents.
    if (flprog_get_ptb(ptb) < 0) {
        log_printf("Can't get partition information from flash device.");
        return -1;
    }
    ptb[offsetof(ptb_table, env) + offsetof(ptb_env, usbdl_mode)] = uint8_t(mode);
    if (flprog_set_ptb(ptb) < 0) {
        log_printf("Can't set partition information to flash device.");
        return -1;
    }
    return 0;
}

// Drive and kit commands. Some return their answer as the result, others write it through an
// address in p1; -1 means refused or failed.
int msc_command(uint32_t cmd, UW p1, UW p2)
{
    switch (cmd) {
    case USB_CMD_MSC_MOUNT_MASK:
        // Drives are mounted in rising order, which fixes their logical unit numbers: on an empty
        // table a mask of 0x0c gives drive 2 unit 0 and drive 3 unit 1, if both are accepted.
        // Results of the single mounts are dropped, so the command returns 0 even when the table
        // is locked.
        for (uint32_t d = 0; d < MSC_DRIVES; d++)
            if (p1 & (1u << d)) msc_drive_mount(d);
        return 0;
    case USB_CMD_MSC_GET_MOUNTED:
        if (!p1) return -1;
        *reinterpret_cast<UW *>(uintptr_t(p1)) = msc_mounted_mask();
        return 0;
    // Only the low byte names the drive, so 0x103 means drive 3.
    case USB_CMD_MSC_MOUNT: return msc_drive_mount(p1 & 0xffu);
    case USB_CMD_MSC_UNMOUNT: return msc_drive_unmount(p1 & 0xffu);
    case USB_CMD_MSC_UNMOUNT_ALL: return msc_mount_table_clear();
    case USB_CMD_MSC_SET_DRIVE_STRINGS: {
        // Four words: drive, then the addresses of three strings. The fourth entry of the string
        // array is filled with null.
        const UW *a = args(p1);
        if (!a) return -1;
        const char *const s[4] = {reinterpret_cast<const char *>(uintptr_t(a[1])), reinterpret_cast<const char *>(uintptr_t(a[2])),
                                  reinterpret_cast<const char *>(uintptr_t(a[3])), nullptr};
        return drive_strings(a[0], s);
    }
    case USB_CMD_MSC_SET_DRIVE_STRINGS_REC: {
        // Two words: drive, then the address of a ready array of four string pointers.
        const UW *a = args(p1);
        if (!a || !a[1]) return -1;
        return drive_strings(a[0], reinterpret_cast<const char *const *>(uintptr_t(a[1])));
    }
    case USB_CMD_MSC_GET_DRIVE_INFO: {
        // Two words: drive and output address. The output is 12 bytes: the flags word, then 8
        // identity bytes.
        const UW *a = args(p1);
        if (!a || a[0] >= MSC_DRIVES || !a[1]) return -1;
        uint8_t *out = reinterpret_cast<uint8_t *>(uintptr_t(a[1]));
        uint8_t identity[8];
        // The identity is the first 8 bytes of the drive's first string, padded with zeros. A
        // string of 8 or more characters leaves it without a terminator.
        const UW status = msc_drive_get_state(a[0], identity);
        // Copied bytewise, so the caller's buffer needs no word alignment.
        memcpy(out, &status, 4);
        memcpy(out + 4, identity, 8);
        return 0;
    }
    case USB_CMD_MSC_SET_DRIVE_FLAG2:
    case USB_CMD_MSC_SET_DRIVE_FLAG1:
    case USB_CMD_MSC_SET_DRIVE_FLAG0: {
        const UW *a = args(p1);
        if (!a) return -1;
        // These commands change just the bit in the drive's flags word. Unlike claim and release
        // they move no medium between PC and camera and do not take the drive lock.
        const uint32_t bit = cmd == USB_CMD_MSC_SET_DRIVE_FLAG2 ? 2 : cmd == USB_CMD_MSC_SET_DRIVE_FLAG1 ? 1 : 0;
        return msc_drive_set_flag(a[0], bit, int(a[1]));
    }
    case USB_CMD_MSC_GET_VERSION: {
        if (!p1) return -1;
        // The caller's buffer is taken to be 64 bytes long; the text itself needs 35, terminator
        // included.
        snprintf(reinterpret_cast<char *>(uintptr_t(p1)), 64, "Mass Storage: %s %s", __DATE__, __TIME__);
        return 0;
    }
    // Claim and release are meant from the PC's side: claim clears the held flag, so the PC may
    // use the drive, and release sets it, after which sector reads and writes for the PC fail.
    case USB_CMD_MSC_CLAIM_DRIVE: return msc_drive_set_held(p1, 0);
    case USB_CMD_MSC_RELEASE_DRIVE: return msc_drive_set_held(p1, 1);
    case USB_CMD_MSC_SET_SENSE: {
        const UW *a = args(p1);
        if (!a) return -1;
        // {logical unit, sense key, additional code, qualifier, ...}: the next REQUEST SENSE.
        usbkit_msc_set_sense(a[0], uint8_t(a[1]), uint8_t(a[2]), uint8_t(a[3]));
        return 0;
    }
    case USB_CMD_MSC_SET_CBW_CALLBACK:
        usbkit_msc_set_cb_hook(reinterpret_cast<usbkit_msc_cb_hook>(uintptr_t(p1)));
        return 0;
    case USB_CMD_MSC_SEND_DATA: {
        // Two words: buffer address and length.
        const UW *a = args(p1);
        return a ? usbkit_msc_data_in(reinterpret_cast<const void *>(uintptr_t(a[0])), a[1]) : -1;
    }
    case USB_CMD_MSC_RECV_DATA: {
        // Three words: buffer address, size, and an address for the received length, or 0 when it
        // is not wanted. On failure the length word is left untouched.
        const UW *a = args(p1);
        if (!a) return -1;
        const int n = usbkit_msc_data_out(reinterpret_cast<void *>(uintptr_t(a[0])), a[1]);
        if (a[2] && n >= 0) *reinterpret_cast<UW *>(uintptr_t(a[2])) = UW(n);
        return n < 0 ? -1 : 0;
    }
    case USB_CMD_MSC_SEND_STATUS: return usbkit_msc_send_csw(uint8_t(p1));
    // The command block in progress, for the application's command-block callback.
    case USB_CMD_MSC_GET_CBW_DIR: {
        // The direction is the command's result itself; -1 says the kit reported no current
        // command block.
        int in = 0;
        return usbkit_msc_current_cbw(&in, nullptr, nullptr) == 0 ? in : -1;
    }
    case USB_CMD_MSC_GET_CBW_LENGTH: {
        uint32_t len = 0;
        return usbkit_msc_current_cbw(nullptr, &len, nullptr) == 0 ? int(len) : -1;
    }
    case USB_CMD_MSC_GET_CBW_LUN: {
        // The unit number goes out as a single byte through p1, and the result only tells success.
        uint8_t lun = 0;
        if (!p1 || usbkit_msc_current_cbw(nullptr, nullptr, &lun) != 0) return -1;
        *reinterpret_cast<uint8_t *>(uintptr_t(p1)) = lun;
        return 0;
    }
    case USB_CMD_MSC_SET_MODE:
        if (p1 > 1) return -1;
        z.msc_mode = p1 ? 10 : 9;
        return 0;
    // This value comes in p2, so mw_usb_msc_set_option() is written out by hand instead of with
    // USB_WRAP1.
    case USB_CMD_MSC_SET_OPTION: z.msc_option = p2; return 0;
    case USB_CMD_MSC_SET_DRIVE_PARAM: {
        // Sets or clears option bit 2, which kit_options() passes on unchanged. Options are read
        // when the units are attached, so set it before the class starts.
        const UW *a = args(p1);
        if (!a || a[0] >= MSC_DRIVES) {
            log_printf("[msc] invalid drive: %d", a ? int(a[0]) : -1);
            return -1;
        }
        return msc_drive_set_option(a[0], 2, int(a[1]));
    }
    default: break;
    }
    log_printf("ZELV_USB: unknown command %X", unsigned(cmd));
    return -1;
}

// Class control and controller queries. Several yes/no queries answer 1 or -1, not 1 or 0, so a
// caller must test for a positive result.
int command(UW cmd, UW p1, UW p2)
{
    switch (cmd) {
    case USB_CMD_START_MSC: return start_class(USB_CLASS_MSC, "MSC");
    case USB_CMD_START_2: return start_class(2, "AAA");
    case USB_CMD_START_BITSTREAM: return start_class(USB_CLASS_BITSTREAM, nullptr);
    case USB_CMD_START_SIMPLE: return start_class(USB_CLASS_SIMPLE, nullptr);
    case USB_CMD_START_VIDEO: return start_class(USB_CLASS_VIDEO, nullptr);
    case USB_CMD_START_6: return start_class(6, nullptr);
    case USB_CMD_START_4: return start_class(4, nullptr);
    case USB_CMD_START_SIC: return start_class(USB_CLASS_SIC, nullptr);
    case USB_CMD_STOP: return stop_class();
    case USB_CMD_DESC_SET_MSC: return usb_desc_set_store(USB_CLASS_MSC, reinterpret_cast<const usb_desc_set *>(uintptr_t(p1)));
    case USB_CMD_DESC_SET_MSC_CURRENT:
        return usb_desc_set_store_current(USB_CLASS_MSC, reinterpret_cast<const usb_desc_set *>(uintptr_t(p1)));
    // Accepted without any effect, so the caller sees success.
    case USB_CMD_DESC_SET_4: return 0;
    case USB_CMD_DESC_SET_VIDEO: return usb_desc_set_store(USB_CLASS_VIDEO, reinterpret_cast<const usb_desc_set *>(uintptr_t(p1)));
    case USB_CMD_GET_RUNNING_CLASS: return usb_running_class();
    case USB_CMD_DISCONNECT: udc_soft_disconnect(); return 0;
    case USB_CMD_GET_VBUS: return udc_vbus_present() ? 1 : -1;
    case USB_CMD_IS_ENUMERATED: return udc_is_enumerated() ? 1 : -1;
    // Configuration 0 means not configured in USB and is turned into -1.
    case USB_CMD_IS_CONFIGURED: return usbkit_configuration() ? int(usbkit_configuration()) : -1;
    case USB_CMD_GET_SPEED: {
        const int s = udc_get_speed();
        // A speed other than 0 or 1 is reported as -1.
        return s == 0 || s == 1 ? s : -1;
    }
    // The controller keeps the opposite setting, full speed only, so both the query and the set
    // command below invert it. Setting 0 limits it to full speed; another value allows high speed.
    case USB_CMD_GET_HIGH_SPEED: return udc_get_full_speed_only() ? 0 : 1;
    case USB_CMD_SET_HIGH_SPEED: udc_set_full_speed_only(p1 == 0); return 0;
    case USB_CMD_KIT_RESET: udc_restart(); return 0;
    // The record field is one byte, so higher bits are dropped here.
    case USB_CMD_SET_USBDL_MODE: return set_usbdl_mode(p1 & 0xffu);
    case USB_CMD_SET_DESC_STRINGS:
        log_printf("ZELV_USB: the kit keeps no descriptor strings of its own");
        return -1;
    default: return msc_command(cmd, p1, p2);
    }
}

// Sets the component up once; a repeated call logs, returns 0 and keeps the existing mutex and
// running class.
int init()
{
    if (z.inited) {
        log_printf("ZELV_USB_init: Already initialized");
        return 0;
    }
    z = zelv_state{};
    const T_CMTX m{TA_TFIFO, 0};
    const ER_ID id = acre_mtx(&m);
    if (id <= 0) {
        log_printf("ZELV_USB can't create mutex");
        return -1;
    }
    z.mutex = id;
    usb_set_running_class(USB_CLASS_NONE);
    install_msc();
    // Set last, so a failed mutex creation leaves init() free to be called again.
    z.inited = true;
    return 0;
}
// No work is needed here: start_class() and stop_class() take the mutex themselves.
int lock() { return 0; }
int unlock() { return 0; }
int set(UW a, UW, UW)
{
    log_printf("ZELV_USB didn't have parameter %d", int(a));
    return -1;
}
int get(UW a, UW, UW)
{
    log_printf("ZELV_USB didn't have parameter %d", int(a));
    return -1;
}
int status(UW)
{
    log_printf("ZELV_USB didn't implement status()");
    return -1;
}

const mw_component_ops ops = {
    .init = init, .lock = lock, .unlock = unlock, .set = set, .get = get, .command = command, .status = status,
};

}  // namespace

extern "C" const mw_component_ops *zelv_usb_ops(void) { return &ops; }

// Replaces whatever class runs with `id`. A stop that fails ends the switch with -1, and the new
// class is not tried.
extern "C" int usb_class_switch(uint8_t id)
{
    // Repeated here because this entry point can be used without init().
    install_msc();
    if (usb_running_class() != USB_CLASS_NONE && stop_class() != 0) return -1;
    // Also covers the case where no class was running and stop_class() did not disconnect.
    udc_soft_disconnect();
    return start_class(id, nullptr);
}
// Afterwards init() does its full work again, and until then mutex_hold locks nothing.
extern "C" void zelv_usb_reset(void) { z = zelv_state{}; }

// One wrapper a command (the argument is p1 unless the command takes p2).
#define USB_WRAP0(name, code) \
    extern "C" int name(void) { return VQP_usb_cmd(code, 0, 0); }
// Addresses travel as 32-bit numbers and are cast back by the command's case, so a caller casts
// its pointer to uint32_t.
#define USB_WRAP1(name, code) \
    extern "C" int name(uint32_t p1) { return VQP_usb_cmd(code, p1, 0); }
USB_WRAP0(mw_usb_class_start_msc, USB_CMD_START_MSC)
USB_WRAP0(mw_usb_class_start_2, USB_CMD_START_2)
USB_WRAP0(mw_usb_class_start_simple, USB_CMD_START_SIMPLE)
USB_WRAP0(mw_usb_class_start_video, USB_CMD_START_VIDEO)
USB_WRAP0(mw_usb_class_start_6, USB_CMD_START_6)
USB_WRAP0(mw_usb_class_start_4, USB_CMD_START_4)
USB_WRAP0(mw_usb_class_start_sic, USB_CMD_START_SIC)
USB_WRAP0(mw_usb_class_stop, USB_CMD_STOP)
USB_WRAP1(mw_usb_desc_set_msc, USB_CMD_DESC_SET_MSC)
USB_WRAP1(mw_usb_desc_set_msc_current, USB_CMD_DESC_SET_MSC_CURRENT)
USB_WRAP1(mw_usb_desc_set_4, USB_CMD_DESC_SET_4)
USB_WRAP1(mw_usb_desc_set_video, USB_CMD_DESC_SET_VIDEO)
USB_WRAP0(mw_usb_get_running_class, USB_CMD_GET_RUNNING_CLASS)
USB_WRAP0(mw_usb_disconnect, USB_CMD_DISCONNECT)
USB_WRAP0(mw_usb_is_enumerated, USB_CMD_IS_ENUMERATED)
USB_WRAP0(mw_usb_is_configured, USB_CMD_IS_CONFIGURED)
USB_WRAP0(mw_usb_get_speed, USB_CMD_GET_SPEED)
USB_WRAP0(mw_usb_get_high_speed, USB_CMD_GET_HIGH_SPEED)
USB_WRAP1(mw_usb_set_high_speed, USB_CMD_SET_HIGH_SPEED)
USB_WRAP1(mw_usb_msc_mount_mask, USB_CMD_MSC_MOUNT_MASK)
USB_WRAP1(mw_usb_msc_get_mounted, USB_CMD_MSC_GET_MOUNTED)
USB_WRAP1(mw_usb_msc_mount, USB_CMD_MSC_MOUNT)
USB_WRAP1(mw_usb_msc_unmount, USB_CMD_MSC_UNMOUNT)
USB_WRAP0(mw_usb_msc_unmount_all, USB_CMD_MSC_UNMOUNT_ALL)
USB_WRAP1(mw_usb_msc_set_drive_strings, USB_CMD_MSC_SET_DRIVE_STRINGS)
USB_WRAP1(mw_usb_msc_set_drive_strings_rec, USB_CMD_MSC_SET_DRIVE_STRINGS_REC)
USB_WRAP1(mw_usb_msc_get_drive_info, USB_CMD_MSC_GET_DRIVE_INFO)
USB_WRAP1(mw_usb_msc_set_drive_flag2, USB_CMD_MSC_SET_DRIVE_FLAG2)
USB_WRAP1(mw_usb_msc_set_drive_flag1, USB_CMD_MSC_SET_DRIVE_FLAG1)
USB_WRAP1(mw_usb_msc_set_drive_flag0, USB_CMD_MSC_SET_DRIVE_FLAG0)
USB_WRAP1(mw_usb_msc_get_version, USB_CMD_MSC_GET_VERSION)
USB_WRAP1(mw_usb_msc_claim_drive, USB_CMD_MSC_CLAIM_DRIVE)
USB_WRAP1(mw_usb_msc_release_drive, USB_CMD_MSC_RELEASE_DRIVE)
USB_WRAP1(mw_usb_msc_set_sense, USB_CMD_MSC_SET_SENSE)
USB_WRAP1(mw_usb_msc_set_cbw_callback, USB_CMD_MSC_SET_CBW_CALLBACK)
USB_WRAP1(mw_usb_msc_send_data, USB_CMD_MSC_SEND_DATA)
USB_WRAP1(mw_usb_msc_recv_data, USB_CMD_MSC_RECV_DATA)
USB_WRAP1(mw_usb_msc_send_status, USB_CMD_MSC_SEND_STATUS)
USB_WRAP0(mw_usb_msc_get_cbw_dir, USB_CMD_MSC_GET_CBW_DIR)
USB_WRAP0(mw_usb_msc_get_cbw_length, USB_CMD_MSC_GET_CBW_LENGTH)
USB_WRAP1(mw_usb_msc_get_cbw_lun, USB_CMD_MSC_GET_CBW_LUN)
USB_WRAP1(mw_usb_msc_set_mode, USB_CMD_MSC_SET_MODE)
USB_WRAP1(mw_usb_set_desc_strings, USB_CMD_SET_DESC_STRINGS)
USB_WRAP1(mw_usb_msc_set_drive_param, USB_CMD_MSC_SET_DRIVE_PARAM)
USB_WRAP0(mw_usb_kit_reset, USB_CMD_KIT_RESET)
USB_WRAP1(mw_usb_set_usbdl_mode, USB_CMD_SET_USBDL_MODE)
#undef USB_WRAP0
#undef USB_WRAP1
extern "C" int mw_usb_msc_set_option(uint32_t value) { return VQP_usb_cmd(USB_CMD_MSC_SET_OPTION, 0, value); }
// The query gives a configuration number or -1; this folds it to 1 or 0.
extern "C" int mw_usb_host_connected(void) { return mw_usb_is_configured() > 0 ? 1 : 0; }

// The PictBridge commands, one wrapper by the command's low byte (0x0f is not a command).
#define PB_WRAP(low) \
    extern "C" int mw_pictbridge_cmd_##low(uint32_t p1, uint32_t p2) { return VQP_pictbridge_cmd(0xc40010##low##u, p1, p2); }
// The macro pastes the digits into the code: PB_WRAP(0a) defines mw_pictbridge_cmd_0a, which sends
// 0xc400100a.
PB_WRAP(01) PB_WRAP(02) PB_WRAP(03) PB_WRAP(04) PB_WRAP(05) PB_WRAP(06) PB_WRAP(07) PB_WRAP(08) PB_WRAP(09)
PB_WRAP(0a) PB_WRAP(0b) PB_WRAP(0c) PB_WRAP(0d) PB_WRAP(0e)
PB_WRAP(10) PB_WRAP(11) PB_WRAP(12) PB_WRAP(13) PB_WRAP(14) PB_WRAP(15) PB_WRAP(16) PB_WRAP(17) PB_WRAP(18) PB_WRAP(19)
PB_WRAP(1a) PB_WRAP(1b) PB_WRAP(1c)
#undef PB_WRAP

// The native webcam over bulk: the processing unit's ranges, the one-frame MJPEG tables for both
// speeds and the UVC bulk descriptor set, then class 7 (re)started. The contrast stays what the
// application stored in the settings record (`uavc_param_set_contrast`) before the call.
extern "C" int usb_webcam_default_setup(void)
{
    uvc_pu_set_brightness_range(-255, 255, 0);
    uvc_pu_set_saturation_range(0, 255, 64);
    uvc_pu_set_hue_range(-15, 15, 0);
    // The third value, 3, is also what uavc_param_set_sharpness() stores below; keep the two equal
    // when changing either.
    uvc_pu_set_sharpness_range(1, 5, 3);
    uvc_pu_set_contrast_range(1, 255, 64);
    uavc_param_set_sharpness(3);
    uint8_t *one = uvc_10_one_frame_desc();
    uvc_10_set_mjpeg_frame_desc(one, one);
    usb_os_set_tx_fail_limit(12);
    usb_desc_select_uvc_bulk();
    log_printf("BULK native WEBCAM default.");
    uavc_param_set_uavc_is_dummy_data_enabled(0);
    // A running class has to be stopped first, since start_class() refuses while one is marked.
    // The restart comes after the descriptor calls so that the class starts with the new set.
    if (usb_running_class() != USB_CLASS_NONE) mw_usb_class_stop();
    mw_usb_class_start_video();
    return 0;
}
