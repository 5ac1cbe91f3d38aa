// The AUDIO calibration through the calibration command line with the recorder fake and table
// files on the card: the video-state and argument checks, the tables from files or constants,
// the request the recorder receives, the test recording started, stopped and deleted, the status
// polls and the verdicts. The audio layer's calibration results and the application library's
// recording calls are recorded here (wrapped at link time) while a test of this file runs.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app3/applib.h"
#include "calib/calib_audio.h"
#include "core/byteorder.h"
#include "site_calib_fixture.h"

using namespace caltest;

namespace {

struct audio_world {
    bool active = false;
    std::vector<int> statuses;   // answered in turn, the last one repeated
    size_t reads = 0;
    std::vector<std::string> calls;
    W dbfs[2] = {-20, -21}, thd[2] = {3, 4};
    bool mic = false;
};
audio_world g_audio;

}  // namespace

extern "C" {
int __real_app_dmf_get_cur_file(UW root, char *buf, UW size);
int __real_app_dmf_del_file(UW root, const char *path);
int __real_check_audio_calibre_status(void);
int __real_save_audio_calibre_curve(void);
const W *__real_get_audio_calibre_dBFS(void);
const W *__real_get_audio_calibre_THD_N(void);
int __real_app_video_setup_record_mode(void);
int __real_app_rec_exec_record(UW f);
int __real_app_rec_exec_preview(UW f);

int __wrap_check_audio_calibre_status(void)
{
    if (!g_audio.active) return __real_check_audio_calibre_status();
    const size_t i = g_audio.reads++;
    return g_audio.statuses[i < g_audio.statuses.size() ? i : g_audio.statuses.size() - 1];
}
int __wrap_save_audio_calibre_curve(void)
{
    if (!g_audio.active) return __real_save_audio_calibre_curve();
    g_audio.calls.push_back("save curve");
    return 0;
}
const W *__wrap_get_audio_calibre_dBFS(void)
{
    if (!g_audio.active) return __real_get_audio_calibre_dBFS();
    return g_audio.mic ? g_audio.dbfs : nullptr;
}
const W *__wrap_get_audio_calibre_THD_N(void)
{
    if (!g_audio.active) return __real_get_audio_calibre_THD_N();
    return g_audio.mic ? g_audio.thd : nullptr;
}
int __wrap_app_video_setup_record_mode(void)
{
    if (!g_audio.active) return __real_app_video_setup_record_mode();
    g_audio.calls.push_back("setup");
    return 0;
}
int __wrap_app_rec_exec_record(UW f)
{
    if (!g_audio.active) return __real_app_rec_exec_record(f);
    g_audio.calls.push_back("record");
    return 0;
}
int __wrap_app_rec_exec_preview(UW f)
{
    if (!g_audio.active) return __real_app_rec_exec_preview(f);
    g_audio.calls.push_back("stop");
    return 0;
}
int __wrap_app_dmf_get_cur_file(UW root, char *buf, UW size)
{
    if (!g_audio.active) return __real_app_dmf_get_cur_file(root, buf, size);
    snprintf(buf, size, "D:\\DCIM\\100ZELIV\\ZELI0007.MP4");
    g_audio.calls.push_back("current " + std::to_string(root));
    return 1;
}
int __wrap_app_dmf_del_file(UW root, const char *path)
{
    if (!g_audio.active) return __real_app_dmf_del_file(root, path);
    g_audio.calls.push_back("delete " + std::to_string(root) + " " + path);
    return 0;
}
}

namespace {

std::string numbers(int n, int mul)
{
    std::string s;
    for (int i = 0; i < n; i++) s += std::to_string((i * mul) % 31) + (i % 16 == 15 ? "\r\n" : " ");
    return s;
}

struct audio_case {
    const char *what;
    const char *line;
    bool video;
    int silent_numbers, range_numbers;   // numbers in the table files (0: no file)
    std::vector<int> statuses;
    int result;
    std::vector<std::string> logs;
    bool recorded;
};

class AudioCalib : public SiteCalib {
protected:
    void TearDown() override
    {
        g_audio = audio_world{};
        SiteCalib::TearDown();
    }
};

TEST_F(AudioCalib, ChecksRecordsAndJudgesTheCalibration)
{
    static const std::vector<audio_case> cases = {
        {"outside a video application", "AUDIO 0 1 1 10 10 0", false, 0, 0, {0}, -1,
         {"AUDIO CALIBRATION NOT IN VIDEO STATE"}, false},
        {"six words", "AUDIO 0 1 1 10 10", true, 0, 0, {0}, -1,
         {"AUDIO calibration NG: calibration paramter number ERROR!"}, false},
        {"constant 31", "AUDIO 0 1 1 31 10 0", true, 0, 0, {0}, -1,
         {"AUDIO calibration NG: silent_thd or range out of range!"}, false},
        {"table source 2", "AUDIO 0 1 2 10 10 0", true, 0, 0, {0}, -1, {"AUDIO calibration NG: thd select param error!"},
         false},
        {"normal parameter 5", "AUDIO 0 5 1 10 10 0", true, 0, 0, {0}, -1, {"Paramter out of range 1!"}, false},
        {"microphone parameter 1024", "AUDIO 1 0 1 10 10 1024", true, 0, 0, {0}, -1, {"Paramter out of range 2!"},
         false},
        {"no table file", "AUDIO 0 1 0 0 0 0", true, 0, 0, {0}, -1, {"OPEN FILE", "Paramter out of range 1!"}, false},
        {"1023 numbers", "AUDIO 0 1 0 0 0 0", true, 1023, 1024, {0}, -1,
         {"number of token in file D:\\audio_silent_table.txt is error"}, false},
        {"1025 numbers", "AUDIO 0 1 0 0 0 0", true, 1024, 1025, {0}, -1,
         {"number of token in file D:\\audio_range_table.txt is error"}, false},
        {"still running after the last read", "AUDIO 0 1 1 10 12 0", true, 0, 0, {-1}, -1,
         {"START AUDIO NORMAL CALIBRATION !!!", "AUDIO CALIBRATION RUNNING... ", "audio_status = -1",
          "AUDIO CALIBRATION FAILED!!! "},
         true},
        {"failed", "AUDIO 0 1 1 10 12 0", true, 0, 0, {-1, -2}, -1, {"audio_status = -2", "AUDIO CALIBRATION FAILED!!! "},
         true},
        {"normal, tables from files", "AUDIO 0 4 0 0 0 0", true, 1024, 1024, {-1, -1, 0}, 0,
         {"index = 9 , 9", "audio_status = 0", "AUDIO CALIBRATION DONE!!! "}, true},
        {"microphone", "AUDIO 1 0 1 5 6 1023", true, 0, 0, {0}, 0,
         {"START AUDIO MIC CALIBRATION !!!", "AUDIO CALIBRATION DONE!!! ", "dBFS left = -20, right = -21",
          "THD_N left = 3, right = 4"},
         true},
    };
    for (const audio_case &c : cases) {
        static const audio_case *now;
        static std::string reply;
        static int r;
        static std::vector<std::vector<UB>> requests;
        static UW status, op0;
        now = &c;
        requests.clear();
        if (c.silent_numbers) put("audio_silent_table.txt", numbers(c.silent_numbers, 1));
        if (c.range_numbers) put("audio_range_table.txt", numbers(c.range_numbers, 7));
        g_audio = audio_world{};
        g_audio.statuses = c.statuses;
        g_audio.mic = std::string(c.line).rfind("AUDIO 1", 0) == 0;
        on_card([] {
            static app_descriptor video_app{};
            static app_descriptor *table[4];
            video_app = app_descriptor{};
            ASSERT_EQ(app_mgr_init(table, 4), 0);
            const int id = app_mgr_register(&video_app);
            ASSERT_GE(id, 0);
            app_mgr.current = id;
            calib_audio_set_video_apps(now->video ? id : -1, -1);
            rec_fake::get().on(REC_AUDIO_CALIB, [](UW p1, UW p2) {
                EXPECT_EQ(p1, 0u) << "every pipe";
                requests.emplace_back(at<UB>(p2), at<UB>(p2) + sizeof(audio_cal_req));
                return 0;
            });
            wr_le32(calib_get_status(CAL_SITE_AUDIO) + CAL_ST_STATUS, CAL_STATUS_OK);
            g_audio.active = true;
            reply = cli(now->line, &r);
            g_audio.active = false;
            status = rd_le32(calib_get_status(CAL_SITE_AUDIO) + CAL_ST_STATUS);
            op0 = rd_le32(calib_get_status(CAL_SITE_AUDIO) + CAL_ST_OPERATION);
        });
        EXPECT_EQ(r == 0 ? 0 : -1, c.result) << c.what;
        for (const std::string &m : c.logs) EXPECT_TRUE(logged(m)) << c.what << ": " << m << "\n" << log_text();
        EXPECT_EQ(status == CAL_STATUS_OK, c.result == 0) << c.what;
        EXPECT_EQ(op0 == CAL_STATUS_OK, c.result == 0) << c.what;
        if (!c.recorded) {
            EXPECT_TRUE(requests.empty()) << c.what;
            EXPECT_TRUE(g_audio.calls.empty()) << c.what;
            continue;
        }
        ASSERT_EQ(requests.size(), 1u) << c.what;
        const std::vector<UB> &q = requests[0];
        audio_cal_req req;
        memcpy(&req, q.data(), sizeof req);
        EXPECT_EQ(req.enable, 1u) << c.what;
        EXPECT_EQ(req.apply, 0u) << c.what;
        EXPECT_EQ(req.mode, g_audio.mic ? 1u : 0u) << c.what;
        if (c.silent_numbers) {
            for (int i : {0, 1, 30, 31, 1023}) {
                EXPECT_EQ(req.silent[i], i % 31) << c.what << " " << i;
                EXPECT_EQ(req.range[i], (i * 7) % 31) << c.what << " " << i;
            }
        } else {   // the constants of the line: AUDIO mode param 1 silent range mic
            std::vector<int> w;
            for (const char *p = c.line + 6; *p; p = *p ? p + 1 : p) {
                w.push_back(atoi(p));
                while (*p && *p != ' ') p++;
            }
            ASSERT_EQ(w.size(), 6u) << c.what;
            for (int i : {0, 517, 1023}) {
                EXPECT_EQ(req.silent[i], w[3]) << c.what;
                EXPECT_EQ(req.range[i], w[4]) << c.what;
            }
            EXPECT_EQ(req.mic_param, UW(w[5])) << c.what;
        }
        // one read after the first second, up to eleven more while it runs
        const size_t reads = std::find(c.statuses.begin(), c.statuses.end(), 0) != c.statuses.end() ||
                                     c.statuses.back() != -1
                                 ? c.statuses.size()
                                 : 12u;
        EXPECT_EQ(g_audio.reads, reads) << c.what;
        std::vector<std::string> want = {"setup", "record", "stop", "current 2", "delete 2 D:\\DCIM\\100ZELIV\\ZELI0007.MP4"};
        if (c.result == 0) want.push_back("save curve");
        EXPECT_EQ(g_audio.calls, want) << c.what;
    }
}

}  // namespace
