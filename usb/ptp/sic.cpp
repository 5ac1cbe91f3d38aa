// The still-image class's transport: its descriptors and its record with the USB device stack
// kit, the control task that serves the four class requests, the bulk and interrupt pipes, and
// the memory-pool helpers of the responder.
#include <string.h>

#include <initializer_list>

#include <core/heap.h>
#include <core/print.h>
#include <itron.h>
#include <itron_ext.h>

#include "usb/ptp.h"
#include "usb/udc.h"
#include "usb/usb_class.h"
#include "usb/usb_os.h"
#include "usbkit.h"
#include "zq4/byteorder.h"

namespace {

// Moves still-image class traffic between the USB kit and the responder, using one shared record
// and one event flag. On the control side, the kit's callback copies a request into that record,
// raises a flag bit and sleeps until the control task has served it and raised the other bit. Bulk
// and interrupt data skip this handshake and run as blocking kit transfers in the caller's own
// task. The flag and both tasks are created when the kit first starts the class, and later starts
// merely wake a finished responder. The descriptors have to be built before the class is
// registered with the kit.
constexpr uint8_t req_cancel = 0x64, req_ext_event = 0x65, req_reset = 0x66, req_status = 0x67;
constexpr FLGPTN flag_request = 0x1, flag_answered = 0x2;
constexpr uint32_t ctrl_buf_size = 64;
constexpr uint32_t cancel_len = 6;
constexpr RELTIM after_request_ms = 100;
constexpr TMO answer_wait_ms = 1000;

// No lock guards the request fields; the two flag bits order access to them. class_request fills
// them before raising flag_request, and the control task owns them until it raises flag_answered.
// An ID of 0 means that the object does not exist.
struct sic_state {
    bool started;
    ID flag;
    ID ctrl_task, ptp_task;
    uint16_t device_status;
    sic_callbacks cb;
    // The request in hand: its set-up packet, the data stage and the control task's answer.
    uint8_t setup[8];
    alignas(4) uint8_t ctrl_buf[ctrl_buf_size];
    uint32_t ctrl_len;
    int answer;
    uint32_t work[4];
} s;

// ---- transfers ----
uint32_t kit_pipe(uint32_t pipe)
{
    if (pipe == SIC_PIPE_BULK_OUT) return USBKIT_PIPE_BULK_OUT;
    if (pipe == SIC_PIPE_BULK_IN) return USBKIT_PIPE_BULK_IN;
    if (pipe == SIC_PIPE_INTR_IN) return USBKIT_PIPE_INTR_IN;
    return 0xffu;
}

// Returns 0 when complete, SIC_ERR_SHORT when complete but short, -2 when the link is gone and -1
// otherwise. The count in *done is zeroed first and filled only on completion, so a failed
// transfer reports 0 bytes.
int transfer(const char *name, const char *what, uint32_t pipe, void *buf, uint32_t len, uint32_t *done)
{
    uint8_t st = 0;
    uint32_t moved = 0;
    if (done) *done = 0;
    if (usbkit_pipe_transfer(kit_pipe(pipe), buf, len, &st, &moved) != 0) {
        log_printf("%s(): %s %d byte failed, sts = 0x%X", name, what, int(len), 0u);
        return -1;
    }
    // Tested before the done bit, so a status carrying both still reports the disconnect.
    if (st & USBKIT_ST_DISCONNECTED) {
        log_printf("%s(): %s %d byte failed, sts = 0x%X, Disconnected.", name, what, int(len), unsigned(st));
        return -2;
    }
    if (!(st & USBKIT_ST_DONE)) {
        if (st & USBKIT_ST_CANCELLED)
            log_printf("%s(): %s %d byte failed, sts = 0x%X, Cancelled.", name, what, int(len), unsigned(st));
        else
            log_printf("%s(): %s %d byte failed, sts = 0x%X", name, what, int(len), unsigned(st));
        return -1;
    }
    if (done) *done = moved;
    return (st & USBKIT_ST_SHORT) ? SIC_ERR_SHORT : 0;
}

// ---- class requests ----
// Answers the request in hand; the result is what the kit does with the control transfer:
// negative stalls it, else the length of the IN data stage (0 for the status stage).
int serve_request()
{
    const uint16_t wlength = rd_le16(s.setup + 6);
    switch (s.setup[1]) {
    case req_cancel:
        // A wrong wLength is only logged; the count held in s.ctrl_len decides whether the request
        // is refused.
        if (wlength != cancel_len) log_printf("[usb_sic] %s : invalid wLength = %d", "usb_sic_handle_cancel_request", int(wlength));
        // The cancellation code and transaction ID are the first six bytes of the data stage.
        if (s.ctrl_len < cancel_len) return -1;
        if (s.cb.cancel) s.cb.cancel(s.ctrl_buf);
        return 0;
    case req_ext_event: return -1;
    case req_reset:
        log_printf("%s(): start", "usb_sic_handle_device_reset_request");
        // Stalls are cleared on all the endpoint records before the reset callback runs, so the
        // responder restarts on usable pipes.
        for (uint32_t rec : {UDC_REC_CTRL_OUT, UDC_REC_CTRL_IN, UDC_REC_BULK_OUT, UDC_REC_BULK_IN, UDC_REC_INTR_IN,
                             UDC_REC_INTR_OUT})
            udc_ep_ctrl(rec, UDC_EP_OP_CLEAR_STALL);
        memset(s.work, 0, sizeof s.work);
        if (s.cb.reset) s.cb.reset();
        log_printf("%s(): end", "usb_sic_handle_device_reset_request");
        return 0;
    case req_status:
        log_printf("%s(): Code = 0x%X", "usb_sic_handle_get_device_status", unsigned(s.device_status));
        // The reply is its own length, then the status code, both little-endian: status 0x2001
        // gives 04 00 01 20. A host asking for 2 bytes gets just the first two.
        wr_le16(s.ctrl_buf, 4);
        wr_le16(s.ctrl_buf + 2, s.device_status);
        return wlength < 4 ? int(wlength) : 4;
    default:
        log_printf("[SIC] unkown class request :0x%x", unsigned(s.setup[1]));
        return -1;
    }
}

void sic_ctrl_task(intptr_t)
{
    log_printf("Start to run ptp control task");
    for (;;) {
        FLGPTN got = 0;
        ER er = wai_flg(s.flag, flag_request, TWF_ORW, &got);
        if (er != E_OK) {
            log_printf("%s(): can't wait flag, 0x%X", "sic_ctrl_task", unsigned(er));
            break;
        }
        // The flag does not clear itself, and clr_flg keeps the bits set in its mask, hence the
        // complement. Left set, the bit would make the next wait return at once and serve the same
        // request again.
        er = clr_flg(s.flag, ~flag_request);
        if (er != E_OK) {
            log_printf("%s(): can't clear flag, 0x%X", "sic_ctrl_task", unsigned(er));
            break;
        }
        // The answer is stored before the bit is raised, because class_request reads it as soon as
        // it wakes.
        s.answer = serve_request();
        set_flg(s.flag, flag_answered);
        // A request arriving during this pause is not lost: its bit stays set and is picked up up
        // to 100 ms later, well inside the 1000 ms that class_request waits.
        dly_tsk(after_request_ms);
    }
    log_printf("%s(): end", "sic_ctrl_task");
    ext_tsk();
}

// The kit's class-request callback (in its event task): the control task serves the request and
// the kit finishes the control transfer with the answer.
int class_request(const uint8_t setup[8], uint8_t *data, uint32_t length)
{
    if (!s.started || s.flag <= 0) return -1;
    memcpy(s.setup, setup, 8);
    const bool in = (setup[0] & 0x80) != 0;
    // Clamped to the 64-byte buffer, so an OUT stage of 100 bytes would keep its first 64.
    s.ctrl_len = length < ctrl_buf_size ? length : ctrl_buf_size;
    if (!in && data) memcpy(s.ctrl_buf, data, s.ctrl_len);
    if (in || !data) s.ctrl_len = in ? 0 : s.ctrl_len;
    // An answer that came after an earlier wait had timed out leaves this bit set; without the
    // clear, the wait below would end before the new request was served.
    clr_flg(s.flag, ~flag_answered);
    s.answer = -1;
    set_flg(s.flag, flag_request);
    FLGPTN got = 0;
    if (twai_flg(s.flag, flag_answered, TWF_ORW, &got, answer_wait_ms) != E_OK) return -1;
    clr_flg(s.flag, ~flag_answered);
    if (s.answer > 0 && in) {
        // Never copies more than the kit's buffer holds: a 4-byte answer with a length of 2 copies
        // 2.
        const uint32_t n = uint32_t(s.answer) < length ? uint32_t(s.answer) : length;
        memcpy(data, s.ctrl_buf, n);
        return int(n);
    }
    return s.answer < 0 ? -1 : 0;
}

// ---- descriptors: one still-image interface (class 6, subclass 1, protocol 1) ----
constexpr uint16_t sic_product_id = 0x0009;
// Bytes 8 to 11, the vendor and product IDs, are filled in by build_descriptors. The 1, 2, 3 near
// the end are string indexes and must match the entries in desc_table.
alignas(4) uint8_t device_desc[18] = {18, 1, 0x00, 0x02, 0, 0, 0, 64, 0, 0, 0, 0, 0x00, 0x01, 1, 2, 3, 1};
alignas(4) uint8_t qualifier_desc[10] = {10, 6, 0x00, 0x02, 0, 0, 0, 64, 1, 0};
constexpr uint32_t config_len = 9 + 9 + 3 * 7;
uint8_t config_desc[2][config_len];
uint8_t strings[4][USB_STRING_DESC_MAX];
usbkit_desc desc_table[USBKIT_DESC_ENTRIES];
usbkit_class kit_class;

// The two speeds differ in bulk packet size and interrupt interval. 512 is stored as 00 02 and 64
// as 40 00. The interval of 8 at high speed means 2^7 microframes, or 16 ms, while 32 at full
// speed is plain milliseconds.
void build_config(uint8_t *c, bool high)
{
    const uint16_t bulk = high ? 512 : 64;
    const uint8_t d[config_len] = {
        9, 2, uint8_t(config_len), 0, 1, 1, 0, 0xc0, 50,
        9, 4, 0, 0, 3, 6, 1, 1, 0,
        7, 5, 0x81, 2, uint8_t(bulk), uint8_t(bulk >> 8), 0,
        7, 5, 0x01, 2, uint8_t(bulk), uint8_t(bulk >> 8), 0,
        7, 5, 0x82, 3, 8, 0, uint8_t(high ? 8 : 32),
    };
    memcpy(c, d, config_len);
}

uint32_t ascii_string(uint8_t *out, const char *text)
{
    static const usb_desc_set lang = {.language = USB_LANG_EN_US};
    return usb_string_desc_build(&lang, out, text, uint32_t(strlen(text)));
}

void build_descriptors()
{
    wr_le16(device_desc + 8, usb_vendor_id);
    wr_le16(device_desc + 10, sic_product_id);
    build_config(config_desc[0], true);
    build_config(config_desc[1], false);
    strings[0][0] = 4, strings[0][1] = 3;
    wr_le16(&strings[0][2], USB_LANG_EN_US);
    const uint32_t n1 = ascii_string(strings[1], "Zelvarine");
    const uint32_t n2 = ascii_string(strings[2], "StillImage");
    const uint32_t n3 = ascii_string(strings[3], "012345678ABCDEF");
    desc_table[USBKIT_DESC_DEVICE] = {device_desc, sizeof device_desc};
    desc_table[USBKIT_DESC_CONFIG_HS] = {config_desc[0], config_len};
    desc_table[USBKIT_DESC_CONFIG_FS] = {config_desc[1], config_len};
    desc_table[USBKIT_DESC_QUALIFIER] = {qualifier_desc, sizeof qualifier_desc};
    desc_table[USBKIT_DESC_STRING0] = {strings[0], 4};
    desc_table[USBKIT_DESC_STRING0 + 1] = {strings[1], n1};
    desc_table[USBKIT_DESC_STRING0 + 2] = {strings[2], n2};
    desc_table[USBKIT_DESC_STRING0 + 3] = {strings[3], n3};
}

// The kit starts the class when the host configures the device: the responder serves from then
// until the link goes away, and a later configuration starts it again.
int kit_started()
{
    if (!s.started) return usb_sic_task_init() == 0 ? 0 : -1;
    T_RTSK r{};
    // Only a dormant responder is activated; act_tsk on a live one would queue a second run.
    if (s.ptp_task > 0 && ref_tsk(s.ptp_task, &r) == E_OK && r.tskstat == TTS_DMT) act_tsk(s.ptp_task);
    return 0;
}

int sic_class_start()
{
    build_descriptors();
    kit_class = usbkit_class{};
    kit_class.name = "SIC";
    kit_class.desc = desc_table;
    kit_class.start = kit_started;
    kit_class.callbacks[USBKIT_CB_CLASS] = class_request;
    if (usbkit_register_class(&kit_class) != 0) return -1;
    return usbkit_class_manager_start();
}

// Tasks go first, so a class request arriving between the two calls finds started false and is
// refused.
int sic_class_finish()
{
    usb_sic_task_terminate();
    usbkit_unregister_class();
    return 0;
}

ID create_task(const char *name, void (*entry)(intptr_t))
{
    // TA_ACT makes the task ready at creation, so whatever it uses, such as the flag, must already
    // exist.
    const usb_os_ctsk c{TA_HLNG | TA_ACT, 0, reinterpret_cast<FP>(entry), SIC_TASK_PRIORITY, SIC_TASK_STACK, nullptr};
    const int id = usb_os_acre_tsk(&c);
    if (id > 0) kernel_set_task_name(ID(id), name);
    return id > 0 ? ID(id) : 0;
}

}  // namespace

extern "C" int usb_sic_task_init(void)
{
    if (s.flag <= 0) {
        // TA_WMUL is needed because the control task and the kit's task can wait on this flag at
        // the same time. If task creation fails further down, the flag is kept and the next call
        // reuses it.
        const usb_os_cflg c{TA_TFIFO | TA_WMUL, 0};
        const int id = usb_os_acre_flg(&c);
        if (id <= 0) {
            log_printf("[Error] %s Flag fails to create", "SIC Device Request");
            return -1;
        }
        s.flag = ID(id);
    }
    // Overwrites any status set before the tasks were started.
    s.device_status = 0x2001;
    s.ctrl_task = create_task("usb_sic_ctrl_tsk", sic_ctrl_task);
    if (s.ctrl_task <= 0) return SIC_ERR_TASK;
    s.ptp_task = create_task("usb_ptp_tsk", usb_ptp_task);
    if (s.ptp_task <= 0) {
        // The control task is already live here, and del_tsk accepts only a dormant task, so it is
        // terminated first.
        ter_tsk(s.ctrl_task);
        del_tsk(s.ctrl_task);
        s.ctrl_task = 0;
        return SIC_ERR_TASK;
    }
    s.started = true;
    return 0;
}

// Must run in a task other than the two it ends, since ter_tsk refuses its own caller. Does
// nothing more than log when the class is not started.
extern "C" int usb_sic_task_terminate(void)
{
    log_printf("%s(): start", "usb_sic_task_terminate");
    if (!s.started) return 0;
    usb_ptp_abort_bulk();
    for (ID *t : {&s.ctrl_task, &s.ptp_task}) {
        ter_tsk(*t);
        del_tsk(*t);
        *t = 0;
    }
    // Deleting the flag also releases a class_request still waiting on it, which then returns -1.
    usb_os_del_flg(s.flag);
    s.flag = 0;
    s.started = false;
    return 0;
}

extern "C" int usb_ptp_recv(uint32_t pipe, void *buf, uint32_t size, uint32_t *got)
{
    return transfer("usb_ptp_recv", "recv", pipe, buf, size, got);
}

// A short completion counts as success here, whereas usb_ptp_recv passes SIC_ERR_SHORT on; the
// sent count still shows the real length.
extern "C" int usb_ptp_send(uint32_t pipe, const void *buf, uint32_t len, uint32_t *sent)
{
    const int r = transfer("usb_ptp_send", "send", pipe, const_cast<void *>(buf), len, sent);
    return r == SIC_ERR_SHORT ? 0 : r;
}

// A null buffer sends a zero-length packet whatever len says. Every failure becomes -1, so a
// disconnect cannot be told apart.
extern "C" int usb_sic_send_event(const void *buf, uint32_t len, uint32_t *sent)
{
    const int r = usb_ptp_send(SIC_PIPE_INTR_IN, buf, buf ? len : 0, sent);
    return r == 0 ? 0 : -1;
}

extern "C" void usb_ptp_abort_bulk(void)
{
    usbkit_pipe_abort(USBKIT_PIPE_BULK_IN);
    usbkit_pipe_abort(USBKIT_PIPE_BULK_OUT);
}

extern "C" void sic_set_callbacks(const sic_callbacks *table)
{
    // The table is copied, so the caller need not keep it. Null empties the callbacks, which
    // serve_request checks before calling.
    s.cb = table ? *table : sic_callbacks{};
}
extern "C" void sic_set_device_status(uint16_t code) { s.device_status = code; }
extern "C" uint16_t sic_device_status(void) { return s.device_status; }

// With a usable raw pointer, the block is over-allocated by 32 bytes and *aligned is rounded up
// inside it: a block at 0x1004 gives 0x1020. *raw keeps the start, which is what must be freed.
// When raw is null or -1, *aligned is the block itself, with no added alignment. pget_mpl does not
// wait, so an exhausted pool fails at once and leaves both outputs untouched.
extern "C" int PTP_MemAlloc(void **aligned, void **raw, uint32_t size)
{
    constexpr uint32_t align = 32;
    const bool plain = raw == reinterpret_cast<void **>(-1) || raw == nullptr;
    VP blk = nullptr;
    const ER er = pget_mpl(MPL_ID_CACHED, plain ? size : size + align, &blk);
    if (er != E_OK || !blk) {
        log_printf("PTP_MemAlloc() failed, HEAP_MPLID required %d Ercd = %d", int(size), int(er));
        return -1;
    }
    if (plain) {
        *aligned = blk;
        return 0;
    }
    *raw = blk;
    *aligned = reinterpret_cast<void *>((uintptr_t(blk) + align - 1) & ~uintptr_t(align - 1));
    return 0;
}

// Takes the block's start, not the rounded address: 0x1004 rather than 0x1020 in the example
// above.
extern "C" int PTP_MemFree(void *raw)
{
    const ER er = rel_mpl(MPL_ID_CACHED, raw);
    if (er != E_OK) {
        log_printf("rel_mpl() failed in PTP_MemFree %d", int(er));
        return -1;
    }
    return 0;
}

// Adds no alignment padding, so the result goes straight back to sic_pool_release.
extern "C" void *sic_pool_get(uint32_t size)
{
    VP blk = nullptr;
    const ER er = pget_mpl(MPL_ID_CACHED, size, &blk);
    if (er != E_OK) {
        log_printf("[PTP] pget_mpl failed: %d", int(er));
        return nullptr;
    }
    return blk;
}

extern "C" void sic_pool_release(void *block)
{
    // Null is accepted, so the result of a failed sic_pool_get can be released without a check.
    if (!block) return;
    const ER er = rel_mpl(MPL_ID_CACHED, block);
    if (er != E_OK) log_printf("[PTP] rel_mpl failed: %08x", unsigned(er));
}

extern "C" int sic_class_hook(void) { return 0; }

extern "C" void sic_class_install(void) { usb_class_set_ops(USB_CLASS_SIC, sic_class_start, sic_class_finish); }
