// The still processing stages: each stage command fills its output planes (and nothing beyond)
// with the pattern that names the stage, its number and the first byte it read, and counts in
// the encode message's ISP stage counter; an output outside DRAM is refused but the stage ends.
// The motion estimation's projections and the blend are computed: checked against sums and
// mixes of the pictures the test wrote.
#include <cstring>
#include <string>
#include <vector>

#include "dsp_model_fixture.h"
#include "zq4/dsp_bits.h"
#include "zq4/dsp_cmd_fields.h"

namespace {

using namespace dsp_model_fixture;
using dsp_wire::dsp_field_named;

constexpr uint32_t SRC = 0xc5400000u, OUT = 0xc5600000u, OUT2 = 0xc5700000u, OUT3 = 0xc5780000u;
constexpr uint32_t dsp_of(uint32_t arm) { return arm & ~DSP_ARM_ALIAS; }

class DspStillStages : public DspModel {
protected:
    void SetUp() override
    {
        DspModel::SetUp();
        boot(DSP_OP_ENCODE);
        soc::advance(100 * soc::ms);
        for (uint32_t a : {OUT, OUT2, OUT3}) std::memset(at(a), 0xee, 0x10000);
    }
    // The ISP stage counter of the latest message.
    uint32_t isp_count()
    {
        uint32_t best = 0, code = 0;
        for (uint32_t s = 0; s < DSP_MSG_SLOTS; s++)
            if (slot(s, DSP_MSG_TIMECODE) >= code) code = slot(s, DSP_MSG_TIMECODE), best = s;
        return slot(best, EM_BITS228) & 0xffffu;
    }
    // One stage command with its fields, then a frame for its message.
    void stage(uint32_t code, const std::vector<std::pair<const dsp_field *, uint32_t>> &fields)
    {
        offer({code});
        uint8_t c[DSP_CMD_SIZE] = {};
        for (const auto &[fd, v] : fields) dsp_field_put(c, *fd, v);
        for (uint32_t w = 1; w < DSP_CMD_SIZE / 4; w++)
            wr(CMD + DSP_CMD_AREA_CMDS + 4 * w, uint32_t(c[4 * w] | c[4 * w + 1] << 8 | c[4 * w + 2] << 16 | c[4 * w + 3] << 24));
        soc::advance(34 * soc::ms);
    }
    // How many leading bytes at `a` carry the pattern word `w` (up to `max`).
    static uint32_t filled(uint32_t a, uint32_t w, uint32_t max)
    {
        uint32_t n = 0;
        while (n < max && at(a)[n] == uint8_t(w >> (8 * (n & 3)))) n++;
        return n;
    }
};

}  // namespace

TEST_F(DspStillStages, EachStageFillsItsOutputsAndCounts)
{
    namespace R2Y = dsp_wire::still_raw2yuv;
    namespace R2R = dsp_wire::still_raw2raw;
    namespace YY = dsp_wire::still_yuv2yuv;
    namespace VW = dsp_wire::still_vwarp;
    struct out {
        uint32_t addr, bytes;
    };
    struct row {
        const char *what;
        uint32_t code, first;
        std::vector<std::pair<const dsp_field *, uint32_t>> fields;
        std::vector<out> outs;
    };
    const auto f = [](const dsp_field *fs, size_t n, const char *name) {
        for (size_t i = 0; i < n; i++)
            if (std::string(fs[i].name) == name) return &fs[i];
        return static_cast<const dsp_field *>(nullptr);
    };
#define F(ns, name) f(ns::fields, std::size(ns::fields), name)
    const row rows[] = {
        {"raw-to-YUV: luma, 4:2:0 chroma and the motion plane", R2Y::code, 0x37,
         {{F(R2Y, "src_addr"), dsp_of(SRC)}, {F(R2Y, "dst_l_addr"), dsp_of(OUT)}, {F(R2Y, "dst_c_addr"), dsp_of(OUT2)},
          {F(R2Y, "dst_pitch"), 64}, {F(R2Y, "dst_height"), 16}, {F(R2Y, "me1_addr"), dsp_of(OUT3)},
          {F(R2Y, "me1_pitch"), 32}, {F(R2Y, "me1_height"), 4}},
         {{OUT, 64 * 16}, {OUT2, 64 * 8}, {OUT3, 32 * 4}}},
        {"raw-to-raw: the source height when no output height", R2R::code, 0x51,
         {{F(R2R, "src_addr"), dsp_of(SRC)}, {F(R2R, "dst_addr"), dsp_of(OUT)}, {F(R2R, "dst_pitch"), 96},
          {F(R2R, "src_height"), 10}},
         {{OUT, 96 * 10}}},
        {"resample: each plane its pitch and height", YY::code, 0xc3,
         {{F(YY, "src_l_addr"), dsp_of(SRC)}, {F(YY, "dst_l_addr"), dsp_of(OUT)}, {F(YY, "dst_l_pitch"), 32},
          {F(YY, "dst_l_height"), 8}, {F(YY, "dst_c_addr"), dsp_of(OUT2)}, {F(YY, "dst_c_pitch"), 32},
          {F(YY, "dst_c_height"), 4}},
         {{OUT, 32 * 8}, {OUT2, 32 * 4}}},
        {"warp: each plane its pitch and height", VW::code, 0x6b,
         {{F(VW, "src_l_addr"), dsp_of(SRC)}, {F(VW, "dst_l_addr"), dsp_of(OUT)}, {F(VW, "dst_l_pitch"), 64},
          {F(VW, "dst_l_height"), 6}, {F(VW, "dst_c_addr"), dsp_of(OUT2)}, {F(VW, "dst_c_pitch"), 64},
          {F(VW, "dst_c_height"), 3}},
         {{OUT, 64 * 6}, {OUT2, 64 * 3}}},
        {"an output outside DRAM: refused, the stage still ends", R2R::code, 0x00,
         {{F(R2R, "dst_addr"), 0x0ff00000u}, {F(R2R, "dst_pitch"), 96}, {F(R2R, "dst_height"), 0x4000}},
         {}},
    };
#undef F
    uint32_t n = 0;
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        for (uint32_t a : {OUT, OUT2, OUT3}) std::memset(at(a), 0xee, 0x10000);
        at(SRC)[0] = uint8_t(r.first);
        soc::dsp_model_errors_clear();
        stage(r.code, r.fields);
        n++;
        EXPECT_EQ(isp_count(), n) << "the stage counted in the message";
        const uint32_t word = 0x5a000000u | (r.code & 0xffu) << 16 | (n & 0xffu) << 8 | r.first;
        for (const out &o : r.outs) {
            EXPECT_EQ(filled(o.addr, word, 0x10000), o.bytes) << std::hex << o.addr;
            EXPECT_EQ(at(o.addr)[o.bytes], 0xee) << "nothing beyond the plane";
        }
        EXPECT_EQ(soc::dsp_model_errors().empty(), !r.outs.empty());
        if (r.outs.empty()) {
            for (uint32_t a : {OUT, OUT2, OUT3}) EXPECT_EQ(at(a)[0], 0xee);
        }
    }
    // The multi-ROI statistics of a raw end as a stage and write no picture.
    namespace ROI = dsp_wire::still_aaa_multi_roi;
    for (uint32_t a : {OUT, OUT2, OUT3}) std::memset(at(a), 0xee, 0x10000);
    soc::dsp_model_errors_clear();
    stage(ROI::code, {{f(ROI::fields_list, std::size(ROI::fields_list), "raw_base"), dsp_of(SRC)},
                      {f(ROI::fields_list, std::size(ROI::fields_list), "aaa_roi_list_addr"), dsp_of(OUT)}});
    EXPECT_EQ(isp_count(), n + 1) << "the statistics counted as a stage";
    EXPECT_TRUE(soc::dsp_model_errors().empty());
    for (uint32_t a : {OUT, OUT2, OUT3}) EXPECT_EQ(at(a)[0], 0xee);
}

namespace {

#define FN(ns, name) (&dsp_field_named(ns::fields, name))

// A w x h picture at `a` (pitch p): dark ground 16, a light square of side q at (x0, y0) 200.
void square(uint32_t a, uint32_t w, uint32_t h, uint32_t p, uint32_t x0, uint32_t y0, uint32_t q)
{
    for (uint32_t y = 0; y < h; y++)
        for (uint32_t x = 0; x < w; x++)
            at(a)[size_t(y) * p + x] = x >= x0 && x < x0 + q && y >= y0 && y < y0 + q ? 200 : 16;
}

}  // namespace

// The projections: entry i of n sums the 2^shift columns (rows) from the centre + (i - n / 2) x
// 2^shift over the active rows (columns); entries past the picture are 0; a shifted square moves
// its profiles by the shift over the bin.
TEST_F(DspStillStages, MotionEstimationDeliversTheTargetsProjections)
{
    namespace ME = dsp_wire::still_mctf_me;
    constexpr uint32_t W = 160, H = 96, P = 192, N = 64;
    struct row {
        const char *what;
        uint32_t x0, y0, sx, sy, rows, cols;
    } rows[] = {
        {"one column and row a bin", 40, 20, 0, 0, 6, 10},
        {"4-column bins, 2-row bins", 72, 40, 2, 1, 6, 10},
        {"only the first three macroblock rows and columns", 60, 10, 1, 1, 3, 3},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        square(SRC, W, H, P, r.x0, r.y0, 24);
        std::memset(at(OUT), 0xee, 2 * 4 * N + 16);
        stage(ME::code, {{FN(ME, "targ_base"), dsp_of(SRC)}, {FN(ME, "pic_width"), W}, {FN(ME, "pic_pitch"), P},
                         {FN(ME, "pic_height"), H}, {FN(ME, "active_num_rows"), r.rows}, {FN(ME, "active_num_cols"), r.cols},
                         {FN(ME, "mv_hist_shift_x"), r.sx}, {FN(ME, "mv_hist_shift_y"), r.sy},
                         {FN(ME, "mv_hist_x_base"), dsp_of(OUT)}, {FN(ME, "mv_hist_x_len"), 4 * N},
                         {FN(ME, "mv_hist_y_base"), dsp_of(OUT + 4 * N)}, {FN(ME, "mv_hist_y_len"), 4 * N}});
        const uint32_t r1 = std::min(H, 16 * r.rows), c1 = std::min(W, 16 * r.cols);
        for (int axis = 0; axis < 2; axis++) {
            const uint32_t side = axis ? H : W, shift = axis ? r.sy : r.sx;
            for (uint32_t i = 0; i < N; i++) {
                uint64_t want = 0;
                const int64_t from = int64_t(side / 2) + (int64_t(i) - int64_t(N / 2)) * (int64_t(1) << shift);
                for (int64_t k = from; k < from + (int64_t(1) << shift); k++) {
                    if (k < 0 || k >= int64_t(axis ? r1 : c1)) continue;
                    for (uint32_t o = 0; o < (axis ? c1 : r1); o++)
                        want += axis ? at(SRC)[size_t(k) * P + o] : at(SRC)[size_t(o) * P + size_t(k)];
                }
                ASSERT_EQ(rd(OUT + 4 * (axis * N + i)), uint32_t(want)) << "axis " << axis << " entry " << i;
            }
        }
        EXPECT_EQ(at(OUT + 8 * N)[0], 0xee) << "nothing beyond the row sums";
    }
}

// The blend: (src1 x (256 - a) + src2 x a + 128) / 256 per byte, luma and chroma with their own
// sizes and pitches; without an alpha plane an even mix; the destination may be the first source.
TEST_F(DspStillStages, BlendMixesTheSourcesByTheAlphaPlane)
{
    namespace BL = dsp_wire::still_blend;
    constexpr uint32_t W = 64, H = 16, P = 96;
    constexpr uint32_t A = SRC, B = SRC + 0x4000, ALPHA = SRC + 0x8000;
    for (int with_alpha = 0; with_alpha < 2; with_alpha++) {
        SCOPED_TRACE(with_alpha ? "alpha plane" : "no alpha plane");
        std::vector<uint8_t> a(P * H * 3 / 2), b(a.size()), k(a.size());
        for (size_t i = 0; i < a.size(); i++) {
            a[i] = uint8_t(i * 7), b[i] = uint8_t(255 - i * 3), k[i] = uint8_t(i * 11);
        }
        std::memcpy(at(A), a.data(), a.size());
        std::memcpy(at(B), b.data(), b.size());
        std::memcpy(at(ALPHA), k.data(), k.size());
        std::memset(at(A + P * H * 3 / 2), 0xee, 16);
        stage(BL::code, {{FN(BL, "src1_l_addr"), dsp_of(A)}, {FN(BL, "src1_c_addr"), dsp_of(A + P * H)},
                         {FN(BL, "src2_l_addr"), dsp_of(B)}, {FN(BL, "src2_c_addr"), dsp_of(B + P * H)},
                         {FN(BL, "dst_l_addr"), dsp_of(A)}, {FN(BL, "dst_c_addr"), dsp_of(A + P * H)},
                         {FN(BL, "alpha_l_addr"), with_alpha ? dsp_of(ALPHA) : 0},
                         {FN(BL, "alpha_c_addr"), with_alpha ? dsp_of(ALPHA + P * H) : 0},
                         {FN(BL, "img_l_width"), W}, {FN(BL, "img_l_height"), H}, {FN(BL, "img_c_width"), W},
                         {FN(BL, "img_c_height"), H / 2}, {FN(BL, "src1_l_pitch"), P}, {FN(BL, "src1_c_pitch"), P},
                         {FN(BL, "src2_l_pitch"), P}, {FN(BL, "src2_c_pitch"), P}, {FN(BL, "dst_l_pitch"), P},
                         {FN(BL, "dst_c_pitch"), P}, {FN(BL, "alpha_l_pitch"), P}, {FN(BL, "alpha_c_pitch"), P}});
        for (uint32_t y = 0; y < H * 3 / 2; y++)
            for (uint32_t x = 0; x < P; x++) {
                const size_t i = size_t(y) * P + x;
                const uint32_t w = with_alpha ? k[i] : 128;
                const uint8_t want = x < W ? uint8_t((a[i] * (256 - w) + b[i] * w + 128) / 256) : a[i];
                ASSERT_EQ(at(A)[i], want) << "row " << y << " byte " << x;
            }
        EXPECT_EQ(at(A + P * H * 3 / 2)[0], 0xee);
    }
}
#undef FN
