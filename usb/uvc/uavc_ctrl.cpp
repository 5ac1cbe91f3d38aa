// The video class's control pipe: the kit's callbacks copy a set-up packet and wake the control
// task, which runs the OUT data stage and hands the request to one of six request units (a task
// with a mailbox each) by the entity in wIndex; the unit answers the host itself and sets its
// done bit. Also the send operations every part of the class uses, set interface and clear
// feature, and the start and finish of every task of the class.
#include "usb/uavc_ctrl.h"

#include <string.h>

#include <core/os.h>
#include <core/print.h>
#include <itron.h>

#include "usb/uavc.h"
#include "usb/usb.h"
#include "usb/usb_class.h"
#include "usb/uvc_desc.h"
#include "usb/uvc_payload.h"
#include "usbkit.h"
#include "zq4/byteorder.h"
#include "../vendor/vendor_desc.h"

namespace {

constexpr int16_t absent = E_NOID;
constexpr FLGPTN request_waiting = 1u << 0, unit_done = 1u << 1;
constexpr PRI task_priority = 10;
constexpr uint32_t stack_size = 4096;
constexpr uint8_t req_dir_in = 0x80, req_class = 0x20, req_interface = 0x01, req_class_out_interface = 0x21;

// The request data buffer with the set-up copy right behind it: a unit gets one pointer.
struct request_area {
    uint8_t data[UAVC_DATA_MAX];
    uint8_t setup[8];
};
request_area request;
uint8_t setup_copy[8];
alignas(4) uint8_t response[UAVC_RESPONSE_MAX];
uint8_t saved_stream_mode;
uint32_t timeouts;
uint8_t request_error_code = 0xff;

struct unit_msg {
    T_MSG header;
    uint8_t *data;
};

struct unit_row {
    const char *mailbox;
    const char *task;
    const char *start_message;
    const char *end_message;   // none: the unit ends silently
};
const unit_row unit_rows[UAVC_UNITS] = {
    {"UVC Input Terminal", "uvc_it_control", "Start to run UVC it control task", "UVC it control task terminated."},
    {"UVC Processing Unit", "uvc_pu_control", "Start to run UVC pu control task", "UVC pu control task terminated."},
    {"UAVC eXtension Unit", "uavc_xu_control", "Start to run UAVC xu control task", nullptr},
    {"UVC Other Control", "uvc_oc_control", "Start to run UVC oc control task", "UVC oc control task terminated."},
    {"UVC eXtension Unit", "uvc_xu_control", "Start to run UVC xu control task", "uvc xu control task terminated."},
    {"UAC feature Unit", "uac_fu_control", "Start to run UAC fu control task", "UAC FU control task terminated."},
};

struct unit_state {
    ID task = absent, mailbox = absent, done_flag = absent;
    uavc_unit_handler handler = nullptr;
    unit_msg msg{};
    alignas(8) uint8_t stack[stack_size];
};
unit_state units[UAVC_UNITS];
alignas(8) uint8_t ctrl_stack[stack_size];

uavc_ctrl &ctl() { return *uavc_ctrl_record(); }

// An identifier names an object only when positive (absent ones are E_NOID, or 0 after a reset).
bool exists(ID id) { return id > 0; }

uint16_t w_length(const uint8_t *s) { return uint16_t(rd_le16(s + 6)); }

uint32_t unit_of_entity(uint8_t entity)
{
    switch (entity) {
    case 1: return UAVC_UNIT_IT;
    case 5: return UAVC_UNIT_PU;
    case 9: return UAVC_UNIT_FU;
    case 10:
    case 11:
    case 12: return UAVC_UNIT_UVC_XU;
    case 0xf0: return UAVC_UNIT_UAVC_XU;
    default: return UAVC_UNIT_OC;
    }
}

void unit_task(VP_INT arg)
{
    const uint32_t i = uint32_t(arg);
    unit_state &u = units[i];
    log_printf("%s", unit_rows[i].start_message);
    for (;;) {
        T_MSG *m = nullptr;
        if (rcv_mbx(u.mailbox, &m) != E_OK || !m) {
            if (unit_rows[i].end_message) log_printf("%s", unit_rows[i].end_message);
            return;
        }
        uint8_t *data = reinterpret_cast<unit_msg *>(m)->data;
        uint8_t setup[8];
        memcpy(setup, data + UAVC_DATA_MAX, sizeof setup);
        if (u.handler) {
            u.handler(setup, data);
        } else {
            log_printf("[UAVC] %s: controls not built, request 0x%X stalled", unit_rows[i].mailbox, setup[1]);
            uavc_refuse(UVC_ERR_INVALID_CONTROL);
        }
        if (!exists(u.done_flag)) log_printf("[UVCOC] request_done_flag is E_NOID.");
        else set_flg(u.done_flag, unit_done);
    }
}

ID make_object_flag()
{
    const T_CFLG f{ATR(TA_TFIFO | TA_WSGL | TA_CLR), 0};
    const ER_ID id = acre_flg(&f);
    return id > 0 ? id : absent;
}

ID make_task(void (*body)(VP_INT), VP_INT arg, uint8_t *stack, const char *name)
{
    const T_CTSK t{ATR(TA_HLNG | TA_ACT), arg, reinterpret_cast<FP>(body), task_priority, stack_size, stack};
    const ER_ID id = acre_tsk(&t);
    if (id <= 0) return absent;
    task_name_set(id, name);
    return id;
}

void unit_start(uint32_t i, ID done_flag)
{
    unit_state &u = units[i];
    u.done_flag = done_flag;
    if (!exists(u.mailbox)) {
        const T_CMBX m{ATR(TA_TFIFO | TA_MFIFO), 5, nullptr};
        const ER_ID id = acre_mbx(&m);
        if (id > 0) u.mailbox = id;
        else log_printf("[Error] Fail to creat %s.", unit_rows[i].mailbox);
    }
    if (!exists(u.task) && exists(u.mailbox)) {
        u.task = make_task(unit_task, VP_INT(i), u.stack, unit_rows[i].task);
        if (u.task == absent) log_printf("[Error] Fail to creat %s.", unit_rows[i].task);
    }
}

void unit_stop(unit_state &u)
{
    u.done_flag = absent;
    if (exists(u.task)) {
        ter_tsk(u.task);
        del_tsk(u.task);
    }
    if (exists(u.mailbox)) del_mbx(u.mailbox);
    u.task = u.mailbox = absent;
}

// Both control endpoints stalled: whichever stage the host goes on with is refused.
void stall_request()
{
    usbkit_channel_stall(USBKIT_CH_CTRL_OUT, 1);
    usbkit_channel_stall(USBKIT_CH_CTRL_IN, 1);
}

void handle_request()
{
    memcpy(request.setup, setup_copy, sizeof request.setup);
    const uint8_t *s = request.setup;
    const uint8_t type = s[0];
    if (!(type & (req_dir_in | req_class | req_interface))) {
        uavc_ep0_send(nullptr, 0, nullptr);
        return;
    }
    const uint16_t len = w_length(s);
    if (type == req_class_out_interface && len) {
        if (len > UAVC_DATA_MAX) {
            log_printf("[UAVC] data stage of %u bytes is more than %u: request stalled", len, UAVC_DATA_MAX);
            stall_request();
            return;
        }
        uint8_t st = 0;
        uint32_t got = 0;
        usbkit_xfer x{USBKIT_CH_CTRL_OUT, request.data, len, {0, 0}, &st, &got, USBKIT_XF_TIMEOUT, ctl().tx_timeout};
        if (USBRecvWait(&x) != 0 || st != USBKIT_ST_DONE || got != len) {
            uavc_ep0_send(nullptr, 0, nullptr);
            return;
        }
    }
    const uint32_t i = unit_of_entity(uint8_t(s[5]));
    unit_state &u = units[i];
    if (!exists(u.task) || !exists(u.mailbox)) {
        log_printf("[UAVC] %s is not running: request 0x%X stalled", unit_rows[i].mailbox, s[1]);
        stall_request();
        return;
    }
    u.msg.data = request.data;
    const ER er = snd_mbx(u.mailbox, &u.msg.header);
    if (er != E_OK) {
        log_printf("[UAVC] %s refused the request (%d): stalled", unit_rows[i].mailbox, int(er));
        stall_request();
        return;
    }
    FLGPTN got = 0;
    wai_flg(ctl().class_request_flag, unit_done, TWF_ORW, &got);
}

void ctrl_task(VP_INT)
{
    log_printf("Start to run UAVC control task");
    for (;;) {
        FLGPTN got = 0;
        if (wai_flg(ctl().device_request_flag, request_waiting, TWF_ORW, &got) != E_OK) return;
        handle_request();
    }
}

}  // namespace

extern "C" void uavc_refuse(uint8_t code)
{
    request_error_code = code;
    usbkit_channel_stall(USBKIT_CH_CTRL_IN, 1);
}

extern "C" uint8_t uavc_request_error_code(void) { return request_error_code; }
extern "C" void uavc_set_request_error_code(uint8_t code) { request_error_code = code; }

extern "C" int uavc_unit_set_handler(uint32_t unit, uavc_unit_handler handler)
{
    if (unit >= UAVC_UNITS) return -1;
    units[unit].handler = handler;
    return 0;
}

extern "C" uint8_t *uavc_response_buffer(void) { return response; }

extern "C" int uavc_ep0_send(const void *data, uint32_t length, uint32_t *actual)
{
    if (!data) {
        data = response;
        if (length > UAVC_RESPONSE_MAX) length = UAVC_RESPONSE_MAX;
    }
    uint8_t st = 0;
    uint32_t got = 0;
    usbkit_xfer x{USBKIT_CH_CTRL_IN, const_cast<void *>(data), length, {0, 0}, &st, &got,
                  uint16_t(length ? 0 : USBKIT_XF_ZLP), 0};
    const int r = USBSendWait(&x);
    if (actual) *actual = got;
    return r != 0 ? -1 : st;
}

extern "C" int uavc_reply(const uint8_t setup[8], const void *data, uint32_t value_len, uint32_t *actual)
{
    const uint32_t want = w_length(setup);
    if (!data) {
        data = response;
        if (value_len > UAVC_RESPONSE_MAX) value_len = UAVC_RESPONSE_MAX;
    }
    if (want == 0) {
        log_printf("USB host expects no data in.");
        return uavc_ep0_send(data, 0, actual);
    }
    if (want == value_len) return uavc_ep0_send(data, value_len, actual);
    if (want < value_len) {
        log_printf("[Warning] USB host expects data(%d) less than device(%d).", int(want), int(value_len));
        return uavc_ep0_send(data, want, actual);
    }
    log_printf("[Warning] USB host expects data(%d) more than device(%d).", int(want), int(value_len));
    // The value followed by zeros, from the response buffer and at most its size.
    const uint32_t n = want < UAVC_RESPONSE_MAX ? want : UAVC_RESPONSE_MAX;
    if (data != response) {
        memset(response, 0, sizeof response);
        memcpy(response, data, value_len < n ? value_len : n);
    }
    return uavc_ep0_send(response, n, actual);
}

extern "C" int uavc_tx(uint8_t channel, const void *data, uint32_t length, uint32_t *actual, uint32_t timeout_ms)
{
    const uint32_t tmo = timeout_ms ? timeout_ms : ctl().tx_timeout;
    uint8_t st = 0;
    uint32_t got = 0;
    const uint16_t flags = uint16_t(USBKIT_XF_TIMEOUT | (length ? 0 : USBKIT_XF_ZLP));
    usbkit_xfer x{channel, const_cast<void *>(data), length, {0, 0}, &st, &got, flags, tmo};
    if (USBSendWait(&x) != 0) {
        log_printf("USBSendWait() return status = 0x%X", 0xffu);
        return -1;
    }
    if (actual) *actual = got;
    if (st == USBKIT_ST_DONE) return 0;
    if (st == USBKIT_ST_TIMEOUT) {
        timeouts++;
        log_printf("uavc_tx : timeout(%d).", int(tmo));
        return -1;
    }
    log_printf("USBSendWait() return status = 0x%X", st);
    return -1;
}

extern "C" int uavc_stream_send(const void *data, uint32_t length, uint32_t *actual)
{
    return uavc_tx(USBKIT_CH_BULK_IN, data, length, actual, 0);
}

extern "C" uint32_t uavc_tx_timeouts(void) { return timeouts; }

// ---- the kit's callbacks ----
extern "C" int uavc_device_request(const uint8_t setup[8], uint8_t *, uint32_t)
{
    memcpy(setup_copy, setup, sizeof setup_copy);
    if (ctl().device_request_flag > 0) set_flg(ctl().device_request_flag, request_waiting);
    return 0;
}

extern "C" int uavc_set_interface(const uint8_t setup[8], uint8_t *, uint32_t)
{
    const uint16_t alt = uint16_t(rd_le16(setup + 2)), intf = uint16_t(rd_le16(setup + 4));
    log_printf("---- set interface to %u, alternate setting = %u ----", intf, alt);
    const bool uvc = usb_is_uvc() != 0, uac = usb_is_uac() != 0;
    if (!uvc && !uac) {
        log_printf("[UAVC] Not in UVC mode, do nothing.");
        return 0;
    }
    uavc_param &p = *uavc_param_record();
    if (alt == 0) {
        p.video_control |= 1u;
        p.audio_flags |= 1u;
        p.stream_mode = saved_stream_mode;
        usb_event_notify(UAVC_EV_STOP_ENCODE, 0, 0);
        return 0;
    }
    saved_stream_mode = p.stream_mode;
    if (uvc) {
        p.stream_mode = UAVC_STREAM_UVC_ISO;
        p.video_control &= ~1u;
    } else {
        p.stream_mode = UAVC_STREAM_UAC;
        p.audio_flags &= ~1u;
    }
    usb_event_notify(UAVC_EV_START_ENCODE, 0, 0);
    return 0;
}

extern "C" int uavc_clear_feature(const uint8_t *, uint8_t *, uint32_t)
{
    if (usb_running_class() != USB_CLASS_VIDEO) return 0;
    if (usb_is_uvc() && usb_is_uvc_bulk() && ctl().stop_on_clear_feature) {
        log_printf("[UAVC] stop encode for clear feature.");
        uavc_param &p = *uavc_param_record();
        p.video_control |= 0x7u;
        p.audio_flags |= 1u;
        if (p.uavc_is_dummy_data_enabled) uvc_bulk_dummy_task_stop();
        usb_event_notify(UAVC_EV_STOP_ENCODE, 0, 0);
        return 0;
    }
    log_printf("[UAVC] Not in UVC-BULK mode, do nothing for clear feature.");
    return 0;
}

// ---- start and finish ----
extern "C" int uavc_class_start(void)
{
    uavc_ctrl &c = ctl();
    if (!exists(c.device_request_flag)) {
        const ID f = make_object_flag();
        if (f == absent) log_printf("[Error] %s Flag fails to create", "Device Request");
        c.device_request_flag = int16_t(f);
    }
    if (!exists(c.class_request_flag)) {
        const ID f = make_object_flag();
        if (f == absent) log_printf("[Error] %s Flag fails to create", "Class Request");
        c.class_request_flag = int16_t(f);
    }
    if (!exists(c.task)) {
        c.task = int16_t(make_task(ctrl_task, 0, ctrl_stack, "uavc_ctrl_tsk"));
        if (c.task == absent) log_printf("[Error] Fail to creat %s.", "uavc_ctrl_tsk");
    }
    uavc_param_reset();
    // The class's own controls, unless a unit was given other handling before the start.
    uavc_unit_handler given[UAVC_UNITS];
    for (uint32_t i = 0; i < UAVC_UNITS; i++) given[i] = units[i].handler;
    uvc_oc_reset();
    uvc_ct_pu_fu_start();
    uvc_xu_start();
    units[UAVC_UNIT_OC].handler = uvc_oc_request;
    for (uint32_t i = 0; i < UAVC_UNITS; i++)
        if (given[i]) units[i].handler = given[i];
    for (uint32_t i = 0; i < UAVC_UNITS; i++) unit_start(i, c.class_request_flag);
    return 0;
}

extern "C" void uavc_task_terminate(void)
{
    if (usb_is_ip_camera()) {
        log_printf("uavc_task_terminate(): terminate all tasks.");
        usbkit_channel_cancel(USBKIT_CH_BULK_IN);
        usbkit_channel_cancel(USBKIT_CH_IN2);
        usbkit_channel_cancel(USBKIT_CH_BULK_OUT);
        return;
    }
    log_printf("[UAVC] uavc_task_terminate(): don't terminate all tasks in PCCAM mode.");
}

extern "C" int uavc_class_finish(void)
{
    usbkit_channel_cancel(USBKIT_CH_BULK_IN);
    usbkit_channel_cancel(USBKIT_CH_IN2);
    usbkit_channel_cancel(USBKIT_CH_BULK_OUT);
    uavc_ctrl &c = ctl();
    if (exists(c.task)) {
        ter_tsk(c.task);
        del_tsk(c.task);
    }
    for (unit_state &u : units) unit_stop(u);
    if (exists(c.device_request_flag)) del_flg(c.device_request_flag);
    if (exists(c.class_request_flag)) del_flg(c.class_request_flag);
    c.task = c.device_request_flag = c.class_request_flag = absent;
    return 0;
}

extern "C" int uavc_unit_running(uint32_t unit) { return unit < UAVC_UNITS && exists(units[unit].task); }

// ---- class 7 of the class switch ----
namespace {
usbkit_class video_class = {
    .name = "Zelvarine Video",
    .desc = nullptr,
    .start = uavc_class_start,
    .stop = uavc_task_terminate,
    .configured = nullptr,
    .callbacks = {},
    .own_control_stages = 1,
};
}  // namespace

extern "C" int uavc_class_init(void)
{
    usb_desc_block *b = uvc_desc_current_block();
    if (!b) {
        log_printf("[UAVC] no descriptor set selected for the video class");
        return -1;
    }
    usb_desc_apply(USB_CLASS_VIDEO, b);
    video_class.desc = b->table;
    video_class.callbacks[USBKIT_CB_CLASS] = uavc_device_request;
    video_class.callbacks[USBKIT_CB_SET_INTF] = uavc_set_interface;
    video_class.callbacks[USBKIT_CB_CLEAR_FEATURE] = uavc_clear_feature;
    return usbvendor::class_register(&video_class);
}

extern "C" int uavc_class_finalize(void) { return uavc_class_finish(); }
