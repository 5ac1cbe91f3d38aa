// The muxer's close: the tables are rolled back or cut as configured, the sound is trimmed to the
// video's end, and the movie box is written, either into whole clusters inserted at the head of
// the file (the media data is never moved) or after the media data. Before any cluster is
// inserted the movie box is measured exactly, so the head area always holds it.
#include <string.h>

#include <initializer_list>

#include "core/byteorder.h"
#include "core/print.h"
#include "isomux_int.h"
#include "iso_writer.h"
#include "mwsys/msgmgr.h"
#include "peripheral/rtc.h"
#include "storage/ff.h"
#include "storage/fsutil.h"

namespace iso {

namespace {

// Runs the same put_moov that later writes the box, but into a stream that counts bytes, so the
// length covers the tables as they stand now. Any change to the tables after this call makes it
// stale. The handle is a pointer to the local counter, valid for this call alone.
int64_t measure_moov(instance &in)
{
    counting_sink c{0, 0};
    return put_moov(in, &counting_stream(), reinterpret_cast<stream_handle *>(&c)) < 0 ? -1 : c.len;
}

// A zero step returns v unchanged; otherwise v goes up to the next multiple, so 40049 in steps of
// 32768 gives 65536.
UW round_up(UW v, UW g) { return g ? (v + g - 1) / g * g : v; }

}  // namespace

// Cuts the tables that hold one entry per frame and keeps the count in the movie context equal to
// them. T_KEY is left alone because it counts key frames, not frames; callers cut it themselves.
void set_video_count(instance &in, UW n)
{
    for (int t : {T_VSZ, T_VOFF, T_CTTS, T_SDTP}) truncate_table(in, t, n);
    fmt_mc_set_u32(in.m, FMT_MV_VCFNO, n);
}
void set_audio_count(instance &in, UW n)
{
    truncate_table(in, T_ASZ, n), truncate_table(in, T_AOFF, n);
    fmt_mc_set_u32(in.m, FMT_MV_ACFNO, n);
}
// The count is stored twice in the movie context, in the track's own word and in its record at
// offset 8, and both must agree with the two tables.
void set_misc_count(instance &in, UW i, UW n)
{
    truncate_table(in, misc_sz(i), n), truncate_table(in, misc_off(i), n);
    fmt_mc_set_u32(in.m, MISC_FIELDS[i].count, n);
    fmt_mc_set_u32(in.m, FMT_MV_MISC0 + FMT_MV_MISC_REC * i + 8, n);
}

namespace {

// Drops the last seconds the configuration asks to cut, in whole steps of M frames.
int cut(instance &in)
{
    fmt_media_ctx *m = in.m;
    const config &c = cfg();
    const UW L = c.video_cut_ms, La = c.audio_cut_ms;
    // Frame durations carry 24 fraction bits; dividing by 2^24 gives time-scale ticks as a double.
    const double vd = double(in.vdur_fx) / 16777216.0, ad = double(in.adur_fx) / 16777216.0;
    const UW rate = fmt_mc_u32(m, FMT_MV_AUDIO_RATE), spf = fmt_mc_u16(m, FMT_MV_AUDIO_SPF);
    if (L && in.has_video && vd > 0) {
        const UW M = fmt_mc_u16(m, FMT_MV_GOP_M) ? fmt_mc_u16(m, FMT_MV_GOP_M) : 1;
        const UW q = fmt_mc_u32(m, FMT_MV_SCALE) / 1000, frames = video_count(in);
        // Adding M before rounding down to a multiple of M makes the cut at least as long as
        // asked. With L 1000, q 90, vd 3000 and M 3, 30 frames become 33.
        UW cc = UW(double(L) * q / vd + M);
        cc -= cc % M;
        // r takes off the incomplete group at the end. For 300 frames, M 3 and cc 33, r is 0 and
        // 267 frames stay; with the align flag r is 2 and 265 stay, one more than a multiple of M.
        const UW r = (frames + (*fmt_mc_at(m, FMT_MV_GOP_ALIGN) ? M - 1 : 0)) % M;
        // h is half a second in frames. Unless more than that would remain, this branch leaves the
        // video, its sound and the extra tracks uncut.
        const UW h = UW(500.0 * q / vd);
        if (frames > cc + r + h) {
            const UW keep = frames - (cc + r);
            log_printf_module(pm, 1, COLOR_NONE, "===>Cut last %d msec, vcfno %d -> %d", int(L), int(frames), int(keep));
            set_video_count(in, keep);
            if (fmt_mc_u32(m, FMT_MV_IDR) == 0) {
                log_printf_module(pm, 1, COLOR_NONE, "===>Cut last %d msec, kcfno %d == 1", int(L), int(in.cnt[T_KEY]));
            } else {
                UW k = in.cnt[T_KEY];
                UB e[4];
                // Walks back from the last key entry to the first one whose frame number is not
                // above keep, so no dropped frame stays listed as a key frame. Entry 0 is kept
                // without being read.
                while (k > 1) {
                    if (read_entry(in, T_KEY, k - 1, e) < 0) {
                        log_printf_module(pm, 1, COLOR_NONE, "%s: detect index read error..", "fmt_isomux_close");
                        return -1;
                    }
                    if (rd_be32(e) <= keep) break;
                    k--;
                }
                log_printf_module(pm, 1, COLOR_NONE, "===>Cut last %d msec, kcfno %d -> %d, key frm %d", int(L),
                                  int(in.cnt[T_KEY]), int(k), int(keep));
                truncate_table(in, T_KEY, k);
            }
            if (in.has_audio && ad > 0) {
                // Converts the cut video time into sound frames, rounded down: 33 frames of 3000
                // ticks over sound frames of 1920 ticks give 51.
                const UW a = audio_count(in), n = UW(cc * vd / ad);
                log_printf_module(pm, 1, COLOR_NONE, "===>Cut last %d msec, acfno %d -> %d", int(L), int(a),
                                  int(n < a ? a - n : a));
                if (n < a) {
                    UW left = a - n;
                    // n was rounded down and leaves out r, so the sound can still outlast the kept
                    // video. One more frame goes here; trim_sound, which runs after this, drops
                    // what is still over.
                    if (left && left * ad > keep * vd) left--;
                    set_audio_count(in, left);
                }
            }
            for (UW i = 0; i < in.misc; i++) {
                const UW s = in.cnt[misc_sz(i)], n = UW(cc * vd / in.mdur[i]);
                log_printf_module(pm, 1, COLOR_NONE, "===>Cut last %d msec, mcfno[%d] %d -> %d", int(L), int(i), int(s),
                                  int(n < s ? s - n : s));
                if (n < s) set_misc_count(in, i, s - n);
            }
        }
    } else if (L && in.has_audio && rate && spf) {
        // With no timed video the same setting cuts the sound by its own rate: 1000 ms at 48000 Hz
        // and 1024 samples per frame is 46 frames. The product is formed in 64 bits so it can't
        // overflow.
        const UW a = audio_count(in), n = UW(uint64_t(L) * rate / (uint64_t(spf) * 1000));
        if (n < a) {
            log_printf_module(pm, 1, COLOR_NONE, "@a_only@Cut last %d msec, acfno %d -> %d", int(L), int(a), int(a - n));
            set_audio_count(in, a - n);
        } else {
            log_printf_module(pm, 1, COLOR_NONE, "@a_only@acfno %d < discard lst frms %d. Discard nothing!!!", int(a), int(n));
        }
    }
    // This cut comes on top of the one above, since it starts from the sound count already
    // shortened.
    if (La && in.has_audio && rate && spf) {
        const UW a = audio_count(in), n = UW(uint64_t(La) * rate / (uint64_t(spf) * 1000));
        if (n < a) {
            log_printf_module(pm, 1, COLOR_NONE, "@@@@Cut last %d msec, acfno %d -> %d", int(La), int(a), int(a - n));
            set_audio_count(in, a - n);
        } else {
            log_printf_module(pm, 1, COLOR_NONE, "@@@acfno %d < discard aud frms %d. Discard nothing!!!", int(a), int(n));
        }
    }
    return 0;
}

// Sound that lasts beyond the last video frame is dropped, so both tracks end together.
void trim_sound(instance &in)
{
    if (!in.has_video || !in.has_audio || in.adur_fx == 0) return;
    const fmt_media_ctx *m = in.m;
    // Both ends are base stamp plus duration times count, shifted down only after the
    // multiplication so the fraction isn't lost frame by frame.
    const uint64_t vend = fmt_mc_u64(m, FMT_MV_BASE) + ((in.vdur_fx * video_count(in)) >> 24);
    const uint64_t aend = fmt_mc_u64(m, FMT_MV_ABASE) + ((in.adur_fx * audio_count(in)) >> 24);
    if (aend <= vend) return;
    const uint64_t ad = in.adur_fx >> 24 ? in.adur_fx >> 24 : 1;
    // Rounds up so the last sound frame ends no later than the video: 2000 ticks over, at 1920 per
    // frame, drops 2 frames. If the sound starts after the video ends, n is capped and the count
    // becomes 0.
    UW n = UW((aend - vend + ad - 1) / ad);
    const UW a = audio_count(in);
    if (n > a) n = a;
    log_printf_module(pm, 1, COLOR_NONE, "Discard audio frame from %u to %u", unsigned(a - n), unsigned(a));
    set_audio_count(in, a - n);
}
// Does for the extra tracks what trim_sound does for the sound, with durations in whole ticks. It
// measures against the current video count, so it must follow any video cut.
void trim_misc(instance &in)
{
    if (!in.has_video) return;
    const uint64_t vend = fmt_mc_u64(in.m, FMT_MV_BASE) + ((in.vdur_fx * video_count(in)) >> 24);
    for (UW i = 0; i < in.misc; i++) {
        const UW s = in.cnt[misc_sz(i)], d = in.mdur[i];
        const uint64_t end = fmt_mc_u64(in.m, MISC_FIELDS[i].base) + uint64_t(d) * s;
        if (end <= vend) continue;
        UW n = UW((end - vend + d - 1) / d);
        if (n > s) n = s;
        log_printf_module(pm, 1, COLOR_NONE, "Discard Misc frame from %u to %u", unsigned(s - n), unsigned(s));
        set_misc_count(in, i, s - n);
    }
}

}  // namespace

int trailing_free(instance &in, uint64_t data_end)
{
    const int64_t len = in.io->getlen(in.h);
    if (len < 0 || uint64_t(len) <= data_end) return 0;
    uint64_t rem = uint64_t(len) - data_end;
    // A box header takes 8 bytes, so a shorter remainder is stretched and the file grows a little:
    // 5 spare bytes become an 8-byte box.
    if (rem < 8) rem = 8;
    bw w(in.io, in.h);
    if (in.io->seek(in.h, int64_t(data_end), 0) < 0) return -1;
    w.u32(UW(rem)).four("free").zeros(UW(rem - 8));
    return w.ok ? 0 : -1;
}

int put_moov_head(instance &in)
{
    const int64_t real = measure_moov(in);
    if (real < 0) return -1;
    // Takes the larger of measurement and estimate, so a low estimate can't leave the head too
    // small.
    const UW moov = UW(real) > in.moov_est ? UW(real) : in.moov_est;
    if (UW(real) > in.moov_est)
        log_printf_module(pm, 1, COLOR_NONE, "isomux: movie box %u bytes, estimate %u", unsigned(real), unsigned(in.moov_est));
    const int cs = fs_get_cluster_size(in.m->name[0]);
    if (cs <= 0) return -1;
    // 16 of the 17 bytes are the headers of the "free" and "mdat" boxes that follow the movie box.
    // For ftyp 32, a movie box of 40000 and 32768-byte clusters, head is 65536 and n is 2.
    const UW head = round_up(in.ftyp_size + moov + 17, UW(cs)), n = head / UW(cs);
    UW arg[2] = {0, n};
    const int got = in.io->func(MW_STREAM_INSERT_CLUSTERS, UW(reinterpret_cast<uintptr_t>(in.h)),
                                UW(reinterpret_cast<uintptr_t>(arg)));
    if (got != int(n)) {
        log_printf_module(pm, 1, COLOR_NONE, "ERROR pad=%d er=%d free=%d %d", int(n), got,
                          int(fs_get_free_space_kb(in.m->name[0])), int(ff_get_errnum()));
        return -1;
    }
    // Must be set before put_moov: the insertion shifts the media by head bytes, and this value is
    // added to the recorded chunk offsets.
    in.head_size = head;
    if (put_ftyp(in.flavour, in.io, in.h, false) < 0 || put_moov(in, in.io, in.h) < 0) return -1;
    const int64_t at = in.io->tell(in.h);
    if (at < 0 || uint64_t(at) + 16 > head) {
        log_printf_module(pm, 1, COLOR_NONE, "ERROR: FREE SIZE IS ABNORMAL!");
        return -1;
    }
    bw w(in.io, in.h);
    // The "free" box ends 8 bytes before head, so the "mdat" header sits directly against the
    // media. With head 65536 and at 40032, fill is 25496; the check above guarantees at least 8.
    const UW fill = head - 8 - UW(at);
    w.u32(fill).four("free").zeros(fill - 8).u32(UW(8 + in.pos)).four("mdat");
    if (!w.ok) return -1;
    // in.pos was counted before the insertion, so head is added to find the end of the media.
    return trailing_free(in, uint64_t(head) + in.pos);
}

int put_moov_tail(instance &in)
{
    if (in.io->seek(in.h, int64_t(in.pos), 0) < 0) {
        log_printf_module(pm, 1, COLOR_NONE, "%s Cannot seek.", "fmt_isomux_put_moov_tail");
        return -1;
    }
    // The media stays where it was recorded here, so the chunk offsets need no shift.
    in.head_size = 0;
    if (put_moov(in, in.io, in.h) < 0) return -1;
    const int64_t end = in.io->tell(in.h);
    if (end < 0 || trailing_free(in, uint64_t(end)) < 0) return -1;
    if (in.io->seek(in.h, in.ftyp_size, 0) < 0) {
        log_printf_module(pm, 1, COLOR_NONE, "%s Cannot seek.", "fmt_isomux_put_moov_tail");
        return -1;
    }
    // The "mdat" header already lies right after ftyp, and its size counts from there, header
    // included: pos 1000040 with ftyp 32 gives 1000008. It is patched last, once the movie box and
    // the trailing box are written.
    return fmt_put_be32(in.io, in.h, UW(in.pos - in.ftyp_size)) < 0 ? -1 : 0;
}

namespace {

// 1: closed; 0: refused with nothing changed (the file stays open); -1: failed, the media and
// its index left as they are for a repair.
int close_instance(instance &in)
{
    fmt_media_ctx *m = in.m;
    if (m->error) {
        log_printf_module(pm, 1, COLOR_NONE, "%s: the file met a write error, its index is kept", "fmt_isomux_close");
        return -1;
    }
    // Both the video and the sound stamp must be ENDED. The test stands ahead of every change
    // below, so a refused close can be repeated once the tracks are ended.
    const uint64_t v = fmt_mc_u64(m, FMT_MV_VNEXT), a = fmt_mc_u64(m, FMT_MV_ANEXT);
    if (v != ENDED || a != ENDED) {
        log_printf_module(pm, 1, COLOR_NONE, "%s: vdts %llx adts %llx != MAX_TIMESTAMP", "fmt_isomux_close",
                          (unsigned long long)v, (unsigned long long)a);
        fail(MW_FMT_ERR_NOT_ENDED, nullptr);
        return 0;
    }
    if (cfg().reread_mtime) {
        rtc_tm t{};
        if (rtc_get_tm(&t) == 0) in.mtime = rtc_tm_to_seconds(&t) + 2082844800u;
    }
    // Goes back to the counts of the snapshot in all tracks together, key table included, so they
    // still match one another. It runs before the flush and the cuts, which then work on the
    // reduced tables.
    if (in.has_video && in.rollback && in.snap.valid) {
        set_video_count(in, in.snap.vcnt);
        truncate_table(in, T_KEY, in.snap.kcnt);
        set_audio_count(in, in.snap.acnt);
        for (UW i = 0; i < in.misc; i++) set_misc_count(in, i, in.snap.mcnt[i]);
    }
    if (in.in_stream) {
        for (int t = 0; t < TABLES; t++)
            if (flush_table(in, t) < 0) {
                log_printf_module(pm, 1, COLOR_NONE, "%s: detect index write err!", "fmt_isomux_close");
                m->error = 1;
                fail(MW_FMT_ERR_INDEX, nullptr);
                return -1;
            }
    }
    // The cut comes before both trims because they compare against the final video count.
    if (*fmt_mc_at(m, FMT_MV_CUT_REQ) && cut(in) < 0) return fail(MW_FMT_ERR_INDEX, nullptr);
    trim_sound(in);
    trim_misc(in);
    // These lengths have to be final before the movie box is estimated and written below.
    if (!(in.flags & 1)) in.sps_len = UH(in.sps_len - in.sps_fill), in.pps_len = UH(in.pps_len - in.pps_fill);
    in.ftyp_size = ftyp_size_of(in.flavour);
    in.moov_est = calc_moov_size(in);
    fmt_mc_set_u32(m, FMT_MV_END_POS, UW(in.pos));
    log_printf_module(pm, 1, COLOR_NONE, "Before insert, p_movie->end_pos=%u %u", unsigned(in.pos), unsigned(in.pos >> 32));
    // The flag has to mean that ftyp and an "mdat" header already stand at the start of the file,
    // since put_moov_tail just patches the size there, while put_moov_head writes both itself.
    const int r = *fmt_mc_at(m, FMT_MV_HDR_OPEN) ? put_moov_tail(in) : put_moov_head(in);
    if (r < 0) {
        log_printf_module(pm, 1, COLOR_NONE, "isomux close: put moov failed.");
        log_printf_module(pm, 1, COLOR_NONE, "%s: detect write err!", "fmt_isomux_close");
        m->error = 1;
        fail(MW_FMT_ERR_CLOSE, nullptr);
        return -1;
    }
    return 1;
}

}  // namespace

int mux_close(fmt_ctx *c)
{
    instance *in = c ? static_cast<instance *>(c->instance) : nullptr;
    if (!in) {
        log_printf_module(pm, 1, COLOR_NONE, "%s: ctx is NULL..", "fmt_isomux_close");
        return fail(MW_FMT_ERR_NULL_CONTEXT, nullptr);
    }
    SYSTIM t0{}, t1{};
    get_tim(&t0);
    const int r = close_instance(*in);
    // A refused close returns before release, so the instance stays attached to the context; after
    // a failed one the pointer is cleared, though the caller gets -1 in both cases.
    if (r == 0) return -1;
    get_tim(&t1);
    if (r > 0) log_printf_module(pm, 3, COLOR_NONE, "ISO muxer takes %d ms to close the ISO file", int(t1.ltime - t0.ltime));
    release(*in, r < 0);
    c->instance = nullptr;
    return r > 0 ? 0 : -1;
}

}  // namespace iso
