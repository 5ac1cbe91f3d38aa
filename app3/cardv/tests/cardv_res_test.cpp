// The recording application's record resolution change: the resolution checked against the
// sensor, handed to the application library, the sensor switched to its input mode, the
// resolution icon drawn again; a refused resolution or sensor mode leaves everything as it was.
#include "cardv_fixture.h"
#include "app3/app_sensor.h"
#include "app3/app_video.h"

#include <utility>
#include <vector>

using namespace cardvtest;

namespace {

// The sensor-image manager's source selections, and the answer they get.
std::vector<UW> selections;
// Rows set this before the call; a negative value plays a sensor that refuses the mode.
int select_answer = 0;

}  // namespace

extern "C" int __real_VQP_sensor_img_cmd(UW cmd, UW p1, UW p2);
// The linker's wrap option sends calls of VQP_sensor_img_cmd here, and the __real_ name reaches
// the wrapped function. Only source selections are recorded and answered; other commands pass
// through unchanged.
extern "C" int __wrap_VQP_sensor_img_cmd(UW cmd, UW p1, UW p2)
{
    if (cmd != CARDV_SIMG_SELECT_SOURCE) return __real_VQP_sensor_img_cmd(cmd, p1, p2);
    selections.push_back(p1);
    return select_answer;
}

namespace {

// A sensor with two video resolutions: 1 (2560 x 1080, input mode 6) and 6 (1920 x 1080, mode 20).
const app_video_mode_info *mode_info(int res)
{
    static const app_video_mode_info wide = {2560, 1080, 0, 1001, 30000, 1, 1};
    static const app_video_mode_info full_hd = {1920, 1080, 0, 1001, 30000, 1, 1};
    // Null marks a resolution the sensor lacks, which is how the row asking for 9 gets its
    // refusal.
    return res == 1 ? &wide : res == 6 ? &full_hd : nullptr;
}
int vin_mode(const app_vin_mode_req *req) { return req->res_id == 1 ? 6 : req->res_id == 6 ? 20 : -1; }
// Lists the ids by position, with -1 past the end: index 0 is resolution 1, the first one, and
// index 1 is resolution 6.
int res_id(int index) { return index == 0 ? 1 : index == 1 ? 6 : -1; }

constexpr UW OP_RES_CHANGE = 0x13;

TEST_F(Cardv, ARecordResolutionChangeSwitchesTheSensorAndRedrawsTheIcon)
{
    run([&] {
        install();
        use_rec_ops();
        // The sensor object is global, so its operations are kept here and put back after the last
        // row for the tests that follow.
        const app_sensor_ops saved = app_sensor_obj.ops;
        app_sensor_obj.ops.get_video_mode_info = mode_info;
        app_sensor_obj.ops.vin_mode = vin_mode;
        app_sensor_obj.ops.get_video_res_id = res_id;
        rec_car_video.state = REC_STATE_PREVIEW;
        // 0 means none chosen, the state the first row needs to show that picking resolution 1
        // selects no source.
        app_video_set_record_res(0);
        struct row {
            const char *what;
            UB state;
            int answer;
            UW res;
            int result;
            UB res_after;
            std::vector<UW> selected;
            std::vector<std::string> screen;   // screen operations
            const char *log;
        } const rows[] = {
            // None chosen yet: the sensor already streams the first resolution's mode.
            {"the first resolution", REC_STATE_PREVIEW, 0, 1, 0, 1, {}, {"1b,1", "0,0"}, nullptr},
            {"the same again", REC_STATE_PREVIEW, 0, 1, 0, 1, {}, {"1b,1", "0,0"}, nullptr},
            {"another mode", REC_STATE_PREVIEW, 0, 6, 0, 6, {20}, {"1b,5", "0,0"}, nullptr},
            {"back", REC_STATE_PREVIEW, 0, 1, 0, 1, {6}, {"1b,1", "0,0"}, nullptr},
            {"no such resolution", REC_STATE_PREVIEW, 0, 9, -1, 1, {}, {},
             "[REC_CAR_VIDEO] record resolution 9 not supported by the sensor"},
            {"resolution 0", REC_STATE_PREVIEW, 0, 0, -1, 1, {}, {}, "[REC_CAR_VIDEO] record resolution 0 not supported"},
            {"mode refused", REC_STATE_PREVIEW, -5, 6, -5, 1, {20}, {},
             "[REC_CAR_VIDEO] sensor mode 20 refused (-5): record resolution stays 1"},
            {"while recording", REC_STATE_RECORDING, 0, 6, -1, 1, {}, {},
             "[REC_CAR_VIDEO] record resolution 6: not changed while recording"},
            {"while pre-recording", REC_STATE_PRE_RECORDING, 0, 6, -1, 1, {}, {}, "not changed while recording"},
        };
        // The rows build on each other and must stay in order: the third leaves resolution 6
        // current, so going back to 1 has to select mode 6, and every refusal after that must
        // leave 1.
        for (const row &r : rows) {
            selections.clear();
            select_answer = r.answer;
            ext_fake::get().calls.clear();
            // The log keeps growing over the rows, so its length is noted and only the text added
            // by this row is searched.
            const size_t from = log_text().size();
            rec_car_video.state = r.state;
            // A sensor refusal comes back unchanged: the answer -5 is also the result, with mode
            // 20 tried but resolution 1 kept. The other refusals return -1 before any source is
            // selected.
            EXPECT_EQ(rec_car_video_func(OP_RES_CHANGE, r.res, 0), r.result) << r.what;
            EXPECT_EQ(app_video_get_record_res(), r.res_after) << r.what;
            EXPECT_EQ(selections, r.selected) << r.what;
            // An accepted change redraws even when the resolution stays the same, as in the second
            // row; a refused one draws nothing.
            EXPECT_EQ(ext_fake::get().gui_ops(), r.screen) << r.what;
            const std::string said = log_text().substr(from);
            if (r.log) {
                EXPECT_NE(said.find(r.log), std::string::npos) << r.what << "\n" << said;
            }
            EXPECT_EQ(said.find("not built"), std::string::npos) << r.what << "\n" << said;
        }
        rec_car_video.state = REC_STATE_PREVIEW;
        select_answer = 0;
        app_video_set_record_res(0);
        app_sensor_obj.ops = saved;
    });
}

}  // namespace
