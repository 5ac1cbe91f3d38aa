// The DSP model's image stage driven by the driver: a handed-over batch runs to its closing
// marker, the gains reach the picture, and the 3A statistics entries follow the scene.
#include <fstream>

#include "dsp/aaa_stat.h"
#include "dsp/iav_imgproc.h"
#include "dsp/idsp_batch.h"
#include "dsp/idsp_cmds.h"
#include "dsp/idsp_theme.h"
#include "dsp/iav_msg.h"
#include "dsp/iav_status.h"
#include "dsp/iavobj.h"
#include "soc/actions.h"
#include "soc/bus.h"
#include "testsupport/temp_dir.h"
#include "zq4/byteorder.h"
#include "zq4/dsp_bits.h"
#include "vdsp_fixture.h"

using namespace dsptest;

namespace {

constexpr UW W = 320, H = 240;

class IdspModel : public Vdsp {
protected:
    // ENCODE with the video input on, past the switch (commands posted before the first frame
    // after it would not reach the DSP), pictures of W x H unless `keep_format`.
    void encoding(bool keep_format = false)
    {
        if (!keep_format) soc::dsp_vin_set_format({W, H, 30});
        boot();
        ASSERT_TRUE(to_encode());
        soc::bus_write(VIN_S_CONTROL, VIN_S_CONTROL_ENABLE, 4, nullptr);
        ASSERT_EQ(iav_wait_vcap(1, 1000), 0);
    }
};

// A raw I420 clip of two frames of one grey level.
std::string grey_clip(const char *name, UB y)
{
    // A folder of this process's own: ctest runs the tests of this file side by side, and each
    // writes and removes clips of the same names.
    static testsupport::temp_dir dir("idsp_model_");
    const std::string path = dir / name;
    std::ofstream f(path, std::ios::binary);
    std::vector<char> frame(W * H * 3 / 2, char(128));
    std::fill(frame.begin(), frame.begin() + W * H, char(y));
    for (int i = 0; i < 2; i++) f.write(frame.data(), std::streamsize(frame.size()));
    return path;
}

// The mean of plane bytes [from, to) of the model's latest picture.
double mean(UW from, UW to)
{
    const std::vector<uint8_t> &p = soc::dsp_vin_picture(~0ull);
    double s = 0;
    for (UW i = from; i < to; i++) s += p[i];
    return s / (to - from);
}

TEST_F(IdspModel, AHandedOverBatchRunsToItsMarkerAndItsGainsReachThePicture)
{
    static std::vector<UW> codes;
    static double v_before, v_after;
    static size_t errors_ok, errors_bad;
    codes.clear();
    go([this] {
        ASSERT_NO_FATAL_FAILURE(encoding());
        v_before = mean(W * H + W * H / 4, W * H * 3 / 2);
        soc::dsp_model_trace_clear();
        soc::dsp_model_errors_clear();
        // Red twice as strong, in the group of theme 1, stage 0, closed and handed over.
        UB gains[24] = {};
        put32(gains, 2 * DSP_RGB_GAIN_ONE);
        put32(gains + 4, DSP_RGB_GAIN_ONE);
        put32(gains + 8, DSP_RGB_GAIN_ONE);
        put32(gains + 12, DSP_RGB_GAIN_ONE);
        gains[21] = 1;
        ASSERT_EQ(dsp_rgb_gain_adjustment(gains), 0);
        UB rec[IDSP_PROC_REC_SIZE];
        idsp_proc_rec_fill(rec, 0, 0, 0, 0, IDSP_BATCH_ADDR(1, 0, 0));
        ASSERT_EQ(dsp_process_idsp_batch(rec), 0);
        const UW buf = idsp_batch_area_get()->theme_grp[0][0].buf;
        idsp_proc_rec_fill(rec, 0, buf, IDSP_GRP_SIZE, 0, IDSP_BATCH_ADDR(0, 0, 0));
        ASSERT_EQ(dsp_process_idsp_batch(rec), 0);
        ASSERT_EQ(iav_wait_vcap(3, 1000), 0);
        for (const soc::dsp_trace_entry &t : soc::dsp_model_trace())
            if ((t.code & 0xff000) >= 0x90000) codes.push_back(t.code);
        v_after = mean(W * H + W * H / 4, W * H * 3 / 2);
        errors_ok = soc::dsp_model_errors().size();
        // A batch without its closing marker is the DSP's error.
        ASSERT_EQ(dsp_flush_idsp_batch(2, 0, 0), 0);
        const dsp_cmd one = cmd(0x92001);
        ASSERT_EQ(idsp_batch_grp_write(2, 0, 0, &one), 0);
        idsp_proc_rec_fill(rec, 0, idsp_batch_area_get()->theme_grp[1][0].buf, IDSP_GRP_SIZE, 0, 0);
        ASSERT_EQ(dsp_process_idsp_batch(rec), 0);
        ASSERT_EQ(iav_wait_vcap(3, 1000), 0);
        errors_bad = soc::dsp_model_errors().size();
        soc::dsp_vin_set_format({});
    });
    const std::vector<UW> want = {0x96004, 0x92005, 0x96004};
    EXPECT_EQ(codes, want);
    EXPECT_GT(v_after, v_before + 20);   // V (red difference) up with the red gain
    EXPECT_EQ(errors_ok, 0u);
    EXPECT_EQ(errors_bad, 1u);
}

// The luma mean of AE tile (0, 0) of the last CFA entry and the mean of the RGB entry's luma
// histogram bank, after a few frames of `clip`.
struct seen {
    UW cfa_ae = 0;
    double hist_mean = 0;
    UW msg_cfa = 0;
};

// (An empty clip: the input's own scene as it is.)
seen statistics_of(const std::string &clip, UB *cfa_fifo, UB *rgb_fifo)
{
    if (!clip.empty()) {
        EXPECT_EQ(soc::dsp_vin_set_file(clip), "");
    }
    EXPECT_EQ(iav_wait_vcap(3, 1000), 0);
    seen s;
    // The entry just written is named in the newest message.
    const UB *m = newest_msg();
    s.msg_cfa = dsp_rd32(m + EM_AAA_FIFO_NEXT);
    const UB *cfa = reinterpret_cast<const UB *>(uintptr_t(dsp_arm_addr(s.msg_cfa)));
    const UB *rgb = reinterpret_cast<const UB *>(uintptr_t(dsp_arm_addr(dsp_rd32(m + EM_RGB_FIFO_NEXT))));
    EXPECT_TRUE(cfa >= cfa_fifo && cfa < cfa_fifo + 4 * DSP_AAA_CFA_ENTRY);
    EXPECT_TRUE(rgb >= rgb_fifo && rgb < rgb_fifo + 4 * DSP_AAA_RGB_ENTRY);
    const UW awb_tiles = rd_le16(cfa + DSP_AAA_HDR_AWB_COLS) * rd_le16(cfa + DSP_AAA_HDR_AWB_ROWS);
    // AE tile 0: its shifted luma sum over the pixels inside the limits, as the 3A reads it.
    const UB *ae0 = cfa + DSP_AAA_TILES + 10 * awb_tiles;
    const UW pixels = rd_le16(cfa + DSP_AAA_HDR_AE_TILE_W) * rd_le16(cfa + DSP_AAA_HDR_AE_TILE_H);
    const UW excluded = rd_le16(ae0 + 2) + rd_le16(ae0 + 4);
    s.cfa_ae = pixels > excluded ? UW((uint64_t(rd_le16(ae0)) << rd_le16(cfa + DSP_AAA_HDR_CFA_AE_SHIFT)) / (pixels - excluded)) : 0;
    const UW af_tiles = UW(rgb[56]) * rgb[58], ae_tiles = UW(rgb[52]) * rgb[54];
    const UB *hist = rgb + DSP_AAA_TILES + 6 * af_tiles + 2 * ae_tiles + DSP_AAA_HIST_Y * DSP_AAA_HIST_BANK;
    double n = 0, sum = 0;
    for (UW b = 0; b < 64; b++) {
        n += dsp_rd32(hist + 4 * b);
        sum += double(dsp_rd32(hist + 4 * b)) * (4 * b + 2);
    }
    s.hist_mean = n ? sum / n : 0;
    return s;
}

// Statistics on into FIFOs of four entries each, grids inside the 320 x 240 picture (the AE
// pixels counted up to `ae_max`).
void statistics_on(UB *cfa, UB *rgb, UW ae_max = 16300, UW ae_tile_w = 80, UW ae_tile_h = 60)
{
    UB req[AAA_STAT_REQ_SIZE] = {};
    put32(req + 4, addr(rgb));
    put32(req + 8, addr(rgb) + 4 * DSP_AAA_RGB_ENTRY - 1);   // limits: the last byte
    put32(req + 12, addr(cfa));
    put32(req + 16, addr(cfa) + 4 * DSP_AAA_CFA_ENTRY - 1);
    const UW awb[10] = {8, 8, 0, 0, 40, 30, 40, 30, 100, 16300}, ae[8] = {4, 4, 0, 0, ae_tile_w, ae_tile_h, 100, ae_max},
             af[8] = {4, 4, 0, 0, 80, 60, 80, 60};
    for (UW k = 0; k < 10; k++) put16(req + 20 + 2 * k, awb[k]);
    for (UW k = 0; k < 8; k++) put16(req + 40 + 2 * k, ae[k]);
    for (UW k = 0; k < 8; k++) put16(req + 56 + 2 * k, af[k]);
    const UB on = 1;
    ASSERT_EQ(dsp_aaa_statistics_setup(req, &on, 1), 0);
}

TEST_F(IdspModel, TheStatisticsEntriesFollowTheSceneBrightness)
{
    static seen dark, bright;
    go([this] {
        soc::dsp_vin_set_format({W, H, 30});
        const std::string dark_clip = grey_clip("dark.yuv", 40), bright_clip = grey_clip("bright.yuv", 200);
        ASSERT_NO_FATAL_FAILURE(encoding(true));
        UB *cfa = dram(4 * DSP_AAA_CFA_ENTRY), *rgb = dram(4 * DSP_AAA_RGB_ENTRY);
        statistics_on(cfa, rgb);
        dark = statistics_of(dark_clip, cfa, rgb);
        bright = statistics_of(bright_clip, cfa, rgb);
        EXPECT_EQ(soc::dsp_vin_set_file(""), "");
        std::remove(dark_clip.c_str());
        std::remove(bright_clip.c_str());
        soc::dsp_vin_set_format({});
    });
    EXPECT_NE(dark.msg_cfa, 0u);
    EXPECT_EQ(dark.cfa_ae, 40u * 64);
    EXPECT_EQ(bright.cfa_ae, 200u * 64);
    EXPECT_NEAR(dark.hist_mean, 42, 1);
    EXPECT_NEAR(bright.hist_mean, 202, 1);
}

// The CFA entry measures the samples as the sensor delivers them, its black pedestal with them:
// a pedestal of 64 twelve-bit steps lifts the AE tiles' luma by 256 and the CFA luma histogram
// by one bin of 256.
TEST_F(IdspModel, TheCfaStatisticsCarryTheSensorsBlackPedestal)
{
    static seen plain, lifted, odd;
    static UW bin_plain, bin_lifted;
    static std::string act;
    go([this] {
        soc::dsp_vin_set_format({W, H, 30});
        const std::string clip = grey_clip("grey.yuv", 40);
        ASSERT_NO_FATAL_FAILURE(encoding(true));
        UB *cfa = dram(4 * DSP_AAA_CFA_ENTRY), *rgb = dram(4 * DSP_AAA_RGB_ENTRY);
        statistics_on(cfa, rgb);
        // The fullest bin of the CFA entry's luma histogram.
        auto fullest = [](const seen &s) {
            const UB *e = reinterpret_cast<const UB *>(uintptr_t(dsp_arm_addr(s.msg_cfa)));
            const UW awb = rd_le16(e + DSP_AAA_HDR_AWB_COLS) * rd_le16(e + DSP_AAA_HDR_AWB_ROWS), ae = UW(e[52]) * e[54],
                     af = UW(e[56]) * e[58];
            const UB *h = e + DSP_AAA_TILES + 10 * awb + 6 * ae + 6 * af + DSP_AAA_HIST_Y * DSP_AAA_HIST_BANK;
            UW best = 0;
            for (UW b = 1; b < 64; b++)
                if (dsp_rd32(h + 4 * b) > dsp_rd32(h + 4 * best)) best = b;
            return best;
        };
        plain = statistics_of(clip, cfa, rgb);
        bin_plain = fullest(plain);
        std::string out;
        act = soc::action_run("sensor pedestal 64", out);
        lifted = statistics_of(clip, cfa, rgb);
        bin_lifted = fullest(lifted);
        statistics_on(cfa, rgb, 16300, 79, 59);
        odd = statistics_of(clip, cfa, rgb);
        soc::action_run("sensor pedestal 0", out);
        EXPECT_EQ(soc::dsp_vin_set_file(""), "");
        std::remove(clip.c_str());
        soc::dsp_vin_set_format({});
    });
    EXPECT_EQ(act, "");
    EXPECT_EQ(plain.cfa_ae, 40u * 64);
    EXPECT_EQ(lifted.cfa_ae, 40u * 64 + 256);
    // Tiles of a size the sampling step does not divide (79 x 59 at step 2) sum over their own
    // pixels: the same mean (within the shift's rounding).
    EXPECT_NEAR(double(odd.cfa_ae), 40 * 64 + 256, 1);
    EXPECT_EQ(bin_plain, 10u);
    EXPECT_EQ(bin_lifted, 11u);
}

// The IDSP layer sends the statistics set-up again with each black-level and white-balance
// re-send: the same grids keep measuring the same scene alike, new pixel limits over the same
// scene through the same stage are measured afresh.
TEST_F(IdspModel, TheSameStatisticsSetUpAgainKeepsTheEntriesAndNewLimitsMeasureAfresh)
{
    static seen first, again, limited;
    static std::string act;
    go([this] {
        // A still scene (a clip's frames are never the same scene twice).
        std::string out;
        act = soc::action_run("scene chart grey", out) + soc::action_run("scene motion off", out);
        ASSERT_NO_FATAL_FAILURE(encoding());
        UB *cfa = dram(4 * DSP_AAA_CFA_ENTRY), *rgb = dram(4 * DSP_AAA_RGB_ENTRY);
        statistics_on(cfa, rgb);
        first = statistics_of("", cfa, rgb);
        statistics_on(cfa, rgb);
        again = statistics_of("", cfa, rgb);
        // Every pixel above an AE limit of one level: none counted.
        statistics_on(cfa, rgb, 64);
        limited = statistics_of("", cfa, rgb);
        soc::dsp_vin_set_format({});
    });
    EXPECT_EQ(act, "");
    EXPECT_GT(first.cfa_ae, 10u * 64);
    EXPECT_EQ(again.cfa_ae, first.cfa_ae);
    EXPECT_EQ(again.hist_mean, first.hist_mean);
    EXPECT_EQ(limited.cfa_ae, 0u);
}

// Statistics running in ENCODE, then the switch to DECODE: the decode messages carry the
// decoder's clock and latest PTS where the encode message has the statistics FIFO words, so the
// latest PTS the driver reads stays the decoder's (0, nothing decoded) instead of the FIFO's size.
TEST_F(IdspModel, AfterTheSwitchToDecodeTheMessagesCarryNoStatisticsWords)
{
    static UW enc_size, dec_latest;
    static int latest;
    go([this] {
        ASSERT_NO_FATAL_FAILURE(encoding());
        UB *cfa = dram(4 * DSP_AAA_CFA_ENTRY), *rgb = dram(4 * DSP_AAA_RGB_ENTRY);
        statistics_on(cfa, rgb);
        ASSERT_EQ(iav_wait_vcap(3, 1000), 0);
        enc_size = dsp_rd32(newest_msg() + EM_AAA_FIFO_SIZE);
        ASSERT_GE(switch_mode(DSP_OP_DECODE, DSP_MODE_DECODE), 0);
        dly_tsk(200);
        ASSERT_EQ(get_dsp_operation_mode(), DSP_MODE_DECODE);
        const UB *m = newest_msg();
        dec_latest = dsp_rd32(m + DM_LATEST_PTS);
        latest = get_decode_latest_pts();
    });
    EXPECT_NE(enc_size, 0u);   // what a stale word would make the latest PTS
    EXPECT_EQ(dec_latest, 0u);
    EXPECT_EQ(latest, 0);
}

}  // namespace

namespace {

TEST_F(IdspModel, TheMatrixReachesThePictureAndCorruptStatisticsAreRefusedByTheGathering)
{
    static double u_mean, v_mean;
    static int gathered;
    static bool zeroed;
    static std::string log;
    go([this] {
        ASSERT_NO_FATAL_FAILURE(encoding());
        // Luma only: both chroma rows 0, U and V at their offsets around 128.
        UB m[31] = {};
        put16(m + 4, 306);
        put16(m + 6, 601);
        put16(m + 8, 117);
        put16(m + 24, 138);   // u_offset
        put16(m + 26, 108);   // v_offset
        ASSERT_EQ(set_rgb_to_yuv_params(m), 0);
        UB *cfa = dram(4 * DSP_AAA_CFA_ENTRY), *rgb = dram(4 * DSP_AAA_RGB_ENTRY);
        statistics_on(cfa, rgb);
        soc::dsp_model_faults().corrupt_stats = true;
        ASSERT_EQ(iav_wait_vcap(2, 1000), 0);
        u_mean = mean(W * H, W * H + W * H / 4);
        v_mean = mean(W * H + W * H / 4, W * H * 3 / 2);
        const UB *msg = newest_msg();
        static UB rgb_out[AAA_RGB_SIZE], cfa_out[AAA_CFA_SIZE];
        std::memset(cfa_out, 0xee, sizeof cfa_out);
        aaa_gather_in in{};
        in.rgb = dsp_arm_addr(dsp_rd32(msg + EM_RGB_FIFO_NEXT));
        in.cfa = dsp_arm_addr(dsp_rd32(msg + EM_AAA_FIFO_NEXT));
        in.rgb_base = addr(rgb);
        in.rgb_limit = addr(rgb) + 4 * DSP_AAA_RGB_ENTRY;
        in.cfa_base = addr(cfa);
        in.cfa_limit = addr(cfa) + 4 * DSP_AAA_CFA_ENTRY;
        in.mode = 1;
        in.still = 1;   // the headers from the entries themselves
        gathered = aaa_stat_gather(&in, rgb_out, cfa_out);
        log = log_tail(4);
        zeroed = cfa_out[48] == 0 && cfa_out[130] == 0;
        soc::dsp_model_faults().corrupt_stats = false;
        soc::dsp_vin_set_format({});
    });
    EXPECT_NEAR(u_mean, 138, 0.01);
    EXPECT_NEAR(v_mean, 108, 0.01);
    EXPECT_EQ(gathered, 0);
    EXPECT_TRUE(zeroed);
    EXPECT_NE(log.find("CFA slice number error(3x2=6)!!"), std::string::npos);
}

}  // namespace

namespace {

TEST_F(IdspModel, ASettingOfNoThemeWaitsForTheFrameAndOnlyItsLatestValueReachesTheDsp)
{
    static std::vector<UW> words;
    static UW pending_before;
    words.clear();
    go([this] {
        ASSERT_NO_FATAL_FAILURE(encoding(true));
        soc::dsp_model_trace_clear();
        UB le[19] = {};
        le[1] = 1;   // enable
        le[2] = 5;   // radius 5, then 9
        ASSERT_EQ(set_local_exposure(le), 0);
        le[2] = 9;
        ASSERT_EQ(set_local_exposure(le), 0);
        pending_before = idsp_theme_pending(0, 0, 0);
        ASSERT_EQ(iav_wait_vcap(3, 1000), 0);
        for (const soc::dsp_trace_entry &t : soc::dsp_model_trace())
            if (t.code == 0x92008) words.push_back(t.words[0]);
    });
    EXPECT_EQ(pending_before, 0x20u);
    ASSERT_EQ(words.size(), 1u);
    EXPECT_EQ(words[0] >> 16, 9u);   // radius, bytes 6-7
}

}  // namespace

namespace {

// The grids of statistics_on() over two IAV objects of four entries each, set through the API.
void statistics_through_the_api(UW *rgb_obj, UW *cfa_obj)
{
    *rgb_obj = UW(iavobj_create(4 * AAA_RGB_SIZE, 4 * BITS_INFO_SIZE));
    *cfa_obj = UW(iavobj_create(4 * AAA_CFA_SIZE, 4 * BITS_INFO_SIZE));
    ASSERT_GT(*rgb_obj, 0u);
    ASSERT_GT(*cfa_obj, 0u);
    UB awb[32] = {}, ae[24] = {}, af[24] = {};
    const UW awb_grid[8] = {8, 8, 0, 0, 40, 30, 40, 30}, ae_grid[8] = {4, 4, 0, 0, 80, 60, 100, 16300},
             af_grid[8] = {4, 4, 0, 0, 80, 60, 80, 60};
    for (UW k = 0; k < 8; k++) put16(awb + 2 * k, awb_grid[k]), put16(ae + 2 * k, ae_grid[k]), put16(af + 2 * k, af_grid[k]);
    put32(awb + 16, 100);
    put32(awb + 20, 16300);
    put32(awb + 24, *rgb_obj);
    put32(awb + 28, *cfa_obj);
    put32(ae + 16, *rgb_obj);
    put32(ae + 20, *cfa_obj);
    put32(af + 16, *rgb_obj);
    put32(af + 20, *cfa_obj);
    ASSERT_EQ(set_awb_statistics_info(awb), 0);
    ASSERT_EQ(set_ae_statistics_info(ae), 0);
    ASSERT_EQ(set_af_statistics_info(af), 0);
    set_aaa_statistics_posted_flag(0);
    ASSERT_EQ(enable_aaa_statistics(1), 0);
}

UW u16(const UB *p) { return UW(p[0]) | UW(p[1]) << 8; }

// The luma mean of AE tile 0 of a gathered record, from its shifted sum and the pixels its tile
// counts less the excluded ones (the CFA tile; the RGB tile has no exclusions).
UW ae_mean(const UB *rec, bool cfa)
{
    const UB *t = rec + (cfa ? AAA_CFA_AE : AAA_RGB_AE);
    const UW pixels = u16(rec + DSP_AAA_HDR_AE_TILE_W) * u16(rec + DSP_AAA_HDR_AE_TILE_H);
    const UW excluded = cfa ? u16(t + 2) + u16(t + 4) : 0;
    const UW shift = u16(rec + (cfa ? DSP_AAA_HDR_CFA_AE_SHIFT : DSP_AAA_HDR_RGB_AE_SHIFT));
    return pixels > excluded ? UW((uint64_t(u16(t)) << shift) / (pixels - excluded)) : 0;
}

// What 3A reads back of one scene: the CFA AE tile (0, 0) (14-bit mean), the RGB AE tile (0, 0)
// (8-bit mean) and the
// gathering's result, through the live and the still read-back.
struct read_back {
    int live = -9, still = -9, raw = -9;
    UW cfa_ae = 0, rgb_ae = 0, still_cfa_ae = 0, awb_cols = 0;
    UW hist[64] = {};   // the raw histogram of the still read-back
};

// The bins of a raw histogram that hold anything.
std::vector<UW> filled(const UW *hist)
{
    std::vector<UW> v;
    for (UW i = 0; i < 64; i++)
        if (hist[i]) v.push_back(i);
    return v;
}

read_back read_scene(const std::string &clip)
{
    read_back r;
    EXPECT_EQ(soc::dsp_vin_set_file(clip), "");
    EXPECT_EQ(iav_wait_vcap(4, 1000), 0);
    UB *rgb = dram(AAA_RGB_SIZE), *cfa = dram(AAA_CFA_SIZE);
    r.live = get_aaa_statistics(rgb, cfa, 0);
    r.cfa_ae = ae_mean(cfa, true);
    r.rgb_ae = ae_mean(rgb, false);
    r.awb_cols = u16(cfa + AAA_HDR_AWB_COLS);
    std::memset(cfa, 0, AAA_CFA_SIZE);
    r.still = get_still_aaa_statistics(rgb, cfa);
    r.still_cfa_ae = ae_mean(cfa, true);
    r.raw = iav_get_raw_stat(r.hist);
    return r;
}

TEST_F(IdspModel, TheStatisticsApiReadsBackTheEntryTheDspFinishedAndRefusesAFrameOfMissingSlices)
{
    static read_back dark, bright;
    static UW rgb_ptr, cfa_ptr, rgb_base, cfa_base;
    static int ptr_mode, corrupt_live, decode_ptr, corrupt_still, raw_before, raw_corrupt;
    static bool warned;
    go([this] {
        soc::dsp_vin_set_format({W, H, 30});
        const std::string dark_clip = grey_clip("dark.yuv", 40), bright_clip = grey_clip("bright.yuv", 200);
        ASSERT_NO_FATAL_FAILURE(encoding(true));
        ASSERT_EQ(iav_init(), 0);
        UW hist[64];
        raw_before = iav_get_raw_stat(hist);
        UW rgb_obj = 0, cfa_obj = 0;
        ASSERT_NO_FATAL_FAILURE(statistics_through_the_api(&rgb_obj, &cfa_obj));
        dark = read_scene(dark_clip);
        bright = read_scene(bright_clip);
        ptr_mode = get_aaa_stat_ptr(&rgb_ptr, &cfa_ptr, 0);
        rgb_base = iavobj_get_bitsbuffer_base(rgb_obj);
        cfa_base = iavobj_get_bitsbuffer_base(cfa_obj);
        // Entries claiming 3 x 2 slices while the DSP names one entry per frame.
        soc::dsp_model_faults().corrupt_stats = true;
        ASSERT_EQ(iav_wait_vcap(3, 1000), 0);
        UB *rgb = dram(AAA_RGB_SIZE), *cfa = dram(AAA_CFA_SIZE);
        const UW shown = get_dsp_drvmsg_mode(2);
        set_dsp_drvmsg_mode(2, shown | 1u << (IAV_AAA - 1));
        corrupt_live = get_aaa_statistics(rgb, cfa, 0);
        set_dsp_drvmsg_mode(2, shown);
        warned = log_has("WARNING! AAA data not ready!", 10);
        corrupt_still = get_still_aaa_statistics(rgb, cfa);
        raw_corrupt = iav_get_raw_stat(hist);
        soc::dsp_model_faults().corrupt_stats = false;
        set_dsp_operation_mode(DSP_MODE_DECODE);
        decode_ptr = get_aaa_stat_ptr(&rgb_ptr, &cfa_ptr, 0);
        set_dsp_operation_mode(DSP_MODE_ENCODE);
        EXPECT_EQ(soc::dsp_vin_set_file(""), "");
        std::remove(dark_clip.c_str());
        std::remove(bright_clip.c_str());
        soc::dsp_vin_set_format({});
    });
    // A plain pipeline: statistics mode 0, one entry per frame copied as it is.
    EXPECT_EQ(dark.live, 0);
    EXPECT_EQ(dark.still, 0);
    EXPECT_EQ(dark.cfa_ae, 40u * 64);
    EXPECT_EQ(dark.still_cfa_ae, 40u * 64);
    EXPECT_EQ(dark.awb_cols, 8u);
    EXPECT_EQ(bright.live, 0);
    EXPECT_EQ(bright.cfa_ae, 200u * 64);
    EXPECT_EQ(bright.still_cfa_ae, 200u * 64);
    EXPECT_GT(bright.rgb_ae, dark.rgb_ae + 100);   // 8-bit means
    EXPECT_EQ(ptr_mode, 0);
    EXPECT_TRUE(cfa_ptr >= cfa_base && cfa_ptr < cfa_base + 4 * AAA_CFA_SIZE && (cfa_ptr - cfa_base) % AAA_CFA_SIZE == 0);
    EXPECT_TRUE(rgb_ptr >= rgb_base && rgb_ptr < rgb_base + 4 * AAA_RGB_SIZE && (rgb_ptr - rgb_base) % AAA_RGB_SIZE == 0);
    EXPECT_EQ(corrupt_live, -1);
    EXPECT_TRUE(warned);
    EXPECT_EQ(corrupt_still, -1);
    EXPECT_EQ(decode_ptr, -1);
    // The raw histogram: the grey scenes' 14-bit luma (40 x 64 and 200 x 64) in one bin of 256
    // levels each; none before the statistics run, none from a refused frame.
    EXPECT_EQ(raw_before, -1);
    EXPECT_EQ(dark.raw, 0);
    EXPECT_EQ(filled(dark.hist), std::vector<UW>{40u * 64 / 256});
    EXPECT_EQ(bright.raw, 0);
    EXPECT_EQ(filled(bright.hist), std::vector<UW>{200u * 64 / 256});
    EXPECT_EQ(bright.hist[50], dark.hist[10]) << "the same pixels counted";
    EXPECT_EQ(raw_corrupt, -1);
}

}  // namespace
