// The bit-stream file-transfer class (class 3): a host program polls the camera with 32-byte
// command blocks on the bulk OUT pipe and reads a 16-byte answer on the bulk IN pipe. Through it
// the host hands the camera a parameter block, emulates a key, or restarts the camera; and the
// camera's file operations (usbfile_open and its siblings) reach the host's files: each is
// handed out as the answer to the host's next poll and followed by its data phase.
//
// Command 0x2000 restarts the camera on any host's request. That is on purpose: this is a bench
// class that the application starts only for a host program of the maker's.
#include <string.h>

#include <arch/hal.h>
#include <core/print.h>
#include <itron.h>

#include "usb/usb.h"
#include "usb/vendor.h"
#include "vendor_desc.h"
#include "zq4/byteorder.h"

namespace {

using namespace usbvendor;

constexpr PRI task_priority = 7;
constexpr RELTIM poll_gap_ms = 1, answer_gap_ms = 5, open_step_ms = 3, close_gap_ms = 3, reboot_delay_ms = 1000;
// A data phase the host leaves unfinished this long fails the waiting file operation.
constexpr uint32_t data_phase_timeout_ms = 5000;
constexpr uint32_t mps_high = 512, mps_full = 64;

// One event flag per kind of file operation, in this order.
enum op_kind : uint32_t { op_write, op_open, op_close, op_read, op_size, op_seek, op_fetch, op_kinds };

struct bsc_state {
    bool started;
    ID task;
    ID flag[op_kinds];
    uint32_t pending;         // request code handed out at the next answer
    bool busy;                // a file operation is outstanding
    op_kind kind;
    void *buf;
    uint32_t len;
    uint32_t fid;
    uint32_t value;           // seek value
    uint8_t mode;
    char name[USB_BSC_NAME_SIZE];
    int result;
    bool have_param;
    uint8_t param[USB_BSC_PARAM_SIZE];
};
bsc_state s;

// Transfer buffers take whole cache lines (the driver cleans and invalidates by line).
constexpr uint32_t cache_line = 32;
alignas(32) uint8_t cmd_block[USB_BSC_CMD_SIZE];
alignas(32) uint8_t answer_block[cache_line];
alignas(32) uint8_t name_block[cache_line];
alignas(32) uint8_t small_in[USB_BSC_OPEN_ACK_SIZE];
alignas(8) uint8_t task_stack[1024];

vendor_block block;

uint32_t config(bool high, desc_out &o)
{
    const uint16_t mps = uint16_t(high ? mps_high : mps_full);
    o.config(1);
    o.interface(0, 0, 2);
    o.endpoint(0x01, ep_bulk, mps, 0);
    o.endpoint(0x81, ep_bulk, mps, 0);
    return o.end();
}

const usbkit_class bsc_class = {
    .name = "BITSTREAM",
    .desc = block.table,
    .start = usb_bitstream_class_start,
    .stop = usb_bitstream_class_stop,
    .configured = nullptr,
    .callbacks = {},
};

// A transfer on a pipe; the bytes moved, or -1 when it did not end done.
int transfer(bool send, void *buf, uint32_t len, bool timed)
{
    uint8_t st = 0;
    uint32_t actual = 0;
    usbkit_xfer x{uint8_t(send ? USBKIT_CH_BULK_IN : USBKIT_CH_BULK_OUT), buf, len, {0, 0}, &st, &actual,
                  uint16_t(timed ? USBKIT_XF_TIMEOUT : 0), timed ? data_phase_timeout_ms : 0};
    const int r = send ? USBSendWait(&x) : USBRecvWait(&x);
    if (r < 0) {
        log_printf(send ? "USBSendWait failed" : "USBRecvWait failed");
        return -1;
    }
    if (st != USBKIT_ST_DONE) {
        if (!send) log_printf("error in receiving");
        return -1;
    }
    return int(actual);
}

void answer(uint32_t code, uint32_t a, uint32_t b)
{
    wr_le32(answer_block, USB_BSC_ANSWER_SIGNATURE);
    wr_le32(answer_block + 4, code);
    wr_le32(answer_block + 8, a);
    wr_le32(answer_block + 12, b);
    if (transfer(true, answer_block, USB_BSC_ANSWER_SIZE, true) != int(USB_BSC_ANSWER_SIZE)) log_printf("bitstream action failed");
}

// The answer to the pending request, and the data phase it asks for; the waiting operation's
// result, or 1 when no operation waits for this answer.
int serve_pending()
{
    const uint32_t req = s.pending;
    s.pending = USB_BSC_REQ_NONE;
    switch (req) {
    case USB_BSC_REQ_OPEN: {
        log_printf("CMD = FOPEN");
        answer(req, s.mode, 0);
        dly_tsk(answer_gap_ms);
        memcpy(name_block, s.name, USB_BSC_NAME_SIZE);
        char printed[USB_BSC_NAME_SIZE + 1];
        memcpy(printed, s.name, USB_BSC_NAME_SIZE);
        printed[USB_BSC_NAME_SIZE] = '\0';
        log_printf("[USB_TSK]send filename:%s %d", printed, int(USB_BSC_NAME_SIZE));
        if (transfer(true, name_block, USB_BSC_NAME_SIZE, true) != int(USB_BSC_NAME_SIZE)) {
            log_printf("fopen send filename failed");
            return -1;
        }
        if (transfer(false, small_in, USB_BSC_OPEN_ACK_SIZE, true) < 0) {
            log_printf("fopen filename ack failed");
            return -1;
        }
        dly_tsk(open_step_ms);
        const int n = transfer(false, small_in, 4, true);
        if (n != 4) {
            log_printf("fopen fileid failed");
            return -1;
        }
        const uint32_t fid = rd_le32(small_in);
        log_printf("[USB_TSK]fileid: %x %d", unsigned(fid), n);
        dly_tsk(open_step_ms);
        if (transfer(false, small_in, USB_BSC_OPEN_ACK_SIZE, true) < 0) {
            log_printf("fopen get file id ack failed");
            return -1;
        }
        return int(fid);
    }
    case USB_BSC_REQ_WRITE: {
        answer(req, s.fid, s.len);
        dly_tsk(answer_gap_ms);
        const int n = transfer(true, s.buf, s.len, true);
        if (n < 0) log_printf("write failed");
        return n;
    }
    case USB_BSC_REQ_READ:
    case USB_BSC_REQ_FETCH: {
        answer(req, s.fid, s.len);
        dly_tsk(answer_gap_ms);
        const int n = transfer(false, s.buf, s.len, true);
        if (n < 0) log_printf("fread failed");
        return n;
    }
    case USB_BSC_REQ_CLOSE:
        log_printf("CMD = FCLOSE");
        answer(req, s.fid, 0);
        dly_tsk(answer_gap_ms + close_gap_ms);
        return 0;
    case USB_BSC_REQ_SIZE: {
        log_printf("CMD = FSIZE");
        answer(req, s.fid, 0);
        dly_tsk(answer_gap_ms);
        const int n = transfer(false, small_in, 8, true);
        if (n < 4) {
            log_printf("read file size failed");
            return -1;
        }
        const uint32_t size = rd_le32(small_in);
        log_printf("[USB_TSK]; %d", int(size));
        return int(size);
    }
    case USB_BSC_REQ_SEEK:
        log_printf("CMD = FSEEK");
        answer(req, s.value, 0);
        dly_tsk(answer_gap_ms);
        return 0;
    default:
        answer(USB_BSC_REQ_NONE, 0, 0);
        dly_tsk(answer_gap_ms);
        return 1;
    }
}

// Releases the waiting file operation with its result.
void release(int result)
{
    if (!s.busy) return;
    s.result = result;
    set_flg(s.flag[s.kind], 1);
}

void bitstream_task(VP_INT)
{
    for (;;) {
        dly_tsk(poll_gap_ms);
        const int n = transfer(false, cmd_block, sizeof cmd_block, false);
        if (n != int(sizeof cmd_block) || rd_le32(cmd_block) != USB_BSC_CMD_SIGNATURE) continue;
        switch (rd_le32(cmd_block + 4)) {
        case USB_BSC_CMD_POLL: {
            const bool file_request = s.pending != USB_BSC_REQ_NONE && s.busy;
            const int r = serve_pending();
            if (file_request) release(r);
            break;
        }
        case USB_BSC_CMD_PARAM:
            // Answered at once; a file request waiting for the next poll keeps its slot.
            memcpy(s.param, cmd_block + 8, sizeof s.param);
            s.have_param = true;
            answer(USB_BSC_ANS_PARAM, 0, 0);
            usb_event_notify(USB_EVENT_BSC_PARAM, 0, 0);
            dly_tsk(answer_gap_ms);
            break;
        case USB_BSC_CMD_REBOOT:
            log_printf("System rebooting");
            dly_tsk(reboot_delay_ms);
            hal_reset_chip();
            log_printf("[usb] bitstream: the chip did not reset");
            break;
        case USB_BSC_CMD_KEY: {
            log_printf("USB emulate set key");
            usb_event_notify(USB_EVENT_BSC_KEY, 0, 0);
            const bool file_request = s.pending != USB_BSC_REQ_NONE && s.busy;
            const int r = serve_pending();
            if (file_request) release(r);
            break;
        }
        case USB_BSC_CMD_F000:
            answer(USB_BSC_ANS_F000, 0, 0);
            dly_tsk(answer_gap_ms);
            break;
        default:
            break;
        }
    }
}

void delete_flags()
{
    for (ID &f : s.flag) {
        if (f > 0) del_flg(f);
        f = 0;
    }
}

// Takes the one request slot for a file operation; false when it cannot be had.
bool claim(op_kind kind)
{
    if (!s.started) {
        log_printf("[usb] bitstream class is not running");
        return false;
    }
    if (s.busy) {
        log_printf("[usb] bitstream: another file operation is in progress");
        return false;
    }
    s.busy = true;
    s.kind = kind;
    s.result = -1;
    return true;
}

// Hands the claimed request to the task and waits for the host to serve it; the result, or -1.
int wait_served(uint32_t code)
{
    const ID flag = s.flag[s.kind];
    s.pending = code;
    FLGPTN got = 0;
    const ER er = wai_flg(flag, 1, TWF_ORW, &got);
    s.busy = false;
    // The class stopped (cable pulled, class stop): the flag is gone and so is the request.
    if (er != E_OK) return -1;
    return s.result;
}

// A transfer request's arguments.
int io_request(op_kind kind, uint32_t code, void *buf, uint32_t len, int fid)
{
    if ((!buf && len) || !claim(kind)) return -1;
    s.buf = buf;
    s.len = len;
    s.fid = uint32_t(fid);
    return wait_served(code);
}

}  // namespace

extern "C" int usb_bitstream_class_init(void)
{
    block_build(block, USB_BSC_PRODUCT_ID, "RuVED Sample Class", config);
    return class_register(&bsc_class);
}

extern "C" int usb_bitstream_class_start(void)
{
    if (s.started) return 0;
    s.task = make_task(bitstream_task, task_priority, task_stack, sizeof task_stack, "usb_bitstream_tsk", true);
    if (!s.task) return -10437;
    log_printf("usb_bitstream_task is started");
    for (ID &f : s.flag) {
        f = make_flag(TA_TFIFO | TA_CLR);
        if (!f) {
            log_printf("[usb] bitstream: can not create a flag");
            ter_tsk(s.task);
            del_tsk(s.task);
            s.task = 0;
            delete_flags();
            return -1;
        }
    }
    s.pending = USB_BSC_REQ_NONE;
    memset(s.param, 0, sizeof s.param);
    s.started = true;
    return 0;
}

extern "C" void usb_bitstream_class_stop(void)
{
    if (!s.started) return;
    log_printf("bitstream task terminated");
    s.started = false;
    if (s.task > 0) {
        ter_tsk(s.task);
        del_tsk(s.task);
    }
    s.task = 0;
    s.pending = USB_BSC_REQ_NONE;
    delete_flags();
    usbkit_channel_cancel(USBKIT_CH_BULK_IN);
    usbkit_channel_cancel(USBKIT_CH_BULK_OUT);
}

extern "C" int usbfile_open(const char *name, const char *mode)
{
    if (!name || !mode || !claim(op_open)) return -1;
    // Up to 16 bytes on the wire, zero-filled, with no terminator when the name fills them.
    memset(s.name, 0, sizeof s.name);
    for (size_t i = 0; i < sizeof s.name && name[i]; i++) s.name[i] = name[i];
    s.mode = uint8_t(mode[0]);
    return wait_served(USB_BSC_REQ_OPEN);
}

extern "C" int usbfile_write(const void *buf, uint32_t len, int fid)
{
    return io_request(op_write, USB_BSC_REQ_WRITE, const_cast<void *>(buf), len, fid);
}

extern "C" int usbfile_read(void *buf, uint32_t len, int fid) { return io_request(op_read, USB_BSC_REQ_READ, buf, len, fid); }

extern "C" int usbfile_fetch(void *buf, uint32_t len, int fid) { return io_request(op_fetch, USB_BSC_REQ_FETCH, buf, len, fid); }

extern "C" int usbfile_size(int fid) { return io_request(op_size, USB_BSC_REQ_SIZE, nullptr, 0, fid); }

extern "C" int usbfile_close(int fid)
{
    log_printf("usbfile_close");
    return io_request(op_close, USB_BSC_REQ_CLOSE, nullptr, 0, fid);
}

extern "C" int usbfile_seek(int value)
{
    log_printf("usbfile_seek");
    if (!claim(op_seek)) return -1;
    s.value = uint32_t(value);
    return wait_served(USB_BSC_REQ_SEEK);
}

extern "C" int usb_bitstream_get_param(uint8_t out[USB_BSC_PARAM_SIZE])
{
    if (!out || !s.have_param) return -1;
    memcpy(out, s.param, USB_BSC_PARAM_SIZE);
    return 0;
}
