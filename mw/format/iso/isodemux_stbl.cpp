// The ISO demuxer's sample-table readers: where each table of a track lies, its count and the
// few entries playback needs at once, the sample descriptions, and for video the checks that
// the coded GOP is the one the movie description announces and how interlaced material is
// stored. Counts are checked against the box that holds them; a table that claims more entries
// than its box has room for makes the track unplayable.
#include <string.h>

#include "core/byteorder.h"
#include "core/heap.h"
#include "isodemux_int.h"
#include "mw/h264_parse.h"

namespace isod {

namespace {

constexpr UW TICKS = 180000;   // v_rate of files without the maker box
constexpr UW PROBE = 256;      // bytes of a frame the GOP and interlace checks look at
constexpr UW SPLIT_BAD = 2;    // a_split: the chunks do not divide into the frames asked for

// A box header with its absolute position in the file. The size counts the 8 header bytes, so
// end() is where the next sibling starts. Offsets given to at() and u32_at() count from the start
// of the box: in a table with version and flags the first field lies at 12.
struct child {
    UW size, type;
    uint64_t pos;
    uint64_t end() const { return pos + size; }
};

// The next child of [p, end): false at the end or when it does not fit (error set).
bool next_child(file &f, uint64_t p, uint64_t end, child *c, const char *fmt)
{
    UB h[8];
    // A tail too short for a header is the end of the table, not an error.
    if (p + 8 > end) return false;
    if (!read_at(f, p, 8, h)) {
        note("fmt_isodemux_parse_stbl(): File IO failed..");
        // The error flag tells the end of the children from a failure: the track readers return 0
        // on it, and parse_stbl() then stops the walk of the whole file.
        f.m->error = 1;
        return false;
    }
    *c = child{rd_be32(h), rd_be32(h + 4), p};
    // A size below 8 would leave the caller's next position inside this header; with 0 the loop
    // would stay on the same box for good. The file's size is tested as well as the parent's end.
    if (c->size < 8 || c->end() > end || c->end() > f.size) {
        note(fmt, unsigned(c->size), static_cast<unsigned long long>(f.size));
        f.m->error = 1;
        return false;
    }
    return true;
}

// n bytes at offset off of the child, which must hold them.
bool at(file &f, const child &c, UW off, UW n, void *out)
{
    // The range is held against the box, so a short box fails here even when the file has more
    // bytes behind it.
    return off + n <= c.size && read_at(f, c.pos + off, n, out);
}
bool u32_at(file &f, const child &c, UW off, UW *v)
{
    UB b[4];
    if (!at(f, c, off, 4, b)) return false;
    *v = rd_be32(b);
    return true;
}

// Entries of `width` bytes behind a header of `head` bytes: the count must fit the box.
bool count_fits(const child &c, UW head, UW count, UW width) { return c.size >= head && count <= (c.size - head) / width; }

// Euclid's remainders: 1920 and 1080 give 840, 240, 120, 0, so the answer is 120. With b 0 it
// returns a, and for two zeros 0, which the caller must not divide by.
UW gcd(UW a, UW b)
{
    while (b) {
        const UW t = a % b;
        a = b, b = t;
    }
    return a;
}

// One known picture format: x:y is the aspect ratio to report when the SPS gives this idc and the
// sample description this width and height.
struct ar_row {
    UB idc;
    uint16_t w, h;
    UB x, y;
};
// The three keys are needed together: 720x576 is 4:3 with idc 2 and 16:9 with idc 4. The rows also
// cover sizes whose plain quotient would be odd, as 848x480, which reduces to 53:30 but is listed
// as 16:9. No key occurs twice, so the order of the rows does not matter.
constexpr ar_row ar_table[] = {
    {1, 1280, 720, 16, 9}, {1, 1920, 1080, 16, 9}, {1, 848, 480, 16, 9}, {1, 480, 270, 16, 9},
    {1, 640, 480, 4, 3}, {1, 432, 240, 4, 3}, {1, 320, 240, 4, 3}, {1, 320, 120, 4, 3},
    {2, 720, 576, 4, 3}, {2, 352, 288, 4, 3}, {3, 720, 480, 4, 3}, {3, 352, 240, 4, 3},
    {4, 720, 576, 16, 9}, {4, 528, 576, 4, 3}, {5, 720, 480, 16, 9}, {5, 528, 480, 4, 3},
    {6, 480, 576, 16, 9}, {6, 352, 576, 4, 3}, {7, 480, 480, 16, 9}, {7, 352, 480, 4, 3},
    {8, 352, 576, 16, 9}, {9, 352, 480, 16, 9}, {10, 480, 576, 4, 3}, {11, 480, 480, 4, 3},
    {12, 528, 576, 16, 9}, {13, 528, 480, 16, 9}, {14, 1440, 1080, 16, 9}, {15, 1280, 1080, 16, 9},
    {16, 960, 1080, 16, 9},
};

// Looks the format up and falls back to the coded size divided by its greatest common divisor:
// 1280x960 has no row and becomes 4:3. No row has x 0, so x also serves as the "found" mark. A
// size of 0x0 gives 0:0.
void get_aspect_ratio(fmt_media_ctx *m, UW idc, UW w, UW h)
{
    UW x = 0, y = 0;
    for (const ar_row &r : ar_table)
        if (r.idc == idc && r.w == w && r.h == h) x = r.x, y = r.y;
    if (!x) {
        // An idc outside the known values is noted but not refused; the ratio still comes from the
        // size.
        if (idc != 255 && (idc < 1 || idc > 16)) note("fmt_isodemux_get_aspect_ratio() no such aspect_ratio_idc %d", int(idc));
        const UW g = gcd(w, h);
        x = g ? w / g : 0, y = g ? h / g : 0;
    }
    fmt_mc_set_u16(m, FMT_MV_PAR_X, uint16_t(x));
    fmt_mc_set_u16(m, FMT_MV_PAR_Y, uint16_t(y));
}

// start code + SPS + start code + PPS at b; its length.
UW put_headers(const ctx &c, UB *b)
{
    // The buffer must hold sps_len + pps_len + 8 bytes. With an SPS of 20 bytes and a PPS of 4 the
    // second start code lies at 24, the PPS at 28, and the length is 32. The lengths were checked
    // against the context's arrays by parse_stsd_v().
    static const UB sc[4] = {0, 0, 0, 1};
    memcpy(b, sc, 4);
    memcpy(b + 4, c.sps, c.sps_len);
    memcpy(b + 4 + c.sps_len, sc, 4);
    memcpy(b + 8 + c.sps_len, c.pps, c.pps_len);
    return c.sps_len + c.pps_len + 8;
}

// The video sample description: the coded size, SPS and PPS from "avcC", the aspect ratio and
// scan mode they give, the stereo box.
int parse_stsd_v(file &f, const child &s)
{
    // Reads the first entry of the table. The two ways to fail differ: a plain 0 marks the
    // description as bad while the other tables are still read, and 0 with the error flag set ends
    // the whole parse.
    ctx &c = *f.c;
    fmt_media_ctx *m = f.m;
    UW n;
    UB e8[8];
    if (!u32_at(f, s, 12, &n) || !at(f, s, 16, 8, e8)) {
        note("fmt_isodemux_parse_stsd_v(): File IO failed...");
        return 0;
    }
    // The first entry follows the box header, the version word and the entry count, 8 + 4 + 4
    // bytes.
    const child e{rd_be32(e8), rd_be32(e8 + 4), s.pos + 16};
    if (e.size < 8 || e.end() > s.end()) {
        note("fmt_isodemux_parse_stsd_v() The size is 0x%x > stsd size 0x%x!!!", unsigned(e.size), unsigned(s.size));
        m->error = 1;
        return 0;
    }
    if (e.type != fcc("avc1")) return 1;
    fmt_mc_set_u32(m, FMT_MV_AVI_CODEC, fcc("avc1"));
    // The fixed fields of a visual sample entry: 78 bytes behind its header, so that its child
    // boxes start at 86.
    UB v[78];
    if (!at(f, e, 8, 78, v)) {
        note("fmt_isodemux_parse_stsd_v(): File IO failed...");
        return 0;
    }
    // The size is found by what follows it, not by a fixed offset: a word with width and height,
    // then the two resolutions (72 dpi, the second 72 or 96, as 16.16 numbers) and a zero word. In
    // the standard layout this matches at i = 24. A word of 0x07800438 gives 1920 and 1080.
    // Without a match the width and height keep their former values.
    for (UW i = 0; i + 16 <= 78; i += 4) {
        const UW r1 = rd_be32(v + i + 4), r2 = rd_be32(v + i + 8);
        if (r1 == 0x00480000u && (r2 == 0x00480000u || r2 == 0x00600000u) && rd_be32(v + i + 12) == 0) {
            fmt_mc_set_u32(m, FMT_MV_WIDTH, rd_be32(v + i) >> 16);
            fmt_mc_set_u32(m, FMT_MV_HEIGHT, rd_be32(v + i) & 0xffffu);
            break;
        }
    }
    // A scan mode that cannot be told fails the description at the end, but the loop goes on so
    // that the boxes behind "avcC" are still read.
    bool mode_ok = true;
    for (uint64_t p = e.pos + 86; p + 8 < e.end();) {
        child k;
        UB h[8];
        if (!read_at(f, p, 8, h)) {
            note("fmt_isodemux_parse_stsd_v(): File IO failed...");
            return 0;
        }
        k = child{rd_be32(h), rd_be32(h + 4), p};
        // As in next_child(), the size test keeps the loop moving forward and inside the entry.
        if (k.size < 8 || k.end() > e.end()) {
            note("fmt_isodemux_parse_stsd_v() The size is 0x%x > stsd size 0x%x!!!", unsigned(k.size), unsigned(e.size));
            m->error = 1;
            return 0;
        }
        if (k.type == fcc("avcC")) {
            UB b[3];
            // In "avcC" five configuration bytes follow the header, then the SPS count at 13, its
            // length at 14 and its bytes at 16. One PPS count byte and a length follow the SPS.
            // For an SPS of 25 bytes the PPS count lies at 41 and its bytes at 44. The first set
            // of each kind is taken.
            if (!at(f, k, 13, 3, b)) return note("fmt_isodemux_parse_stsd_v() p_source->read fail %d", -1), m->error = 1, 0;
            c.sps_len = rd_be16(b + 1);
            // The context keeps 64 bytes of each: a longer parameter set is refused.
            if (c.sps_len == 0 || c.sps_len > SPS_ROOM) {
                note("fmt_isodemux_parse_stsd_v(): SPS of %u bytes does not fit %u, invalid", unsigned(c.sps_len), unsigned(SPS_ROOM));
                // Both lengths are cleared because put_headers() copies by them: a refused length
                // left in the context would run past the arrays.
                c.sps_len = c.pps_len = 0;
                return 0;
            }
            if (!at(f, k, 16, c.sps_len, c.sps) || !at(f, k, 16 + c.sps_len, 3, b))
                return note("fmt_isodemux_parse_stsd_v() p_source->read fail %d", -1), m->error = 1, 0;
            c.pps_len = rd_be16(b + 1);
            if (c.pps_len == 0 || c.pps_len > PPS_ROOM) {
                note("fmt_isodemux_parse_stsd_v(): PPS of %u bytes does not fit %u, invalid", unsigned(c.pps_len), unsigned(PPS_ROOM));
                c.sps_len = c.pps_len = 0;
                return 0;
            }
            if (!at(f, k, 19 + c.sps_len, c.pps_len, c.pps))
                return note("fmt_isodemux_parse_stsd_v() p_source->read fail %d", -1), m->error = 1, 0;
            fmt_mc_set_u16(m, ISODEMUX_MV_SPS_LEN, uint16_t(c.sps_len));
            fmt_mc_set_u16(m, ISODEMUX_MV_PPS_LEN, uint16_t(c.pps_len));
            // The parser wants a byte stream, so the two sets are put behind start codes first. No
            // slice is in the buffer; sl is there because the call takes it.
            UB hb[SPS_ROOM + PPS_ROOM + 8];
            const UW hn = put_headers(c, hb);
            fmt_h264_sps sps{};
            fmt_h264_pps pps{};
            fmt_h264_slice sl{};
            fmt_h264_parse_header(hb, hn, &sps, &pps, &sl);
            fmt_mc_set_u16(m, ISODEMUX_MV_ENTROPY, pps.entropy_coding_mode_flag);
            // With the maker box the aspect ratio and the scan mode are left as they are and not
            // derived from the SPS.
            if (!f.zelv) {
                get_aspect_ratio(m, sps.aspect_ratio_idc, fmt_mc_u32(m, FMT_MV_WIDTH), fmt_mc_u32(m, FMT_MV_HEIGHT));
                // A flag of 1 means frames only and is stored as 1; 0 allows fields and is stored
                // as 2, which makes parse_stbl_v() look into the first sample. A flag above 1 or
                // an SPS that did not parse leaves no mode.
                if (sps.valid && sps.frame_mbs_only_flag <= 1) {
                    fmt_mc_set_u16(m, FMT_MV_FIELDS, sps.frame_mbs_only_flag ? 1 : 2);
                } else {
                    note("fmt_isodemux_parse_stsd_v() getting p_movie->mode failed");
                    mode_ok = false;
                }
            }
        } else if (k.type == fcc("uuid") && k.size >= 24) {
            // The 16 bytes of the identifier follow the header, so the payload starts at 24; the
            // first four are enough to recognise the box.
            UB t[4];
            if (at(f, k, 8, 4, t) && rd_be32(t) == fcc("3DDS")) {
                c.s3d_len = k.size - 24 < S3D_ROOM ? k.size - 24 : S3D_ROOM;   // the context keeps 16 bytes
                if (c.s3d_len >= 4 && at(f, k, 24, c.s3d_len, c.s3d)) {
                    const UW w = rd_be32(c.s3d);
                    UW lz = 0;
                    while (lz < 32 && !((w >> (31 - lz)) & 1u)) lz++;
                    const uint64_t top = uint64_t(w >> 25) << (2 * lz + 2);
                    if (top == 3) *fmt_mc_at(m, ISODEMUX_MV_S3D_MODE) = 4;
                }
            }
        }
        p = k.end();
    }
    return mode_ok ? 1 : 0;
}

// Builds the first bytes of frame i (SPS, PPS and the frame's slice units with start codes) in
// b: its length, 0 on a failed read (error set). Units other than slices (an encoder's SEI can
// be larger than the whole probe) are passed over by their length without being read.
UW probe_frame(file &f, UW pos, UW size, UB *b, const char *who)
{
    // The result holds at least the headers with their start codes, so 0 can mean a failed read
    // and nothing else.
    const ctx &c = *f.c;
    UW n = put_headers(c, b);
    const uint64_t end = uint64_t(pos) + size;
    // Five bytes must be left on both sides: in the frame for the length and the unit's first
    // byte, in the buffer for a start code and some of the slice. It also keeps the subtractions
    // below from wrapping.
    for (uint64_t p = pos; n + 5 < PROBE && p + 5 <= end;) {
        UB l[5];
        if (!read_at(f, p, 5, l)) {
            note("%s :File IO failed..", who);
            f.m->error = 1;
            return 0;
        }
        const UW len = rd_be32(l), type = l[4] & 0x1f;
        // A broken length ends the frame without an error. What was built so far is returned, and
        // a frame without a slice then fails the GOP check.
        if (len == 0 || len > end - p - 4) break;
        if (type == 1 || type == 5) {
            // Units of type 1 and 5 are the slices of ordinary and IDR pictures. A slice is cut to
            // the room left, since its type stands in the first bytes.
            const UW room = PROBE - n - 4, take = len < room ? len : room;
            // The start code takes the place of the 4-byte length the file stores.
            b[n] = b[n + 1] = b[n + 2] = 0, b[n + 3] = 1;
            if (!read_at(f, p + 4, take, b + n + 4)) {
                note("%s p_source->read fail %d", who, -1);
                f.m->error = 1;
                return 0;
            }
            n += 4 + take;
        }
        // The step is the unit's full length, not the part that was copied.
        p += 4 + uint64_t(len);
    }
    return n;
}

// The first M frames must be one I picture and M - 1 B pictures.
bool chk_gop_match(file &f, UW *frm_sz, UW *frm_pos)
{
    // frm_sz and frm_pos must hold c.M entries; positions may be rewritten here.
    ctx &c = *f.c;
    fmt_media_ctx *m = f.m;
    // The position table lists chunks, not frames. When the first chunk holds more than M frames,
    // those behind the first lie one after the other in it: with sizes 900, 100, 100 and a chunk
    // at 4000 they start at 4000, 4900 and 5000.
    if (c.M < c.v_spc)
        for (UW i = 1; i < c.M; i++) frm_pos[i] = frm_pos[i - 1] + frm_sz[i - 1];
    UW P = 0, I = 0, B = 0;
    UB b[PROBE];
    for (UW i = 0; i < c.M; i++) {
        const UW n = probe_frame(f, frm_pos[i], frm_sz[i], b, "fmt_isodemux_chk_gop_match()");
        if (!n) return false;
        fmt_h264_sps sps{};
        fmt_h264_pps pps{};
        fmt_h264_slice sl{};
        fmt_h264_parse_header(b, n, &sps, &pps, &sl);
        // A frame of no known type is counted nowhere, so the sum falls short and the test below
        // fails.
        if (!sl.valid) note("Unkown slice type %d", -1);
        else if (sl.slice_type == 0) P++;
        else if (sl.slice_type == 1) B++;
        else if (sl.slice_type == 2) I++;
        else note("Unkown slice type %d", int(sl.slice_type));
    }
    if (P == 0 && I == 1 && B == c.M - 1) return true;
    if (*fmt_mc_at(m, ISODEMUX_MV_MAKER) == 1 && fmt_mc_u32(m, FMT_MV_WIDTH) == 1920 && fmt_mc_u32(m, FMT_MV_HEIGHT) == 1080) {
        c.M = I + B;
        fmt_mc_set_u16(m, FMT_MV_GOP_M, uint16_t(c.M));
        return true;
    }
    note("Detect non match gop structure (M = %d). p: %d, i: %d, b: %d", int(c.M), int(P), int(I), int(B));
    return false;
}

// How a stream coded as fields is stored: 0 both fields in one sample, 1 one field per sample,
// -1 not supported.
int chk_itlc_mode(file &f, UW pos, UW size)
{
    // Counts the slice units of one sample and notes whether one of them belongs to a field.
    const ctx &c = *f.c;
    UW cnt[5] = {}, n = 0;
    bool field_slice = false;
    fmt_h264_sps sps{};
    fmt_h264_pps pps{};
    fmt_h264_slice sl{};
    UB hb[SPS_ROOM + PPS_ROOM + 8];
    // The sets must be parsed before the loop: how a slice header is read, the field flag
    // included, depends on the SPS.
    fmt_h264_parse_header(hb, put_headers(c, hb), &sps, &pps, &sl);
    for (uint64_t p = pos, end = uint64_t(pos) + size; p + 4 <= end;) {
        UB l[4];
        if (!read_at(f, p, 4, l)) {
            note("fmt_isodemux_chk_itlc_mode() p_source->read fail %d", -1);
            f.m->error = 1;
            return -1;
        }
        const UW s = rd_be32(l);
        // Unlike in probe_frame() a bad length is an answer of its own: the track is refused,
        // without the error flag.
        if (s == 0 || s > end - p - 4) {
            note("Detected (s > frm_sz_t) || (s == 0)");
            return -1;
        }
        UB u[PROBE];
        // The slice header lies at the start of the unit, so a long slice is cut to what the
        // buffer holds behind the start code.
        const UW take = s < PROBE - 4 ? s : PROBE - 4;
        u[0] = u[1] = u[2] = 0, u[3] = 1;
        if (!read_at(f, p + 4, take, u + 4)) {
            note("fmt_isodemux_chk_itlc_mode() p_source->read fail %d", -1);
            f.m->error = 1;
            return -1;
        }
        const UW type = u[4] & 0x1f;
        if (type == 1 || type == 5) {
            // The unit's first byte carries the reference value in bits 5 and 6 and the type in
            // the low five: 0x65 is reference 3, type 5. Parsing starts behind it, hence u + 5 and
            // take - 1.
            fmt_h264_nal nal{4, 0, 0, UB((u[4] >> 5) & 3), UB(type), take};
            // The limit of 5 also guards the index into cnt.
            if (fmt_h264_parse_slice_header(u + 5, take - 1, &sps, &sl, &nal) == 0 && sl.slice_type < 5) {
                cnt[sl.slice_type]++, n++;
                field_slice = field_slice || sl.field_pic_flag;
            } else {
                note("Unkown slice type %d", int(sl.slice_type));
            }
        }
        p += 4 + uint64_t(s);
    }
    // A single frame slice (MBAFF or a progressive picture in a field-coded stream) is a frame.
    if (n == 2 || (n == 1 && !field_slice)) return 0;
    if (n == 1) {
        note("Detect a fields in a sample, itlc mode = A_FLD_P_SPL, p: %d, i: %d, b: %d, sp %d, si %d", int(cnt[0]),
             int(cnt[2]), int(cnt[1]), int(cnt[3]), int(cnt[4]));
        return 1;
    }
    // n counts slices, so a sample without a slice and one cut into more than two both end here.
    note("Detect %d fields in a sample, not supported, p: %d, i: %d, b: %d, sp %d, si %d", int(n), int(cnt[0]),
         int(cnt[2]), int(cnt[1]), int(cnt[3]), int(cnt[4]));
    return -1;
}

// The GOP record for files without the maker box (after the video "stts").
void fallback_gop(file &f, UW delta)
{
    // A record given by the caller goes before one matched by frame duration, time scale and
    // picture size.
    ctx &c = *f.c;
    fmt_media_ctx *m = f.m;
    const isodemux_udta_param *u =
        f.gop ? f.gop
              : udta_match(delta, fmt_mc_u32(m, ISODEMUX_MV_TIMESCALE), fmt_mc_u32(m, FMT_MV_WIDTH), fmt_mc_u32(m, FMT_MV_HEIGHT));
    if (u) {
        // The key is kept for parse_stbl_a(), which looks the same record up when the sound track
        // comes after the video. A delta of 0 there means no record is known yet.
        c.gop_key_delta = delta, c.gop_key_scale = fmt_mc_u32(m, ISODEMUX_MV_TIMESCALE);
        c.M = u->M, c.N = u->N;
        fmt_mc_set_u16(m, FMT_MV_GOP_M, u->M);
        fmt_mc_set_u16(m, FMT_MV_GOP_N, u->N);
        fmt_mc_set_u16(m, FMT_MV_GOP_HIER, u->gop_attr);
        fmt_mc_set_u32(m, FMT_MV_IDR, u->idr_interval);
        // This is the other order, sound before video: the chunk size was marked for a split, but
        // no record could give the frame size. The test of the factor keeps a sound that is
        // already cut from being cut again.
        if (c.a_split && !c.a_split_factor && u->audio_samples) {
            // The chunk is cut into frames of the record's size: they must divide it.
            const UW spf = fmt_mc_u16(m, FMT_MV_AUDIO_SPF);
            if (spf % u->audio_samples == 0) {
                // A chunk of 4096 samples and a record of 1024 give a factor of 4; for 16-bit
                // stereo the fixed size falls from 16384 to 4096 bytes. parse() multiplies the
                // number of sound frames by the same factor at the end.
                c.a_split_factor = spf / u->audio_samples;
                fmt_mc_set_u16(m, FMT_MV_AUDIO_SPF, uint16_t(u->audio_samples));
                c.a_fixed_size = c.a_fixed_size / c.a_split_factor;
            } else {
                note("ISODEMUX: PCM chunk of %u samples does not divide into frames of %u, invalid", unsigned(spf),
                     unsigned(u->audio_samples));
                // There is no return value to fail with, so the mark carries the refusal: parse()
                // rejects a split above 1.
                c.a_split = SPLIT_BAD;
            }
        }
        return;
    }
    // Nothing announced and nothing matched: the zeros turn "not set" into "unknown", and M = 0
    // makes the video unplayable. If one of the four was set, the values stay as they are.
    if (fmt_mc_u16(m, FMT_MV_GOP_M) == UNSET && fmt_mc_u16(m, FMT_MV_GOP_N) == UNSET &&
        fmt_mc_u16(m, FMT_MV_GOP_HIER) == UNSET && fmt_mc_u32(m, FMT_MV_IDR) == UNSET) {
        c.M = c.N = 0;
        fmt_mc_set_u16(m, FMT_MV_GOP_M, 0);
        fmt_mc_set_u16(m, FMT_MV_GOP_N, 0);
        fmt_mc_set_u16(m, FMT_MV_GOP_HIER, 0);
        fmt_mc_set_u32(m, FMT_MV_IDR, 0);
    }
}

// Owns the two temporary tables, so that the many early returns of the video reader give the
// memory back.
struct tmp_tables {
    UW *sz = nullptr, *pos = nullptr;
    ~tmp_tables()
    {
        if (sz) rel_mpl(mpl_get_id(MPL_IDX_CACHED), sz);
        if (pos) rel_mpl(mpl_get_id(MPL_IDX_CACHED), pos);
    }
    static UW *take(UW n)
    {
        VP p = nullptr;
        // The request does not wait for memory; on failure the caller gets null and gives up with
        // -1.
        if (pget_mpl(mpl_get_id(MPL_IDX_CACHED), n * 4, &p) != E_OK) return nullptr;
        // Tables with fewer than M entries leave zeros behind them. A frame of size 0 yields no
        // slice, so the GOP check fails instead of working on stray values.
        memset(p, 0, n * 4);
        return static_cast<UW *>(p);
    }
};

constexpr UW MAX_M = 255;   // M is a byte of the maker box; a record's larger M is refused

// What the video table readers find, for the checks after the last of them.
struct vtables {
    // A flag stays false both when its box does not occur and when its content is invalid. The
    // first five are required; ctts_seen matters when M is above 1.
    bool stsd_ok = false, stsz_ok = false, stco_ok = false, stss_ok = false, stts_ok = false, ctts_seen = false;
    UW s1 = 0, s2 = 0;   // the first two sync samples
    int32_t ctts0 = 0;   // the first composition offset
    tmp_tables t;        // the first M sizes and positions, for the GOP checks
};

// One reader per child type of the video "stbl": 1 read (or a table that is only noted as
// invalid), 0 the file is refused at once, -1 no memory for the temporary tables.
constexpr int IO_FAILED = 0;
int io_failed() { return note("fmt_isodemux_parse_stbl_v(): File IO failed.."), IO_FAILED; }

int v_stsd(file &f, const child &k, vtables &v)
{
    // The answer is 1 even for a bad description: the flag is judged after the loop, and a read
    // failure reaches the caller through the error flag.
    v.stsd_ok = parse_stsd_v(f, k) == 1;
    return 1;
}

// "stsz", "stco" and "co64": the count, the first M entries, and the first size or last position
// against the file.
int v_sizes_or_chunks(file &f, const child &k, vtables &v)
{
    ctx &c = *f.c;
    fmt_media_ctx *m = f.m;
    // M sets how many entries are kept, so it must be known by now. Without the maker box it may
    // come from the GOP record chosen at "stts", which then has to lie before the size and chunk
    // tables.
    if (c.M == 0 || c.M == UNSET) return note("Detect M = 0"), 0;
    if (c.M > MAX_M) return note("fmt_isodemux_parse_stbl_v(): M %u is beyond %u, invalid", unsigned(c.M), unsigned(MAX_M)), 0;
    const bool sz = k.type == fcc("stsz");
    // A reference to the pointer, so that the allocation lands in the right table. A second box of
    // the same kind reuses the memory.
    UW *&tab = sz ? v.t.sz : v.t.pos;
    if (!tab && !(tab = tmp_tables::take(c.M))) {
        note(sz ? "ISODEMUX: allocating context for frm_sz failed" : "ISODEMUX: allocating context for frm_pos failed");
        return -1;
    }
    UW w[2] = {};
    // "stsz" has a fixed-size word in front of its count, which moves the entries from 16 to 20.
    // "co64" entries are twice as wide.
    const UW head = sz ? 20 : 16, width = k.type == fcc("co64") ? 8 : 4;
    if (!u32_at(f, k, 12, &w[0]) || (sz && !u32_at(f, k, 16, &w[1]))) return io_failed();
    const UW count = sz ? w[1] : w[0];
    // A fixed frame size in w[0] is refused for video. count_fits() divides the room instead of
    // multiplying the count: 0x40000001 entries of 4 bytes would wrap to 4 and seem to fit.
    if (count == 0 || !count_fits(k, head, count, width) || (sz && w[0] != 0)) {
        note("ISODEMUX: Detect stbl_v table 0x%x of %u entries in %u bytes, invalid", unsigned(k.type), unsigned(count), unsigned(k.size));
        return 1;
    }
    const UW take = count < c.M ? count : c.M;
    for (UW i = 0; i < take; i++) {
        UB e[8];
        if (!at(f, k, head + i * width, width, e)) return io_failed();
        tab[i] = width == 8 ? rd_be32(e + 4) : rd_be32(e);
    }
    if (sz) {
        c.v_stsz_pos = UW(k.pos), c.v_frames = count, c.first_vsize = tab[0];
        fmt_mc_set_u32(m, ISODEMUX_MV_VFRAMES, count);
        // The first frame's size as a byte stream: the 8 bytes are the two start codes
        // put_headers() writes.
        fmt_mc_set_u32(m, ISODEMUX_MV_THM_FRAME, c.first_vsize + c.sps_len + c.pps_len + 8);
        v.stsz_ok = c.first_vsize <= f.size;
        if (!v.stsz_ok) note("ISODEMUX: Detect stsz_v err when parsing. idr_size %x > file_size %x", unsigned(c.first_vsize), unsigned(f.size));
        return 1;
    }
    c.v_stco_pos = UW(k.pos), c.v_stco_count = count, c.first_vpos = tab[0];
    UB e[8];
    // The count is at least 1 here, so count - 1 cannot wrap. The last chunk has to start before
    // the file's end, which finds a file that was cut short.
    if (!at(f, k, head + (count - 1) * width, width, e)) return io_failed();
    const uint64_t last = width == 8 ? uint64_t(rd_be32(e)) << 32 | rd_be32(e + 4) : rd_be32(e);
    v.stco_ok = last < f.size;
    if (v.stco_ok && width == 8) c.co64 = 1;
    if (!v.stco_ok) note("ISODEMUX: Detect stco_v err when parsing. last_pos %llx > file_size %llx", static_cast<unsigned long long>(last), static_cast<unsigned long long>(f.size));
    return 1;
}

int v_stss(file &f, const child &k, vtables &v)
{
    ctx &c = *f.c;
    UW n = 0;
    if (!u32_at(f, k, 12, &n)) return io_failed();
    // The second sample number is read when there is one; the last one lies at 16 + 4 * (n - 1),
    // which for a single entry is the first again.
    if (n == 0 || !count_fits(k, 16, n, 4) || !u32_at(f, k, 16, &v.s1) || (n > 1 && !u32_at(f, k, 20, &v.s2)) ||
        !u32_at(f, k, 16 + 4 * (n - 1), &c.last_idr)) {
        note("ISODEMUX: Detect stss_v of %u entries in %u bytes, invalid", unsigned(n), unsigned(k.size));
        return 1;
    }
    c.v_stss_pos = UW(k.pos), c.v_stss_count = n;
    // With one sync sample the last one is taken as 1, so the test below accepts that single entry
    // at sample 1 alone: an entry of 5 gives 1 >= 5 and fails.
    if (n == 1) c.last_idr = 1;
    fmt_mc_set_u32(f.m, ISODEMUX_MV_LAST_IDR, c.last_idr);
    // Sample numbers start at 1. Here the first two and the last are compared, not the entries
    // between them.
    v.stss_ok = v.s1 >= 1 && (n == 1 || v.s1 < v.s2) && c.last_idr >= v.s1;
    if (!v.stss_ok)
        note("ISODEMUX: Detect stss_v sync samples %u, %u, last %u out of order, invalid", unsigned(v.s1), unsigned(v.s2),
             unsigned(c.last_idr));
    return 1;
}

// The first decoding-time entry: without the maker box it gives the frame duration and the GOP
// record.
int v_stts(file &f, const child &k, vtables &v)
{
    ctx &c = *f.c;
    fmt_media_ctx *m = f.m;
    UW w[3] = {};
    // The entry count, then the first entry's number of samples and their duration in the track's
    // time scale.
    if (!u32_at(f, k, 12, &w[0]) || !u32_at(f, k, 16, &w[1]) || !u32_at(f, k, 20, &w[2])) return io_failed();
    if (w[0] == 0) return 1;
    if (!f.zelv) {
        const UW ts = fmt_mc_u32(m, ISODEMUX_MV_TIMESCALE);
        // The time scale was stored by parse_hdlr() before the walk came to this table. Zero would
        // be a division by zero below.
        if (ts == 0) {
            note("ISODEMUX: video time scale 0, invalid");
            return 1;
        }
        // Converts to ticks of 180000 a second: 1001 at a time scale of 30000 gives 6006. The
        // product is taken in 64 bits because a duration above 23860 would overflow 32. The
        // quotient is cut off: 1001 at 24000 gives 7507, not 7507.5.
        c.v_scale = UW(uint64_t(w[2]) * TICKS / ts);
        fmt_mc_set_u32(m, FMT_MV_FRAME_DUR, c.v_scale);
        fmt_mc_set_u32(m, FMT_MV_SCALE, TICKS);
        // The record is matched by the file's own duration, not by the converted one.
        fallback_gop(f, w[2]);
    }
    v.stts_ok = true;
    return 1;
}

int v_ctts(file &f, const child &k, vtables &v)
{
    ctx &c = *f.c;
    UW w[2] = {};
    // The first entry is a sample count at 16 and its offset at 20. An empty table is accepted
    // with an offset of 0, while one that does not fit its box refuses the track at once.
    if (!u32_at(f, k, 12, &w[0]) || !count_fits(k, 16, w[0], 8) || (w[0] && !u32_at(f, k, 20, &w[1]))) return io_failed();
    c.v_ctts_pos = UW(k.pos), c.v_ctts_count = w[0];
    // Read as signed, since an offset may be negative.
    v.ctts0 = int32_t(w[1]);
    v.ctts_seen = true;
    return 1;
}

int v_stsc(file &f, const child &k, vtables &)
{
    ctx &c = *f.c;
    UW w[2] = {};
    if (!u32_at(f, k, 12, &w[0]) || !count_fits(k, 16, w[0], 12)) return io_failed();
    c.v_stsc_pos = UW(k.pos), c.v_stsc_count = w[0];
    // Samples per chunk stand at 20 in the first entry and at 32 in the second; when there are
    // several entries the second is used. A value of 0 counts as 1. chk_gop_match() needs it to
    // place the first frames.
    if (w[0] >= 1 && u32_at(f, k, w[0] == 1 ? 20 : 32, &w[1])) c.v_spc = uint16_t(w[1] ? w[1] : 1);
    return 1;
}

int v_sdtp(file &f, const child &, vtables &)
{
    f.c->has_sdtp = 1;
    return 1;
}

// Ties a child type to its reader. Boxes without a row are stepped over, and a reader used for
// several types tells them apart by k.type.
struct v_reader {
    UW type;
    int (*read)(file &f, const child &k, vtables &v);
};
constexpr v_reader V_READERS[] = {
    {fcc("stsd"), v_stsd}, {fcc("stsz"), v_sizes_or_chunks}, {fcc("stco"), v_sizes_or_chunks},
    {fcc("co64"), v_sizes_or_chunks}, {fcc("stss"), v_stss}, {fcc("stts"), v_stts},
    {fcc("ctts"), v_ctts}, {fcc("stsc"), v_stsc}, {fcc("sdtp"), v_sdtp},
};

}  // namespace

int parse_stbl_v(file &f, uint64_t pos, uint64_t end)
{
    ctx &c = *f.c;
    fmt_media_ctx *m = f.m;
    vtables v;
    // These boxes may not occur in a track, so their values need a start: one frame per chunk, no
    // sync or offset table, no base offset.
    c.v_spc = 1, c.v_stss_count = c.v_ctts_count = 0, c.ctts_base = 0;
    const char *bad = "Detect size == 0 || size 0x%x > file size 0x%llx";
    for (uint64_t p = pos + 8; p + 8 <= end;) {
        child k;
        if (!next_child(f, p, end, &k, bad)) return 0;
        for (const v_reader &r : V_READERS) {
            if (r.type != k.type) continue;
            const int got = r.read(f, k, v);
            // Both 0 and -1 go straight to the caller, which takes nothing but 1 as playable.
            if (got <= 0) return got;
            break;
        }
        // A reader can answer 1 with the error flag set, as v_stsd() does.
        if (m->error) return 0;
        p = k.end();
    }
    const bool stsd_ok = v.stsd_ok, stsz_ok = v.stsz_ok, stco_ok = v.stco_ok, stss_ok = v.stss_ok, stts_ok = v.stts_ok;
    const bool ctts_seen = v.ctts_seen;
    const UW s1 = v.s1, s2 = v.s2;
    const int32_t ctts0 = v.ctts0;
    tmp_tables &t = v.t;
    // From here on the code relies on these tables: t.sz and t.pos are allocated whenever their
    // two flags are true, and M is neither 0 nor unset.
    if (!stsd_ok || !stsz_ok || !stco_ok || !stss_ok || !stts_ok || c.M == 0 || c.M == UNSET) {
        if (c.M == 0) note("fmt_isodemux_parse_stbl_v(): Detected M == 0, invalid.");
        note("ISODEMUX: Detect stbl_v err when parsing. stsz_vcfno %x, stco_vcfno %x, ctts_vcfno %x, last_gop_chk %d",
             unsigned(c.v_frames), unsigned(c.v_stco_count), unsigned(c.v_ctts_count), 0);
        return 0;
    }
    // Has to come before the interval arithmetic, because it may change c.M.
    if (!f.zelv && c.N != 0 && !chk_gop_match(f, t.sz, t.pos)) {
        note("real gop does not match assigned gop");
        return 0;
    }
    *fmt_mc_at(m, ISODEMUX_MV_ITLC) = 0;
    if (fmt_mc_u16(m, FMT_MV_FIELDS) == 2) {
        const int it = chk_itlc_mode(f, t.pos[0], t.sz[0]);
        if (it < 0) {
            note("non supported interlaced mode %d", it);
            return 0;
        }
        // With one field per sample two samples make a frame. The movie description gets frames:
        // 1200 samples, M 6, N 30 and a duration of 3003 become 600, 3, 15 and 6006. The context's
        // own c.M, c.N, c.v_frames and c.v_scale still count samples.
        if (it == 1) {
            *fmt_mc_at(m, ISODEMUX_MV_ITLC) = 1;
            fmt_mc_set_u32(m, ISODEMUX_MV_VFRAMES, c.v_frames / 2);
            fmt_mc_set_u16(m, FMT_MV_GOP_M, uint16_t(c.M / 2));
            fmt_mc_set_u16(m, FMT_MV_GOP_N, uint16_t(c.N / 2));
            fmt_mc_set_u32(m, FMT_MV_FRAME_DUR, fmt_mc_u32(m, FMT_MV_FRAME_DUR) * 2);
        }
    }
    const bool itlc = *fmt_mc_at(m, ISODEMUX_MV_ITLC) == 1;
    // The checks below work in frames, so they take the halved values where fields are stored
    // apart.
    const UW frames = itlc ? fmt_mc_u32(m, ISODEMUX_MV_VFRAMES) : c.v_frames;
    const UW vs = itlc ? fmt_mc_u32(m, FMT_MV_FRAME_DUR) : c.v_scale;
    const UW M = itlc ? fmt_mc_u16(m, FMT_MV_GOP_M) : c.M, N = itlc ? fmt_mc_u16(m, FMT_MV_GOP_N) : c.N;
    // Sync samples count from 1, so field samples 1 and 31 become frames 1 and 16, a gap of 15.
    const UW a = itlc ? (s1 + 1) / 2 : s1, b = itlc ? (s2 + 1) / 2 : s2;
    const UW idr = fmt_mc_u32(m, FMT_MV_IDR);
    // Tested again because halving an M of 1, or the correction in chk_gop_match(), can give 0;
    // the remainder below would then divide by it.
    if (M == 0) {
        note("fmt_isodemux_parse_stbl_v(): Detected M == 0, invalid.");
        return 0;
    }
    // The distance of the first two sync frames must be the announced one: N = 15 with an IDR in
    // each GOP asks for frames 1 and 16. With one sync sample there is no distance to test.
    if (!f.zelv && c.v_stss_count > 1 && b - a != idr * N) {
        note("ISODEMUX: Detected real idr gap %d does not match user assigned idr gap %d", int(b - a), int(idr * N));
        return 0;
    }
    // With one sync sample the whole track is the key interval.
    const UW span = c.v_stss_count == 1 ? frames : b - a;
    uint64_t lead = 0;
    if (span % M == 0) {
        *fmt_mc_at(m, ISODEMUX_MV_GOP_MISALIGNED) = 0;
        lead = ((uint64_t(vs) << 24) * (M - 1)) >> 24;
    } else {
        *fmt_mc_at(m, ISODEMUX_MV_GOP_MISALIGNED) = 1;
    }
    // What the first composition offset has beyond the expected delay. With a delay of 12012 an
    // offset of 18018 leaves 6006, which becomes the base. An excess above 0 but below half a
    // frame, 3003 here, is dropped and the base stays 0. A negative rest is stored in its unsigned
    // form.
    const int32_t d = int32_t(uint32_t(ctts0) - UW(lead));
    const int32_t half = int32_t((uint64_t(vs) << 24) >> 25);
    if (!(d > 0 && d < half)) c.ctts_base = UW(d);
    bool last_ok = true;
    // The last sync sample belongs to its interval too, so N * idr - 1 samples may follow it: for
    // N = 15 and idr 1, with the last sync at 16, 30 samples pass and 31 do not. A sync number
    // beyond the sample count wraps to a large difference.
    if (c.N != 0 && c.v_frames - c.last_idr >= c.N * idr) {
        note("The last GOP's frame number exceeds N * idr_interval, invalid");
        last_ok = false;
    }
    if (!last_ok) {
        note("ISODEMUX: Detect stbl_v err when parsing. stsz_vcfno %x, stco_vcfno %x, ctts_vcfno %x, last_gop_chk %d",
             unsigned(c.v_frames), unsigned(c.v_stco_count), unsigned(c.v_ctts_count), 0);
        return 0;
    }
    // With M above 1 pictures are shown in another order than they are decoded, and the offsets
    // are what tells that order.
    if (c.M > 1 && !ctts_seen) {
        note("ISODEMUX: M>1 && No ctts chunk appears!!!");
        return 0;
    }
    return 1;
}

// ---- sound ----

namespace {

// The channel configuration of the AudioSpecificConfig in the entry's "esds" (0: not found).
UW aac_channels(file &f, const child &e)
{
    UB d[96];
    // The 36 bytes are the entry's header and its fixed sound fields. For a smaller entry the
    // subtraction wraps, which the next line catches before n is used.
    const UW n = e.size - 36 < sizeof d ? e.size - 36 : UW(sizeof d);
    if (e.size <= 36 || !at(f, e, 36, n, d)) return 0;
    for (UW i = 0; i + 8 <= n; i++) {
        // The type is searched byte by byte, so the box is found as a direct child and inside
        // another one. Behind it come four bytes of version and flags.
        if (rd_be32(d + i) != fcc("esds")) continue;
        // ES descriptor (3), decoder configuration (4), decoder-specific information (5).
        UW k = i + 8;
        // Steps over one descriptor's tag and length. The length has up to four bytes, the high
        // bit saying that another follows, as in 80 80 80 22; its value is not needed. False when
        // the tag differs or the data ends.
        auto descriptor = [&](UB tag) {
            if (k >= n || d[k] != tag) return false;
            k++;
            for (int b = 0; b < 4 && k < n; b++)
                if (!(d[k++] & 0x80)) break;
            return k < n;
        };
        if (!descriptor(3) || k + 3 > n) return 0;
        // Behind the two bytes of the stream's number the flags announce optional fields: two
        // bytes for a stream it depends on, a counted URL, two bytes for a clock stream.
        const UB flags = d[k + 2];
        k += 3;
        if (flags & 0x80) k += 2;
        if ((flags & 0x40) && k < n) k += 1 + d[k];
        if (flags & 0x20) k += 2;
        if (!descriptor(4)) return 0;
        // The fixed part of the decoder configuration: type, stream type, buffer size and two bit
        // rates, 1 + 1 + 3 + 4 + 4 bytes.
        k += 13;
        if (!descriptor(5) || k + 2 > n) return 0;
        // For the bytes 12 10 this gives 0x10 >> 3 = 2 channels.
        return UW(d[k + 1] >> 3 & 0xf);   // 5 bits object type, 4 bits rate index, 4 bits channels
    }
    return 0;
}

int parse_stsd_a(file &f, const child &s)
{
    ctx &c = *f.c;
    fmt_media_ctx *m = f.m;
    UB e8[8];
    if (!at(f, s, 16, 8, e8)) return note("fmt_isodemux_parse_stsd_a(): File IO failed.."), 0;
    const child e{rd_be32(e8), rd_be32(e8 + 4), s.pos + 16};
    if (e.size < 8 || e.end() > s.end()) return note("fmt_isodemux_parse_stsd_a(): File IO failed.."), 0;
    UB b[64] = {};
    // The entry may be shorter than the buffer; each format asks with need() for the bytes it
    // reads before using them. Offset n in b is n + 8 in the entry.
    const UW avail = e.size - 8 < sizeof b ? e.size - 8 : UW(sizeof b);
    if (!at(f, e, 8, avail, b)) return note("fmt_isodemux_parse_stsd_a(): File IO failed.."), 0;
    auto need = [&](UW n) { return avail >= n; };
    // Offsets from the end of the entry header.
    if (e.type == 0x6d730011u) {   // IMA ADPCM
        if (!need(36)) return note("fmt_isodemux_parse_stsd_a(): File IO failed.."), 0;
        fmt_mc_set_u32(m, FMT_MV_AUDIO_TAG, 0x11);
        fmt_mc_set_u32(m, FMT_MV_AUDIO_CH, rd_be16(b + 16));
        fmt_mc_set_u32(m, FMT_MV_AVI_AUDIO_BITS, b[19]);
        // The rate is a 16.16 number: 0xBB800000 is 48000.
        fmt_mc_set_u32(m, FMT_MV_AUDIO_RATE, rd_be32(b + 24) >> 16);
        fmt_mc_set_u16(m, FMT_MV_AUDIO_SPF, uint16_t(rd_be32(b + 28)));
        c.a_fixed_size = rd_be32(b + 32);
    } else if (e.type == fcc("ima4")) {
        // QuickTime IMA ADPCM: fed by chunk as PCM is, each chunk whole blocks of 34 bytes a channel.
        if (!need(28)) return note("fmt_isodemux_parse_stsd_a(): File IO failed.."), 0;
        fmt_mc_set_u32(m, FMT_MV_AUDIO_TAG, 0x11);
        *fmt_mc_at(m, ISODEMUX_MV_A_QT) = 1;
        fmt_mc_set_u32(m, FMT_MV_AUDIO_CH, rd_be16(b + 16));
        fmt_mc_set_u32(m, FMT_MV_AVI_AUDIO_BITS, 16);   // what the blocks decode to
        fmt_mc_set_u32(m, FMT_MV_AUDIO_RATE, rd_be32(b + 24) >> 16);
        // A first value, the samples of one block; qt_frames() replaces it by those of a chunk
        // once the other tables are known.
        fmt_mc_set_u16(m, FMT_MV_AUDIO_SPF, 64);
    } else if (e.type == fcc("sowt") || e.type == fcc("twos") || e.type == fcc("in24") || e.type == fcc("mp4a")) {
        if (!need(28)) return note("fmt_isodemux_parse_stsd_a(): File IO failed.."), 0;
        fmt_mc_set_u32(m, FMT_MV_AUDIO_TAG, e.type == fcc("mp4a") ? 0xff : 1);
        fmt_mc_set_u32(m, FMT_MV_AUDIO_CH, rd_be16(b + 16));
        fmt_mc_set_u32(m, FMT_MV_AVI_AUDIO_BITS, b[19]);
        const UW rate = rd_be32(b + 24) >> 16;
        fmt_mc_set_u32(m, FMT_MV_AUDIO_RATE, rate);
        if (e.type != fcc("mp4a")) {
            fmt_mc_set_u32(m, FMT_MV_AVI_AUDIO_RATE, rate * b[19]);
        } else {
            // The average bit rate inside "esds" (the word 32 bytes behind the rate).
            UB w[4];
            if (at(f, e, 8 + 60, 4, w)) fmt_mc_set_u32(m, FMT_MV_AVI_AUDIO_RATE, rd_be32(w));
            // 3GPP files write 2 channels into every entry: the AudioSpecificConfig has the count.
            const UW ch = aac_channels(f, e);
            // A channel count of 0 means it could not be found, and the entry's own count stays.
            if (ch) fmt_mc_set_u32(m, FMT_MV_AUDIO_CH, ch);
        }
    } else if (e.type == fcc("lpcm")) {
        // Version 2 of the QuickTime sound description: a 64-bit floating-point rate.
        if (!need(12)) return note("fmt_isodemux_parse_stsd_a(): File IO failed.."), 0;
        // The version word decides the layout: the offsets below hold for version 2.
        if (rd_be16(b + 8) != 2) {
            note("fmt_isodemux_parse_stsd_a(): unsupported audio type!");
            return 0;
        }
        if (!need(52)) return note("fmt_isodemux_parse_stsd_a(): File IO failed.."), 0;
        fmt_mc_set_u32(m, FMT_MV_AUDIO_TAG, 1);
        const uint64_t bits = uint64_t(rd_be32(b + 32)) << 32 | rd_be32(b + 36);
        double rate;
        // The eight bytes are put together in the machine's order first and then copied as a
        // double: 0x40E7700000000000 is 48000.0.
        memcpy(&rate, &bits, 8);
        // Converting a negative, a huge or a not-a-number value to an integer is undefined, so
        // these give a rate of 0. A NaN fails the first comparison.
        const UW r = rate > 0 && rate < 4.0e9 ? UW(rate) : 0;
        fmt_mc_set_u32(m, FMT_MV_AUDIO_RATE, r);
        fmt_mc_set_u32(m, FMT_MV_AUDIO_CH, rd_be32(b + 40));
        fmt_mc_set_u32(m, FMT_MV_AVI_AUDIO_BITS, rd_be32(b + 48));
        fmt_mc_set_u32(m, FMT_MV_AVI_AUDIO_RATE, r * rd_be32(b + 48));
    }
    return 1;
}

// QuickTime IMA ADPCM fed by chunk: a frame is a chunk, its samples those of the first
// sample-to-chunk run; its chunks must hold whole blocks.
bool qt_frames(file &f)
{
    ctx &c = *f.c;
    fmt_media_ctx *m = f.m;
    UB t[4];
    // Called after the loop because it joins two tables, which may come in either order. Offset 20
    // is the samples per chunk of the first run.
    if (!c.a_stsc_count || !read_at(f, uint64_t(c.a_stsc_pos) + 20, 4, t)) {
        note("ISODEMUX: QuickTime IMA ADPCM without a sample-to-chunk table, invalid");
        return false;
    }
    // A chunk of 8 blocks is listed as 8 with a unit of 64 or as 512 with a unit of 1, and both
    // give 512. The sum must be whole blocks and fit the 16-bit field, so 65472 is the largest.
    const uint64_t spf = uint64_t(rd_be32(t)) * c.a_unit_smp;
    if (spf == 0 || spf % 64 || spf > 0xffff) {
        note("ISODEMUX: QuickTime IMA ADPCM chunk of %llu samples, invalid", static_cast<unsigned long long>(spf));
        return false;
    }
    fmt_mc_set_u16(m, FMT_MV_AUDIO_SPF, uint16_t(spf));
    return true;
}

}  // namespace

int parse_stbl_a(file &f, uint64_t pos, uint64_t end)
{
    ctx &c = *f.c;
    fmt_media_ctx *m = f.m;
    bool stsd_ok = false, stsz_ok = false, stco_ok = false, stts_ok = false;
    const char *bad = "Detect size == 0 || size 0x%x > filesize 0x%llx";
    for (uint64_t p = pos + 8; p + 8 <= end;) {
        child k;
        if (!next_child(f, p, end, &k, bad)) return 0;
        UW w[3] = {};
        // Read anew for each child, since "stsd" sets it. The cases below that depend on the
        // format need "stsd" to come before them.
        const UW type = fmt_mc_u32(m, FMT_MV_AUDIO_TAG);
        const bool pcm = type == 1 || type == 0x11;
        switch (k.type) {
        case fcc("stsd"):
            stsd_ok = parse_stsd_a(f, k) == 1;
            break;
        case fcc("stsz"):
            if (!u32_at(f, k, 12, &w[0]) || !u32_at(f, k, 16, &w[1])) return note("fmt_isodemux_parse_stbl_a(): File IO failed.."), 0;
            // A constant sample size has no entries behind it, so the count is tested against the
            // box when the size is 0.
            if (w[0] == 0 && !count_fits(k, 20, w[1], 4)) {
                note("ISODEMUX: Detect stsz_a of %u entries in %u bytes, invalid", unsigned(w[1]), unsigned(k.size));
                break;
            }
            c.a_stsz_pos = UW(k.pos), c.a_const_size = w[0];
            fmt_mc_set_u32(m, FMT_MV_AUDIO_FRAMES, w[1]);
            stsz_ok = true;
            break;
        case fcc("stco"):
        case fcc("co64"):
            if (!u32_at(f, k, 12, &w[0])) return note("fmt_isodemux_parse_stbl_a(): File IO failed.."), 0;
            if (!count_fits(k, 16, w[0], k.type == fcc("co64") ? 8 : 4)) {
                note("ISODEMUX: Detect stco_a of %u entries in %u bytes, invalid", unsigned(w[0]), unsigned(k.size));
                break;
            }
            if (k.type == fcc("co64")) c.co64 = 1;
            c.a_stco_pos = UW(k.pos), c.stco_acfno = w[0];
            // PCM and IMA ADPCM are fed by chunk, so the number of chunks replaces the number of
            // samples "stsz" stored: 480000 samples in 480 chunks are 480 frames. This relies on
            // "stsz" coming first.
            if (pcm) fmt_mc_set_u32(m, FMT_MV_AUDIO_FRAMES, w[0]);
            stco_ok = true;
            break;
        case fcc("stsc"):
            if (!u32_at(f, k, 12, &w[0]) || !count_fits(k, 16, w[0], 12)) return note("fmt_isodemux_parse_stbl_a(): File IO failed.."), 0;
            c.a_stsc_pos = UW(k.pos), c.a_stsc_count = w[0];
            if (type == 1 && w[0] >= 1 && u32_at(f, k, 20, &w[1])) {
                UW spf = w[1] & 0xffffu;
                fmt_mc_set_u16(m, FMT_MV_AUDIO_SPF, uint16_t(spf));
                if (spf > 2048) {
                    // Too large for one frame. If the video was read before, its key finds the
                    // record here; otherwise the factor stays 0 and fallback_gop() does the cut
                    // when the video comes.
                    c.a_split = 1;
                    if (c.gop_key_delta) {
                        const isodemux_udta_param *u = udta_match(c.gop_key_delta, c.gop_key_scale, fmt_mc_u32(m, FMT_MV_WIDTH),
                                                                  fmt_mc_u32(m, FMT_MV_HEIGHT));
                        if (!u) return note("ISODEMUX: no udta_info record for a PCM chunk of %u samples", unsigned(spf)), 0;
                        // The chunk is cut into frames of the record's size: they must divide it.
                        if (!u->audio_samples || spf % u->audio_samples) {
                            note("ISODEMUX: PCM chunk of %u samples does not divide into frames of %u, invalid", unsigned(spf),
                                 unsigned(u->audio_samples));
                            return 0;
                        }
                        // A chunk of 3072 samples with a record of 1024 gives a factor of 3.
                        c.a_split_factor = spf / u->audio_samples;
                        spf = u->audio_samples;
                        fmt_mc_set_u16(m, FMT_MV_AUDIO_SPF, uint16_t(spf));
                    }
                }
                // The bytes of one frame, after the cut: 16 bits, 2 channels and 1024 samples give
                // 4096.
                c.a_fixed_size = (fmt_mc_u32(m, FMT_MV_AVI_AUDIO_BITS) / 8) * fmt_mc_u32(m, FMT_MV_AUDIO_CH) * spf;
            }
            break;
        case fcc("stts"):
            if (!u32_at(f, k, 12, &w[0]) || !u32_at(f, k, 16, &w[1]) || !u32_at(f, k, 20, &w[2])) return note("fmt_isodemux_parse_stbl_a(): File IO failed.."), 0;
            if (type == 0x11 && fmt_mc_u8(m, ISODEMUX_MV_A_QT)) {
                // A table sample is a block (64 samples) or, in the older form, one sample.
                if (w[2] != 64 && w[2] != 1) {
                    note("ISODEMUX: QuickTime IMA ADPCM samples of %u ticks, invalid", unsigned(w[2]));
                    return 0;
                }
                c.a_unit_smp = w[2];
            } else if (!pcm) {
                // For coded sound the duration of a table sample is the number of samples in a
                // frame, 1024 for common AAC. A duration of 0 is noted and the former value kept.
                if (w[2] == 0) note("fmt_isodemux_parse_stbl_a() p_movie->frmsz_a==0");
                else fmt_mc_set_u16(m, FMT_MV_AUDIO_SPF, uint16_t(w[2]));
            }
            stts_ok = true;
            break;
        default:
            break;
        }
        if (m->error) return 0;
        p = k.end();
    }
    // Needs a_stsc_pos and a_unit_smp from the loop, and so runs after the four required tables
    // were found good.
    if (stsd_ok && stsz_ok && stco_ok && stts_ok && fmt_mc_u8(m, ISODEMUX_MV_A_QT) && !qt_frames(f)) return 0;
    if (stsd_ok && stsz_ok && stco_ok && stts_ok) return 1;
    note("ISODEMUX: Detect stbl_a err when parsing. stsz_acfno %x, stco_acfno %x", unsigned(fmt_mc_u32(m, FMT_MV_AUDIO_FRAMES)),
         unsigned(c.stco_acfno));
    return 0;
}

// ---- extra data tracks ----

int parse_stbl_misc(file &f, uint64_t pos, uint64_t end)
{
    ctx &c = *f.c;
    fmt_media_ctx *m = f.m;
    // The number of tracks accepted so far is also the index of the slot this one fills.
    const UW i = *fmt_mc_at(m, FMT_MV_MISC_COUNT);
    if (i >= MISC) {
        note("ISODEMUX: extra data track %u is beyond the %u kept, skipped", unsigned(i + 1), unsigned(MISC));
        // The answer 0 lets the walk go on; -1 from here makes parse_stbl() fail the whole file.
        return 0;
    }
    // A record holds the entry type, then at 4 the sample count and at 8 the duration of a sample;
    // time_search() reads the last two.
    const UW rec = FMT_MV_MISC0 + FMT_MV_MISC_REC * i;
    bool stsd = false, stts = false, stsz = false, stco = false;
    for (uint64_t p = pos + 8; p + 8 <= end;) {
        UB h[8];
        if (!read_at(f, p, 8, h)) return note("fmt_isodemux_parse_stbl_misc(): File IO failed..."), -1;
        const child k{rd_be32(h), rd_be32(h + 4), p};
        if (k.size < 8 || k.end() > end) {
            note("Detect size error: tag 0x%x, size %u, left %d", unsigned(k.type), unsigned(k.size), int(end - p));
            m->error = 1;
            return -1;
        }
        UW w[2];
        UB e[8];
        switch (k.type) {
        case fcc("stsd"):
            if (!u32_at(f, k, 20, &w[0])) return note("fmt_isodemux_parse_stbl_misc(): File IO failed..."), -1;
            fmt_mc_set_u32(m, rec, w[0]);
            stsd = true;
            break;
        case fcc("stsz"):
            // The last entry is read from the end of the box. 24 bytes are the header and one
            // entry, so a table with a constant size and no entries fails.
            if (k.size < 24 || !u32_at(f, k, k.size - 4, &c.m_last_size[i])) return note("fmt_isodemux_parse_stbl_misc(): File IO failed..."), -1;
            c.m_stsz_pos[i] = UW(k.pos);
            stsz = true;
            break;
        case fcc("stts"):
            if (!u32_at(f, k, 16, &w[0]) || !u32_at(f, k, 20, &w[1])) return note("fmt_isodemux_parse_stbl_misc(): File IO failed..."), -1;
            fmt_mc_set_u32(m, rec + 4, w[0]);
            fmt_mc_set_u32(m, rec + 8, w[1]);
            stts = true;
            break;
        case fcc("stco"):
        case fcc("co64"): {
            const bool wide = k.type == fcc("co64");
            if (k.size < (wide ? 24u : 20u) || !at(f, k, k.size - (wide ? 8 : 4), wide ? 8 : 4, e))
                return note("fmt_isodemux_parse_stbl_misc(): File IO failed..."), -1;
            const uint64_t last = wide ? uint64_t(rd_be32(e)) << 32 | rd_be32(e + 4) : rd_be32(e);
            c.m_stco_pos[i] = UW(k.pos);
            // Only this track is dropped: its flag stays false and the file remains playable.
            if (last >= f.size) {
                note(wide ? "ISODEMUX: Detect stco_misc err when parsing. last_pos %llx > file_size %llx"
                          : "ISODEMUX: Detect stco_misc err when parsing. last_pos %x > file_size %x",
                     static_cast<unsigned long long>(last), static_cast<unsigned long long>(f.size));
                break;
            }
            if (wide) c.co64 = 1;
            c.m_last_pos[i] = last;
            stco = true;
            break;
        }
        default:
            break;
        }
        p = k.end();
    }
    // The count is raised last, when the four tables are there. Otherwise the slot stays unclaimed
    // and the next extra track overwrites it.
    if (stsd && stts && stsz && stco) *fmt_mc_at(m, FMT_MV_MISC_COUNT) = UB(i + 1);
    return 0;
}

}  // namespace isod
