// The video class's descriptor blocks, frame tables, the run-time bulk configuration and the
// patch pass (USB 2.0 chapter 9, UVC 1.0 chapter 3, UAC 1.0 chapter 4).
#include "usb/uvc_desc.h"

#include <string.h>

#include <core/print.h>

#include "../vendor/vendor_desc.h"
#include "zq4/byteorder.h"

using usbvendor::desc_out;

namespace {

// Descriptor types and the class-specific subtypes in use.
constexpr uint8_t dt_device = 1, dt_config = 2, dt_interface = 4, dt_endpoint = 5, dt_qualifier = 6, dt_iad = 11;
constexpr uint8_t cs_interface = 0x24, cs_endpoint = 0x25;
constexpr uint8_t vc_header = 1, vc_input_terminal = 2, vc_output_terminal = 3, vc_selector_unit = 4,
                  vc_processing_unit = 5, vc_extension_unit = 6;
constexpr uint8_t vs_input_header = 1, vs_format_mjpeg = 6, vs_frame_mjpeg = 7;
constexpr uint8_t ac_header = 1, ac_input_terminal = 2, ac_output_terminal = 3, ac_feature_unit = 6;
constexpr uint8_t as_general = 1, as_format_type = 2;
constexpr uint8_t cc_video = 0x0e, sc_video_control = 1, sc_video_streaming = 2, sc_video_collection = 3;
constexpr uint8_t cc_audio = 1, sc_audio_control = 1, sc_audio_streaming = 2;
constexpr uint8_t ep_iso = 0x01, ep_bulk = 0x02, ep_intr = 0x03, ep_iso_async = 0x05;
constexpr uint32_t it_controls = 0x00000a;   // auto-exposure mode, exposure time (absolute)

void u32(desc_out &o, uint32_t v) { o.u16(v), o.u16(v >> 16); }
void u24(desc_out &o, uint32_t v) { o.u16(v), o.u8(v >> 16); }

// ---- frames ----
struct frame_row {
    uint8_t index;
    uint16_t width, height;
    uint32_t min_bit_rate, max_bit_rate, buffer;
    uint32_t default_interval;
    const uint32_t *intervals;   // six
};
constexpr uint32_t intervals_30fps[6] = {333333, 400000, 500000, 666666, 1000000, 2000000};
constexpr uint32_t intervals_10fps[6] = {1000000, 1250000, 2000000, 3333333, 5000000, 10000000};
constexpr uint32_t qvga_min = 6144000, qvga_max = 36864000, qvga_buf = 153600;
constexpr uint32_t vga_min = 24576000, vga_max = 147456000, vga_buf = 614400;
constexpr uint32_t hd_min = 41353216, hd_max = 281673728;

// A frame descriptor into `p` (50 bytes); constexpr so that the built-in tables are data.
constexpr void frame_bytes(uint8_t *p, const frame_row &f)
{
    uint32_t n = 0;
    auto put = [&](uint32_t v, uint32_t bytes) {
        for (uint32_t i = 0; i < bytes; i++) p[n++] = uint8_t(v >> (8 * i));
    };
    put(UVC_FRAME_DESC_LEN, 1), put(cs_interface, 1), put(vs_frame_mjpeg, 1), put(f.index, 1), put(0, 1);
    put(f.width, 2), put(f.height, 2);
    put(f.min_bit_rate, 4), put(f.max_bit_rate, 4), put(f.buffer, 4), put(f.default_interval, 4);
    put(6, 1);
    for (uint32_t i = 0; i < 6; i++) put(f.intervals[i], 4);
}

void frame(desc_out &o, const frame_row &f)
{
    uint8_t b[UVC_FRAME_DESC_LEN] = {};
    frame_bytes(b, f);
    for (uint8_t c : b) o.u8(c);
}

constexpr frame_row iso_frames[3] = {
    {1, 320, 240, qvga_min, qvga_max, qvga_buf, 666666, intervals_30fps},
    {2, 640, 480, vga_min, vga_max, vga_buf, 666666, intervals_30fps},
    {3, 1280, 720, vga_min, vga_max, vga_buf, 666666, intervals_30fps},
};
constexpr frame_row hs_frames[4] = {
    {1, 320, 240, qvga_min, qvga_max, qvga_buf, 333333, intervals_30fps},
    {2, 640, 480, vga_min, vga_max, vga_buf, 333333, intervals_30fps},
    {3, 1280, 720, hd_min, hd_max, vga_buf, 333333, intervals_30fps},
    {4, 1920, 1080, hd_min, hd_max, vga_buf, 333333, intervals_30fps},
};
constexpr frame_row fs_frames[3] = {
    {1, 320, 240, qvga_min, qvga_max, qvga_buf, 333333, intervals_30fps},
    {2, 640, 480, vga_min, vga_max, vga_buf, 333333, intervals_30fps},
    {3, 1280, 720, hd_min, hd_max, vga_buf, 1000000, intervals_10fps},
};
constexpr frame_row one_frame[1] = {{1, 848, 480, vga_min, vga_max, vga_buf, 333333, intervals_30fps}};

// A frame table with its zero end, built at compile time (the tables are data, not objects
// that a start-up would have to construct).
template <uint32_t N>
struct frame_table {
    uint8_t b[N * UVC_FRAME_DESC_LEN + 1];
};
template <uint32_t N>
constexpr frame_table<N> make_table(const frame_row (&rows)[N])
{
    frame_table<N> t{};
    for (uint32_t i = 0; i < N; i++) frame_bytes(t.b + i * UVC_FRAME_DESC_LEN, rows[i]);
    return t;
}
constexpr frame_table<4> builtin_hs = make_table(hs_frames);
constexpr frame_table<3> builtin_fs = make_table(fs_frames);
constinit frame_table<1> builtin_one = make_table(one_frame);

const uint8_t *installed_hs, *installed_fs;

// ---- the UVC configurations ----
constexpr uint8_t xu_guid[16] = {0x49, 0xe6, 0x07, 0xe3, 0x18, 0x46, 0xff, 0xa3,
                                 0x82, 0xfc, 0x2d, 0x8b, 0x5f, 0x21, 0x67, 0x73};
constexpr uint8_t id_camera = 1, id_output = 3, id_processing = 5, id_extension = 10, id_feature = 9;
constexpr uint16_t pu_controls = 0x041f;   // brightness, contrast, hue, saturation, sharpness, power line
constexpr uint16_t xu_controls = 0x03ff;
constexpr uint32_t clock_hz = 48000000;

void config_header(desc_out &o, uint8_t interfaces, uint8_t attributes, uint8_t max_power)
{
    o.u8(9), o.u8(dt_config), o.u16(0), o.u8(interfaces), o.u8(1), o.u8(0), o.u8(attributes), o.u8(max_power);
}

void iad(desc_out &o, uint8_t cls, uint8_t sub, uint8_t function)
{
    o.u8(8), o.u8(dt_iad), o.u8(0), o.u8(2), o.u8(cls), o.u8(sub), o.u8(0), o.u8(function);
}

void interface(desc_out &o, uint8_t number, uint8_t alt, uint8_t endpoints, uint8_t cls, uint8_t sub, uint8_t proto,
               uint8_t name)
{
    o.u8(9), o.u8(dt_interface), o.u8(number), o.u8(alt), o.u8(endpoints), o.u8(cls), o.u8(sub), o.u8(proto), o.u8(name);
}

void endpoint(desc_out &o, uint8_t address, uint8_t attributes, uint16_t max_packet, uint8_t interval)
{
    o.u8(7), o.u8(dt_endpoint), o.u8(address), o.u8(attributes), o.u16(max_packet), o.u8(interval);
}

// The VideoControl interface with its unit chain and status endpoint (99 bytes). The lengths
// in the headers are the patch pass's.
void video_control(desc_out &o, uint8_t status_ep, uint16_t bcd_uvc = 0x0100)
{
    interface(o, 0, 0, 1, cc_video, sc_video_control, 0, 2);
    o.u8(13), o.u8(cs_interface), o.u8(vc_header), o.u16(bcd_uvc), o.u16(0), u32(o, clock_hz), o.u8(1), o.u8(1);
    o.u8(9), o.u8(cs_interface), o.u8(vc_output_terminal), o.u8(id_output), o.u16(0x0101), o.u8(0), o.u8(id_extension), o.u8(0);
    o.u8(27), o.u8(cs_interface), o.u8(vc_extension_unit), o.u8(id_extension);
    for (uint8_t g : xu_guid) o.u8(g);
    o.u8(10), o.u8(1), o.u8(id_processing), o.u8(2), o.u16(xu_controls), o.u8(0);
    o.u8(18), o.u8(cs_interface), o.u8(vc_input_terminal), o.u8(id_camera), o.u16(0x0201), o.u8(0), o.u8(0);
    o.u16(0), o.u16(0), o.u16(0), o.u8(3), u24(o, 0);
    o.u8(11), o.u8(cs_interface), o.u8(vc_processing_unit), o.u8(id_processing), o.u8(id_camera), o.u16(0), o.u8(2);
    o.u16(pu_controls), o.u8(0);
    endpoint(o, status_ep, ep_intr, 16, 6);
    o.u8(5), o.u8(cs_endpoint), o.u8(ep_intr), o.u16(16);
}

// The VideoStreaming input header and the MJPEG format of `frames` frames.
void vs_header_and_format(desc_out &o, uint8_t stream_ep, uint32_t frames)
{
    o.u8(14), o.u8(cs_interface), o.u8(vs_input_header), o.u8(1), o.u16(0), o.u8(stream_ep), o.u8(0), o.u8(id_output);
    o.u8(0), o.u8(0), o.u8(0), o.u8(1), o.u8(0x04);
    o.u8(11), o.u8(cs_interface), o.u8(vs_format_mjpeg), o.u8(1), o.u8(uint8_t(frames)), o.u8(1), o.u8(1), o.u8(0), o.u8(0);
    o.u8(0), o.u8(0);
}

uint32_t uvc_iso_config(desc_out &o, bool high)
{
    config_header(o, 2, 0x80, high ? 0x32 : 0xfa);
    iad(o, cc_video, sc_video_collection, 0);
    video_control(o, 0x89);
    interface(o, 1, 0, 0, cc_video, sc_video_streaming, 0, 0);
    vs_header_and_format(o, 0x83, 3);
    for (const frame_row &f : iso_frames) frame(o, f);
    interface(o, 1, 1, 1, cc_video, sc_video_streaming, 0, 0);
    endpoint(o, 0x83, ep_iso, 512, 1);
    return o.end();
}

uint32_t uac_config(desc_out &o, bool)
{
    config_header(o, 2, 0x80, 0xfa);
    iad(o, cc_audio, sc_audio_streaming, 0);
    interface(o, 0, 0, 0, cc_audio, sc_audio_control, 0, 0);
    o.u8(9), o.u8(cs_interface), o.u8(ac_header), o.u16(0x0100), o.u16(38), o.u8(1), o.u8(1);
    o.u8(12), o.u8(cs_interface), o.u8(ac_input_terminal), o.u8(id_camera), o.u16(0x0201), o.u8(0), o.u8(1), o.u16(0);
    o.u8(0), o.u8(0);
    o.u8(8), o.u8(cs_interface), o.u8(ac_feature_unit), o.u8(id_feature), o.u8(id_camera), o.u8(1), o.u8(0x03), o.u8(0);
    o.u8(9), o.u8(cs_interface), o.u8(ac_output_terminal), o.u8(id_output), o.u16(0x0101), o.u8(id_camera), o.u8(id_feature);
    o.u8(0);
    interface(o, 1, 0, 0, cc_audio, sc_audio_streaming, 0, 0);
    interface(o, 1, 1, 1, cc_audio, sc_audio_streaming, 0, 0);
    o.u8(7), o.u8(cs_interface), o.u8(as_general), o.u8(id_output), o.u8(1), o.u16(0x0001);
    o.u8(11), o.u8(cs_interface), o.u8(as_format_type), o.u8(1), o.u8(1), o.u8(2), o.u8(16), o.u8(1), u24(o, 48000);
    o.u8(9), o.u8(dt_endpoint), o.u8(0x83), o.u8(ep_iso_async), o.u16(512), o.u8(4), o.u8(0), o.u8(0);
    o.u8(7), o.u8(cs_endpoint), o.u8(as_general), o.u8(0), o.u8(0), o.u16(0);
    return o.end();
}

// ---- the vendor-class variants ----
uint32_t ip_camera_config(desc_out &o, bool high)
{
    const uint16_t bulk = high ? 512 : 64;
    config_header(o, 1, 0xc0, 2);
    interface(o, 0, 0, 4, 0xff, 0xff, 0, 0);
    endpoint(o, 0x01, ep_bulk, bulk, 0);
    endpoint(o, 0x81, ep_bulk, bulk, 0);
    endpoint(o, 0x02, ep_intr, 64, 16);
    endpoint(o, 0x82, ep_intr, 64, 16);
    return o.end();
}

uint32_t webcam_config(desc_out &o, bool high)
{
    const uint16_t bulk = high ? 512 : 64;
    const uint8_t proto = high ? 0xff : 0;
    config_header(o, 2, 0x80, 0x32);
    interface(o, 0, 0, 1, 0xff, 0xff, proto, 0);
    endpoint(o, 0x81, ep_bulk, bulk, 0);
    interface(o, 1, 0, 1, 0xff, 0xff, proto, 0);
    endpoint(o, 0x82, ep_bulk, bulk, 0);
    return o.end();
}

// The PC camera: UVC-shaped descriptors under the vendor class, one MJPEG frame with a
// continuous interval; the full-speed configuration declares UVC 1.1 and a selector unit and
// carries its bulk pair on alternate setting 0.
uint32_t pc_camera_config(desc_out &o, bool high)
{
    const uint16_t bulk = high ? 512 : 64;
    config_header(o, 2, 0x80, 0xfa);
    iad(o, 0xff, sc_video_collection, 2);
    interface(o, 0, 0, 0, 0xff, sc_video_control, 0, 2);
    o.u8(13), o.u8(cs_interface), o.u8(vc_header), o.u16(high ? 0x0100 : 0x0110), o.u16(0), u32(o, clock_hz), o.u8(1), o.u8(1);
    o.u8(18), o.u8(cs_interface), o.u8(vc_input_terminal), o.u8(id_camera), o.u16(0x0201), o.u8(0), o.u8(0);
    o.u16(0), o.u16(0), o.u16(0), o.u8(3), u24(o, 0);
    uint8_t source = id_camera;
    if (!high) {
        o.u8(7), o.u8(cs_interface), o.u8(vc_selector_unit), o.u8(4), o.u8(1), o.u8(id_camera), o.u8(0);
        source = 4;
    }
    o.u8(11), o.u8(cs_interface), o.u8(vc_processing_unit), o.u8(id_processing), o.u8(source), o.u16(0), o.u8(2);
    o.u16(pu_controls), o.u8(0);
    o.u8(9), o.u8(cs_interface), o.u8(vc_output_terminal), o.u8(id_output), o.u16(0x0101), o.u8(0), o.u8(id_processing), o.u8(0);
    interface(o, 1, 0, high ? 0 : 2, 0xff, sc_video_streaming, 0, 0);
    vs_header_and_format(o, high ? 0x81 : 0x82, 1);
    const uint16_t w = high ? 640 : 176, h = high ? 480 : 144;
    const uint32_t interval = high ? 333333 : 666666, buffer = high ? 2097152 : 38016;
    o.u8(38), o.u8(cs_interface), o.u8(vs_frame_mjpeg), o.u8(1), o.u8(0), o.u16(w), o.u16(h);
    u32(o, uint32_t(w) * h * 16 * 5), u32(o, uint32_t(w) * h * 16 * 30), u32(o, buffer), u32(o, interval);
    o.u8(0), u32(o, interval), u32(o, interval), u32(o, 0);
    if (high) interface(o, 1, 1, 2, 0xff, sc_video_streaming, 0, 0);
    endpoint(o, high ? 0x81 : 0x82, ep_bulk, bulk, 0);
    endpoint(o, 0x01, ep_bulk, bulk, 0);
    return o.end();
}

// ---- blocks ----
struct variant_block {
    usb_desc_block b;
    uint8_t device[18];
    uint8_t qualifier[10];
    uint8_t config[2][UVC_BULK_CONFIG_MAX];
    uint32_t length[2];
    bool built;
};
variant_block blocks[UVC_VARIANTS];
uint32_t current_plus_one;   // 0: none selected

struct variant_row {
    uint8_t cls, sub, proto;
    uint16_t product_id;
    uint32_t (*config)(desc_out &o, bool high);   // none for the bulk one, built at run time
};
const variant_row rows[UVC_VARIANTS] = {
    {0, 0, 0, 0x0001, ip_camera_config},
    {0xff, 0xff, 0xff, 0x0003, pc_camera_config},
    {0, 0, 0, 0x0008, webcam_config},
    {0xef, 2, 1, 0x0011, uvc_iso_config},
    {0xef, 2, 1, 0x005a, nullptr},
    {0xef, 2, 1, 0x0014, uac_config},
};

void point_table(variant_block &v)
{
    v.b.device = v.device;
    v.b.config_hs = v.config[0];
    v.b.config_fs = v.config[1];
    v.b.table[USBKIT_DESC_DEVICE] = {v.device, sizeof v.device};
    v.b.table[USBKIT_DESC_CONFIG_HS] = {v.config[0], v.length[0]};
    v.b.table[USBKIT_DESC_CONFIG_FS] = {v.config[1], v.length[1]};
    v.b.table[USBKIT_DESC_QUALIFIER] = {v.qualifier, sizeof v.qualifier};
}

variant_block &block_of(uint32_t variant)
{
    variant_block &v = blocks[variant];
    if (v.built) return v;
    const variant_row &r = rows[variant];
    desc_out d{v.device, 0, sizeof v.device};
    d.u8(18), d.u8(dt_device), d.u16(0x0200), d.u8(r.cls), d.u8(r.sub), d.u8(r.proto), d.u8(64);
    d.u16(usb_vendor_id), d.u16(r.product_id), d.u16(0), d.u8(0), d.u8(0), d.u8(0), d.u8(1);
    desc_out q{v.qualifier, 0, sizeof v.qualifier};
    q.u8(10), q.u8(dt_qualifier), q.u16(0x0200), q.u8(r.cls), q.u8(r.sub), q.u8(r.proto), q.u8(64), q.u8(1), q.u8(0);
    for (uint32_t s = 0; s < 2 && r.config; s++) {
        desc_out o{v.config[s], 0, UVC_BULK_CONFIG_MAX};
        v.length[s] = r.config(o, s == 0);
    }
    v.built = true;
    point_table(v);
    return v;
}

// The pairs (type, subtype) the patch pass counts in each part.
struct kind {
    uint8_t type, subtype;
};
constexpr kind control_kinds[4] = {{cs_interface, vc_output_terminal}, {cs_interface, vc_extension_unit},
                                   {cs_interface, vc_input_terminal}, {cs_interface, vc_processing_unit}};
constexpr kind streaming_kinds[4] = {{cs_interface, vs_format_mjpeg}, {cs_interface, vs_frame_mjpeg},
                                     {cs_interface, 4}, {cs_interface, 5}};

bool is_one_of(const kind (&kinds)[4], uint8_t type, uint8_t subtype)
{
    for (const kind &k : kinds)
        if (k.type == type && k.subtype == subtype) return true;
    return false;
}

void zero_length_at(uint32_t off)
{
    log_printf("[Error] descriptor size should not be zero.");
    log_printf("[Error]     @ position %d.", int(off));
}

void size_mismatch(uint32_t real_len, uint32_t off)
{
    log_printf("[Error] descriptor size mismatch.");
    log_printf("[Error]    real size is %d, but calculated size is %d.", int(real_len), int(off));
}

// Walks a configuration by bLength; the offset where the walk ended, or -1 at a zero length.
int64_t walk(const uint8_t *config, uint32_t real_len)
{
    uint32_t off = 0;
    while (off < real_len) {
        if (config[off] == 0) {
            zero_length_at(off);
            return -1;
        }
        off += config[off];
    }
    return off;
}

// The lengths of both configurations of a block checked against `expected` and written.
int patch_totals(variant_block &v, uint32_t expected)
{
    int result = 0;
    for (uint32_t s = 0; s < 2; s++) {
        const int64_t end = walk(v.config[s], expected);
        if (end < 0) {
            result = -1;
            continue;
        }
        if (uint32_t(end) != expected) {
            size_mismatch(expected, uint32_t(end));
            result = -1;
            continue;
        }
        wr_le16(v.config[s] + 2, uint16_t(expected));
    }
    return result;
}

}  // namespace

extern "C" uint32_t uvc_it_get_controls(void) { return it_controls; }

extern "C" int uvc_desc_patch(uint8_t *config, uint32_t real_len)
{
    if (!config) return -1;
    uint8_t *vc = nullptr, *vs = nullptr, *it = nullptr;
    bool in_control = false, in_streaming = false;
    uint32_t total = 0, control_sum = 0, streaming_sum = 0, off = 0;
    while (off < real_len) {
        uint8_t *d = config + off;
        const uint8_t len = d[0];
        if (len == 0) {
            zero_length_at(off);
            return -1;
        }
        // Type and subtype only where the descriptor has them inside the configuration.
        const uint8_t type = len >= 2 && off + 1 < real_len ? d[1] : 0;
        const uint8_t subtype = len >= 3 && off + 2 < real_len ? d[2] : 0;
        const bool fits = off + len <= real_len;
        if (!vc && fits && len == 13 && type == cs_interface && subtype == vc_header) {
            vc = d;
            control_sum = 13;
            in_control = true;
        } else if (!vs && fits && (len == 14 || len == 15) && type == cs_interface && subtype == vs_input_header) {
            vs = d;
            streaming_sum = len;
            in_control = false;
            in_streaming = true;
        } else if (in_control && is_one_of(control_kinds, type, subtype)) {
            control_sum += len;
            if (subtype == vc_input_terminal && fits && len >= 18) it = d;
        } else if (in_streaming && is_one_of(streaming_kinds, type, subtype)) {
            streaming_sum += len;
        }
        total += len;
        off += len;
    }
    if (off != real_len) {
        size_mismatch(real_len, off);
        return -1;
    }
    // Written only once the walk is known to be sound.
    if (it) {
        const uint32_t bits = uvc_it_get_controls();
        it[15] = uint8_t(bits), it[16] = uint8_t(bits >> 8), it[17] = uint8_t(bits >> 16);
        log_printf("[uvc] patch Input Terminal's bmControls field to 0x%X", unsigned(bits));
    }
    if (real_len >= 4) wr_le16(config + 2, uint16_t(total));
    if (vc) wr_le16(vc + 5, uint16_t(control_sum));
    if (vs) wr_le16(vs + 4, uint16_t(streaming_sum));
    return 0;
}

extern "C" int uvc_iso_desc_patch(void)
{
    variant_block &v = block_of(UVC_VARIANT_UVC_ISO);
    const int hs = uvc_desc_patch(v.config[0], UVC_ISO_CONFIG_LEN);
    const int fs = uvc_desc_patch(v.config[1], UVC_ISO_CONFIG_LEN);
    return hs == 0 && fs == 0 ? 0 : -1;
}

extern "C" int uac_desc_patch(void) { return patch_totals(block_of(UVC_VARIANT_UAC), UAC_CONFIG_LEN); }

extern "C" void uvc_10_set_mjpeg_frame_desc(const uint8_t *hs, const uint8_t *fs)
{
    installed_hs = hs;
    installed_fs = fs;
}

extern "C" const uint8_t *uvc_10_get_mjpeg_frame_desc_hs(void)
{
    if (installed_hs) return installed_hs;
    log_printf_color(COLOR_GREEN, "%s(): HS mjpeg frame descriptor is NULL, use default", __func__);
    return builtin_hs.b;
}

extern "C" const uint8_t *uvc_10_get_mjpeg_frame_desc_fs(void)
{
    if (installed_fs) return installed_fs;
    log_printf_color(COLOR_GREEN, "%s(): FS mjpeg frame descriptor is NULL, use default", __func__);
    return builtin_fs.b;
}

extern "C" uint8_t *uvc_10_one_frame_desc(void) { return builtin_one.b; }

extern "C" int uvc_10_one_frame_set_size(uint16_t width, uint16_t height)
{
    constexpr uint32_t at_width = 5, at_height = 7;
    wr_le16(builtin_one.b + at_width, width);
    wr_le16(builtin_one.b + at_height, height);
    if (current_plus_one == UVC_VARIANT_UVC_BULK + 1) return uvc_bulk_desc_build(nullptr, nullptr);
    return 0;
}

extern "C" uint32_t uvc_frame_desc_count(const uint8_t *table)
{
    uint32_t n = 0;
    for (const uint8_t *p = table; p && p[0]; p += p[0]) n++;
    return n;
}

extern "C" const uint8_t *uvc_frame_desc_find(const uint8_t *table, uint8_t index)
{
    for (const uint8_t *p = table; p && p[0]; p += p[0])
        if (p[0] >= 5 && p[2] == vs_frame_mjpeg && p[3] == index) return p;
    return nullptr;
}

extern "C" int uvc_bulk_desc_build(uint32_t *hs_len, uint32_t *fs_len)
{
    variant_block &v = block_of(UVC_VARIANT_UVC_BULK);
    const uint8_t *tables[2] = {uvc_10_get_mjpeg_frame_desc_hs(), uvc_10_get_mjpeg_frame_desc_fs()};
    int result = 0;
    for (uint32_t s = 0; s < 2; s++) {
        desc_out o{v.config[s], 0, UVC_BULK_CONFIG_MAX};
        config_header(o, 2, 0x80, 0xfa);
        iad(o, cc_video, sc_video_collection, 2);
        video_control(o, 0x82);
        interface(o, 1, 0, 1, cc_video, sc_video_streaming, 0, 0);
        const uint32_t frames = uvc_frame_desc_count(tables[s]);
        vs_header_and_format(o, 0x81, frames);
        for (const uint8_t *p = tables[s]; p && p[0]; p += p[0])
            for (uint32_t i = 0; i < p[0]; i++) o.u8(p[i]);
        endpoint(o, 0x81, ep_bulk, s == 0 ? 512 : 64, 0);
        if (o.n > UVC_BULK_CONFIG_MAX) {
            log_printf("[Error] UVC bulk configuration of %d bytes exceeds %d.", int(o.n), int(UVC_BULK_CONFIG_MAX));
            v.length[s] = 0;
            result = -1;
            continue;
        }
        v.length[s] = o.n;
        if (uvc_desc_patch(v.config[s], o.n) != 0) result = -1;
    }
    point_table(v);
    if (hs_len) *hs_len = v.length[0];
    if (fs_len) *fs_len = v.length[1];
    return result;
}

extern "C" usb_desc_block *uvc_desc_block(uint32_t variant)
{
    return variant < UVC_VARIANTS ? &block_of(variant).b : nullptr;
}

extern "C" usb_desc_block *uvc_desc_current_block(void) { return current_plus_one ? &blocks[current_plus_one - 1].b : nullptr; }

extern "C" void uvc_desc_set_current(uint32_t variant)
{
    if (variant < UVC_VARIANTS) {
        block_of(variant);
        current_plus_one = variant + 1;
    }
}
