// The stream-out helpers ("uvc_api", see app_uvc.h).
#include "app3/app_uvc.h"

#include <stdio.h>
#include <string.h>

#include <core/heap.h>
#include <core/print.h>
#include <dmf/dmf_dcf.h>
#include <mw/dmf.h>

#include "app3/app_rec.h"
#include "app3/app_rec_codes.h"
#include "app3/app_stream.h"
#include "app3/applib.h"

namespace {

constexpr UW WORK_BLOCK = 352;
constexpr UW REFUSED_HANDLE = 23;
constexpr UW FLAG_DCF_DRIVE = 0x0800u;   // the current drive, not the name's
constexpr UW FLAG_IMAGE = 0x4000u;
constexpr UW COUNT_PICTURE = 0x20000u;

struct module {
    UB status, status2;
    INT stream_mode;
    UW enabled;
    UW sys_flags;
    void *work, *work_raw;
};
module mod = {APP_UVC_ST_NONE, 0, 0, 0, 0, nullptr, nullptr};
app_uvc_ctx ctx;

template <typename T> T *ptr(UW w) { return reinterpret_cast<T *>(static_cast<uintptr_t>(w)); }
UW word(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }

void got_error(const char *fn, int line) { log_printf_color(COLOR_RED, "Got error at %s[%d]", fn, line); }

void put(char *dst, UW n, const char *src)
{
    strncpy(dst, src, n - 1);
    dst[n - 1] = 0;
}

int dmf(UW cmd, int drive, int rtype, const UW *block)
{
    const UW id[2] = {static_cast<UW>(drive), static_cast<UW>(rtype)};
    UW b[8] = {};
    memcpy(b, block, 6 * sizeof(UW));
    return mw_dmf_cmd(cmd, id, b);
}

int drive_of(UW flags, const char *name)
{
    if (flags & FLAG_DCF_DRIVE) return app_sys_get_storage();
    if (!name || !name[0]) return app_sys_get_storage();
    const char d = name[0];
    return d >= 'a' && d <= 'z' ? d - 'a' : d >= 'A' && d <= 'Z' ? d - 'A' : app_sys_get_storage();
}

const char *extension_of(const char *name)
{
    const char *dot = name ? strrchr(name, '.') : nullptr;
    return dot ? dot + 1 : "";
}

bool picture_type(UW mtype) { return mtype == 0x8003 || mtype == 0x8402 || mtype == 0x8404 || mtype == 0x8801; }

int create_file(UW handle, void *media, UW *req)
{
    static const char fn[] = "app_uvc_create_file_new";
    const app_rec_media *m = static_cast<const app_rec_media *>(media);
    UW flags = req[0];
    UW count = req[3];
    const bool flag_byte = (req[4] & 0xffu) != 0;
    if (m && m->type == APP_MEDIA_MOVIE) {
        if (m->desc_first == 0 || flag_byte) {
            const UW cur = static_cast<UW>(app_rec_cmd(APP_RCMD_CLIP_COUNT, handle, 0));
            count = (cur << 16) + (m->desc_flag == 1 ? 0 : 1);
        } else if (m->desc_flag == 1) {
            flags = 0x8003, count = 2;
        } else {
            flags = 0x8404, count = 3;
        }
    }
    INT rtype = -1;
    if (app_uvc_mtype_to_rtype(flags, &rtype) != 0) return -1;
    const UW mtype = flags & 0xffffu;
    char *name1 = ptr<char>(req[1]);
    const char *name2 = ptr<const char>(req[2]);
    const char *src = m ? m->name : "";
    switch (mtype) {
    case 0x2809:
    case 0x4007:
    case 0x8005:
    case 0x800b:
        log_printf_color(COLOR_RED, "Got error at %s[%d], mtype=%x", fn, __LINE__, static_cast<unsigned>(mtype));
        return -1;
    default: break;
    }
    if (!picture_type(mtype) && mtype != 0x4806) {
        log_printf_color(COLOR_RED, "unsupport mtype %08x at %s[%d]", static_cast<unsigned>(mtype), fn, __LINE__);
        return -1;
    }
    const bool mjpeg_name =
        mod.stream_mode == APP_UVC_MODE_MP4 && (picture_type(mtype) || (mtype == 0x4806 && count == COUNT_PICTURE));
    if (mjpeg_name) {
        if (!name1 || app_uvc_create_mjpeg_file(src, name1, APP_UVC_NAME_LEN) != 0) {
            got_error(fn, __LINE__);
            return -1;
        }
        return 0;
    }
    const UW block[6] = {static_cast<UW>(rtype), word(name2), word(src), word(name1), count, DCF_KEEP_OPEN};
    if (dmf(MW_DMF_CREATE_FILE, drive_of(flags, src), rtype, block) < 0) {
        got_error(fn, __LINE__);
        return -1;
    }
    return 0;
}

int close_object(UW handle, void *media, UW *req)
{
    static const char fn[] = "app_uvc_close_object";
    const UW flags = req[0];
    if (flags & FLAG_IMAGE) {
        if (handle == REFUSED_HANDLE) {
            log_printf_color(COLOR_RED, "%s: record %u cannot be closed here", fn, static_cast<unsigned>(handle));
            return -1;
        }
        req[4] &= ~0xffu;   // the record is no longer open
    }
    const bool ask = (flags & FLAG_DCF_DRIVE) || ((flags & 0xffffu) == 0x8402 && req[3] == 1);
    if (!ask) return 0;
    INT rtype = -1;
    if (app_uvc_mtype_to_rtype(flags, &rtype) != 0) return -1;
    const app_rec_media *m = static_cast<const app_rec_media *>(media);
    const char *name2 = ptr<const char>(req[2]);
    const UW block[6] = {static_cast<UW>(rtype), word(name2), 0, 0, 0, 0};
    if (dmf(MW_DMF_CLOSE_OBJECT, drive_of(flags, m ? m->name : name2), rtype, block) < 0) {
        got_error(fn, __LINE__);
        return -1;
    }
    return 0;
}

int sync_info(void *media, UW *req)
{
    static const char fn[] = "app_uvc_sync_info";
    const UW flags = req[0];
    if (!(flags & FLAG_DCF_DRIVE) && (flags & 0xffffu) != 0x8402) return 0;
    INT rtype = -1;
    if (app_uvc_mtype_to_rtype(flags, &rtype) != 0) return -1;
    const app_rec_media *m = static_cast<const app_rec_media *>(media);
    const UW block[6] = {static_cast<UW>(rtype), 0, 0, 0, 0, 0};
    if (dmf(MW_DMF_SYNC_INFO, drive_of(flags, m ? m->name : nullptr), rtype, block) < 0) {
        got_error(fn, __LINE__);
        return -1;
    }
    return 0;
}

}  // namespace

extern "C" int app_uvc_set_stream_mode(INT mode)
{
    if (mode < 0) {
        log_printf("%s: invalid mode value (%d)", "app_uvc_set_stream_mode", static_cast<int>(mode));
        return -1;
    }
    mod.stream_mode = mode;
    log_printf("==========> streaming_mode is set to %d !!", static_cast<int>(mode));
    return 0;
}

extern "C" INT app_uvc_get_stream_mode(void) { return mod.stream_mode; }

extern "C" UB app_uvc_get_status(void)
{
    log_printf_color(COLOR_BLUE, "%s: %d", "app_uvc_get_status", static_cast<int>(mod.status));
    return mod.status;
}

extern "C" int app_uvc_init(void)
{
    if (mod.status >= APP_UVC_ST_INITED) {
        log_printf("\n\n UVC Already inited! \n\n");
        return 0;
    }
    memset(&ctx, 0, sizeof ctx);
    void *a = nullptr;
    if (get_mpl_align_buf_heap(&a, &mod.work_raw, WORK_BLOCK, 32, 1) != 0 || !a) {
        mod.work_raw = nullptr;
        log_printf("%s allocate context fail", "app_uvc_init");
        return -1;
    }
    memset(a, 0, WORK_BLOCK);
    mod.work = a;
    put(ctx.stream_name, sizeof ctx.stream_name, "live");
    put(ctx.base_name, sizeof ctx.base_name, "zelv_uvc");
    put(ctx.container, sizeof ctx.container, mod.stream_mode == APP_UVC_MODE_MP4 ? "mp4" : "ts");
    put(ctx.playlist, sizeof ctx.playlist, "zelv.m3u8");
    put(ctx.host, sizeof ctx.host, "localhost");
    put(ctx.trigger, sizeof ctx.trigger, "shutter");
    put(ctx.picture_format, sizeof ctx.picture_format, "mjpeg");
    ctx.setting[0] = 1, ctx.setting[1] = 15, ctx.setting[2] = 3, ctx.setting[3] = 5;
    ctx.ratio = 0.26666f;
    mod.enabled = 1;
    mod.status = APP_UVC_ST_INITED;
    return 0;
}

extern "C" void app_uvc_reset(void)
{
    if (mod.work_raw) rel_mpl_align_buf_heap(mod.work_raw, 1);
    mod = module{APP_UVC_ST_NONE, 0, 0, 0, 0, nullptr, nullptr};
    memset(&ctx, 0, sizeof ctx);
}

extern "C" int app_uvc_enable(UW flag)
{
    if (mod.status < APP_UVC_ST_INITED) {
        log_printf("uvc_api is not inited");
        return -1;
    }
    mod.status = flag ? APP_UVC_ST_ENABLED : APP_UVC_ST_INITED;
    return 0;
}

extern "C" int app_uvc_start(UW flag)
{
    if (mod.status < APP_UVC_ST_ENABLED) {
        log_printf("uvc_api is not enabled");
        return -1;
    }
    if (flag) {
        mod.status = APP_UVC_ST_STARTED;
        ctx.position = ctx.saved_start;
    } else {
        mod.status = APP_UVC_ST_ENABLED;
    }
    return 0;
}

extern "C" int app_uvc_setup_system(UW mode)
{
    if (mod.status < APP_UVC_ST_INITED) {
        log_printf("%s: uvc_api is not inited", "app_uvc_setup_system");
        return -1;
    }
    if (mode == 1) {
        mod.sys_flags = (mod.sys_flags | APP_UVC_FLAG_BIT0 | APP_UVC_FLAG_BIT16) & ~APP_UVC_FLAG_BIT17;
    } else if (mode == 2) {
        mod.sys_flags = (mod.sys_flags | APP_UVC_FLAG_BIT0 | APP_UVC_FLAG_BIT17) & ~APP_UVC_FLAG_BIT16;
    } else {
        log_printf("%s: Invalid SetUP mode %d!!", "app_uvc_setup_system", static_cast<int>(mode));
        return -1;
    }
    return 0;
}

extern "C" UW app_uvc_get_system_flags(void) { return mod.sys_flags; }
extern "C" const app_uvc_ctx *app_uvc_context(void) { return &ctx; }

extern "C" int app_uvc_get_mjpeg_filename(char *out)
{
    if (mod.status < APP_UVC_ST_INITED) {
        log_printf("%s: uvc_api is not inited", "app_uvc_get_mjpeg_filename");
        return -1;
    }
    if (mod.stream_mode != APP_UVC_MODE_MP4) {
        log_printf("FATAL ERROR: Not in MP4 stream out flow!!");
        return -1;
    }
    if (!out) return -1;
    const int n = snprintf(out, APP_UVC_NAME_LEN, "%s-%d.jpg", ctx.base_name,
                           static_cast<int>(ctx.mjpeg_ring[ctx.mjpeg_newest % APP_UVC_MJPEG_RING]));
    return n < 0 || n >= int(APP_UVC_NAME_LEN) ? -1 : n;
}

extern "C" int app_uvc_create_mjpeg_file(const char *src, char *out, UW size)
{
    static const char fn[] = "app_uvc_create_mjpeg_file";
    if (mod.status < APP_UVC_ST_INITED) {
        log_printf("%s: uvc_api is not inited", fn);
        return -1;
    }
    if (mod.stream_mode != APP_UVC_MODE_MP4 && mod.stream_mode != APP_UVC_MODE_TS) {
        log_printf("FATAL ERROR: Not in MP4 stream out flow!!");
        return -1;
    }
    if (!out || size == 0) return -1;
    const UW next = ctx.mjpeg_count >= APP_UVC_MJPEG_COUNT_MAX ? 1 : ctx.mjpeg_count + 1;
    char name[APP_UVC_NAME_LEN * 2];
    const int n = snprintf(name, sizeof name, "/tmp/mjpeg/%s-%d.%s", ctx.base_name, static_cast<int>(next), extension_of(src));
    if (n < 0 || UW(n) >= size) {
        log_printf("%s: filename buffer is not long enough!", fn);
        return -1;
    }
    memcpy(out, name, UW(n) + 1);
    ctx.mjpeg_count = next;
    ctx.mjpeg_newest = (ctx.mjpeg_newest + 1) % APP_UVC_MJPEG_RING;
    ctx.mjpeg_ring[ctx.mjpeg_newest] = next;
    log_printf_color(COLOR_BLUE, "%s: %s", fn, out);
    return 0;
}

extern "C" int app_uvc_get_tmp_file(char *out, const char *ext)
{
    if (!out) {
        log_printf("app_uvc_get_tmp_file: invalid filename (1)");
        return -1;
    }
    if (ext && strlen(ext) > APP_UVC_EXT_MAX) {
        log_printf("Extension too long. Maximal length is 6 chars");
        return -1;
    }
    snprintf(out, APP_UVC_TMP_NAME_LEN, "f:\\INDEX.%s", ext ? ext : "IDX");
    return 0;
}

extern "C" int app_uvc_check_tmp_file(char *name)
{
    if (!name) {
        log_printf("app_uvc_check_tmp_file: invalid filename (1)");
        return -1;
    }
    name[0] = 0;
    return -1;
}

extern "C" int app_uvc_mtype_to_rtype(UW mtype, INT *out) { return app_stream_mtype_to_rtype(mtype, out); }

extern "C" int app_uvc_rec_callback(UW cmd, UW handle, UW, void *media, UW *request)
{
    if (!request) return -1;
    switch (cmd) {
    case APP_MUX_EV_CREATE: return create_file(handle, media, request);
    case APP_MUX_EV_CREATE_MORE:
        if (char *n = ptr<char>(request[1])) n[0] = 0;
        return 0;
    case APP_MUX_EV_DELETE:
        log_printf("unsupport command %x", static_cast<unsigned>(cmd));
        return -1;
    case APP_MUX_EV_FORGET: request[0] = 1; return 0;
    case APP_MUX_EV_CLOSED: return close_object(handle, media, request);
    case APP_MUX_EV_SYNC: return sync_info(media, request);
    default: return 0;
    }
}
