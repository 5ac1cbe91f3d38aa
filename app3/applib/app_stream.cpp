// The application library's stream registry: the format framework's back-ends registered at
// start-up, their ids by stream type, and the media-type and extension helpers.
#include <string.h>

#include <core/print.h>
#include <mw/stream.h>
#include <system/cmdline.h>

#include "app3/app_stream.h"
#include "recorder/usb_stream.h"

INT app_stream_ids[APP_STREAM_TYPES] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
const stream_io_ops *app_stream_usb_pccam_ops = &usb_pccam_str_ops;
const stream_io_ops *app_stream_usb_jpeg_ops = &app_usb_jpeg_stream_ops;

namespace {

UW u(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }

int register_type(UW type, const stream_io_ops *ops)
{
    UW id = 0;
    // The id stays -1 (not registered) for a back-end that is missing or refused.
    if (ops && VQP_stream_cmd(MW_STREAM_REGISTER, u(ops), u(&id)) == 0)
        app_stream_ids[type] = static_cast<INT>(id);
    return app_stream_ids[type];
}

// The asynchronous back-end's defaults for every stream opened on it: a flush, then the buffer
// size and count.
void async_defaults()
{
    const stream_io_ops *ops = nullptr;
    if (app_stream_create(APP_STREAM_ASYNC, u(&ops)) != 0 || !ops)
        return;
    ops->func(MW_STREAM_FLUSH, 0, 0);
    ops->set(nullptr, MW_STREAM_BUF_SIZE, APP_STREAM_ASYNC_BUF_SIZE);
    ops->set(nullptr, MW_STREAM_BUF_NUM, APP_STREAM_ASYNC_BUF_NUM);
    app_stream_delete(u(&ops));
}

void got_error(const char *fn, int line) { log_printf_color(COLOR_RED, "Got error at %s[%d]", fn, line); }

}  // namespace

extern "C" int app_stream_init(void)
{
    for (INT &id : app_stream_ids)
        id = -1;
    register_type(APP_STREAM_FILE, &str_fio_ops);
    register_type(APP_STREAM_MEMORY, &str_mem_ops);
    register_type(APP_STREAM_ASYNC, &str_aio_ops);
    async_defaults();
    register_type(APP_STREAM_CUSTOM, &str_custom_ops);
    register_type(APP_STREAM_USB_PCCAM, app_stream_usb_pccam_ops);
    register_type(APP_STREAM_USB_JPEG, app_stream_usb_jpeg_ops);
    register_type(APP_STREAM_NULL, &str_null_ops);
    // Asked for, with no effect in this system.
    (void)cmdline_exists("example_netstream", "enable");
    return 0;
}

extern "C" int app_stream_get_id(UW type)
{
    if (type >= APP_STREAM_TYPES) {
        log_printf("No such stream!");
    } else if (app_stream_ids[type] >= 0) {
        return app_stream_ids[type];
    }
    log_printf_color(COLOR_RED,
                     "[RiviZoz - Stream] Stream %d was not registered successfully! Please check menuconfig",
                     static_cast<int>(type));
    return -1;
}

extern "C" int app_stream_create(UW type, UW out)
{
    const int id = app_stream_get_id(type);
    if (id < 0)
        return -1;
    return VQP_stream_cmd(MW_STREAM_CREATE, static_cast<UW>(id), out);
}

extern "C" int app_stream_delete(UW handle) { return VQP_stream_cmd(MW_STREAM_DELETE, handle, 0); }

extern "C" int app_stream_flush(UW type)
{
    const int id = app_stream_get_id(type);
    if (id < 0)
        return -1;
    return VQP_stream_cmd(MW_STREAM_FLUSH, static_cast<UW>(id), 0);
}

extern "C" int app_stream_mtype_to_rtype(UW mtype, INT *out)
{
    static const struct {
        UW bit;
        INT rtype;
    } map[] = {{APP_MTYPE_SOUND_BIT, 2}, {APP_MTYPE_IMAGE_BIT, 0}, {APP_MTYPE_MOVIE_BIT, 1}, {APP_MTYPE_NONE_BIT, -1}};
    for (const auto &m : map) {
        if (!(mtype & m.bit))
            continue;
        if (out)
            *out = m.rtype;
        return 0;
    }
    got_error("app_stream_mtype_to_rtype", __LINE__);
    return -1;
}

extern "C" const char *app_stream_get_extension(const char *path)
{
    const char *dot = path && path[0] ? strrchr(path, '.') : nullptr;
    if (!dot) {
        got_error("app_stream_get_extension", __LINE__);
        return nullptr;
    }
    return dot + 1;
}
