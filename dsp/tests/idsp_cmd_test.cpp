// The IDSP image commands' layouts, family by family: each case names the command code, the body
// length, where the group index lies, which fields are DSP addresses and the builder's own
// fix-ups, all as the command tables give them (never taken from the builders' layouts). The
// request is a byte pattern, so a body copied short, long or shifted shows up byte by byte.
#include <functional>

#include "dsp/idsp_batch.h"
#include "dsp/idsp_cmds.h"
#include "dsp_fixture.h"

using namespace dsptest;

namespace {

// One expected command. Offsets come in two bases: grp counts from the start of the request, while
// addrs, raw_addrs and fix count from the start of the command, which is 4 bytes further on
// because of the code word.
struct golden {
    const char *name;
    // A std::function, so that lambdas supplying extra arguments can stand in the same table as
    // plain builders.
    std::function<int(const void *)> build;
    UW code;
    unsigned body;                    // request bytes copied to command byte 4
    unsigned grp;                     // group index in the request
    std::vector<unsigned> addrs;      // command offsets of fields sent as DSP addresses
    std::vector<unsigned> raw_addrs;  // command offsets of addresses sent as the caller gave them
    // Applied last, so these bytes win over both the copied body and the addresses.
    bytes fix;                        // the builder's own bytes (command offsets)
};

// Neighbouring bytes differ by 3, and since 3 is odd no value repeats within 256 bytes. The first
// zero would come at i = 165, past the longest request here (87 bytes), so a pattern byte can't be
// mistaken for an unset one.
UB pattern(unsigned i) { return UB(0x11 + 3 * i); }

class IdspCmd : public Dsp {
protected:
    // Builds each case on theme 0 (the general post) and compares the command area with the
    // bytes the case expects; "" when every case matches.
    std::string check(const std::vector<golden> &cases);
};

// For each case it fills a request, derives the expected bytes from the table row, calls the
// builder and compares. The lambda captures nothing, so the cases and the report pass through
// statics; the report is cleared first because it would otherwise keep the text of an earlier
// call.
std::string IdspCmd::check(const std::vector<golden> &cases)
{
    static std::string out;
    static const std::vector<golden> *cs;
    out.clear();
    cs = &cases;
    go([] {
        queues_up();
        // Address fields point into this block at steps of 1024 bytes. The longest list has seven,
        // so the last one starts at 6144, well inside.
        UB *tables = dram(64 * 1024);
        for (const golden &g : *cs) {
            // Taken before the build, this is the index the new command will get. Counting the
            // rows instead would go wrong after a case that posted nothing.
            const UW at = area_num();
            UB req[256] = {};
            // The request must cover both the body and the three group index bytes, whichever ends
            // later: body 72 with the index at 81 gives 84 bytes, body 32 with the index at 30
            // gives 33.
            const unsigned len = std::max(g.body, g.grp + 3);
            for (unsigned i = 0; i < len; i++) req[i] = pattern(i);
            // Theme, path and stage 0. This has to come after the pattern, which would name some
            // other group, and before the body is copied into want, because an index may overlap
            // the body and is then expected as zeros.
            req[g.grp] = req[g.grp + 1] = req[g.grp + 2] = 0;
            bytes want;
            for (unsigned i = 0; i < 4; i++) want[i] = UB(g.code >> (8 * i));
            for (unsigned i = 0; i < g.body; i++) want[4 + i] = req[i];
            unsigned k = 0;
            // Puts a distinct address into the request and overwrites the expected pattern bytes
            // with it, so two swapped fields would show. Command offset 8 is request offset 4; a
            // masked field is expected with only its low 29 bits, a raw one unchanged. k runs on
            // from the masked list into the raw one, so no address is used twice in a case.
            auto put_addr = [&](unsigned off, bool masked) {
                const UW a = addr(tables) + 1024 * k++;
                put32(req + off - 4, a);
                for (unsigned i = 0; i < 4; i++) want[off + i] = UB((masked ? a & 0x1fffffffu : a) >> (8 * i));
            };
            for (unsigned off : g.addrs) put_addr(off, true);
            for (unsigned off : g.raw_addrs) put_addr(off, false);
            for (const auto &[off, v] : g.fix) want[off] = v;
            const int rv = g.build(req);
            // Without a successful build there may be no command at this index to compare, so the
            // result is reported and the remaining cases still run.
            if (rv != 0) {
                out += std::string(g.name) + ": result " + std::to_string(rv) + "\n";
                continue;
            }
            const std::string d = diff(area_cmd(at), want);
            if (!d.empty()) out += std::string(g.name) + ":\n" + d;
        }
    });
    return out;
}

TEST_F(IdspCmd, BlackLevelGainAndColourCommandsLayOutTheirFieldsAsTheDspReadsThem)
{
    // A body of n bytes fills command bytes 4 to n + 3. With 24 bytes the last word lies at 24,
    // which is why an address offset can equal the body length. In the two gain rows the zeros at
    // 20 to 23 replace request bytes 16 to 19, which held the pattern.
    const std::vector<golden> cases = {
        {"BLACK_LEVEL_GLOBAL_OFFSET", dsp_black_level_global_offset, 0x92001, 28, 28, {}, {}, {}},
        {"BLACK_LEVEL_CORRECTION_CONFIG", dsp_black_level_correction_config, 0x92002, 84, 84, {}, {}, {}},
        {"BLACK_LEVEL_STATE_TABLES", dsp_black_level_state_tables, 0x92003, 24, 24, {8, 12, 20, 24}, {}, {}},
        {"BLACK_LEVEL_DETECTION_WINDOW", dsp_black_level_detection_window, 0x92004, 36, 36, {}, {}, {}},
        // group_index is sent as 0 whatever the unsent word holds.
        {"RGB_GAIN_ADJUSTMENT", dsp_rgb_gain_adjustment, 0x92005, 20, 21, {}, {}, {{20, 0}, {21, 0}, {22, 0}, {23, 0}}},
        {"DIGITAL_GAIN_SATURATION_LEVEL", dsp_digital_gain_saturation_level, 0x92006, 20, 20, {}, {},
         {{20, 0}, {21, 0}, {22, 0}, {23, 0}}},
        {"VIGNETTE_COMPENSATION", dsp_vignette_compensation, 0x92007, 20, 20, {8, 12, 16, 20}, {}, {}},
        {"LOCAL_EXPOSURE", dsp_local_exposure, 0x92008, 16, 16, {12}, {}, {}},
        {"RGB_TO_YUV_SETUP", dsp_rgb_to_yuv_setup, 0x9200a, 28, 28, {}, {}, {}},
        {"CHROMA_SCALE", dsp_chroma_scale, 0x9200b, 24, 24, {24}, {}, {}},
    };
    EXPECT_EQ(check(cases), "");
}

TEST_F(IdspCmd, FilterAndSharpeningCommandsLayOutTheirFieldsAsTheDspReadsThem)
{
    // The level control row, like the CFA one, has its group index partly inside the body: request
    // bytes 26 and 27 are sent as command bytes 30 and 31, while byte 28 lies past the body. The
    // median filter's address at 8 is expected with its upper bits kept.
    const std::vector<golden> cases = {
        {"BAD_PIXEL_CORRECT_SETUP", dsp_bad_pixel_correct_setup, 0x93001, 20, 20, {8, 12}, {}, {}},
        // The group index lies inside the body: bytes 34 and 35 carry its theme and path.
        {"CFA_NOISE_FILTER", dsp_cfa_noise_filter, 0x93002, 32, 30, {}, {}, {}},
        {"DEMOASIC_FILTER", dsp_demoasic_filter, 0x93003, 16, 16, {}, {}, {}},
        {"CHROMA_NOISE_FILTER", dsp_chroma_noise_filter, 0x93004, 20, 20, {}, {}, {}},
        {"CHROMA_MEDIAN_FILTER", dsp_chroma_median_filter, 0x93006, 24, 24, {}, {8}, {}},
        {"LUMA_SHARPENING", dsp_luma_sharpening, 0x93007, 20, 20, {16}, {}, {}},
        {"LUMA_SHARPENING_FIR_CONFIG", dsp_luma_sharp_fir, 0x93009, 24, 24, {16, 20, 24}, {}, {}},
        {"LUMA_SHARPENING_LNL", dsp_luma_sharp_lnl, 0x9300a, 32, 32, {32}, {}, {}},
        {"LUMA_SHARPENING_TONE", dsp_luma_sharp_tone_ctrl, 0x9300b, 12, 12, {12}, {}, {}},
        {"LUMA_SHARPENING_BLEND_CONTROL", dsp_luma_sharpen_blend_ctrl, 0x9300c, 20, 20, {}, {}, {}},
        {"LUMA_SHARPENING_LEVEL_CONTROL", dsp_luma_sharpening_level_control, 0x9300d, 28, 26, {}, {}, {}},
    };
    EXPECT_EQ(check(cases), "");
}

TEST_F(IdspCmd, AaaStatisticsCommandsLayOutTheirFieldsAsTheDspReadsThem)
{
    // 0x5a differs from the pattern's first byte, 0x11, so command byte 4 shows which source was
    // used. Being static, it needs no capture and outlives the builders that point to it.
    static const UB on = 0x5a;
    // The on byte comes from the second argument; the reset flag decides bits 16 and 17 of word 1.
    auto setup = [](int reset) {
        // reset is captured by value because the returned builder runs after setup has returned.
        return [reset](const void *r) { return dsp_aaa_statistics_setup(r, &on, reset); };
    };
    // Bits 16 and 17 of word 1 are the low two bits of command byte 6. The pattern gives 0x17
    // there, so the reset case expects 0x14 and the other 0x17.
    const UB byte6 = pattern(2);
    // The setup request has its group index at 81, well past the 72 bytes sent, so request bytes
    // 72 to 80 are not part of the expected command.
    const std::vector<golden> cases = {
        {"AAA_STATISTICS_SETUP reset", setup(1), 0x94001, 72, 81, {8, 12, 16, 20}, {}, {{4, 0x5a}, {6, UB(byte6 & ~3)}}},
        {"AAA_STATISTICS_SETUP no reset", setup(0), 0x94001, 72, 81, {8, 12, 16, 20}, {}, {{4, 0x5a}, {6, UB(byte6 | 3)}}},
        {"AAA_PSEUDO_Y_SETUP", dsp_aaa_pseudo_y_setup, 0x94002, 44, 44, {}, {}, {}},
        {"AAA_HISTORGRAM_SETUP", dsp_aaa_historgram_setup, 0x94003, 20, 20, {}, {}, {}},
        {"AAA_STATISTICS_SETUP3", dsp_aaa_statistics_setup3, 0x94006, 16, 16, {}, {}, {}},
        {"AAA_EARLY_WB_GAIN", dsp_aaa_early_wb_gain, 0x94007, 36, 36, {}, {}, {}},
    };
    EXPECT_EQ(check(cases), "");
}

TEST_F(IdspCmd, NoiseRawCompressionHdrAndWarpCommandsLayOutTheirFieldsAsTheDspReadsThem)
{
    // The noise filter row takes its strength from the first request word, 0x1a171411, which goes
    // out again as bytes 0x11, 0x14, 0x17, 0x1a. Its group index comes from the three zero
    // arguments, not from the request.
    const std::vector<golden> cases = {
        {"RAW_COMPRESSION", dsp_raw_compression, 0x95002, 12, 12, {}, {}, {}},
        {"RAW_DECOMPRESSION", dsp_raw_decompression, 0x95003, 20, 20, {}, {}, {}},
        {"ROLLING_SHUTTER_COMPENSATION", dsp_rolling_shutter_compensation, 0x95004, 16, 16, {}, {}, {}},
        {"FPN_CALIBRATION", dsp_fpn_calibration, 0x95005, 16, 16, {}, {4}, {}},
        {"HDR_MIXER", dsp_hdr_mixer, 0x95006, 16, 16, {}, {}, {}},
        {"EARLY_WB_GAIN", dsp_early_wb_gain, 0x95007, 32, 32, {}, {}, {}},
        {"CHROMATIC_ABERRATION_WARP_CONTROL", dsp_chromatic_aberration_warp_control, 0x95009, 24, 24, {20, 24}, {}, {}},
        {"RESAMPLER_COEFF_ADJUST", dsp_resampler_coeff_adjust, 0x9500a, 8, 8, {}, {}, {}},
        // Built from its arguments: the strength word, the group index after it.
        {"NOISE_FILTER_SETUP", [](const void *r) { return dsp_noise_filter_setup(dsp_rd32(r), 0, 0, 0); }, 0x95001, 4, 4,
         {}, {}, {}},
    };
    EXPECT_EQ(check(cases), "");
}

TEST_F(IdspCmd, DebugConfigurationAndBatchCommandsLayOutTheirFieldsAsTheDspReadsThem)
{
    // In the video HDR row the words at 20 and 28 are missing from the address list because they
    // are copied as plain data.
    const std::vector<golden> cases = {
        {"PROCESS_IDSP_BATCH_CMD", dsp_process_idsp_batch, 0x96004, 16, 16, {8}, {}, {}},
        {"DUMP_IDSP_CONFIG", dsp_dump_idsp_config, 0x96001, 12, 12, {4}, {}, {}},
        {"SEND_IDSP_DEBUG_CMD", dsp_send_idsp_debug_cmd, 0x96002, 36, 36, {}, {}, {}},
        {"DUMP_VIDEO_HDR_INFO", dsp_dump_video_hdr_info, 0x2206, 36, 36, {4, 8, 12, 16, 24, 32, 36}, {}, {}},
        {"ZELQ_UPDATE_IDSP_CONFIG", dsp_update_idsp_config, 0xff09, 12, 12, {}, {8}, {}},
        // mode 2 and the channel's group index 0x80 + path (path 0 here) are the builder's.
        {"DUMP_MULTI_IDSP_CONFIG",
         [](const void *r) {
             // Needs its own request, because check() zeroes the group index and this case wants
             // theme 10. The first 16 bytes are kept, with the address among them; of these, the
             // ones landing at command bytes 12 to 19 are expected to be replaced by the builder's
             // two words.
             UB req[18];
             std::memcpy(req, r, 16);
             req[16] = 10;
             req[17] = 0;
             return dsp_dump_multi_idsp_config(req);
         },
         0x2205, 16, 16, {4}, {}, {{12, 2}, {13, 0}, {14, 0}, {15, 0}, {16, 0x80}, {17, 0}, {18, 0}, {19, 0}}},
    };
    EXPECT_EQ(check(cases), "");
}

}  // namespace

namespace {

// Sends the same request twice, first with the output table in use and then bypassed, and reads
// the table addresses back from the two commands.
TEST_F(Dsp, ColourCorrectionOnThemeZeroSendsItsOwnCopiesOfTheTablesAndNoOutputTableWhenBypassed)
{
    static UW in_addr, matrix_addr, out_addr, bypass_out;
    static bool in_same, matrix_same;
    static UB *in, *matrix;
    go([] {
        queues_up();
        ASSERT_EQ(idsp_batch_init(), 0);
        in = dram(2304);
        matrix = dram(16384);
        UB *out = dram(1024);
        // The two tables get different fills, so a copy taken from the wrong one fails the
        // comparison.
        for (int i = 0; i < 2304; i++) in[i] = UB(i * 7);
        for (int i = 0; i < 16384; i++) matrix[i] = UB(i * 13);
        UB req[40] = {};
        // Request offsets 20, 24 and 32 appear in the command at 24, 28 and 36.
        put32(req + 20, addr(in));
        put32(req + 24, addr(matrix));
        put32(req + 32, addr(out));
        ASSERT_EQ(dsp_color_correction(req), 0);
        in_addr = dsp_rd32(area_cmd(0) + 24);
        matrix_addr = dsp_rd32(area_cmd(0) + 28);
        out_addr = dsp_rd32(area_cmd(0) + 36);
        // The command holds a DSP address, which has to be turned back into an ARM one before the
        // copy can be read.
        in_same = std::memcmp(reinterpret_cast<void *>(uintptr_t(dsp_arm_addr(in_addr))), in, 2304) == 0;
        matrix_same = std::memcmp(reinterpret_cast<void *>(uintptr_t(dsp_arm_addr(matrix_addr))), matrix, 16384) == 0;
        // The output table's address stays in the request, so a zero in the second command can
        // come only from the bypass.
        put32(req + 28, 1);   // output_lookup_bypass
        ASSERT_EQ(dsp_color_correction(req), 0);
        bypass_out = dsp_rd32(area_cmd(1) + 36);
    });
    // Equal contents alone would also hold if the caller's own tables had been sent; these two
    // checks rule that out.
    EXPECT_NE(in_addr, dsp_addr(addr(in)));
    EXPECT_NE(matrix_addr, dsp_addr(addr(matrix)));
    EXPECT_EQ(in_addr, in_addr & 0x1fffffffu);
    EXPECT_TRUE(in_same);
    EXPECT_TRUE(matrix_same);
    EXPECT_NE(out_addr, 0u);
    EXPECT_EQ(bypass_out, 0u);
}

TEST_F(Dsp, TheAutoFocusFilterSetsGoOutAsSetup1ThenSetup2FromOneRequest)
{
    static UB got[2][DSP_CMD_SIZE];
    static UW num;
    go([] {
        queues_up();
        // 80 bytes of filter data and three of group index, left at zero for theme 0.
        UB req[83] = {};
        for (int i = 0; i < 80; i++) req[i] = UB(i + 1);
        ASSERT_EQ(dsp_aaa_statistics_setup1(req), 0);
        num = area_num();
        std::memcpy(got[0], area_cmd(0), DSP_CMD_SIZE);
        std::memcpy(got[1], area_cmd(1), DSP_CMD_SIZE);
    });
    EXPECT_EQ(num, 2u);
    // The codes are 0x94004 and 0x94005, low byte first. The request is cut in the middle: bytes 0
    // to 39, valued 1 to 40, go to the first command, and bytes 40 to 79, valued 41 to 80, to the
    // second.
    bytes s1 = {{0, 0x04}, {1, 0x40}, {2, 0x09}}, s2 = {{0, 0x05}, {1, 0x40}, {2, 0x09}};
    for (int i = 0; i < 40; i++) {
        s1[4 + i] = UB(i + 1);
        s2[4 + i] = UB(41 + i);
    }
    EXPECT_EQ(diff(got[0], s1), "");
    EXPECT_EQ(diff(got[1], s2), "");
}

TEST_F(Dsp, ARefusedGroupIndexPostsNothing)
{
    static int noise, local, cfa;
    static UW num;
    static std::string log;
    go([] {
        queues_up();
        // Theme 12 is past the last theme, 11.
        noise = dsp_noise_filter_setup(5, 12, 0, 0);
        UB le[19] = {};
        le[16] = 1;   // theme 1 with stage 11
        le[18] = 11;
        local = dsp_local_exposure(le);
        // Read before the next builder runs, so that the tail still holds the lines of the local
        // exposure refusal.
        log = log_tail(2);
        UB cf[33] = {};
        cf[30] = 10;   // the channel theme has channels 0 and 1
        cf[31] = 2;
        cfa = dsp_cfa_noise_filter(cf);
        // Counted after all three refusals, so a command posted by any of them would show.
        num = area_num();
    });
    EXPECT_EQ(noise, -1);
    EXPECT_EQ(local, -1);
    EXPECT_EQ(cfa, -1);
    EXPECT_EQ(num, 0u);
    EXPECT_NE(log.find("ERR: dsp_local_exposure API"), std::string::npos);
}

}  // namespace

namespace {

TEST_F(Dsp, IdspCommandsAreTracedByTheirSwitchWithArrayEntriesAndTheBatchEndLine)
{
    static std::string untraced, traced;
    go([] {
        queues_up();
        ASSERT_EQ(idsp_batch_init(), 0);
        dsp_cmd_log_all_set(1);   // the other switch: IDSP commands stay untraced
        // If the next command leaves no trace, this stays the last line of the log, which the
        // exact comparison below relies on.
        log_printf("mark");
        UB py[47] = {};
        py[9] = 7;   // pixel_weight[1], command byte 13
        ASSERT_EQ(dsp_aaa_pseudo_y_setup(py), 0);
        untraced = log_tail(1);
        // With this switch off again, the traces that follow can come only from the IDSP switch.
        dsp_cmd_log_all_set(0);
        idsp_cmd_log_all_set(1);
        ASSERT_EQ(dsp_aaa_pseudo_y_setup(py), 0);
        UB gains[24] = {};
        ASSERT_EQ(dsp_rgb_gain_adjustment(gains), 0);
        UB stat[AAA_STAT_REQ_SIZE] = {};
        const UB on = 1;
        ASSERT_EQ(dsp_aaa_statistics_setup(stat, &on, 1), 0);
        UB rec[IDSP_PROC_REC_SIZE];
        // The record's target group, (3, 0, 1), is what the batch end line is expected to name.
        idsp_proc_rec_fill(rec, 0, 0, 0, 0, IDSP_BATCH_ADDR(3, 0, 1));
        ASSERT_EQ(dsp_process_idsp_batch(rec), 0);
        // The tail has to be long enough to reach back over the traces of all four commands.
        traced = log_tail(120);
        idsp_cmd_log_all_set(0);
    });
    EXPECT_EQ(untraced, "mark\n");
    // Each text is searched for on its own, so the order of the traces isn't checked; only the
    // last one requires two lines to be adjacent.
    for (const char *line : {"aaa pseudo y command\n", "DSP_LOG: pixel_weight[1] \t\t= 0x7\n",
                             "DSP_LOG: tone_curve[31] \t\t= 0x0\n", "RGB gain adjustment command\n",
                             "DSP_LOG: channel:0, turbo_ena:0\n", "# AAA statistics setup command\n",
                             "dsp_process_idsp_batch\n[batch command end (3, 0, 1)]\n"})
        EXPECT_NE(traced.find(line), std::string::npos) << line;
}

}  // namespace
