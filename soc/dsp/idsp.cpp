// The DSP's image stage as the model keeps it: the batches the driver hands over, the white
// balance gains and the RGB-to-YUV matrix, applied to the picture the encoder and the display
// take (see zq4/dsp_ucode.h for the units).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <emmintrin.h>
#include <functional>
#include <memory>

#include "bands.h"
#include "codec_internal.h"
#include "hdr_mix.h"
#include "idsp_internal.h"
#include "lens_internal.h"
#include "warp_internal.h"
#include "soc/bus.h"
#include "soc/cache.h"
#include "zq4/dsp_cc.h"
#include "zq4/dsp_cmd_fields.h"
#include "zq4/dsp_fir.h"
#include "zq4/dsp_ucode.h"

namespace soc::dspm {
namespace {

namespace RG = dsp_wire::rgb_gain_adjustment;
namespace RY = dsp_wire::rgb_to_yuv_setup;
// The four gains in their order: red, green even, green odd, blue.
constexpr const dsp_field *RG_GAINS[4] = {&dsp_wire::dsp_field_named(RG::fields, "r_gain"),
                                          &dsp_wire::dsp_field_named(RG::fields, "g_even_gain"),
                                          &dsp_wire::dsp_field_named(RG::fields, "g_odd_gain"),
                                          &dsp_wire::dsp_field_named(RG::fields, "b_gain")};

struct colour {
    uint32_t gain[4] = {DSP_RGB_GAIN_ONE, DSP_RGB_GAIN_ONE, DSP_RGB_GAIN_ONE, DSP_RGB_GAIN_ONE};
    bool matrix_set = false;
    int32_t m[9] = {306, 601, 117, -173, -339, 512, 512, -429, -83};   // BT.601
    int32_t off[3] = {0, 128, 128};   // U and V about 128, as the records carry them
};
colour col;
uint64_t col_gen = 0;

// The front of the stage: the sensor's black pedestal (kept across resets: the board's), the
// black levels of BLACK_LEVEL_GLOBAL_OFFSET and the tables of COLOR_CORRECTION (zq4/dsp_cc.h).
struct front {
    bool black_set = false;
    int32_t black[3] = {0, 0, 0};   // added per colour, 14-bit
    // The global offsets alone, per colour (14-bit): what the samples the statistics measure
    // carry, taken before the black-level amounts and the gain-dependent offsets.
    int32_t global[3] = {0, 0, 0};
    bool cc_on = false, no_interp = false, tone_on = false;
    uint32_t multi[3] = {65536, 65536, 65536};
    uint16_t in_lut[3][dsp_cc::reg_values] = {};
    uint32_t cube[dsp_cc::cube_nodes * dsp_cc::cube_nodes * dsp_cc::cube_nodes] = {};
    uint16_t tone[3][dsp_cc::tone_entries] = {};
    bool operator==(const front &) const = default;
};
front fr;
uint64_t cc_gen = 0;   // moves with every change of the colour correction's tables
uint32_t pedestal12 = 0;
// The Bayer pattern the model's sensor delivers (RG, code 0, what the IDSP layer orders the black
// offsets by until the sensor layer names another): the colours of the four offsets.
constexpr unsigned SENSOR_BAYER = 0;

int32_t sext(uint32_t v, unsigned bits) { return int32_t(v << (32 - bits)) >> (32 - bits); }
uint8_t clip(int32_t v) { return uint8_t(std::clamp(v, 0, 255)); }

bool front_active() { return fr.black_set || fr.cc_on || pedestal12 != 0; }

bool identity()
{
    for (uint32_t g : col.gain)
        if (g != DSP_RGB_GAIN_ONE) return false;
    return !col.matrix_set && !front_active();
}

// The DRAM tables image commands point at, each of its documented size: it must lie in DRAM and
// have been cleaned from the processor's data cache since the processor last wrote it (else the
// DSP would read stale DRAM on the camera).
struct table_ref {
    uint32_t code;
    const dsp_field *addr;
    uint32_t size;
    const char *what;
};
namespace LF = dsp_wire::luma_sharpening_fir_config;
namespace CC = dsp_wire::color_correction;
const table_ref TABLES[] = {
    {LF::code, &dsp_wire::dsp_field_named(LF::fields, "coeff_FIR1_addr"), dsp_fir::table_size, "FIR1 table"},
    {LF::code, &dsp_wire::dsp_field_named(LF::fields, "coeff_FIR2_addr"), dsp_fir::table_size, "FIR2 table"},
    {LF::code, &dsp_wire::dsp_field_named(LF::fields, "coring_table_addr"), dsp_fir::table_size, "coring table"},
};

bool table_ok(uint32_t a, uint32_t size, const char *what)
{
    if (a == 0 || !dram_span_ok(a, size, what)) return false;
    if (!cache_device_reads(a, size)) {
        char b[112];
        std::snprintf(b, sizeof b, "%s at 0x%08x: not cleaned since the processor wrote it", what, unsigned(a));
        model_error(b);
        return false;
    }
    return true;
}

const uint8_t *at(uint32_t arm) { return reinterpret_cast<const uint8_t *>(uintptr_t(arm)); }

// A COLOR_CORRECTION: its tables checked; with `sensor` (not while decoding) the sensor's stage
// takes it.
void colour_correction(const uint8_t *c, bool sensor)
{
    const uint32_t reg = arm_of(dsp_field_get(c, dsp_wire::dsp_field_named(CC::fields, "in_lookup_table_addr")));
    const uint32_t cube = arm_of(dsp_field_get(c, dsp_wire::dsp_field_named(CC::fields, "matrix_addr")));
    const bool bypass = dsp_field_get(c, dsp_wire::dsp_field_named(CC::fields, "output_lookup_bypass")) == 1;
    const uint32_t tone = arm_of(dsp_field_get(c, dsp_wire::dsp_field_named(CC::fields, "out_lookup_table_addr")));
    if (dsp_field_get(c, dsp_wire::dsp_field_named(CC::fields, "enable")) == 0) {
        if (sensor) col_gen++, fr.cc_on = false;
        return;
    }
    // A table the DSP cannot read leaves the stage off (the error says which).
    const bool readable = table_ok(reg, dsp_cc::reg_size, "colour register table") &&
                          table_ok(cube, dsp_cc::cube_size, "3-D colour table") &&
                          (bypass || table_ok(tone, dsp_cc::tone_size, "tone table"));
    if (!sensor) return;
    // The same tables again (the re-sends at every white-balance gain) leave the pictures made
    // through the stage as they are.
    static front was;
    was = fr;
    struct bump {
        ~bump()
        {
            if (!(fr == was)) col_gen++, cc_gen++;
        }
    } b;
    fr.cc_on = false;
    if (!readable) return;
    fr.no_interp = dsp_field_get(c, dsp_wire::dsp_field_named(CC::fields, "no_interpolation")) != 0;
    static constexpr const dsp_field *gains[3] = {&dsp_wire::dsp_field_named(CC::fields, "multi_red"),
                                                  &dsp_wire::dsp_field_named(CC::fields, "multi_green"),
                                                  &dsp_wire::dsp_field_named(CC::fields, "multi_blue")};
    for (int k = 0; k < 3; k++) fr.multi[k] = dsp_field_get(c, *gains[k]);
    for (int k = 0; k < 3; k++)
        for (unsigned n = 0; n < dsp_cc::reg_values; n++) {
            const uint32_t w = dsp_rd32(at(reg) + k * dsp_cc::reg_third + 4 * (n / 2));
            fr.in_lut[k][n] = uint16_t(n % 2 ? (w >> 12) & 0xfff : w & 0xfff);
        }
    for (unsigned i = 0; i < std::size(fr.cube); i++) fr.cube[i] = dsp_rd32(at(cube) + 4 * i);
    fr.tone_on = !bypass;
    if (!bypass)
        for (unsigned i = 0; i < dsp_cc::tone_entries; i++) {
            const uint32_t w = dsp_rd32(at(tone) + 4 * i);
            for (int k = 0; k < 3; k++) fr.tone[k][i] = uint16_t((w >> (10 * k)) & 0x3ff);
        }
    fr.cc_on = true;
}

void black_level(const uint8_t *c)
{
    namespace BL = dsp_wire::black_level_global_offset;
    static constexpr const dsp_field *words[4] = {
        &dsp_wire::dsp_field_named(BL::fields, "global_offset_ee"), &dsp_wire::dsp_field_named(BL::fields, "global_offset_eo"),
        &dsp_wire::dsp_field_named(BL::fields, "global_offset_oe"), &dsp_wire::dsp_field_named(BL::fields, "global_offset_oo")};
    static constexpr const dsp_field *amount[3] = {&dsp_wire::dsp_field_named(BL::fields, "black_level_offset_red"),
                                                   &dsp_wire::dsp_field_named(BL::fields, "black_level_offset_green"),
                                                   &dsp_wire::dsp_field_named(BL::fields, "black_level_offset_blue")};
    static constexpr const dsp_field *gain_off[3] = {&dsp_wire::dsp_field_named(BL::fields, "gain_depedent_offset_red"),
                                                     &dsp_wire::dsp_field_named(BL::fields, "gain_depedent_offset_green"),
                                                     &dsp_wire::dsp_field_named(BL::fields, "gain_depedent_offset_blue")};
    int64_t sum[3] = {0, 0, 0};
    int n[3] = {0, 0, 0};
    for (int p = 0; p < 4; p++) {
        const unsigned k = dsp_cc::bayer_colour[SENSOR_BAYER][p];
        sum[k] += int32_t(dsp_field_get(c, *words[p]));
        n[k]++;
    }
    bool any = false, changed = false;
    for (int k = 0; k < 3; k++) {
        const int32_t a = int16_t(dsp_field_get(c, *amount[k]));
        const int32_t g = int16_t(dsp_field_get(c, *gain_off[k]));
        const int64_t v = sum[k] / n[k] + a - g;   // the two greens: their mean
        const int32_t b = int32_t(std::clamp<int64_t>(v, -16384, 16384));
        const int32_t o = int32_t(std::clamp<int64_t>(sum[k] / n[k], -16384, 16384));
        changed = changed || b != fr.black[k] || o != fr.global[k];
        fr.black[k] = b;
        fr.global[k] = o;
        any = any || b != 0;
    }
    fr.black_set = any;
    // (The same levels again, as the white-balance chain sends them with every gain, leave the
    // pictures made through the stage as they are.)
    if (changed) col_gen++;
}

// The last IDSP set-up command of each kind, in the order the kinds first arrived: what
// DUMP_IDSP_CONFIG writes out.
struct held_cmds {
    uint32_t kinds = 0;
    uint32_t code[DSP_IDSP_DUMP_SLOTS] = {};
    uint8_t cmd[DSP_IDSP_DUMP_SLOTS][DSP_CMD_SIZE] = {};
};
held_cmds held;

void hold(uint32_t code, const uint8_t *c)
{
    uint32_t i = 0;
    while (i < held.kinds && held.code[i] != code) i++;
    if (i == DSP_IDSP_DUMP_SLOTS) return;   // (more kinds than the section has slots: not kept)
    if (i == held.kinds) held.code[held.kinds++] = code;
    std::memcpy(held.cmd[i], c, DSP_CMD_SIZE);
}

void dump_config(const uint8_t *c)
{
    namespace DC = dsp_wire::dump_idsp_config;
    const uint32_t to = arm_of(dsp_field_get(c, dsp_wire::dsp_field_named(DC::fields, "dram_addr")));
    const uint32_t size = std::min(dsp_field_get(c, dsp_wire::dsp_field_named(DC::fields, "dram_size")), DSP_IDSP_DUMP_SIZE);
    if (size == 0 || !dram_span_ok(to, size, "IDSP dump buffer")) return;
    uint8_t sec[DSP_IDSP_DUMP_SIZE] = {};
    dsp_wr32(sec, dsp_field_get(c, dsp_wire::dsp_field_named(DC::fields, "mode")));
    dsp_wr32(sec + 4, held.kinds);
    dsp_wr32(sec + 8, DSP_CMD_SIZE);
    for (uint32_t i = 0; i < held.kinds; i++) std::memcpy(sec + DSP_IDSP_DUMP_HEAD + i * DSP_CMD_SIZE, held.cmd[i], DSP_CMD_SIZE);
    std::memcpy(reinterpret_cast<void *>(uintptr_t(to)), sec, size);
    cache_device_writes(to, size);
}

void check_tables(uint32_t code, const uint8_t *c)
{
    for (const table_ref &t : TABLES)
        if (t.code == code) table_ok(arm_of(dsp_field_get(c, *t.addr)), t.size, t.what);
}

}  // namespace

void idsp_exec(uint32_t code, const uint8_t *c, uint32_t mode)
{
    // While decoding, the colour correction and the black level are the decoded pictures' (the
    // player sends its own tables): the sensor's stage keeps what the encode mode gave it, and
    // the firmware's set-up for the sensor's picture goes on after the return to encoding.
    const bool sensor = mode != DSP_OP_DECODE;
    check_tables(code, c);
    if (dsp_idsp_dump_kind(code)) hold(code, c);
    if (code == dsp_wire::dump_idsp_config::code) dump_config(c);
    lens_exec(code, c);
    warp_exec(code, c);
    hdr_exec(code, c);
    if (code == RG::code) {
        // (The same gains again leave the pictures made through the stage as they are.)
        for (unsigned i = 0; i < 4; i++) {
            const uint32_t g = dsp_field_get(c, *RG_GAINS[i]);
            if (g != col.gain[i]) col_gen++;
            col.gain[i] = g;
        }
    } else if (code == CC::code) {
        colour_correction(c, sensor);
    } else if (code == dsp_wire::black_level_global_offset::code) {
        if (sensor) black_level(c);
    } else if (code == dsp_wire::aaa_statistics_setup::code) {
        stats_setup(c);
    } else if (code == RY::code) {
        // The coefficients are 13-bit, the Y offset 11-bit and the U and V offsets 9-bit signed
        // numbers in their 16-bit fields.
        col_gen++;
        static_assert(RY::matrix_count == std::size(colour{}.m));
        for (unsigned i = 0; i < RY::matrix_count; i++) col.m[i] = sext(dsp_field_get(c, RY::fields[RY::matrix_first + i]), 13);
        col.off[0] = sext(dsp_field_get(c, RY::y_offset), 11);
        col.off[1] = sext(dsp_field_get(c, RY::u_offset), 9);
        col.off[2] = sext(dsp_field_get(c, RY::v_offset), 9);
        col.matrix_set = true;
    }
}

std::string idsp_walk_batch(uint32_t batch, uint32_t size, const std::function<void(uint32_t)> &run)
{
    char b[96];
    if (size < DSP_CMD_SIZE || !in_dram(batch, size)) {
        std::snprintf(b, sizeof b, "batch at 0x%08x of %u bytes lies outside DRAM", unsigned(batch), unsigned(size));
        return b;
    }
    cache_device_reads(batch, size);
    for (uint32_t off = 0; off + DSP_CMD_SIZE <= size; off += DSP_CMD_SIZE) {
        const uint8_t *c = reinterpret_cast<const uint8_t *>(uintptr_t(batch + off));
        const uint32_t code = dsp_rd32(c) & DSP_CMD_CODE_MASK;
        if (code == 0) break;   // past the commands written: the marker is missing
        namespace PB = dsp_wire::process_idsp_batch_cmd;
        // The close: address 0, or the batch's own address (a group closed by its writer).
        const uint32_t to = code == PB::code ? dsp_field_get(c, PB::idsp_cmd_buf_addr) : 0;
        const bool marker = code == PB::code && (to == 0 || dsp_arm_addr(to) == batch);
        run(batch + off);
        if (marker) return "";
    }
    std::snprintf(b, sizeof b, "batch at 0x%08x has no closing PROCESS_IDSP_BATCH_CMD", unsigned(batch));
    return b;
}

namespace {

// The front of the stage for one colour of an 8-bit sample: the pedestal, the black level and
// the gain on 14-bit samples, then (with the colour correction on) the multi_ gain and the
// register curve to a 12-bit value; without it the 14-bit sample.
int32_t front_sample(unsigned k, int x8, double gain)
{
    int64_t s = int64_t(x8) * 64 + int64_t(pedestal12) * 4 + fr.black[k];
    s = std::clamp<int64_t>(int64_t(double(std::max<int64_t>(s, 0)) * gain + 0.5), 0, 16383);
    if (!fr.cc_on) return int32_t(s);
    const int64_t x = std::min<int64_t>(((s >> 2) * fr.multi[k] + 32768) >> 16, 4095);
    const uint16_t *v = fr.in_lut[k];
    if (x >= dsp_cc::node_position(dsp_cc::reg_values - 1)) return v[dsp_cc::reg_values - 1];
    // (the last node at or below x: the nodes' positions rise)
    int n = 0, above = dsp_cc::reg_values - 1;
    while (above - n > 1) {
        const int mid = (n + above) / 2;
        (dsp_cc::node_position(mid) <= x ? n : above) = mid;
    }
    const int p0 = dsp_cc::node_position(n), p1 = dsp_cc::node_position(n + 1);
    return int32_t(v[n] + ((int64_t(x) - p0) * (int32_t(v[n + 1]) - v[n]) * 2 + (p1 - p0)) / (2 * (p1 - p0)));
}

// 3-D table and tone curve of three 12-bit values: 8-bit samples counting 4 times (0-1023).
void back_sample(const int32_t in[3], int32_t out[3])
{
    constexpr int N = dsp_cc::cube_nodes;
    int i0[3], i1[3];
    double f[3];
    for (int k = 0; k < 3; k++) {
        const double p = double(in[k]) * (N - 1) / 4095.0;
        i0[k] = std::min(int(p), N - 1);
        i1[k] = std::min(i0[k] + 1, N - 1);
        f[k] = p - i0[k];
        if (fr.no_interp) {
            i0[k] = i1[k] = int(p + 0.5) > N - 1 ? N - 1 : int(p + 0.5);
            f[k] = 0;
        }
    }
    double acc[3] = {0, 0, 0};
    for (int corner = 0; corner < 8; corner++) {
        const int a = corner & 1 ? i1[0] : i0[0], b = corner & 2 ? i1[1] : i0[1], c = corner & 4 ? i1[2] : i0[2];
        const double wgt = (corner & 1 ? f[0] : 1 - f[0]) * (corner & 2 ? f[1] : 1 - f[1]) * (corner & 4 ? f[2] : 1 - f[2]);
        if (wgt == 0) continue;
        const uint32_t node = fr.cube[a * N * N + b * N + c];
        for (int k = 0; k < 3; k++) acc[k] += wgt * double((node >> (10 * k)) & 0x3ff);
    }
    for (int k = 0; k < 3; k++) {
        const int32_t v = std::clamp(int32_t(acc[k] + 0.5), 0, 1023);
        if (!fr.tone_on) {
            out[k] = v;
            continue;
        }
        const int i = v / 4, r = v % 4;
        const uint16_t *t = fr.tone[k];
        out[k] = i >= int(dsp_cc::tone_entries) - 1 ? t[dsp_cc::tone_entries - 1] : t[i] + ((int32_t(t[i + 1]) - t[i]) * r * 2 + 4) / 8;
    }
}

// floor(v) for the stage's sums (well inside 32 bits), without the library call per sample.
inline int32_t floor_i(double v)
{
    const int32_t i = int32_t(v);
    return i - (double(i) > v ? 1 : 0);
}

// The 3-D table and tone curve of the last front triples seen: a picture holds few distinct
// colours next to its size, so most samples find their result here.
// (Each entry's key and result in one cache line: the memos are looked up at random.)
struct back_memo {
    static constexpr unsigned SIZE = 1u << 14;
    struct alignas(32) entry {
        uint64_t key;
        int32_t out[3];
    };
    entry e[SIZE];
    void clear()
    {
        for (entry &x : e) x.key = ~uint64_t(0);
    }
    void get(const int32_t in[3], int32_t o[3])
    {
        const uint64_t k = uint64_t(uint32_t(in[0])) | uint64_t(uint32_t(in[1])) << 16 | uint64_t(uint32_t(in[2])) << 32;
        entry &x = e[unsigned((k * 0x9e3779b97f4a7c15ull) >> 50) & (SIZE - 1)];
        if (x.key != k) {
            back_sample(in, x.out);
            x.key = k;
        }
        o[0] = x.out[0], o[1] = x.out[1], o[2] = x.out[2];
    }
};

// What one sample (its Y with its block's U and V) becomes through the whole stage: the new Y and
// its quarter share of the block's colour, for the last ones seen (a picture repeats its samples
// a great deal).
struct sample_memo {
    static constexpr unsigned SIZE = 1u << 15;
    struct alignas(32) entry {
        uint32_t key;   // Y | U << 8 | V << 16 | the picture's mark << 24 (0: none yet)
        uint8_t y;
        double quarter[3];
    };
    entry e[SIZE];
};

// The rows of blocks of the pieces the stage's pictures are worked in (about).
constexpr uint32_t COLOUR_PIECE_ROWS = 16;

// The stage's constants for one picture.
struct stage_of_picture {
    int32_t lut[3][256];   // per colour, what the front makes of each 8-bit value
    double m[9];
    double unit;
};

// What whole blocks (four Y, U, V) became in one picture, for the last ones seen.
struct block_memo {
    static constexpr unsigned SIZE = 1u << 15;
    struct alignas(16) entry {
        uint32_t ys, uv;   // the block's bytes (uv: U | V << 8 | the picture's mark << 16, 0: none yet)
        uint32_t out_ys, out_uv;
    };
    entry e[SIZE];
};

// Each worker on the picture's blocks has memos of its own. The sample and block memos hold
// one picture's results: each picture marks its own entries (1 to 255), and the memos are
// emptied once the marks have gone round.
struct band_memos {
    back_memo back;
    uint64_t back_gen = ~uint64_t(0);
    sample_memo samples;
    block_memo blocks;
    uint32_t mark = 255;
    // The picture's mark, a new one.
    uint32_t next_mark()
    {
        // The 3-D table's results depend on the colour correction's tables alone: they stay
        // valid from picture to picture until those change.
        if (fr.cc_on && back_gen != cc_gen) back.clear(), back_gen = cc_gen;
        if (++mark > 255) {
            for (sample_memo::entry &x : samples.e) x.key = 0;
            for (block_memo::entry &x : blocks.e) x.uv = 0;
            mark = 1;
        }
        return mark;
    }
};

// The blocks of rows [by0, by1) through the stage, with the memos of the worker and its mark for
// the picture.
void colour_band(const uint8_t *in, uint8_t *out, uint32_t w, uint32_t h, uint32_t by0, uint32_t by1,
                 const stage_of_picture &st, band_memos &bm, uint32_t mark)
{
    // Within one picture what a sample becomes is a function of its three bytes alone.
    sample_memo &sm = bm.samples;
    block_memo &blk = bm.blocks;
    const double *m = st.m;
    auto sample = [&](uint32_t y8, uint32_t u8, uint32_t v8) -> const sample_memo::entry & {
        const uint32_t k = y8 | u8 << 8 | v8 << 16;
        sample_memo::entry &x = sm.e[unsigned((k * 0x9e3779b1u) >> 17) & (sample_memo::SIZE - 1)];
        if (x.key == (k | mark << 24)) return x;
        const double u = double(u8) - 128.0, v = double(v8) - 128.0;
        const int rgb8[3] = {std::clamp(int(y8 + 1.402 * v + 0.5), 0, 255), std::clamp(int(y8 - 0.344 * u - 0.714 * v + 0.5), 0, 255),
                             std::clamp(int(y8 + 1.772 * u + 0.5), 0, 255)};
        int32_t f[3] = {st.lut[0][rgb8[0]], st.lut[1][rgb8[1]], st.lut[2][rgb8[2]]}, o[3];
        if (fr.cc_on) bm.back.get(f, o);
        else o[0] = f[0], o[1] = f[1], o[2] = f[2];
        double c[3];
        for (int j = 0; j < 3; j++) c[j] = o[j] / st.unit, x.quarter[j] = c[j] / 4;
        x.y = clip(floor_i((m[0] * c[0] + m[1] * c[1] + m[2] * c[2]) / DSP_RGB2YUV_ONE + 0.5) + col.off[0]);
        x.key = k | mark << 24;
        return x;
    };
    // The block's U and V side by side in the two halves of an SSE2 register: each half does the
    // scalar arithmetic in the scalar order (the division by a power of two a multiplication).
    const __m128d mu0 = _mm_set_pd(m[6], m[3]), mu1 = _mm_set_pd(m[7], m[4]), mu2 = _mm_set_pd(m[8], m[5]);
    const __m128d scale = _mm_set1_pd(1.0 / DSP_RGB2YUV_ONE), half = _mm_set1_pd(0.5);
    // One block through the whole stage, in place.
    auto colour_block = [&](uint8_t *top, uint8_t *bottom, uint8_t *u, uint8_t *v) {
        const uint32_t u8 = *u, v8 = *v;
        uint8_t *const quad[4] = {top, top + 1, bottom, bottom + 1};
        __m128d mean01 = _mm_setzero_pd();   // the mean's first two colours
        double mean2 = 0;
        for (uint32_t q = 0; q < 4; q++) {
            uint8_t &y = *quad[q];
            const sample_memo::entry &x = sample(y, u8, v8);
            mean01 = _mm_add_pd(mean01, _mm_loadu_pd(x.quarter));
            mean2 += x.quarter[2];
            y = x.y;
        }
        __m128d t = _mm_add_pd(_mm_mul_pd(mu0, _mm_unpacklo_pd(mean01, mean01)),
                               _mm_mul_pd(mu1, _mm_unpackhi_pd(mean01, mean01)));
        t = _mm_add_pd(t, _mm_mul_pd(mu2, _mm_set1_pd(mean2)));
        t = _mm_add_pd(_mm_mul_pd(t, scale), half);
        // floor: the truncation, one less where it lies above
        __m128i i = _mm_cvttpd_epi32(t);
        const __m128i above = _mm_shuffle_epi32(_mm_castpd_si128(_mm_cmpgt_pd(_mm_cvtepi32_pd(i), t)), _MM_SHUFFLE(3, 3, 2, 0));
        i = _mm_add_epi32(i, above);
        *u = clip(_mm_cvtsi128_si32(i) + col.off[1]);
        *v = clip(_mm_cvtsi128_si32(_mm_srli_si128(i, 4)) + col.off[2]);
    };
    const uint8_t *const iY = in, *const iU = iY + size_t(w) * h, *const iV = iU + size_t(w / 2) * (h / 2);
    uint8_t *const Y = out, *const U = Y + size_t(w) * h, *const V = U + size_t(w / 2) * (h / 2);
    // A block's result is a function of its four Y and its U and V alone, and a picture's blocks
    // mostly repeat the one before them: that one's result is kept with its bytes (the two Y of
    // each row as one 16-bit word), and the other blocks seen in the picture in the block memo.
    uint32_t last_ys = 0, last_uv = 0, out_ys = 0, out_uv = 0;
    // The result of the block with bytes (ys, uv), from the memo or worked out (on a copy).
    auto result_of = [&](uint32_t ys, uint32_t uv) {
        block_memo::entry &x = blk.e[unsigned(((ys ^ uv * 0x85ebca6bu) * 0x9e3779b1u) >> 17) & (block_memo::SIZE - 1)];
        last_ys = ys, last_uv = uv;
        if (x.ys == ys && x.uv == (uv | mark << 16)) {
            out_ys = x.out_ys, out_uv = x.out_uv;
            return;
        }
        uint8_t q[6] = {uint8_t(ys), uint8_t(ys >> 8), uint8_t(ys >> 16), uint8_t(ys >> 24), uint8_t(uv), uint8_t(uv >> 8)};
        colour_block(q, q + 2, q + 4, q + 5);
        out_ys = q[0] | uint32_t(q[1]) << 8 | uint32_t(q[2]) << 16 | uint32_t(q[3]) << 24;
        out_uv = q[4] | uint32_t(q[5]) << 8;
        x.ys = ys, x.uv = uv | mark << 16;
        x.out_ys = out_ys, x.out_uv = out_uv;
    };
    const uint32_t bw = w / 2;
    // (the band's first block starts it: the SIMD compare has no room for a mark of none yet)
    if (by0 < by1 && bw) {
        const uint8_t *const r0 = iY + size_t(2 * by0) * w;
        result_of(r0[0] | uint32_t(r0[1]) << 8 | uint32_t(r0[w]) << 16 | uint32_t(r0[w + 1]) << 24,
                  iU[size_t(by0) * bw] | uint32_t(iV[size_t(by0) * bw]) << 8);
    }
    // A block equal to one of the row above it takes that one's result.
    for (uint32_t by = by0; by < by1; by++) {
        const uint8_t *const i_row0 = iY + size_t(2 * by) * w, *const i_row1 = i_row0 + w;
        const uint8_t *const i_u_row = iU + size_t(by) * bw, *const i_v_row = iV + size_t(by) * bw;
        const uint8_t *const a_top = i_row0 - 2 * w, *const a_bottom = i_row0 - w, *const a_u = i_u_row - bw, *const a_v = i_v_row - bw;
        uint8_t *const row0 = Y + size_t(2 * by) * w, *const row1 = row0 + w;
        uint8_t *const u_row = U + size_t(by) * bw, *const v_row = V + size_t(by) * bw;
        uint32_t bx = 0;
        // Eight blocks at a time in SSE2 registers (each block's two Y of a row one 16-bit lane,
        // its U and V one byte): every block equal to the one above it takes that one's result,
        // every block equal to the one whose result is at hand that result, then the first block
        // left over gives the next one, until none is left.
        for (; bx + 8 <= bw; bx += 8) {
            const __m128i top = _mm_loadu_si128(reinterpret_cast<const __m128i *>(i_row0 + 2 * bx));
            const __m128i bottom = _mm_loadu_si128(reinterpret_cast<const __m128i *>(i_row1 + 2 * bx));
            const __m128i u8 = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(i_u_row + bx));
            const __m128i v8 = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(i_v_row + bx));
            const __m128i u16 = _mm_unpacklo_epi8(u8, u8), v16 = _mm_unpacklo_epi8(v8, v8);
            __m128i o_top = top, o_bottom = bottom, o_u = u8, o_v = v8;
            unsigned left = 0xff;
            // The blocks above, d blocks to the right (their results already made): the lanes
            // equal to them take their results.
            auto from_above = [&](int d) __attribute__((always_inline)) {
                const size_t y = 2 * (bx + d), c = bx + d;
                const __m128i eq8 = _mm_and_si128(_mm_cmpeq_epi8(u8, _mm_loadl_epi64(reinterpret_cast<const __m128i *>(a_u + c))),
                                                  _mm_cmpeq_epi8(v8, _mm_loadl_epi64(reinterpret_cast<const __m128i *>(a_v + c))));
                const __m128i eq = _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi16(top, _mm_loadu_si128(reinterpret_cast<const __m128i *>(a_top + y))),
                                                               _mm_cmpeq_epi16(bottom, _mm_loadu_si128(reinterpret_cast<const __m128i *>(a_bottom + y)))),
                                                 _mm_unpacklo_epi8(eq8, eq8));
                const __m128i eq_c = _mm_packs_epi16(eq, _mm_setzero_si128());
                if (!(unsigned(_mm_movemask_epi8(eq_c)) & left)) return;
                o_top = _mm_or_si128(_mm_and_si128(eq, _mm_loadu_si128(reinterpret_cast<const __m128i *>(row0 - 2 * w + y))), _mm_andnot_si128(eq, o_top));
                o_bottom = _mm_or_si128(_mm_and_si128(eq, _mm_loadu_si128(reinterpret_cast<const __m128i *>(row0 - w + y))), _mm_andnot_si128(eq, o_bottom));
                o_u = _mm_or_si128(_mm_and_si128(eq_c, _mm_loadl_epi64(reinterpret_cast<const __m128i *>(u_row - bw + c))), _mm_andnot_si128(eq_c, o_u));
                o_v = _mm_or_si128(_mm_and_si128(eq_c, _mm_loadl_epi64(reinterpret_cast<const __m128i *>(v_row - bw + c))), _mm_andnot_si128(eq_c, o_v));
                left &= ~unsigned(_mm_movemask_epi8(eq_c));
            };
            // (Straight above, most often all eight; then, for diagonal edges, up to the left and
            // up to the right while those eight blocks are all whole eights' of the row above.)
            if (by > by0) {
                from_above(0);
                if (!left) {
                    _mm_storeu_si128(reinterpret_cast<__m128i *>(row0 + 2 * bx), _mm_loadu_si128(reinterpret_cast<const __m128i *>(row0 - 2 * w + 2 * bx)));
                    _mm_storeu_si128(reinterpret_cast<__m128i *>(row1 + 2 * bx), _mm_loadu_si128(reinterpret_cast<const __m128i *>(row0 - w + 2 * bx)));
                    _mm_storel_epi64(reinterpret_cast<__m128i *>(u_row + bx), _mm_loadl_epi64(reinterpret_cast<const __m128i *>(u_row - bw + bx)));
                    _mm_storel_epi64(reinterpret_cast<__m128i *>(v_row + bx), _mm_loadl_epi64(reinterpret_cast<const __m128i *>(v_row - bw + bx)));
                    continue;
                }
                if (bx >= 8) from_above(-1);
                if (left && bx + 16 <= bw) from_above(1);
            }
            while (left) {
                const __m128i eq = _mm_and_si128(
                    _mm_and_si128(_mm_cmpeq_epi16(top, _mm_set1_epi16(short(last_ys))),
                                  _mm_cmpeq_epi16(bottom, _mm_set1_epi16(short(last_ys >> 16)))),
                    _mm_and_si128(_mm_cmpeq_epi16(u16, _mm_set1_epi16(short((last_uv & 0xff) * 0x101u))),
                                  _mm_cmpeq_epi16(v16, _mm_set1_epi16(short((last_uv >> 8 & 0xff) * 0x101u)))));
                const __m128i eq8 = _mm_packs_epi16(eq, _mm_setzero_si128());   // one byte a block
                const unsigned hit = unsigned(_mm_movemask_epi8(eq8)) & left;
                if (hit) {   // (blocks done before that are equal get the same result again)
                    o_top = _mm_or_si128(_mm_and_si128(eq, _mm_set1_epi16(short(out_ys))), _mm_andnot_si128(eq, o_top));
                    o_bottom = _mm_or_si128(_mm_and_si128(eq, _mm_set1_epi16(short(out_ys >> 16))), _mm_andnot_si128(eq, o_bottom));
                    o_u = _mm_or_si128(_mm_and_si128(eq8, _mm_set1_epi8(char(out_uv))), _mm_andnot_si128(eq8, o_u));
                    o_v = _mm_or_si128(_mm_and_si128(eq8, _mm_set1_epi8(char(out_uv >> 8))), _mm_andnot_si128(eq8, o_v));
                    left &= ~hit;
                }
                if (!left) break;
                const unsigned j = unsigned(__builtin_ctz(left));
                uint16_t t, b;
                std::memcpy(&t, i_row0 + 2 * (bx + j), 2);
                std::memcpy(&b, i_row1 + 2 * (bx + j), 2);
                result_of(t | uint32_t(b) << 16, i_u_row[bx + j] | uint32_t(i_v_row[bx + j]) << 8);
            }
            _mm_storeu_si128(reinterpret_cast<__m128i *>(row0 + 2 * bx), o_top);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(row1 + 2 * bx), o_bottom);
            _mm_storel_epi64(reinterpret_cast<__m128i *>(u_row + bx), o_u);
            _mm_storel_epi64(reinterpret_cast<__m128i *>(v_row + bx), o_v);
        }
        for (; bx < bw; bx++) {
            uint16_t top, bottom;
            std::memcpy(&top, i_row0 + 2 * bx, 2);
            std::memcpy(&bottom, i_row1 + 2 * bx, 2);
            const uint32_t ys = top | uint32_t(bottom) << 16, uv = i_u_row[bx] | uint32_t(i_v_row[bx]) << 8;
            if (ys != last_ys || uv != last_uv) result_of(ys, uv);
            const uint16_t o0 = uint16_t(out_ys), o1 = uint16_t(out_ys >> 16);
            std::memcpy(row0 + 2 * bx, &o0, 2);
            std::memcpy(row1 + 2 * bx, &o1, 2);
            u_row[bx] = uint8_t(out_uv), v_row[bx] = uint8_t(out_uv >> 8);
        }
    }
}

// The whole stage sample by sample from the picture `in` into `out` (another of its size): back
// to RGB, the front, the colour correction, the matrix. Every block's result depends on its own
// samples alone, so pieces of rows of blocks are worked on side by side on host threads (the
// picture is the same whatever the number and whoever works which), and `meanwhile` (when given)
// is done on the calling thread while they start.
void colour_full(const uint8_t *in, uint8_t *out, uint32_t w, uint32_t h, const std::function<void()> &meanwhile)
{
    const double gain[3] = {std::min(double(col.gain[0]) / DSP_RGB_GAIN_ONE, 16.0),
                            std::min((double(col.gain[1]) + col.gain[2]) / (2.0 * DSP_RGB_GAIN_ONE), 16.0),
                            std::min(double(col.gain[3]) / DSP_RGB_GAIN_ONE, 16.0)};
    stage_of_picture st;
    // (A table: 768 evaluations a picture.)
    for (unsigned k = 0; k < 3; k++)
        for (int x = 0; x < 256; x++) st.lut[k][x] = front_sample(k, x, gain[k]);
    for (int i = 0; i < 9; i++) st.m[i] = double(col.m[i]);
    // Without the colour correction the front's 14-bit samples count 64 times, else 4 times.
    st.unit = fr.cc_on ? 4.0 : 64.0;
    // (On the heap: the program's own image must stay clear of the board's DRAM.)
    static const std::unique_ptr<band_memos[]> memos = std::make_unique<band_memos[]>(WORKERS_MAX);
    uint32_t marks[WORKERS_MAX];
    for (unsigned i = 0; i < WORKERS_MAX; i++) marks[i] = memos[i].next_mark();
    const uint32_t blocks = h / 2;
    // Small pictures are not worth a thread. (A piece's first row has no row above it to take
    // results from: pieces of some rows.)
    const bool big = size_t(w) * h >= (1u << 18);
    const unsigned pieces = big ? std::max(1u, blocks / COLOUR_PIECE_ROWS) : 1;
    run_pieces(
        pieces, big ? WORKERS_MAX : 1,
        [&](unsigned p, unsigned worker) {
            colour_band(in, out, w, h, blocks * p / pieces, blocks * (p + 1) / pieces, st, memos[worker], marks[worker]);
        },
        meanwhile);
}

}  // namespace

void idsp_colour(std::vector<uint8_t> &pic, uint32_t w, uint32_t h)
{
    lens_dsp(pic, w, h);
    if (identity() || pic.size() < size_t(w) * h * 3 / 2) return;
    if (front_active()) {
        const std::vector<uint8_t> in = pic;
        colour_full(in.data(), pic.data(), w, h, nullptr);
        return;
    }
    // BT.601 back to RGB, the gains, then the matrix: linear in (Y, U - 128, V - 128), so one 3 x 3
    // map in 16.16 fixed point per picture, three products per sample (the encoder takes every
    // picture through here).
    const double dec[3][3] = {{1, 0, 1.402}, {1, -0.344, -0.714}, {1, 1.772, 0}};
    // (A gain beyond 16 saturates every sample anyway.)
    const double gain[3] = {std::min(double(col.gain[0]) / DSP_RGB_GAIN_ONE, 16.0),
                            std::min((double(col.gain[1]) + col.gain[2]) / (2.0 * DSP_RGB_GAIN_ONE), 16.0),
                            std::min(double(col.gain[3]) / DSP_RGB_GAIN_ONE, 16.0)};
    int64_t k[3][3];
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++) {
            double v = 0;
            for (int j = 0; j < 3; j++) v += double(col.m[3 * r + j]) / DSP_RGB2YUV_ONE * gain[j] * dec[j][c];
            k[r][c] = int64_t(v * 65536.0 + (v < 0 ? -0.5 : 0.5));
        }
    const int32_t off[3] = {col.off[0], col.off[1], col.off[2]};
    uint8_t *Y = pic.data(), *U = Y + size_t(w) * h, *V = U + size_t(w / 2) * (h / 2);
    // While no sum of products can leave 32 bits (any gain and matrix short of the extremes) the
    // same arithmetic in 32 bits, which the host's 32-bit build runs several times faster.
    int64_t top = 0;
    for (const auto &row : k)
        for (int64_t v : row) top = std::max(top, v < 0 ? -v : v);
    if (top <= (int64_t(INT32_MAX) - 65536) / (1020 + 2 * 128)) {
        int32_t q[3][3];
        for (int r = 0; r < 3; r++)
            for (int c = 0; c < 3; c++) q[r][c] = int32_t(k[r][c]);
        for (uint32_t by = 0; by < h / 2; by++) {
            uint8_t *y0 = Y + size_t(2 * by) * w, *y1 = y0 + w;
            uint8_t *u_row = U + size_t(by) * (w / 2), *v_row = V + size_t(by) * (w / 2);
            for (uint32_t bx = 0; bx < w / 2; bx++) {
                const int32_t u = u_row[bx] - 128, v = v_row[bx] - 128;
                const int32_t cy = q[0][1] * u + q[0][2] * v + 32768;
                uint8_t *p[4] = {y0 + 2 * bx, y0 + 2 * bx + 1, y1 + 2 * bx, y1 + 2 * bx + 1};
                const int32_t ysum = *p[0] + *p[1] + *p[2] + *p[3];
                for (uint8_t *y : p) *y = clip(((q[0][0] * *y + cy) >> 16) + off[0]);
                u_row[bx] = clip(((q[1][0] * ysum / 4 + q[1][1] * u + q[1][2] * v + 32768) >> 16) + off[1]);
                v_row[bx] = clip(((q[2][0] * ysum / 4 + q[2][1] * u + q[2][2] * v + 32768) >> 16) + off[2]);
            }
        }
        return;
    }
    for (uint32_t by = 0; by < h / 2; by++)
        for (uint32_t bx = 0; bx < w / 2; bx++) {
            const size_t ci = size_t(by) * (w / 2) + bx;
            const int32_t u = U[ci] - 128, v = V[ci] - 128;
            const int64_t cy = k[0][1] * u + k[0][2] * v;
            int32_t ysum = 0;
            for (uint32_t q = 0; q < 4; q++) {
                uint8_t &y = Y[size_t(2 * by + q / 2) * w + 2 * bx + q % 2];
                ysum += y;
                y = clip(int32_t((k[0][0] * y + cy + 32768) >> 16) + off[0]);
            }
            U[ci] = clip(int32_t((k[1][0] * ysum / 4 + k[1][1] * u + k[1][2] * v + 32768) >> 16) + off[1]);
            V[ci] = clip(int32_t((k[2][0] * ysum / 4 + k[2][1] * u + k[2][2] * v + 32768) >> 16) + off[2]);
        }
}

void idsp_colour_from(const std::vector<uint8_t> &in, std::vector<uint8_t> &pic, uint32_t w, uint32_t h,
                      const std::function<void()> &meanwhile)
{
    // (Straight from one into the other where the whole stage is worked sample by sample; else
    // a copy through the stage in place.)
    const size_t planes = size_t(w) * h * 3 / 2;
    if (lens_dsp_active() || identity() || !front_active() || w % 2 || h % 2 || in.size() < planes) {
        if (meanwhile) meanwhile();
        pic = in;
        idsp_colour(pic, w, h);
        return;
    }
    pic.resize(in.size());
    colour_full(in.data(), pic.data(), w, h, meanwhile);
    std::copy(in.begin() + std::ptrdiff_t(planes), in.end(), pic.begin() + std::ptrdiff_t(planes));
}

bool idsp_colour_identity() { return identity() && !lens_dsp_active(); }
uint64_t idsp_colour_generation() { return col_gen + lens_generation(); }

void idsp_gains(uint32_t out[4])
{
    for (int i = 0; i < 4; i++) out[i] = col.gain[i];
}

void idsp_set_pedestal(uint32_t counts12)
{
    pedestal12 = counts12;
    col_gen++;
}
uint32_t idsp_pedestal() { return pedestal12; }

int32_t idsp_stat_offset(unsigned k) { return int32_t(pedestal12) * 4 + fr.global[k < 3 ? k : 1]; }

std::string idsp_pedestal_action(const std::vector<std::string> &a)
{
    char *e = nullptr;
    const unsigned long n = a.size() == 2 && !a[1].empty() ? std::strtoul(a[1].c_str(), &e, 10) : 0;
    if (a.size() != 2 || a[1].empty() || *e || n > 1023) return "usage: sensor pedestal N (0-1023)";
    idsp_set_pedestal(uint32_t(n));
    return "";
}

void idsp_reset()
{
    col = colour{};
    fr = front{};   // (the sensor's pedestal stays: the board's)
    cc_gen++;
    col_gen++;
    held = held_cmds{};
    lens_reset();
    warp_reset();
    hdr_reset();
}

}  // namespace soc::dspm
