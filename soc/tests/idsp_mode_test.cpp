// The image stage across operation modes: the colour correction and the black level the DSP
// takes while decoding belong to the decoded pictures (the player's tables), so the sensor's
// picture after the return to encoding is the one the encode mode had.
#include <cstring>
#include <string>

#include "dsp_model_fixture.h"
#include "soc/actions.h"
#include "soc/cache.h"
#include "soc/cpu.h"
#include "zq4/dsp_cc.h"
#include "zq4/dsp_cmd_fields.h"
#include "zq4/regs/vin.h"

using namespace dsp_model_fixture;

namespace {

namespace CC = dsp_wire::color_correction;
namespace BL = dsp_wire::black_level_global_offset;
constexpr uint32_t REG = 0xc5100000u, CUBE = REG + 0x1000u;
constexpr uint32_t RESET_OPERATION = dsp_wire::reset_operation::code;

class IdspModes : public DspModel {
protected:
    // ENCODE with the grey chart standing still, the input on.
    void start()
    {
        boot(DSP_OP_ENCODE);
        std::string out;
        ASSERT_EQ(soc::action_run("scene chart grey", out), "");
        ASSERT_EQ(soc::action_run("scene motion off", out), "");
        soc::bus_write(VIN_S_CONTROL, VIN_S_CONTROL_ENABLE, 4, nullptr);
        soc::advance(70 * soc::ms);
        // Identity tables: each register third passes its node positions, each 3-D node its
        // own colour.
        for (unsigned t = 0; t < 3; t++)
            for (unsigned n = 0; n < dsp_cc::reg_values / 2; n++)
                wr(REG + t * dsp_cc::reg_third + 4 * n,
                   uint32_t(dsp_cc::node_position(int(2 * n))) | uint32_t(dsp_cc::node_position(int(2 * n + 1))) << 12);
        const unsigned N = dsp_cc::cube_nodes;
        for (unsigned i = 0; i < N; i++)
            for (unsigned j = 0; j < N; j++)
                for (unsigned k = 0; k < N; k++)
                    wr(CUBE + 4 * (i * N * N + j * N + k), (i * 1023 / 15) | (j * 1023 / 15) << 10 | (k * 1023 / 15) << 20);
    }
    // The colour correction the player sends: the tables above at half gains, no tone table (or
    // the one at `tone`).
    void half_gain_cc(uint32_t enable, uint32_t reg = REG, uint32_t cube = CUBE, uint32_t tone = 0)
    {
        command(CC::code, {{&dsp_wire::dsp_field_named(CC::fields, "enable"), enable},
                           {&dsp_wire::dsp_field_named(CC::fields, "multi_red"), 0x8000},
                           {&dsp_wire::dsp_field_named(CC::fields, "multi_green"), 0x8000},
                           {&dsp_wire::dsp_field_named(CC::fields, "multi_blue"), 0x8000},
                           {&dsp_wire::dsp_field_named(CC::fields, "in_lookup_table_addr"), dsp_addr(reg)},
                           {&dsp_wire::dsp_field_named(CC::fields, "matrix_addr"), dsp_addr(cube)},
                           {&dsp_wire::dsp_field_named(CC::fields, "output_lookup_bypass"), tone ? 0u : 1u},
                           {&dsp_wire::dsp_field_named(CC::fields, "out_lookup_table_addr"), dsp_addr(tone)}});
    }
    // RESET_OPERATION into `mode`, a few frames after it.
    void switch_to(uint32_t mode)
    {
        wr(DSP_INIT_DATA_ADDR + DSP_INIT_OPERATION_MODE, mode);
        offer({RESET_OPERATION});
        soc::advance(70 * soc::ms);
        ASSERT_EQ(soc::dsp_model_state().mode, mode);
        wr(CMD + DSP_CMD_AREA_SEQ, 0);
        wr(CMD + DSP_CMD_AREA_NUM_CMDS, 0);
        soc::advance(70 * soc::ms);
    }
    static double mean_y()
    {
        const std::vector<uint8_t> &p = soc::dsp_vin_picture(soc::dsp_vin_frames() - 1);
        const soc::vin_format f = soc::dsp_vin_capture_format();
        double s = 0;
        for (size_t i = 0; i < size_t(f.width) * f.height; i++) s += p[i];
        return s / (double(f.width) * f.height);
    }
};

TEST_F(IdspModes, AColourCorrectionAndBlackLevelWhileDecodingLeaveTheSensorsPictureAsEncodingHadIt)
{
    ASSERT_NO_FATAL_FAILURE(start());
    const double plain = mean_y();
    ASSERT_GT(plain, 20.0);
    // While encoding the half gains halve the sensor's picture; switched off, it is back.
    half_gain_cc(1);
    const double halved = mean_y();
    EXPECT_NEAR(halved, plain / 2, plain / 10);
    half_gain_cc(0);
    EXPECT_NEAR(mean_y(), plain, 1.0);

    // Playback: the player's colour correction and a black level while decoding.
    ASSERT_NO_FATAL_FAILURE(switch_to(DSP_OP_DECODE));
    half_gain_cc(1);
    command(BL::code, {{&dsp_wire::dsp_field_named(BL::fields, "global_offset_ee"), uint32_t(-2048)},
                       {&dsp_wire::dsp_field_named(BL::fields, "global_offset_eo"), uint32_t(-2048)},
                       {&dsp_wire::dsp_field_named(BL::fields, "global_offset_oe"), uint32_t(-2048)},
                       {&dsp_wire::dsp_field_named(BL::fields, "global_offset_oo"), uint32_t(-2048)}});
    ASSERT_NO_FATAL_FAILURE(switch_to(DSP_OP_ENCODE));
    EXPECT_NEAR(mean_y(), plain, 1.0) << "the decoder's colour correction reached the sensor's picture";

    // What the encode mode set stays through a playback.
    half_gain_cc(1);
    ASSERT_NO_FATAL_FAILURE(switch_to(DSP_OP_DECODE));
    ASSERT_NO_FATAL_FAILURE(switch_to(DSP_OP_ENCODE));
    EXPECT_NEAR(mean_y(), halved, 1.0);
}

// A colour table the DSP cannot read (past DRAM's end, or written by the processor after its last
// clean while the data cache is on) is a loud model error, and the stage leaves the tables off.
TEST_F(IdspModes, AColourTableTheDspCannotReadIsALoudErrorAndLeavesTheStageOff)
{
    ASSERT_NO_FATAL_FAILURE(start());
    const double plain = mean_y();
    // The tables' megabyte cacheable, the rest of DRAM as it is.
    constexpr uint32_t TTB = 0xc3000000u, TONE = CUBE + dsp_cc::cube_size;
    std::memset(at(TTB), 0, 0x4000);
    *reinterpret_cast<uint32_t *>(at(TTB + (REG >> 20) * 4)) = (REG & 0xfff00000u) | 0x8 | 2;
    for (unsigned i = 0; i < dsp_cc::tone_entries; i++) wr(TONE + 4 * i, (i * 4) * 0x100401u);
    struct caches_off {
        ~caches_off()
        {
            soc::cp15_reset();
            soc::cache_model_reset();
        }
    } restore;
    soc::cp15_state &cp = soc::cp15();
    cp.ttb = TTB;
    cp.mmu_on = cp.dcache_on = true;
    soc::cache_model_reset();
    soc::cache_clean_range(REG, 0x10000);
    soc::dsp_model_errors_clear();
    half_gain_cc(1, REG, CUBE, TONE);
    EXPECT_TRUE(soc::dsp_model_errors().empty()) << ::testing::PrintToString(soc::dsp_model_errors());
    const double halved = mean_y();
    ASSERT_NEAR(halved, plain / 2, plain / 10) << "readable tables";

    const uint32_t end = soc::dram_base + soc::dram_size;
    struct bad {
        uint32_t reg, cube, tone;
        bool dirty;   // the processor writes into the 3-D table after its clean
        const char *said;
    };
    const bad cases[] = {
        {end - 2300, CUBE, TONE, false, "colour register table at 0xcffff704 of 2304 bytes lies outside DRAM: refused"},
        {REG, end - 16380, TONE, false, "3-D colour table at 0xcfffc004 of 16384 bytes lies outside DRAM: refused"},
        {REG, CUBE, end - 1020, false, "tone table at 0xcffffc04 of 1024 bytes lies outside DRAM: refused"},
        {REG, CUBE, TONE, true, "3-D colour table at 0xc5101000: not cleaned since the processor wrote it"},
    };
    for (const bad &c : cases) {
        half_gain_cc(0);
        if (c.dirty) at(CUBE + 4 * 300)[1] ^= 4;
        soc::dsp_model_errors_clear();
        half_gain_cc(1, c.reg, c.cube, c.tone);
        const std::vector<std::string> e = soc::dsp_model_errors();
        bool said = false;
        for (const std::string &l : e) said |= l.find(c.said) != std::string::npos;
        EXPECT_TRUE(said) << c.said << ": " << ::testing::PrintToString(e);
        EXPECT_NEAR(mean_y(), plain, 1.0) << c.said << ": the stage stays off";
        soc::cache_clean_range(REG, 0x10000);
    }
}

}  // namespace
