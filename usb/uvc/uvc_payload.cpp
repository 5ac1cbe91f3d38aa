// The video class's bulk payloads (see uvc_payload.h): the payload header, a frame sent behind it
// in transfers of at most 102400 bytes, and the dummy JPEG task.
#include "usb/uvc_payload.h"

#include <string.h>

#include <core/heap.h>
#include <core/os.h>
#include <core/print.h>
#include <itron.h>

#include "usb/uavc.h"
#include "usb/uavc_ctrl.h"
#include "usb/udc.h"
#include "usbkit.h"
#include "zq4/byteorder.h"

namespace {

constexpr uint32_t packet_hs = 512, packet_fs = 64;
uint32_t last_transfers;

uint32_t bulk_packet() { return udc_get_speed() == 0 ? packet_hs : packet_fs; }

int send(const uint8_t *p, uint32_t n)
{
    last_transfers++;
    return uavc_stream_send(p, n, nullptr);
}

}  // namespace

extern "C" uint64_t uvc_pts_48mhz(uint64_t pts_90khz) { return pts_90khz * 48000u / 90u; }

extern "C" uint64_t uvc_pts_of_frame(uint64_t n, uint32_t rate) { return n * 48000000u / (rate ? rate : 30u); }

extern "C" void uvc_payload_header(uint8_t *hdr, uint32_t header_size, uint8_t flags, uint64_t pts, uint64_t scr)
{
    hdr[0] = uint8_t(header_size);
    hdr[1] = flags;
    if (header_size < UVC_HEADER_LONG) return;
    wr_le32(hdr + 2, uint32_t(pts));
    wr_le32(hdr + 6, uint32_t(scr));
    wr_le16(hdr + 10, uint16_t(udc_get_frame_number() >> 3));
}

extern "C" uint32_t uvc_span_run(const uvc_frame_span *f, uint32_t offset, uint32_t n, const uint8_t **at)
{
    const uint8_t *p = f->data + offset;
    if (f->ring_end && f->ring_start && p >= f->ring_end) {
        p = f->ring_start + (p - f->ring_end);
    } else if (f->ring_end && f->ring_start) {
        const uint32_t to_end = uint32_t(f->ring_end - p);
        if (n > to_end) n = to_end;
    }
    *at = p;
    return n;
}

extern "C" void uvc_span_copy(const uvc_frame_span *f, uint32_t offset, uint8_t *out, uint32_t n)
{
    while (n) {
        const uint8_t *p = nullptr;
        const uint32_t k = uvc_span_run(f, offset, n, &p);
        memcpy(out, p, k);
        out += k, offset += k, n -= k;
    }
}

extern "C" int uvc_payload_send(const uint8_t *header, uint32_t header_size, const uvc_frame_span *f, uint8_t *work)
{
    last_transfers = 0;
    if (!work) return -1;
    // The first transfer: the header and as much of the frame as fits beside it.
    uint32_t first = f->size;
    if (header_size + first > UVC_XFER_MAX) first = UVC_XFER_MAX - header_size;
    memcpy(work, header, header_size);
    uvc_span_copy(f, 0, work + header_size, first);
    if (send(work, header_size + first) != 0) return -1;
    // Then the rest without header, through the work buffer as well: the controller takes only
    // 8-byte aligned buffers, and a ring's read position need not be.
    for (uint32_t off = first; off < f->size;) {
        const uint32_t n = f->size - off < UVC_XFER_MAX ? f->size - off : UVC_XFER_MAX;
        uvc_span_copy(f, off, work, n);
        if (send(work, n) != 0) return -1;
        off += n;
    }
    // A payload that ends on a full packet: the host would take the next payload for the rest of
    // this one without the zero-length packet.
    if ((header_size + f->size) % bulk_packet() == 0 && send(work, 0) != 0) return -1;
    return 0;
}

extern "C" int uvc_payload_send_whole(const uint8_t *buf, uint32_t total)
{
    last_transfers = 0;
    if (send(buf, total) != 0) return -1;
    if (total % bulk_packet() == 0 && send(buf, 0) != 0) return -1;
    return 0;
}

extern "C" uint32_t uvc_payload_last_transfers(void) { return last_transfers; }

// ---- the dummy JPEG task ----
namespace {

constexpr PRI dummy_priority = 30;
constexpr uint32_t dummy_stack_size = 4116;
constexpr uint32_t frame_ms = 33, elapsed_cap_ms = 10000;

struct dummy_state {
    volatile uint8_t running;
    uint8_t *work;
    void *work_raw;
    uint8_t *frame;
    void *frame_raw;
    uint32_t frame_size;
    ID task;
    uint8_t fid;
    uint32_t frames;
    uvc_dummy_loader loader;
};
dummy_state dummy = {0, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, nullptr};
alignas(8) uint8_t dummy_stack[dummy_stack_size + 4];

uint32_t now_ms()
{
    SYSTIM t{};
    get_tim(&t);
    return uint32_t(t.ltime);
}

void release_buffers()
{
    if (dummy.work_raw) rel_mpl_align_buf_heap(dummy.work_raw, 1);
    if (dummy.frame_raw) rel_mpl_align_buf_heap(dummy.frame_raw, 1);
    dummy.work = dummy.frame = nullptr;
    dummy.work_raw = dummy.frame_raw = nullptr;
    dummy.frame_size = 0;
}

void dummy_task(VP_INT)
{
    log_printf("Start to run UVC bulk dummy task");
    for (;;) {
        const uint32_t start = now_ms();
        if (dummy.running && dummy.frame && dummy.frame_size) {
            dummy.fid ^= UVC_BFH_FID;
            uint8_t hdr[UVC_HEADER_SHORT];
            uvc_payload_header(hdr, UVC_HEADER_SHORT, uint8_t(UVC_BFH_SHORT | UVC_BFH_EOF | dummy.fid), 0, 0);
            const uvc_frame_span f = {dummy.frame, dummy.frame_size, nullptr, nullptr};
            if (uvc_payload_send(hdr, UVC_HEADER_SHORT, &f, dummy.work) == 0) dummy.frames++;
        }
        uint32_t elapsed = now_ms() - start;
        if (elapsed > elapsed_cap_ms) elapsed = 0;
        dly_tsk(elapsed < frame_ms ? frame_ms - elapsed : 1);
    }
}

int load_frame()
{
    uint16_t w = 0, h = 0;
    uavc_param_get_mjpeg_size(&w, &h);
    const char *name = uvc_bulk_dummy_file_name(w, h);
    if (!dummy.loader) {
        log_printf("[UAVC] %s(): picture loader not built", "uvc_bulk_load_frame_data");
        return -1;
    }
    return dummy.loader(name, &dummy.frame, &dummy.frame_raw, &dummy.frame_size);
}

}  // namespace

extern "C" void uvc_bulk_set_loader(uvc_dummy_loader loader) { dummy.loader = loader; }

extern "C" const char *uvc_bulk_dummy_file_name(uint16_t width, uint16_t height)
{
    if (width == 720 && height == 480) return "a:\\uvc_720x480_1.jpg";
    if (width == 1280 && height == 720) return "a:\\uvc_1280x720_1.jpg";
    if (width == 1920 && height == 1080) return "a:\\uvc_1920x1080_1.jpg";
    return "a:\\uvc_320x240_1.jpg";
}

extern "C" int uvc_bulk_dummy_task_create(void)
{
    if (!dummy.work) {
        void *aligned = nullptr;
        if (get_mpl_align_buf_heap(&aligned, &dummy.work_raw, UVC_XFER_MAX, 8, 1) != 0 || !aligned) {
            dummy.work_raw = nullptr;
            log_printf_color(COLOR_RED, "%s(): can't allocate memory.", "uvc_bulk_dummy_task_create");
            return 0;
        }
        dummy.work = static_cast<uint8_t *>(aligned);
    }
    if (!dummy.frame && load_frame() != 0) {
        release_buffers();
        return 0;
    }
    if (dummy.task <= 0) {
        const T_CTSK t{ATR(TA_HLNG | TA_ACT), 0, reinterpret_cast<FP>(dummy_task), dummy_priority, dummy_stack_size,
                       dummy_stack};
        const ER_ID id = acre_tsk(&t);
        if (id <= 0) {
            log_printf_color(COLOR_RED, "%s(): can't create the task.", "uvc_bulk_dummy_task_create");
            release_buffers();
            return 0;
        }
        dummy.task = id;
        task_name_set(id, "uvc_bulk_dummy_task");
    }
    dummy.frames = 0;
    dummy.running = 1;
    return 1;
}

extern "C" void uvc_bulk_dummy_task_stop(void)
{
    if (dummy.task <= 0 && !dummy.work && !dummy.frame) return;
    dummy.running = 0;
    dly_tsk(100);
    usbkit_channel_cancel(USBKIT_CH_BULK_IN);
    if (dummy.task > 0) {
        ter_tsk(dummy.task);
        del_tsk(dummy.task);
    }
    dummy.task = 0;
    release_buffers();
}

extern "C" int uvc_bulk_dummy_running(void) { return dummy.running; }
extern "C" uint32_t uvc_bulk_dummy_frames(void) { return dummy.frames; }
