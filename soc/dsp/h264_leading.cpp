// Leading pictures of an IDR (see h264_leading.h): the few header fields of H.264 (ITU-T H.264
// 7.3.2.1, 7.3.2.2, 7.3.3) that a P slice's header depends on, read and written bit by bit.
#include "h264_leading.h"

#include <cstring>

namespace soc::dspm {

namespace {

constexpr uint8_t NAL_SLICE = 1, NAL_IDR = 5, NAL_SPS = 7, NAL_PPS = 8;
constexpr uint32_t SLICE_P = 0, SLICE_B = 1, SLICE_I = 2;

// The NAL units of an Annex-B picture (start codes of 3 or 4 bytes), without their start codes.
std::vector<std::vector<uint8_t>> units(const std::vector<uint8_t> &b)
{
    std::vector<std::vector<uint8_t>> v;
    size_t i = 0, start = SIZE_MAX;
    while (i + 3 <= b.size()) {
        if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1) {
            if (start != SIZE_MAX) {
                size_t end = i;
                while (end > start && b[end - 1] == 0) end--;
                v.emplace_back(b.begin() + long(start), b.begin() + long(end));
            }
            start = i + 3;
            i += 3;
        } else {
            i++;
        }
    }
    if (start != SIZE_MAX && start < b.size()) v.emplace_back(b.begin() + long(start), b.end());
    return v;
}

// The payload of a NAL unit without its header byte and emulation-prevention bytes (a 3 after
// two zeros), into r (its room used again). The runs without a zero byte are copied whole.
void rbsp_into(const uint8_t *nal, size_t n, std::vector<uint8_t> &r)
{
    r.resize(n > 1 ? n - 1 : 0);
    size_t o = 0;
    int zeros = 0;
    for (size_t i = 1; i < n;) {
        if (zeros == 0) {
            const void *z = std::memchr(nal + i, 0, n - i);
            const size_t j = z ? size_t(static_cast<const uint8_t *>(z) - nal) : n;
            std::memcpy(r.data() + o, nal + i, j - i);
            o += j - i;
            i = j;
            if (i == n) break;
        }
        const uint8_t c = nal[i++];
        if (zeros >= 2 && c == 3) {
            zeros = 0;
            continue;
        }
        zeros = c == 0 ? zeros + 1 : 0;
        r[o++] = c;
    }
    r.resize(o);
}

std::vector<uint8_t> rbsp_of(const uint8_t *nal, size_t n)
{
    std::vector<uint8_t> r;
    rbsp_into(nal, n, r);
    return r;
}

std::vector<uint8_t> rbsp_of(const std::vector<uint8_t> &nal) { return rbsp_of(nal.data(), nal.size()); }

struct reader {
    const std::vector<uint8_t> &b;
    size_t pos = 0;
    bool bad = false;
    uint32_t bit()
    {
        if (pos >= b.size() * 8) {
            bad = true;
            return 0;
        }
        const uint32_t v = (b[pos >> 3] >> (7 - (pos & 7))) & 1;
        pos++;
        return v;
    }
    uint32_t u(uint32_t n)
    {
        uint32_t v = 0;
        for (uint32_t i = 0; i < n; i++) v = v << 1 | bit();
        return v;
    }
    uint32_t ue()
    {
        uint32_t z = 0;
        while (!bad && bit() == 0)
            if (++z > 31) bad = true;
        return bad ? 0 : (uint32_t((1ull << z) - 1) + u(z));
    }
    int32_t se()
    {
        const uint32_t k = ue();
        return k & 1 ? int32_t((k + 1) / 2) : -int32_t(k / 2);
    }
};

struct writer {
    std::vector<uint8_t> b;
    size_t n = 0;
    void bit(uint32_t x)
    {
        if (n % 8 == 0) b.push_back(0);
        if (x) b.back() |= uint8_t(0x80 >> (n % 8));
        n++;
    }
    void u(uint32_t v, uint32_t w)
    {
        for (uint32_t i = w; i-- > 0;) bit((v >> i) & 1);
    }
    void ue(uint32_t v)
    {
        const uint64_t x = uint64_t(v) + 1;
        uint32_t len = 0;
        while ((x >> len) > 1) len++;
        u(0, len);
        for (uint32_t i = len + 1; i-- > 0;) bit(uint32_t(x >> i) & 1);
    }
    void se(int32_t v) { ue(v > 0 ? uint32_t(2 * v - 1) : uint32_t(-2 * int64_t(v))); }
};

// A slice header as far as the model carries it over.
struct slice_header {
    uint32_t nal_type = 0, nal_ref_idc = 0, slice_type = 0, frame_num = 0, num_ref_l0 = 1, cabac_init_idc = 0;
    std::vector<std::pair<uint32_t, uint32_t>> list_mod;   // modification_of_pic_nums_idc, value
    int qp = 26;
    uint32_t deblock_disable = 0;
    int32_t alpha = 0, beta = 0;
    size_t data_bit = 0;   // where the slice data starts in the RBSP
};

bool parse_slice(const uint8_t *nal, size_t n, const h264_params &p, slice_header &h, std::vector<uint8_t> &rbsp)
{
    if (n == 0) return false;
    h.nal_type = nal[0] & 0x1f;
    h.nal_ref_idc = (nal[0] >> 5) & 3;
    rbsp_into(nal, n, rbsp);
    reader r{rbsp};
    if (r.ue() != 0) return false;   // first_mb_in_slice: one slice per picture
    h.slice_type = r.ue() % 5;
    if (r.ue() != p.pps_id) return false;
    h.frame_num = r.u(p.log2_max_frame_num);
    if (!p.frame_mbs_only && r.bit()) return false;   // field pictures are not carried
    if (h.nal_type == NAL_IDR) r.ue();
    if (p.poc_type == 0) {
        r.u(p.log2_max_poc_lsb);
        if (p.bottom_field_pic_order) r.se();
    }
    if (p.redundant_pic_cnt) r.ue();
    if (h.slice_type == SLICE_B) r.bit();
    h.num_ref_l0 = p.num_ref_l0_default;
    if (h.slice_type == SLICE_P || h.slice_type == SLICE_B) {
        if (r.bit()) {
            h.num_ref_l0 = r.ue() + 1;
            if (h.slice_type == SLICE_B) r.ue();
        }
        for (int list = 0; list < (h.slice_type == SLICE_B ? 2 : 1); list++) {
            if (!r.bit()) continue;
            for (uint32_t n = 0; n < 64 && !r.bad; n++) {
                const uint32_t idc = r.ue();
                if (idc == 3) break;
                const uint32_t v = r.ue();
                if (list == 0) h.list_mod.push_back({idc, v});
            }
        }
    }
    if ((p.weighted_pred && h.slice_type == SLICE_P) || (p.weighted_bipred == 1 && h.slice_type == SLICE_B))
        return false;   // prediction weights are not carried
    if (h.nal_ref_idc) {
        if (h.nal_type == NAL_IDR) {
            r.bit();
            r.bit();
        } else if (r.bit()) {
            // Memory management operations (of the stream it was coded in): read past.
            for (uint32_t n = 0; n < 64 && !r.bad; n++) {
                const uint32_t op = r.ue();
                if (op == 0) break;
                if (op == 1 || op == 3) r.ue();
                if (op == 2) r.ue();
                if (op == 3 || op == 6) r.ue();
                if (op == 4) r.ue();
            }
        }
    }
    if (p.cabac && h.slice_type != SLICE_I) h.cabac_init_idc = r.ue();
    h.qp = p.pic_init_qp + r.se();
    if (p.deblock_control) {
        h.deblock_disable = r.ue();
        if (h.deblock_disable != 1) {
            h.alpha = r.se();
            h.beta = r.se();
        }
    }
    if (p.cabac)
        while (r.pos % 8) r.bit();
    h.data_bit = r.pos;
    return !r.bad;
}

bool is_slice(uint8_t header) { return (header & 0x1f) == NAL_SLICE || (header & 0x1f) == NAL_IDR; }

const std::vector<uint8_t> *first_slice(const std::vector<std::vector<uint8_t>> &v)
{
    for (const std::vector<uint8_t> &n : v)
        if (!n.empty() && is_slice(n[0])) return &n;
    return nullptr;
}

// The first slice NAL unit of an Annex-B picture in place (as units() would cut it), or none
// (*n = 0). The start codes are looked for from one zero byte to the next.
const uint8_t *first_slice_in(const std::vector<uint8_t> &b, size_t *n)
{
    const uint8_t *p = b.data();
    const size_t size = b.size();
    const auto next_code = [&](size_t i) {   // the position of the next 00 00 01 from i, or size
        while (i + 3 <= size) {
            const void *z = std::memchr(p + i, 0, size - i - 2);
            if (!z) return size;
            i = size_t(static_cast<const uint8_t *>(z) - p);
            if (p[i + 1] == 0 && p[i + 2] == 1) return i;
            i++;
        }
        return size;
    };
    for (size_t code = next_code(0); code < size;) {
        const size_t start = code + 3, next = next_code(start);
        size_t end = next;
        if (next < size)
            while (end > start && p[end - 1] == 0) end--;
        if (end > start && is_slice(p[start])) {
            *n = end - start;
            return p + start;
        }
        code = next;
    }
    *n = 0;
    return nullptr;
}

// The bits of a RBSP from `from` up to its stop bit (included).
size_t stop_bit(const std::vector<uint8_t> &rbsp)
{
    size_t n = rbsp.size();
    while (n > 0 && rbsp[n - 1] == 0) n--;
    if (n == 0) return 0;
    size_t bits = n * 8;
    for (uint8_t last = rbsp[n - 1]; !(last & 1); last >>= 1) bits--;
    return bits;
}

}  // namespace

bool h264_params_parse(const std::vector<uint8_t> &annexb, h264_params &p)
{
    p = h264_params{};
    bool sps = false, pps = false;
    for (const std::vector<uint8_t> &n : units(annexb)) {
        if (n.empty()) continue;
        const std::vector<uint8_t> b = rbsp_of(n);
        reader r{b};
        if ((n[0] & 0x1f) == NAL_SPS) {
            const uint32_t profile = r.u(8);
            r.u(16);   // constraint flags, level
            r.ue();    // seq_parameter_set_id
            if (profile == 100 || profile == 110 || profile == 122 || profile == 244 || profile == 44 || profile == 83 ||
                profile == 86 || profile == 118 || profile == 128 || profile == 138 || profile == 139 || profile == 134 ||
                profile == 135) {
                if (r.ue() == 3) r.bit();
                r.ue();
                r.ue();
                r.bit();
                if (r.bit()) return false;   // scaling matrices
            }
            p.log2_max_frame_num = r.ue() + 4;
            p.poc_type = r.ue();
            if (p.poc_type == 0) p.log2_max_poc_lsb = r.ue() + 4;
            else if (p.poc_type == 1) return false;
            r.ue();    // max_num_ref_frames
            r.bit();   // gaps_in_frame_num_value_allowed_flag
            r.ue();
            r.ue();
            p.frame_mbs_only = r.bit();
            sps = !r.bad;
        } else if ((n[0] & 0x1f) == NAL_PPS) {
            p.pps_id = r.ue();
            r.ue();
            p.cabac = r.bit();
            p.bottom_field_pic_order = r.bit();
            if (r.ue() != 0) return false;   // slice groups
            p.num_ref_l0_default = r.ue() + 1;
            r.ue();
            p.weighted_pred = r.bit();
            p.weighted_bipred = r.u(2);
            p.pic_init_qp = 26 + r.se();
            r.se();
            r.se();
            p.deblock_control = r.bit();
            r.bit();
            p.redundant_pic_cnt = r.bit();
            pps = !r.bad;
        }
    }
    p.ok = sps && pps;
    return p.ok;
}

std::vector<uint8_t> h264_leading_from(const std::vector<uint8_t> &aux, const h264_params &ap, const h264_params &mp,
                                       int32_t poc, std::string *why)
{
    const auto fail = [why](const char *w) {
        if (why) *why = w;
        return std::vector<uint8_t>{};
    };
    if (!ap.ok || !mp.ok) return fail("no parameter sets");
    if (mp.poc_type != 0 || !mp.frame_mbs_only) return fail("the main stream has no order count to place it by");
    if (ap.cabac != mp.cabac) return fail("the two streams' entropy coding differs");
    if (mp.weighted_pred) return fail("the main stream weights its P pictures");
    const std::vector<std::vector<uint8_t>> v = units(aux);
    const std::vector<uint8_t> *nal = first_slice(v);
    slice_header h;
    std::vector<uint8_t> rbsp;
    if (!nal || !parse_slice(nal->data(), nal->size(), ap, h, rbsp)) return fail("its slice header cannot be read");
    if (h.nal_type != NAL_SLICE || h.slice_type != SLICE_P) return fail("not a P picture");
    if (!mp.deblock_control && (h.deblock_disable || h.alpha || h.beta)) return fail("its deblocking cannot be said");
    writer w;
    w.ue(0);                  // first_mb_in_slice
    w.ue(SLICE_P);
    w.ue(mp.pps_id);
    w.u(1, mp.log2_max_frame_num);   // frame_num: the IDR's 0 + 1
    const uint32_t lsb_range = 1u << mp.log2_max_poc_lsb;
    w.u(uint32_t((int64_t(lsb_range) + poc % int64_t(lsb_range)) % lsb_range), mp.log2_max_poc_lsb);
    if (mp.bottom_field_pic_order) w.se(0);
    if (mp.redundant_pic_cnt) w.ue(0);
    // Its one reference must be the IDR (frame number 0), which is all the main stream holds
    // there: a reordering that picks it in the second stream is not needed in the main one.
    if (h.num_ref_l0 != 1) return fail("it names more than one reference");
    if (!h.list_mod.empty()) {
        const uint32_t range = 1u << ap.log2_max_frame_num;
        const auto [idc, val] = h.list_mod[0];
        const uint32_t picked = idc == 0 ? (h.frame_num + range - (val + 1) % range) % range
                                : idc == 1 ? (h.frame_num + val + 1) % range : range;
        if (picked != 0) return fail("its reference is not the IDR");
    }
    w.bit(1);                 // num_ref_idx_active_override_flag
    w.ue(0);
    w.bit(0);                 // the default list: the IDR
    // nal_ref_idc 0: no reference marking.
    if (mp.cabac) w.ue(h.cabac_init_idc);
    w.se(h.qp - mp.pic_init_qp);
    if (mp.deblock_control) {
        w.ue(h.deblock_disable);
        if (h.deblock_disable != 1) w.se(h.alpha), w.se(h.beta);
    }
    if (mp.cabac)
        while (w.n % 8) w.bit(1);   // cabac_alignment_one_bit
    const size_t end = stop_bit(rbsp);
    if (end <= h.data_bit) return fail("no slice data");
    reader r{rbsp};
    r.pos = h.data_bit;
    while (r.pos < end) w.bit(r.bit());   // the slice data and its stop bit
    std::vector<uint8_t> out = {0, 0, 0, 1, NAL_SLICE};   // nal_ref_idc 0
    int zeros = 0;
    for (uint8_t c : w.b) {
        if (zeros >= 2 && c <= 3) out.push_back(3), zeros = 0;
        out.push_back(c);
        zeros = c == 0 ? zeros + 1 : 0;
    }
    return out;
}

bool h264_same_slice_data(const std::vector<uint8_t> &a, const h264_params &ap, const std::vector<uint8_t> &b,
                          const h264_params &bp)
{
    h264_rbsp_room room;
    return h264_same_slice_data(a, ap, b, bp, room);
}

bool h264_same_slice_data(const std::vector<uint8_t> &a, const h264_params &ap, const std::vector<uint8_t> &b,
                          const h264_params &bp, h264_rbsp_room &room)
{
    size_t la = 0, lb = 0;
    const uint8_t *na = first_slice_in(a, &la), *nb = first_slice_in(b, &lb);
    slice_header ha, hb;
    std::vector<uint8_t> &ra = room.a, &rb = room.b;
    if (!na || !nb || !parse_slice(na, la, ap, ha, ra) || !parse_slice(nb, lb, bp, hb, rb)) return false;
    if (ha.qp != hb.qp || ha.deblock_disable != hb.deblock_disable || ha.alpha != hb.alpha || ha.beta != hb.beta)
        return false;
    const size_t ea = stop_bit(ra), eb = stop_bit(rb);
    if (ea - ha.data_bit != eb - hb.data_bit) return false;
    reader rx{ra}, ry{rb};
    rx.pos = ha.data_bit;
    ry.pos = hb.data_bit;
    // Bit by bit to a byte's start in the first, then whole bytes (an IDR's slice data is most
    // of a megabyte): the second's taken as they are when they start at the same place in a
    // byte, else each from the two it straddles, 64 at a time; the last few bits one by one.
    while (rx.pos % 8 && rx.pos < ea)
        if (rx.bit() != ry.bit()) return false;
    const size_t whole = (ea - rx.pos) / 8;
    const uint8_t *pa = ra.data() + rx.pos / 8, *pb = rb.data() + ry.pos / 8;
    const unsigned sh = unsigned(ry.pos % 8);
    size_t done = 0;
    if (sh == 0) {
        if (whole && std::memcmp(pa, pb, whole) != 0) return false;
        done = whole;
    } else {
        const size_t left = size_t(rb.data() + rb.size() - pb), room = left ? left - 1 : 0;   // pb[k + 1] inside
        for (; done + 64 <= whole && done + 64 <= room; done += 64) {
            unsigned diff = 0;
            for (size_t k = done; k < done + 64; k++) diff |= pa[k] ^ uint8_t(pb[k] << sh | pb[k + 1] >> (8 - sh));
            if (diff) return false;
        }
    }
    rx.pos += done * 8;
    ry.pos += done * 8;
    while (rx.pos < ea)
        if (rx.bit() != ry.bit()) return false;
    return true;
}

}  // namespace soc::dspm
