// The USB class switch: the class table, class start and finish with the controller options a
// class needs, the descriptor sets, the drives' strings, and the class stop that waits for a
// read or write of the PC.
#include <stdlib.h>
#include <string.h>

#include <core/heap.h>
#include <core/print.h>
#include <core/util.h>
#include <arch/hal.h>
#include <itron.h>

#include <mqueue/mqueue.h>

#include "usb/udc.h"
#include "usb/uavc.h"
#include "usb/uavc_ctrl.h"
#include "usb/usb_class.h"
#include "usb/uvc_desc.h"
#include "usb/vendor.h"
#include "usbkit.h"
#include "zq4/byteorder.h"

extern "C" const uint16_t usb_vendor_id = USB_VENDOR_ID;

namespace {

// A class whose driver is not in this build: the start fails as for an unregistered class.
int no_class(const char *name)
{
    log_printf("[usb] no %s class driver registered", name);
    return -1;
}
int msc_missing() { return no_class("Mass Storage"); }
int sic_missing() { return no_class("SIC"); }

constexpr uint32_t video_bulk_options = USB_OPT_BULK_ONLY | USB_OPT_LARGE_IN | USB_OPT_CLEAR_FEATURE;   // 0x23
constexpr uint32_t video_bulk_unit = 0xfe00;

usb_class_info class_table[USB_CLASS_ROWS] = {
    {.id = USB_CLASS_MSC, .kind = USB_KIND_ORDINARY, .name = "Mass Storage",
     .options = USB_OPT_BULK_ONLY | USB_OPT_OUT_RING | USB_OPT_IN_RING, .unit = 0, .init = msc_missing, .finalize = nullptr},
    {.id = USB_CLASS_BITSTREAM, .kind = USB_KIND_ORDINARY, .name = "BITSTREAM",
     .options = USB_OPT_LARGE_IN | USB_OPT_EARLY_CNAK, .unit = 0xfff0, .init = usb_bitstream_class_init, .finalize = nullptr},
    {.id = USB_CLASS_SIMPLE, .kind = USB_KIND_ORDINARY, .name = "SIMPLE",
     .options = USB_OPT_BULK_ONLY, .unit = 0, .init = usb_simple_class_init, .finalize = nullptr},
    {.id = USB_CLASS_VIDEO, .kind = USB_KIND_ORDINARY, .name = "Zelvarine Video",
     .options = video_bulk_options, .unit = video_bulk_unit, .init = uavc_class_init, .finalize = uavc_class_finalize},
    {.id = USB_CLASS_ISO, .kind = USB_KIND_ISO, .name = "ISO", .options = 0, .unit = 0, .init = usb_iso_class_init, .finalize = nullptr},
    {.id = USB_CLASS_SIC, .kind = USB_KIND_ORDINARY, .name = "SIC",
     .options = USB_OPT_BULK_ONLY, .unit = 0, .init = sic_missing, .finalize = nullptr},
};

usb_class_info *row_of(uint8_t id)
{
    for (usb_class_info &r : class_table)
        if (r.id == id) return &r;
    return nullptr;
}

void apply_options(const usb_class_info &r)
{
    if (r.kind == USB_KIND_ISO) {
        udc_set_class_mode(UDC_MODE_ISO);
        return;
    }
    udc_set_class_mode((r.options & USB_OPT_BULK_ONLY) ? UDC_MODE_BULK_ONLY : 0);
    udc_set_large_in_unit((r.options & USB_OPT_LARGE_IN) ? r.unit : 0);
    udc_set_out_ring((r.options & USB_OPT_OUT_RING) != 0);
    udc_set_in_ring((r.options & USB_OPT_IN_RING) != 0);
    udc_set_early_clear_nak((r.options & USB_OPT_EARLY_CNAK) != 0);
    udc_set_clear_feature_forwarding((r.options & USB_OPT_CLEAR_FEATURE) != 0);
}

// ---- descriptor sets: class 1 (stored and current) and class 7 ----
struct desc_slot {
    usb_desc_set set;
    bool valid;
};
desc_slot msc_stored, msc_current, video_set;

desc_slot *slot_of(uint8_t cls, bool current)
{
    if (cls == USB_CLASS_MSC) return current ? &msc_current : &msc_stored;
    if (cls == USB_CLASS_VIDEO) return &video_set;
    return nullptr;
}

void free_strings(usb_desc_set &s)
{
    fw_free(const_cast<char *>(s.manufacturer));
    fw_free(const_cast<char *>(s.product));
    fw_free(const_cast<char *>(s.serial));
    s.manufacturer = s.product = s.serial = nullptr;
}

// A string of the set kept as its copy; one that cannot be copied is left out (index 0).
void keep_string(const char *&s, uint32_t &len)
{
    if (!s) {
        len = 0;
        return;
    }
    s = usb_strdup(s);
    if (!s) {
        log_printf("[usb] descriptor string dropped: no memory");
        len = 0;
        return;
    }
    len = uint32_t(strlen(s));
}

int store(uint8_t cls, bool current, const usb_desc_set *set)
{
    desc_slot *d = slot_of(cls, current);
    if (!d) return 0;   // accepted, nothing kept for this class
    if (!set) return -1;
    if (d->valid) free_strings(d->set);
    d->set = *set;
    keep_string(d->set.manufacturer, d->set.manufacturer_len);
    keep_string(d->set.product, d->set.product_len);
    keep_string(d->set.serial, d->set.serial_len);
    d->valid = true;
    return 0;
}

// Device descriptor fields.
constexpr uint32_t dev_id_vendor = 8, dev_id_product = 10, dev_bcd_device = 12, dev_i_manufacturer = 14;
// Configuration descriptor fields.
constexpr uint32_t cfg_attributes = 7, cfg_max_power = 8;
constexpr uint8_t cfg_attr_one = 0x80, cfg_attr_self_powered = 0x40;

void set_string_entry(usb_desc_block *b, uint32_t i, uint32_t len)
{
    b->table[USBKIT_DESC_STRING0 + i] = {len ? b->strings[i] : nullptr, len};
}

// ---- drive strings ----
const char *drive_strings[USB_DRIVES][4];

// ---- variant flags of the video class and the running class ----
struct video_flags {
    bool ip_camera, uvc, uac, uvc_bulk;
} flags;
uint8_t running;

bool layer_ready = true;

}  // namespace

extern "C" const usb_class_info *usb_class_row(uint8_t id) { return row_of(id); }

extern "C" int usb_class_set_ops(uint8_t id, int (*init)(void), int (*finalize)(void))
{
    usb_class_info *r = row_of(id);
    if (!r) return -1;
    r->init = init;
    r->finalize = finalize;
    return 0;
}

extern "C" int usb_class_init(uint8_t id)
{
    const usb_class_info *r = row_of(id);
    if (!r) {
        log_printf("[usb] no class %d", id);
        return -1;
    }
    log_printf("Initialize USB %s Class", r->name);
    apply_options(*r);
    UW a = 0, b = 0, c = 0;
    soc_get_version(&a, &b, &c);
    udc_set_soc_version(a, b, c);
    udc_irq_enable();
    return r->init ? r->init() : -1;
}

extern "C" int usb_class_finalize(uint8_t id)
{
    const usb_class_info *r = row_of(id);
    if (!r) return -1;
    log_printf("Finalize USB %s Class", r->name);
    return r->finalize ? r->finalize() : -1;
}

extern "C" int usb_class_set_video_iso(void)
{
    usb_class_info *r = row_of(USB_CLASS_VIDEO);
    if (!r) return -1;
    r->kind = USB_KIND_ISO;
    r->options = 0;
    r->unit = 0;
    return 0;
}

extern "C" int usb_class_set_video_bulk(void)
{
    usb_class_info *r = row_of(USB_CLASS_VIDEO);
    if (!r) return -1;
    r->kind = USB_KIND_ORDINARY;
    r->options = video_bulk_options;
    r->unit = video_bulk_unit;
    return 0;
}

extern "C" void usb_class_stop(void)
{
    constexpr int busy_polls = 300, busy_poll_ms = 10;
    layer_ready = false;
    usbkit_class_manager_stop();
    udc_vbus_poll(0);
    int n = 0;
    while (usbkit_msc_rw_busy() && n < busy_polls) {
        dly_tsk(busy_poll_ms);
        n++;
    }
    if (n >= busy_polls) log_printf("[msc]R/W busy");
    usbkit_unregister_class();
    udc_irq_disable();
    for (uint32_t rec = 0; rec < UDC_RECORDS; rec++) udc_flush_fifo(rec, (rec & 1u) ? 0x80 : 0);
    layer_ready = true;
}

extern "C" int usb_desc_set_store(uint8_t cls, const usb_desc_set *set) { return store(cls, false, set); }

extern "C" int usb_desc_set_store_current(uint8_t cls, const usb_desc_set *set)
{
    return cls == USB_CLASS_MSC ? store(cls, true, set) : 0;
}

namespace {
// The set a class's descriptors take: for mass storage the current copy, else the stored one.
const desc_slot *applied_slot(uint8_t cls)
{
    const desc_slot *d = slot_of(cls, true);
    if (cls == USB_CLASS_MSC && d && !d->valid) d = slot_of(cls, false);
    return d;
}
}  // namespace

extern "C" const usb_desc_set *usb_desc_set_of(uint8_t cls)
{
    const desc_slot *d = applied_slot(cls);
    return d && d->valid ? &d->set : nullptr;
}

extern "C" uint32_t usb_string_desc_build(const usb_desc_set *set, uint8_t *out, const char *s, uint32_t len)
{
    constexpr uint32_t max_chars = 126;
    if (len > max_chars) len = max_chars;
    out[1] = 3;
    if (set->language == USB_LANG_EN_US) {
        for (uint32_t i = 0; i < len; i++) wr_le16(out + 2 + 2 * i, uint8_t(s[i]));
        out[0] = uint8_t(2 * len + 2);
    } else {
        memcpy(out + 2, s, len);
        out[0] = uint8_t(len + 2);
    }
    return out[0];
}

extern "C" char *usb_strdup(const char *s)
{
    if (!s) return nullptr;
    const size_t n = strlen(s);
    char *p = static_cast<char *>(fw_malloc(n + 1));
    if (!p) return nullptr;
    memcpy(p, s, n + 1);
    return p;
}

extern "C" int usb_desc_apply(uint8_t cls, usb_desc_block *b)
{
    const desc_slot *d = applied_slot(cls);
    if (!d || !b || !b->device) return -1;
    const usb_desc_set &s = d->set;
    wr_le16(b->device + dev_id_vendor, s.vendor_id);
    wr_le16(b->device + dev_id_product, s.product_id);
    wr_le16(b->device + dev_bcd_device, s.release);
    b->strings[0][0] = 4;
    b->strings[0][1] = 3;
    wr_le16(&b->strings[0][2], s.language);
    set_string_entry(b, 0, 4);
    const char *const text[3] = {s.manufacturer, s.product, s.serial};
    const uint32_t len[3] = {s.manufacturer_len, s.product_len, s.serial_len};
    for (uint32_t i = 0; i < 3; i++) {
        const bool have = d->valid && text[i] != nullptr;
        b->device[dev_i_manufacturer + i] = have ? uint8_t(i + 1) : 0;
        set_string_entry(b, i + 1, have ? usb_string_desc_build(&s, b->strings[i + 1], text[i], len[i]) : 0);
    }
    const uint8_t attributes = s.attributes | cfg_attr_one;
    uint8_t *const configs[2] = {b->config_hs, b->config_fs};
    for (uint8_t *cfg : configs) {
        if (!cfg) continue;
        cfg[cfg_attributes] = attributes;
        cfg[cfg_max_power] = s.max_power;
    }
    udc_set_self_powered((attributes & cfg_attr_self_powered) != 0);
    return 0;
}

extern "C" int usb_desc_reset(uint8_t cls, usb_desc_block *b)
{
    if (cls != USB_CLASS_MSC || !b || !b->device) return -1;
    memset(b->device + dev_id_vendor, 0, 6);
    memset(b->device + dev_i_manufacturer, 0, 3);
    memset(b->strings, 0, sizeof b->strings);
    for (uint32_t i = 0; i < 4; i++) set_string_entry(b, i, 0);
    return 0;
}

extern "C" int usb_drive_strings_get(uint32_t drive, const char *out[4])
{
    if (drive >= USB_DRIVES || !out) return -1;
    for (uint32_t i = 0; i < 4; i++) out[i] = drive_strings[drive][i];
    return 0;
}

extern "C" int usb_drive_strings_set(uint32_t drive, const char *const strings[4])
{
    if (drive >= USB_DRIVES || !strings) return -1;
    for (uint32_t i = 0; i < 4; i++) {
        fw_free(const_cast<char *>(drive_strings[drive][i]));
        drive_strings[drive][i] = usb_strdup(strings[i]);
    }
    return 0;
}

// ---- the video class's built-in descriptor sets ----
namespace {

constexpr uint8_t video_max_power = 0xfa;

usb_desc_set video_builtin(uint16_t product_id, uint16_t release, const char *product, const char *serial)
{
    return usb_desc_set{
        .vendor_id = USB_VENDOR_ID,
        .product_id = product_id,
        .release = release,
        .language = USB_LANG_EN_US,
        .manufacturer = "Zelvarine",
        .manufacturer_len = 9,
        .product = product,
        .product_len = uint32_t(strlen(product)),
        .serial = serial,
        .serial_len = serial ? uint32_t(strlen(serial)) : 0,
        .max_power = video_max_power,
        .attributes = 0,
    };
}

enum class variant { unchanged, bulk, iso };

void select_video(const usb_desc_set &set, variant v, video_flags f, uint32_t block)
{
    usb_desc_set_store(USB_CLASS_VIDEO, &set);
    uvc_desc_set_current(block);
    if (v == variant::bulk) usb_class_set_video_bulk();
    if (v == variant::iso) usb_class_set_video_iso();
    const bool keep_bulk = flags.uvc_bulk;   // no selector clears it
    flags = f;
    flags.uvc_bulk = f.uvc_bulk || keep_bulk;
}

}  // namespace

extern "C" void usb_desc_select_ip_camera(void)
{
    select_video(video_builtin(0x0001, 0x0000, "IP Camera", "123456789"), variant::unchanged, {.ip_camera = true}, UVC_VARIANT_IP_CAMERA);
}
extern "C" void usb_desc_select_pc_camera(void)
{
    select_video(video_builtin(0x0003, 0x0000, "PC Camera", nullptr), variant::unchanged, {}, UVC_VARIANT_PC_CAMERA);
}
extern "C" void usb_desc_select_webcam(void)
{
    select_video(video_builtin(0x0008, 0x0000, "WebCam", "20080811"), variant::bulk, {}, UVC_VARIANT_WEBCAM);
}
extern "C" void usb_desc_select_uvc_iso(void)
{
    usb_desc_set s = video_builtin(0x0011, 0x0200, "UVC 1.0 Device", "0776");
    s.attributes = 0x80;
    uvc_iso_desc_patch();
    select_video(s, variant::iso, {.uvc = true}, UVC_VARIANT_UVC_ISO);
}
extern "C" void usb_desc_select_uvc_bulk(void)
{
    uvc_bulk_desc_build(nullptr, nullptr);
    select_video(video_builtin(0x005a, 0x0200, "UVC 1.0 Device", "0776"), variant::bulk, {.uvc = true, .uvc_bulk = true}, UVC_VARIANT_UVC_BULK);
}
extern "C" void usb_desc_select_uac(void)
{
    uac_desc_patch();
    select_video(video_builtin(0x0014, 0x0200, "UAC 1.0 Device", "0221"), variant::iso, {.uac = true}, UVC_VARIANT_UAC);
}

extern "C" int usb_is_ip_camera(void) { return flags.ip_camera ? 1 : 0; }
extern "C" int usb_is_uvc(void) { return flags.uvc ? 1 : 0; }
extern "C" int usb_is_uac(void) { return flags.uac ? 1 : 0; }
extern "C" int usb_is_uvc_bulk(void) { return flags.uvc_bulk ? 1 : 0; }

extern "C" int usb_video_settings_clear(void)
{
    uavc_param_set_video_enable(0);
    uavc_param_set_audio_enable(0);
    uavc_param_set_video_bit1(0);
    return 0;
}

extern "C" uint8_t usb_running_class(void) { return running; }
extern "C" void usb_set_running_class(uint8_t id) { running = id; }

extern "C" int usb_webcam_stop(void)
{
    if (running == USB_CLASS_VIDEO) {
        usb_class_stop();
        usb_class_finalize(USB_CLASS_VIDEO);
        running = USB_CLASS_NONE;
    }
    return 0;
}

// ---- the application's side: its message queue, the current video mode ----
namespace {
usb_app_msg_sender app_sender;
usb_video_mode_source mode_source;
}  // namespace

extern "C" void usb_set_app_msg_sender(usb_app_msg_sender send) { app_sender = send; }

extern "C" int usb_post_app_msg(uint32_t id, uint32_t p1, uint32_t p2)
{
    if (!app_sender) {
        log_printf("[usb] no application message queue registered: message 0x%x not posted", unsigned(id));
        return -1;
    }
    mq_msg m;
    memset(&m, 0, sizeof m);
    m.version = MQ_MSG_VERSION;
    m.param_size = 8;
    m.blk_pri = 0x10;   // one block, priority 0
    m.msg_id = id;
    m.param[0] = p1;
    m.param[1] = p2;
    return app_sender(&m) < 0 ? -1 : 0;
}

extern "C" void usb_set_video_mode_source(usb_video_mode_source source) { mode_source = source; }

extern "C" int usb_uvc_frame_size_setup(void)
{
    uint32_t mode_id = 0, format = 0;
    if (!mode_source) {
        log_printf("[usb] no video mode source registered: the webcam frame keeps its size");
        return -1;
    }
    if (mode_source(&mode_id, &format) != 0) {
        log_printf("[usb] no current video mode: the webcam frame keeps its size");
        return -1;
    }
    const bool four_three = mode_id == USB_VIDEO_MODE_4_3;
    const uint16_t height = format == USB_PICTURE_FORMAT_480 ? 480 : 320;
    const uint16_t width = format == USB_PICTURE_FORMAT_480 ? (four_three ? 640 : 848) : (four_three ? 432 : 576);
    return uvc_10_one_frame_set_size(width, height);
}

// The USB module reports itself to the version registry under "ruved" (filled at start-up); the
// three are read back from there, none before the registry is filled.
extern "C" void usb_version_info(const char **build, uint32_t *date, uint32_t *time)
{
    if (build) *build = ver_get_build("ruved");
    if (date) *date = ver_get_date("ruved");
    if (time) *time = ver_get_time("ruved");
}
