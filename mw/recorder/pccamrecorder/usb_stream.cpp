// The USB stream back-ends (see usb_stream.h): the PC-camera stream and the USB JPEG stream, each
// with its module record (one instance), and the dummy JPEG picture loader.
#include "recorder/usb_stream.h"

#include <string.h>

#include <core/heap.h>
#include <core/print.h>
#include <mw/rawmux.h>
#include <mwsys/syscmd.h>
#include <mwsys/syscmd_codes.h>
#include <storage/ff.h>
#include <usb/uavc.h>
#include <usb/uavc_ctrl.h>
#include <usb/usb.h>
#include <usb/uvc_payload.h>

namespace {

// ---- what both back-ends share ----
void post(UW code) { VQP_system_cmd(MW_SYS_MSG_POST, code, 0); }

int refuse(UW code, const char *fmt, const char *fn = nullptr)
{
    if (fn) log_printf(fmt, fn);
    else log_printf("%s", fmt);
    post(code);
    return -1;
}

struct module {
    UB initialised, max_instances;
    ID mtx;
    UW closed;
    UW info;
};

struct lock {
    ID m;
    bool held;
    explicit lock(ID id) : m(id), held(id > 0 && loc_mtx(id) == E_OK) {}
    ~lock() {
        if (held) unl_mtx(m);
    }
    lock(const lock &) = delete;
    lock &operator=(const lock &) = delete;
};

// Init of either module: the mutex and the instance array, once.
int module_init(module &m, void **array, void **raw, UW bytes)
{
    if (m.initialised) return refuse(MW_STREAM_ERR_INIT, "ZELV fio stream was initialized before");
    const T_CMTX c = {TA_TFIFO, 0};
    const ER_ID id = acre_mtx(&c);
    if (id <= 0) return refuse(MW_STREAM_ERR_MUTEX, "ZELV fio stream can't create mutex");
    void *a = nullptr;
    if (get_mpl_align_buf_heap(&a, raw, bytes, 32, 1) != 0 || !a) {
        del_mtx(id);
        return refuse(MW_STREAM_ERR_MEMORY, "%s(): allocate context fail.", "zelv_stream_init");
    }
    memset(a, 0, bytes);
    *array = a;
    m.mtx = id;
    m.initialised = 1;
    return 0;
}

int module_set(module &m, stream_handle *h, UW id, UW v)
{
    lock l(m.mtx);
    if (h || id != MW_STREAM_SET_INFO) return refuse(MW_STREAM_ERR_PARAM, "%s(): PARAM_SET ID unknown", "zelv_stream_set");
    m.info = v;
    return 0;
}

int module_get(module &m, stream_handle *h, UW id, UW *out)
{
    lock l(m.mtx);
    if (h || id != MW_STREAM_GET_INFO || !out)
        return refuse(MW_STREAM_ERR_PARAM, "%s(): PARAM_GET ID unknown", "zelv_stream_get");
    *out = m.info;
    return 0;
}

// The wait for close: 50 ms at a time, 21 times at most.
void wait_closed(const module &m, const char *fn)
{
    for (int i = 0; i < 21; i++) {
        if (m.closed) return;
        dly_tsk(50);
    }
    if (!m.closed) log_printf_color(COLOR_RED, "[Error] %s(): cannot wait for Close.", fn);
}

int nop() { return 0; }
int nop_h(stream_handle *) { return 0; }
int nop_read(stream_handle *, UW, void *) { return 0; }
int nop_seek(stream_handle *, int64_t, int) { return 0; }
int64_t nop_len(stream_handle *) { return 0; }

struct header_form {
    UB long_header, size, flags;
    UW payload, per_packet;
};
header_form header_form_now(UW packets)
{
    header_form f{};
    f.long_header = UB(uavc_param_long_header());
    f.size = UB(f.long_header ? UVC_HEADER_LONG : UVC_HEADER_SHORT);
    f.flags = UB(f.long_header ? UVC_BFH_LONG : UVC_BFH_SHORT);
    f.payload = 512u - f.size;
    f.per_packet = f.payload * packets;
    return f;
}
void print_header_form(const char *fn, const header_form &f)
{
    log_printf("%s(): stream opened.", fn);
    log_printf("    uvc_header_size = %d.", int(f.size));
    log_printf("    uvc_header_bfh = 0x%X.", unsigned(f.flags));
    log_printf("    uvc_payload_size = %d.", int(f.payload));
    log_printf("    uvc_data_size_per_pkt = %d.", int(f.per_packet));
}

constexpr UW stream_state_first_frame = 1u << 3;

// ---- the PC-camera stream ----
struct pccam_inst {
    UB in_use, index;
    fmt_frame_info info;
    UB current_rate, default_rate, skip;
    int accumulator;
    UB opened;
    UW frames, audio, video, sent, dropped;
    UB marker;
    uint8_t *work;
    void *work_raw;
    UW fail_count;
    UB stopped;
    header_form hdr;
};

module pccam = {0, 1, 0, 0, USB_PCCAM_INFO_DEFAULT};
pccam_inst *pccam_array;
void *pccam_array_raw;
UB pccam_default_rate = USB_PCCAM_DEFAULT_RATE;
UB pccam_pts_unreported;
// FID goes on toggling across opens: a host that keeps streaming sees every frame start.
UB pccam_fid;

pccam_inst *pccam_of(stream_handle *h, const char *fn)
{
    if (!h) {
        log_printf("%s(): context of stream is NULL", fn);
        return nullptr;
    }
    pccam_inst *in = static_cast<pccam_inst *>(h->ctx);
    if (!in || !in->in_use) {
        log_printf("%s(): private_context of stream is NULL", fn);
        return nullptr;
    }
    return in;
}

int load_dummy(const char *name, uint8_t **buf, void **raw, uint32_t *size);

// The stream's init also gives the video class its dummy picture loader (the file system's).
int pccam_init()
{
    const int r = module_init(pccam, reinterpret_cast<void **>(&pccam_array), &pccam_array_raw,
                              sizeof(pccam_inst) * pccam.max_instances);
    if (r == 0) uvc_bulk_set_loader(load_dummy);
    return r;
}
int pccam_set(stream_handle *h, UW id, UW v) { return module_set(pccam, h, id, v); }
int pccam_get(stream_handle *h, UW id, UW *out) { return module_get(pccam, h, id, out); }

int pccam_func(UW cmd, UW p1, UW p2)
{
    if (!pccam.initialised) {
        post(MW_STREAM_ERR_INIT);
        return -1;
    }
    if (cmd == MW_STREAM_FLUSH) {
        wait_closed(pccam, "usb_pccam_str_func");
        return 0;
    }
    // The mux manager binds its handle before the open and unbinds it after the close: the
    // stream keeps nothing per binding.
    if (cmd == MW_STREAM_RESERVE || cmd == MW_STREAM_UNRESERVE) return 0;
    if (cmd == MW_STREAM_FRAME_INFO) {
        stream_handle *h = reinterpret_cast<stream_handle *>(uintptr_t(p1));
        const void *info = reinterpret_cast<const void *>(uintptr_t(p2));
        if (!h) return refuse(MW_STREAM_ERR_NULL_HANDLE, "ZELV external io context of stream has NULL");
        lock l(pccam.mtx);
        pccam_inst *in = static_cast<pccam_inst *>(h->ctx);
        if (!in || !in->in_use) return refuse(MW_STREAM_ERR_NULL_CONTEXT, "ZELV external io private_context of stream has NULL");
        if (info) memcpy(&in->info, info, sizeof in->info);
        return 0;
    }
    // A command this stream cannot carry out is refused, not acknowledged.
    post(MW_STREAM_ERR_UNSUPPORTED);
    return -1;
}

int pccam_open(stream_handle *h, const char *, const char *)
{
    static const char fn[] = "usb_pccam_str_open";
    if (!h) return refuse(MW_STREAM_ERR_NULL_HANDLE, "ZELV external io context of stream has NULL");
    if (!pccam.initialised) return refuse(MW_STREAM_ERR_INIT, "ZELV external io private_context of stream has NULL");
    lock l(pccam.mtx);
    pccam_inst *in = nullptr;
    for (UB i = 0; i < pccam.max_instances && !in; i++)
        if (!pccam_array[i].in_use) in = &pccam_array[i];
    if (!in) return refuse(MW_STREAM_ERR_NO_CONTEXT, "%s(): too many instances", fn);
    if (in->opened) log_printf_color(COLOR_RED, "%s(): stream is opened without close.", fn);
    const UB index = UB(in - pccam_array);
    *in = pccam_inst{};
    in->index = index;
    in->marker = 0xcc;
    // The work buffer is where wrapped frames and headers are put together: no stream without it.
    void *a = nullptr;
    if (get_mpl_align_buf_heap(&a, &in->work_raw, UVC_XFER_MAX, 32, 1) != 0 || !a) {
        log_printf_color(COLOR_RED, "%s(): get_align_buf failed", fn);
        post(MW_STREAM_ERR_OPEN);
        *in = pccam_inst{};
        return -1;
    }
    in->work = static_cast<uint8_t *>(a);
    in->in_use = 1;
    in->default_rate = pccam_default_rate;
    const UW fr = uavc_param_get_frame_rate();
    in->current_rate = UB(fr == 0 || fr > in->default_rate ? in->default_rate : fr);
    in->skip = UB(in->default_rate - in->current_rate);
    in->accumulator = 0;
    log_printf("%s(): MJPEG default fr = %d, MJPEG current fr = %d.", fn, int(in->default_rate), int(in->current_rate));
    UW timeout = 1000u / in->current_rate;
    if (timeout > 10) timeout -= 1;
    log_printf("%s(): set usb tx timeout to %d.", fn, int(timeout));
    usb_os_set_tx_timeout(timeout);
    in->opened = 1;
    in->stopped = 0;
    in->hdr = header_form_now(200);
    uavc_param_state_clear(stream_state_first_frame);
    pccam.closed = 0;
    pccam_pts_unreported = 1;
    print_header_form(fn, in->hdr);
    h->ctx = in;
    return 0;
}

int pccam_close(stream_handle *h)
{
    pccam_inst *in = nullptr;
    {
        if (!h) return refuse(MW_STREAM_ERR_NULL_HANDLE, "ZELV external io context of stream has NULL");
        lock l(pccam.mtx);
        in = static_cast<pccam_inst *>(h->ctx);
        if (!in || !in->in_use) return refuse(MW_STREAM_ERR_NULL_CONTEXT, "ZELV external io private_context of stream has NULL");
        if (in->work_raw && rel_mpl_align_buf_heap(in->work_raw, 1) != 0) {
            log_printf("%s(): rel_align_buf failed", "usb_pccam_str_close");
            post(MW_STREAM_ERR_CLOSE);
        }
        *in = pccam_inst{};
        h->ctx = nullptr;
    }
    uavc_param_state_clear(stream_state_first_frame);
    pccam.closed = 1;
    log_printf("pccam stream closed");
    return 0;
}

// The frame the muxer described, at `data` (its size from the write).
uvc_frame_span span_of(const pccam_inst &in, UW size, const void *data)
{
    uvc_frame_span f{static_cast<const uint8_t *>(data), size, nullptr, nullptr};
    const auto *start = reinterpret_cast<const uint8_t *>(uintptr_t(in.info.ring_start));
    const auto *end = reinterpret_cast<const uint8_t *>(uintptr_t(in.info.ring_end));
    if (start && end && end > start && f.data >= start && f.data < end) f.ring_start = start, f.ring_end = end;
    return f;
}

// A frame sent as it is: straight from the ring when it lies in one piece at an 8-byte aligned
// address (what the controller takes), else through the work buffer, in pieces of at most its
// size when the frame is larger.
int send_raw(pccam_inst &in, UB channel, const uvc_frame_span &f)
{
    const uint8_t *p = nullptr;
    const UW first = uvc_span_run(&f, 0, f.size, &p);
    if (first == f.size && (uintptr_t(p) & 7u) == 0) return uavc_tx(channel, p, f.size, nullptr, 0);
    for (UW off = 0; off < f.size;) {
        const UW n = f.size - off < UVC_XFER_MAX ? f.size - off : UVC_XFER_MAX;
        uvc_span_copy(&f, off, in.work, n);
        if (uavc_tx(channel, in.work, n, nullptr, 0) != 0) return -1;
        off += n;
    }
    return 0;
}

// The channel of the audio frames: the vendor camera's second IN endpoint, except for the UAC
// microphone, whose one endpoint (the isochronous IN of its streaming interface) is the stream
// channel's: there the samples go where the host listens.
UB audio_channel()
{
    return uavc_param_get_stream_mode() == UAVC_STREAM_UAC ? USB_PCCAM_STREAM_CHANNEL : USB_PCCAM_AUDIO_CHANNEL;
}

int send_bulk(pccam_inst &in, const uvc_frame_span &f)
{
    static const char fn[] = "usb_pccam_send_frame_with_uvc_bulk_header";
    if (in.info.kind != USB_FRAME_VIDEO) {
        log_printf("[Warning] Usb Video Class only transmit MJPEG frame.");
        return 0;
    }
    pccam_fid ^= UVC_BFH_FID;
    uint8_t hdr[UVC_HEADER_LONG];
    uint64_t pts = 0, scr = 0;
    if (in.hdr.long_header) {
        const uint64_t ts = uint64_t(in.info.time_lo) | uint64_t(in.info.time_hi) << 32;
        if (ts) {
            pts = uvc_pts_48mhz(ts);
            in.info.time_lo = UW(pts), in.info.time_hi = UW(pts >> 32);
            scr = pts + UVC_SCR_LEAD;
        } else {
            if (pccam_pts_unreported) {
                static const char dashes[] = "-------------------------------------------";
                log_printf_color(COLOR_GREEN, "%s", dashes);
                log_printf_color(COLOR_GREEN, "%s(): No PTS from Muxer", fn);
                log_printf_color(COLOR_GREEN, "%s", dashes);
                pccam_pts_unreported = 0;
            }
            pts = scr = uvc_pts_of_frame(in.video, in.default_rate);
        }
    }
    uvc_payload_header(hdr, in.hdr.size, UB(in.hdr.flags | UVC_BFH_EOF | pccam_fid), pts, scr);
    return uvc_payload_send(hdr, in.hdr.size, &f, in.work);
}

int pccam_write(stream_handle *h, UW size, const void *data)
{
    static const char fn[] = "usb_pccam_str_write";
    pccam_inst *inp = pccam_of(h, fn);
    if (!inp) return -1;
    pccam_inst &in = *inp;
    if (in.stopped) return 0;
    const UW type = in.info.kind;
    if (type == USB_FRAME_IGNORED) return int(size);
    if (type == USB_FRAME_VIDEO) {
        if (!uavc_param_state_all(stream_state_first_frame)) {
            log_printf("%s(): fist frame comes.", fn);
            uavc_param_state_set(stream_state_first_frame);
        }
        if (!uavc_param_video_enabled()) return int(size);
    } else if (type == USB_FRAME_AUDIO && !uavc_param_audio_enabled()) {
        return int(size);
    }
    in.frames++;
    const uvc_frame_span f = span_of(in, size, data);
    int r;
    if (type == USB_FRAME_AUDIO) {
        in.audio++;
        r = send_raw(in, audio_channel(), f);
    } else {
        if (type == USB_FRAME_VIDEO) in.video++;
        if (in.accumulator < in.current_rate) {
            in.accumulator += in.skip;
        } else {
            in.accumulator -= in.current_rate;
            in.dropped++;
            return int(size);
        }
        in.sent++;
        r = uavc_param_get_stream_mode() == UAVC_STREAM_UVC_BULK ? send_bulk(in, f) : send_raw(in, USB_PCCAM_STREAM_CHANNEL, f);
    }
    if (r != 0) {
        if (uavc_param_get_stream_mode() != UAVC_STREAM_UAC) {
            in.fail_count++;
            UW n = usb_os_get_tx_fail_limit();
            if (n == 0) n = USB_PCCAM_FAIL_LIMIT_DEFAULT;
            if (in.fail_count % n == 0) {
                in.stopped = 1;
                log_printf("%s(): tx fail count reach %d * N, stop encode.", fn, int(n));
                usb_event_notify(UAVC_EV_STOP_ENCODE, 0, 0);
            }
        }
    } else {
        in.fail_count = 0;
    }
    return int(size);
}

// ---- the USB JPEG stream ----
struct jpeg_inst {
    UB in_use, index;
    UW total;
    UB opened;
    UW frames;
    UB rate;
    header_form hdr;
    UB fid;
    UB overflow;   // a part of the picture was refused: the picture is not sent
    uint8_t *buf;
    void *buf_raw;
};

module jpeg = {0, 1, 0, 0, 0};
jpeg_inst *jpeg_array;
void *jpeg_array_raw;

int jpeg_init() { return module_init(jpeg, reinterpret_cast<void **>(&jpeg_array), &jpeg_array_raw, sizeof(jpeg_inst) * jpeg.max_instances); }
int jpeg_set(stream_handle *h, UW id, UW v) { return module_set(jpeg, h, id, v); }
int jpeg_get(stream_handle *h, UW id, UW *out) { return module_get(jpeg, h, id, out); }

int jpeg_func(UW cmd, UW, UW)
{
    if (!jpeg.initialised) {
        post(MW_STREAM_ERR_INIT);
        return -1;
    }
    if (cmd == MW_STREAM_FLUSH) {
        wait_closed(jpeg, "app_usb_jpeg_stream_func");
        return 0;
    }
    if (cmd == MW_STREAM_FRAME_INFO) return 0;   // the picture needs none
    if (cmd == MW_STREAM_RESERVE || cmd == MW_STREAM_UNRESERVE) return 0;
    post(MW_STREAM_ERR_UNSUPPORTED);
    return -1;
}

int jpeg_open(stream_handle *h, const char *, const char *)
{
    static const char fn[] = "app_usb_jpeg_stream_open";
    if (!h) return refuse(MW_STREAM_ERR_NULL_HANDLE, "ZELV external io context of stream has NULL");
    if (!jpeg.initialised) return refuse(MW_STREAM_ERR_INIT, "ZELV external io private_context of stream has NULL");
    lock l(jpeg.mtx);
    jpeg_inst *in = nullptr;
    for (UB i = 0; i < jpeg.max_instances && !in; i++)
        if (!jpeg_array[i].in_use) in = &jpeg_array[i];
    if (!in) return refuse(MW_STREAM_ERR_NO_CONTEXT, "%s(): too many instances", fn);
    if (in->opened) log_printf_color(COLOR_RED, "%s(): stream is opened without close.", fn);
    const UB index = UB(in - jpeg_array);
    const UW frames = in->frames;
    const UB fid = in->fid;
    *in = jpeg_inst{};
    in->index = index;
    in->frames = frames;
    in->fid = fid;
    void *a = nullptr;
    if (get_mpl_align_buf_heap(&a, &in->buf_raw, USB_JPEG_BUFFER, 8, 1) != 0 || !a) {
        log_printf_color(COLOR_RED, "%s(): get_align_buf failed", fn);
        post(MW_STREAM_ERR_OPEN);
        *in = jpeg_inst{};
        return -1;
    }
    in->buf = static_cast<uint8_t *>(a);
    in->in_use = 1;
    in->rate = USB_PCCAM_DEFAULT_RATE;
    usb_os_set_tx_timeout(USB_JPEG_TX_TIMEOUT);
    in->hdr = header_form_now(2048);
    in->total = in->hdr.size;
    in->opened = 1;
    uavc_param_state_clear(stream_state_first_frame);
    jpeg.closed = 0;
    h->ctx = in;
    return 0;
}

jpeg_inst *jpeg_of(stream_handle *h, const char *fn)
{
    if (!h) {
        log_printf("%s(): context of stream is NULL", fn);
        return nullptr;
    }
    jpeg_inst *in = static_cast<jpeg_inst *>(h->ctx);
    if (!in || !in->in_use) {
        log_printf("%s(): private_context of stream is NULL", fn);
        return nullptr;
    }
    return in;
}

int jpeg_write(stream_handle *h, UW size, const void *data)
{
    static const char fn[] = "app_usb_jpeg_stream_write";
    jpeg_inst *in = jpeg_of(h, fn);
    if (!in) return -1;
    if (!uavc_param_video_enabled()) return int(size);
    if (in->overflow || in->total + uint64_t(size) > USB_JPEG_BUFFER - 1) {
        if (!in->overflow) log_printf_color(COLOR_RED, "%s(): buffer is full.", fn);
        in->overflow = 1;
        return int(size);
    }
    memcpy(in->buf + in->total, data, size);
    in->total += size;
    return int(size);
}

int jpeg_close(stream_handle *h)
{
    static const char fn[] = "app_usb_jpeg_stream_close";
    if (!h) return refuse(MW_STREAM_ERR_NULL_HANDLE, "ZELV external io context of stream has NULL");
    jpeg_inst *in = static_cast<jpeg_inst *>(h->ctx);
    if (!in || !in->in_use) return refuse(MW_STREAM_ERR_NULL_CONTEXT, "ZELV external io private_context of stream has NULL");
    if (uavc_param_video_enabled() && !in->overflow) {
        in->fid ^= UVC_BFH_FID;
        const uint64_t t = uvc_pts_of_frame(in->frames, in->rate);
        uvc_payload_header(in->buf, in->hdr.size, UB(in->hdr.flags | UVC_BFH_EOF | in->fid), t, t);
        if (in->total <= USB_JPEG_BUFFER) uvc_payload_send_whole(in->buf, in->total);
        in->frames++;
    }
    lock l(jpeg.mtx);
    if (in->buf_raw && rel_mpl_align_buf_heap(in->buf_raw, 1) != 0) {
        log_printf("%s(): rel_align_buf failed", fn);
        post(MW_STREAM_ERR_CLOSE);
    }
    const UW frames = in->frames;
    const UB fid = in->fid;
    *in = jpeg_inst{};
    in->frames = frames;
    in->fid = fid;
    h->ctx = nullptr;
    uavc_param_state_clear(stream_state_first_frame);
    jpeg.closed = 1;
    return 0;
}

// ---- the dummy JPEG picture loader ----
int load_dummy(const char *name, uint8_t **buf, void **raw, uint32_t *size)
{
    static const char fn[] = "uvc_bulk_load_frame_data";
    char path[32];
    strncpy(path, name, sizeof path - 1);
    path[sizeof path - 1] = 0;
    const int drive = VQP_system_cmd(MW_SYS_ACTIVE_SLOT_GET, 0, 0);
    if (drive != -1 && drive >= 0 && drive < 26) path[0] = char('A' + drive);
    log_printf("%s(): load %s.", fn, path);
    // The name is an 8-bit string: the load reads paths in 8 bits and restores the task's mode.
    const int saved = ff_get_code_mode();
    ff_set_code_mode(0);
    int r = -1;
    ff_stat st{};
    ff_file *f = nullptr;
    if (ff_fstat(path, &st) != 0) {
        log_printf_color(COLOR_RED, "%s(): %s doesn't exist.", fn, path);
    } else if (st.size == 0 || st.size > 0x7fffffffu) {
        log_printf_color(COLOR_RED, "%s(): %s doesn't exist.", fn, path);
    } else {
        log_printf("%s(): file have %d bytes.", fn, int(st.size));
        void *a = nullptr;
        if (get_mpl_align_buf_heap(&a, raw, UW(st.size), 8, 1) != 0 || !a) {
            *raw = nullptr;
            log_printf_color(COLOR_RED, "%s(): can't allocate memory.", fn);
        } else if (!(f = ff_fopen(path, "rb"))) {
            log_printf_color(COLOR_RED, "%s(): an't open %s.", fn, path);
        } else if (ff_fread(a, 1, UW(st.size), f) != UW(st.size)) {
            log_printf_color(COLOR_RED, "%s(): an't open %s.", fn, path);
        } else {
            *buf = static_cast<uint8_t *>(a);
            *size = UW(st.size);
            r = 0;
        }
        if (f) ff_fclose(f);
        if (r != 0 && *raw) {
            rel_mpl_align_buf_heap(*raw, 1);
            *raw = nullptr;
        }
    }
    ff_set_code_mode(saved);
    return r;
}

}  // namespace

extern "C" const stream_io_ops usb_pccam_str_ops = {
    .init = pccam_init,
    .lock = nop,
    .unlock = nop,
    .set = pccam_set,
    .get = pccam_get,
    .func = pccam_func,
    .info = nop_h,
    .open = pccam_open,
    .close = pccam_close,
    .read = nop_read,
    .write = pccam_write,
    .seek = nop_seek,
    .eos = nop_h,
    .tell = nop_len,
    .getlen = nop_len,
};

extern "C" const stream_io_ops app_usb_jpeg_stream_ops = {
    .init = jpeg_init,
    .lock = nop,
    .unlock = nop,
    .set = jpeg_set,
    .get = jpeg_get,
    .func = jpeg_func,
    .info = nop_h,
    .open = jpeg_open,
    .close = jpeg_close,
    .read = nop_read,
    .write = jpeg_write,
    .seek = nop_seek,
    .eos = nop_h,
    .tell = nop_len,
    .getlen = nop_len,
};

extern "C" int usb_pccam_stream_stats(usb_pccam_stats *out)
{
    if (!out || !pccam_array) return -1;
    const pccam_inst &in = pccam_array[0];
    *out = usb_pccam_stats{in.frames,  in.audio,   in.video,        in.sent, in.dropped,
                           in.fail_count, in.opened, in.stopped, in.current_rate, in.skip,
                           uavc_ctrl_record()->tx_timeout};
    return 0;
}

extern "C" UW usb_pccam_stream_closed(void) { return pccam.closed; }

extern "C" void usb_stream_register_dummy_loader(void) { uvc_bulk_set_loader(load_dummy); }
