// The still processing stages: each stage command fills its output planes (and nothing beyond)
// with the pattern that names the stage, its number and the first byte it read, and counts in
// the encode message's ISP stage counter; an output outside DRAM is refused but the stage ends.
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
    namespace ME = dsp_wire::still_mctf_me;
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
        {"motion estimation: the two histograms", ME::code, 0x09,
         {{F(ME, "targ_base"), dsp_of(SRC)}, {F(ME, "mv_hist_x_base"), dsp_of(OUT)}, {F(ME, "mv_hist_x_len"), 0x800},
          {F(ME, "mv_hist_y_base"), dsp_of(OUT2)}, {F(ME, "mv_hist_y_len"), 0x400}},
         {{OUT, 0x800}, {OUT2, 0x400}}},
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
