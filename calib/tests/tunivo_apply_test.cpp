// Applying a loaded tuning to the image pipeline: which records reach which pipeline command, in
// which order, for each pipeline mode; the register check's messages and result; the table files
// read byte for byte, and a missing or oversized table refused while the rest is still applied.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "calib/tunivo.h"
#include "calib/tunivo_apply.h"
#include "calib/tunivo_regs.h"
#include "tcal_fixture.h"

namespace {

using namespace tcaltest;
using testsupport::img_algo_fake;
using testsupport::mw_call;
using testsupport::sensor_img_fake;

// The pipeline's bad-pixel map buffer the sensor-image fake hands out.
UB g_map[4096];

class TunivoApply : public Tcal {
protected:
    struct sent {
        UW code, p1;
        std::vector<UB> rec;   // the first bytes of the record p2 points to
    };
    std::vector<sent> calls;   // every command, both managers, in order
    int apply_result = 0;

    // Loads `file` (written to the card as t.txt) and applies it in pipeline mode `mode`.
    static TunivoApply *&current()
    {
        static TunivoApply *p;
        return p;
    }
    void SetUp() override
    {
        Tcal::SetUp();
        current() = this;
    }
    static void take_log_static() { current()->take_log(); }

    void apply(const std::string &file, UW mode, std::function<void()> before = nullptr,
               std::function<void()> after = nullptr)
    {
        put("t.txt", file);
        static std::function<void()> pre, post;
        static TunivoApply *self;
        static UW pipe_mode;
        pre = std::move(before), post = std::move(after), self = this, pipe_mode = mode;
        on_card([] {
            bench_services();
            // The map description: {enable, pad, width, height, pitch, buffer, capacity}.
            sensor_img_fake::get().on(TUNIVO_SIMG_BPC_MAP_GET, [](UW, UW p2) {
                UB *d = reinterpret_cast<UB *>(uintptr_t(p2));
                const UW buf = UW(uintptr_t(g_map)), cap = sizeof g_map;
                memcpy(d + 8, &buf, 4);
                memcpy(d + 12, &cap, 4);
                return 0;
            });
            tunivo_init();
            tunivo_set_echo(0);
            EXPECT_EQ(tunivo_load("d:\\t.txt"), 0);
            if (pre) pre();
            sensor_img_fake::get().calls.clear();
            img_algo_fake::get().calls.clear();
            log_printf("%s", run_marker);
            self->apply_result = tunivo_apply(pipe_mode);
            if (post) post();
            self->take_log();
        });
        // Both fakes' calls merged in order is not kept by the fakes: keep each manager's own order
        // and compare the sensor-image sequence, the one that carries the register order.
        calls.clear();
        for (const mw_call &c : sensor_img_fake::get().calls) calls.push_back({c.cmd, c.p1, {}});
    }
    void take_log()
    {
        const std::vector<std::string> all = tcaltest::log_lines(1000);
        size_t from = 0;
        for (size_t i = 0; i < all.size(); i++)
            if (all[i].find(run_marker) != std::string::npos) from = i + 1;
        log.assign(all.begin() + long(from), all.end());
    }
    // The register codes sent (the preamble's, the map and batch codes left out).
    std::vector<UW> register_codes() const
    {
        static const UW skip[] = {TUNIVO_SIMG_RAW_SIZE,   TUNIVO_SIMG_PIPE_MODE, TUNIVO_SIMG_QV_SIZE_GET,
                                  TUNIVO_SIMG_STILL_WINDOW, TUNIVO_SIMG_VIG_GET,  TUNIVO_SIMG_VIG_SET,
                                  TUNIVO_SIMG_VIG_STILL,  TUNIVO_SIMG_CA_GET,    TUNIVO_SIMG_MF_HISO_ON,
                                  TUNIVO_SIMG_MF_HISO_MCTF, TUNIVO_SIMG_BATCH_START};
        std::vector<UW> v;
        for (const sent &s : calls)
            if (std::find(std::begin(skip), std::end(skip), s.code) == std::end(skip)) v.push_back(s.code);
        return v;
    }
    size_t sent_count(UW code) const
    {
        size_t n = 0;
        for (const sent &s : calls) n += s.code == code;
        return n;
    }
};

// Complete registers of the main sequence and the three sharpening families.
const std::string k_common = "static_black_level.r_black 1\nstatic_black_level.g_r_black 2\nstatic_black_level.g_b_black 3\n"
                             "static_black_level.b_black 4\nanti_aliasing.enable 1\n"
                             "chroma_median_filter.enable 1\nchroma_median_filter.cb_strength 5\nchroma_median_filter.cr_strength 6\n"
                             "sharpening_signal_retain_level.level 7\nhigh_sharpening_signal_retain_level.level 8\n"
                             "med_sharpening_signal_retain_level.level 9\n";

// Per pipeline mode, the registers of k_common in the order the pipeline receives them.
TEST_F(TunivoApply, EachPipelineModeSendsItsRegistersInOrder)
{
    struct row {
        UW mode;
        std::vector<UW> want;
    };
    const std::vector<row> rows = {
        {0, {TUNIVO_SIMG_BLACK_LEVEL, TUNIVO_SIMG_ANTI_ALIASING, TUNIVO_SIMG_CHROMA_MEDIAN, TUNIVO_SIMG_SHARP_RETAIN}},
        {1, {TUNIVO_SIMG_BLACK_LEVEL, TUNIVO_SIMG_ANTI_ALIASING, TUNIVO_SIMG_CHROMA_MEDIAN, TUNIVO_SIMG_SHARP_RETAIN}},
        {3, {TUNIVO_SIMG_BLACK_LEVEL, TUNIVO_SIMG_ANTI_ALIASING, TUNIVO_SIMG_CHROMA_MEDIAN, TUNIVO_SIMG_HIGH_SHARP_RETAIN,
             TUNIVO_SIMG_MED_SHARP_RETAIN}},
        {4, {TUNIVO_SIMG_BLACK_LEVEL, TUNIVO_SIMG_ANTI_ALIASING, TUNIVO_SIMG_CHROMA_MEDIAN, TUNIVO_SIMG_SHARP_RETAIN}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.mode);
        apply(k_common, r.mode);
        EXPECT_EQ(register_codes(), r.want);
        for (const sent &s : calls) {
            if (s.code == TUNIVO_SIMG_BLACK_LEVEL) {
                EXPECT_EQ(s.p1, r.mode);
            }
        }
        EXPECT_TRUE(logged("[Execute] static_black_level"));
        EXPECT_TRUE(logged("[Skip] ae_statistics_info"));
        EXPECT_TRUE(logged("[Skip] awb_statistics_info"));
        EXPECT_TRUE(logged("[Skip] af_statistics_info"));
        EXPECT_EQ(sent_count(TUNIVO_SIMG_AE_STAT) + sent_count(TUNIVO_SIMG_AWB_STAT) + sent_count(TUNIVO_SIMG_AF_STAT), 0u);
    }
}

// The record sent is the register's: the black levels as the file gave them.
TEST_F(TunivoApply, TheRecordCarriesTheFilesValues)
{
    static tunivo_static_black_level seen;
    apply(k_common, 1, [] {
        sensor_img_fake::get().on(TUNIVO_SIMG_BLACK_LEVEL, [](UW, UW p2) {
            memcpy(&seen, reinterpret_cast<void *>(uintptr_t(p2)), sizeof seen);
            return 0;
        });
    });
    EXPECT_EQ(seen.r_black, 1);
    EXPECT_EQ(seen.g_r_black, 2);
    EXPECT_EQ(seen.g_b_black, 3);
    EXPECT_EQ(seen.b_black, 4);
}

// The check's cases: an incomplete register warns (not in preview) and fails the apply without
// being sent; enable 0 alone switches a block off.
TEST_F(TunivoApply, IncompleteRegistersAreRefusedAndDisabledOnesSent)
{
    apply("wb_gains.r_gain 3\n", 1);
    EXPECT_EQ(apply_result, -1);
    EXPECT_TRUE(logged("[Warning] wb_gains.g_gain not set!"));
    EXPECT_TRUE(logged("[Warning] wb_gains.b_gain not set!"));
    EXPECT_FALSE(logged("[Warning] wb_gains.r_gain not set!"));
    EXPECT_EQ(img_algo_fake::get().count(TUNIVO_IMG_WB_GAINS), 0u);

    apply("system.tuning_mode IMG_MODE_PREVIEW\nwb_gains.r_gain 3\n", 1);
    EXPECT_EQ(apply_result, -1);
    EXPECT_FALSE(logged("[Warning]"));
    EXPECT_EQ(img_algo_fake::get().count(TUNIVO_IMG_WB_GAINS), 0u);

    apply("cfa_noise_filter.enable 0\nwb_gains.r_gain 3\nwb_gains.g_gain 4\nwb_gains.b_gain 5\n", 1);
    EXPECT_TRUE(logged("[Disable] cfa_noise_filter"));
    EXPECT_EQ(sent_count(TUNIVO_SIMG_CFA_NOISE), 1u);
    const auto wb = img_algo_fake::get().calls_of(TUNIVO_IMG_WB_GAINS);
    ASSERT_EQ(wb.size(), 1u);
    EXPECT_EQ(wb[0].p1, 1u);
    EXPECT_FALSE(logged("[Error]")) << log_text();   // the registers the file leaves out still fail it
}

// Blending only names its six inputs in the raw slots; nothing reaches the pipeline.
TEST_F(TunivoApply, BlendingCopiesItsPathsAndSendsNothing)
{
    static std::vector<std::string> slots;
    apply("blending.1st_luma_path \\a1.y\nblending.1st_chroma_path \\a1.uv\nblending.2nd_luma_path \\a2.y\n"
          "blending.2nd_chroma_path \\a2.uv\nblending.alpha_y_path \\al.y\nblending.alpha_uv_path \\al.uv\n",
          1, [] { tunivo_set_modes(0, 0, TUNIVO_SINGLE_STAGE_BLENDING); },
          [] {
              slots.clear();
              for (int i = 0; i < 6; i++) slots.push_back(tunivo_data.ext_raw_info[i].raw_path);
          });
    EXPECT_EQ(apply_result, 1);
    const char *names[6] = {"\\a1.y", "\\a1.uv", "\\a2.y", "\\a2.uv", "\\al.y", "\\al.uv"};
    ASSERT_EQ(slots.size(), 6u);
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(slots[i].substr(1), std::string(":") + names[i]) << i;
    }
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(img_algo_fake::get().calls.size(), 0u);
}

// Table files land byte for byte; a missing one keeps the table before it, says so, fails the
// apply, and the registers after it are still sent.
TEST_F(TunivoApply, TablesAreReadWholeAndAMissingOneKeepsTheOldTable)
{
    std::string reg(TUNIVO_CC_REG_BYTES, '\0'), three(TUNIVO_CC_3D_BYTES, '\0');
    for (size_t i = 0; i < reg.size(); i++) reg[i] = char(i * 7 + 1);
    for (size_t i = 0; i < three.size(); i++) three[i] = char(i * 13 + 5);
    put("reg.bin", reg);
    put("t3d.bin", three);
    static std::string got_reg, got_3d;
    const std::string cc = "color_correction.reg_path d:\\reg.bin\ncolor_correction.three_d_path d:\\t3d.bin\n";
    apply(cc, 1, [] {
        sensor_img_fake::get().on(TUNIVO_SIMG_CC_SET, [](UW, UW p2) {
            // The request {3-D file, word}.
            const UW *req = reinterpret_cast<const UW *>(uintptr_t(p2));
            EXPECT_EQ(req[0], UW(uintptr_t(tunivo_cc_table(1))));
            EXPECT_EQ(req[1], 0u);
            got_reg.assign(reinterpret_cast<const char *>(tunivo_cc_table(0)), TUNIVO_CC_REG_BYTES);
            got_3d.assign(reinterpret_cast<const char *>(tunivo_cc_table(1)), TUNIVO_CC_3D_BYTES);
            return 0;
        });
    });
    EXPECT_FALSE(logged("[Error]")) << log_text();   // the registers the file leaves out still fail it
    EXPECT_TRUE(got_reg == reg);
    EXPECT_TRUE(got_3d == three);
    EXPECT_TRUE(logged("reg_path d:\\reg.bin"));

    // The 3-D file gone (a second table set loaded first so the old one is known).
    const std::string cc2 = "color_correction.reg_path d:\\reg.bin\ncolor_correction.three_d_path d:\\none.bin\n"
                            "tone_curve.curve_red 1\ntone_curve.curve_green 2\ntone_curve.curve_blue 3\n";
    static bool kept;
    apply(cc2, 1, [] {
        // The previous run's tables are gone with the board: read the good pair first.
        strcpy(tunivo_data.color_correction.three_d_path, "d:\\t3d.bin");
        tunivo_apply(1);
        strcpy(tunivo_data.color_correction.three_d_path, "d:\\none.bin");
        sensor_img_fake::get().on(TUNIVO_SIMG_CC_SET, [](UW, UW) {
            kept = memcmp(tunivo_cc_table(1), got_3d.data(), TUNIVO_CC_3D_BYTES) == 0;
            return 0;
        });
    });
    EXPECT_LT(apply_result, 0);
    EXPECT_TRUE(kept);
    EXPECT_TRUE(logged("[Error] color_correction cc_3d file read or open error!"));
    EXPECT_TRUE(logged("[Error] Ext file open fails! D:\\none.bin"));
    EXPECT_EQ(sent_count(TUNIVO_SIMG_TONE_CURVE), 1u);
}

// Vignette gains: four tables in order; a short file fails and keeps the old gains.
TEST_F(TunivoApply, VignetteGainsReadInFourTablesAndAShortFileFails)
{
    std::string gains(4 * TUNIVO_VIG_TABLE_BYTES, '\0');
    for (size_t i = 0; i < gains.size(); i++) gains[i] = char(i / TUNIVO_VIG_TABLE_BYTES + 0x40 + (i & 3));
    put("vig.bin", gains);
    put("short.bin", gains.substr(0, 3 * TUNIVO_VIG_TABLE_BYTES + 10));
    static std::string seen;
    static int short_rc;
    static bool short_kept;
    apply("vignette_compensation.enable 1\nvignette_compensation.gain_shift 2\nvignette_compensation.gain_path d:\\vig.bin\n", 1,
          [] {
              sensor_img_fake::get().on(TUNIVO_SIMG_VIG_SET, [](UW, UW p2) {
                  const tunivo_vig_set *s = reinterpret_cast<const tunivo_vig_set *>(uintptr_t(p2));
                  seen.clear();
                  for (int i = 0; i < 4; i++) seen.append(reinterpret_cast<const char *>(s->gain[i]), TUNIVO_VIG_TABLE_BYTES);
                  return 0;
              });
          });
    EXPECT_FALSE(logged("[Error]")) << log_text();   // the registers the file leaves out still fail it
    EXPECT_TRUE(seen == gains);
    on_card([] {
        bench_services();
        tunivo_init();
        tunivo_vig_set set{};
        static UB tabs[4][TUNIVO_VIG_TABLE_BYTES];
        memset(tabs, 0x11, sizeof tabs);
        for (int i = 0; i < 4; i++) set.gain[i] = tabs[i];
        char path[64] = "d:\\short.bin";
        short_rc = tunivo_read_vignette(path, &set);
        short_kept = tabs[0][0] == 0x11 && tabs[3][TUNIVO_VIG_TABLE_BYTES - 1] == 0x11;
        char none[64] = "d:\\none.bin";
        EXPECT_EQ(tunivo_read_vignette(none, &set), -1);
        take_log_static();
    });
    EXPECT_EQ(short_rc, -1);
    EXPECT_TRUE(short_kept);
}

// A bad-pixel map larger than the pipeline's buffer is refused; one that fits lands in it.
TEST_F(TunivoApply, BadPixelMapsMustFitThePipelinesBuffer)
{
    const std::string head = "static_bad_pixel_correction.enable 1\nstatic_bad_pixel_correction.pixel_map_width 64\n"
                             "static_bad_pixel_correction.map_path d:\\map.bin\n";
    std::string map(64 * 32, '\0');
    for (size_t i = 0; i < map.size(); i++) map[i] = char(i * 3);
    put("map.bin", map);
    apply(head + "static_bad_pixel_correction.pixel_map_height 32\nstatic_bad_pixel_correction.pixel_map_pitch 64\n", 1);
    EXPECT_FALSE(logged("[Error]")) << log_text();   // the registers the file leaves out still fail it
    EXPECT_EQ(memcmp(g_map, map.data(), map.size()), 0);
    EXPECT_EQ(sent_count(TUNIVO_SIMG_BPC_MAP_SET), 1u);

    memset(g_map, 0x5a, sizeof g_map);
    apply(head + "static_bad_pixel_correction.pixel_map_height 65535\nstatic_bad_pixel_correction.pixel_map_pitch 65535\n", 1);
    EXPECT_EQ(apply_result, -1);
    EXPECT_TRUE(logged("does not fit the pipeline's 4096"));
    EXPECT_EQ(g_map[0], 0x5a);
    EXPECT_EQ(g_map[sizeof g_map - 1], 0x5a);
}

// The internal JPEG quality: 1 to 100 kept, 0 and above 100 become 100 with the message.
TEST_F(TunivoApply, JpegQualityStaysWithinOneToAHundred)
{
    struct row {
        UB set;
        int want;
        bool msg;
    };
    static const row rows[] = {{0, 100, true}, {101, 100, true}, {255, 100, true}, {1, 1, false}, {100, 100, false}};
    for (const row &r : rows) {
        SCOPED_TRACE(int(r.set));
        static row cur;
        static int got;
        cur = r;
        on_card([] {
            bench_services();
            log_printf("%s", run_marker);
            tunivo_set_jpg_quality(cur.set);
            got = tunivo_get_jpg_quality();
            take_log_static();
        });
        EXPECT_EQ(got, r.want);
        EXPECT_EQ(logged("jpg_quality should be within[1:100]"), r.msg);
        EXPECT_TRUE(logged("Set internal jpg quality =" + std::to_string(r.want)));
    }
}

// The pipeline's colour-correction tables the sensor-image fake hands out on read-back.
UB g_cc_reg[TUNIVO_CC_REG_BYTES], g_cc_3d[TUNIVO_CC_3D_BYTES];

class TunivoSave : public TunivoApply {
protected:
    int save_result = 0;
    // Reads the pipeline back in `mode` and saves to `path` (a card directory `dir_name` made first).
    void save(const std::string &path, UW mode, const std::string &dir_name)
    {
        int st = 0;
        if (!dir_name.empty()) cardtest::sh("mmd -i '" + img + "' '::" + dir_name + "' 2>&1", &st);
        static std::string p;
        static UW m;
        static TunivoSave *self;
        p = path, m = mode, self = this;
        for (size_t i = 0; i < sizeof g_cc_reg; i++) g_cc_reg[i] = UB(i * 5 + 3);
        for (size_t i = 0; i < sizeof g_cc_3d; i++) g_cc_3d[i] = UB(i * 11 + 9);
        on_card([] {
            bench_services();
            const auto table = [](UW code, const void *t) {
                sensor_img_fake::get().on(code, [t](UW, UW p2) {
                    const UW a = UW(uintptr_t(t));
                    memcpy(reinterpret_cast<void *>(uintptr_t(p2)), &a, 4);
                    return 0;
                });
            };
            table(TUNIVO_SIMG_CC_REG, g_cc_reg);
            table(TUNIVO_SIMG_CC_ENABLE, g_cc_3d);
            tunivo_init();
            tunivo_set_echo(0);
            log_printf("%s", run_marker);
            tunivo_set_modes(0, 0, 0);
            tunivo_fill_system("", "", nullptr);
            tunivo_read_back(m);
            self->save_result = tunivo_save_tables(UW(uintptr_t(p.c_str())));
            self->take_log();
        });
    }
    static bool has_line(const std::string &text, const std::string &start)
    {
        return text.find("\n" + start) != std::string::npos || text.rfind(start, 0) == 0;
    }
};

// The colour tables land beside the text file, byte for byte, and the text file names them; a
// load of that file reads the same tables back.
TEST_F(TunivoSave, TheColourTablesLieBesideTheFileAndLoadBack)
{
    save("d:\\tune\\a.txt", 1, "tune");
    EXPECT_EQ(save_result, 0) << log_text();
    const std::string reg = get("tune/a_cc_reg.bin"), three = get("tune/a_cc_3d.bin");
    ASSERT_EQ(reg.size(), size_t(TUNIVO_CC_REG_BYTES));
    ASSERT_EQ(three.size(), size_t(TUNIVO_CC_3D_BYTES));
    EXPECT_EQ(memcmp(reg.data(), g_cc_reg, reg.size()), 0);
    EXPECT_EQ(memcmp(three.data(), g_cc_3d, three.size()), 0);
    const std::string text = get("tune/a.txt");
    EXPECT_TRUE(has_line(text, "color_correction.reg_path d:\\tune\\a_cc_reg.bin")) << text.substr(0, 400);
    EXPECT_TRUE(has_line(text, "color_correction.three_d_path d:\\tune\\a_cc_3d.bin"));
    EXPECT_TRUE(logged("reg_path d:\\tune\\a_cc_reg.bin"));

    static bool same;
    put("tune/a.txt", text);
    on_card([] {
        bench_services();
        tunivo_init();
        tunivo_set_echo(0);
        tunivo_load("d:\\tune\\a.txt");
        tunivo_apply(1);
        same = memcmp(tunivo_cc_table(0), g_cc_reg, TUNIVO_CC_REG_BYTES) == 0 &&
               memcmp(tunivo_cc_table(1), g_cc_3d, TUNIVO_CC_3D_BYTES) == 0;
    });
    EXPECT_TRUE(same);
}

// The registers of the other pipeline modes are left out of the file.
TEST_F(TunivoSave, ThePipelineModeChoosesTheSharpeningSet)
{
    save("d:\\m3.txt", 3, "");
    std::string text = get("m3.txt");
    EXPECT_FALSE(has_line(text, "sharpening_fir."));
    EXPECT_TRUE(has_line(text, "high_sharpening_fir."));
    EXPECT_TRUE(has_line(text, "med_sharpening_fir."));
    EXPECT_FALSE(has_line(text, "video_mctf."));
    save("d:\\m1.txt", 1, "");
    text = get("m1.txt");
    EXPECT_TRUE(has_line(text, "sharpening_fir."));
    EXPECT_FALSE(has_line(text, "high_sharpening_fir."));
    EXPECT_FALSE(has_line(text, "med_sharpening_fir."));
    EXPECT_FALSE(has_line(text, "high_iso_chroma_filt."));
    EXPECT_FALSE(has_line(text, "internal."));
}

// A "." in a directory name does not move the tables: only the file name's extension is cut.
TEST_F(TunivoSave, ADottedDirectoryKeepsTheTablesBesideTheFile)
{
    save("d:\\t.d\\a.txt", 1, "t.d");
    EXPECT_EQ(save_result, 0) << log_text();
    EXPECT_EQ(get("t.d/a_cc_reg.bin").size(), size_t(TUNIVO_CC_REG_BYTES));
    EXPECT_TRUE(has_line(get("t.d/a.txt"), "color_correction.reg_path d:\\t.d\\a_cc_reg.bin"));
}

// A table that cannot be written is not named by the text file, which is still written; the
// save fails.
TEST_F(TunivoSave, AnUnwritableTableIsNotNamed)
{
    int st = 0;
    cardtest::sh("mmd -i '" + img + "' '::w' '::w/a_cc_reg.bin' 2>&1", &st);
    ASSERT_EQ(st, 0);
    save("d:\\w\\a.txt", 1, "");
    EXPECT_EQ(save_result, -1);
    const std::string text = get("w/a.txt");
    EXPECT_TRUE(has_line(text, "color_correction.three_d_path d:\\w\\a_cc_3d.bin"));
    EXPECT_FALSE(text.find("a_cc_reg.bin") != std::string::npos);
    EXPECT_TRUE(logged("[Error] Ext file open fails!"));
}

// The table name replaces the file name's extension; a name that would not fit is refused.
TEST_F(TunivoSave, TheFileNamesExtensionIsReplaced)
{
    struct row {
        const char *path, *suffix, *ext, *want;
        int rc;
    };
    static const row rows[] = {
        {"d:\\tune\\a.txt", "_cc_reg", ".bin", "d:\\tune\\a_cc_reg.bin", 0},
        {"d:\\t.d\\a.txt", "_cc_reg", ".bin", "d:\\t.d\\a_cc_reg.bin", 0},
        {"d:\\t.d\\a", "_ext_cfg", ".txt", "d:\\t.d\\a_ext_cfg.txt", 0},
        {"d:\\a.b.txt", "_0", ".RAW", "d:\\a.b_0.RAW", 0},
        {"d:\\aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.txt", "_vignette_gain", ".bin", "", -1},
    };
    static std::vector<std::pair<int, std::string>> got;
    got.clear();
    on_card([] {   // the refusal's message needs the log
        bench_services();
        for (const row &r : rows) {
            char dest[64] = "x";
            const int rc = tunivo_table_path(r.path, dest, r.suffix, r.ext);
            got.push_back({rc, dest});
        }
    });
    ASSERT_EQ(got.size(), std::size(rows));
    for (size_t i = 0; i < got.size(); i++) {
        EXPECT_EQ(got[i].first, rows[i].rc) << rows[i].path;
        EXPECT_EQ(got[i].second, rows[i].want) << rows[i].path;
    }
}

}  // namespace

namespace {

using rec_fake = testsupport::mw_fake<MW_ROLE_RECORDER>;
constexpr UW APP_RCMD_1085 = 0xba001085u;   // the recorder's still from memory

// The still request as the recorder receives it.
struct still_req {
    UB dual_pitch, bayer, resolution, algo;
    UW load_raw, get_user_mode, buffer_size;
    UH input_pitch, second_pitch, raw_height, raw_width, main_height, main_width, variant, pad;
    UW pic_cnt;
    UB rest[36];
};
static_assert(sizeof(still_req) == 72);

class TunivoStill : public TunivoApply {
protected:
    int rc = 0;
    still_req req{};
    int requests = 0;
    std::string buffer;   // what the load callback wrote
    int load_rc = 0;
    // Loads `file` as t.txt, sets the process flag and user mode, and runs the still.
    void still(const std::string &file, int process, UW buf_bytes = 0)
    {
        put("t.txt", file);
        static TunivoStill *self;
        static int proc;
        static UW bytes;
        self = this, proc = process, bytes = buf_bytes;
        requests = 0;
        on_card([] {
            bench_services();
            rec_fake::get().install();
            rec_fake::get().on(APP_RCMD_1085, [](UW p1, UW) {
                memcpy(&self->req, reinterpret_cast<void *>(uintptr_t(p1)), sizeof self->req);
                self->requests++;
                if (bytes) {
                    static std::vector<UB> buf;
                    buf.assign(bytes, 0xee);
                    self->load_rc = reinterpret_cast<int (*)(UW)>(uintptr_t(self->req.load_raw))(UW(uintptr_t(buf.data())));
                    self->buffer.assign(buf.begin(), buf.end());
                }
                return 0;
            });
            tunivo_init();
            tunivo_set_echo(0);
            EXPECT_EQ(tunivo_load("d:\\t.txt"), 0);
            tunivo_set_modes(2, proc, -1);
            sensor_img_fake::get().calls.clear();
            log_printf("%s", run_marker);
            self->rc = tunivo_process_still();
            self->take_log();
        });
    }
};

std::string raw_bytes(size_t n, int seed)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i++) s[i] = char(i * 31 + seed);
    return s;
}

const std::string k_still = "system.tuning_mode IMG_MODE_LOW_ISO_STILL\nsystem.raw_path d:\\a.raw\n"
                            "system.main_width 1920\nsystem.main_height 1080\n";

// A 3000-byte pitch takes 3008 in the buffer, 1081 lines count 1088, and the callback lays the
// file's lines at that pitch.
TEST_F(TunivoStill, TheRequestsSizesAndTheLoadedLinesFollowTheAlignedPitch)
{
    const std::string raw = raw_bytes(3000 * 5, 7);
    put("a.raw", raw);
    still(k_still + "system.raw_width 1500\nsystem.raw_height 1081\nsystem.raw_pitch 3000\n", 1);
    EXPECT_EQ(rc, 0) << log_text();
    ASSERT_EQ(requests, 1);
    EXPECT_EQ(req.input_pitch, 3008);
    EXPECT_EQ(req.buffer_size, 3008u * 1088u);
    EXPECT_EQ(req.pic_cnt, 1u);
    EXPECT_EQ(req.raw_width, 1500);
    EXPECT_EQ(req.main_height, 1080);
    EXPECT_EQ(req.algo, 2);   // the low-ISO still's algorithm

    still(k_still + "system.raw_width 1500\nsystem.raw_height 5\nsystem.raw_pitch 3000\n", 1, 3008 * 5);
    EXPECT_EQ(load_rc, 0);
    ASSERT_EQ(buffer.size(), 3008u * 5u);
    for (int y = 0; y < 5; y++) {
        EXPECT_EQ(buffer.substr(size_t(y) * 3008, 3000), raw.substr(size_t(y) * 3000, 3000)) << y;
        EXPECT_EQ(buffer.substr(size_t(y) * 3008 + 3000, 8), std::string(8, char(0xee))) << y;
    }
}

// MULTI_SHOT_MA_HDR loads its pictures from the last to the first, each at its place.
TEST_F(TunivoStill, MaHdrLoadsFromTheLastPictureToTheFirst)
{
    std::string ext;
    for (int i = 0; i < 4; i++) {
        put("p" + std::to_string(i) + ".raw", raw_bytes(64 * 2, i));
        ext += "raw_info[" + std::to_string(i) + "].raw_path d:\\p" + std::to_string(i) + ".raw\n";
    }
    put("e.txt", ext);
    still(k_still + "system.tuning_mode_ext MULTI_SHOT_MA_HDR\nsystem.extended_cfg_path d:\\e.txt\nsystem.input_pic_cnt 4\n"
                    "system.raw_width 32\nsystem.raw_height 2\nsystem.raw_pitch 64\n",
          1, 64 * 2 * 4 + 4096);
    EXPECT_EQ(rc, 0) << log_text();
    EXPECT_EQ(load_rc, 0);
    EXPECT_EQ(req.pic_cnt, 4u);
    // Loaded last first, back to back: picture 3 at the start of the buffer.
    for (int i = 0; i < 4; i++) EXPECT_EQ(buffer.substr(size_t(3 - i) * 128, 128), raw_bytes(128, i)) << i;
    expect_in_order({"_raw_src_load[3] D:\\p3.raw", "_raw_src_load[2]", "_raw_src_load[1]", "_raw_src_load[0]"});
}

// The modes' cases, and hostile counts and sizes refused before anything is requested.
TEST_F(TunivoStill, ModesAndHostileSizes)
{
    put("a.raw", raw_bytes(64, 1));
    const std::string small = "system.raw_width 32\nsystem.raw_height 2\nsystem.raw_pitch 64\n";
    still(k_still + small + "system.tuning_mode_ext NO_SUCH_MODE\nsystem.input_pic_cnt 5\n", 1);
    EXPECT_TRUE(logged("Force input_pic_cnt == 1."));
    EXPECT_EQ(req.pic_cnt, 1u);

    still("system.tuning_mode IMG_MODE_PREVIEW\nsystem.raw_path d:\\a.raw\n" + small, 1);
    EXPECT_TRUE(logged(" tuning mode IMG_MODE_LOW_ISO_STILL"));
    EXPECT_EQ(rc, 0);

    still(k_still + small, 0);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(requests, 0);
    EXPECT_GE(sensor_img_fake::get().count(TUNIVO_SIMG_INTERNAL), 3u);

    struct row {
        const char *what, *lines, *msg;
    };
    const row rows[] = {
        {"eleven pictures", "system.tuning_mode_ext MULTI_SHOT_HDR\nsystem.input_pic_cnt 11\n", "above the 10 raw pictures"},
        {"RSVD1 without its pictures", "system.tuning_mode_ext RSVD1\nsystem.input_pic_cnt 2\n", "Multi shot raw file"},
        {"missing picture", "system.tuning_mode_ext MULTI_SHOT_MF_HISO\nsystem.input_pic_cnt 2\n", "Multi shot raw file 0"},
        {"no size", "system.raw_width 0\n", "no RAW data size information"},
    };
    put("e0.txt", "raw_info[0].raw_path d:\\none.raw\n");
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        still(k_still + small + "system.extended_cfg_path d:\\e0.txt\n" + r.lines, 1);
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(requests, 0);
        EXPECT_TRUE(logged(r.msg)) << log_text();
    }
    // Pictures present, sizes whose buffer overflows 32 bits.
    put("b.raw", raw_bytes(64, 2));
    put("e.txt", "raw_info[0].raw_path d:\\a.raw\nraw_info[1].raw_path d:\\b.raw\n");
    still(k_still + "system.tuning_mode_ext MULTI_SHOT_HDR\nsystem.extended_cfg_path d:\\e.txt\nsystem.input_pic_cnt 2\n"
                    "system.raw_width 32000\nsystem.raw_height 65535\nsystem.raw_pitch 65535\n",
          1);
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(requests, 0);
    EXPECT_TRUE(logged("too large")) << log_text();
}

// Without frame information the pitch follows the capture width: 1920 gives 3840.
TEST_F(TunivoStill, FillSystemTakesThePitchFromTheCaptureWidth)
{
    static tunivo_system sys;
    on_card([] {
        bench_services();
        sensor_img_fake::get().on(TUNIVO_SIMG_SENSOR_STATUS, [](UW, UW p2) {
            UB *d = reinterpret_cast<UB *>(uintptr_t(p2));
            const UH sizes[4] = {1280, 720, 1920, 1080};
            d[3] = 2;
            memcpy(d + 4, sizes, sizeof sizes);
            return 0;
        });
        tunivo_init();
        tunivo_set_modes(1, 0, 0);
        tunivo_fill_system("d:\\r.raw", "d:\\t.txt", nullptr);
        tunivo_get_system(&sys);
    });
    EXPECT_EQ(sys.raw_width, 1920);
    EXPECT_EQ(sys.raw_pitch, 3840);
    EXPECT_EQ(sys.compressed_raw, 0);
    EXPECT_EQ(sys.raw_bayer, 2);
    EXPECT_EQ(sys.raw_resolution, 14);
    EXPECT_STREQ(sys.tuning_mode, "IMG_MODE_STILL");
    EXPECT_STREQ(sys.chip_rev, "ZQ4");
}

}  // namespace

#include <random>

#include "../tuner/tunivo_internal.h"

namespace {

// A fixed run of random system registers: each still either is refused or asks for a buffer that
// the load callback then fills without writing outside it (the sanitizers judge).
TEST_F(TunivoStill, RandomSystemRegistersStayInsideTheBuffer)
{
    put("a.raw", raw_bytes(8192, 3));
    std::string ext;
    for (int i = 0; i < 10; i++) ext += "raw_info[" + std::to_string(i) + "].raw_path d:\\a.raw\n";
    put("e.txt", ext);
    put("t.txt", k_still + "system.raw_width 32\nsystem.raw_height 2\nsystem.raw_pitch 64\n");
    static int refused, loaded;
    refused = loaded = 0;
    on_card([] {
        bench_services();
        rec_fake::get().install();
        rec_fake::get().on(APP_RCMD_1085, [](UW p1, UW) {
            still_req r;
            memcpy(&r, reinterpret_cast<void *>(uintptr_t(p1)), sizeof r);
            if (r.buffer_size > (8u << 20)) return 0;   // not allocated here; the sizes were checked
            // Room for every picture the callback writes, also without the sanitizers.
            const tunivo_system &s = tunivo_context.system;
            const unsigned long long pics = s.input_pic_cnt <= 1 ? 1 : s.input_pic_cnt > 10 ? 10 : s.input_pic_cnt;
            EXPECT_GE((unsigned long long)r.buffer_size, pics * ((s.raw_pitch + 31u) & ~31u) * s.raw_height)
                << s.tuning_mode_ext << " " << s.input_pic_cnt;
            std::vector<UB> buf(r.buffer_size ? r.buffer_size : 1);
            reinterpret_cast<int (*)(UW)>(uintptr_t(r.load_raw))(UW(uintptr_t(buf.data())));
            loaded++;
            return 0;
        });
        tunivo_init();
        tunivo_set_echo(0);
        ASSERT_EQ(tunivo_load("d:\\t.txt"), 0);
        for (int i = 0; i < 10; i++) strcpy(tunivo_data.ext_raw_info[i].raw_path, "d:\\a.raw");
        std::mt19937 rng(146);
        const auto pick = [&](std::initializer_list<UH> v) { return *(v.begin() + rng() % v.size()); };
        for (int n = 0; n < 150; n++) {
            tunivo_system &s = tunivo_context.system;
            strcpy(s.raw_path, "d:\\a.raw");
            strcpy(s.tuning_mode_ext, tunivo_tuning_mode_names[rng() % TUNIVO_TUNING_MODES]);
            strcpy(s.tuning_mode, tunivo_user_mode_names[rng() % TUNIVO_USER_MODES]);
            s.raw_width = pick({0, 1, 31, 32, 1920, 4000, 65535});
            s.raw_height = pick({0, 1, 15, 17, 1081, 4000, 65535});
            s.raw_pitch = pick({0, 1, 33, 3000, 3840, 8000, 65535});
            s.main_width = pick({0, 1, 25, 1920, 65535});
            s.main_height = pick({0, 1, 25, 1080, 65535});
            s.input_pic_cnt = pick({0, 1, 2, 6, 10, 11, 65535});
            s.need_stat = UH(rng() % 2);
            s.en_r2r_batch = UB(rng() % 2), s.en_r2r_resample = UB(rng() % 2);
            tunivo_set_modes(int(rng() % 6), 1, -1);
            if (tunivo_process_still() < 0) refused++;
        }
    });
    EXPECT_GT(refused, 0);
    EXPECT_GT(loaded, 0);
}

}  // namespace

namespace {

// RSVD1 sizes its buffer for two pictures plus a work area: with more pictures the buffer still
// holds every one the callback loads.
TEST_F(TunivoStill, Rsvd1BufferHoldsEveryPicture)
{
    put("a.raw", raw_bytes(64 * 16, 4));
    std::string ext;
    for (int i = 0; i < 6; i++) ext += "raw_info[" + std::to_string(i) + "].raw_path d:\\a.raw\n";
    put("e.txt", ext);
    still("system.tuning_mode IMG_MODE_LOW_ISO_STILL\nsystem.raw_path d:\\a.raw\nsystem.main_width 1\nsystem.main_height 1\n"
          "system.tuning_mode_ext RSVD1\nsystem.extended_cfg_path d:\\e.txt\nsystem.input_pic_cnt 6\n"
          "system.raw_width 320\nsystem.raw_height 160\nsystem.raw_pitch 640\n",
          1);
    EXPECT_EQ(rc, 0) << log_text();
    EXPECT_GE(req.buffer_size, 6u * 640u * 160u);
}

}  // namespace
