// The format application library: the table of registered muxer, demuxer and editor modules,
// the record-format map, media information, media contexts, EXIF fields and the modules'
// parameters.
#include <stdio.h>
#include <string.h>

#include <initializer_list>

#include <core/print.h>
#include <mw/avi.h>
#include <mw/exif.h>
#include <mw/iso.h>
#include <mw/isodemux.h>
#include <mw/isoedit.h>
#include <mw/rawmux.h>
#include <dmf/dcf_types.h>
#include <mw/streamer_thumb.h>
#include <storage/ff.h>

#include "app3/app_dmf.h"
#include "app3/app_format.h"
#include "app3/app_stream.h"

INT app_format_mux_ids[APP_FMT_MUX_SLOTS] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                             -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
INT app_format_demux_ids[APP_FMT_DEMUX_SLOTS] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
INT app_format_edit_ids[APP_FMT_EDIT_SLOTS] = {-1, -1, -1};

namespace {

// Parameter codes and commands the library forwards (their meaning is the modules').
constexpr UW FMT_PARAM_CLUSTER_INSERT = 0xb300201eu;
constexpr UW FMT_PARAM_PREALLOC_SIZE = 0xb3002070u;
constexpr UW FMT_PARAM_INTERLEAVING = 0xb3002064u;
constexpr UW FMT_PARAM_2030 = 0xb3002030u;
constexpr UW FMT_PARAM_2014 = ISOMUX_PARAM_VERSIONS;
constexpr UW FMT_PARAM_2063 = 0xb3002063u;
constexpr UW FMT_PARAM_2062 = 0xb3002062u;
constexpr UW FMT_CMD_1205 = MW_FMT_SPACE_ESTIMATE;
constexpr UW FMT_CMD_1216 = ISOMUX_CMD_WORD16;

UW still_format;

#define FMT "[RiviZoz - Format] "

UW u(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }

int register_into(INT *slot, const fmt_module_ops *ops)
{
    UW id = 0;
    const int r = VQP_format_cmd(MW_FORMAT_REGISTER, u(ops), u(&id));
    if (r == 0)
        *slot = static_cast<INT>(id);
    return r;
}

int set_param(INT module, UW code, UW value)
{
    if (module < 0)
        return -1;
    const UW rec[3] = {0, code, value};
    return VQP_format_cmd(MW_FORMAT_SET, static_cast<UW>(module), u(rec));
}

INT mux(int slot) { return app_format_mux_ids[slot]; }

// The ISO muxers a parameter goes to, MOV first; the first refusal stops.
template <typename F>
int mov_then_mp4(F f)
{
    const int r = f(mux(APP_FMT_MUX_MOV));
    return r < 0 ? r : f(mux(APP_FMT_MUX_MP4));
}

// The muxer of a record format that carries maker notes (MOV, MP4, AVI), or -2.
INT makernote_muxer(UW fmt)
{
    switch (fmt) {
    case APP_REC_FMT_MOV: return mux(APP_FMT_MUX_MOV);
    case APP_REC_FMT_MP4: return mux(APP_FMT_MUX_MP4);
    case APP_REC_FMT_AVI: return mux(APP_FMT_MUX_AVI);
    default: return -2;
    }
}

// The record-format map: the muxer slot of a code, -1 for a code that has none (quiet: -2).
int mux_slot_of(UW code)
{
    static const struct {
        UW code;
        int slot;
    } map[] = {{1, 6}, {12, 6}, {2, 9}, {3, 8}, {4, 10}, {5, 12}, {7, 12}, {6, 14}, {9, 5}, {10, 15}, {25, 17},
               {26, 19}, {28, 20}, {4096, 3}, {4097, 4}, {4098, 1}, {4099, 2}, {8193, 18}};
    for (const auto &m : map)
        if (m.code == code)
            return m.slot;
    for (UW quiet : {8u, 11u, 13u, 14u, 15u, 16u, 17u, 8194u})
        if (quiet == code)
            return -2;
    return -1;
}

int type_of_ctx(UW ctx_type)
{
    switch (ctx_type) {
    case APP_CTX_MOVIE: return APP_FILE_MOVIE;
    case APP_CTX_SOUND: return APP_FILE_SOUND;
    case APP_CTX_IMAGE: return APP_FILE_IMAGE;
    default: return -1;
    }
}

struct ctx_cmds {
    UW create, release, get_cached;
};
ctx_cmds cmds_of(UW ctx_type)
{
    switch (ctx_type) {
    case APP_CTX_MOVIE: return {MW_FORMAT_CREATE_MOVIE_CTX, MW_FORMAT_REL_MOVIE_CTX, MW_FORMAT_GET_MOVIE_CTX};
    case APP_CTX_SOUND: return {MW_FORMAT_CREATE_SOUND_CTX, MW_FORMAT_REL_SOUND_CTX, MW_FORMAT_GET_SOUND_CTX};
    default: return {MW_FORMAT_CREATE_IMAGE_CTX, MW_FORMAT_REL_IMAGE_CTX, MW_FORMAT_GET_IMAGE_CTX};
    }
}

// A module instance (its operations) of a module id; NULL when the manager refuses.
const fmt_module_ops *create_instance(UW id)
{
    const fmt_module_ops *p = nullptr;
    return VQP_format_cmd(MW_FORMAT_CREATE, id, u(&p)) == 0 ? p : nullptr;
}
void delete_instance(const fmt_module_ops *p)
{
    if (p)
        VQP_format_cmd(MW_FORMAT_DELETE, u(&p), 0);
}

UW file_stream_id() { return static_cast<UW>(app_stream_ids[APP_STREAM_FILE]); }

int open_impl(UW ctx_type, const char *name, UW fmt_id, fmt_media_ctx **out, UW arg)
{
    static const char *const fn = "app_format_open_media_context_impl";
    const fmt_module_ops *p_fmt = create_instance(fmt_id);
    if (!p_fmt) {
        log_printf(FMT "<%s> VQP_format_cmd(MW_FORMAT_CREATE, fmt_id, (u32)&p_fmt) failed", fn);
        return -1;
    }
    fmt_ctx *ctx = nullptr;
    if (VQP_format_cmd(MW_FORMAT_GET_CONTEXT, 0, u(&ctx)) != 0 || !ctx) {
        log_printf(FMT "<%s> VQP_format_cmd(MW_FORMAT_GET_CONTEXT, 0, (u32)&p_ctx) failed", fn);
        delete_instance(p_fmt);
        return -1;
    }
    const stream_io_ops *strio = nullptr;
    if (app_stream_create(APP_STREAM_FILE, u(&strio)) != 0 || !strio) {
        log_printf(FMT "<%s> VQP_stream_cmd(MW_STREAM_CREATE, strio_id, (u32)&p_strio) failed", fn);
        VQP_format_cmd(MW_FORMAT_REL_CONTEXT, 0, u(ctx));
        delete_instance(p_fmt);
        return -1;
    }
    fmt_create_rec rec{};
    memcpy(rec.name, name, strlen(name) + 1);   // checked to fit by the caller
    rec.p_fmt = p_fmt;
    rec.ctx = ctx;
    rec.strio[0] = rec.strio[1] = strio;
    rec.reparse = arg;
    fmt_media_ctx *m = nullptr;
    const int r = VQP_format_cmd(cmds_of(ctx_type).create, u(&m), u(&rec));
    app_stream_delete(u(&strio));
    // The format context is only the open's go-between: it goes back whether the open worked or
    // not, so that every open does not keep one of the manager's few contexts.
    VQP_format_cmd(MW_FORMAT_REL_CONTEXT, 0, u(ctx));
    delete_instance(p_fmt);
    if (r == 0 && out)
        *out = m;
    return r;
}

// Reads a range of a file (the EXIF getters' strings lie in the file at the demuxer's offsets).
int read_range(const char *name, UW off, void *buf, UW n)
{
    ff_file *f = ff_fopen(name, "r");
    if (!f)
        return -1;
    const bool ok = ff_fseek(f, off, 0) >= 0 && ff_fread(buf, 1, n, f) == n;
    ff_fclose(f);
    return ok ? 0 : -1;
}

// An instance of the demuxer in a slot that says it can read the file; NULL (with the getter's
// message, "<getter> <what> cannot handle this file.") when it is missing or refuses.
const fmt_module_ops *reading_instance(int slot, const char *name, const char *fn, const char *what)
{
    const INT id = app_format_demux_ids[slot];
    const fmt_module_ops *p = id >= 0 ? create_instance(static_cast<UW>(id)) : nullptr;
    if (!p || !name || p->func(nullptr, MW_FMT_PROBE, u(name)) < 0) {
        log_printf(FMT "<%s> %s cannot handle this file.", fn, what);
        delete_instance(p);
        return nullptr;
    }
    return p;
}

// The EXIF getters' common steps: the EXIF demuxer must take the file; its image context is
// opened, `take` copies the wanted pair out of it, and the context is released.
template <typename T>
int exif_get(const char *fn, const char *name, T take)
{
    const fmt_module_ops *p = reading_instance(APP_FMT_DEMUX_EXIF, name, fn, "exifdemux");
    if (!p)
        return -1;
    fmt_media_ctx *m = nullptr;
    int r = app_format_open_image_context(name, &m, 0);
    if (r == 0 && m)
        r = take(exif_info_of(m));
    else
        r = -1;
    if (r < 0)
        log_printf(FMT "<%s> Media is not valid", fn);
    if (m)
        app_format_close_media_context(m);
    delete_instance(p);
    return r < 0 ? -1 : 0;
}

// A text field of the file (Make or Model) into the getter's own buffer.
int exif_text(const char *fn, const char *name, char (&buf)[128], bool model, const char **out, UW *len)
{
    if (out)
        *out = nullptr;
    if (len)
        *len = 0;
    return exif_get(fn, name, [&](const exif_image_info *im) {
        const UW count = model ? im->model_count : im->make_count, off = model ? im->model_offset : im->make_offset;
        if (!count || count >= sizeof buf || read_range(name, off, buf, count) != 0)
            return -1;
        buf[count] = 0;
        if (out)
            *out = buf;
        if (len)
            *len = static_cast<UW>(strlen(buf));
        return 0;
    });
}

}  // namespace

// --- registration and lookup -------------------------------------------------------------------
extern "C" void app_format_reset(void)
{
    for (INT &i : app_format_mux_ids)
        i = -1;
    for (INT &i : app_format_demux_ids)
        i = -1;
    for (INT &i : app_format_edit_ids)
        i = -1;
    still_format = 0;
}

extern "C" int app_format_register_record_muxers(void)
{
    const struct {
        int slot;
        const fmt_module_ops *ops;
    } muxers[] = {{APP_FMT_MUX_DUMMY, &fmt_dummymux_ops}, {APP_FMT_MUX_MP4, &fmt_mp4mux_ops},
                  {APP_FMT_MUX_MOV, &fmt_movmux_ops},     {APP_FMT_MUX_3GP, &fmt_3gpmux_ops},
                  {APP_FMT_MUX_CUSTOM, &fmt_custommux_ops}, {APP_FMT_MUX_AVI, &fmt_avimux_ops},
                  {APP_FMT_MUX_PREREC, &fmt_precmux_ops}, {APP_FMT_MUX_SOUND, &fmt_soundmux_ops}};
    int r = 0;
    for (const auto &m : muxers)
        r = register_into(&app_format_mux_ids[m.slot], m.ops);
    return r;
}

extern "C" int app_format_cache_init(void) { return VQP_format_cmd(MW_FORMAT_CACHE_INIT, 0, 0); }

extern "C" int app_format_register_exif_muxer(void)
{
    return register_into(&app_format_mux_ids[APP_FMT_MUX_EXIF], &fmt_exifmux_ops);
}

extern "C" int app_format_register_demuxers(void)
{
    register_into(&app_format_demux_ids[APP_FMT_DEMUX_ISO], &fmt_isodemux_ops);
    register_into(&app_format_demux_ids[APP_FMT_DEMUX_EXIF], &fmt_exifdemux_ops);
    return register_into(&app_format_demux_ids[APP_FMT_DEMUX_AVI], &fmt_avidemux_ops);
}

extern "C" int app_format_register_editors(void)
{
    register_into(&app_format_edit_ids[APP_FMT_EDIT_ISO], &fmt_isoedit_ops);
    return register_into(&app_format_edit_ids[APP_FMT_EDIT_EXIF], &fmt_exifedit_ops);
}

extern "C" int app_format_get_mux_id(UW slot)
{
    if (slot >= APP_FMT_MUX_SLOTS) {
        log_printf(FMT "<app_format_get_mux_id> No such format!");
        return -1;
    }
    const INT id = app_format_mux_ids[slot];
    if (id < 0)
        log_printf_color(COLOR_RED, FMT "Muxer %d was not registered successfully! Please check menuconfig",
                         static_cast<int>(slot));
    return id;
}

extern "C" int app_format_get_mw_mux_id(UW code)
{
    const int slot = mux_slot_of(code);
    int id = -1;
    if (slot == -1)
        log_printf(FMT "<app_format_get_mw_mux_id> No such format!");
    else if (slot >= 0)
        id = app_format_get_mux_id(static_cast<UW>(slot));
    if (id < 0)
        log_printf_color(COLOR_RED, FMT "Muxer %d was not defined!", static_cast<int>(code));
    return id;
}

extern "C" int app_format_get_demux_id(UW slot)
{
    if (slot >= APP_FMT_DEMUX_SLOTS) {
        log_printf(FMT "<app_format_get_demux_id> No such format!");
        return -1;
    }
    const INT id = app_format_demux_ids[slot];
    if (id < 0)
        log_printf_color(COLOR_RED, FMT "Demuxer %d was not registered successfully! Please check menuconfig",
                         static_cast<int>(slot));
    return id;
}

extern "C" int app_format_get_edit_id(UW slot) { return slot < APP_FMT_EDIT_SLOTS ? app_format_edit_ids[slot] : -1; }

extern "C" int app_format_get_demux_info(const char *name, UW *module, UW *media_type)
{
    UW id = 0;
    int type = 0;
    const UW rec[2] = {u(&id), u(&type)};
    const int r = name ? VQP_format_cmd(MW_FORMAT_FIND_DEMUX, u(name), u(rec)) : -1;
    if (r == 0) {
        if (module)
            *module = id;
        if (media_type)
            *media_type = static_cast<UW>(type);
    }
    return r;
}

extern "C" int app_format_get_media_type(const char *name)
{
    int type = 0;
    if (!name || VQP_format_cmd(MW_FORMAT_PROBE, u(&type), u(name)) != 0)
        return -1;
    return type;
}

extern "C" void app_format_set_still_format(UW fmt) { still_format = fmt; }
extern "C" UW app_format_get_still_format(void) { return still_format; }
extern "C" int app_format_lib_set_jpeg(void)
{
    app_format_set_still_format(0);
    return 0;
}
// The application core's part of the module set-up: the still (EXIF) muxer; the record muxers,
// demuxers and editors are the car recorder's to register.
extern "C" int app_format_lib_setup(int) { return app_format_register_exif_muxer(); }

// --- media information and contexts --------------------------------------------------------------
extern "C" int app_format_get_media_info2(const char *name, UB info[APP_MEDIA_INFO_BYTES])
{
    ff_stat st{};
    const int e = name && info ? ff_fstat(name, &st) : -1;
    if (e != 0) {
        log_printf(FMT "<app_format_get_media_info2> %s does not exist!", name ? name : "");
        return e;
    }
    memset(info, 0, APP_MEDIA_INFO_BYTES);
    int type = 0;
    VQP_format_cmd(MW_FORMAT_PROBE, u(&type), u(name));
    memcpy(info, &type, 4);
    // A playlist's first clip: the playlists keep no clip names in this system.
    const char *file = type == APP_FILE_PLAYLIST ? "" : name;
    UW id = 0, mtype = 0;
    const int f = app_format_get_demux_info(file, &id, &mtype);
    if (f != 0) {
        log_printf(FMT "<app_format_get_media_info2> Can not find usable format.");
        return f;
    }
    const fmt_module_ops *p = create_instance(id);
    if (!p)
        return -1;
    const UW args[4] = {u(p), u(file), u(info), file_stream_id()};
    const int r = VQP_format_cmd(MW_FORMAT_GET_MEDIA_INFO, u(args), 0);
    delete_instance(p);
    return r;
}

extern "C" int app_format_open_media_context(UW ctx_type, const char *name, fmt_media_ctx **out, UW arg)
{
    static const char *const fn = "app_format_open_media_context";
    if (out)
        *out = nullptr;
    if (!name || strlen(name) >= sizeof(fmt_create_rec{}.name)) {
        log_printf(FMT "<%s> the file name does not fit a media context", fn);
        return -1;
    }
    app_format_get_media_type(name);
    UW id = 0, mtype = 0;
    if (app_format_get_demux_info(name, &id, &mtype) != 0) {
        log_printf(FMT "<%s> app_format_get_demux_info(filepath, &fmt_id, &fmt_type) failed", fn);
        return -1;
    }
    const int want = type_of_ctx(ctx_type);
    if (want < 0) {
        log_printf(FMT "<%s> Unknown type [%u]", fn, static_cast<unsigned>(ctx_type));
        return -1;
    }
    if (static_cast<int>(mtype) != want)
        return -1;
    return open_impl(ctx_type, name, id, out, arg);
}

extern "C" int app_format_open_movie_context(const char *name, fmt_media_ctx **out, UW arg)
{
    return app_format_open_media_context(APP_CTX_MOVIE, name, out, arg);
}
extern "C" int app_format_open_image_context(const char *name, fmt_media_ctx **out, UW arg)
{
    return app_format_open_media_context(APP_CTX_IMAGE, name, out, arg);
}
extern "C" int app_format_open_sound_context(const char *name, fmt_media_ctx **out, UW arg)
{
    return app_format_open_media_context(APP_CTX_SOUND, name, out, arg);
}

extern "C" int app_format_close_media_context(fmt_media_ctx *m)
{
    if (m && type_of_ctx(m->type) >= 0)
        VQP_format_cmd(cmds_of(m->type).release, u(m), FMT_CACHE_PARSED);
    return -1;
}

// The cached context of a file, parsed when it is not yet.
static int cached_context(UW ctx_type, const char *name, fmt_media_ctx **out, const char *fn, const char *what)
{
    if (out)
        *out = nullptr;
    if (app_format_get_media_type(name) != type_of_ctx(ctx_type)) {
        log_printf(FMT "<%s> %s", fn, what);
        return -1;
    }
    fmt_media_ctx *m = nullptr;
    if (VQP_format_cmd(cmds_of(ctx_type).get_cached, u(&m), u(name)) != 0 || !m)
        return -1;
    if (!m->parsed) {
        UW id = 0, mtype = 0;
        const fmt_module_ops *p = app_format_get_demux_info(name, &id, &mtype) == 0 ? create_instance(id) : nullptr;
        const UW args[4] = {u(p), u(m), file_stream_id(), file_stream_id()};
        const int r = p ? VQP_format_cmd(MW_FORMAT_READ_INFO, u(args), 0) : -1;
        delete_instance(p);
        if (r != 0)
            return -1;
    }
    if (out)
        *out = m;
    return 0;
}

extern "C" int app_format_get_movie_context(const char *name, fmt_media_ctx **out)
{
    return cached_context(APP_CTX_MOVIE, name, out, "app_format_get_movie_context", "Not movie file");
}
extern "C" int app_format_get_movie_context2(const char *name, const char *name2, fmt_media_ctx **out)
{
    if (out)
        *out = nullptr;
    fmt_media_ctx *m = nullptr, *second = nullptr;
    if (app_format_get_movie_context(name, &m) != 0 || !name2)
        return -1;
    memcpy(&second, fmt_mc_at(m, FMT_MV_SUB), sizeof second);
    if (second && strcmp(second->name, name2) == 0) {   // linked already
        if (out)
            *out = m;
        return 0;
    }
    if (app_format_get_movie_context(name2, &second) != 0)
        return -1;
    if (VQP_format_cmd(MW_FORMAT_LINK_MOVIE_CTX, u(m), u(second)) != 0) {
        log_printf(FMT "<app_format_get_movie_context2> %s cannot be linked to %s", name2, name);
        return -1;
    }
    if (out)
        *out = m;
    return 0;
}
extern "C" int app_format_get_image_context(const char *name, fmt_media_ctx **out)
{
    return cached_context(APP_CTX_IMAGE, name, out, "app_format_get_image_context", "Not image file");
}
extern "C" int app_format_get_sound_context(const char *name, fmt_media_ctx **out)
{
    return cached_context(APP_CTX_SOUND, name, out, "app_format_get_sound_context", "Not audio file");
}

// --- maker notes and EXIF fields ------------------------------------------------------------------
extern "C" int app_video_set_makernote_info(UW a, UW b, const void *p, UW fmt)
{
    const INT id = makernote_muxer(fmt);
    if (id == -2) {
        log_printf(FMT "<app_video_set_makernote_info> unknown format!!!");
        return -1;
    }
    const UW rec[3] = {a, b, u(p)};
    return id < 0 ? -1 : VQP_format_cmd(ISOMUX_CMD_ADD_UDTA, static_cast<UW>(id), u(rec));
}

extern "C" int app_format_disable_makernote_info(UW arg, UW fmt)
{
    const INT id = makernote_muxer(fmt);
    if (id == -2) {
        log_printf(FMT "<app_format_disable_makernote_info> unknown format!!!");
        return -1;
    }
    return id < 0 ? -1 : VQP_format_cmd(ISOMUX_CMD_DEL_UDTA, static_cast<UW>(id), arg);
}

extern "C" int app_format_get_makernote_info(const char *name, UW index, const UB **p, UW *size, UW fmt)
{
    static const char *const fn = "app_format_get_makernote_info";
    // The maker note is copied out of the file into this buffer (the context keeps its place).
    static UB buf[1024];
    if (p)
        *p = nullptr;
    if (size)
        *size = 0;
    const int slot = fmt == APP_REC_FMT_MOV || fmt == APP_REC_FMT_MP4 ? APP_FMT_DEMUX_ISO
                     : fmt == APP_REC_FMT_AVI                          ? APP_FMT_DEMUX_AVI
                                                                       : -1;
    if (slot < 0) {
        log_printf(FMT "<%s> unknown format!!!", fn);
        return -1;
    }
    const fmt_module_ops *inst = reading_instance(slot, name, fn, "isodemux");
    if (!inst)
        return -1;
    // The box type whose place the parse records; its answer carries nothing.
    inst->func(nullptr, ISODEMUX_CMD_UDTA_TAG, index);
    fmt_media_ctx *m = nullptr;
    if (app_format_open_movie_context(name, &m, 1) != 0 || !m) {
        log_printf(FMT "<%s> Media is not valid", fn);
        delete_instance(inst);
        return -1;
    }
    // Only the ISO demuxer records a user box; the AVI demuxer's context holds none.
    const UW pos = slot == APP_FMT_DEMUX_ISO ? fmt_mc_u32(m, ISODEMUX_MV_UTAG_POS) : 0;
    const UW n = slot == APP_FMT_DEMUX_ISO ? fmt_mc_u32(m, ISODEMUX_MV_UTAG_SIZE) : 0;
    int r = -1;
    if (pos && n && n <= sizeof buf && read_range(name, pos, buf, n) == 0) {
        if (p)
            *p = buf;
        if (size)
            *size = n;
        r = 0;
    } else {
        log_printf(FMT "<%s> Cannot found makernote %d", fn, static_cast<int>(index));
    }
    app_format_close_media_context(m);
    delete_instance(inst);
    return r;
}

extern "C" int app_format_get_exif_make(const char *name, const char **p, UW *len)
{
    static char buf[128];
    return exif_text("app_format_get_exif_make", name, buf, false, p, len);
}

extern "C" int app_format_get_exif_model(const char *name, const char **p, UW *len)
{
    static char buf[128];
    return exif_text("app_format_get_exif_model", name, buf, true, p, len);
}

extern "C" int app_format_get_exif_datetime(const char *name, const char **p, UW *len)
{
    static char buf[20];
    if (p)
        *p = nullptr;
    if (len)
        *len = 0;
    return exif_get("app_format_get_exif_datetime", name, [&](const exif_image_info *im) {
        memcpy(buf, im->date_text, sizeof buf);
        buf[sizeof buf - 1] = 0;
        if (!buf[0])
            return -1;
        if (p)
            *p = buf;
        if (len)
            *len = static_cast<UW>(strlen(buf));
        return 0;
    });
}

extern "C" int app_format_get_exif_datetime_original_digitized(const char *name, const char **orig, UW *orig_size,
                                                               const char **digit, UW *digit_size)
{
    if (orig)
        *orig = nullptr;
    if (orig_size)
        *orig_size = 0;
    if (digit)
        *digit = nullptr;
    if (digit_size)
        *digit_size = 0;
    static char texts[2][20];
    return exif_get("app_format_get_exif_datetime_original_digitized", name, [&](const exif_image_info *im) {
        if (im->date_tag[EXIF_DATE_ORIGINAL] != 0x9003 || im->date_tag[EXIF_DATE_DIGITIZED] != 0x9004)
            return -1;
        memcpy(texts, im->date_entry, sizeof texts);
        if (orig)
            *orig = texts[EXIF_DATE_ORIGINAL];
        if (orig_size)
            *orig_size = sizeof texts[0];
        if (digit)
            *digit = texts[EXIF_DATE_DIGITIZED];
        if (digit_size)
            *digit_size = sizeof texts[1];
        return 0;
    });
}

extern "C" int app_format_get_exif_makernote_info(const char *name, const UB **p, UW *size)
{
    static const char *const fn = "app_format_get_exif_makernote_info";
    static UB buf[512];
    if (p)
        *p = nullptr;
    if (size)
        *size = 0;
    UW id = 0, mtype = 0;
    if (app_format_get_demux_info(name, &id, &mtype) != 0) {
        log_printf(FMT "<%s>. get_demux_info failed.", fn);
        return -1;
    }
    if (mtype != APP_FILE_IMAGE) {
        log_printf(FMT "<%s>. Not image.", fn);
        return -1;
    }
    const fmt_module_ops *inst = create_instance(id);
    if (!inst) {
        log_printf(FMT "<%s>. Format create failed.", fn);
        return -1;
    }
    fmt_media_ctx *m = nullptr;
    int r = app_format_open_image_context(name, &m, 0);
    if (r == 0 && m) {
        const exif_image_info *im = exif_info_of(m);
        const UW n = im->maker_caller_len;
        r = n && n <= sizeof buf && read_range(name, im->makernote_pos, buf, n) == 0 ? 0 : -1;
        if (r == 0) {
            if (p)
                *p = buf;
            if (size)
                *size = n;
        }
    } else {
        r = -1;
    }
    if (r < 0)
        log_printf(FMT "<%s>. Media is not valid", fn);
    if (m)
        app_format_close_media_context(m);
    delete_instance(inst);
    return r;
}

extern "C" int app_format_get_exif_dvcsetdesc_info(const char *name, const UB **p, UW *size)
{
    static UB buf[1024];
    if (p)
        *p = nullptr;
    if (size)
        *size = 0;
    return exif_get("app_format_get_exif_dvcsetdesc_info", name, [&](const exif_image_info *im) {
        // The context keeps the entry's place in the file; its bytes are copied out of it.
        const UW n = im->info.device_setting_len;
        if (!n || !im->device_setting_pos || n > sizeof buf || read_range(name, im->device_setting_pos, buf, n) != 0)
            return -1;
        if (p)
            *p = buf;
        if (size)
            *size = n;
        return 0;
    });
}

// --- muxer and demuxer parameters -------------------------------------------------------------------
extern "C" int app_format_set_cluster_insert(UW mux_id, UW value)
{
    if (value > 1) {
        log_printf("[RiviZoz - Format]: <app_format_set_cluster_insert> invalid setting value...");
        return -1;
    }
    log_printf(FMT "<app_format_set_cluster_insert> Set fmt_mux_id %d cluster_insert = %d", static_cast<int>(mux_id),
               static_cast<int>(value));
    return set_param(static_cast<INT>(mux_id), FMT_PARAM_CLUSTER_INSERT, value);
}

extern "C" int app_format_set_preallocated_file_sz(UW mux_id, UW size)
{
    log_printf(FMT "<app_format_set_preallocated_file_sz> Set fmt_mux_id %d preallocated file size = %u",
               static_cast<int>(mux_id), static_cast<unsigned>(size));
    return set_param(static_cast<INT>(mux_id), FMT_PARAM_PREALLOC_SIZE, size);
}

extern "C" int app_format_set_interleaving(UW mux_id, UW status)
{
    log_printf(FMT "<app_format_set_interleaving> Set fmt_mux_id %d interleaving status is  = %d", static_cast<int>(mux_id),
               static_cast<int>(status));
    return set_param(static_cast<INT>(mux_id), FMT_PARAM_INTERLEAVING, status);
}

extern "C" int app_format_set_iso_mux_param_2017(UW v)
{
    return mov_then_mp4([v](INT id) { return set_param(id, ISOMUX_PARAM_MISC_KIND, v); });
}
extern "C" int app_format_set_iso_mux_param_2010(UW v)
{
    return mov_then_mp4([v](INT id) { return set_param(id, ISOMUX_PARAM_TAPT, v); });
}
extern "C" int app_format_set_iso_mux_cmd_1212(UW v)
{
    return mov_then_mp4([v](INT id) { return id < 0 ? -1 : VQP_format_cmd(ISOMUX_CMD_VIDEO_CUT_MS, static_cast<UW>(id), v); });
}
extern "C" int app_format_set_iso_mux_itlc_mode(UW v)
{
    return set_param(mux(APP_FMT_MUX_MP4), ISOMUX_PARAM_FIELD_MODE, v) < 0 ? -1 : 0;
}
extern "C" int app_format_set_mov_param_2071(UW v, UW v2)
{
    if (set_param(mux(APP_FMT_MUX_MOV), ISOMUX_PARAM_TIMECODE, v) < 0)
        return -1;
    if (v == 1 && set_param(mux(APP_FMT_MUX_MOV), ISOMUX_PARAM_TIMECODE_START, v2) < 0)
        return -1;
    return 0;
}
extern "C" int app_format_set_iso_mux_cmd_1217(const void *p, UW v, UW fmt)
{
    const INT id = fmt == APP_REC_FMT_MP4 ? mux(APP_FMT_MUX_MP4) : fmt == APP_REC_FMT_MOV ? mux(APP_FMT_MUX_MOV) : -1;
    const UW rec[2] = {u(p), v};
    return id < 0 ? -1 : VQP_format_cmd(ISOMUX_CMD_TAG_OFF, static_cast<UW>(id), u(rec));
}
extern "C" int app_format_set_avi_param_2042(UW v)
{
    const int a = set_param(mux(APP_FMT_MUX_AVI), AVIMUX_PARAM_EXT_MB, v);
    const int b = set_param(app_format_edit_ids[2], AVIMUX_PARAM_EXT_MB, v);
    return a < 0 || b < 0 ? -1 : 0;
}
extern "C" int app_format_set_mux3_param_2030(UW v) { return set_param(mux(3), FMT_PARAM_2030, v); }
extern "C" int app_format_set_mux6_param_2014(UW v) { return set_param(mux(6), FMT_PARAM_2014, v) < 0 ? -1 : 0; }
extern "C" int app_format_set_mux13_param_2063(UW v) { return set_param(mux(13), FMT_PARAM_2063, v); }
extern "C" int app_format_set_dummy_mux_param_2062(UW v) { return set_param(mux(APP_FMT_MUX_DUMMY), FMT_PARAM_2062, v); }
extern "C" int app_format_set_param_2073(UW module, UW v) { return set_param(static_cast<INT>(module), ISOMUX_PARAM_HEADER_AT_OPEN, v); }
extern "C" int app_format_set_iso_demux_param_2020(UW v)
{
    return set_param(app_format_demux_ids[APP_FMT_DEMUX_ISO], ISODEMUX_PARAM_WIDE_1440, v);
}
extern "C" int app_format_set_iso_demux_param_2021(UW v)
{
    return set_param(app_format_demux_ids[APP_FMT_DEMUX_ISO], ISODEMUX_PARAM_THM_FRAME, v);
}
extern "C" int app_format_set_exif_demux_params(UW first, UW second)
{
    const INT id = app_format_demux_ids[APP_FMT_DEMUX_EXIF];
    if (set_param(id, EXIFDEMUX_CHUNK, first) < 0 || set_param(id, EXIFDEMUX_SLICE_EXP, second) < 0)
        return -1;
    return 0;
}
extern "C" int app_format_iso_demux_cmd_121b(UW v)
{
    const INT id = app_format_demux_ids[APP_FMT_DEMUX_ISO];
    return id < 0 ? -1 : VQP_format_cmd(MW_FMT_SET_ISO_UDTA_INFO_PARAM, static_cast<UW>(id), v);
}

static int exif_mux_cmd(UW cmd, const UW *rec)
{
    const INT id = mux(APP_FMT_MUX_EXIF);
    return id < 0 ? -1 : VQP_format_cmd(cmd, static_cast<UW>(id), u(rec));
}
extern "C" int app_format_exif_mux_cmd_1221(UW a, UW b, UW c, UW d)
{
    const UW rec[4] = {a, b, c, d};
    return exif_mux_cmd(EXIFMUX_SET_TAG, rec);
}
extern "C" int app_format_exif_mux_cmd_1222(const void *p, UW a, UW b, UW c)
{
    const UW rec[4] = {u(p), a, b, c};
    return exif_mux_cmd(EXIFMUX_SET_TAG_IFD1, rec);
}
extern "C" int app_format_exif_mux_cmd_1223(const void *p)
{
    const UW rec[1] = {u(p)};
    return exif_mux_cmd(EXIFMUX_DISABLE_TAG, rec);
}
extern "C" int app_format_exif_mux_cmd_1224(const void *p)
{
    const UW rec[1] = {u(p)};
    return exif_mux_cmd(EXIFMUX_DISABLE_TAG_IFD1, rec);
}
extern "C" int app_format_exif_mux_cmd_122a(const void *p, UW v)
{
    const UW rec[2] = {u(p), v};
    return exif_mux_cmd(EXIFMUX_DISABLE_MP_TAG, rec);
}
extern "C" int app_format_cmd_1216(UW a, UW b) { return VQP_format_cmd(FMT_CMD_1216, a, b); }
extern "C" int app_format_cmd_1205(UW a, UW b) { return VQP_format_cmd(FMT_CMD_1205, a, b); }
extern "C" int app_format_cmd_110c(UW v) { return VQP_format_cmd(MW_FORMAT_FLUSH_CACHE, 0, v); }

// --- thumbnails ------------------------------------------------------------------------------------
namespace {

// Whether a movie carries its thumbnail, and every further part of a split clip opens.
bool movie_thumbnail_ready(const char *name, UW demux_id)
{
    fmt_media_ctx *m = nullptr;
    if (app_format_open_movie_context(name, &m, 0) != 0 || !m)
        return false;
    const bool iso = static_cast<INT>(demux_id) == app_format_demux_ids[APP_FMT_DEMUX_ISO];
    bool ok = iso ? fmt_mc_u32(m, ISODEMUX_MV_THM_POS) && fmt_mc_u32(m, ISODEMUX_MV_THM_LEN)
                  : fmt_mc_u32(m, FMT_MV_AVI_THM_POS) && fmt_mc_u32(m, FMT_MV_AVI_THM_SIZE);
    const int parts = ok ? app_dmf_get_segment_num(DCF_RTYPE_VIDEO, u(name)) : 0;
    for (int i = 1; ok && i < parts; i++) {
        // the DCF management writes names of up to 128 bytes; a part's must fit a context's 64
        char part[128] = "";
        fmt_media_ctx *pm = nullptr;
        ok = app_dmf_get_split_file(DCF_RTYPE_VIDEO, static_cast<UW>(i), u(part), u(name), 0) >= 0 &&
             strlen(part) < 64 && app_format_open_movie_context(part, &pm, 0) == 0 && pm;
        if (pm)
            app_format_close_media_context(pm);
    }
    app_format_close_media_context(m);
    return ok;
}

}  // namespace

extern "C" int app_format_get_thumbnail(const char *name, UW a, UW b)
{
    static const char *const fn = "app_format_get_thumbnail";
    streamer_thumb_req req{};
    if (!name || strlen(name) >= sizeof req.name) {
        log_printf("[%s] open file context fail\n", fn);
        return -1;
    }
    // A playlist's first clip: the playlists keep no clip names in this system.
    const char *file = app_format_get_media_type(name) == APP_FILE_PLAYLIST ? "" : name;
    UW id = 0, mtype = 0;
    int kind = -1;
    if (app_format_get_demux_info(file, &id, &mtype) == 0) {
        if (mtype == APP_FILE_MOVIE && movie_thumbnail_ready(file, id)) {
            kind = 1;
        } else if (mtype == APP_FILE_IMAGE) {
            fmt_media_ctx *m = nullptr;
            if (app_format_open_image_context(file, &m, 0) == 0 && m)
                kind = 2;
            if (m)
                app_format_close_media_context(m);
        }
    }
    if (kind < 0) {
        log_printf("[%s] open file context fail\n", fn);
        return -1;
    }
    // The streamer reads the file through the file back-end itself; the caller's two words are
    // the movie's time in ms and the image demuxer's option word.
    strcpy(req.name, file);
    req.demux_id = id;
    req.media = kind == 1 ? STREAMER_THUMB_MOVIE : STREAMER_THUMB_STILL;
    req.time_ms = a;
    req.option = b;
    UW start = 0, size = 0;
    if (streamer_thumb_request(&req, &start, &size) != 0) {
        log_printf(FMT "<%s> the thumbnail streamer took no picture of %s", fn, file);
        return -1;
    }
    return kind;
}
