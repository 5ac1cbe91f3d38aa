// The ISO demuxer's backward play. H.264 pictures decode only forward from an I or IDR picture,
// so backward play is made of forward runs: the pictures of one GOP segment in decode order,
// closed by an end-of-stream NAL, after which the position steps back over two or three I
// pictures to the segment before; the decoder shows each run in reverse. Below one GOP every
// picture the skip level allows is fed, at one GOP every I and IDR picture (one per run), above
// it every G-th IDR picture. Also here: the stepping back to a picture of a kind before a change
// of direction, and the picture at a time for a thumbnail.
#include "core/byteorder.h"
#include "isodemux_int.h"
#include "mw/iso.h"

namespace isod {

namespace {

constexpr UW SIZE = 0x3ffffffu;

// The frame step and the GOP in the unit of the step (fields of a field-coded movie count as
// one frame): M', N' of the rules below. M' is at least 1.
struct geo {
    bool fld;
    UW step, M, N;
};
geo geo_of(const ctx &c, const fmt_media_ctx *m)
{
    const bool f = fields(m);
    const UW M = f ? c.M / 2 : c.M;
    return {f, f ? 2u : 1u, M ? M : 1, f ? c.N / 2 : c.N};
}
int vp(const ctx &c, const geo &g) { return int(g.fld ? c.vno / 2 : c.vno); }
UW type_of(const ctx &c, UW vno) { return v_entry(c, vno) >> 29; }

// Length in frames of key interval k.
UW key_len(const ctx &c, const geo &g, UW k)
{
    UW lo, hi;
    key_bounds(c, k, &lo, &hi);
    return g.fld ? ((hi + 1) >> 1) - ((lo + 1) >> 1) : hi - lo;
}

bool both_ended(fmt_media_ctx *m) { return fmt_mc_u64(m, FMT_MV_VNEXT) == ENDED && fmt_mc_u64(m, FMT_MV_ANEXT) == ENDED; }

void end_video(ctx &c, fmt_media_ctx *m)
{
    fmt_mc_set_u64(m, FMT_MV_VNEXT, ENDED);
    fmt_mc_set_u64(m, FMT_MV_ANEXT, ENDED);
    note("video end, vno %d", int(c.vno));
}

// The window around vno when vno has left it.
int in_window(ctx &c, fmt_media_ctx *m, const char *fail)
{
    if (v_in(c, c.vno)) return 0;
    note("Oops, backward load v! v %d, off_v %d", int(c.vno), int(c.off_v));
    if (bw_load_v(c, m) < 0) return note("%s", fail), -1;
    return 0;
}

// Steps vno back until n I or IDR pictures (IDR only) were met: 1 when the window was reloaded
// on the way, 0 when not, -1 on a failure. It never walks below the first frame: *at_start
// tells when it stopped there short of n pictures (no segment before to play).
int jump(ctx &c, fmt_media_ctx *m, UW n, bool idr_only, const char *fail, bool *at_start = nullptr)
{
    int reloaded = 0;
    UW met = 0;
    if (at_start) *at_start = false;
    for (; met < n && c.vno > 0;) {
        c.vno--;
        bool fresh = false;
        if (!v_in(c, c.vno)) {
            if (bw_load_v(c, m) < 0) return note("%s", fail), -1;
            reloaded = 1, fresh = true;   // the reload matched key_no to the new vno
        }
        const UW t = type_of(c, c.vno);
        if (t == 1) {
            if (!fresh && c.key_no) c.key_no--;
            met++;
        } else if (t == 2 && !idr_only) {
            met++;
        }
    }
    if (at_start) *at_start = met < n;
    return reloaded;
}

// What the rules make of the picture under vno.
enum act { FEED, SKIP, MOVED, BOUNDARY, END, FAIL };

// The rules of backward play for one picture (IDR, I, P, B) with trick counter t. A boundary
// writes its end-of-stream NAL (not in a dry run) and moves vno itself.
act rule(ctx &c, fmt_media_ctx *m, const geo &g, UW S, UW e, bool dry, UW &t)
{
    const UW type = e >> 29, level = (e >> 26) & 7, M = g.M, N = g.N;
    const int v = vp(c, g);
    const UW rev = *fmt_mc_at(m, ISODEMUX_MV_REVERSE);
    const char *fail = dry ? "ISODEMUX bw_chk_eos(): cannot bw jump" : "ISODEMUX backward(): cannot bw jump";
    auto eos = [&] {
        if (!dry) put_eos(c, m);
    };
    // Back to the segment before; at the file's start there is none, and the play ends there
    // (going on would feed the file forward again and again).
    auto back = [&](UW n) {
        bool start;
        if (jump(c, m, n, false, fail, &start) < 0) return FAIL;
        if (!start) return BOUNDARY;
        end_video(c, m);
        return END;
    };
    auto restart = [&] {   // the run starts again at the file's first picture
        t = M, c.vno = 0, c.key_no = 0;
        return in_window(c, m, fail) < 0 ? FAIL : BOUNDARY;
    };
    switch (type) {
    case 1: {
        c.key_no++;
        const UW len = key_len(c, g, c.key_no);
        const bool r = len % M != 0;
        if (rev == 1 && t == M && v >= int(M) + 1 && v <= int(N) - int(M) + 1) {
            eos();
            end_video(c, m);
            return END;
        }
        if (rev == 0 && t == 2 * M && v == int(M)) {
            eos();
            end_video(c, m);
            return END;
        }
        if (rev == 0 && r && t == M && v >= int(2 * M) && v <= int(N)) {
            eos();
            return restart();
        }
        if (t == 0) {
            if (r || len == 1) t = M;
        } else if (t == M || t == M - 1) {
            if (r) {
                t = 0, eos(), c.key_no--;
                return back(2);
            }
            t = M + 1;
        } else if (t == 2 * M) {
            t = 0, eos(), c.key_no--;
            return back(3);
        }
        return S >= N && v != 0 && t == M + 1 ? SKIP : FEED;
    }
    case 2: {
        if (t == M) t = M + 1;
        if (t == 0) {
            UW lo, hi;
            key_bounds(c, c.key_no, &lo, &hi);
            const int h = int(g.fld ? (hi + 1) >> 1 : hi);
            // The I picture just before the next key frame: its segment is the one before.
            if (h - v - 1 == int(M)) return jump(c, m, 1, false, fail) < 0 ? FAIL : MOVED;
        }
        return S < N || t != M + 1 ? FEED : SKIP;
    }
    case 3:
        if (t == 2 * M) {
            t = 0, eos();
            if (rev == 1) {
                if (v > int(N) + 1 || (v - 1) % int(M) != 0) return back(3);
                end_video(c, m);
                return END;
            }
            if (v == int(M)) {
                end_video(c, m);
                return END;
            }
            if (v <= int(N + M) && v % int(M) == 0) return restart();
            return back(3);
        }
        if (t != M) t++;
        return t >= M && lvl_feedable(c, m, level, S) ? FEED : SKIP;
    default:
        if (t < M) {
            t++;
            return SKIP;
        }
        if (t >= M + 1) t++;
        return lvl_feedable(c, m, level, S) ? FEED : SKIP;
    }
}

// Seeks the source stream to pos unless it is there: false on a failure (error set).
bool seek_to(fmt_media_ctx *m, uint64_t pos, const char *fail)
{
    const stream_io_ops *io = src_io(m);
    stream_handle *h = src_h(m);
    if (io->tell(h) == int64_t(pos)) return true;
    const int r = io->seek(h, int64_t(pos), 0);
    if (r >= 0) return true;
    note(fail, r);
    m->error = 1;
    return false;
}

// The messages of one player.
struct names {
    const char *seek, *size, *idr, *idr2, *i, *p, *b, *misc;
};
const names bw_names = {"backward() p_source->seek fail %d",
                        "ISODEMUX backward(): (vpos %llx + vsize %x + vsize2 %x) > p_movie->fsize %x",
                        "ISODEMUX backward(): cannot feed idr", "ISODEMUX backward(): cannot feed idr itlc",
                        "ISODEMUX backward(): cannot feed i", "ISODEMUX backward(): cannot feed p",
                        "ISODEMUX backward(): cannot feed b", "ISODEMUX backward(): cannot feed misc"};
const names i_idr_names = {"bw_i_idr() p_source->seek fail %d",
                           "ISODEMUX bw_i_idr(): (vpos %llx + vsize %x + vsize2 %x) > p_movie->fsize %x",
                           "ISODEMUX bw_i_idr(): cannot feed idr", "ISODEMUX bw_i_idr(): cannot feed idr itlc",
                           "ISODEMUX bw_i_idr(): cannot feed i", nullptr, nullptr, "ISODEMUX backward_idr(): cannot feed misc"};
const names idr_names = {"bw_idr() p_source->seek fail %d",
                         "ISODEMUX bw_idr(): (vpos %llx + vsize %x + vsize2 %x) > p_movie->fsize %x",
                         "ISODEMUX bw_idr(): cannot feed idr", "ISODEMUX bw_idr(): cannot feed idr itlc", nullptr, nullptr,
                         nullptr, "ISODEMUX backward_idr(): cannot feed misc"};

// The common frame step before a picture: 1 when the ring has room and the picture lies in the
// file (since_ref follows it), 0 when the ring is full, -1 when the picture runs past the file.
int frame_ok(ctx &c, fmt_media_ctx *m, const geo &g, const names &n, UW e, UW *size2)
{
    const UW size = e & SIZE;
    *size2 = g.fld && v_in(c, c.vno + 1) ? v_entry(c, c.vno + 1) & SIZE : 0;
    const int fits = ring_takes(c, m, uint64_t(c.sps_len) + c.pps_len + size + *size2 + 39);
    if (fits <= 0) return fits;
    const uint64_t pos = v_pos(c, c.vno), fsize = fmt_mc_u64(m, FMT_MC_FILE_SIZE);
    if (pos + size + *size2 > fsize) {
        note(n.size, static_cast<unsigned long long>(pos), unsigned(size), unsigned(*size2), unsigned(fsize));
        m->error = 1;
        return -1;
    }
    c.since_ref = ((e >> 26) & 7) == 0 ? 0 : c.since_ref + 1;
    return 1;
}

int backward_misc(ctx &c, fmt_media_ctx *m, UW S);

// Feeds the picture under vno (mode 2) with its second field, and after an IDR the misc samples
// of its time: 0 or -1.
int feed_one(ctx &c, fmt_media_ctx *m, const geo &g, const names &n, UW S, UW e, UW size2, UW trick)
{
    const UW type = e >> 29, size = e & SIZE;
    fmt_mc_set_u32(m, ISODEMUX_MV_TRICK, trick);
    if (!seek_to(m, v_pos(c, c.vno), n.seek)) return -1;
    const uint64_t pts = v_pts(c, c.vno);
    const int r = type == 1 ? feed_idr(c, m, size, pts, 2, S) : type == 2 ? feed_i(c, m, size, pts, 2, S) : feed_p_b(c, m, size, type);
    if (r < 0) return note("%s", type == 1 ? n.idr : type == 2 ? n.i : type == 3 ? n.p : n.b), -1;
    if (size2) {
        c.vno++;
        const bool ok = seek_to(m, v_pos(c, c.vno), n.seek) && feed_p_b(c, m, size2, type) == 0;
        c.vno--;
        if (!ok) return note("%s", n.idr2), -1;
    }
    if (type == 1 && *fmt_mc_at(m, FMT_MV_MISC_COUNT) && backward_misc(c, m, S) < 0) return note("%s", n.misc), -1;
    return 0;
}

// One step of backward play at vno (a dry run feeds nothing and writes no NAL): the act, with
// full set when the ring has no room for the picture.
act bw_step(ctx &c, fmt_media_ctx *m, const geo &g, UW S, bool dry, UW &t, bool *full)
{
    const char *load_fail = dry ? "ISODEMUX bw_chk_eos(): Cannot bw load v" : "ISODEMUX backward(): cannot bw load v";
    if (c.vno >= c.v_frames) {
        if (!dry) put_eos(c, m);
        if (c.N + c.M < c.v_frames) {
            const UW n = t < g.M + 1 ? 2 : 3;
            t = 0;
            c.vno = c.v_frames;
            bool start;
            if (jump(c, m, n, false, dry ? "ISODEMUX bw_chk_eos(): cannot bw jump" : "ISODEMUX backward(): cannot bw jump",
                     &start) < 0)
                return FAIL;
            if (!start) return BOUNDARY;
        }
        end_video(c, m);
        return END;
    }
    if (in_window(c, m, load_fail) < 0) return FAIL;
    const UW e = v_entry(c, c.vno);
    UW size2 = 0;
    if (!dry) {
        const int ok = frame_ok(c, m, g, bw_names, e, &size2);
        if (ok <= 0) {
            *full = ok == 0;
            return ok == 0 ? SKIP : FAIL;
        }
    } else {
        c.since_ref = ((e >> 26) & 7) == 0 ? 0 : c.since_ref + 1;
    }
    const act a = rule(c, m, g, S, e, dry, t);
    if (a == FEED && !dry && feed_one(c, m, g, bw_names, S, e, size2, t) < 0) return FAIL;
    if (a == FEED || a == SKIP) c.vno += g.step;
    if (a == FAIL) return FAIL;
    return a;
}

// Whether the current run is complete: 1 when a run boundary (or the video's end) comes before
// any picture that would be fed, with the state it reaches kept; 0 with the state as it was.
int bw_chk_eos(ctx &c, fmt_media_ctx *m, UW S, UW &t)
{
    if (both_ended(m)) return 0;
    const geo g = geo_of(c, m);
    const UW t0 = t, vno = c.vno, key = c.key_no, since = c.since_ref;
    const uint64_t vt = fmt_mc_u64(m, FMT_MV_VNEXT), at = fmt_mc_u64(m, FMT_MV_ANEXT);
    bool full = false;
    // Every step feeds, skips forward or closes; moves back come only with a boundary or once
    // per I picture, so twice the file's length bounds the walk on any file.
    for (UW n = 0; n < 2 * c.v_frames + 4; n++) {
        const act a = bw_step(c, m, g, S, true, t, &full);
        if (a == FAIL) return -1;
        if (a == BOUNDARY || a == END) return 1;
        if (a == FEED) break;
    }
    t = t0, c.vno = vno, c.key_no = key, c.since_ref = since;
    fmt_mc_set_u64(m, FMT_MV_VNEXT, vt);
    fmt_mc_set_u64(m, FMT_MV_ANEXT, at);
    if (!v_in(c, c.vno) && c.vno < c.v_frames && bw_load_v(c, m) < 0) return -1;
    return 0;
}

bool misc_in(const ctx &c, UW k, UW n) { return n >= c.off_m[k] && n < c.off_m[k] + c.wm[k]; }

// The misc samples of the time of vno in backward play: from the track's current sample down to
// that time, every d-th sample fed (d follows the speed). 0 or -1.
int backward_misc(ctx &c, fmt_media_ctx *m, UW S)
{
    const uint64_t fsize = fmt_mc_u64(m, FMT_MC_FILE_SIZE);
    for (UW k = 0; k < *fmt_mc_at(m, FMT_MV_MISC_COUNT) && k < MISC; k++) {
        const UW dur = fmt_mc_u32(m, FMT_MV_MISC0 + FMT_MV_MISC_REC * k + 8);
        if (!c.m_count[k] || !dur || c.mtime[k] == ENDED) continue;
        const uint64_t t = (c.v_dur_q24 * c.vno / dur) >> 24;
        if (c.mno[k] >= c.m_count[k]) c.mno[k] = c.m_count[k] - 1;
        if (!(t < c.mno[k] && t < c.m_count[k])) continue;
        const UW d = UW(((c.v_dur_q24 * (fields(m) ? 2 : 1) * S / dur) >> 24) + 1);
        for (;;) {
            const UW n = c.mno[k];
            const bool inside = misc_in(c, k, n);
            const UW size = inside ? m_size(c, k, n) : 0;
            const uint64_t pos = inside ? m_pos(c, k, n) : 0;
            if (inside && pos + size > fsize) {
                note("fmt_isodemux_backward_misc(): (mpos %llx + msize %x) > p_movie->fsize %x",
                     static_cast<unsigned long long>(pos), unsigned(size), unsigned(fsize));
                note("mno %u, mcfno %u", unsigned(n), unsigned(c.m_count[k]));
                m->error = 1;
                return -1;
            }
            if (n % d == 0) {
                if (!inside) {
                    note("ASSERT! Miss misc[%u]. off_m %d, mno %d", unsigned(k), int(c.off_m[k]), int(n));
                } else {
                    if (!seek_to(m, pos, "fmt_isodemux_backward_misc() p_source->seek fail %d")) return 0;
                    const int r = feed_misc(c, m, k, size);
                    if (r < 0) return note("fmt_isodemux_backward_misc(): cannot feed misc"), -1;
                    if (r == 0) break;   // its descriptor ring is full: this track waits
                }
            }
            if (n == 0) {
                c.mtime[k] = ENDED;
                note("misc[%u] end", unsigned(k));
                break;
            }
            c.mno[k] = n - 1;
            c.mtime[k] = uint64_t(c.mno[k]) * dur;
            if (c.mno[k] < t) break;
        }
    }
    return 0;
}

// I-only (one GOP a step) and IDR play (every G-th IDR picture): each picture fed alone, closed
// by an end-of-stream NAL, then the step back to the previous I or IDR picture.
int key_pictures(ctx &c, fmt_media_ctx *m, UW R, UW S, bool idr_only)
{
    const names &n = idr_only ? idr_names : i_idr_names;
    const geo g = geo_of(c, m);
    if (!sink_of(m)) return note("No decoder ring was registered."), -1;
    if (g.fld) R *= 2;
    UW G = 1;
    if (idr_only) {
        const UW period = fmt_mc_u32(m, FMT_MV_IDR) * g.N;
        G = period ? S / period : 0;
        if (G == 0) {
            note("fmt_isodemux_backward_idr(): jump_gap == 0!!");
            m->error = 1;
            return -1;
        }
    }
    UW fed = 0, trick = idr_only ? fmt_mc_u32(m, ISODEMUX_MV_TRICK) : 0;
    while (fed < R && !both_ended(m)) {
        if (in_window(c, m, idr_only ? "ISODEMUX bw_idr(): cannot bw load v" : "ISODEMUX bw_i_idr(): cannot bw load v") < 0)
            return -1;
        const UW e = v_entry(c, c.vno), type = e >> 29;
        if (type != 1 && (idr_only || type != 2)) {
            // No picture of the kind under vno: this play cannot go on from here.
            note("test error!");
            m->error = 1;
            return -1;
        }
        UW size2;
        const int ok = frame_ok(c, m, g, n, e, &size2);
        if (ok < 0) return -1;
        if (ok == 0) break;
        if (type == 1) c.key_no++;
        if (trick == 0) {
            if (feed_one(c, m, g, n, S, e, size2, 0) < 0) return -1;
            put_eos(c, m);
            fed += g.step;
        }
        if (c.vno == 0) {
            end_video(c, m);
        } else {
            c.vno += g.step;
            if (jump(c, m, 2, idr_only, idr_only ? "ISODEMUX bw_jump_idr(): cannot bw load v" : "ISODEMUX bw_jump(): cannot bw load v") < 0)
                return note(idr_only ? "ISODEMUX bw_idr(): cannot bw jump idr" : "ISODEMUX bw_i_idr(): cannot bw jump idr"), -1;
        }
        trick = (trick + 1) % G;
    }
    fmt_mc_set_u32(m, ISODEMUX_MV_TRICK, trick);
    return int(fed);
}

}  // namespace

int backward(ctx &c, fmt_media_ctx *m, UW R, UW S)
{
    if (!sink_of(m)) return note("No decoder ring was registered."), -1;
    const geo g = geo_of(c, m);
    if (g.fld) R *= 2;
    UW t = fmt_mc_u32(m, ISODEMUX_MV_TRICK), fed = 0, idle = 0;
    bool full = false;
    int r = 0;
    while (fed < R && !full && !both_ended(m)) {
        const act a = bw_step(c, m, g, S, false, t, &full);
        if (a == FAIL) {
            r = -1;
            break;
        }
        if (a == FEED) fed += g.step, idle = 0;
        // A file whose pictures never make a run (its types do not follow its GOP) would turn
        // here for ever: it ends as a broken file.
        if (++idle > 2 * c.v_frames + 4) {
            note("ISODEMUX backward(): no picture to feed, vno %d", int(c.vno));
            end_video(c, m);
            m->error = 1;
            r = -1;
            break;
        }
    }
    if (r == 0) {
        const int e = bw_chk_eos(c, m, S, t);
        if (e < 0) r = -1;
        if (e == 1) put_eos(c, m);
    }
    fmt_mc_set_u32(m, ISODEMUX_MV_TRICK, t);
    if (r < 0) return -1;
    if (fmt_mc_u64(m, FMT_MV_VNEXT) != ENDED && c.vno < c.v_frames && v_in(c, c.vno)) fmt_mc_set_u64(m, FMT_MV_VNEXT, v_pts(c, c.vno));
    return int(fed);
}

int bw_i_idr(ctx &c, fmt_media_ctx *m, UW R, UW S) { return key_pictures(c, m, R, S, false); }
int backward_idr(ctx &c, fmt_media_ctx *m, UW R, UW S) { return key_pictures(c, m, R, S, true); }

int point_to_prev_frm_typ(ctx &c, fmt_media_ctx *m, UW kind)
{
    if (kind == 0 || c.v_frames == 0) return 0;
    if (c.vno >= c.v_frames) c.vno = c.v_frames - 1;
    const char *fail = "ISODEMUX point_to_prev_frm_typ(): cannot bw load v";
    auto window = [&] {
        if (v_in(c, c.vno)) return 0;
        note("ISODEMUX point_to_prev_frm_typ(): ASSERT! Miss v. off_v %d, vno %d", int(c.off_v), int(c.vno));
        return bw_load_v(c, m) < 0 ? (note("%s", fail), -1) : 1;
    };
    if (window() < 0 || match_k_v(c, m, false) < 0) return -1;
    const UW M = c.M ? c.M : 1;
    if (c.v_frames - c.vno <= M && type_of(c, c.vno) == 2 && c.vno >= M) {
        c.vno -= M;
        if (window() < 0 || match_k_v(c, m, false) < 0) return -1;
    }
    auto match = [&] {
        const UW t = type_of(c, c.vno);
        return t == 1 || (kind == 2 && t == 2);
    };
    for (UW steps = 0; (!match() || (steps > 0 && steps < M - 1)) && c.vno > 0;) {
        steps++;
        c.vno--;
        const int w = window();
        if (w < 0) return -1;
        if (w == 0 && type_of(c, c.vno) == 1 && c.key_no) c.key_no--;
        UW lo, hi;
        key_bounds(c, c.key_no, &lo, &hi);
        // In a key interval that is not a whole number of M long, a picture this close to its
        // start may stop the walk; so may the first frame.
        if (((hi - lo) % M != 0 && int(c.vno) - int(lo) + 1 < int(M)) || c.vno == 0) steps = M + 1;
    }
    // A new position: the video has not ended here (forward play may have marked it).
    fmt_mc_set_u64(m, FMT_MV_VNEXT, v_pts(c, c.vno));
    return 0;
}

int idr_thumb(ctx &c, fmt_media_ctx *m, uint64_t T, UW kind)
{
    fmt_demux_sink *s = sink_of(m);
    if (!s || !s->ring_start || s->ring_end <= s->ring_start) return note("No decoder ring was registered."), -1;
    UW size = c.first_vsize, type = 1, frame = 0;
    uint64_t pos = c.first_vpos, pts = 0;
    if (T) {
        const uint64_t first = fmt_mc_u64(m, ISODEMUX_MV_FIRST_DTS), rel = T > first ? T - first : 0;
        const uint64_t est = c.v_dur_q24 ? (rel << 24) / c.v_dur_q24 : 0;
        if (time_search(c, m, T, est > c.off_v ? 1 : 2) < 0) {
            note("fmt_isodemux_time_search() fail");
            m->error = 1;
            return -1;
        }
        if (point_to_prev_frm_typ(c, m, kind) < 0) return -1;
        const UW e = v_entry(c, c.vno);
        size = e & SIZE, type = e >> 29, frame = c.vno;
        pos = v_pos(c, c.vno), pts = v_pts(c, c.vno);
    }
    const UW total = c.sps_len + c.pps_len + size + 8;
    fmt_mc_set_u32(m, ISODEMUX_MV_THM_FRAME, total);
    const UW room = s->room ? s->room(s->user) : UW(s->ring_end - s->ring_start);
    if (uint64_t(total) + 64 > room || pos + size > fmt_mc_u64(m, FMT_MC_FILE_SIZE)) {
        note("ISODEMUX thumb(): frame of %u bytes at %llx does not fit (ring room %u)", unsigned(total),
             static_cast<unsigned long long>(pos), unsigned(room));
        return -1;
    }
    const int r = src_io(m)->seek(src_h(m), int64_t(pos), 0);
    if (r < 0) {
        note("fmt_isodemux_idr_thumb() p_source->seek fail %d", r);
        m->error = 1;
        return -1;
    }
    pad32(*s);
    UB *at = s->wp;
    UB *wp = read_frame(c, m, size, put_hdr(c, at, *s), *s);
    if (!wp || m->error) {
        note("ISODEMUX thumb(): cannot read frame, mark as invalid.");
        return -1;
    }
    s->wp = wp;
    pad32(*s);
    if (s->picture) s->picture(s->user, at, total, frame, type, pts);
    return 0;
}

}  // namespace isod
