// The ISO demuxer's forward play: each call feeds a batch of frames. Normal play takes the
// sample nearest ahead of the source stream's position (audio first on a tie), so the file is
// read in its own interleaving and the decoders pace playback from the time stamps; fast forward
// below one IDR period feeds the pictures whose skip level the speed allows; IDR play feeds
// every G-th IDR picture, each closed by an end-of-stream NAL.
#include "core/byteorder.h"
#include "isodemux_int.h"
#include "mw/iso.h"

namespace isod {

// The last test matters near the end of the track, where the window holds fewer than WIN entries
// and an index below off_v + WIN may have nothing behind it.
bool v_in(const ctx &c, UW vno) { return vno >= c.off_v && vno < c.off_v + WIN && vno < c.v_frames; }
// In field mode two neighbouring entries make one picture, so callers step vno by 2 and halve N, M
// and vno before comparing them with picture counts.
bool fields(const fmt_media_ctx *m) { return *fmt_mc_at(const_cast<fmt_media_ctx *>(m), ISODEMUX_MV_ITLC) == 1; }

// Whether a P or B picture of this level is fed at speed S.
bool lvl_feedable(const ctx &c, const fmt_media_ctx *m, UW level, UW S)
{
    const UW h = fmt_mc_u16(m, FMT_MV_GOP_HIER), GM = fmt_mc_u16(m, FMT_MV_GOP_M);
    // Without a hierarchy the distance from the last level-0 picture decides: at S = 2 every
    // second one passes. S is tested first because it is the divisor.
    if (h == 0) return S && c.since_ref % S == 0 && GM >= S;
    if (GM < S) return false;
    // The top bits of h give the highest level fed at normal speed, and each halving of S takes
    // one level away. With h = 0x60, L starts at 2; S = 2 leaves levels 0 and 1, S = 4 only level
    // 0. A negative L feeds none.
    int L = int(h >> 5) - 1;
    for (UW s = S; s > 1; s >>= 1) L--;
    return int(level) <= L;
}

namespace {

// The distance given to a track with nothing left to offer, so it loses against each real sample.
constexpr int64_t FAR = 0x7fffffffffffffffll;
// An entry keeps its sample size in the low 26 bits, below 3 bits of skip level and 3 bits of
// picture type.
constexpr UW SIZE = 0x3ffffffu;

bool a_in(const ctx &c, UW ano) { return ano >= c.off_a && ano < c.off_a + c.wa; }

// The next audio time: the frame's start plus half a video frame.
void audio_time(ctx &c, fmt_media_ctx *m, UW ano)
{
    const double t = a_start(c, m, ano) + double(fmt_mc_u64(m, ISODEMUX_MV_FIRST_APTS)) + c.v_scale / 2.0;
    fmt_mc_set_u64(m, FMT_MV_ANEXT, uint64_t(t));
}

bool i_only_eos(const ctx &c, fmt_media_ctx *m, UW S)
{
    const UW N = fields(m) ? c.N / 2 : c.N;
    return S == N && fmt_mc_u32(m, FMT_MV_WIDTH) == 1920;
}

void video_end(ctx &c, fmt_media_ctx *m, UW mode)
{
    fmt_mc_set_u64(m, FMT_MV_VNEXT, ENDED);
    note("ISODEMUX forward(): video end, vno %d", int(c.vno));
    // forward() feeds sound only in mode 1. In mode 2 the sound must be ended along with the
    // video, or the loop would go on stepping over audio samples.
    if (mode == 2) {
        fmt_mc_set_u64(m, FMT_MV_ANEXT, ENDED);
        note("ISODEMUX forward(): ISODEMUX_FORWARD_V, audio end, ano %d", int(fmt_mc_u32(m, ISODEMUX_MV_ANO)));
    }
}

// Whether the picture of entry e is fed at speed S in the current trick state (which it moves).
bool feedable(ctx &c, fmt_media_ctx *m, UW e, UW S, UW *trick)
{
    // For example 0x64001234 is type 3, level 1, size 0x1234.
    const UW type = e >> 29, level = (e >> 26) & 7;
    const UW Mh = fields(m) ? c.M / 2 : c.M, Nh = fields(m) ? c.N / 2 : c.N;
    const UW v = fields(m) ? c.vno / 2 : c.vno;
    if (type == 1) return true;
    if (type == 2) return S <= Nh;
    if (type == 3 && *trick == 1 && level == 0) *trick = 2;
    return (*trick == 2 || v < Mh) && lvl_feedable(c, m, level, S);
}

// Look-ahead at the end of a call: 1 when no later picture would be fed (the stream ends here).
int fw_chk_eos(ctx &c, fmt_media_ctx *m, UW S, UW mode)
{
    // An ended video has had its end-of-stream handling already; answering 0 keeps the caller from
    // writing a second NAL.
    if (fmt_mc_u64(m, FMT_MV_VNEXT) == ENDED) return 0;
    // The walk below moves the real context, because load_v() places its window by c.vno and
    // resets key_no. These copies bring it back; trick is a local copy and is not written to the
    // movie.
    const UW vno = c.vno, key = c.key_no, since = c.since_ref;
    UW trick = fmt_mc_u32(m, ISODEMUX_MV_TRICK);
    const UW step = fields(m) ? 2 : 1;
    int r = 1;
    for (; c.vno < c.v_frames; c.vno += step) {
        if (!v_in(c, c.vno) && load_v(c, m) < 0) {
            note("ISODEMUX fw_chk_eos(): cannot fw load v");
            r = -1;
            break;
        }
        const UW e = v_entry(c, c.vno);
        // Counted for skipped pictures too, exactly as forward() does, since lvl_feedable()
        // depends on this distance.
        c.since_ref = ((e >> 26) & 7) == 0 ? 0 : c.since_ref + 1;
        if (feedable(c, m, e, S, &trick)) {
            r = 0;
            break;
        }
    }
    const bool walked_off = r == 1;
    c.vno = vno, c.key_no = key, c.since_ref = since;
    // The walk may have left the window further on, so the one around the restored picture has to
    // be read again before v_entry() or v_pos() is used.
    if (!v_in(c, c.vno) && c.vno < c.v_frames && load_v(c, m) < 0) return -1;
    // Here c.vno is still short of v_frames; the ENDED mark alone tells the next forward() call
    // that the video is over.
    if (walked_off) {
        fmt_mc_set_u64(m, FMT_MV_VNEXT, ENDED);
        note("ISODEMUX fw_chk_eos(): video end, vno %d", int(c.vno));
        if (mode == 2) fmt_mc_set_u64(m, FMT_MV_ANEXT, ENDED);
    }
    return r;
}

// One sound or misc sample at pos, fed (after a seek when the stream is not there) or stepped
// over unread: 1 done, 0 its descriptor ring is full, -1 on a failure.
template <typename F>
int take_or_step(const stream_io_ops *io, stream_handle *h, fmt_media_ctx *m, bool feed, bool seek, uint64_t pos, UW size,
                 F fn, const char *fail)
{
    // The seek leaves the stream just behind the skipped sample, in step with the cpos the caller
    // sets, so a sample that follows directly needs no seek of its own.
    if (!feed) return io->seek(h, int64_t(pos + size), 0) < 0 ? (m->error = 1, -1) : 1;
    if (seek && io->seek(h, int64_t(pos), 0) < 0) return m->error = 1, -1;
    const int r = fn();
    if (r < 0) return note("%s", fail), -1;
    // On a full ring the bytes have been read but the caller does not advance its sample number.
    // Its next call takes cpos from tell(), finds the sample behind it and seeks back.
    return r == 0 ? 0 : 1;
}

}  // namespace

// Returns the number of pictures fed, which is below R when a ring fills up or the tracks end, or
// -1 on a failure. All progress lives in the context and the movie fields, so the next call
// resumes at the sample that did not fit.
int forward(ctx &c, fmt_media_ctx *m, UW R, UW mode, UW S)
{
    const stream_io_ops *io = src_io(m);
    stream_handle *h = src_h(m);
    fmt_demux_sink *s = sink_of(m);
    if (!s) {
        note("No decoder ring was registered.");
        return -1;
    }
    const bool fld = fields(m);
    const UW step = fld ? 2 : 1;
    if (fld) R *= 2;
    const uint64_t fsize = fmt_mc_u64(m, FMT_MC_FILE_SIZE);
    const UW aframes = fmt_mc_u32(m, FMT_MV_AUDIO_FRAMES);
    const bool audio = fmt_mc_u32(m, FMT_MV_AUDIO_TAG) != 0;
    int64_t cpos = 0;
    UW ano = fmt_mc_u32(m, ISODEMUX_MV_ANO);
    // Only an untouched state starts at file position 0. Any later call continues from where the
    // stream stands, and each candidate's distance is measured from there.
    if (ano == 0 && c.vno == 0 && c.key_no == 0) {
        c.since_key = 0;
        if (io->seek(h, 0, 0) < 0) {
            note("fmt_isodemux_forward() p_source->seek fail %d", -1);
            m->error = 1;
            return -1;
        }
    } else {
        cpos = io->tell(h);
    }
    UW fed = 0;
    bool full = false;
    UW trick = fmt_mc_u32(m, ISODEMUX_MV_TRICK);
    while (fed < R && !full) {
        const bool v_end = fmt_mc_u64(m, FMT_MV_VNEXT) == ENDED || c.vno >= c.v_frames;
        const bool a_end = fmt_mc_u64(m, FMT_MV_ANEXT) == ENDED;
        if (v_end && a_end) break;
        if (!v_end && !v_in(c, c.vno)) note("ASSERT! Miss v. off_v %d, vno %d", int(c.off_v), int(c.vno));
        // The distance may be negative for a sample that lies behind the stream; it then wins over
        // those ahead.
        const int64_t dv = v_end ? FAR : int64_t(v_pos(c, c.vno)) - cpos;
        int64_t da = FAR;
        if (audio && !a_end && ano < aframes) {
            if (!a_in(c, ano)) {
                // load_a() places its window by the movie's audio frame number, not by the local
                // one, so the number is stored first.
                fmt_mc_set_u32(m, ISODEMUX_MV_ANO, ano);
                if (load_a(c, m) < 0) return note("ISODEMUX forward(): cannot load a"), -1;
            }
            da = int64_t(a_pos(c, ano)) - cpos;
        }
        // The misc tracks compete by position too.
        int misc = -1;
        // A misc sample must be strictly nearer than both sound and video, so on a tie it waits.
        int64_t best = dv < da ? dv : da;
        for (UW k = 0; k < *fmt_mc_at(m, FMT_MV_MISC_COUNT) && k < MISC && s->misc; k++) {
            if (c.mno[k] >= c.m_count[k] || c.mtime[k] == ENDED) continue;
            if (c.mno[k] < c.off_m[k] || c.mno[k] >= c.off_m[k] + c.wm[k]) {
                note("ASSERT! Miss misc[%u]. off_m %d, mno %d", unsigned(k), int(c.off_m[k]), int(c.mno[k]));
                continue;
            }
            const int64_t dk = int64_t(m_pos(c, k, c.mno[k])) - cpos;
            if (dk < best) best = dk, misc = int(k);
        }
        // Reached when a movie without sound never had its audio time marked as ended: nothing
        // competes any more, though the test at the top did not stop the loop.
        if (dv == FAR && da == FAR && misc < 0) break;
        if (misc >= 0) {
            const UW k = UW(misc), size = m_size(c, k, c.mno[k]);
            const uint64_t pos = m_pos(c, k, c.mno[k]);
            const UW dur = fmt_mc_u32(m, FMT_MV_MISC0 + FMT_MV_MISC_REC * k + 8);
            // Thins misc samples at speed: the time of S pictures divided by the sample's
            // duration, plus one. With pictures of 1000 ticks, samples of 500 and S = 4 that is 8
            // + 1, so every ninth sample is fed; at S = 1 with long samples it is 1.
            const UW stepk = dur ? UW(((c.v_dur_q24 * (fld ? 2 : 1) * S) / dur) >> 24) + 1 : 1;
            if (pos + size > fsize) {
                note("ISODEMUX forward(): (cpos %llx + msize %x) > p_movie->fsize %llx", static_cast<unsigned long long>(pos),
                     unsigned(size), static_cast<unsigned long long>(fsize));
                m->error = 1;
                return -1;
            }
            const int r = take_or_step(io, h, m, c.mno[k] % stepk == 0, best != 0, pos, size,
                                       [&] { return feed_misc(c, m, k, size); }, "ISODEMUX forward(): cannot feed misc");
            if (r < 0) return -1;
            if (r == 0) {
                full = true;
                break;
            }
            cpos = int64_t(pos + size);
            c.mno[k]++;
            c.mtime[k] = uint64_t(c.mno[k]) * dur;
            if (c.mno[k] >= c.m_count[k]) {
                c.mtime[k] = ENDED;
                note("misc[%u] end", unsigned(k));
            }
            continue;
        }
        if (dv < da) {
            const UW e = v_entry(c, c.vno), type = e >> 29, level = (e >> 26) & 7, size = e & SIZE;
            const UW size2 = fld && v_in(c, c.vno + 1) ? v_entry(c, c.vno + 1) & SIZE : 0;
            const uint64_t pts = v_pts(c, c.vno);
            c.rec_kind = 1, c.rec_frame = c.vno, c.rec_time = pts;
            // Room is asked for both fields at once, since the write position has already moved
            // past the first by the time the second is fed. A picture too large for the whole ring
            // is an error; one that does not fit now is tried again in the next call.
            const int fits = ring_takes(c, m, uint64_t(c.sps_len) + c.pps_len + size + size2 + 39);
            if (fits < 0) return -1;
            if (fits == 0) {
                full = true;
                break;
            }
            const uint64_t pos = v_pos(c, c.vno);
            if (pos + size + size2 > fsize) {
                note("ISODEMUX forward(): cpos %lld + vsize %d > fsize %d. vno %d", static_cast<long long>(pos), int(size),
                     int(fsize), int(c.vno));
                m->error = 1;
                return -1;
            }
            // Done after the ring check, so a picture that has to wait for room is not counted
            // twice.
            c.since_ref = level == 0 ? 0 : c.since_ref + 1;
            const UW before = trick;
            const bool feed = feedable(c, m, e, S, &trick);
            if (feed) {
                if (dv != 0 && io->seek(h, int64_t(pos), 0) < 0) {
                    note("fmt_isodemux_forward() p_source->seek fail %d", -1);
                    m->error = 1;
                    return -1;
                }
                int r;
                if (type == 1) r = feed_idr(c, m, size, pts, 1, S);
                else if (type == 2) r = feed_i(c, m, size, pts, 1, S);
                else r = feed_p_b(c, m, size, type);
                // The second field is read on from the first without a seek. vno is raised for the
                // moment because feed_p_b() takes the time stamp and picture number from it.
                if (r == 0 && size2) {
                    c.vno++;
                    r = feed_p_b(c, m, size2, type);
                    c.vno--;
                }
                if (r < 0) {
                    note(type == 1 ? "ISODEMUX forward(): cannot feed idr" : type == 2 ? "ISODEMUX forward(): cannot feed i"
                         : type == 3 ? "ISODEMUX forward(): cannot feed p" : "ISODEMUX forward(): cannot feed b");
                    return -1;
                }
                fed++;
                if (type == 1) trick = before == 0 ? 1 : 2, c.key_no++;
                if (type == 2 && before == 0) trick = 1;
                if ((type == 1 || type == 2) && i_only_eos(c, m, S)) put_eos(c, m);
                cpos = io->tell(h);
            } else if (type == 1) {
                c.key_no++;
            }
            // A skipped picture advances too, but cpos stays put, so the next distance is nonzero
            // and causes the seek over its bytes.
            c.vno += step;
            fmt_mc_set_u32(m, ISODEMUX_MV_TRICK, trick);
            if (c.vno >= c.v_frames) {
                if (!i_only_eos(c, m, S)) put_eos(c, m);
                video_end(c, m, mode);
            } else {
                // load_v() also moves the audio window to the new pictures' time; the a_in() test
                // in the next round reloads it if the current frame fell outside.
                if (!v_in(c, c.vno) && load_v(c, m) < 0) return note("ISODEMUX forward(): Cannot fw load v"), -1;
                fmt_mc_set_u64(m, FMT_MV_VNEXT, v_pts(c, c.vno));
            }
        } else {
            const UW size = a_size(c, ano) & SIZE;
            const uint64_t pos = a_pos(c, ano);
            if (pos + size > fsize) {
                note("ISODEMUX forward(): cpos %lld + asize %d > fsize %d. ano %d", static_cast<long long>(pos), int(size),
                     int(fsize), int(ano));
                m->error = 1;
                return -1;
            }
            const int r = take_or_step(io, h, m, mode == 1, da != 0, pos, size, [&] { return feed_a(c, m, size, false); },
                                       "ISODEMUX forward(): cannot feed audio");
            if (r < 0) return -1;
            if (r == 0) {
                full = true;
                break;
            }
            cpos = int64_t(pos + size);
            ano++;
            fmt_mc_set_u32(m, ISODEMUX_MV_ANO, ano);
            audio_time(c, m, ano);
            if (ano >= aframes) {
                fmt_mc_set_u64(m, FMT_MV_ANEXT, ENDED);
                note("audio end");
            }
        }
    }
    // At speed the remaining pictures may all be ones to skip. Closing the stream now saves
    // waiting for a picture that will not come.
    if (fw_chk_eos(c, m, S, mode) == 1 && !i_only_eos(c, m, S)) put_eos(c, m);
    return int(fed);
}

int forward_idr(ctx &c, fmt_media_ctx *m, UW R, UW S)
{
    const stream_io_ops *io = src_io(m);
    stream_handle *h = src_h(m);
    fmt_demux_sink *s = sink_of(m);
    if (!s) return note("No decoder ring was registered."), -1;
    const bool fld = fields(m);
    const UW step = fld ? 2 : 1, Nh = fld ? c.N / 2 : c.N;
    if (fld) R *= 2;
    const UW period = fmt_mc_u32(m, FMT_MV_IDR) * Nh;
    // The speed in IDR periods: with one IDR every 30 pictures, S = 120 gives 4, so every fourth
    // IDR picture is fed. Speeds below one period give 0 and belong to forward().
    const UW G = period ? S / period : 0;
    if (G == 0) {
        note("fmt_isodemux_forward_idr(): jump_gap == 0!!");
        m->error = 1;
        return -1;
    }
    // In this mode the movie's trick field counts IDR pictures modulo G, unlike the 0 to 2 state
    // forward() keeps in it.
    UW fed = 0, trick = fmt_mc_u32(m, ISODEMUX_MV_TRICK);
    while (fed < R && c.vno < c.v_frames) {
        const UW e = v_entry(c, c.vno), size = e & SIZE;
        const UW size2 = fld && v_in(c, c.vno + 1) ? v_entry(c, c.vno + 1) & SIZE : 0;
        const int fits = ring_takes(c, m, uint64_t(c.sps_len) + c.pps_len + size + size2 + 39);
        if (fits < 0) return -1;
        if (fits == 0) break;
        if ((e >> 29) == 1) {
            const uint64_t pos = v_pos(c, c.vno), pts = v_pts(c, c.vno);
            if (pos + size + size2 > fmt_mc_u64(m, FMT_MC_FILE_SIZE)) {
                note("ISODEMUX forward(): cpos %lld + vsize %d > fsize %d. vno %d", static_cast<long long>(pos), int(size),
                     int(fmt_mc_u64(m, FMT_MC_FILE_SIZE)), int(c.vno));
                m->error = 1;
                return -1;
            }
            if (trick == 0) {
                c.rec_kind = 1, c.rec_frame = c.vno, c.rec_time = pts;
                if (io->seek(h, int64_t(pos), 0) < 0 || feed_idr(c, m, size, pts, 1, S) < 0 ||
                    (size2 && (c.vno++, feed_p_b(c, m, size2, 1)) < 0)) {
                    if (size2) c.vno--;
                    note("ISODEMUX forward(): cannot feed idr");
                    return -1;
                }
                if (size2) c.vno--;
                fed++;
                put_eos(c, m);
            }
            // Moves on at IDR pictures only, fed or not: with G = 4 it runs 0, 1, 2, 3, 0, and the
            // picture met at 0 is fed.
            trick = (trick + 1) % G;
            c.key_no++;
        }
        c.vno += step;
        if (c.vno < c.v_frames && !v_in(c, c.vno) && load_v(c, m) < 0) return note("ISODEMUX bw_jump_idr(): cannot fw load v"), -1;
    }
    fmt_mc_set_u32(m, ISODEMUX_MV_TRICK, trick);
    // Sound is neither fed nor stepped here, so it has no end of its own and is closed together
    // with the video.
    if (c.vno >= c.v_frames) {
        fmt_mc_set_u64(m, FMT_MV_VNEXT, ENDED);
        fmt_mc_set_u64(m, FMT_MV_ANEXT, ENDED);
        note("ISODEMUX forward(): video end, vno %d", int(c.vno));
        note("ISODEMUX forward(): ISODEMUX_FORWARD_V, audio end, ano %d", int(fmt_mc_u32(m, ISODEMUX_MV_ANO)));
    } else {
        fmt_mc_set_u64(m, FMT_MV_VNEXT, v_pts(c, c.vno));
    }
    return int(fed);
}

}  // namespace isod
