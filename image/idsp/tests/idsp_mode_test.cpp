// Mode ids: the slot and channel each selects, the route id written into the routing bytes, the
// refusals, and slot initialisation.
#include <gtest/gtest.h>

#include "idsp_fixture.h"

using namespace idsptest;

namespace {

// The input record of slot k, found through a mode id known to select it.
idsp_input_param *slot_of(int k)
{
    // The index is the slot number, so entry 3 (0x100) must select slot 3. An id that moves to
    // another slot has to be replaced here too.
    static constexpr img_path_id ref[IDSP_SLOTS] = {0, 5, 10, 0x100, 0x200, 0x300, 0x400, 0x500, 0x600, 0x700};
    idsp_input_param *in;
    idsp_cmd_set *cmd;
    // A refused reference id gives null, which no accepted row's pointer equals, so that row fails
    // instead of passing by accident.
    return get_input_param(ref[k], &in, &cmd) == 0 ? in : nullptr;
}

TEST_F(Idsp, ModeIdsSelectTheirSlotChannelAndRoute)
{
    struct row {
        img_path_id id;
        int slot;   // -1: refused
        int ch;
        img_path_id route;
    };
    // Ids that share a slot can keep their own route: 0x100, 9 and 0x209 all select slot 3 but
    // route as themselves. The marked ids do not: 0xffff0001 selects slot 0 and routes as 0x600.
    // Refused rows still list a channel and a route, because those two lookups are checked for
    // them as well.
    static const row rows[] = {
        {0x10a00, 0, 1, 0x10a00},       {0x0a00, 0, 0, 0x0a00},       {0x0b00, 0, 0, 0x0b00},
        {0x1010a00, 0, 1, 0x1010a00},   {0x1010b00, 0, 1, 0x1010b00}, {0x0800, 0, 0, 0x0800},
        {1, 0, 0, 1},                   {4, 0, 0, 4},                 {5, 1, 0, 5},
        {7, 1, 0, 7},                   {10, 2, 0, 10},               {0x30a, 2, 0, 0x30a},
        {0x100, 3, 0, 0x100},           {9, 3, 0, 9},                 {0x209, 3, 0, 0x209},
        {0x200, 4, 0, 0x200},           {0x600, 8, 0, 0x600},         {0x700, 9, 0, 0x700},
        {8, 9, 0, 8},                   {0x101, 9, 0, 0x101},         {0x207, 9, 0, 0x207},
        {IMG_ID_MARK_R2R, 2, 0, 0x200}, {IMG_ID_MARK_CH1, 0, 1, 0x100}, {IMG_ID_MARK_ALL, 0, 0, 0x700},
        {0xffff0001, 0, 0, 0x600},      {0xfefe0003, 0, 0, 0x500},    {0x10000, 0, 1, 0},
        {0x900, -1, 0, 0x900},          {0xc00, -1, 0, 0xc00},        {11, -1, 0, 11},
        {15, -1, 0, 15},
    };
    // Static because `run` can return at its time limit with the body unfinished, and a local
    // captured by reference would then be gone. The body collects text, so one bad row does not
    // hide the later ones.
    static std::vector<std::string> fails;
    run([] {
        for (const row &r : rows) {
            idsp_input_param *in;
            idsp_cmd_set *cmd;
            // Only the lookup under test runs inside `printed_by`; the `slot_of` call below comes
            // after the lines are taken and cannot add to them.
            const auto lines = printed_by([&] {
                const int rv = get_input_param(r.id, &in, &cmd);
                if ((rv == 0) != (r.slot >= 0)) fails.push_back("result of " + std::to_string(r.id));
            });
            if (r.slot >= 0 && in != slot_of(r.slot)) fails.push_back("slot of " + std::to_string(r.id));
            if (r.slot < 0) {
                char want[64];
                snprintf(want, sizeof want, "get_input_param(): Incorrect mode 0x%x", unsigned(r.id));
                if (lines != std::vector<std::string>{want}) fails.push_back("message for " + std::to_string(r.id));
                // A refusal sets both outputs to all ones, not to null, so a caller cannot detect
                // it with a null test. Both pointers start uninitialised here, so the values must
                // come from the call.
                if (uintptr_t(in) != ~uintptr_t(0) || uintptr_t(cmd) != ~uintptr_t(0))
                    fails.push_back("outputs of " + std::to_string(r.id));
            }
            if (img_util_get_ch_index(r.id) != r.ch) fails.push_back("channel of " + std::to_string(r.id));
            if (img_util_get_route_id(r.id) != r.route) fails.push_back("route of " + std::to_string(r.id));
        }
    });
    EXPECT_TRUE(fails.empty()) << ::testing::PrintToString(fails);
}

TEST_F(Idsp, TheRawToRawModeHasASlotButNoInitFlagAndNoTableArea)
{
    static int param, table, get_flag, set_flag, theme11_table;
    static std::vector<std::string> lines;
    run([] {
        idsp_input_param *in;
        idsp_table_area *tab;
        UB f;
        // A null command output is accepted when only the input record is wanted.
        param = get_input_param(10, &in, nullptr);
        lines = printed_by([&] {
            get_flag = get_idsp_init_flag(10, &f);
            set_flag = set_idsp_init_flag(10, 1);
            // The result is dropped; this refusal is judged by its message alone, the third line
            // expected below.
            set_idsp_init_flag(0x900, 1);
            table = get_input_table(10, &tab);
            // Having a slot does not imply having a table area: 0xb00 selects slot 0 in the test
            // above, yet is refused here.
            theme11_table = get_input_table(0xb00, &tab);
        });
    });
    EXPECT_EQ(param, 0);
    EXPECT_EQ(get_flag, -1);
    EXPECT_EQ(set_flag, -1);
    EXPECT_EQ(table, -1);
    EXPECT_EQ(theme11_table, -1);
    // The texts are compared exactly and in call order. The setter's wording differs between 0xa
    // (no "in") and 0x900.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "get_input_param(): Incorrect mode 0xa in get_idsp_init_flag",
                         "get_input_param(): Incorrect mode 0xa set_idsp_init_flag",
                         "get_input_param(): Incorrect mode 0x900 in set_idsp_init_flag",
                         "get_input_param(): Incorrect mode 0xa",
                         "get_input_param(): Incorrect mode 0xb00",
                     }));
}

TEST_F(Idsp, ASlotInitialisedTwiceAllocatesItsBuffersOnceAndKeepsThemAcrossResets)
{
    // Indexed by channel, then tone, colour correction and cube address.
    static UW first[2][3], second[2][3];
    static UB flag_before, flag_after;
    static idsp_rgb2yuv y2r;
    static UB blc_type_main, blc_type_theme2;
    static bool aligned = true;
    run(
        [] {
            idsp_input_param *in;
            idsp_cmd_set *cmd;
            get_idsp_init_flag(0x300, &flag_before);
            ASSERT_EQ(img_dsp_init_mode(0x300), 0);
            get_idsp_init_flag(0x300, &flag_after);
            get_input_param(0x300, &in, &cmd);
            for (int ch = 0; ch < 2; ch++) {
                first[ch][0] = cmd->ch[ch].tone_addr, first[ch][1] = cmd->ch[ch].cc_addr, first[ch][2] = cmd->ch[ch].cube_addr;
                for (UW a : first[ch]) aligned = aligned && a != 0 && a % 32 == 0 && a >= 0xc0000000u;
            }
            // Spoils one entry (default 187) so that the second initialisation has something to
            // restore; without it the matrix check would pass even if nothing was rewritten.
            in->ch[0].y2r.matrix_values[0] = 1;
            ASSERT_EQ(img_dsp_init_mode(0x300), 0);
            for (int ch = 0; ch < 2; ch++)
                second[ch][0] = cmd->ch[ch].tone_addr, second[ch][1] = cmd->ch[ch].cc_addr, second[ch][2] = cmd->ch[ch].cube_addr;
            y2r = in->ch[0].y2r;
            blc_type_theme2 = in->ch[1].def_blc_type;
            // Slot 0 needs its own initialisation because this test passes false to `run`, which
            // skips `img_dsp_init_all` and lets the flag of 0x300 be read while still 0.
            ASSERT_EQ(img_dsp_init_mode(0), 0);
            get_input_param(0, &in, nullptr);
            blc_type_main = in->ch[1].def_blc_type;
        },
        false);
    EXPECT_EQ(flag_before, 0);
    EXPECT_EQ(flag_after, 1);
    EXPECT_TRUE(aligned);
    for (int ch = 0; ch < 2; ch++)
        for (int i = 0; i < 3; i++) EXPECT_EQ(first[ch][i], second[ch][i]) << ch << " " << i;
    // The two channels must not share a tone buffer.
    EXPECT_NE(first[0][0], first[1][0]);
    const idsp_rgb2yuv def = {{187, 629, 63, -103, -346, 450, 450, -409, -41}, 16, 128, 128};
    EXPECT_EQ(memcmp(&y2r, &def, sizeof def), 0) << "a reset puts the default matrix back";
    // The second channel's default black level type depends on the slot: 0 for 0x300, 1 for mode
    // 0.
    EXPECT_EQ(blc_type_theme2, 0);
    EXPECT_EQ(blc_type_main, 1);
}

}  // namespace
