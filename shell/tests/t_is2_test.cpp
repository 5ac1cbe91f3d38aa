// "t is2": the dispatcher and its option list, the number parser, and the block options against
// the sensor-image fake's records (command, path id, block bytes), with tables loaded from files
// on a FAT card.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <zq4/byteorder.h>
#include "idsp/idsp.h"
#include "idsp_internal.h"
#include "dsp/idsp_batch.h"
#include "storage/ff.h"
#include "aaa/aaa3a.h"
#include "mwsys/adv_shot_ops.h"
#include "recorder/still_helpers.h"
#include "t_is2.h"
#include "tcal_fixture.h"

namespace {

using namespace tcaltest;

// One block write the fake received.
struct rec {
    UW cmd, path;
    std::vector<UB> bytes;
};
std::vector<rec> g_recs;
// The blocks the fake holds, by (set command, path): a get (set + 1) answers the last set.
std::map<std::pair<UW, UW>, std::vector<UB>> g_store;
alignas(32) UB g_cc3d[IS2T_CC_3D_SIZE];
alignas(32) UB g_ccreg[IS2_CC_REG_SIZE];

UB *ptr(UW a) { return reinterpret_cast<UB *>(static_cast<uintptr_t>(a)); }

// (set command, block size) of the blocks the options write.
const std::pair<UW, UW> g_blocks[] = {
    {IS2_CMD_BLACK_LEVEL_SET, sizeof(idsp_black_level)}, {IS2_CMD_WB_GAIN_SET, sizeof(idsp_wb_gain)},
    {IS2_CMD_RGB2YUV_SET, sizeof(idsp_rgb2yuv)},         {IS2_CMD_BAD_PIXEL_SET, sizeof(idsp_dbp)},
    {IS2_CMD_LEAKAGE_SET, sizeof(idsp_cfa_leakage)},     {IS2_CMD_CHROMA_MEDIAN_SET, sizeof(idsp_chroma_median)},
    {IS2T_CMD_CHROMA_FILTER_SET, 18},                    {IS2_CMD_ANTI_ALIASING_SET, 1},
    {IS2_CMD_TONE_CURVE_SET, sizeof(is2t_tone)},         {IS2T_CMD_FPN_SET, sizeof(idsp_static_bpc)},
    {IS2_CMD_VIGNETTE_SET, sizeof(idsp_vignette)},       {IS2T_CMD_VIGNETTE_TABLES, sizeof(idsp_vignette)},
    {IS2T_CMD_VIGNETTE_APPLY, sizeof(idsp_vignette)},    {IS2_CMD_RESAMPLER_STRENGTH_SET, 4},
    {IS2T_CMD_MCTF_SET, sizeof(is2t_mctf)},              {IS2T_CMD_DEF_BLC_SET, sizeof(is2t_def_blc)},
    {IS2T_CMD_BATCH_FLUSH, sizeof(is2t_batch)},          {IS2_CMD_SHARP_FIR_SET, sizeof(idsp_fir)},
    {IS2_CMD_CORING_SET, 256},                           {IS2_CMD_CFA_NOISE_SET, sizeof(idsp_cfa_noise)},
    {IS2_CMD_CHROMA_SCALE_SET, sizeof(idsp_chroma_scale)}, {IS2T_CMD_WARP_SET, 28},
    {IS2_CMD_LOCAL_EXPOSURE_SET, sizeof(idsp_local_exposure)}, {IS2T_CMD_STAT_SETUP_SET, 52},
    {IS2T_CMD_AF_PARAM_SET, 32},
    {IS2_CMD_SPATIAL_FILTER_SET, sizeof(idsp_spatial_filter)}, {IS2_CMD_DIRECTIONAL_SET, sizeof(idsp_directional)},
    {IS2_CMD_MAX_CHANGE_SET, sizeof(idsp_max_change)},
};

void fake_blocks()
{
    g_recs.clear();
    auto &f = sensor_img_fake::get();
    for (const auto &b : g_blocks) {
        const UW set = b.first, size = b.second;
        f.on(set, [set, size](UW p1, UW p2) {
            std::vector<UB> v(ptr(p2), ptr(p2) + size);
            g_recs.push_back({set, p1, v});
            g_store[{set, p1}] = v;
            return 0;
        });
        if (set == IS2T_CMD_VIGNETTE_TABLES || set == IS2T_CMD_VIGNETTE_APPLY) continue;
        f.on(set + 1, [set, size](UW p1, UW p2) {
            const auto it = g_store.find({set, p1});
            if (it == g_store.end()) memset(ptr(p2), 0, size);
            else memcpy(ptr(p2), it->second.data(), size);
            return 0;
        });
    }
    f.on(IS2T_CMD_CC_3D_GET, [](UW, UW p2) {
        *reinterpret_cast<UW *>(ptr(p2)) = UW(reinterpret_cast<uintptr_t>(g_cc3d));
        return 0;
    });
    f.on(IS2_CMD_CC_REG_GET, [](UW, UW p2) {
        *reinterpret_cast<UW *>(ptr(p2)) = UW(reinterpret_cast<uintptr_t>(g_ccreg));
        return 0;
    });
    f.on(IS2T_CMD_CC_3D_SET, [](UW p1, UW p2) {
        g_recs.push_back({IS2T_CMD_CC_3D_SET, p1, std::vector<UB>(ptr(p2), ptr(p2) + 8)});   // the request {table, word}
        return 0;
    });
    f.on(IS2_CMD_CC_REG_SET, [](UW p1, UW) { g_recs.push_back({IS2_CMD_CC_REG_SET, p1, {}}); return 0; });
}

// Runs several "t is2" lines in one task: the words of each line are separated by "|".
int run_lines(void *env, int argc, char **argv)
{
    int r = 0;
    for (int i = 0; i < argc;) {
        int j = i;
        while (j < argc && strcmp(argv[j], "|") != 0) j++;
        r = test_is2(env, j - i, argv + i);
        i = j + 1;
    }
    return r;
}

template <typename T>
T block_of(const rec &r)
{
    T t{};
    EXPECT_EQ(r.bytes.size(), sizeof(T));
    memcpy(&t, r.bytes.data(), std::min(sizeof(T), r.bytes.size()));
    return t;
}

class Is2Cmd : public Tcal {
protected:
    void SetUp() override
    {
        Tcal::SetUp();
        g_store.clear();
        g_recs.clear();
    }
    // Runs the lines (joined by " | ") from a fresh command state.
    void is2(const std::string &lines)
    {
        run(run_lines, lines, [] {
            test_is2_reset();
            fake_blocks();
        });
    }
    std::vector<rec> writes(UW code) const
    {
        std::vector<rec> v;
        for (const rec &r : g_recs)
            if (r.cmd == code) v.push_back(r);
        return v;
    }
};

TEST_F(Is2Cmd, OptionListHiddenOptionsAndUnknownOption)
{
    is2("is2");
    EXPECT_EQ(result, int(std::strlen("Try 't is2 [OPTION] --help' for more information.\n")));
    EXPECT_EQ(shell_out().rfind("Usage: t is2 [OPTION] VALUE...\nSupported options:\n\t-blc\t: black level correction setup\n", 0), 0u);
    int listed = 0;
    for (size_t at = shell_out().find("\n\t-"); at != std::string::npos; at = shell_out().find("\n\t-", at + 1)) listed++;
    EXPECT_EQ(listed, 32);
    for (const char *hidden : {"-mctf_ext", "-batch", "-defblc", "-hdr", "-rmdcim", "-vbatch", "-videohdr", "-mixer"})
        EXPECT_EQ(shell_out().find(std::string("\t") + hidden + "\t"), std::string::npos) << hidden;
    EXPECT_NE(shell_out().find("\t-adv_mode\t: advance mode switch(dual chan / video hdr)\n"), std::string::npos);
    EXPECT_TRUE(logged("test_is2 init"));

    is2("is2 -nope");
    EXPECT_NE(shell_out().find("Supported options:"), std::string::npos);
    // A hidden option runs.
    is2("is2 -batch");
    EXPECT_EQ(result, 0);
    EXPECT_NE(shell_out().find("Current idsp batch command setting:\ntheme id: 0\npath id: 0\nstage id: 0\nmixed mode 0x0\n"),
              std::string::npos);
}

TEST_F(Is2Cmd, NumberParserAndDecimalWords)
{
    is2("is2");   // the board up for the log
    struct c {
        const char *text;
        std::vector<int> values;
    } cases[] = {
        {"0x1A,26,1Ah", {26, 26, 26, -1}},
        {"12", {12, -1}},
        {" 7\t0xff\n", {7, 255, -1}},
        {"", {-1}},
    };
    for (const c &k : cases) {
        int pos = 0;
        for (int v : k.values) EXPECT_EQ(is2_get_number(k.text, &pos), v) << k.text;
    }
    EXPECT_TRUE(is2_is_decimal("-12"));
    EXPECT_TRUE(is2_is_decimal("-"));
    EXPECT_FALSE(is2_is_decimal("1a"));
    EXPECT_FALSE(is2_is_decimal("load"));
    // A stray character in a hexadecimal word.
    run([](void *, int, char **) {
        int pos = 0;
        return is2_get_number("0x1g", &pos);
    }, "x");
    EXPECT_TRUE(logged("g is not a dec or hex number ")) << log_text();
    EXPECT_EQ(result, 16 + ('g' - '0'));
}

TEST_F(Is2Cmd, BlocksWrittenAndRead)
{
    is2("is2 -blc 10 20 30 | is2 -blc");
    ASSERT_EQ(writes(IS2_CMD_BLACK_LEVEL_SET).size(), 1u);
    const rec w = writes(IS2_CMD_BLACK_LEVEL_SET)[0];
    EXPECT_EQ(w.path, 0u);
    const idsp_black_level b = block_of<idsp_black_level>(w);
    EXPECT_EQ(b.r_black, 10);
    EXPECT_EQ(b.g_r_black, 20);
    EXPECT_EQ(b.g_b_black, 20);
    EXPECT_EQ(b.b_black, 30);
    EXPECT_NE(shell_out().find("current black level: 30 20 20 10\n"), std::string::npos) << shell_out();

    // Channel forms: channel << 16 | mode byte << 8; the video-HDR mode moves later ones.
    is2("is2 -wb 1 100 200 300 | is2 -wb 1 | is2 -adv_mode 1 | is2 -wb 1 4 5 6 | is2 -adv_mode");
    const std::vector<rec> wb = writes(IS2_CMD_WB_GAIN_SET);
    ASSERT_EQ(wb.size(), 2u);
    EXPECT_EQ(wb[0].path, 0x10a00u);
    EXPECT_EQ(wb[1].path, 0x10b00u);
    EXPECT_EQ(block_of<idsp_wb_gain>(wb[0]).b_gain, 300u);
    EXPECT_NE(shell_out().find("current chan 1 wb gain: R:100 G:200 B:300\n"), std::string::npos) << shell_out();
    EXPECT_TRUE(logged("Advance mode: video hdr"));

    // "-batch set" changes the default set path of what follows.
    is2("is2 -batch set 1 2 3 | is2 -dpc 1 4 5 | is2 -resampler 7 | is2 -batch flush");
    const UW mixed = 3u << 24 | 2u << 16 | 1u << 8 | 1u;
    ASSERT_EQ(writes(IS2_CMD_BAD_PIXEL_SET).size(), 1u);
    EXPECT_EQ(writes(IS2_CMD_BAD_PIXEL_SET)[0].path, mixed);
    EXPECT_EQ(block_of<idsp_dbp>(writes(IS2_CMD_BAD_PIXEL_SET)[0]).dark_pixel_strength, 5);
    ASSERT_EQ(writes(IS2_CMD_RESAMPLER_STRENGTH_SET).size(), 1u);
    EXPECT_EQ(writes(IS2_CMD_RESAMPLER_STRENGTH_SET)[0].path, mixed);
    EXPECT_EQ(block_of<UW>(writes(IS2_CMD_RESAMPLER_STRENGTH_SET)[0]), 1u);   // 7 modulo 6
    ASSERT_EQ(writes(IS2T_CMD_BATCH_FLUSH).size(), 1u);
    const is2t_batch fl = block_of<is2t_batch>(writes(IS2T_CMD_BATCH_FLUSH)[0]);
    EXPECT_EQ(fl.theme, 1);
    EXPECT_EQ(fl.path, 2);
    EXPECT_EQ(fl.stage, 3);
    EXPECT_EQ(fl.flag, 1);

    // A wrong count or a non-decimal channel prints the usage.
    is2("is2 -blc 1 2");
    EXPECT_EQ(result, -1);
    EXPECT_NE(shell_out().find("Usage: t is2 -blc: get the current black level\n"), std::string::npos);
    EXPECT_TRUE(g_recs.empty());
}

TEST_F(Is2Cmd, ToneVignetteTemporalFilterAndDefaultBlackLevel)
{
    is2("is2 -tone set_linear | is2 -vnc 1 0 1 | is2 -mctf 0,1,10,20,30,5,5,5 | is2 -defblc mul 3 | is2 -adv_mode 1 | "
        "is2 -defblc mul 7 | is2 -defblc mul 0");
    ASSERT_EQ(writes(IS2_CMD_TONE_CURVE_SET).size(), 1u);
    const is2t_tone t = block_of<is2t_tone>(writes(IS2_CMD_TONE_CURVE_SET)[0]);
    for (int i : {0, 1, 128, 255}) {
        EXPECT_EQ(t.red[i], 4 * i + 2);
        EXPECT_EQ(t.green[i], 4 * i + 2);
        EXPECT_EQ(t.blue[i], 4 * i + 2);
    }

    // The horizontal ramp in every row of all four tables, written on paths 0-2, applied on 0.
    const std::vector<rec> vt = writes(IS2T_CMD_VIGNETTE_TABLES);
    ASSERT_EQ(vt.size(), 3u);
    for (UW p = 0; p < 3; p++) EXPECT_EQ(vt[p].path, p);
    ASSERT_EQ(writes(IS2T_CMD_VIGNETTE_APPLY).size(), 1u);
    const idsp_vignette v = block_of<idsp_vignette>(vt[0]);
    EXPECT_EQ(v.enable, 1);
    EXPECT_EQ(v.gain_shift, 0);
    for (UW a : {v.tile_gain_addr, v.tile_gain_addr_green_even, v.tile_gain_addr_green_odd, v.tile_gain_addr_blue}) {
        const UH *g = reinterpret_cast<const UH *>(ptr(a));
        for (UW r = 0; r < IS2T_VNC_SIDE; r++) {
            EXPECT_EQ(g[r * IS2T_VNC_SIDE + 0], 0);
            EXPECT_EQ(g[r * IS2T_VNC_SIDE + 16], 512);
            EXPECT_EQ(g[r * IS2T_VNC_SIDE + 32], 1023);
        }
    }
    EXPECT_TRUE(logged("column 16 gain = 512"));

    ASSERT_EQ(writes(IS2T_CMD_MCTF_SET).size(), 1u);
    const rec mr = writes(IS2T_CMD_MCTF_SET)[0];
    EXPECT_EQ(mr.path, 0x0a00u);
    const is2t_mctf m = block_of<is2t_mctf>(mr);
    EXPECT_EQ(m.enable, 1);
    EXPECT_EQ(m.alpha_1, 10);
    EXPECT_EQ(m.alpha_2, 0);
    EXPECT_EQ(m.threshold_1, 20);
    EXPECT_EQ(m.threshold_2, 30);
    EXPECT_EQ(m.threshold_3, 0);
    EXPECT_EQ(m.threshold_4, 0);
    EXPECT_EQ(m.y_max_change, 5);
    EXPECT_EQ(m.u_max_change, 5);
    EXPECT_EQ(m.v_max_change, 5);

    const std::vector<rec> d = writes(IS2T_CMD_DEF_BLC_SET);
    ASSERT_EQ(d.size(), 3u);
    EXPECT_EQ(d[0].path, 0x0a00u);
    const is2t_def_blc d0 = block_of<is2t_def_blc>(d[0]);
    EXPECT_EQ(d0.enable, 1u);
    for (W l : d0.level) EXPECT_EQ(l, -1536);
    EXPECT_EQ(d[1].path, 0x0b00u);
    const is2t_def_blc d1 = block_of<is2t_def_blc>(d[1]);
    EXPECT_EQ(d1.enable, 1u);
    EXPECT_EQ(d1.level[0], -512);
    EXPECT_NE(shell_out().find("Wrong enable value set (7), set defblc to default value\n"), std::string::npos);
    EXPECT_EQ(block_of<is2t_def_blc>(d[2]).enable, 0u);

    // The single-word form goes to the pipeline's default black level of mode 0.
    const struct {
        const char *line;
        UB type;
        H amount;
        bool wrong;
    } def_cases[] = {
        {"is2 -defblc 3", 1, -1536, false},
        {"is2 -defblc 7", 1, -512, true},
        {"is2 -defblc 3 | is2 -defblc 0", 0, 0, false},
    };
    for (const auto &k : def_cases) {
        is2(k.line);
        EXPECT_EQ(result, 0) << k.line;
        idsp_input_param *in = nullptr;
        ASSERT_EQ(get_input_param(0, &in, nullptr), 0);
        EXPECT_EQ(in->ch[0].def_blc_type, k.type) << k.line;
        for (H a : in->ch[0].def_blc_amount) EXPECT_EQ(a, k.amount) << k.line;
        EXPECT_EQ(shell_out().find("Wrong enable value set") != std::string::npos, k.wrong) << k.line;
        EXPECT_FALSE(logged("Defblc amount")) << k.line;
        EXPECT_TRUE(writes(IS2T_CMD_DEF_BLC_SET).empty()) << k.line;
    }

    // Counts that fit neither form.
    is2("is2 -mctf 0,1,2 | is2 -mctf 0,1,2,3,4,5,6,7,8,9,10,11,12");
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(writes(IS2T_CMD_MCTF_SET).empty());
}

TEST_F(Is2Cmd, FilterSwitchTakesHexInBothForms)
{
    for (const char *word : {"0x8000", "8000h", "32768"}) {
        is2(std::string("is2 -filter_sw ") + word);
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(logged("Set filter mask to 0x8000")) << word << "\n" << log_text();
    }
    is2("is2 -filter_sw");
    EXPECT_EQ(result, 0);
    EXPECT_NE(shell_out().find("  0x00008000 3a stats\n"), std::string::npos);
}

TEST_F(Is2Cmd, TablesLoadedFromFiles)
{
    std::string cc(IS2T_CC_3D_SIZE + 100, '\0'), reg(IS2_CC_REG_SIZE, '\0');
    for (size_t i = 0; i < cc.size(); i++) cc[i] = char(i * 7 + 1);
    for (size_t i = 0; i < reg.size(); i++) reg[i] = char(i * 13 + 5);
    put("cc.bin", cc);
    put("reg.bin", reg);
    memset(g_cc3d, 0, sizeof g_cc3d);
    memset(g_ccreg, 0, sizeof g_ccreg);
    is2("is2 -cc load d:\\cc.bin | is2 -cc_reg load d:\\reg.bin");
    EXPECT_EQ(std::memcmp(g_cc3d, cc.data(), sizeof g_cc3d), 0);
    EXPECT_EQ(std::memcmp(g_ccreg, reg.data(), sizeof g_ccreg), 0);
    ASSERT_EQ(writes(IS2T_CMD_CC_3D_SET).size(), 1u);
    const std::vector<UB> req = writes(IS2T_CMD_CC_3D_SET)[0].bytes;
    EXPECT_EQ(rd_le32(req.data()), UW(uintptr_t(g_cc3d)));
    EXPECT_EQ(rd_le32(req.data() + 4), 0u);
    EXPECT_EQ(writes(IS2_CMD_CC_REG_SET).size(), 1u);

    // An FPN request over the test buffer is refused before any file is read.
    is2("is2 -fpn load 3 4000 200 4000 d:\\nothere.bin");
    EXPECT_EQ(result, -1);
    EXPECT_NE(shell_out().find("Error! test FPN buffer size is too small. Current size 663552, req 800000"),
              std::string::npos)
        << shell_out();
    EXPECT_FALSE(logged("ff_fopen"));
    EXPECT_TRUE(writes(IS2T_CMD_FPN_SET).empty());
    // The fill form is held to the same buffer; one that fits is written with the map filled.
    is2("is2 -fpn 3 7 4000 200 4000 | is2 -fpn 3 7 100 10 128");
    EXPECT_NE(shell_out().find("Current size 663552, req 800000"), std::string::npos) << shell_out();
    ASSERT_EQ(writes(IS2T_CMD_FPN_SET).size(), 1u);
    const idsp_static_bpc fb = block_of<idsp_static_bpc>(writes(IS2T_CMD_FPN_SET)[0]);
    EXPECT_EQ(fb.enable, 3);
    EXPECT_EQ(fb.fpn_pitch, 128);
    EXPECT_EQ(ptr(fb.fpn_pixels_addr)[IS2T_FPN_BUF_SIZE - 1], 7);

    // A tone file shorter than the block leaves the rest as it was.
    std::string tone(512, '\0');
    for (int i = 0; i < 256; i++) tone[2 * i] = char(i), tone[2 * i + 1] = 0;
    put("tone.bin", tone);
    is2("is2 -tone load d:\\tone.bin");
    ASSERT_EQ(writes(IS2_CMD_TONE_CURVE_SET).size(), 1u);
    const is2t_tone t = block_of<is2t_tone>(writes(IS2_CMD_TONE_CURVE_SET)[0]);
    EXPECT_EQ(t.red[200], 200);
    EXPECT_EQ(t.green[0], 0);
}

TEST_F(Is2Cmd, SharpeningCoringAndAdvancedFirFiles)
{
    std::string cor255, cor256;
    for (int i = 0; i < 255; i++) cor255 += std::to_string(i % 200) + (i % 16 == 15 ? "\n" : " :");
    cor256 = "# coring table [x]\n" + cor255 + " 77\n";
    put("c255.txt", cor255);
    put("c256.txt", cor256);
    std::string fir;
    for (int i = 0; i < 225; i++) fir += std::to_string(i - 100) + " ";
    put("fir.txt", fir);
    is2("is2 -shp cor d:\\c255.txt | is2 -shp cor d:\\c256.txt | is2 -shp fir-2 set d:\\fir.txt | "
        "is2 -shp fir-2 get d:\\back.txt | is2 -shp fir 5 | is2 -shp fir-2 get d:\\none.txt");
    EXPECT_TRUE(logged("Error: coring table entries 255 not enough!!!")) << log_text();
    const std::vector<rec> cw = writes(IS2_CMD_CORING_SET);
    ASSERT_EQ(cw.size(), 1u);   // only the full table
    EXPECT_EQ(cw[0].bytes[0], 0);
    EXPECT_EQ(cw[0].bytes[199], 199);
    EXPECT_EQ(cw[0].bytes[200], 0);
    EXPECT_EQ(cw[0].bytes[255], 77);
    const std::vector<rec> fw = writes(IS2_CMD_SHARP_FIR_SET);
    ASSERT_EQ(fw.size(), 2u);
    const idsp_fir f = block_of<idsp_fir>(fw[0]);
    EXPECT_EQ(f.fir_strength, -2);
    EXPECT_EQ(f.kernel[0][0], -100);
    EXPECT_EQ(f.kernel[8][24], 124);
    EXPECT_EQ(get("back.txt"), fir);
    EXPECT_TRUE(logged("_get_sharp_fir_adv() ")) << log_text();
    EXPECT_TRUE(logged("Dump Fir to d:\\back.txt Success"));
    EXPECT_TRUE(logged("dump fir_coeff_adv fail, current fir_strength = 5")) << log_text();
    EXPECT_FALSE(exists("none.txt"));
}

TEST_F(Is2Cmd, HostileFilesRefused)
{
    put("big.txt", std::string(3u << 20, '1'));
    put("long.txt", std::string(5000, '1') + "\n");
    is2("is2 -shp fir-2 set d:\\big.txt | is2 -shp cor d:\\long.txt");
    EXPECT_TRUE(logged("_set_sharp_fir_adv() ")) << log_text();
    EXPECT_TRUE(logged("call ff_fopen(d:\\big.txt) Fail")) << log_text();
    EXPECT_TRUE(logged("line buffer overflow!")) << log_text();
    EXPECT_TRUE(writes(IS2_CMD_SHARP_FIR_SET).empty());
    EXPECT_TRUE(writes(IS2_CMD_CORING_SET).empty());
}

TEST_F(Is2Cmd, NoiseAndChromaScaleDefaults)
{
    is2("is2 -cnf 1 default | is2 -cnf 1 | is2 -cs default 1");
    ASSERT_EQ(writes(IS2_CMD_CFA_NOISE_SET).size(), 1u);
    const idsp_cfa_noise n = block_of<idsp_cfa_noise>(writes(IS2_CMD_CFA_NOISE_SET)[0]);
    EXPECT_EQ(n.enable, 1);
    EXPECT_EQ(n.noise_level[2], 400);
    EXPECT_EQ(n.extent_regular[0], 100);
    EXPECT_EQ(n.strength_fine[1], 120);
    EXPECT_NE(shell_out().find("current chan 1 CFA noise filter settings:\nenable:0 \n"), std::string::npos) << shell_out();
    ASSERT_EQ(writes(IS2_CMD_CHROMA_SCALE_SET).size(), 1u);
    const idsp_chroma_scale c = block_of<idsp_chroma_scale>(writes(IS2_CMD_CHROMA_SCALE_SET)[0]);
    EXPECT_EQ(c.enable, 1);
    EXPECT_EQ(c.gain_curve[0], 2048);
    EXPECT_EQ(c.gain_curve[127], 2048);
    EXPECT_TRUE(logged("Using default chroma scale table"));

    // The default local-exposure curve: its first entries, its minimum near 28, unity from 128.
    is2("is2 -le default 1 2 3 4 5 6");
    ASSERT_EQ(writes(IS2_CMD_LOCAL_EXPOSURE_SET).size(), 1u);
    const idsp_local_exposure l = block_of<idsp_local_exposure>(writes(IS2_CMD_LOCAL_EXPOSURE_SET)[0]);
    EXPECT_EQ(l.enable, 1);
    EXPECT_EQ(l.luma_weight_shift, 6);
    EXPECT_EQ(l.gain_curve[0], 982);
    EXPECT_EQ(l.gain_curve[4], 1405);
    EXPECT_EQ(*std::min_element(l.gain_curve, l.gain_curve + 256), 687);
    EXPECT_EQ(l.gain_curve[28], 687);
    for (int i = 128; i < 256; i++) EXPECT_EQ(l.gain_curve[i], 1024);
    EXPECT_TRUE(logged("Using default LE table"));
}

struct warp_rec {
    UW channel, desc1, desc2, blend, decay, grid_w, grid_h;
};

TEST_F(Is2Cmd, WarpTablesCheckedAgainstTheGrid)
{
    // 52-byte header, then 4 x 3 vectors of 4 bytes.
    std::string t1(52 + 48, '\0'), t2(52 + 48, '\0');
    for (size_t i = 0; i < t1.size(); i++) t1[i] = char(i + 1), t2[i] = char(200 - i);
    put("w1.bin", t1);
    put("w2.bin", t2);
    put("short.bin", std::string(30, 'x'));
    is2("is2 -warp d:\\w1.bin d:\\w2.bin 0.5 0 4 3 | is2 -warp d:\\w1.bin d:\\w2.bin 0.5 0 4 3 | "
        "is2 -warp d:\\w1.bin d:\\w1.bin 0.5 0 5 3 | is2 -warp d:\\short.bin d:\\w2.bin 0.5 0 0 0 | "
        "is2 -warp d:\\w1.bin d:\\w2.bin 2 0 4 3");
    // Writes: two records from the first and the second command; none after that.
    const std::vector<rec> w = writes(IS2T_CMD_WARP_SET);
    ASSERT_EQ(w.size(), 4u);
    const warp_rec r0 = block_of<warp_rec>(w[0]), r1 = block_of<warp_rec>(w[1]);
    EXPECT_EQ(r0.channel, 0u);
    EXPECT_EQ(r0.blend, 32768u);
    EXPECT_EQ(r0.grid_w, 4u);
    EXPECT_EQ(r0.grid_h, 3u);
    EXPECT_EQ(r1.channel, 1u);
    EXPECT_EQ(r1.grid_w, 64u);
    const UB *d1 = ptr(r0.desc1), *d2 = ptr(r0.desc2);
    EXPECT_EQ(std::memcmp(d1, t1.data(), 48), 0);
    EXPECT_EQ(std::memcmp(d2, t2.data(), 48), 0);
    UW grid = 0;
    std::memcpy(&grid, d1 + 48, 4);
    EXPECT_EQ(std::memcmp(ptr(grid), t1.data() + 52, 48), 0);
    EXPECT_TRUE(logged("Warp 1 d:\\w1.bin remains the same. No need to reload."));
    EXPECT_TRUE(logged("Warp 2 d:\\w2.bin remains the same. No need to reload."));
    EXPECT_TRUE(logged("Warp 1 d:\\w1.bin: 100 bytes hold no 5 x 3 grid")) << log_text();
    EXPECT_TRUE(logged("Warp 1 d:\\short.bin: 30 bytes hold no 0 x 0 grid")) << log_text();
    EXPECT_TRUE(logged("blend 2.000000 > 1"));
}

TEST_F(Is2Cmd, IdspDumpSectionsAndIds)
{
    static std::vector<std::pair<UW, std::string>> dumps;
    static std::vector<UW> at;
    dumps.clear(), at.clear();
    run(run_lines, "is2 -idsp dump d pre 9 | is2 -idsp dump d pre | is2 -idsp dump d pre 101 | is2 -idsp dump d x 3 1", [] {
        test_is2_reset();
        sensor_img_fake::get().on(IS2_CMD_IDSP_DUMP, [](UW p1, UW p2) {
            dumps.push_back({p2, reinterpret_cast<const char *>(ptr(p1))});
            SYSTIM t{};
            get_tim(&t);
            at.push_back(t.ltime);
            return 0;
        });
    });
    EXPECT_TRUE(logged("Warning: output_id 9 is not supported!!!"));
    ASSERT_EQ(dumps.size(), 6u);
    for (UW s = 1; s <= 5; s++) {
        EXPECT_EQ(dumps[s - 1].first, s);
        EXPECT_EQ(dumps[s - 1].second, "d:\\pre_" + std::to_string(s) + ".bin");
        if (s > 1) {
            EXPECT_EQ(at[s - 1] - at[s - 2], 2000u);
        }
    }
    EXPECT_EQ(dumps[5].second, "d:\\pre_101.bin");
    EXPECT_TRUE(logged("idsp_dump_multi_channel_cfg() ")) << log_text();
}

TEST_F(Is2Cmd, StatisticsSetUpGroups)
{
    is2("is2 -stat config awb 1 2 3 4 5 6 7 8 9 10 | is2 -stat config ae 11 12 13 14 15 16 17 18 | "
        "is2 -stat config af_stat 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 | is2 -stat config ae 1 2 | is2 -stat");
    const std::vector<rec> s = writes(IS2T_CMD_STAT_SETUP_SET);
    ASSERT_EQ(s.size(), 2u);
    const UH *second = reinterpret_cast<const UH *>(s[1].bytes.data());
    EXPECT_EQ(second[9], 10);    // the AWB group kept
    EXPECT_EQ(second[10], 11);   // the AE group after it
    EXPECT_EQ(second[17], 18);
    ASSERT_EQ(writes(IS2T_CMD_AF_PARAM_SET).size(), 1u);
    EXPECT_NE(shell_out().find("awb_pix_max_value:10\ncurrent AE statistics tile settings:\nae_tile_num_col:11\n"),
              std::string::npos)
        << shell_out();
    EXPECT_NE(shell_out().find("af2_tile_vertical_weight:16\n"), std::string::npos);
}

TEST_F(Is2Cmd, ModeByte)
{
    run([](void *env, int, char **) {
        test_is2_reset();
        int r = is2_fmt_version_is_10();
        char a0[] = "is2", a1[] = "-adv_mode", a2[] = "1";
        char *argv[] = {a0, a1, a2};
        test_is2(env, 3, argv);
        return r * 10 + is2_fmt_version_is_10();
    }, "x");
    EXPECT_EQ(result, 10);
}

// "-cnt" reaches the recorder's advanced-snapshot buffers through the entries the recorder
// registers at its start.
TEST_F(Is2Cmd, ContinuousSnapshotThroughTheRecordersEntries)
{
    is2("is2 -cnt init 3");
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(logged("advanced snapshot not built"));

    // each run starts from a powered-up board: the recorder's start registers again
    const auto cnt = [this](const std::string &lines) {
        run(run_lines, lines, [] {
            test_is2_reset();
            rec_adv_shot_install();
        });
    };
    // three shots taken; shots 0 to 3 dumped, the last past the buffer (address 0), then shot 0
    // alone: nothing is dumped without the pipeline's records
    cnt("is2 -cnt init 3 | is2 -cnt debug 1 4 | is2 -cnt debug 0");
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(logged("G_adv_shot total size:"));
    ASSERT_EQ(G_adv_shot.allocated, 1);
    EXPECT_EQ(G_adv_shot.max_count, 2);
    EXPECT_EQ(count_logged("####################"), 5);
    const UW stride = G_adv_shot.cfg_size + G_adv_shot.bin_size + ADV_SHOT_EXTRA;
    const UW iso0 = G_adv_shot.buf_addr + G_adv_shot.cfg_size + G_adv_shot.bin_size;
    char line[96];
    snprintf(line, sizeof line, "test_is2_cnt_snapshot index=2 p_iso_param addr %x", unsigned(iso0 + 2 * stride));
    EXPECT_TRUE(logged(line)) << line;
    EXPECT_TRUE(logged("test_is2_cnt_snapshot index=3 p_iso_param addr 0"));
    snprintf(line, sizeof line, "test_is2_cnt_snapshot p_iso_param addr %x", unsigned(iso0));
    EXPECT_TRUE(logged(line)) << line;

    cnt("is2 -cnt init 2 | is2 -cnt release");
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(logged("Reset G_adv_shot, release total size:"));
    EXPECT_EQ(G_adv_shot.allocated, 0);
    for (const char *bad : {"is2 -cnt spin", "is2 -cnt init", "is2 -cnt debug"}) {
        cnt(bad);
        EXPECT_EQ(result, -1) << bad;
        EXPECT_NE(shell_out().find("Usage: t is2 -cnt init [n]"), std::string::npos) << bad;
    }
}

// "-rmdcim" empties the card's DCIM folder (judged with mdir) and leaves the rest of the card.
TEST_F(Is2Cmd, RmdcimEmptiesTheCardsDcimFolder)
{
    int st = 0;
    const std::string o = cardtest::sh("mmd -i '" + img + "' ::DCIM", &st);
    ASSERT_EQ(st, 0) << o;
    put("DCIM/PHOTO1.JPG", std::string(3000, 'j'));
    put("DCIM/CLIP1.MP4", std::string(5000, 'm'));
    put("KEEP.TXT", "stays");
    run(run_lines, "is2 -rmdcim", [] {
        test_is2_reset();
        ASSERT_EQ(ff_chdir("d:\\"), 0);   // the card is the file system's drive
    });
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(logged("Clean all files in DCIM"));
    EXPECT_FALSE(exists("DCIM/PHOTO1.JPG"));
    EXPECT_FALSE(exists("DCIM/CLIP1.MP4"));
    EXPECT_TRUE(exists("DCIM"));
    EXPECT_EQ(get("KEEP.TXT"), "stays");
    // its usage says it deletes without asking
    is2("is2 -rmdcim now");
    EXPECT_EQ(result, -1);
    EXPECT_NE(shell_out().find("without asking"), std::string::npos);
}

// The still-ISO chains' options reach the chains: a debug step is taken, an unknown word prints
// the option's usage, a night-portrait table file must hold the whole table.
TEST_F(Is2Cmd, StillIsoChainOptions)
{
    put("np.bin", std::string(100, 'x'));
    is2("is2 -np table d:\\np.bin");
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(logged("load flash no flash bin from d:\\np.bin"));
    is2("is2 -lowiso spin");
    EXPECT_EQ(result, -1);
    EXPECT_NE(shell_out().find("Usage: t is2 -lowiso dump"), std::string::npos);
    is2("is2 -highiso spin");
    EXPECT_NE(shell_out().find("Usage: t is2 -highiso dump"), std::string::npos);
    is2("is2 -np exec");
    EXPECT_EQ(result, -1) << "the chain is not initialised";
}

// "-idsp evaluate" reads its parameters up to the first malformed word; "-idsp update" refuses a
// file it cannot read and one too large for an IDSP section; "-hdr debug" takes its step.
TEST_F(Is2Cmd, IdspDebugUpdateAndEvaluate)
{
    is2("is2 -idsp evaluate 3 12 0x1F 0XaB 7z 9");
    EXPECT_EQ(count_logged("#### "), 3);
    EXPECT_TRUE(logged("#### 12"));
    EXPECT_TRUE(logged("#### 31"));
    EXPECT_TRUE(logged("#### 171"));
    EXPECT_FALSE(logged("#### 9"));
    is2("is2 -idsp update d:\\nothere.bin 2");
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(logged("Can't read the file d:\\nothere.bin"));
    put("big.bin", std::string((1 << 20) + 1, 'b'));
    is2("is2 -idsp update d:\\big.bin 2");
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(logged("is no IDSP section"));
    is2("is2 -hdr debug 4");
    EXPECT_EQ(result, 0);
}

// "-stat dump" fetches the statistics and writes the RGB and CFA blocks byte for byte.
TEST_F(Is2Cmd, StatisticsDumpWritesBothBlocks)
{
    static std::string rgb(2176, '\0'), cfa(12672, '\0');
    for (size_t i = 0; i < rgb.size(); i++) rgb[i] = char(i * 3 + 1);
    for (size_t i = 0; i < cfa.size(); i++) cfa[i] = char(i * 5 + 2);
    run(run_lines, "is2 -stat dump d:\\r.bin d:\\c.bin", [] {
        test_is2_reset();
        fake_blocks();
        sensor_img_fake::get().on(IS2_CMD_AAA_STAT, [](UW, UW) {
            aaa_set_stat_ptrs(reinterpret_cast<const UB *>(cfa.data()), reinterpret_cast<const UB *>(rgb.data()));
            return 0;
        });
    });
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(logged("Write RGB statistics to d:\\r.bin"));
    EXPECT_TRUE(logged("Write CFA statistics to d:\\c.bin"));
    EXPECT_EQ(get("r.bin").size(), 2176u);
    EXPECT_EQ(get("c.bin").size(), 12672u);
    EXPECT_TRUE(get("r.bin") == rgb);
    EXPECT_TRUE(get("c.bin") == cfa);
}

// "-shp dir_shp" and "-shp spat": the blocks written field by field (one row of the directional
// block changed, the rest kept) and printed back.
TEST_F(Is2Cmd, DirectionalAndSpatialSharpening)
{
    is2("is2 -shp dir_shp 1 | is2 -shp dir_shp dir_str 1 2 3 4 5 6 7 8 9 | "
        "is2 -shp spat 2 10 20 30 40 1 50 0 60 1 2 70 3 4 5 | is2 -shp dir_shp x 1");
    EXPECT_EQ(result, -1) << "an unknown row prints the usage";
    const auto dirs = writes(IS2_CMD_DIRECTIONAL_SET);
    ASSERT_EQ(dirs.size(), 2u);
    const auto d = block_of<idsp_directional>(dirs[1]);
    EXPECT_EQ(d.enable, 1) << "the enable kept";
    EXPECT_EQ(d.dir_strengths[0], 1);
    EXPECT_EQ(d.dir_strengths[8], 9);
    EXPECT_EQ(d.iso_strengths[0], 0);
    const auto sp = writes(IS2_CMD_SPATIAL_FILTER_SET);
    ASSERT_EQ(sp.size(), 1u);
    const auto f = block_of<idsp_spatial_filter>(sp[0]);
    EXPECT_EQ(f.mode, 2);
    EXPECT_EQ(f.edge_threshold, 30);
    EXPECT_EQ(f.adaptation, 50);
    EXPECT_EQ(f.level_str_adjust_high, 60);
    EXPECT_EQ(f.level_str_adjust_low, 70);
    EXPECT_EQ(f.level_str_adjust_mid_strength, 5);
    // the mode's read path is the write path's block in this set-up: printed back
    run(run_lines, "is2 -shp spat | is2 -shp dir_shp", [] {
        test_is2_reset();
        fake_blocks();
    });
    EXPECT_NE(shell_out().find("current sharpening spatial filter settings:\n\tmode: "), std::string::npos);
    EXPECT_NE(shell_out().find("current directional sharpening dir_amount: 0 0 0 0 0 0 0 0 0\n"), std::string::npos);
}

// "-stat show" prints the tables of a crafted frame; a tile grid that would run past its table
// is refused.
namespace {
std::string g_cfa(12672, '\0'), g_rgb(2176, '\0');
void put16(std::string &b, size_t at, unsigned v)
{
    b[at] = char(v & 0xff);
    b[at + 1] = char(v >> 8);
}
void stats_fake()
{
    test_is2_reset();
    fake_blocks();
    sensor_img_fake::get().on(IS2_CMD_AAA_STAT, [](UW, UW) {
        aaa_set_stat_ptrs(reinterpret_cast<const UB *>(g_cfa.data()), reinterpret_cast<const UB *>(g_rgb.data()));
        return 0;
    });
}
}  // namespace

TEST_F(Is2Cmd, StatisticsShownFromTheLastFrame)
{
    g_cfa.assign(12672, '\0');
    g_rgb.assign(2176, '\0');
    put16(g_cfa, 48, 2), put16(g_cfa, 50, 1);   // AWB 2 x 1
    put16(g_cfa, 52, 2), put16(g_cfa, 54, 1);   // AE 2 x 1
    put16(g_rgb, 52, 1), put16(g_rgb, 54, 1);
    put16(g_cfa, 12, 3), put16(g_cfa, 28, 4);   // the sum shifts
    for (unsigned k = 0; k < 5; k++) put16(g_cfa, 130 + 2 * k, 100 + k), put16(g_cfa, 140 + 2 * k, 200 + k);
    put16(g_cfa, 10370, 777), put16(g_cfa, 10372, 5), put16(g_cfa, 10376, 888);
    put16(g_rgb, 706, 55);
    g_cfa[11522 + 3 * 256] = 9;   // luma bank, first count
    run(run_lines, "is2 -stat show awb | is2 -stat show ae | is2 -stat show hist", stats_fake);
    EXPECT_EQ(result, 0);
    const std::string out = shell_out();
    EXPECT_NE(out.find("Current CFA AWB statistics (tile_num_col: 2, tile_num_row: 1)\n---  Red statistics   ---\n"
                       "   100    200 \n---  Green statistics   ---\n   101    201 \n"),
              std::string::npos) << out.substr(0, 400);
    EXPECT_NE(out.find("---  Count_max   ---\n   104    204 \n"), std::string::npos);
    EXPECT_NE(out.find("Current CFA AWB RGB shift: 3\n\n"), std::string::npos);
    EXPECT_NE(out.find("Current CFA AE statistics (tile_num_col: 2, tile_num_row: 1)\n   777    888 \n"
                       "Current CFA AE Count_min\n     5      0 \n"),
              std::string::npos);
    EXPECT_NE(out.find("Current CFA AE lin_Y shift: 4\n\n"), std::string::npos);
    EXPECT_NE(out.find("Current RGB AE statistics (tile_num_col: 1, tile_num_row: 1)\n    55 \n"), std::string::npos);
    EXPECT_NE(out.find("Current CFA Histogram statistics Channel 0 (Default)\n---  Y Histogram   ---\n"
                       "           9 "),
              std::string::npos);
    // AF: CFA 2 x 1 and RGB 1 x 1 tiles of {luma, FV1, FV2}, with their windows and shifts.
    put16(g_cfa, 56, 2), put16(g_cfa, 58, 1), put16(g_rgb, 56, 1), put16(g_rgb, 58, 1);
    put16(g_cfa, 10946, 11), put16(g_cfa, 10948, 12), put16(g_cfa, 10950, 13);
    put16(g_cfa, 10952, 21), put16(g_cfa, 10954, 22), put16(g_cfa, 10956, 23);
    put16(g_rgb, 130, 31), put16(g_rgb, 132, 32), put16(g_rgb, 134, 33);
    put16(g_cfa, 32, 64), put16(g_cfa, 34, 48), put16(g_cfa, 36, 128), put16(g_cfa, 38, 96);
    put16(g_cfa, 46, 6), put16(g_rgb, 46, 2);
    run(run_lines, "is2 -stat show af", stats_fake);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(shell_out(), "Current CFA AF statistics (tile_num_col: 2, tile_num_row: 1)\n"
                           "---  FV1 statistics   ---\n    12     22 \n---  FV2 statistics   ---\n    13     23 \n"
                           "---  Y statistics   ---\n    11     21 \n"
                           "Current CFA AF tile_col_start: 64 tile_row_start: 48 tile_width: 128 tile_height: 96\n"
                           "Current CFA AF Y shift: 6\n\n"
                           "Current RGB AF statistics (tile_num_col: 1, tile_num_row: 1)\n"
                           "---  FV1 statistics   ---\n    32 \n---  FV2 statistics   ---\n    33 \n"
                           "---  Y statistics   ---\n    31 \n"
                           "Current RGB AF tile_col_start: 0 tile_row_start: 0 tile_width: 0 tile_height: 0\n"
                           "Current RGB AF Y shift: 2\n\n");
    // grids past their tables
    put16(g_cfa, 56, 97);
    run(run_lines, "is2 -stat show af", stats_fake);
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(logged("AF tile grid 97 x 1 does not fit its table"));
    put16(g_cfa, 48, 200), put16(g_cfa, 50, 200);
    run(run_lines, "is2 -stat show awb", stats_fake);
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(logged("AWB tile grid 200 x 200 does not fit its table"));
}

// "-shp_2ch": the channel is kept for the following commands, which write and read on its path
// and print the channel forms.
TEST_F(Is2Cmd, TwoChannelSharpening)
{
    is2("is2 -shp_2ch 1 | is2 -shp_2ch max_change 3 4 | is2 -shp_2ch max_change | is2 -shp max_change 5 6");
    const auto w = writes(IS2_CMD_MAX_CHANGE_SET);
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(w[0].path, 0x10a00u);
    EXPECT_EQ(w[0].bytes, (std::vector<UB>{3, 4}));
    EXPECT_NE(w[1].path, 0x10a00u) << "-shp keeps its own path";
    const std::string out = shell_out();
    EXPECT_NE(out.find("channel id :1\n"), std::string::npos);
    EXPECT_NE(out.find("current chan 1 sharpening max_change settings:\n\tmax_change_up: 3 max_change_down: 4\n"),
              std::string::npos) << out;
    is2("is2 -shp_2ch 7");
    EXPECT_EQ(result, -1);
    EXPECT_NE(shell_out().find("Usage: t is2 -shp_2ch [chan_id]"), std::string::npos);
}

// "-batch process" and "test" ask the DSP layer for the test batch group (theme 115, path 97),
// which this chip's batch layer does not support: the layer's message, the usage, -1, nothing sent.
TEST_F(Is2Cmd, BatchProcessAndTest)
{
    static int sent;
    sent = 0;
    run(run_lines, "is2 -batch process", [] {
        test_is2_reset();
        fake_blocks();
        ASSERT_EQ(idsp_batch_init(), 0);
        sensor_img_fake::get().on(IS2T_CMD_BATCH_PROCESS, [](UW, UW) {
            sent++;
            return 0;
        });
    });
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(logged("theme_id:115, not support"));
    EXPECT_NE(shell_out().find("-batch process|test"), std::string::npos);
    EXPECT_EQ(sent, 0);
}

}  // namespace

