// The image stage across operation modes: the colour correction and the black level the DSP
// takes while decoding belong to the decoded pictures (the player's tables), so the sensor's
// picture after the return to encoding is the one the encode mode had.
#include <string>

#include "dsp_model_fixture.h"
#include "soc/actions.h"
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
    // The colour correction the player sends: the tables above at half gains, no tone table.
    void half_gain_cc(uint32_t enable)
    {
        command(CC::code, {{&dsp_wire::dsp_field_named(CC::fields, "enable"), enable},
                           {&dsp_wire::dsp_field_named(CC::fields, "multi_red"), 0x8000},
                           {&dsp_wire::dsp_field_named(CC::fields, "multi_green"), 0x8000},
                           {&dsp_wire::dsp_field_named(CC::fields, "multi_blue"), 0x8000},
                           {&dsp_wire::dsp_field_named(CC::fields, "in_lookup_table_addr"), dsp_addr(REG)},
                           {&dsp_wire::dsp_field_named(CC::fields, "matrix_addr"), dsp_addr(CUBE)},
                           {&dsp_wire::dsp_field_named(CC::fields, "output_lookup_bypass"), 1}});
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

}  // namespace
