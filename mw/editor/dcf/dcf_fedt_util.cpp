// The DCF file editor's helpers: what the DCF management answers about a clip, the times of its
// segments, the temporary names, the copy of a file and the calls of the ISO edit module.
#include <stdarg.h>
#include <stdio.h>

#include "core/heap.h"
#include "core/print.h"
#include "dcf_fedt_int.h"
#include "dmf/dcf_types.h"
#include "dmf/dmf_dcf.h"
#include "mw/avi.h"
#include "mw/dmf.h"
#include "mw/editor_api.h"
#include "mw/format_api.h"
#include "mw/isodemux.h"
#include "mw/isoedit.h"
#include "mw/stream.h"
#include "mwsys/dsp_ops.h"
#include "mwsys/syscmd.h"
#include "storage/ff.h"
#include "storage/fsutil.h"

namespace dcfedt {

int fault(unsigned line, int r)
{
    log_printf_module(PM, 0, COLOR_NONE, "%s:%u", "dcf_fedt", line);
    return r;
}

void say(const char *fmt, ...)
{
    char b[256];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(b, sizeof b, fmt, ap);
    va_end(ap);
    log_printf_module(PM, 1, COLOR_NONE, "%s", b);
}

bool copy_name(char *dst, const char *src)
{
    if (!src || strlen(src) >= NAME) return false;
    strcpy(dst, src);
    return true;
}

// ---- the DCF management ----
namespace {

// Movie files live in the video root; the request goes to the active slot.
int dmf(UW cmd, std::initializer_list<UW> words)
{
    UW p[8] = {};
    int i = 0;
    for (UW v : words) p[i++] = v;
    const int slot = mw_get_active_slot();
    const UW id[2] = {UW(slot < 0 ? 0 : slot), DCF_RTYPE_VIDEO};
    return mw_dmf_cmd(cmd, id, p);
}

// The DCF management writes names into 128-byte buffers; the editor keeps 64-byte ones.
int dmf_name(UW cmd, std::initializer_list<UW> words, char *big, char *out)
{
    const int r = dmf(cmd, words);
    if (r < 0) return r;
    return copy_name(out, big) ? r : -1;
}

}  // namespace

int dcf_part_count(const char *clip)
{
    const int n = dmf_movie_part_count(clip);
    return n < 1 ? EDT_FAULT() : n;
}

int dcf_part_name(const char *clip, char *out, int i)
{
    return dmf_movie_part_name(clip, i, out, NAME) < 0 ? EDT_FAULT() : 0;
}

int dcf_companion(const char *clip, char *out)
{
    char big[128] = "";
    return dmf_name(MW_DMF_GET_COR_FILE, {9, word(big), NAME, word(clip), 0}, big, out);
}

int dcf_new_name(const char *like, int kind, char *out, UW root)
{
    char fmt_name[8] = "";
    if (edtmgr_set_format(like, fmt_name) < 0) return EDT_FAULT();
    char big[128] = "";
    if (dmf_name(MW_DMF_CREATE_FILE, {root, UW(kind), word(fmt_name), word(big), 0, 0}, big, out) < 0)
        return EDT_FAULT();
    return 0;
}

int dcf_delete(const char *name) { return dmf(MW_DMF_DEL_FILE, {DCF_RTYPE_VIDEO, word(name)}); }
int dcf_refresh_object(const char *main) { return dmf(MW_DMF_UPDATE_OBJECT, {DCF_RTYPE_VIDEO, word(main)}) < 0 ? -1 : 0; }
int dcf_drop_name(const char *name) { return dmf(MW_DMF_DEL_FILE_CACHE, {DCF_RTYPE_VIDEO, word(name)}); }
int dcf_close_new(UW root) { return dmf(MW_DMF_CLOSE_OBJECT, {root, 0}); }
int dcf_join(const char *first, const char *second)
{
    return dmf(MW_DMF_APPEND_OBJECT, {DCF_RTYPE_VIDEO, word(first), word(second)});
}

int edt_dcf_get_total_size(const char *clip, uint64_t *out)
{
    *out = 0;
    const int n = dcf_part_count(clip);
    if (n < 0) return EDT_FAULT();
    for (int i = 0; i < n; i++) {
        char name[NAME] = "";
        if (i == 0) copy_name(name, clip);
        else if (dcf_part_name(clip, name, i) < 0) EDT_FAULT();
        *out += name[0] ? file_size(name) : 0;
    }
    return 0;
}

// The DSP's capacity check: the answer is stored after the kind and returned; a system that
// writes no answer is taken by its result. -1 refuses, and 0 refuses while the DSP encodes.
int edt_dcf_check_capacity(int kind)
{
    constexpr UW NOT_WRITTEN = 0xdcfedcfeu;
    UW q[2] = {UW(kind), NOT_WRITTEN};
    const int r = VQP_system_cmd(MW_SYS_DSP_CAPACITY, word(q), 0);
    if (r < 0) return fault(88);
    const int answer = q[1] == NOT_WRITTEN ? r : int(q[1]);
    if (answer == -1) return fault(92);
    const mw_dsp_ops *dsp = mw_dsp_driver();
    if (answer == 0 && dsp && dsp->operation_mode && dsp->operation_mode() == 0) return fault(98);
    return 0;
}

// ---- names and files ----
bool temp_name(const char *in, char which, char *out)
{
    const char *base = in ? strrchr(in, '\\') : nullptr;
    base = base ? base + 1 : in;
    const char *dot = base ? strchr(base, '.') : nullptr;
    if (!dot || dot - base < 4 || strlen(in) >= NAME) return false;
    strcpy(out, in);
    memcpy(out + (dot - in) - 4, "edt", 3);
    out[dot - in - 1] = which;
    return true;
}

bool file_exists(const char *name)
{
    ff_stat st{};
    return name && name[0] && ff_fstat(name, &st) >= 0;
}

uint64_t file_size(const char *name) { return file_exists(name) ? mw_get_file_size(name) : 0; }

int move_file(const char *from, const char *to)
{
    if (file_exists(to) && ff_remove(to) != 0) return EDT_FAULT();
    return ff_move(from, to) == 0 ? 0 : EDT_FAULT();
}

int edt_dcf_copy_file(const char *src, const char *dst, UW stream_type, volatile UW *stop)
{
    if (file_exists(dst)) {
        say("%s exist!", dst);
        if (ff_remove(dst) != 0) EDT_FAULT();
    }
    constexpr UW PIECE = 131072;
    void *raw = nullptr, *buf = nullptr;
    if (get_mpl_align_buf(&buf, &raw, PIECE, 32, mpl_get_id(MPL_IDX_BITS_FIFO)) != 0 || !buf) return EDT_FAULT();
    const stream_io_ops *io = nullptr;
    stream_handle *hi = nullptr, *ho = nullptr;
    int r = -1;
    bool in_open = false, out_open = false;
    if (VQP_stream_cmd(MW_STREAM_CREATE, stream_type, word(&io)) == 0 && io &&
        VQP_stream_cmd(MW_STREAM_ALLOC_HANDLE, 0, word(&hi)) == 0 && hi &&
        VQP_stream_cmd(MW_STREAM_ALLOC_HANDLE, 0, word(&ho)) == 0 && ho) {
        in_open = io->open(hi, src, "r") >= 0;
        out_open = in_open && io->open(ho, dst, "w") >= 0;
    }
    if (out_open) {
        const int64_t len = io->getlen(hi);
        r = len < 0 ? -1 : 0;
        for (int64_t done = 0; r == 0 && done < len;) {
            const UW n = len - done < PIECE ? UW(len - done) : PIECE;
            if (io->read(hi, n, buf) != int(n)) r = EDT_FAULT();
            else if (io->write(ho, n, buf) != int(n)) r = EDT_FAULT();
            done += n;
            if (r == 0 && stop && *stop == 1) r = -9;
        }
    } else {
        EDT_FAULT();
    }
    if (in_open) io->close(hi);
    if (out_open) io->close(ho);
    if (r < 0 && out_open) ff_remove(dst);   // a copy that is not whole is no copy
    if (hi) VQP_stream_cmd(MW_STREAM_FREE_HANDLE, 0, word(hi));
    if (ho) VQP_stream_cmd(MW_STREAM_FREE_HANDLE, 0, word(ho));
    if (io) VQP_stream_cmd(MW_STREAM_DELETE, word(&io), 0);
    rel_mpl_align_buf(raw, mpl_get_id(MPL_IDX_BITS_FIFO));
    return r;
}

// ---- movies and clips ----
int read_movie(const char *name, UW st1, UW st2, movie_info *o)
{
    fmt_media_ctx *m = fmt_create_with_streams(FMT_MEDIA_MOVIE, name, st1, st2, 1);
    if (!m) return -1;
    *o = movie_info{};
    memcpy(o->video, fmt_mc_at(m, FMT_MV_FIELDS), sizeof o->video);
    o->a_type = fmt_mc_u32(m, FMT_MV_AUDIO_TAG), o->a_channels = fmt_mc_u32(m, FMT_MV_AUDIO_CH);
    o->a_rate = fmt_mc_u32(m, FMT_MV_AUDIO_RATE);
    o->v_frames = fmt_mc_u32(m, ISODEMUX_MV_VFRAMES), o->last_idr = fmt_mc_u32(m, ISODEMUX_MV_LAST_IDR);
    o->v_rate = fmt_mc_u32(m, FMT_MV_SCALE), o->v_scale = fmt_mc_u32(m, FMT_MV_FRAME_DUR);
    o->timescale = fmt_mc_u32(m, ISODEMUX_MV_TIMESCALE);
    o->gop_n = fmt_mc_u16(m, FMT_MV_GOP_N), o->gop_m = fmt_mc_u16(m, FMT_MV_GOP_M);
    o->idr_interval = fmt_mc_u32(m, FMT_MV_IDR);
    o->spf = fmt_mc_u16(m, FMT_MV_AUDIO_SPF), o->a_frames = fmt_mc_u32(m, FMT_MV_AUDIO_FRAMES);
    o->misc = *fmt_mc_at(m, FMT_MV_MISC_COUNT);
    for (UW i = 0; i < o->misc && i < FMT_MV_MISC_MAX; i++) {
        o->misc_type[i] = fmt_mc_u32(m, FMT_MV_MISC0 + i * FMT_MV_MISC_REC);
        o->misc_dur[i] = fmt_mc_u32(m, FMT_MV_MISC0 + i * FMT_MV_MISC_REC + 8);
    }
    fmt_delete_with_streams(m);
    return 0;
}

int compare_movies(const movie_info &a, const movie_info &b)
{
    if (memcmp(a.video, b.video, sizeof a.video) != 0) return -5;
    if (a.a_type != b.a_type || a.a_channels != b.a_channels || a.a_rate != b.a_rate) return -6;
    if (a.misc != b.misc) return -7;
    for (UW i = 0; i < a.misc && i < FMT_MV_MISC_MAX; i++)
        if (a.misc_type[i] != b.misc_type[i] || a.misc_dur[i] != b.misc_dur[i]) return -7;
    return 0;
}

int clip::open(const char *name, const char *who)
{
    const dcf_edt_ctx &c = state();
    n = dcf_part_count(name);
    if (n < 1) return -1;
    if (n > MAX_SEGMENTS) return EDT_FAULT();
    uint64_t base = 0;
    for (int i = 0; i < n; i++) {
        seg &g = s[i];
        g = seg{};
        if (i == 0 ? !copy_name(g.name, name) : dcf_part_name(name, g.name, i) < 0) return EDT_FAULT();
        movie_info m{};
        if (read_movie(g.name, c.stream_type, c.stream_type2, &m) < 0) return EDT_FAULT();
        g.first_dts = base;
        g.v_rate = m.v_rate, g.v_scale = m.v_scale, g.P = UW(m.gop_n) * m.idr_interval;
        g.last_idr = m.last_idr, g.v_frames = m.v_frames, g.timescale = m.timescale, g.a_type = m.a_type;
        if (m.a_type && m.a_type != 0x11 && m.a_type != 1 && m.a_type != 0xff && m.a_type != 0x2000)
            say("%s: Warning! Unknown audio type 0x%x", who, unsigned(m.a_type));
        base = g.end();
    }
    return 0;
}

int clip::find(uint64_t t) const
{
    for (int i = 0; i < n; i++)
        if (s[i].last_frame() > t && s[i].first_dts <= t) return i;
    return -1;
}

int order_marks(dcf_edt_ctx &c, const seg &s0)
{
    if (c.mark_a > c.mark_b) {
        const uint64_t t = c.mark_a;
        c.mark_a = c.mark_b, c.mark_b = t;
    }
    if (c.mark_a == c.mark_b) return EDT_FAULT(-3);
    if (c.mark_b - c.mark_a < uint64_t(s0.v_scale) * (uint64_t(s0.P) + 1)) return EDT_FAULT(-3);
    return 0;
}

// ---- the ISO edit module ----
io_check_off::io_check_off(UW stream_type) : type(stream_type)
{
    UW v = 0;
    const UW get[3] = {0, MW_STREAM_IOS_EN, word(&v)};
    if (VQP_stream_cmd(MW_STREAM_GET, type, word(get)) >= 0 && v) {
        const UW set[3] = {0, MW_STREAM_IOS_EN, 0};
        was_on = VQP_stream_cmd(MW_STREAM_SET, type, word(set)) >= 0;
    }
}
io_check_off::~io_check_off()
{
    if (!was_on) return;
    const UW set[3] = {0, MW_STREAM_IOS_EN, 1};
    VQP_stream_cmd(MW_STREAM_SET, type, word(set));
}

int iso_process(const char *file, UW cmd, const UW *param, UW arg)
{
    char fmt_name[8] = "";
    if (edtmgr_set_format(file, fmt_name) < 0) return EDT_FAULT();
    return edtmgr_fmt_process(fmt_name, cmd, word(param), arg);
}

int iso_func(const char *file, UW cmd, const UW *param)
{
    char fmt_name[8] = "";
    if (edtmgr_set_format(file, fmt_name) < 0) return EDT_FAULT();
    return edtmgr_fmt_func(fmt_name, cmd, word(param));
}

int iso_divide_file(const seg &s, uint64_t mark, const char *in, const char *out1, const char *out2)
{
    const dcf_edt_ctx &c = state();
    const uint64_t m = s.iso_mark(mark);
    const UW p[7] = {c.index_module, c.stream_type, UW(m), UW(m >> 32), word(in), word(out1), word(out2)};
    io_check_off io(c.stream_type);
    return iso_process(in, ISOEDIT_DIVIDE, p, 0);
}

int iso_crop_file(const seg &s, uint64_t a, uint64_t b, const char *in, const char *out, UB mode)
{
    dcf_edt_ctx &c = state();
    const uint64_t ma = s.iso_mark(a), mb = s.iso_mark(b);
    const UW p[11] = {c.index_module, c.stream_type, c.crop_align, 0, UW(ma), UW(ma >> 32), UW(mb), UW(mb >> 32),
                      word(in), word(out), word(const_cast<UW *>(&c.stop_req))};
    io_check_off io(c.stream_type);
    return iso_process(in, ISOEDIT_CROP_MODE, p, mode);
}

int iso_merge_files(const char *first, const char *second, const char *out)
{
    const dcf_edt_ctx &c = state();
    const UW p[5] = {c.index_module, c.stream_type, word(first), word(second), word(out)};
    io_check_off io(c.stream_type);
    return iso_process(first, ISOEDIT_MERGE, p, 0);
}

}  // namespace dcfedt
