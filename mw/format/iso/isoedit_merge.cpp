// Merge: two compatible recordings become one file without copying their media. The first
// file's media clusters, then the second's, are chained by the file system and new head clusters
// come in front. The first file's sound is padded with silent frames up to its video's end so
// that the second file's tracks start together; the silent frames lie at the end of the head
// area, inside the "mdat" box, so neither input is written.
#include <string.h>

#include "core/byteorder.h"
#include "core/print.h"
#include "isoedit_int.h"
#include "storage/ff.h"

namespace isoe {
int check_iso_flavour(const char *name);
}

using namespace isoe;

namespace {

isoedit_silent_source silent_source;

constexpr UW SOUN = 0x736f756eu, VIDE = 0x76696465u;

// The first sample entry of a track's "stsd": its type, and the bytes after its 8-byte header.
const UB *entry_of(const source &s, UW t, UW *type, UW *len)
{
    const UB *b = s.moov;
    const uint64_t end = s.moov_size;
    // find the "stsd" inside the track's box by a flat scan of its bytes
    const uint64_t at = s.tr[t].trak_pos, tsize = rd_be32(b + at);
    for (uint64_t p = at + 8; p + 24 < at + tsize && p + 24 < end; p++) {
        if (rd_be32(b + p + 4) != 0x73747364u) continue;   // "stsd"
        const UW esize = rd_be32(b + p + 16);
        if (esize < 16 || p + 16 + esize > at + tsize) return nullptr;
        *type = rd_be32(b + p + 20), *len = esize - 8;
        return b + p + 24;
    }
    return nullptr;
}

}  // namespace

// Two tracks fit together when their kind, sample entry type and time scale are the same, for
// video and sound the frame duration, for video the coded size, for sound the channel count.
// Two files of the camera's (both with the maker box) must also share GOP N, the GOP attribute
// and the IDR interval.
bool isoe::compatible(const source &a, const source &b)
{
    if (a.ntr != b.ntr) return false;
    if (a.maker && b.maker && (a.gop_n != b.gop_n || a.gop_attr != b.gop_attr || a.idr != b.idr)) return false;
    for (UW t = 0; t < a.ntr; t++) {
        const track &x = a.tr[t], &y = b.tr[t];
        UW tx = 0, ty = 0, lx = 0, ly = 0;
        const UB *ex = entry_of(a, t, &tx, &lx), *ey = entry_of(b, t, &ty, &ly);
        if (x.handler != y.handler || x.ts != y.ts || !ex || !ey || tx != ty) return false;
        if ((x.handler == VIDE || x.handler == SOUN) && x.n && y.n && x.first_dur != y.first_dur) return false;
        if (x.handler == VIDE && (lx < 28 || ly < 28 || rd_be32(ex + 24) != rd_be32(ey + 24))) return false;
        if (x.handler == SOUN && (lx < 20 || ly < 20 || rd_be16(ex + 16) != rd_be16(ey + 16))) return false;
    }
    return true;
}

namespace {

// The channel count of an AAC sample entry: MP4 files put 2 in the entry's own field whatever the
// sound has, the decoder configuration in its "esds" says it.
UW aac_channels(const UB *e, UW len, UW fallback)
{
    for (UW i = 28; i + 8 <= len; i++) {
        if (rd_be32(e + i + 4) != 0x65736473u) continue;   // "esds"
        const UW end = i + rd_be32(e + i) < len ? i + rd_be32(e + i) : len;
        UW p = i + 12;
        auto descr = [&](UB tag, UW *body_len) {
            if (p >= end || e[p] != tag) return false;
            p++;
            UW n = 0;
            for (int k = 0; k < 4 && p < end; k++) {
                const UB b = e[p++];
                n = n << 7 | (b & 0x7f);
                if (!(b & 0x80)) break;
            }
            *body_len = n;
            return true;
        };
        UW n = 0;
        if (!descr(0x03, &n) || p + 3 > end) return fallback;
        const UB flags = e[p + 2];
        p += 3;
        if (flags & 0x80) p += 2;
        if (flags & 0x40 && p < end) p += 1 + e[p];
        if (flags & 0x20) p += 2;
        if (!descr(0x04, &n) || p + 13 > end) return fallback;
        p += 13;
        if (!descr(0x05, &n) || n < 2 || p + 2 > end) return fallback;
        const UW asc = rd_be16(e + p);
        const UW freq = asc >> 7 & 0xf;
        if (freq == 15) return p + 5 <= end ? (rd_be32(e + p + 1) >> 3) & 0xf : fallback;
        return asc >> 3 & 0xf;
    }
    return fallback;
}

// Silent frames for the first file's sound track t, to reach its video's end.
UW silent_frames(const source &s, UW t, const UB **frame, UW *size)
{
    const track &a = s.tr[t], &v = s.tr[s.video];
    const UW adur = a.n ? a.first_dur : 0;   // a frame's (the last one may be shorter)
    const uint64_t vend = v.media_dur * a.ts / v.ts;
    UW n = adur && vend > a.media_dur ? UW((vend - a.media_dur) / adur) : 0;
    if (n) {
        UW type = 0, len = 0;
        const UB *e = entry_of(s, t, &type, &len);
        UW ch = e && len >= 20 ? rd_be16(e + 16) : 0;
        if (e && type == 0x6d703461u) ch = aac_channels(e, len, ch);
        const UW atype = type == 0x6d703461u ? 0x20 : (type == 0x696d6134u || type == 0x6d730011u) ? 0x60 : 0;
        const UW code = ch == 1 ? 0 : ch == 2 ? 1 : ch == 6 ? 2 : 0xff;
        if (code == 0xff) log_printf_module(pm, 1, COLOR_NONE, "iso_merge(): audio cannot generate channel %d silent bs.", int(ch));
        const uint8_t *addr = nullptr;
        uint32_t sz = 0;
        if (code == 0xff || !silent_source || silent_source(atype, a.ts, code, &addr, &sz) < 0 || !addr || !sz) {
            log_printf_module(pm, 1, COLOR_NONE, "iso_merge(): get audio silent bs fail. Type 0x%x, freq %d, channel %d",
                              unsigned(atype), int(a.ts), int(code));
            n = 0;
        } else {
            log_printf_module(pm, 3, COLOR_NONE,
                              "iso_merge(): get audio silent bs success. Type 0x%x, freq %d, channel %d, addr 0x%x, size 0x%x",
                              unsigned(atype), int(a.ts), int(code), unsigned(reinterpret_cast<uintptr_t>(addr)), unsigned(sz));
            *frame = addr, *size = sz;
        }
    }
    log_printf_module(pm, 3, COLOR_GREEN, "Add mute audio %u frames , %uth frame", unsigned(n), unsigned(a.n));
    return n;
}

// Copies of an extra track's last sample to reach the first file's video end.
UW misc_copies(const source &s, UW t)
{
    const track &x = s.tr[t], &v = s.tr[s.video];
    if (x.handler == SOUN || int(t) == s.video || !x.n) return 0;
    const UW d = x.last_dur;
    const uint64_t vend = v.media_dur * x.ts / v.ts;
    return d && vend > x.media_dur ? UW((vend - x.media_dur) / d) : 0;
}

}  // namespace

extern "C" void isoedit_set_silent_source(isoedit_silent_source s) { silent_source = s; }

extern "C" int iso_merge(isoedit_env *env, const char *fin1, const char *fin2, const char *fout)
{
    log_printf_module(pm, 3, COLOR_NONE, "%s", "iso_merge");
    log_printf_module(pm, 3, COLOR_NONE, "fin1 = %s", fin1 ? fin1 : "");
    log_printf_module(pm, 3, COLOR_NONE, "fin2 = %s", fin2 ? fin2 : "");
    log_printf_module(pm, 3, COLOR_NONE, "fout1 = %s", fout ? fout : "");
    const char *names[] = {fin1, fin2, fout};
    if (!env || !env->stream || !fin1 || !fin2 || !fout || check_iso_flavour(fin1) < 0 || check_iso_flavour(fin2) < 0 ||
        names_clash("merge", names, 3) || recover_for(fin1) < 0)
        return -1;
    source a, b;
    work wk;
    if (work_take(wk, "iso_edit_create_mpl_idx") < 0) return -1;
    if (load_lean(a, wk, env->stream, fin1) < 0 || load_lean(b, wk, env->stream, fin2) < 0 || a.sound_only != b.sound_only) {
        log_printf_module(pm, 1, COLOR_NONE, "iso_merge(): cannot open real file %s", a.moov ? fin2 : fin1);
        release(a), release(b), work_give(wk);
        return -1;
    }
    if (!compatible(a, b)) {
        log_printf_module(pm, 1, COLOR_NONE, "%s:%u", "isofileedit", unsigned(__LINE__));
        release(a), release(b), work_give(wk);
        return -1;
    }
    const UW C = cluster_size(fin1);
    const uint64_t x1 = C ? (a.media_end + C - 1) / C * C : 0, fa1 = C ? a.media_first / C * C : 0;
    const uint64_t fa2 = C ? b.media_first / C * C : 0;
    const uint64_t S1 = x1 < a.fsize ? x1 : a.fsize, S1r = C ? (S1 + C - 1) / C * C : 0;
    int snd = -1;
    for (UW t = 0; t < a.ntr && snd < 0; t++)
        if (a.tr[t].handler == SOUN && a.tr[t].n) snd = int(t);
    const UB *frame = nullptr;
    UW fsize = 0;
    env->silent_ready = 0;
    const UW n_sil = snd < 0 ? 0 : silent_frames(a, UW(snd), &frame, &fsize);
    if (n_sil) env->silent_ready = 1, env->silent_addr = frame, env->silent_size = fsize;
    const uint64_t sil_bytes = uint64_t(n_sil) * fsize;
    // Each track: the first file's samples, the padding, the second file's samples. The silent
    // frames lie at the end of the head area (their positions from its end, moved with the head);
    // an extra track's padding repeats its last sample, the entries naming that sample's bytes.
    piece p[TRACKS][3];
    UW misc = 0;
    uint64_t bytes = 0;
    for (UW t = 0; t < a.ntr; t++) {
        const track &x = a.tr[t];
        p[t][0].src = &a, p[t][2].src = &b, p[t][0].track = p[t][2].track = t;
        p[t][0].count = x.n, p[t][2].count = b.tr[t].n;
        p[t][0].delta = -int64_t(fa1);
        p[t][2].delta = int64_t(S1r - fa1) - int64_t(fa2);
        piece &pad = p[t][1];
        if (int(t) == snd) {
            pad.count = n_sil, pad.size = fsize, pad.step = fsize, pad.dur = x.first_dur, pad.delta = -int64_t(sil_bytes);
        } else if (int(t) != a.video) {
            pad.count = misc_copies(a, t), pad.size = x.last_size, pad.off = x.end_off - x.last_size, pad.dur = x.last_dur;
            pad.delta = p[t][0].delta;
            misc += x.n + pad.count + b.tr[t].n;
            if (pad.count) log_printf_module(pme, 3, COLOR_NONE, "iso_merge(): track %u repeats its last sample %u times",
                                             unsigned(t), unsigned(pad.count));
        }
        for (const piece &q : p[t]) bytes += piece_bytes(q.count);
    }
    output o;
    o.tmpl = &a, o.wk = &wk;
    bool ok = C && S1r > fa1 && work_room(wk, env->index_module_id, fout, bytes, "iso_edit_create_mpl_idx") == 0;
    for (UW t = 0; ok && t < a.ntr; t++)
        for (const piece &q : p[t]) ok = ok && append(o, t, q) == 0;
    done_reading(a), done_reading(b);
    const int64_t m = ok ? moov_size(o) : -1;
    const UW head = m < 0 ? 0 : UW((a.ftyp_size + uint64_t(m) + 17 + sil_bytes + C - 1) / C * C);
    int res = -1;
    undo_log l;
    char junk[64], data2[64];
    side_name(junk, fin1, "edt", 'J');
    side_name(data2, fin2, "edt", 0);
    if (!head) {
        log_printf_module(pm, 1, COLOR_NONE, "ISO_EDIT merge(): cannot merge_prepare_fout");
    } else {
        shift(o, head);
        const bool tail1 = x1 < a.fsize;
        if (exists(fout))
            log_printf_module(pm, 1, COLOR_NONE, "ISO_EDIT merge_prepare_fout(): the temp file(*.edt) exists. deleteeeeeee!!!");
        if (remove_if(fout) < 0 || remove_if(junk) < 0 || remove_if(data2) < 0) {
            log_printf_module(pm, 1, COLOR_NONE, "ISO_EDIT merge_prepare_fout: cannot remove exist file %s", data2);
        } else if (journal_open(l, fin1) < 0 || (tail1 && cl_divide(l, fin1, junk, UW(x1)) < 0) || cl_round(l, fin1, UW(S1), UW(a.last_box)) < 0 ||
                   (fa1 ? cl_divide(l, fin1, fout, UW(fa1)) : cl_move(l, fin1, fout)) < 0 ||
                   (fa2 ? cl_divide(l, fin2, data2, UW(fa2)) : cl_move(l, fin2, data2)) < 0 ||
                   cl_combine(l, fout, data2, UW(S1r - fa1)) < 0 || cl_insert(l, fout, head / C) < 0) {
            log_printf_module(pm, 1, COLOR_NONE, "ISO_EDIT merge(): cannot merge_prepare_fout");
        } else if (write_head_to(env->stream, fout, o, head, sil_bytes + (S1r - fa1) + (b.fsize - fa2) + 8, frame, fsize,
                                 n_sil) < 0) {
            log_printf_module(pm, 1, COLOR_NONE, "ISO_EDIT merge(): cannot merge_close");
        } else {
            res = 0;
            log_printf_module(pm, 3, COLOR_GREEN, "%s : v=%u, a=%u, misc=%u", "iso_merge", unsigned(o.tr[a.video].n),
                              unsigned(snd >= 0 ? o.tr[snd].n : 0), unsigned(misc));
        }
    }
    const char *garbage[3] = {fa2 ? fin2 : nullptr, fa1 ? fin1 : nullptr, x1 < a.fsize ? junk : nullptr};
    res = conclude(l, res, garbage, 3);
    env->silent_ready = 0;
    release(o), release(a), release(b), work_give(wk);
    return res;
}
