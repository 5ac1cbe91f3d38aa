// The 3A service as the camera starts it: the image-algorithm core registered with it, the
// callback record of command 0x017 (a restart hook and a 3A process that work through the
// image-algorithm commands as the application's do), the AE switched on through the 3A enable
// record and initialised at the VIN-valid step; frames enter through the service's frame handler
// as the image-algorithm task calls it. The exposure that reaches the OV4689 model follows the
// light of the scene.
#include <cmath>

#include "aaa/aaa_service.h"
#include "aaa/ae_still.h"
#include "ae_loop_fixture.h"
#include "imgalgo/img_svc.h"
#include "mqueue/mqueue.h"

namespace {

using namespace aeloop;

UW u(const void *p) { return UW(uintptr_t(p)); }

// The application's restart hook: the restart of the kinds the enable record lets run.
int app_restart(UW kind, UW arg)
{
    aaa_enable_rec en{};
    VQP_img_algo_cmd(AAA_CMD_ENABLE_GET, u(&en), 0);
    if ((kind == 0 || kind == 1) && en.ae == 1) VQP_img_algo_cmd(AAA_CMD_RESTART, 1, arg);
    return 0;
}

int process_calls;

// The application's 3A process, through the commands the image-algorithm task serves: the
// pipeline state, the algorithm state records (one record of two four-byte sets) and the enables,
// the AE step, the records back.
int app_process(UW, UW)
{
    process_calls++;
    UB ps[2] = {};
    VQP_img_algo_cmd(AAA_CMD_PIPE_STATE, u(ps), 0);
    if (ps[0] == 1) return 0;
    UB flags[8] = {};
    VQP_img_algo_cmd(AAA_CMD_ALGO_MODES_GET, u(flags), 0);
    aaa_enable_rec en{};
    VQP_img_algo_cmd(AAA_CMD_ENABLE_GET, u(&en), 0);
    if (en.ae == 1 && ps[0] != 6) VQP_img_algo_cmd(AAA_CMD_RUN_AE, u(flags), 0);
    else flags[0] = flags[4] = 0;
    VQP_img_algo_cmd(AAA_CMD_ALGO_MODES_SET, u(flags), 0);
    return 0;
}

class AeService : public AeLoop {
protected:
    void boot(std::function<void()> body)
    {
        run_long([body] {
            ASSERT_EQ(sensor_select_driver(0, "ov4689"), 0);
            ASSERT_EQ(switch_mode(3), 0);
            ASSERT_EQ(mq_mem_init(), 0);
            mw_registry_reset();
            img_svc_reset();
            route_sensor_image();
            img_aaa_store_reset();
            aaa_stats_reset();
            flk_forget();
            img_exp_forget();
            ae_global_reset();
            ae_video_reset();
            aaa_vdsp_forget();
            process_calls = 0;
            ASSERT_EQ(aaa_service_register(), 0);
            ASSERT_GE(img_algo_register(), 0);
            ASSERT_NE(img_aaa_service_get(), nullptr);
            UW table[10] = {u(reinterpret_cast<const void *>(app_restart)), u(reinterpret_cast<const void *>(app_process))};
            ASSERT_EQ(VQP_img_algo_cmd(IMG_CMD_HOOK_TABLE, u(table), 0), 0);
            aaa_enable_rec en{};
            ASSERT_EQ(VQP_img_algo_cmd(AAA_CMD_ENABLE_GET, u(&en), 0), 0);
            en.ae = 1;
            ASSERT_EQ(VQP_img_algo_cmd(AAA_CMD_ENABLE_SET, u(&en), 0), 0);
            ae_get_channel(0)->flicker_setting = 1;
            // The recorder's preview start: the video algorithm, the VIN valid.
            ASSERT_EQ(VQP_img_algo_cmd(IMG_CMD_CAMERA_MODE, 2, 0), 0);
            ASSERT_EQ(VQP_img_algo_cmd(IMG_CMD_MODE_FLAG_WAIT, 2, 0), 0);
            ASSERT_EQ(VQP_img_algo_cmd(IMG_CMD_VIN_VALID, 0, 0), 0);
            aaa_vdsp_set_sof_wait(next_frame);
            g_luma.clear();
            g_rows.clear();
            g_stats_stopped = false;
            body();
            img_set_curr_mode(0);
        }, 60000);
    }
};

// n frames through the registered service, as the image-algorithm task hands them over.
void served_frames(int n)
{
    const img_aaa_service *svc = img_aaa_service_get();
    for (int i = 0; i < n; i++) {
        svc->vdsp_handler(img_vdsp_seq(), 0);
        if (sensor_img_fake::get().calls.size() > 4096) sensor_img_fake::get().calls.clear();
    }
}

// The sensor's exposure x gain of the last frame it read out.
double sensor_exposure()
{
    const auto &f = soc::ov4689_frames();
    return f.empty() ? 0 : f.back().exposure_s * f.back().gain;
}

TEST_F(AeService, TheExposureReachingTheSensorFollowsTheLight)
{
    g_lamp_hz = 0;
    struct step {
        double lux;
    };
    static const step steps[] = {{400}, {4000}, {40}, {400}};
    static std::vector<double> exposure;
    static std::vector<int> settled;
    exposure.clear();
    settled.clear();
    boot([] {
        EXPECT_TRUE(ae_get_channel(0)->on);
        EXPECT_GE(aaa_vdsp_lock(), 0) << "the VIN-valid step takes the frame handler's lock entry";
        for (const step &s : steps) {
            g_lux = s.lux;
            const size_t from = g_luma.size();
            served_frames(120);
            settled.push_back(settled_at(from, g_luma.size()));
            exposure.push_back(sensor_exposure());
        }
        EXPECT_GT(process_calls, 400) << "the application's 3A process runs on every frame";
        // A VIN change re-sends the exposure the AE published (the core's record is empty, which
        // as a direct set would be refused as shutter index 0): the sensor keeps its exposure.
        const double before = sensor_exposure();
        VQP_img_algo_cmd(IMG_CMD_VIN_CHANGED, 0, 0);   // (its warp and zoom steps fail on the fakes)
        EXPECT_FALSE(logtext::printed("[SS, direct] shutter index 0 doesn't support SS or sensor doesn't valid yet", 200));
        served_frames(10);
        EXPECT_NEAR(sensor_exposure() / before, 1.0, 0.1);
        // The VIN invalid gives the lock entry back.
        EXPECT_EQ(VQP_img_algo_cmd(IMG_CMD_VIN_INVALID, 0, 0), 0);
        EXPECT_LT(aaa_vdsp_lock(), 0);
    });
    ASSERT_EQ(exposure.size(), 4u);
    for (size_t i = 0; i < settled.size(); i++) EXPECT_GE(settled[i], 0) << "light step " << i << " settles";
    // Ten times the light, a tenth of the exposure (within the band's rounding), and back.
    EXPECT_NEAR(std::log10(exposure[0] / exposure[1]), 1.0, 0.1);
    EXPECT_NEAR(std::log10(exposure[2] / exposure[0]), 1.0, 0.1);
    EXPECT_NEAR(exposure[3] / exposure[0], 1.0, 0.1);
}

// Commands of the two groups that the loop does not serve answer as an unregistered group does;
// the pipeline state fills the application's one record {mode, sub-mode} or two outs.
TEST_F(AeService, TheGroupsServeTheirCodesAndRefuseTheRest)
{
    boot([] {
        UB ps[2] = {9, 9};
        EXPECT_EQ(VQP_img_algo_cmd(AAA_CMD_PIPE_STATE, u(ps), 0), 0);
        EXPECT_EQ(ps[0], 2);
        EXPECT_EQ(ps[1], 2);
        UB mode = 9, sub = 9;
        EXPECT_EQ(VQP_img_algo_cmd(AAA_CMD_PIPE_STATE, u(&mode), u(&sub)), 0);
        EXPECT_EQ(mode, 2);
        EXPECT_EQ(sub, 2);
        ae_frame_status fs{};
        EXPECT_EQ(VQP_img_algo_cmd(IMG_Q_FRAME_STATUS, u(&fs), 0), 0);
        EXPECT_EQ(fs.sensor_fps, 30);
        EXPECT_EQ(fs.main_fps, 30);
        ae_shutter_info si{};
        EXPECT_EQ(VQP_img_algo_cmd(IMG_Q_SHUTTER_INFO, u(&si), 0), 0);
        EXPECT_EQ(si.shutter_1_30, 1012);
        EXPECT_EQ(si.shutter_ref, 1012 - 116);
        // The slow-shutter frame rate of up-sampling ratio 2 queues the module's switch to index 1.
        EXPECT_EQ(img_exp_ss_switching(), 0);
        EXPECT_EQ(VQP_img_algo_cmd(0xc50010f2u, 2, 0), 0);
        EXPECT_EQ(img_exp_ss_switching(), 1);
        img_exp_ss_cancel();
        EXPECT_EQ(img_exp_ss_switching(), 0);
        EXPECT_EQ(VQP_img_algo_cmd(0xc5001e10u, 0, 0), -1);
        EXPECT_TRUE(logtext::printed("3A control not built (cmd 0xc5001e10)", 4));
        EXPECT_EQ(VQP_img_algo_cmd(0xc5001e0eu, 0, 0), -1);
        EXPECT_TRUE(logtext::printed("adjustment tables not built (cmd 0xc5001e0e)", 4));
    });
}

int captures;
void capture_cb(UW a, UW b, UW c) { captures += a == 0 && b == 0 && c == 0 ? 1 : 100; }
int ready_process(aaa_frame_state *video, void *)
{
    video->result = 2;
    return 0;
}
int converged_process(aaa_frame_state *video, void *)
{
    video->result = 1;
    return 0;
}

// The preview 3A handing over to the still pre-capture (result state 2 with sub-mode 6) raises
// the mode-flag bit 0x100; the pre-capture 3A converging (result state 1 in mode 6) raises the bits
// the recorder waits for (pre-capture 0x04, focus lock 0x20) and calls the capture callback of
// 0xc500101a with (0, 0, 0), once.
TEST_F(AeService, AConvergedPreCaptureReleasesTheRecordersWaitsAndCallsItsCallback)
{
    static int before_wait, after_wait, calls_once, calls_twice, ready_wait, phase_after;
    boot([] {
        // Preview with the capture sub-mode 6: a process that reports result state 2.
        aaa_vdsp_set_process(ready_process);
        img_set_curr_sub_mode(6);
        served_frames(1);
        ready_wait = VQP_img_algo_cmd(IMG_CMD_MODE_FLAG_WAIT, IMG_MODE_STILL_READY, 0);
        phase_after = aaa_vdsp_phase();
        captures = 0;
        ASSERT_EQ(VQP_img_algo_cmd(IMG_CMD_HOOK_SLOT11, u(reinterpret_cast<const void *>(capture_cb)), 0), 0);
        VQP_img_algo_cmd(IMG_CMD_MODE_FLAG_CLR, IMG_MODE_PRECAPTURE_DONE | IMG_MODE_FOCUS_LOCKED, 0);
        img_set_curr_mode(6);
        aaa_vdsp_set_process(converged_process);
        before_wait = VQP_img_algo_cmd(IMG_CMD_MODE_FLAG_WAIT, IMG_MODE_FOCUS_LOCKED, 0);
        served_frames(1);
        calls_once = captures;
        after_wait = VQP_img_algo_cmd(IMG_CMD_MODE_FLAG_WAIT, IMG_MODE_PRECAPTURE_DONE | IMG_MODE_FOCUS_LOCKED, 0);
        served_frames(3);
        calls_twice = captures;
    });
    EXPECT_EQ(before_wait, -1);
    EXPECT_EQ(after_wait, 0);
    EXPECT_EQ(ready_wait, 0) << "the preview 3A's hand-over to the pre-capture raises 0x100";
    EXPECT_EQ(phase_after, 1);
    EXPECT_EQ(calls_once, 1);
    EXPECT_EQ(calls_twice, 1) << "the latch holds until the next pre-capture";
}

}  // namespace

// The capture's still AE information (0xc500105b for a capture index) is the still AE's own: the
// saved record of the last still computation, whole (32 bytes); with bracketing on, capture index
// i takes bracket i mod the count. A still computed again replaces the answer.
TEST_F(AeService, TheStillAeInformationOfACaptureIsTheStillAesSavedRecord)
{
    boot([] {
        constexpr UW STILL_AE_INFO = 0xc500105bu;
        served_frames(60);
        ae_channel *r = ae_get_channel(0);
        ASSERT_EQ(ae_still(r), 0);
        ae_exp_record saved[AE_SAVED_RECORDS];
        ASSERT_EQ(ae_still_get_saved(0, saved), 0);
        ASSERT_GT(saved[0].shutter, 0);
        ASSERT_GT(saved[0].iso, 0);
        ae_exp_record got[2];
        memset(got, 0xa5, sizeof got);
        ASSERT_EQ(VQP_img_algo_cmd(STILL_AE_INFO, 0, u(&got[0])), 0);
        EXPECT_EQ(memcmp(&got[0], &saved[0], sizeof got[0]), 0) << "shutter " << got[0].shutter << " agc " << got[0].agc;
        EXPECT_EQ(got[1].ev, 0xa5a5) << "the answer is one 32-byte record";
        // Without bracketing every capture index of a single still reads record 0.
        ASSERT_EQ(VQP_img_algo_cmd(STILL_AE_INFO, 2, u(&got[0])), 0);
        EXPECT_EQ(memcmp(&got[0], &saved[0], sizeof got[0]), 0);
        // Three brackets one EV apart: each capture index reads its own.
        ae_aeb_setting aeb{};
        aeb.flags = AE_AEB_ON, aeb.count = 3;
        aeb.offset[0] = -32, aeb.offset[1] = 0, aeb.offset[2] = 32;
        ASSERT_EQ(ae_still_set_aeb(0, &aeb), 0);
        ASSERT_EQ(ae_still(r), 0);
        ASSERT_EQ(ae_still_get_saved(0, saved), 0);
        EXPECT_NE(memcmp(&saved[0], &saved[2], sizeof saved[0]), 0) << "the brackets differ";
        for (UW idx = 0; idx < 5; idx++) {
            SCOPED_TRACE(idx);
            ASSERT_EQ(VQP_img_algo_cmd(STILL_AE_INFO, idx, u(&got[0])), 0);
            EXPECT_EQ(memcmp(&got[0], &saved[idx % 3], sizeof got[0]), 0);
        }
        aeb = ae_aeb_setting{};
        ASSERT_EQ(ae_still_set_aeb(0, &aeb), 0);
    });
}

// The exposure records of the 3A store (0xc500105a): p1 0 the video record the AE published
// last, 1 the still record the still AE published last (zero before it ran), whole, in p2;
// another p1 or no record is refused.
TEST_F(AeService, TheExposureRecordsAreTheOnesTheAeAndTheStillAePublished)
{
    boot([] {
        ae_still_reset();
        ae_exp_record got[2];
        memset(got, 0xa5, sizeof got);
        ASSERT_EQ(VQP_img_algo_cmd(IMG_CMD_EXPOSURE_GET, IMG_EXPOSURE_STILL, u(&got[0])), 0);
        const ae_exp_record zero{};
        EXPECT_EQ(memcmp(&got[0], &zero, sizeof zero), 0) << "no still exposure yet";
        EXPECT_EQ(got[1].ev, 0xa5a5) << "the answer is one 32-byte record";
        served_frames(60);
        ae_exp_record video{};
        UB changed = 0;
        ASSERT_EQ(img_aaa_get_video_exposure(0, &video, &changed), 0);
        ASSERT_GT(video.shutter, 0);
        ASSERT_EQ(VQP_img_algo_cmd(IMG_CMD_EXPOSURE_GET, IMG_EXPOSURE_VIDEO, u(&got[0])), 0);
        EXPECT_EQ(memcmp(&got[0], &video, sizeof video), 0);
        EXPECT_EQ(got[0].shutter, ae_get_channel(0)->rec.shutter) << "the AE's own record";
        ASSERT_EQ(ae_still(ae_get_channel(0)), 0);
        ae_exp_record still{};
        ASSERT_EQ(ae_still_get_exposure(0, &still), 0);
        ASSERT_EQ(VQP_img_algo_cmd(IMG_CMD_EXPOSURE_GET, IMG_EXPOSURE_STILL, u(&got[0])), 0);
        EXPECT_EQ(memcmp(&got[0], &still, sizeof still), 0);
        EXPECT_EQ(got[0].mode, 2);
        EXPECT_EQ(VQP_img_algo_cmd(IMG_CMD_EXPOSURE_GET, 2, u(&got[0])), -1);
        EXPECT_EQ(VQP_img_algo_cmd(IMG_CMD_EXPOSURE_GET, IMG_EXPOSURE_STILL, 0), -1);
    });
}

namespace {

// The AF tiles' focus values come from the statistics the 3A received last: the first filter's
// value of each tile of the CFA grid, at most 96 tiles; before any statistics the count is 0.
TEST_F(AeService, TheAfTileValuesAreTheLastStatisticsFirstFocusValues)
{
    boot([] {
        static UB cfa[AAA_CFA_SIZE], rgb[AAA_RGB_SIZE];
        aaa_af_tiles t;
        memset(&t, 0xee, sizeof t);
        aaa_set_stat_ptrs(nullptr, nullptr);
        EXPECT_EQ(VQP_img_algo_cmd(AAA_CMD_AF_TILES, 0, u(&t)), 0);
        EXPECT_EQ(t.count, 0);
        struct grid_case {
            UW cols, rows, count;
        };
        for (const grid_case &g : {grid_case{12, 8, 96}, grid_case{3, 2, 6}, grid_case{16, 16, 96}}) {
            SCOPED_TRACE(g.cols * 100 + g.rows);
            memset(cfa, 0, sizeof cfa);
            wr_le16(cfa + AAA_HDR_AF_COLS, g.cols);
            wr_le16(cfa + AAA_HDR_AF_COLS + 2, g.rows);
            for (UW k = 0; k < g.count; k++) {
                UB *tile = cfa + AAA_CFA_AF + 6 * k;
                wr_le16(tile, 7000);               // luma
                wr_le16(tile + 2, 100 + 3 * k);    // the first filter's value
                wr_le16(tile + 4, 9);              // the second filter's
            }
            aaa_set_stat_ptrs(cfa, rgb);
            memset(&t, 0xee, sizeof t);
            // The JPEG size control's form (record at p2) and the focus display's (alone at p1).
            for (int form = 0; form < 2; form++) {
                EXPECT_EQ(VQP_img_algo_cmd(AAA_CMD_AF_TILES, form ? u(&t) : 0, form ? 0 : u(&t)), 0);
                ASSERT_EQ(t.count, g.count);
                for (UW k = 0; k < g.count; k++) EXPECT_EQ(t.value[k], 100 + 3 * k) << k;
            }
        }
        EXPECT_EQ(VQP_img_algo_cmd(AAA_CMD_AF_TILES, 0, 0), -1);
        aaa_set_stat_ptrs(nullptr, nullptr);
    });
}

}  // namespace
