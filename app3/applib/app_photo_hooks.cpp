// The photo library's hooks on the recorder pipes, made once with the pipes: the JPEG quality
// callback that the still pipes' size control asks for a picture's quality; the library's own
// still handlers (the raw and YUV dumps, the optical black from the raw, the HDR and
// multi-frame high-ISO result) in the photo pipe's post-processing registry, disabled until a
// capture switches one on; and the calibration's raw and YUV handlers on every still pipe.
#include <stdio.h>
#include <string.h>

#include <core/print.h>
#include <imgstill/raw_decomp.h>
#include <mwsys/registry.h>
#include <recorder/rec_postproc.h>
#include <storage/ff.h>

#include "app3/app_dmf.h"
#include "app3/app_jpgbrc.h"
#include "app3/app_photo.h"
#include "app3/app_photo_mem.h"
#include "app3/app_pipe.h"
#include "app3/app_rec.h"
#include "app3/standins.h"

namespace {

constexpr UW SIMG_TUNING_DUMP = 0xb6001027u;   // (name, index): the tuning parameters into a file
constexpr UW NAME_LEN = 64;
constexpr UW PP_KIND = 0;                      // the kind word the library registers its handlers with
constexpr UW OB_ENABLE_KIND = 3;               // the optical-black and result handlers' enable kind

template <typename T> UW addr(T *p) { return UW(uintptr_t(p)); }

// The handlers' registration ids on the photo pipe (-1: not registered).
struct handler_ids {
    W raw_dump = -1, yuv_dump = -1, ob = -1, result = -1;
} ids;

// The pipe's picture record as the handlers read it: the current raw picture, the YUV picture.
app_still_buf_info info_of(UW record, UW current)
{
    app_still_buf_info info{};
    const rec_postproc_picture *p = reinterpret_cast<const rec_postproc_picture *>(uintptr_t(record));
    if (!p) return info;
    const UW k = current < 32 ? current : 0;
    info.raw_count = 1;
    info.raw_addr[0] = p->pic_table[k];
    info.raw_pitch = p->pitch;
    info.raw_w = p->width, info.raw_h = p->height;
    info.compressed = (p->code & 4u) != 0;
    info.y_addr = p->y, info.uv_addr = p->uv;
    info.yuv_pitch = p->y_pitch;
    info.yuv_w = p->y_width, info.yuv_h = p->y_height;
    // The word after the picture's geometry carries a multi-frame pass's result.
    memcpy(&info.result, p->rest, sizeof info.result);
    return info;
}

int raw_dump_fn(UW record, UW current)
{
    const app_still_buf_info info = info_of(record, current);
    return photo_dump_still_raw(&info);
}
int yuv_dump_fn(UW record, UW current)
{
    const app_still_buf_info info = info_of(record, current);
    return photo_dump_still_yuv(&info);
}
int ob_fn(UW record, UW current)
{
    const app_still_buf_info info = info_of(record, current);
    return app_photo_ob_from_raw(&info, 0);
}
int result_fn(UW record, UW current)
{
    const app_still_buf_info info = info_of(record, current);
    return app_photo_result_handler(info.result);
}

// One handler into the photo pipe's registry, once; the id, or -1.
W reg(W &id, rec_postproc_fn fn)
{
    if (id >= 0) return id;
    const rec_postproc_reg r = {fn, PP_KIND};
    const int got = app_rec_to_pipe(APP_PIPE_REC_PHOTO, REC_CMD_POSTPROC_REGISTER, addr(&r));
    id = got >= 0 ? W(got) : -1;
    return id;
}
int enable(W id, UW mode, UW kind)
{
    if (id < 0) return -1;
    const rec_postproc_enable e = {id, mode, kind};
    return app_rec_to_pipe(APP_PIPE_REC_PHOTO, REC_CMD_POSTPROC_ENABLE, addr(&e));
}

// A name of the pre-created still's with its extension replaced by `tail` (".RAW", "_1.RAW");
// false when it would not fit.
bool renamed(const char *base, const char *tail, char (&out)[NAME_LEN])
{
    const char *dot = strrchr(base, '.');
    const char *bs = strrchr(base, '\\');
    const size_t stem = dot && (!bs || dot > bs) ? size_t(dot - base) : strlen(base);
    const int n = snprintf(out, sizeof out, "%.*s%s", int(stem), base, tail);
    return n > 0 && size_t(n) < sizeof out;
}

// The next DCF name of the still (drive given, "JPG"); false when the DMF gave none.
bool pre_create(const char *drive, char (&name)[NAME_LEN])
{
    snprintf(name, sizeof name, "%s", drive);
    if (app_dmf_pre_create_file(0, 0, addr("JPG"), addr(name), 0) < 0 || !name[0]) return false;
    name[sizeof name - 1] = '\0';
    return true;
}

// Writes the parts {address, length} one after the other into a new file. A file the card could
// not take whole is removed and reported: no partial file is left as if written.
struct part {
    UW at, len;
};
int write_file(const char *who, const char *name, const part *parts, int n)
{
    ff_file *f = ff_fopen(name, "w");
    if (!f) {
        log_printf("%s: can't open %s", who, name);
        return -1;
    }
    UW want = 0, put = 0;
    for (int i = 0; i < n; i++) {
        want += parts[i].len;
        const UW w = ff_fwrite(reinterpret_cast<const void *>(uintptr_t(parts[i].at)), 1, parts[i].len, f);
        put += w;
        if (w != parts[i].len) break;
    }
    const int closed = ff_fclose(f);
    if (put != want || closed != 0) {
        log_printf("%s: %s: %u of %u bytes written, file removed", who, name, unsigned(put), unsigned(want));
        ff_remove(name);
        return -1;
    }
    return 0;
}

}  // namespace

extern "C" int photo_dump_still_raw(const app_still_buf_info *info)
{
    static const char who[] = "photo_dump_still_raw";
    if (!info) return -1;
    char base[NAME_LEN], name[NAME_LEN];
    if (!pre_create("A:\\", base)) {
        log_printf("photo_dump_still_raw: app_dmf_pre_create_file fail");
        return -1;
    }
    int r = 0;
    const UW n = info->raw_count < APP_STILL_RAWS ? info->raw_count : APP_STILL_RAWS;
    const UW raw_len = info->raw_pitch * info->raw_h;
    for (UW i = 0; i < n; i++) {
        char tail[16];
        if (n == 1) snprintf(tail, sizeof tail, ".RAW");
        else snprintf(tail, sizeof tail, "_%u.RAW", unsigned(i));
        if (!info->raw_addr[i]) {
            log_printf("photo_dump_still_raw: WARNING! raw address[%d] = NULL!!", int(i));
            continue;
        }
        if (!renamed(base, tail, name)) return -1;
        log_printf("photo_dump_still_raw[%d] 0x%x %d*%d", int(i), unsigned(info->raw_addr[i]), int(info->raw_pitch),
                   int(info->raw_h));
        const part p = {info->raw_addr[i], raw_len};
        if (write_file(who, name, &p, 1) < 0) r = -1;
    }
    const UW yuv_len = info->yuv_pitch * info->yuv_h;
    if (!info->y_addr || !info->uv_addr) {
        log_printf("photo_dump_still_raw: WARNING! Y address = NULL!!");
    } else {
        const part y = {info->y_addr, yuv_len}, uv = {info->uv_addr, yuv_len};
        if (!renamed(base, ".Y", name) || write_file(who, name, &y, 1) < 0) r = -1;
        if (!renamed(base, ".UV", name) || write_file(who, name, &uv, 1) < 0) r = -1;
    }
    // The tuning parameters beside them: three files for the HDR and multi-frame high-ISO modes.
    const UB mode = app_photo_get_capture_mode();
    const int files = mode == 3 || mode == 5 ? 3 : 1;
    for (int i = 0; i < files; i++) {
        char tail[16];
        if (files == 1) snprintf(tail, sizeof tail, ".BIN");
        else snprintf(tail, sizeof tail, "_%d.BIN", i);
        if (renamed(base, tail, name)) VQP_sensor_img_cmd(SIMG_TUNING_DUMP, addr(name), UW(i));
    }
    return r;
}

extern "C" int photo_dump_still_yuv(const app_still_buf_info *info)
{
    if (!info) return -1;
    char base[NAME_LEN], name[NAME_LEN];
    if (!pre_create("D:\\", base)) {
        log_printf("photo_dump_still_yuv: app_dmf_pre_create_file fail");
        return -1;
    }
    if (!info->y_addr || !info->uv_addr) {
        log_printf("photo_dump_still_yuv: WARNING! Y address = NULL!!");
        return -1;
    }
    if (!renamed(base, ".YUV", name)) return -1;
    const UW len = info->yuv_pitch * info->yuv_h;
    const part parts[2] = {{info->y_addr, len}, {info->uv_addr, len}};
    return write_file("photo_dump_still_yuv", name, parts, 2);
}

extern "C" int app_photo_reg_raw_dump(void) { return reg(ids.raw_dump, raw_dump_fn) < 0 ? -1 : 0; }
extern "C" int app_photo_reg_yuv_dump(void) { return reg(ids.yuv_dump, yuv_dump_fn) < 0 ? -1 : 0; }
extern "C" int app_photo_reg_ob_handler(void)
{
    // Compressed raws hold 14-bit samples as 6-bit mantissas in groups of four.
    raw_decomp_setup(14, 6, 4);
    log_printf("==========>>>> decompress enable");
    return reg(ids.ob, ob_fn) < 0 ? -1 : 0;
}
extern "C" int app_photo_reg_result_handler(void) { return reg(ids.result, result_fn) < 0 ? -1 : 0; }
extern "C" int app_photo_enable_raw_dump(int flag) { return enable(ids.raw_dump, flag ? POSTPROC_RAW : POSTPROC_OFF, PP_KIND); }
extern "C" int app_photo_enable_yuv_dump(int flag) { return enable(ids.yuv_dump, flag ? POSTPROC_YUV : POSTPROC_OFF, PP_KIND); }
extern "C" int app_photo_enable_ob_handler(int flag)
{
    return enable(ids.ob, flag ? POSTPROC_RAW : POSTPROC_OFF, OB_ENABLE_KIND);
}
extern "C" int app_photo_enable_result_handler(int flag)
{
    return enable(ids.result, flag ? POSTPROC_YUV : POSTPROC_OFF, OB_ENABLE_KIND);
}
extern "C" int app_photo_disable_proc_handlers(void)
{
    const int a = enable(ids.ob, POSTPROC_OFF, OB_ENABLE_KIND);
    const int b = enable(ids.result, POSTPROC_OFF, OB_ENABLE_KIND);
    return a < 0 || b < 0 ? -1 : 0;
}
extern "C" void app_photo_handlers_forget(void) { ids = handler_ids{}; }

extern "C" void app_photo_pipe_hooks(int raw_dump)
{
    app_photo_set_brc_cb(reinterpret_cast<const void *>(app_photo_jpgbrc_quality));
    app_photo_reg_raw_dump();
    app_photo_reg_yuv_dump();
    app_photo_reg_ob_handler();
    app_photo_reg_result_handler();
    if (raw_dump) app_photo_enable_raw_dump(1);
    calib_postproc_register();
}
