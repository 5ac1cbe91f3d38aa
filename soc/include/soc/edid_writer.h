// An E-EDID writer (the virtual HDMI sink's default and the tests' fixtures): a VESA E-EDID 1.3
// base block, CEA-861 extensions with audio, video, speaker and HDMI vendor-specific data blocks (HDMI VICs, 3D_present with the three
// 3D_Multi_present forms and 2D_VIC_order entries), detailed timings, a block map for three and
// four blocks, and deliberate damage after the sums are made.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace edidw {

using bytes = std::vector<uint8_t>;

struct dtd {
    uint32_t pclk_10khz;
    int ha, hf, hs, hb;   // active, front porch, sync, back porch (pixels)
    int va, vf, vs, vb;   // per field for an interlaced timing
    bool interlaced = false;
    int h_mm = 698, v_mm = 393;
};

// The CEA-861 timings the fixtures use.
inline constexpr dtd dtd_1080p60 = {14850, 1920, 88, 44, 148, 1080, 4, 5, 36};
inline constexpr dtd dtd_1080p50 = {14850, 1920, 528, 44, 148, 1080, 4, 5, 36};
inline constexpr dtd dtd_720p60 = {7425, 1280, 110, 40, 220, 720, 5, 5, 20};
inline constexpr dtd dtd_720p50 = {7425, 1280, 440, 40, 220, 720, 5, 5, 20};
inline constexpr dtd dtd_1080i60 = {7425, 1920, 88, 44, 148, 540, 2, 5, 15, true};

inline void put_dtd(uint8_t *d, const dtd &t)
{
    const int hbl = t.hf + t.hs + t.hb, vbl = t.vf + t.vs + t.vb;
    d[0] = uint8_t(t.pclk_10khz), d[1] = uint8_t(t.pclk_10khz >> 8);
    d[2] = uint8_t(t.ha), d[3] = uint8_t(hbl), d[4] = uint8_t((t.ha >> 8) << 4 | (hbl >> 8));
    d[5] = uint8_t(t.va), d[6] = uint8_t(vbl), d[7] = uint8_t((t.va >> 8) << 4 | (vbl >> 8));
    d[8] = uint8_t(t.hf), d[9] = uint8_t(t.hs);
    d[10] = uint8_t((t.vf & 15) << 4 | (t.vs & 15));
    d[11] = uint8_t((t.hf >> 8 & 3) << 6 | (t.hs >> 8 & 3) << 4 | (t.vf >> 4 & 3) << 2 | (t.vs >> 4 & 3));
    d[12] = uint8_t(t.h_mm), d[13] = uint8_t(t.v_mm), d[14] = uint8_t((t.h_mm >> 8) << 4 | (t.v_mm >> 8));
    d[15] = d[16] = 0;
    d[17] = uint8_t((t.interlaced ? 0x80 : 0) | 0x18 | 0x06);   // digital separate sync, both positive
}

struct vsdb {
    uint8_t phys[2] = {0x10, 0x00};   // 1.0.0.0
    bool hdmi_oui = true;
    uint8_t max_tmds_5mhz = 60;
    bool latency = false, i_latency = false;
    bool hdmi_video = false;
    std::vector<uint8_t> hdmi_vics;
    bool present_3d = false;
    int multi = 0;   // 3D_Multi_present
    uint16_t structure_all = 0, mask = 0;
    std::vector<std::pair<int, int>> entries;   // (2D_VIC_order << 4 | 3D_Structure, 3D_Detail or -1)
    int short_length = 0;                       // > 0: the block cut to this length
    int hdmi_3d_len_extra = 0;                  // damage: HDMI_3D_LEN claims this many bytes more
};

struct cea {
    std::vector<int> vics;   // the first is the native one
    bool audio = true, ycc444 = true, ycc422 = true, underscan = true;
    bool has_vsdb = true, has_vcdb = true, has_sad = true;
    vsdb v;
    std::vector<dtd> dtds;
    int bad_block_length = 0;   // damage: a data block header that runs past the collection
};

struct sink {
    std::vector<dtd> base_dtds = {dtd_1080p60};
    uint8_t version = 1, revision = 3;
    std::string name = "ZQ4 TESTSINK";
    std::vector<cea> exts;   // 1: block 1; 2 or 3: a block map in block 1, then these
    bool header_damage = false;
};

inline bytes vsdb_bytes(const vsdb &v)
{
    bytes b = {v.hdmi_oui ? uint8_t(0x03) : uint8_t(0x1a), v.hdmi_oui ? uint8_t(0x0c) : uint8_t(0x2b),
               v.hdmi_oui ? uint8_t(0x00) : uint8_t(0x3c), v.phys[0], v.phys[1]};
    const bool more = v.hdmi_video || v.latency || v.max_tmds_5mhz;
    if (more) {
        b.push_back(0);
        b.push_back(v.max_tmds_5mhz);
        b.push_back(uint8_t((v.latency ? 0x80 : 0) | (v.latency && v.i_latency ? 0x40 : 0) | (v.hdmi_video ? 0x20 : 0)));
        if (v.latency) b.insert(b.end(), {20, 20});
        if (v.latency && v.i_latency) b.insert(b.end(), {40, 40});
        if (v.hdmi_video) {
            bytes tail;
            if (v.multi == 1 || v.multi == 2) tail = {uint8_t(v.structure_all >> 8), uint8_t(v.structure_all)};
            if (v.multi == 2) tail.insert(tail.end(), {uint8_t(v.mask >> 8), uint8_t(v.mask)});
            for (const auto &[e, d] : v.entries) {
                tail.push_back(uint8_t(e));
                if (d >= 0) tail.push_back(uint8_t(d << 4));
            }
            b.push_back(uint8_t((v.present_3d ? 0x80 : 0) | (v.multi & 3) << 5));
            b.push_back(uint8_t(v.hdmi_vics.size() << 5 | ((tail.size() + v.hdmi_3d_len_extra) & 0x1f)));
            b.insert(b.end(), v.hdmi_vics.begin(), v.hdmi_vics.end());
            b.insert(b.end(), tail.begin(), tail.end());
        }
    }
    if (v.short_length > 0 && size_t(v.short_length) < b.size()) b.resize(size_t(v.short_length));
    return b;
}

inline void fix_sum(uint8_t *blk)
{
    unsigned s = 0;
    for (int i = 0; i < 127; i++) s += blk[i];
    blk[127] = uint8_t(-s);
}

inline void put_cea(uint8_t *blk, const cea &c)
{
    blk[0] = 0x02, blk[1] = 0x03;
    bytes coll;
    auto add = [&coll](int tag, const bytes &body) {
        coll.push_back(uint8_t(tag << 5 | body.size()));
        coll.insert(coll.end(), body.begin(), body.end());
    };
    if (!c.vics.empty()) {
        bytes v;
        for (size_t i = 0; i < c.vics.size(); i++) v.push_back(uint8_t(c.vics[i] | (i == 0 && c.vics[i] < 65 ? 0x80 : 0)));
        add(2, v);
    }
    if (c.audio && c.has_sad) {
        add(1, {0x09, 0x07, 0x07});   // LPCM, 2 channels, 32/44.1/48 kHz, 16/20/24 bits
        add(4, {0x01, 0x00, 0x00});   // front left and right
    }
    if (c.has_vsdb) add(3, vsdb_bytes(c.v));
    if (c.has_vcdb) add(7, {0x00, 0xca});   // video capability: quantization selectable, underscanned
    if (c.bad_block_length) coll.push_back(uint8_t(2 << 5 | c.bad_block_length));
    const int dtd_at = int(4 + coll.size());
    for (size_t i = 0; i < coll.size(); i++) blk[4 + i] = coll[i];
    blk[2] = uint8_t(dtd_at);
    blk[3] = uint8_t((c.underscan ? 0x80 : 0) | (c.audio ? 0x40 : 0) | (c.ycc444 ? 0x20 : 0) | (c.ycc422 ? 0x10 : 0));
    int at = dtd_at;
    for (const dtd &t : c.dtds) {
        if (at + 18 > 127) break;
        put_dtd(blk + at, t);
        at += 18;
    }
    fix_sum(blk);
}

inline void put_text(uint8_t *d, uint8_t tag, const std::string &t)
{
    d[0] = d[1] = d[2] = 0, d[3] = tag, d[4] = 0;
    size_t i = 0;
    for (; i < 13 && i < t.size(); i++) d[5 + i] = uint8_t(t[i]);
    if (i < 13) d[5 + i++] = 0x0a;
    for (; i < 13; i++) d[5 + i] = 0x20;
}

inline bytes build(const sink &s)
{
    const size_t nblk = s.exts.empty() ? 1 : s.exts.size() == 1 ? 2 : s.exts.size() + 2;
    bytes e(nblk * 128, 0);
    uint8_t *b = e.data();
    static const uint8_t hdr[8] = {0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00};
    for (int i = 0; i < 8; i++) b[i] = hdr[i];
    b[8] = 0x6a, b[9] = 0x34;   // "ZQT"
    b[10] = 0x44, b[11] = 0x04;
    b[12] = 1;
    b[16] = 1, b[17] = 30;   // week 1 of 2020
    b[18] = s.version, b[19] = s.revision;
    b[20] = 0x80;             // digital input
    b[21] = 70, b[22] = 39;   // cm
    b[23] = 120;              // gamma 2.2
    b[24] = 0x0e;             // RGB colour, sRGB, preferred timing first
    static const uint8_t chroma[10] = {0xee, 0x91, 0xa3, 0x54, 0x4c, 0x99, 0x26, 0x0f, 0x50, 0x54};
    for (int i = 0; i < 10; i++) b[25 + i] = chroma[i];
    b[35] = 0x20;   // 640 x 480 at 60 Hz
    for (int i = 0; i < 8; i++) b[38 + 2 * i] = b[39 + 2 * i] = 0x01;
    int at = 54;
    for (const dtd &t : s.base_dtds) {
        if (at > 54 + 18) break;   // two detailed timings at most: range and name follow
        put_dtd(b + at, t);
        at += 18;
    }
    uint8_t *range = b + at;
    range[3] = 0xfd;
    range[5] = 23, range[6] = 76, range[7] = 15, range[8] = 140, range[9] = 31;   // 310 MHz
    range[10] = 0x00, range[11] = 0x0a;
    for (int i = 12; i < 18; i++) range[i] = 0x20;
    at += 18;
    put_text(b + at, 0xfc, s.name);
    at += 18;
    if (at < 126) put_text(b + at, 0x10, ""), b[at + 5] = 0;
    if (at < 126)
        for (int i = 5; i < 18; i++) b[at + i] = 0;
    b[126] = uint8_t(nblk - 1);
    fix_sum(b);
    if (s.exts.size() == 1) {
        put_cea(b + 128, s.exts[0]);
    } else if (!s.exts.empty()) {
        uint8_t *map = b + 128;
        map[0] = 0xf0;
        for (size_t i = 0; i < s.exts.size(); i++) map[1 + i] = 0x02;
        fix_sum(map);
        for (size_t i = 0; i < s.exts.size(); i++) put_cea(b + 256 + 128 * i, s.exts[i]);
    }
    if (s.header_damage) b[1] = 0xfe, fix_sum(b);
    return e;
}

// The default sink: 1080p HDMI 1.4 with basic audio and YCbCr.
inline sink hdmi_1080p_sink()
{
    sink s;
    cea c;
    c.vics = {16, 4, 3, 2, 5, 1};
    c.v.max_tmds_5mhz = 30;
    c.dtds = {dtd_720p60};
    s.exts = {c};
    return s;
}

}  // namespace edidw
