// The EXIF editor module: the orientation and the maker data of a JPEG changed in place, and JPEG
// files merged into one MPO file. Each operation opens its files through image media contexts
// parsed by the EXIF demuxer's parser and releases everything before it returns.
#include <string.h>

#include "core/byteorder.h"
#include "core/heap.h"
#include "core/print.h"
#include "mwsys/msgmgr.h"
#include "mw/byteop.h"
#include "exif_tags.h"
#include "exifdemux_parse.h"
#include "exifmux_head.h"

namespace exif {

namespace {

// Changes JPEG files in place or joins several of them into one MPO file. edit_process picks the
// operation from the function number; the request's value field is then the address of a text, an
// orientation number or the address of a merge list. The in-place operations build a stream and an
// image context, let the parser find the file position and overwrite the bytes there, so the file
// keeps its length. merge first collects the facts of its inputs, then works out sizes and
// offsets, and after that opens the output. Streams and contexts live on the stack and are
// released on return, also after an error.
constexpr uint32_t COPY = 128u << 10;

// The stream commands take addresses as 32-bit arguments, so this cast relies on addresses that
// fit in 32 bits.
uint32_t u(const void *p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

// A stream of the request's back-end: its table and a handle.
struct stream {
    // Filled in by the create command through the address of this pointer. While it or the handle
    // is null, the destructor skips the matching release.
    const stream_io_ops *io = nullptr;
    stream_handle *h = nullptr;
    // Set while the file is open, so that closef can be called twice or without a successful
    // openf.
    bool open = false;
    // Gets the back-end's table first and then a handle. After a false return the object may be
    // half made; the destructor still gives back whichever part was obtained.
    bool make(uint32_t id)
    {
        if (VQP_stream_cmd(MW_STREAM_CREATE, id, u(&io)) < 0 || !io) return false;
        if (VQP_stream_cmd(MW_STREAM_ALLOC_HANDLE, 0, u(&h)) < 0 || !h) return false;
        return true;
    }
    bool openf(const char *name, const char *mode)
    {
        open = io->open(h, name, mode) >= 0;
        return open;
    }
    void closef()
    {
        if (open) io->close(h);
        open = false;
    }
    ~stream()
    {
        // The order matters: closing needs both the table and the handle, so the file is closed
        // first, then the handle is freed, and the table goes last.
        closef();
        if (h) VQP_stream_cmd(MW_STREAM_FREE_HANDLE, 0, u(h));
        if (io) VQP_stream_cmd(MW_STREAM_DELETE, u(&io), 0);
    }
};

// An image media context of the editor's own on a stream (the cache is not involved: the
// editor changes the file under it).
struct image {
    // Owned by this object. The operations declare their stream ahead of the image, so the
    // context, which holds the stream's table and handle, is freed before they are.
    fmt_media_ctx *m = nullptr;
    // Call it after stream::make, because the table and handle are copied into the context here.
    // The file itself may be opened later, as long as that happens before the parse.
    bool make(const char *name, const stream &s)
    {
        m = static_cast<fmt_media_ctx *>(pool_zalloc(FMT_IMAGE_SIZE));
        if (!m) return false;
        m->type = FMT_MEDIA_IMAGE;
        m->magic = FMT_MEDIA_MAGIC;
        for (size_t i = 0; i + 1 < sizeof m->name && name[i]; i++) m->name[i] = name[i];   // zeroed: NUL-ended
        // Table and handle sit in two neighbouring slots 4 bytes apart, which again relies on
        // 32-bit pointers.
        memcpy(fmt_mc_at(m, FMT_IM_STREAM0), &s.io, sizeof(void *));
        memcpy(fmt_mc_at(m, FMT_IM_STREAM0 + 4), &s.h, sizeof(void *));
        return true;
    }
    // Valid after a successful make, since it works on the context without testing it.
    exif_image_info &info() { return *exif_info_of(m); }
    ~image() { pool_free(m); }
};

void msg(const char *fmt, const char *s) { log_printf(fmt, s); }

// Overwrites the caller's part of an existing maker note with the request's text. The space was
// fixed when the file was written, so a longer text is cut and a shorter one is padded with zeros.
int update_maker(const exif_edit_req *r)
{
    stream s;
    image im;
    if (!s.make(r->strio_id) || !im.make(r->name, s)) return fail_line("fmt_exif_update_mknote", __LINE__), -1;
    if (!s.openf(r->name, "r+")) {
        msg("fmt_exif_update_mknote(): File %s open fail", r->name);
        return -1;   // nothing can be written: said so, not reported as done
    }
    // A maker note position of 0 counts as no maker note in the file, and the request is refused
    // before a byte is written.
    if (exifdemux_parse(im.m) < 0 || !im.info().makernote_pos) return fail_line("fmt_exif_update_mknote", __LINE__), -1;
    const char *text = reinterpret_cast<const char *>(static_cast<uintptr_t>(r->value));
    // Upper limit for everything written below; the loop ends here, in front of the maker tail.
    const uint32_t room = im.info().maker_caller_len;
    // A null text is treated as an empty one, so the whole caller part is cleared.
    const uint32_t n = text ? static_cast<uint32_t>(strlen(text)) : 0;
    if (n > room) log_printf("edtmgr_exif_add_maker_data(): Maker data string too long, cropping to %d", static_cast<int>(room));
    // the caller part takes the text; the rest of it is cleared, the maker tail stays as it is
    uint8_t b[256];
    // Example: room 600 and a text of 300 characters. The first round writes 256 characters, the
    // second the remaining 44 followed by 212 zeros, the third 88 zeros. With room 0 nothing is
    // written and the result is success.
    for (uint32_t done = 0; done < room;) {
        const uint32_t k = room - done < sizeof b ? room - done : static_cast<uint32_t>(sizeof b);
        memset(b, 0, k);
        if (done < n) memcpy(b, text + done, n - done < k ? n - done : k);
        // Seeks to an absolute position in each round, so the write does not depend on where the
        // parser or the previous round left the file.
        if (s.io->seek(s.h, im.info().makernote_pos + done, 0) < 0 || s.io->write(s.h, k, b) != static_cast<int>(k))
            return fail_line("fmt_exif_update_mknote", __LINE__), -1;
        done += k;
    }
    return 0;
}

// Writes two bytes at pos in the byte order of the file's TIFF data. The value 6 becomes 06 00
// when le is set and 00 06 otherwise; the wrong order would make it 1536 for a reader.
int write16(const stream &s, uint32_t pos, uint16_t v, bool le)
{
    const uint8_t b[2] = {static_cast<uint8_t>(le ? v : v >> 8), static_cast<uint8_t>(le ? v >> 8 : v)};
    if (s.io->seek(s.h, pos, 0) < 0) return -1;
    return s.io->write(s.h, 2, b) == 2 ? 0 : -1;
}

// Replaces the orientation values already present in the file. No entry is added: a file without
// an orientation tag is refused.
int set_orientation(const exif_edit_req *r)
{
    stream s;
    image im;
    if (!s.make(r->strio_id) || !im.make(r->name, s)) return fail_line("edtmgr_exif_set_orientation", __LINE__), -1;
    // Checked before the file is opened, so a value outside 1 to 8 leaves the file untouched.
    if (r->value < 1 || r->value > 8) return fail_line("edtmgr_exif_set_orientation", __LINE__), -1;
    if (!s.openf(r->name, "r+")) {
        msg("edtmgr_exif_set_orientation(): File %s open fail", r->name);
        return -1;
    }
    exifdemux_parse(im.m);
    exif_image_info &in = im.info();
    const uint64_t len = fmt_mc_u64(im.m, FMT_MC_FILE_SIZE);
    // The outcome of the parse is judged here, by the valid flag and the position, rather than by
    // its return value. Both bytes of the value must lie inside the file, or the write would make
    // it longer.
    if (!im.m->valid || !in.orientation_pos || in.orientation_pos + 2 > len) {
        log_printf("edtmgr_exif_set_orientation(): the orientation_offset is incorrect.");
        return -1;
    }
    const uint16_t v = static_cast<uint16_t>(r->value);
    if (write16(s, in.orientation_pos, v, in.tiff_le) < 0) {
        msg("edtmgr_exif_set_orientation(): File %s seek fail", r->name);
        return -1;
    }
    in.orientation = v;
    // The thumbnail's own orientation follows the main one, so that the two agree. When it is
    // absent or lies past the end of the file it is skipped and the call still succeeds.
    if (in.has_ifd1_orient && in.ifd1_orientation_pos + 2 <= len) {
        if (write16(s, in.ifd1_orientation_pos, v, in.tiff_le) < 0) return fail_line("edtmgr_exif_set_orientation", __LINE__), -1;
        in.ifd1_orientation = v;
    }
    return 0;
}

// ---- merge -------------------------------------------------------------------------------------------

constexpr char MFN[] = "edtmgr_exif_merge_jpegs_to_mpo()";

// What merge needs to know of one input. The output takes the bytes from 0 to app1_end, the run of
// APP2 segments, a new MPF segment, and the bytes from main_off to the end. Whatever lies between
// these ranges is left out. app2_bytes is 0 when there is no APP2.
struct input_facts {
    uint32_t app1_end;      // bytes from the file's start to the end of its APP1
    uint32_t app2_off, app2_bytes;   // the APP2 segments right behind each other from the first one
    uint32_t main_off;
    uint64_t len;
    bool le;
};

int fail_msg(const char *m)
{
    log_printf("%s%s", MFN, m);
    return -1;
}

// Looks at the first dot and compares three characters in upper case: A.JPG passes, a.jpg and
// A.B.JPG do not.
bool jpg_name(const char *n)
{
    const char *dot = strchr(n, '.');
    return dot && strncmp(dot + 1, "JPG", 3) == 0;
}

// Copies n bytes at from of the input to the output.
bool copy_bytes(const stream &in, const stream &out, uint64_t from, uint64_t n, uint8_t *buf)
{
    // One seek is enough, because the reads below follow one another. The output is not
    // positioned: the bytes go where its last write ended.
    if (in.io->seek(in.h, static_cast<int64_t>(from), 0) < 0) {
        log_printf("%s: p_source->seek() fail.", MFN);
        mw_msgmgr_post(MW_FMT_ERR_SEEK, 0, 0);
        return false;
    }
    while (n) {
        // Example: 300000 bytes are moved as 131072, 131072 and 37856. buf must therefore hold
        // COPY bytes.
        const uint32_t k = n < COPY ? static_cast<uint32_t>(n) : COPY;
        // A short read counts as a failure, since the caller has already entered the full size in
        // the MP index.
        if (in.io->read(in.h, k, buf) != static_cast<int>(k)) {
            log_printf("%s: p_source->read() fail.", MFN);
            mw_msgmgr_post(MW_FMT_ERR_READ, 0, 0);
            return false;
        }
        if (out.io->write(out.h, k, buf) != static_cast<int>(k)) return false;
        n -= k;
    }
    return true;
}

// The facts of one input (it is opened, parsed and closed).
int inspect(const exif_merge_input &e, uint32_t strio, input_facts &f, int i)
{
    stream s;
    image im;
    if (!s.make(strio) || !im.make(e.name, s) || !s.openf(e.name, "r+")) return -1;
    exif_image_info &in = im.info();
    // These slots tell the parser which markers to record, so they are set after the context is
    // made and before the parse. Slot 0 then describes the APP1 and slot 1 the first APP2.
    in.app_marker[0] = 0xFFE1;
    in.app_marker[1] = 0xFFE2;
    // An input without an APP1 is refused, as the output begins with a copy of it.
    if (exifdemux_parse(im.m) < 0 || in.app_offset[0] < 0) return fail_line("edtmgr_exif_merge_jpegs_to_mpo", __LINE__), -1;
    f = input_facts{};
    f.len = fmt_mc_u64(im.m, FMT_MC_FILE_SIZE);
    f.app1_end = static_cast<uint32_t>(in.app_offset[0]) + in.app_size[0];
    f.main_off = in.main.offset;
    f.le = in.tiff_le;
    log_printf("%dth input image:", i);
    log_printf("app1_info[%d].size :%x ", i, static_cast<unsigned>(in.app_size[0]));
    log_printf("app2_info[%d].size :%x ", i, static_cast<unsigned>(in.app_size[1]));
    if (in.scr_storage && in.app_offset[1] < 0) return fail_msg(": screennail exists outside APP2 is not supported!!");
    if (in.scr_storage) {
        const exif_pic_rec &sc = in.scr;
        // Larger screennails are refused; the class logged below has no effect on the merge.
        if (sc.width > 1440 || sc.height > 1080) return fail_msg(": large thumbnail's size is too large!!");
        log_printf("screennail class %d", sc.width <= 640 && sc.height <= 480 ? 1 : 2);
        // In storage form 2 the screennail is accepted when the file's MP index has exactly two
        // pictures, the first of type 6 and the second of type 1 or 2.
        if (in.scr_storage == 2 && !(in.mp_count == 2 && in.mp_type[0] == 6 && (in.mp_type[1] == 1 || in.mp_type[1] == 2)))
            return -1;
    }
    if (in.app_offset[1] >= 0) {
        // the APP2 segments that follow each other from the first one
        file_in fi{s.io, s.h, f.len};
        // The walk starts at the first APP2 and steps by the two marker bytes plus the length
        // field, which counts itself: FF E2 00 10 moves p by 2 + 16 = 18. It ends at another
        // marker, at the main picture or where four bytes can no longer be read. An APP2 standing
        // behind a different segment is therefore not part of the run.
        uint64_t p = static_cast<uint32_t>(in.app_offset[1]);
        f.app2_off = static_cast<uint32_t>(p);
        uint8_t mk[4];
        while (p < f.main_off && fi.at(p, 4, mk) && mk[0] == 0xFF && mk[1] == 0xE2) p += 2u + rd_be16(mk + 2);
        f.app2_bytes = static_cast<uint32_t>(p - f.app2_off);
        log_printf("Plz check: app1_info[%d].offset + app1_info[%d].size == app2_info[%d].offset ?? %d + %d == %d ", i, i, i,
                   static_cast<int>(in.app_offset[0]), static_cast<int>(in.app_size[0]), static_cast<int>(in.app_offset[1]));
    }
    // Keeps the ranges in order. Without it, len - main_off in merge could wrap below zero and
    // give a huge size.
    if (f.main_off < f.app1_end || f.main_off > f.len) return fail_line("edtmgr_exif_merge_jpegs_to_mpo", __LINE__), -1;
    return 0;
}

// Repacks the caller's attribute word into the layout of an MP entry: bits 0, 1 and 2 go to 31, 30
// and 29, bits 3-4 to 27-28, bits 5-7 to 24-26, and the type from bit 8 up moves to the bottom.
// Example: 0x02000205 becomes 0xA0020002.
uint32_t mp_attribute(uint32_t w)
{
    return (w & 1u) << 31 | (w >> 1 & 1u) << 30 | (w >> 2 & 1u) << 29 | (w >> 3 & 3u) << 27 | (w >> 5 & 7u) << 24 |
           (w >> 8 & 0xFFFFFFu);
}

int merge(const exif_edit_req *r)
{
    const exif_merge_list *l = reinterpret_cast<const exif_merge_list *>(static_cast<uintptr_t>(r->value));
    if (!l || !l->inputs) return fail_line("edtmgr_exif_merge_jpegs_to_mpo", __LINE__), -1;
    const int n = l->count;
    if (n < 2) {
        log_printf("edtmgr_exif_merge_jpegs_to_mpo(): .jpg file = %d < 2!! ", n);
        return -1;
    }
    for (int i = 0; i < n; i++)
        if (!jpg_name(l->inputs[i].name)) {
            log_printf("edt_merge_jpegs_to_mpo(): %dth file in edit-list is not a .jpg file", i);
            return -1;
        }
    // The facts of the inputs, 16 bytes per MP entry, and one buffer that serves both for copying
    // and for building the MPF segments.
    input_facts *facts = static_cast<input_facts *>(pool_zalloc(sizeof(input_facts) * n));
    uint8_t *entries = static_cast<uint8_t *>(pool_zalloc(16u * n));
    uint8_t *buf = static_cast<uint8_t *>(pool_zalloc(COPY));
    // Declared before the null test below, so that buffers already obtained are freed when another
    // one is missing.
    struct releaser {
        void *a, *b, *c;
        ~releaser() { pool_free(a), pool_free(b), pool_free(c); }
    } rel{facts, entries, buf};
    if (!facts || !entries || !buf) return fail_msg(": allocating memory failed.");
    for (int i = 0; i < n; i++)
        if (inspect(l->inputs[i], r->strio_id, facts[i], i) < 0) return -1;
    log_printf("input dependent_array:");
    log_printf("there r totally %d screennails", 0);
    // the MP entries: every attribute word of the same MP type
    for (int i = 1; i < n; i++)
        if ((l->inputs[i].attribute >> 8) != (l->inputs[0].attribute >> 8)) {
            // The type is the part from bit 8 up; the flag bits below it may differ from input to
            // input.
            log_printf("%s, %x!=%x, mp_type should be all the same!", MFN, static_cast<unsigned>(l->inputs[i].attribute),
                       static_cast<unsigned>(l->inputs[0].attribute));
            return -1;
        }
    // Shared by the measuring and the writing runs. It points at entries, which is still zero
    // while the sizes are measured and is filled before anything is written.
    mux_file f;
    f.mp_images = static_cast<uint32_t>(n);
    f.mp_frames = static_cast<uint32_t>(n);
    f.mp_entries = entries;
    // A wbuf without a buffer just counts. The sizes found here go into the entries, so the
    // writing run further down has to produce the same number of bytes.
    const uint32_t mpf_first = [&] { wbuf c; build_mpf(f, true, T_MP_ATTR1, true, c); return c.pos; }();
    const uint32_t mpf_other = [&] { wbuf c; build_mpf(f, false, T_MP_ATTR2, true, c); return c.pos; }();
    log_printf("primary_app2_size: %d", static_cast<int>(mpf_first));
    log_printf("other_app2_size: %d", static_cast<int>(mpf_other));
    // pos is where picture i starts in the output; mm is the point that MP offsets count from, 8
    // bytes into the first MPF segment. Example: app1_end 10000, no APP2, an MPF segment of 200
    // and 2000000 bytes from main_off on give size 2010200 and mm 10008, so the second picture's
    // offset is 2010200 - 10008 = 2000192. The first entry has offset 0.
    uint32_t pos = 0, mm = 0;
    for (int i = 0; i < n; i++) {
        const input_facts &x = facts[i];
        // Adds up the four parts that the writing loop puts out for this picture. A change to one
        // of the two places needs the same change in the other, or the offsets point at the wrong
        // bytes.
        const uint32_t size = x.app1_end + x.app2_bytes + (i ? mpf_other : mpf_first) + static_cast<uint32_t>(x.len - x.main_off);
        if (i == 0) mm = x.app1_end + x.app2_bytes + 8;
        // The index sits under the first picture's MPF header, in that picture's byte order.
        put_mp_entry(entries + 16 * i, facts[0].le, mp_attribute(l->inputs[i].attribute), size, i ? pos - mm : 0, 0, 0);
        log_printf("full_size[%d]:%d", i, static_cast<int>(size));
        pos += size;
    }
    // The output is created after every input has been accepted, so a refused input does not leave
    // an empty file behind.
    stream out;
    if (!out.make(r->strio_id)) return fail_msg(": Image open context failed..");
    if (!out.openf(l->out, "w")) {
        log_printf("edtmgr_exif_merge_jpegs_to_mpo(): File %s open fail", l->out);
        return -1;
    }
    for (int i = 0; i < n; i++) {
        if (l->callback) l->callback(0);
        const input_facts &x = facts[i];
        stream in;
        if (!in.make(r->strio_id) || !in.openf(l->inputs[i].name, "r+")) {
            log_printf("edtmgr_exif_merge_jpegs_to_mpo(): File %s open fail", l->inputs[i].name);
            return -1;
        }
        if (!copy_bytes(in, out, 0, x.app1_end, buf)) return fail_msg(", location 1, error!");
        if (x.app2_bytes && !copy_bytes(in, out, x.app2_off, x.app2_bytes, buf)) return -1;
        // the new MPF segment in the input's byte order
        wbuf c;
        // Measured again in this input's byte order, then built for real in the copy buffer, which
        // is free between two copies.
        c.le = x.le;
        build_mpf(f, i == 0, i ? T_MP_ATTR2 : T_MP_ATTR1, true, c);
        if (c.pos) {
            if (c.pos > COPY) return -1;
            wbuf w;
            w.p = buf;
            w.size = c.pos;
            w.le = x.le;
            build_mpf(f, i == 0, i ? T_MP_ATTR2 : T_MP_ATTR1, true, w);
            // The segment must fit the measured size and be written whole, because the entries
            // already rely on it.
            if (w.overflow || out.io->write(out.h, w.pos, buf) != static_cast<int>(w.pos)) return -1;
        }
        if (!copy_bytes(in, out, x.main_off, x.len - x.main_off, buf)) return -1;
    }
    return 0;
}

int zero() { return 0; }
int ctx0(fmt_ctx *) { return 0; }
// Settings are not supported: the message tells so, while the return value stays 0. edit_get does
// the same and leaves its output untouched.
int edit_set(fmt_ctx *, uint32_t, uint32_t) { return mw_msgmgr_post(MW_FMT_ERR_UNSUPPORTED, 0, 0), 0; }
int edit_get(fmt_ctx *, uint32_t, uint32_t *) { return mw_msgmgr_post(MW_FMT_ERR_UNSUPPORTED, 0, 0), 0; }

int edit_func(fmt_ctx *ctx, uint32_t cmd, uint32_t arg)
{
    const char *name = reinterpret_cast<const char *>(static_cast<uintptr_t>(arg));
    // Asked without a context, before a file is opened. The extension behind the last dot is
    // compared without regard to case.
    if (!ctx && cmd == MW_FMT_PROBE) {
        const char *dot = name ? strrchr(name, '.') : nullptr;
        return dot && (mw_stricmp(dot + 1, "THM") == 0 || mw_stricmp(dot + 1, "JPG") == 0 || mw_stricmp(dot + 1, "JPEG") == 0)
                   ? 2 : -1;
    }
    if (!ctx && cmd == MW_FMT_GET_KIND) return FMT_KIND_EDITOR;
    log_printf("fmt_exifedit_func() no such command 0x%x", static_cast<unsigned>(cmd));
    mw_msgmgr_post(MW_FMT_ERR_UNSUPPORTED, 0, 0);
    return -1;
}

int edit_process(fmt_ctx *, uint32_t function, uint32_t request, uint32_t)
{
    const exif_edit_req *r = reinterpret_cast<const exif_edit_req *>(static_cast<uintptr_t>(request));
    // Tested here once, because the three operations use the request without testing it.
    if (!r) return fail_line("fmt_exifedit_process", __LINE__), -1;
    switch (function) {
    case EXIFEDIT_UPDATE_MAKER: return update_maker(r);
    case EXIFEDIT_ORIENTATION: return set_orientation(r);
    case EXIFEDIT_MERGE_MPO: return merge(r);
    default:
        log_printf("fmt_exifedit_process: unknown function");
        return 0;
    }
}

}  // namespace

}  // namespace exif

// There is no state between calls: init, lock, open and close do nothing, and process ignores its
// context.
const fmt_module_ops fmt_exifedit_ops = {
    .init = exif::zero,
    .lock = exif::zero,
    .unlock = exif::zero,
    .set = exif::edit_set,
    .get = exif::edit_get,
    .func = exif::edit_func,
    .info = exif::ctx0,
    .open = exif::ctx0,
    .close = exif::ctx0,
    .process = exif::edit_process,
};
