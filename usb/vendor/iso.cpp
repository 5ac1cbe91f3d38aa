// The isochronous test class (class 8): a vendor-class device that streams a fixed counting
// pattern (word i of 76800 holds i) on its isochronous IN endpoint as fast as the host takes it,
// at 512, 256 or 128 bytes a packet by the alternate setting the host selects.
#include <string.h>

#include <core/heap.h>
#include <core/print.h>
#include <itron.h>

#include "usb/udc.h"
#include "usb/vendor.h"
#include "vendor_desc.h"
#include "zq4/byteorder.h"

namespace {

using namespace usbvendor;

constexpr PRI task_priority = 100;
constexpr uint32_t pattern_align = 8;
constexpr RELTIM retry_ms = 1000;
constexpr uint16_t alt_packet[3] = {512, 256, 128};
constexpr uint32_t rec_iso_out = 6, rec_iso_in = 7;
constexpr uint8_t ep_iso_out = 0x03, ep_iso_in = 0x83;
constexpr uint32_t configured_bit = 1;

struct iso_state {
    ID flag;
    uint8_t *pattern;
    void *raw;
    uint32_t enabled;
    ID task;
};
iso_state s;

alignas(8) uint8_t task_stack[1024];
vendor_block block;

uint32_t config(bool, desc_out &o)
{
    o.config(1);
    for (uint8_t alt = 0; alt < 3; alt++) {
        o.interface(0, alt, 2);
        o.endpoint(ep_iso_out, ep_iso, alt_packet[alt], 1);
        o.endpoint(ep_iso_in, ep_iso, alt_packet[alt], 1);
    }
    return o.end();
}

usbkit_class iso_class = {
    .name = "ISO",
    .desc = block.table,
    .start = usb_iso_class_start,
    .stop = usb_iso_class_stop,
    .configured = usb_iso_configured,
    .callbacks = {},
};

void iso_task(VP_INT)
{
    FLGPTN got = 0;
    if (wai_flg(s.flag, configured_bit, TWF_ORW, &got) != E_OK) return;
    while (udc_iso_wait_sync() != 0) {
    }
    for (;;) {
        uint8_t st = 0;
        uint32_t actual = 0;
        usbkit_xfer x{USBKIT_CH_ISO_IN, s.pattern, USB_ISO_PATTERN_SIZE, {0, 0}, &st, &actual, 0, 0};
        if (USBSendWait(&x) != 0 || st != USBKIT_ST_DONE) dly_tsk(retry_ms);
    }
}

}  // namespace

extern "C" int usb_iso_class_init(void)
{
    block_build(block, USB_ISO_PRODUCT_ID, "Zelv ISO Class", config);
    iso_class.callbacks[USBKIT_CB_SET_INTF] = usb_iso_set_interface;
    return class_register(&iso_class);
}

extern "C" int usb_iso_class_start(void)
{
    if (s.enabled) return 0;
    void *aligned = nullptr;
    if (get_mpl_align_buf(&aligned, &s.raw, USB_ISO_PATTERN_SIZE, pattern_align, MPL_ID_CACHED) != 0 || !aligned) {
        s.raw = nullptr;
        return -10437;
    }
    s.pattern = static_cast<uint8_t *>(aligned);
    s.flag = make_flag(TA_TFIFO | TA_WMUL | TA_CLR);
    if (!s.flag) {
        log_printf("Create flag failed");
        return -10437;
    }
    s.task = make_task(iso_task, task_priority, task_stack, sizeof task_stack, "usb_iso_tsk", true);
    if (!s.task) return -10437;
    for (uint32_t i = 0; i < USB_ISO_PATTERN_SIZE / 4; i++) wr_le32(s.pattern + 4 * i, i);
    // The endpoints start at the first alternate setting's packet size.
    udc_set_ep_max_packet(rec_iso_in, alt_packet[0]);
    udc_set_ep_max_packet(rec_iso_out, alt_packet[0]);
    udc_iso_start();
    s.enabled = 1;
    return 0;
}

extern "C" void usb_iso_class_stop(void)
{
    if (!s.enabled) return;
    usbkit_channel_cancel(USBKIT_CH_ISO_IN);
    usbkit_channel_cancel(USBKIT_CH_ISO_OUT);
    if (s.flag > 0) del_flg(s.flag);
    s.flag = 0;
    if (s.task > 0) {
        ter_tsk(s.task);
        del_tsk(s.task);
    }
    s.task = 0;
    rel_mpl_align_buf(s.raw, MPL_ID_CACHED);
    s.raw = nullptr;
    s.pattern = nullptr;
    s.enabled = 0;
}

extern "C" void usb_iso_configured(uint32_t)
{
    if (s.flag > 0) set_flg(s.flag, configured_bit);
}

extern "C" int usb_iso_set_interface(const uint8_t setup[8], uint8_t *, uint32_t)
{
    const uint32_t alt = rd_le16(setup + 2);
    log_printf("Select alt = 0x%x", unsigned(alt));
    if (alt == 1 || alt == 2) {
        udc_set_ep_max_packet(rec_iso_in, alt_packet[alt]);
        udc_set_ep_max_packet(rec_iso_out, alt_packet[alt]);
        // The record was set up again under the transfer in flight: that transfer ends, and the
        // task's next one (a second later) goes at the new size.
        usbkit_channel_cancel(USBKIT_CH_ISO_IN);
    }
    if (s.flag > 0) set_flg(s.flag, configured_bit);
    return 0;
}
