// The ISO edit module: a format module of the editor kind. Each process call carries one whole
// edit request in a block of 32-bit words; the module makes the request's stream, hands the
// shared state to the file operation, and deletes the stream again. It writes the two in-place
// updates itself: the embedded thumbnail and the maker text, each strictly inside the area the
// muxer reserved for it, so nothing else in the movie file can change.
#include "mw/isoedit.h"

#include <string.h>

#include "core/heap.h"
#include "core/print.h"
#include "dsp/iavobj.h"
#include "isoedit_ops.h"
#include "isomux_recover.h"
#include "mw/byteop.h"
#include "mw/format_api.h"
#include "mw/isodemux.h"
#include "mw/membyteop.h"
#include "mwsys/msgmgr.h"

namespace {

constexpr UINT pm = 8;
constexpr UW INSTANCE_BYTES = 648;

struct isoedit_module {
    UB inited, max_instances, index_module_id, silent_ready;
    UB *instances;
    UW silent_size;
    const UB *silent_addr;
    const stream_io_ops *stream;
    const stream_io_ops *merge_stream;   // an open merge to a new file writes on it until its close
    bool profile_read, profile_write;   // I/O profiling switched on (process 0x23)
};
isoedit_module mod = {0, 1, 0, 0, nullptr, 0, nullptr, nullptr, nullptr, false, false};

template <typename T> T *ptr(UW v) { return reinterpret_cast<T *>(static_cast<uintptr_t>(v)); }
UW word(const void *p) { return UW(reinterpret_cast<uintptr_t>(p)); }
// A 64-bit mark in two parameter words, low word first as it lies in memory.
uint64_t mark(const UW *p, int i) { return uint64_t(p[i]) | uint64_t(p[i + 1]) << 32; }

int say(const char *text)
{
    log_printf_module(pm, 1, COLOR_NONE, "%s", text);
    return -1;
}

int init()
{
    VP p = nullptr;
    const UW bytes = UW(mod.max_instances) * INSTANCE_BYTES;
    if (pget_mpl(mpl_get_id(MPL_IDX_CACHED), bytes, &p) != E_OK || !p) {
        log_printf_module(pm, 1, COLOR_NONE, "FMT: allocate isoedit fmt contex fail");
        mw_msgmgr_post(MW_FMT_ERR_MEMORY, 0, 0);
        return -1;
    }
    memset(p, 0, bytes);
    mod.instances = static_cast<UB *>(p);
    mod.inited = 1;
    return 0;
}
int nothing() { return 0; }
int no_param(fmt_ctx *, uint32_t, uint32_t) { return mw_msgmgr_post(MW_FMT_ERR_UNSUPPORTED, 0, 0), 0; }
int no_get(fmt_ctx *, uint32_t, uint32_t *) { return mw_msgmgr_post(MW_FMT_ERR_UNSUPPORTED, 0, 0), 0; }
int no_ctx(fmt_ctx *) { return 0; }

// The state a file operation shares, with the request's stream.
isoedit_env env_of(UW stream_type2 = 0)
{
    isoedit_env e{};
    e.index_module_id = mod.index_module_id;
    e.stream = mod.stream;
    e.stream_type2 = stream_type2;
    e.silent_ready = mod.silent_ready, e.silent_size = mod.silent_size, e.silent_addr = mod.silent_addr;
    e.max_instances = mod.max_instances, e.instances = mod.instances;
    return e;
}
void keep(const isoedit_env &e)
{
    mod.silent_ready = e.silent_ready, mod.silent_size = e.silent_size, mod.silent_addr = e.silent_addr;
}

// The request's stream, made from the stream type and deleted at the end of the request.
struct request_stream {
    bool ok;
    explicit request_stream(UW type) : ok(VQP_stream_cmd(MW_STREAM_CREATE, type, word(&mod.stream)) == 0 && mod.stream)
    {
        if (!ok) log_printf_module(pm, 1, COLOR_NONE, "fmt_isoedit_process(): no stream of type %u", unsigned(type));
    }
    ~request_stream()
    {
        if (mod.stream) VQP_stream_cmd(MW_STREAM_DELETE, word(&mod.stream), 0);
        mod.stream = nullptr;
    }
};

// One file opened on the request's stream; closed whatever happens.
struct file {
    stream_handle *h = nullptr;
    bool open = false;
    int start(const char *name, const char *mode)
    {
        if (VQP_stream_cmd(MW_STREAM_ALLOC_HANDLE, 0, word(&h)) < 0 || !h) return h = nullptr, -1;
        open = mod.stream->open(h, name, mode) >= 0;
        return open ? 0 : -1;
    }
    ~file()
    {
        if (open) mod.stream->close(h);
        if (h) VQP_stream_cmd(MW_STREAM_FREE_HANDLE, 0, word(h));
    }
};

// The reserved areas of a movie file, as its parse finds them: the thumbnail box's payload and
// the maker area. Both 0 when the file has none or cannot be read.
struct areas {
    UW thm_pos, thm_size, maker_pos, maker_size;
};
bool areas_of(const char *name, areas *a)
{
    fmt_media_ctx *m = fmt_create_on_streams(FMT_MEDIA_MOVIE, name, mod.stream, mod.stream, 1);
    if (!m) return false;
    *a = areas{fmt_mc_u32(m, ISODEMUX_MV_THM_POS), fmt_mc_u32(m, ISODEMUX_MV_THM_SIZE),
               fmt_mc_u32(m, ISODEMUX_MV_UTAG_POS), fmt_mc_u32(m, ISODEMUX_MV_UTAG_SIZE)};
    fmt_delete_on_streams(m);
    return true;
}

bool put_zeros(stream_handle *h, UW n) { return n == 0 || fmt_put_zeros(mod.stream, h, n) == int(n); }

// The thumbnail payload's head: the extension with its dot, zero-padded to 8 bytes, and the size.
bool put_thm_head(stream_handle *h, const char *ext, UW size)
{
    UB head[12] = {};
    for (int i = 0; i < 8 && ext && ext[i]; i++) head[i] = UB(ext[i]);
    head[8] = UB(size >> 24), head[9] = UB(size >> 16), head[10] = UB(size >> 8), head[11] = UB(size);
    return mod.stream->write(h, sizeof head, head) == int(sizeof head);
}

// Mode 2: the thumbnail from a JPEG file. The JPEG is only read.
int update_thm_in_file(const char *movie, const char *jpeg)
{
    constexpr char fn[] = "edtmgr_iso_update_thm_in_file()";
    areas a{};
    if (!movie || !jpeg || !areas_of(movie, &a) || a.thm_size == 0) {
        log_printf_module(pm, 1, COLOR_NONE, "%s: Opening file %s failed", fn, movie ? movie : "");
        return -1;
    }
    file src;
    if (src.start(jpeg, "r") < 0) {
        log_printf_module(pm, 1, COLOR_NONE, "%s: Opening file %s failed", fn, jpeg);
        return -1;
    }
    const int64_t len = mod.stream->getlen(src.h);
    const UW R = a.thm_size + 8;
    if (len < 0 || uint64_t(len) + 20 > R) {
        log_printf_module(pm, 1, COLOR_NONE, "%s: thm size %d is larger than reserved size %d!", fn, int(len), int(R));
        return -1;
    }
    const UW S = UW(len);
    UW piece = (S + 2048) & ~2047u;
    if (piece > 131072) piece = 131072;
    VP buf = nullptr;
    while (pget_mpl(mpl_get_id(MPL_IDX_CACHED), piece, &buf) != E_OK || !buf) {
        buf = nullptr;
        piece /= 2;
        if (piece < 2048) {
            log_printf_module(pm, 1, COLOR_NONE, "%s: insufficient IAV buffer %u", fn, unsigned(piece * 2));
            return -1;
        }
    }
    struct release {
        VP p;
        ~release() { rel_mpl(mpl_get_id(MPL_IDX_CACHED), p); }
    } hold{buf};
    file dst;
    if (dst.start(movie, "r+") < 0) {
        log_printf_module(pm, 1, COLOR_NONE, "%s: Opening file %s failed", fn, movie);
        return -1;
    }
    bool ok = mod.stream->seek(dst.h, a.thm_pos, 0) >= 0 && put_thm_head(dst.h, fmt_get_file_ext(jpeg) ? strrchr(jpeg, '.') : "", S);
    for (UW done = 0; ok && done < S;) {
        const UW n = S - done < piece ? S - done : piece;
        ok = mod.stream->read(src.h, n, buf) == int(n) && mod.stream->write(dst.h, n, buf) == int(n);
        done += n;
    }
    ok = ok && put_zeros(dst.h, R - S - 20);
    if (!ok) return say("edtmgr_iso_update_thm_in_file(): file operation failed");
    return 0;
}

// Mode 1: the thumbnail is the encoder's next JPEG, still in its bit-stream object (the first
// unconsumed descriptor for `which` 1, the second for 2). The bytes are copied out of the ring,
// wrapping at its end; the object itself is left as it was.
int update_thumbnail(const char *movie, UW obj, UW which)
{
    constexpr char fn[] = "edtmgr_iso_update_thumbnail()";
    areas a{};
    if (!movie || !areas_of(movie, &a) || a.thm_size == 0) {
        log_printf_module(pm, 1, COLOR_NONE, "%s: Opening file %s failed", fn, movie ? movie : "");
        return -1;
    }
    bits_info_t d{};
    UW ring[6] = {};
    // The peek answers the descriptor slot's address, -1 for an object that holds none.
    if (iavobj_peek_frame_desc(obj, which, &d) == -1 || iavobj_bits_buf_info(obj, ring) < 0 || !ring[0])
        return say("edtmgr_iso_update_thumbnail(): file operation failed");
    const UW S = d.pic_size & 0xffffffu, R = a.thm_size + 8;
    UB *start = ptr<UB>(ring[1]), *end = ptr<UB>(ring[2]) + 1, *at = ptr<UB>(d.start_addr);
    // A descriptor with no picture (consumed, an end mark) or one pointing outside the ring has
    // nothing to copy.
    if (S == 0 || S > ring[0] || at < start || at >= end) return say("edtmgr_iso_update_thumbnail(): file operation failed");
    if (S + 20 > R) {
        log_printf_module(pm, 1, COLOR_NONE, "%s: thm size %d is larger than reserved size %d!", fn, int(S), int(R));
        return -1;
    }
    file f;
    if (f.start(movie, "r+") < 0) {
        log_printf_module(pm, 1, COLOR_NONE, "%s: Opening file %s failed", fn, movie);
        return -1;
    }
    if (mod.stream->seek(f.h, a.thm_pos, 0) < 0 || !put_thm_head(f.h, ".JPG", S))
        return say("edtmgr_iso_update_thumbnail(): file operation failed");
    if (fmt_write_stream(mod.stream, f.h, S, at, start, end) < 0)
        return say("edtmgr_iso_update_thumbnail(): fmt_write_stream() failed.");
    if (!put_zeros(f.h, R - S - 20)) return say("edtmgr_iso_update_thumbnail(): file operation failed");
    return 0;
}

// The maker text into its reserved area; what an older, longer text left there is cleared.
int add_maker_data(const char *movie, const char *text)
{
    constexpr char fn[] = "edtmgr_iso_add_maker_data()";
    areas a{};
    if (!movie || !text || !areas_of(movie, &a) || a.maker_size == 0) {
        log_printf_module(pm, 1, COLOR_NONE, "%s: Opening file %s failed", fn, movie ? movie : "");
        return -1;
    }
    const size_t n = strlen(text);
    if (n > a.maker_size) return say("edtmgr_iso_add_maker_data(): Maker data string too long!");
    file f;
    if (f.start(movie, "r+") < 0) {
        log_printf_module(pm, 1, COLOR_NONE, "%s: Opening file %s failed", fn, movie);
        return -1;
    }
    if (mod.stream->seek(f.h, a.maker_pos, 0) < 0 || mod.stream->write(f.h, UW(n), text) != int(n) ||
        !put_zeros(f.h, UW(a.maker_size - n))) {
        log_printf_module(14, 1, COLOR_NONE, "[MW] %s %u: error happens...", "edtmgr_iso_add_maker_data", unsigned(__LINE__));
        return -1;
    }
    return 0;
}

// MP4 and MOV movies, and "M4A" sound recordings (MP4 files with a sound track only), which the
// DCF editor's sound divide hands to this module.
bool ext_is_movie(const char *name)
{
    const char *dot = name ? strrchr(name, '.') : nullptr;
    return dot && (mw_stricmp(dot + 1, "MP4") == 0 || mw_stricmp(dot + 1, "MOV") == 0 || mw_stricmp(dot + 1, "M4A") == 0);
}

int func(fmt_ctx *ctx, uint32_t cmd, uint32_t arg)
{
    const UW *p = ptr<const UW>(arg);
    if (!ctx) {
        switch (cmd) {
        case MW_FMT_PROBE: return ext_is_movie(ptr<const char>(arg)) ? 1 : -1;
        case MW_FMT_GET_KIND: return FMT_KIND_EDITOR;
        case ISOEDIT_FUNC_CROP_SIZE:
            if (p) {
                request_stream s(p[1]);
                if (!s.ok) return -1;
                isoedit_env e = env_of();
                e.stream_type = p[1];
                return iso_crop_get_bssize(&e, p);
            }
            break;
        case ISOEDIT_FUNC_APPEND_UUID:
            if (p) {
                mod.index_module_id = UB(p[0]);
                request_stream s(p[1]);
                if (!s.ok) return -1;
                isoedit_env e = env_of(p[2]);
                e.stream_type = p[1];
                return iso_edit_append_uuid_data(&e, p);
            }
            break;
        default: break;
        }
    }
    log_printf_module(pm, 1, COLOR_NONE, "ISODEMUX fmt_isoedit_func() no such command 0x%x", unsigned(cmd));
    mw_msgmgr_post(MW_FMT_ERR_UNSUPPORTED, 0, 0);
    return -1;
}

int thumbnail(uint32_t cmd, const UW *p)
{
    switch (p[0]) {
    case 2: {
        request_stream s(p[2]);
        return s.ok ? update_thm_in_file(ptr<const char>(p[1]), ptr<const char>(p[4])) : -1;
    }
    case 1: {
        request_stream s(p[2]);
        return s.ok ? update_thumbnail(ptr<const char>(p[1]), p[3], cmd == ISOEDIT_THUMBNAIL ? 1 : 2) : -1;
    }
    default:
        log_printf_module(pm, 1, COLOR_NONE, "fmt_isoedit_process(): unknown thumbnail mode %u", unsigned(p[0]));
        return -1;
    }
}

int edit(uint32_t cmd, const UW *p, uint32_t arg)
{
    mod.index_module_id = UB(p[0]);
    request_stream s(p[1]);
    if (!s.ok) return -1;
    isoedit_env e = env_of();
    e.stream_type = p[1];
    int r = -1;
    switch (cmd) {
    case ISOEDIT_DIVIDE: r = iso_divide(&e, mark(p, 2), ptr<const char>(p[4]), ptr<const char>(p[5]), ptr<const char>(p[6])); break;
    case ISOEDIT_CROP:
    case ISOEDIT_CROP_MODE:
        r = iso_crop(&e, mark(p, 4), mark(p, 6), ptr<const char>(p[8]), ptr<const char>(p[9]),
                     cmd == ISOEDIT_CROP ? 0 : UB(arg), ptr<volatile const uint32_t>(p[10]), p[2]);
        break;
    case ISOEDIT_PARTIAL_DELETE:
        r = iso_partial_delete(&e, mark(p, 4), mark(p, 6), ptr<const char>(p[8]), ptr<const char>(p[9]));
        break;
    case ISOEDIT_MERGE: r = iso_merge(&e, ptr<const char>(p[2]), ptr<const char>(p[3]), ptr<const char>(p[4])); break;
    case ISOEDIT_RECOVER: {
        fmt_media_ctx *m = ptr<fmt_media_ctx>(p[3]);
        if (m && *fmt_mc_at(m, ISODEMUX_MV_MAKER) == 1) return say("ENABLE_MSMP4MUX undefined");
        r = fmt_isomux_recover(m, mod.stream, mod.index_module_id);
        break;
    }
    case ISOEDIT_MAKER_DATA: r = add_maker_data(ptr<const char>(p[2]), ptr<const char>(p[3])); break;
    default: break;
    }
    keep(e);
    return r;
}

// A merge to a new file lives across several requests in the module's one instance: the open
// names the index module and the stream types, and makes the stream that the output, and every
// segment's source, is opened on until the close (or a failed open) deletes it again.
int merge_new(const UW *p)
{
    isoedit_env e = env_of();
    bool made = false;
    if (p[0] == 1 && !mod.merge_stream) {   // with one open, the open is refused below
        if (VQP_stream_cmd(MW_STREAM_CREATE, p[3], word(&mod.merge_stream)) != 0 || !mod.merge_stream) {
            mod.merge_stream = nullptr;
            log_printf_module(pm, 1, COLOR_NONE, "fmt_isoedit_process(): no stream of type %u", unsigned(p[3]));
            return -1;
        }
        made = true;
        mod.index_module_id = UB(p[2]), e.index_module_id = UB(p[2]), e.stream_type = p[3], e.stream_type2 = p[4];
    }
    e.stream = mod.merge_stream;
    const int r = iso_merge_new(&e, p);
    keep(e);
    if (mod.merge_stream && (p[0] == 2 || (made && r < 0))) {   // a close always frees the instance
        VQP_stream_cmd(MW_STREAM_DELETE, word(&mod.merge_stream), 0);
        mod.merge_stream = nullptr;
    }
    return r;
}

int process(fmt_ctx *, uint32_t cmd, uint32_t param, uint32_t arg)
{
    const UW *p = ptr<const UW>(param);
    switch (cmd) {
    case ISOEDIT_THUMBNAIL:
    case ISOEDIT_THUMBNAIL_2: return p ? thumbnail(cmd, p) : -1;
    case ISOEDIT_MERGE_NEW: return p ? merge_new(p) : -1;
    case ISOEDIT_IO_PROFILE:
        // The paced-I/O counters of the writes (a parameter given) or the reads start again, and
        // the switch says whether the edits' copies are timed.
        if (p) {
            fmt_rate_ctrl_write_reset();
            mod.profile_write = arg != 0;
        } else {
            fmt_rate_ctrl_read_reset();
            mod.profile_read = arg != 0;
        }
        return 0;
    case ISOEDIT_DIVIDE:
    case ISOEDIT_CROP:
    case ISOEDIT_CROP_MODE:
    case ISOEDIT_PARTIAL_DELETE:
    case ISOEDIT_MERGE:
    case ISOEDIT_RECOVER:
    case ISOEDIT_MAKER_DATA: return p ? edit(cmd, p, arg) : -1;
    default: return say("fmt_isoedit_process: unknown function");
    }
}

}  // namespace

extern "C" const fmt_module_ops fmt_isoedit_ops = {init,    nothing, nothing, no_param, no_get,
                                                   func,    no_ctx,  no_ctx,  no_ctx,   process};
