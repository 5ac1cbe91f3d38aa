// The simple loopback class (class 5): a host program writes up to 16 KB into the camera and
// reads it back over the bulk pipes, each transfer framed by a 16-byte command block and a
// 16-byte answer; vendor control requests are logged and answered from a 256-byte buffer.
//
// The kit carries a vendor request's data stage itself: the request callback takes what the
// host sent into the control buffer, or gives the control buffer's bytes for the host to read,
// and the control task logs the request once it is done. A request longer than the control
// buffer is stalled.
#include <string.h>

#include <core/heap.h>
#include <core/print.h>
#include <itron.h>

#include "usb/vendor.h"
#include "vendor_desc.h"
#include "zq4/byteorder.h"

namespace {

using namespace usbvendor;

constexpr PRI task_priority = 10;
constexpr uint32_t mps_high = 512, mps_full = 64, intr_mps = 64, intr_interval = 16;
constexpr uint32_t buffer_align = 32;
constexpr uint8_t dir_in = 0x80;

struct simple_state {
    bool started;
    ID data_task, ctrl_task, flag;
    void *raw;        // the pool block
    uint8_t *data;    // 16384 bytes, 32-byte aligned inside it
    bool empty;       // nothing written yet
    uint8_t setup[8];
    uint32_t ctrl_len;   // bytes the last vendor request moved
};
simple_state s;

// Transfer buffers take whole cache lines (the driver cleans and invalidates by line).
constexpr uint32_t cache_line = 32;
alignas(32) uint8_t cmd_block[cache_line];
alignas(32) uint8_t answer_block[cache_line];
uint8_t ctrl_buf[USB_SIMPLE_CTRL_BUFFER_SIZE];
alignas(8) uint8_t data_stack[1024], ctrl_stack[1024];

vendor_block block;

uint32_t config(bool high, desc_out &o)
{
    const uint16_t mps = uint16_t(high ? mps_high : mps_full);
    o.config(1);
    o.interface(0, 0, 4);
    o.endpoint(0x01, ep_bulk, mps, 0);
    o.endpoint(0x81, ep_bulk, mps, 0);
    o.endpoint(0x02, ep_interrupt, intr_mps, intr_interval);
    o.endpoint(0x82, ep_interrupt, intr_mps, intr_interval);
    return o.end();
}

int vendor_request(const uint8_t setup[8], uint8_t *data, uint32_t length);

const usbkit_class simple_class = {
    .name = "SIMPLE",
    .desc = block.table,
    .start = usb_simple_class_start,
    .stop = usb_simple_class_stop,
    .configured = nullptr,
    .callbacks = {vendor_request},
};

struct xfer_result {
    int call;        // USBSendWait / USBRecvWait
    uint8_t status;
    uint32_t actual;
};

xfer_result transfer(bool send, void *buf, uint32_t len)
{
    xfer_result r{};
    usbkit_xfer x{uint8_t(send ? USBKIT_CH_BULK_IN : USBKIT_CH_BULK_OUT), buf, len, {0, 0}, &r.status, &r.actual,
                  uint16_t(send && len == 0 ? USBKIT_XF_ZLP : 0), 0};
    r.call = send ? USBSendWait(&x) : USBRecvWait(&x);
    return r;
}

void send_answer(uint32_t command, uint32_t length)
{
    wr_le32(answer_block, USB_SIMPLE_SIGNATURE);
    wr_le32(answer_block + 4, command);
    wr_le32(answer_block + 8, length);
    wr_le32(answer_block + 12, USB_SIMPLE_COMPLEMENT);
    const xfer_result r = transfer(true, answer_block, USB_SIMPLE_BLOCK_SIZE);
    if (r.call < 0 || r.actual != USB_SIMPLE_BLOCK_SIZE) log_printf("Response failed");
}

void data_task(VP_INT)
{
    for (;;) {
        const xfer_result got = transfer(false, cmd_block, USB_SIMPLE_BLOCK_SIZE);
        if (got.call < 0) {
            // The kit did not take the receive: trying again at once would never wait.
            log_printf("USBRecvWait failed");
            return;
        }
        if (got.status != USBKIT_ST_DONE && got.status != USBKIT_ST_CANCELLED) {
            log_printf("error in receiving");
            return;
        }
        const uint32_t sig = rd_le32(cmd_block), command = rd_le32(cmd_block + 4), length = rd_le32(cmd_block + 8);
        const bool accepted = sig == USB_SIMPLE_SIGNATURE || rd_le32(cmd_block + 12) == USB_SIMPLE_COMPLEMENT;
        if (got.actual < USB_SIMPLE_BLOCK_SIZE || !accepted) continue;
        if (length > USB_SIMPLE_BUFFER_SIZE) {
            log_printf("You request too much data");
            continue;
        }
        if (command == USB_SIMPLE_HOST_READS) {
            if (s.empty) {
                log_printf("No data in buffer now");
                continue;
            }
            const xfer_result r = transfer(true, s.data, length);
            if (r.call < 0 || r.actual < length) log_printf("Send failed %d/%d", int(r.actual), int(length));
            send_answer(USB_SIMPLE_HOST_WRITES, length);
        } else if (command == USB_SIMPLE_HOST_WRITES) {
            const xfer_result r = transfer(false, s.data, length);
            if (r.call < 0) log_printf("USBRecvWait failed");
            else if (r.status != USBKIT_ST_DONE && r.status != USBKIT_ST_CANCELLED) log_printf("error in receiving");
            if (r.call < 0 || r.actual < length) log_printf("Recv failed %d/%d", int(r.actual), int(length));
            send_answer(USB_SIMPLE_HOST_READS, length);
            s.empty = false;
        }
        memset(cmd_block, 0, sizeof cmd_block);
    }
}

// The kit's vendor-request callback: the data stage against the control buffer, then the
// control task logs the request.
int vendor_request(const uint8_t setup[8], uint8_t *data, uint32_t length)
{
    const uint32_t wlength = rd_le16(setup + 6);
    if (wlength > sizeof ctrl_buf) return -1;
    memcpy(s.setup, setup, sizeof s.setup);
    uint32_t n = 0;
    if (setup[0] & dir_in) {
        n = wlength < length ? wlength : length;
        memcpy(data, ctrl_buf, n);
    } else if (data && length) {
        n = length < sizeof ctrl_buf ? length : uint32_t(sizeof ctrl_buf);
        memcpy(ctrl_buf, data, n);
    }
    s.ctrl_len = n;
    if (s.flag > 0) set_flg(s.flag, 1);
    return int(n);
}

void ctrl_task(VP_INT)
{
    for (;;) {
        FLGPTN got = 0;
        if (wai_flg(s.flag, 1, TWF_ORW, &got) != E_OK) return;
        const uint8_t *p = s.setup;
        log_printf("[Simple Ctrl] Vendor Request:");
        log_printf("bmRequestType:\t%02xh", p[0]);
        log_printf("bRequest:\t%02xh", p[1]);
        log_printf("wValue:\t\t%d", int(rd_le16(p + 2)));
        log_printf("wIndex:\t\t%d", int(rd_le16(p + 4)));
        log_printf("wLength:\t%d", int(rd_le16(p + 6)));
        if ((p[0] & dir_in) && rd_le16(p + 6)) log_printf("[Simple Ctrl] Send %d bytes.", int(s.ctrl_len));
        else if (!(p[0] & dir_in) && rd_le16(p + 6)) log_printf("[Simple Ctrl] Receive %d bytes.", int(s.ctrl_len));
        log_printf("[Simple Ctrl] Vendor Request END");
    }
}

void end_task(ID &t)
{
    if (t > 0) {
        ter_tsk(t);
        del_tsk(t);
    }
    t = 0;
}

// The control part: its task and flag; 0, or -1 with nothing left behind.
int ctrl_start()
{
    s.ctrl_task = make_task(ctrl_task, task_priority, ctrl_stack, sizeof ctrl_stack, "usb_simple_ctrl_tsk", false);
    s.flag = make_flag(TA_TFIFO | TA_CLR);
    if (!s.ctrl_task || !s.flag || act_tsk(s.ctrl_task) != E_OK) {
        end_task(s.ctrl_task);
        if (s.flag > 0) del_flg(s.flag);
        s.flag = 0;
        return -1;
    }
    memset(ctrl_buf, 0, sizeof ctrl_buf);
    return 0;
}

}  // namespace

extern "C" int usb_simple_class_init(void)
{
    block_build(block, USB_SIMPLE_PRODUCT_ID, "Zelv Simple Class", config);
    return class_register(&simple_class);
}

extern "C" int usb_simple_class_start(void)
{
    if (s.started) return 0;
    void *aligned = nullptr;
    if (get_mpl_align_buf(&aligned, &s.raw, USB_SIMPLE_BUFFER_SIZE, buffer_align, MPL_ID_CACHED) != 0 || !aligned) {
        s.raw = nullptr;
        return -10437;
    }
    s.data = static_cast<uint8_t *>(aligned);
    s.empty = true;
    s.data_task = make_task(data_task, task_priority, data_stack, sizeof data_stack, "usb_simple_tsk", true);
    if (!s.data_task || ctrl_start() != 0) {
        end_task(s.data_task);
        rel_mpl_align_buf(s.raw, MPL_ID_CACHED);
        s.raw = nullptr;
        return -10437;
    }
    memset(s.data, 0, USB_SIMPLE_BUFFER_SIZE);
    s.started = true;
    return 0;
}

extern "C" void usb_simple_class_stop(void)
{
    if (!s.started) return;
    usbkit_channel_cancel(USBKIT_CH_BULK_IN);
    usbkit_channel_cancel(USBKIT_CH_BULK_OUT);
    end_task(s.data_task);
    rel_mpl_align_buf(s.raw, MPL_ID_CACHED);
    s.raw = nullptr;
    s.data = nullptr;
    end_task(s.ctrl_task);
    if (s.flag > 0) del_flg(s.flag);
    s.flag = 0;
    s.started = false;
}
