// The ISO demuxer's time search and audio resume: a seek finds the key interval that holds the
// target by estimate and a walk over the key-frame table, loads the window around it and takes
// the frame whose presentation time lies within one frame of the target; sound and misc follow
// that frame's time. Resuming sound feeds at least 50 frames ahead so that the decoder restarts
// at once.
#include "core/byteorder.h"
#include "isodemux_int.h"
#include "mw/iso.h"

namespace isod {

namespace {

// The display time of key frame x (1-based) whose interval ends at y: B pictures delay an I
// picture by M - 1 frames when the interval divides into GOPs.
uint64_t key_time(const ctx &c, UW x, UW y)
{
    const UW M = c.M ? c.M : 1;
    return (((y - x) % M == 0 ? uint64_t(M) + x - 1 : uint64_t(x)) * c.v_dur_q24) >> 24;
}

// The sound frame after the one that holds time p (0 at or before the track's first sample);
// -1 when the tables cannot be read.
int64_t a_after(ctx &c, fmt_media_ctx *m, uint64_t p)
{
    const uint64_t first = fmt_mc_u64(m, ISODEMUX_MV_FIRST_APTS);
    if (p <= first || fmt_mc_dbl(m, ISODEMUX_MV_ADUR_D) <= 0) return 0;
    const int64_t k = a_frame_at(c, m, p - first);
    return k < 0 ? -1 : k < 0xffffffffll ? k + 1 : 0xffffffffll;
}

// The time a sound frame is fed with: its start plus half a video frame.
uint64_t a_next(ctx &c, fmt_media_ctx *m, UW ano)
{
    return u64_of(a_start(c, m, ano) + double(fmt_mc_u64(m, ISODEMUX_MV_FIRST_APTS)) + c.v_scale / 2.0);
}

int set_audio(ctx &c, fmt_media_ctx *m, uint64_t p)
{
    const UW frames = fmt_mc_u32(m, FMT_MV_AUDIO_FRAMES);
    const int64_t k = a_after(c, m, p);
    if (k < 0) return -1;
    UW ano = UW(k);
    if (frames && ano > frames - 1) ano = frames - 1;
    fmt_mc_set_u32(m, ISODEMUX_MV_ANO, ano);
    fmt_mc_set_u64(m, FMT_MV_ANEXT, a_next(c, m, ano));
    return m->error ? -1 : 0;
}

}  // namespace

int time_search(ctx &c, fmt_media_ctx *m, uint64_t T, int mode)
{
    const uint64_t first = fmt_mc_u64(m, ISODEMUX_MV_FIRST_DTS);
    const uint64_t rel = T > first ? T - first : 0;
    const UW period = fmt_mc_u32(m, FMT_MV_IDR) * c.N, P = period ? period : 1;   // no period: as the key match
    const uint64_t est = c.v_dur_q24 ? rel / (c.v_dur_q24 >> 24) / P : 0;   // the Q24 quotient, without a shift that wraps
    c.key_no = est > c.v_stss_count ? c.v_stss_count : UW(est);
    const uint64_t half = c.v_dur_q24 >> 25, frame = c.v_dur_q24 >> 24;
    UW lo = 0, hi = 0, hi2 = 0;
    // Each step moves one interval; the table is ascending (checked at its load), so the walk
    // ends within its length.
    for (UW steps = 0; steps <= c.v_stss_count + 1; steps++) {
        const bool last = c.key_no >= c.v_stss_count;
        if (last) c.key_no = c.v_stss_count;
        key_bounds(c, c.key_no, &lo, &hi);
        UW unused;
        key_bounds(c, c.key_no + 1, &unused, &hi2);
        const uint64_t t_lo = hi - lo == 1 || lo == 0 ? 0 : key_time(c, lo, hi), t_hi = key_time(c, hi, hi2);
        if (last) break;
        if (t_hi + half < rel) c.key_no++;
        else if (t_lo + half >= rel && c.key_no > 0) c.key_no--;
        else break;
    }
    const UW M = c.M ? c.M : 1;
    const UW a = lo ? lo - 1 : 0, b = (hi2 - hi) % M == 0 ? M + hi - 2 : (hi ? hi - 1 : 0);
    auto in = [&](UW f) { return f >= c.off_v && f < c.off_v + WIN; };
    if (!in(a) || !in(b < c.v_frames ? b : c.v_frames - 1)) {
        c.vno = a;
        if ((mode == 2 ? bw_load_v(c, m) : load_v(c, m)) < 0) {
            note(mode == 2 ? "ISODEMUX time_search(): cannot bw load v" : "ISODEMUX time_search(): cannot fw load v");
            return -1;
        }
    }
    UW n = c.v_frames > c.off_v ? (c.v_frames - c.off_v < WIN ? c.v_frames - c.off_v : WIN) : 0;
    UW i = 0;
    bool found = false;
    uint64_t p = 0;
    // A target before the file's first picture (a seek to 0) starts at frame 0.
    if (c.off_v == 0 && n && T < v_pts(c, 0)) found = true, p = v_pts(c, 0), n = 0;
    for (; i < n; i++) {
        p = v_pts(c, c.off_v + i);
        if ((T <= p && p < T + frame) || (p <= T && T < p + frame) || i == n - 1) {
            found = (T <= p && p < T + frame) || (p <= T && T < p + frame) || i == c.v_frames - c.off_v - 1;
            break;
        }
    }
    if (!found) {
        note("ISODEMUX time_search(): Time search not found. target_vpts %lld, off_v %d", static_cast<long long>(T), int(c.off_v));
        return -1;
    }
    c.vno = c.off_v + i;
    fmt_mc_set_u64(m, FMT_MV_VNEXT, 0);
    if (match_k_v(c, m, false) < 0) {
        note("ISODEMUX time_search(): fmt_isodemux_match_k_v failed");
        return -1;
    }
    if (fmt_mc_u32(m, FMT_MV_AUDIO_TAG) && set_audio(c, m, p) < 0) {
        note("ISODEMUX time_search(): cannot place the sound");
        return -1;
    }
    for (UW k = 0; k < *fmt_mc_at(m, FMT_MV_MISC_COUNT) && k < MISC; k++) {
        const UW dur = fmt_mc_u32(m, FMT_MV_MISC0 + FMT_MV_MISC_REC * k + 8);
        UW s = dur && p > 0 ? UW(p / dur) : 0;
        const UW count = fmt_mc_u32(m, FMT_MV_MISC0 + FMT_MV_MISC_REC * k + 4);
        if (count && s > count - 1) s = count - 1;
        c.mno[k] = s, c.mtime[k] = uint64_t(s) * dur;
    }
    return 0;
}

int resume_a(ctx &c, fmt_media_ctx *m, uint64_t T)
{
    const UW frames = fmt_mc_u32(m, FMT_MV_AUDIO_FRAMES);
    if (!frames) return 0;
    const UW old = fmt_mc_u32(m, ISODEMUX_MV_ANO);
    const int64_t k = a_after(c, m, T);
    if (k < 0) return note("ISODEMUX resume_a(): cannot place the sound"), -1;
    UW ano = UW(k);
    UW end = old;
    if (old <= ano) {
        note("ISODEMUX resume_a(): Add ano from %d to %d + 50", int(old), int(ano));
        end = ano + 50;
    }
    if (end > frames - 1) end = frames - 1;
    if (ano > frames - 1) ano = frames - 1;
    if (end - ano < 50 || end < ano) {
        if (ano + 50 < frames) {
            note("ISODEMUX resume_a(): resume A feed more data 1.");
            end = ano + 50;
        } else {
            note("ISODEMUX resume_a(): resume A feed more data 2. ");
            end = frames - 1;
        }
    }
    fmt_mc_set_u32(m, ISODEMUX_MV_ANO, ano);
    fmt_mc_set_u64(m, FMT_MV_ANEXT, a_next(c, m, ano));
    while (ano <= end) {
        if (ano < c.off_a || ano >= c.off_a + c.wa) {
            note("ISODEMUX resume_a(): Miss a. off_a %d, ano %d. Reload it", int(c.off_a), int(ano));
            if (load_a(c, m) < 0) return note("ISODEMUX resume_a(): cannot load a"), -1;
        }
        if (src_io(m)->seek(src_h(m), int64_t(a_pos(c, ano)), 0) < 0) {
            note("fmt_isodemux_resume_a(): p_source->seek fail %d", -1);
            m->error = 1;
            return 0;
        }
        const int r = feed_a(c, m, a_size(c, ano) & 0x3ffffffu, false);
        if (r < 0) return note("ISODEMUX fmt_isodemux_resume_a(): cannot feed audio"), -1;
        if (r == 0) break;   // the descriptor ring is full
        ano++;
        fmt_mc_set_u32(m, ISODEMUX_MV_ANO, ano);
        fmt_mc_set_u64(m, FMT_MV_ANEXT, a_next(c, m, ano));
        if (ano >= frames) {
            fmt_mc_set_u64(m, FMT_MV_ANEXT, ENDED);
            note("audio end");
            break;
        }
    }
    return 0;
}

}  // namespace isod
