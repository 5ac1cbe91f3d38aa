// The calibration command line, the script runner with its countdown and screen messages, the
// site handlers it reaches, the capture cycle with the recorder fake, and the dump writers, on
// a FAT card (D:, the active slot) with the calibration store on a sector medium. What the
// firmware writes is judged by mtools, ImageMagick and numpy.
#include <gtest/gtest.h>

#include <string.h>

#include "../sites/fpn_internal.h"
#include "app3/app.h"
#include "app3/app_pipe.h"
#include "app3/applib.h"
#include "cal_fixture.h"
#include "calib/calib_ae.h"
#include "calib/calib_cli.h"
#include "calib/calib_codes.h"
#include "calib/calib_gyro.h"
#include "calib/calib_lens.h"
#include "calib/calib_sites.h"
#include "calib/tcal_cmd.h"
#include "calib/tunivo.h"
#include "tcal_fixture.h"
#include "core/heap.h"
#include "dmf/dcf_table.h"
#include "soc/dsp_model.h"
#include "dmf/dcf_util.h"
#include "dmf/dmf_dcf.h"
#include "mw/dmf.h"
#include "mw/stream.h"
#include "mqueue/mqueue.h"
#include "mwsys/msgmgr.h"
#include "mwsys/syscmd.h"
#include "mwsys/syscmd_codes.h"
#include "storage/ff.h"
#include "storage/nvd.h"

using namespace caltest;

namespace {

UW u(const void *p) { return UW(reinterpret_cast<uintptr_t>(p)); }

std::vector<UW> &posted()
{
    static std::vector<UW> p;
    return p;
}

// Takes the application queue's messages: timer ticks go through the application's handling,
// the others are recorded.
void pump()
{
    mq_msg *m = nullptr;
    while (mq_prcv(hcm.msgq, &m) == 0 && m) {
        const UW id = m->msg_id, p1 = m->param[0], p2 = m->param[1];
        mq_msg_rel(m);
        posted().push_back(id);
        app_handle_msg(id, p1, p2);
    }
}

// Two byte strings equal, without printing them when they are not.
::testing::AssertionResult same_bytes(const std::string &got, const std::vector<UB> &want)
{
    if (got.size() == want.size() && memcmp(got.data(), want.data(), want.size()) == 0) return ::testing::AssertionSuccess();
    size_t at = 0;
    while (at < got.size() && at < want.size() && UB(got[at]) == want[at]) at++;
    return ::testing::AssertionFailure() << got.size() << " bytes against " << want.size() << ", first difference at "
                                         << at << (got.size() < 200 ? ": " + got : std::string());
}

class CalCard : public tcaltest::Tcal {
protected:
    void SetUp() override
    {
        tcaltest::Tcal::SetUp();
        smtest::format(8192, cal_layout());
        card_run_to_body_end = true;
    }
    // Runs body on the card (a cold restart after an earlier run) with the calibration store,
    // the message queue, the application timers, the service fakes and the framework up.
    void on_card(std::function<void()> body)
    {
        console->take_output();
        logged.clear();
        static std::function<void()> b;
        b = std::move(body);
        tcaltest::Tcal::on_card([] {
            ASSERT_NO_FATAL_FAILURE(capture_world_up());
            posted().clear();
            gui().clear();
            trace().clear();
            ASSERT_EQ(calib_framework_init(), 0);
            b();
        });
    }
    std::string logged;
    const std::string &log_text()
    {
        log_flush();
        logged += console->take_output();
        return logged;
    }
    int count(const std::string &s)
    {
        const std::string &t = log_text();
        int n = 0;
        for (size_t at = t.find(s); at != std::string::npos; at = t.find(s, at + 1)) n++;
        return n;
    }
    std::string run_py(const std::string &script)
    {
        const std::string py = dir + "/judge.py";
        FILE *f = fopen(py.c_str(), "w");
        fputs(script.c_str(), f);
        fclose(f);
        int st = 0;
        const std::string o = cardtest::sh("/usr/bin/python3 '" + py + "' 2>&1", &st);
        EXPECT_EQ(st, 0) << o;
        return o;
    }
    // The black-level text of a card file against numpy's block averages of the frames' raw
    // picture (saved as raw.bin beside the card image): cols x rows blocks.
    std::string judge_blc(const std::string &card_name, int cols, int rows)
    {
        int st = 0;
        cardtest::sh("mcopy -o -i '" + img + "' '::" + card_name + "' '" + dir + "/blc.txt'", &st);
        EXPECT_EQ(st, 0) << card_name;
        return run_py(R"(import numpy as np, sys
d = ')" + dir + R"('
cols, rows = )" + std::to_string(cols) + ", " + std::to_string(rows) + R"(
raw = np.fromfile(d + '/raw.bin', '<u2').reshape(60, 112)[:, :100].astype(np.int64)
bw, bh = 100 // cols, 60 // rows
lines = open(d + '/blc.txt').read().split('\n')
assert lines[0] == 'still ae_info: ev: 130 sht:1012 agc: 300 iris:   5 dgain:4096 flash:1', lines[0]
heads = ['R:', 'Gr:', 'Gb:', 'B:']
at = 1
for c, (dy, dx) in enumerate([(0, 0), (0, 1), (1, 0), (1, 1)]):
    assert lines[at] == heads[c], lines[at]
    at += 1
    for r in range(rows):
        got = [int(v) for v in lines[at].split()]
        at += 1
        for k in range(cols):
            blk = raw[r * bh + dy:(r + 1) * bh:2, k * bw + dx:(k + 1) * bw:2]
            n = blk.size
            want = (int(blk.sum()) + n // 2) // n
            assert got[k] == want, (c, r, k, got[k], want)
print('blc ok')
)");
    }
};

// One command line: its result, reply and flag.
struct cli_case {
    const char *line;
    int result;
    int flag;
    const char *reply;
};

TEST_F(CalCard, CommandLineManagesSitesAndRefusesBadLines)
{
    on_card([this] {
        for (UW st : {0u, 1u, 2u}) calib_apply_sites(st);
        const std::string long_line = "_print_status " + std::string(250, '1');
        const std::vector<cli_case> cases = {
            {"", -1, 0, ""},
            {"NOSUCH 1 2", 0, 0, ""},
            {"_calib_reset 4", 0, 1, "Reset calib 4 NAND data"},
            {"_calib_reset 5 partial", 0, 1, "Reset calib 5 NAND data (partial)"},
            {"IRIS", 0, 1, ""},
            {"_print_status 4", 0, 1, "site4 IRIS status:OK ver:0x20091005, sub-stat:1,0,0,0,0,0,0,0"},
            {"_calib_save 4", 0, 1, "Save calib 4 to NAND  (partial)"},
            {"_calib_save 5", 0, 1, "Save calib 5 to NAND  (partial)"},
            {"_calib_load 4", 0, 1, "Load calib 4 from NAND"},
            {"_calib_init 4", 0, 1, "Re-init calib 4"},
            {"_calib_load 64", -1, 1, "[NG]Invalid calibration site id 64"},
            {"_print_status -1", -1, 1, "[NG]Invalid calibration site id -1"},
            {"_print_status 40", -1, 1, "[NG]site 40 has no status record"},
            {long_line.c_str(), -1, 1, "[NG]Line longer than 255 characters"},
            {"LENSTILT", 0, 1, ""},
            {"SENSOR", 0, 1, ""},
            // a failed calibration makes the following commands fail until one succeeds
            {"WB 1 2", -1, 1, "WB Cal Parameter Wrong!"},
            {"_print_status 9", -1, 1, "WB Cal Parameter Wrong!"},
            {"_calib_load 4", -1, 1, "Load calib 4 from NAND"},
            {"IRIS", 0, 1, ""},
            {"_calib_load 4", 0, 1, "Load calib 4 from NAND"},
        };
        for (const cli_case &c : cases) {
            char reply[CAL_REPLY_LEN] = "x";
            int flag = -1;
            const int r = calib_mgr_cli(c.line, reply, &flag);
            EXPECT_EQ(r == 0 ? 0 : -1, c.result) << c.line;
            EXPECT_EQ(flag, c.flag) << c.line;
            if (c.flag) {
                EXPECT_STREQ(reply, c.reply) << c.line;
            }
        }
        // the IRIS calibration stored its status record
        std::vector<UB> st(4096);
        ASSERT_EQ(nvd_load(CAL_NVD_ID, 0, st.data(), 4096), 0);
        EXPECT_EQ(rd_le32(&st[4 * 128 + CAL_ST_STATUS]), CAL_STATUS_OK);
        EXPECT_GE(count("[CALMGR CLI][OK] Reset calib 4 NAND data"), 1);
        EXPECT_GE(count("\t\toperation #7 = 0x0000"), 1);
        // SENSOR is disabled: its slot is found by name but the site was never enabled
        EXPECT_EQ(rd_le32(calib_get_status(CAL_SITE_SENSOR) + CAL_ST_STATUS), CAL_STATUS_OK);
    });
}

// The AF, GYRO and MSHUTTER handlers: what they ask the image-algorithm service and their verdicts.
TEST_F(CalCard, SiteHandlersPassTheirRequestsAndReadTheResult)
{
    on_card([this] {
        for (UW st : {0u, 1u, 2u}) calib_apply_sites(st);
        img_algo_fake &ia = img_algo_fake::get();
        struct af_case {
            const char *line;
            int cmd_result;
            int result;
            const char *reply;
            int op;   // operation word set, -1 none
        };
        for (const af_case &c : std::vector<af_case>{{"AF 1 10 20", 0, 0, "[OK]AF Calibration OK", 0},
                                                     {"AF 2 0 0", 0, 0, "[OK]ZPI Calibration OK", 1},
                                                     {"AF 5", 0, 0, "[OK]AF Calibration OK", 5},
                                                     {"AF 9", 0, 0, "", -1},
                                                     {"AF 0", 0, -1, "[NG]Invalid", -1},
                                                     {"AF 1", 3, -1, "[NG]AF Calibration fail", 0}}) {
            ia.calls.clear();
            ia.answer(IMG_AF_CALIB, c.cmd_result);
            char reply[CAL_REPLY_LEN];
            int flag = 0;
            calib_mgr_cli("IRIS", reply, &flag);   // clears the last failure
            const int r = calib_mgr_cli(c.line, reply, &flag);
            EXPECT_EQ(r == 0 ? 0 : -1, c.result) << c.line;
            EXPECT_STREQ(reply, c.reply) << c.line;
            const UB *st = calib_get_status(CAL_SITE_AF);
            EXPECT_EQ(rd_le32(st + CAL_ST_VERSION), 0x20091005u);
            EXPECT_EQ(rd_le32(st + CAL_ST_STATUS), c.cmd_result == 0 && c.result == 0 ? CAL_STATUS_OK : 0u) << c.line;
            if (c.op >= 0) {
                EXPECT_EQ(rd_le32(st + CAL_ST_OPERATION + 4 * c.op), CAL_STATUS_OK) << c.line;
            }
            const auto calls = ia.calls_of(IMG_AF_CALIB);
            ASSERT_EQ(calls.size(), 1u) << c.line;
        }
        // the AF request: two values, the site size and the image
        ia.calls.clear();
        UB req[16] = {};
        ia.on(IMG_AF_CALIB, [&](UW p1, UW p2) {
            memcpy(req, reinterpret_cast<const void *>(static_cast<uintptr_t>(p2)), 16);
            return int(p1 == 1 ? 0 : 1);
        });
        char reply[CAL_REPLY_LEN];
        int flag = 0;
        EXPECT_EQ(calib_mgr_cli("AF 1 -7 300", reply, &flag), 0);
        EXPECT_EQ(rd_le32(req), UW(-7));
        EXPECT_EQ(rd_le32(req + 4), 300u);
        EXPECT_EQ(req[8] | req[9] << 8, 2048);
        EXPECT_EQ(rd_le32(req + 10), u(calib_get_site(CAL_SITE_AF)->dram_shadow));

        // GYRO without a stabiliser: every operation word cleared
        gyro_axes() = 2;
        ia.answer(IMG_EIS_INFO, 0);
        EXPECT_EQ(calib_mgr_cli("GYRO 1", reply, &flag), -1);
        EXPECT_STREQ(reply, "ERROR: No gyro device or Image Stabilizer is not selected in menuconfig!!!");
        const UB eis_on[4] = {1};
        ia.answer(IMG_EIS_INFO, 0, eis_on, 4, 1);
        // mode 1 passes: operation word 2 (two axes), the means and deviations from the image
        UB *g = calib_get_site(CAL_SITE_GYRO)->dram_shadow;
        for (int w = 1; w <= 6; w++) wr_le32(g + 4 * w, UW(w * 256));
        ia.answer(IMG_GYRO_CALIB, 0);
        calib_mgr_cli("IRIS", reply, &flag);
        EXPECT_EQ(calib_mgr_cli("GYRO 1 10", reply, &flag), 0);
        EXPECT_STREQ(reply, "[OK]Gyro Calibration: Mean_X:256, Mean_Y:512, Std_X:768, Std_Y:1024");
        const UB *gs = calib_get_status(CAL_SITE_GYRO);
        EXPECT_EQ(rd_le32(gs + CAL_ST_OPERATION + 8), CAL_STATUS_OK);
        // mode 0 with argc 3 on a two-axis gyro: words 0 and 1, then the status (word 2 is set)
        ia.on(IMG_GYRO_CALIB, [](UW p1, UW) {
            UB *q = reinterpret_cast<UB *>(static_cast<uintptr_t>(p1));
            q[10] = 3;
            return 3;
        });
        EXPECT_EQ(calib_mgr_cli("GYRO 0 10", reply, &flag), 0);
        EXPECT_STREQ(reply, "[OK]Gyro Calibration: Sense_X:1280, Sense_Y:1536");
        EXPECT_EQ(rd_le32(gs + CAL_ST_STATUS), CAL_STATUS_OK);
        EXPECT_EQ(calib_mgr_cli("GYRO 7", reply, &flag), -1);
        EXPECT_STREQ(reply, "ERROR: unsupported gyro calibration type: 7");

        // MSHUTTER: ten values, the pair of operations, the image; success marks it done
        ia.on(IMG_MSH_CALIB, [](UW p1, UW) {
            const UB *q = reinterpret_cast<const UB *>(static_cast<uintptr_t>(p1));
            const INT *v = reinterpret_cast<const INT *>(static_cast<uintptr_t>(rd_le32(q)));
            return v[9] == 10 && (q[8] | q[9] << 8) == 256 ? 0 : 5;
        });
        calib_mgr_cli("IRIS", reply, &flag);
        EXPECT_EQ(calib_mgr_cli("MSHUTTER 1 2 3 4 5 6 7 8 9 10", reply, &flag), 0);
        EXPECT_STREQ(reply, "M.shutter calibration success !");
        EXPECT_NE(calib_mgr_cli("MSHUTTER 1 2", reply, &flag), 0);
        EXPECT_STREQ(reply, "M.shutter calibration fail !");
        EXPECT_EQ(rd_le32(calib_get_status(CAL_SITE_MSHUTTER) + CAL_ST_STATUS), 0u);
    });
}

// Raw 16-bit frame (14 significant bits) and a YUV 4:2:2 frame in simulated DRAM.
struct frames {
    UW raw_w = 100, raw_h = 60, raw_pitch = 224;
    UW w = 64, h = 32;
    UB *raw = nullptr, *y = nullptr, *uv = nullptr;
    void make()
    {
        void *r = nullptr;
        raw = static_cast<UB *>(fw_malloc(raw_pitch * raw_h));
        y = static_cast<UB *>(fw_malloc(w * h));
        uv = static_cast<UB *>(fw_malloc(w * h));
        (void)r;
        for (UW i = 0; i < raw_pitch * raw_h / 2; i++) {
            const UW v = (i * 37 + (i / 112) * 101) & 0x3fff;
            raw[2 * i] = UB(v), raw[2 * i + 1] = UB(v >> 8);
        }
        for (UW i = 0; i < w * h; i++) y[i] = UB(i * 13 + (i >> 6) * 3), uv[i] = UB(128 + ((i * 29) & 0x7f) - 64);
        calib_pic_info &ri = recorder().raw;
        ri = calib_pic_info{};
        ri.raw_addr[0] = u(raw);
        for (int k = 1; k < CALCAP_RAW_BUFS; k++) ri.raw_addr[k] = CALCAP_NO_BUF;
        ri.buf_id_base = CALCAP_BUF_ID_BASE;
        ri.raw_pitch = UH(raw_pitch), ri.raw_width = UH(raw_w), ri.raw_height = UH(raw_h);
        calib_pic_info &yi = recorder().yuv;
        yi = calib_pic_info{};
        yi.y_addr = u(y), yi.uv_addr = u(uv);
        yi.y_pitch = UH(w), yi.width = UH(w), yi.height = UH(h);
    }
};

TEST_F(CalCard, CaptureCyclesWithTheRecorderFake)
{
    on_card([this] {
        start_dcf();
        ASSERT_EQ(calib_postproc_register(), 0);
        EXPECT_EQ(calib_postproc_register(), -1);
        EXPECT_EQ(count("postproc id already exist! RAW:0 YUV:1"), 1);
        EXPECT_EQ(recorder().fns.size(), 18u);
        // the null stream was registered once: a repeat is refused by its back-end
        UW sid = 0;
        EXPECT_EQ(VQP_stream_cmd(MW_STREAM_REGISTER, u(&str_discard_ops), u(&sid)), -1);
        EXPECT_EQ(count("ZELV Null IO stream was inited before"), 1);
        // the dump mode reaches the image-algorithm service and the tuning engine; off leaves the engine
        img_algo_fake::get().calls.clear();
        EXPECT_EQ(calib_set_dump_mode(1, 4), 0);
        EXPECT_EQ(calib_set_dump_mode(-1, 0), 0);
        EXPECT_EQ(img_algo_fake::get().count(IMG_DUMP_MODE), 2u);
        EXPECT_EQ(tunivo_get_user_mode(), 1);
        EXPECT_EQ(tunivo_get_tuning_mode(), 4);
        EXPECT_EQ(tunivo_get_process_flag(), 1);
        tunivo_set_modes(0, 0, 0);
        frames f;
        f.make();
        // raw and YUV: both frames' information, the recorder held until released
        ASSERT_EQ(calib_preview_to_capture(CALCAP_RAW | CALCAP_YUV, nullptr), 0);
        calib_pic_info info{};
        ASSERT_EQ(calib_get_raw_info(&info), 0);
        EXPECT_EQ(info.raw_addr[0], u(f.raw));
        EXPECT_EQ(info.raw_width, 100);
        EXPECT_FALSE(recorder().still_done);
        ASSERT_EQ(calib_get_yuv_picture(&info), 0);
        EXPECT_EQ(info.y_addr, u(f.y));
        EXPECT_EQ(info.height, 32);
        ASSERT_EQ(calib_back_to_preview(), 0);
        dly_tsk(10);
        EXPECT_TRUE(recorder().still_done);
        EXPECT_EQ(recorder().hook_results[0], 0);
        EXPECT_EQ(recorder().hook_results[1], 0);
        // every enabled hook disabled again
        for (UW k : recorder().kind) EXPECT_EQ(k, 0u);

        // YUV only: no raw information, at once
        recorder().still_done = false;
        ASSERT_EQ(calib_preview_to_capture(CALCAP_YUV, nullptr), 0);
        const uint64_t t0 = now_ms();
        EXPECT_EQ(calib_get_raw_info(&info), -1);
        EXPECT_EQ(now_ms(), t0);
        EXPECT_EQ(count("capture mode doesn't support RAW output"), 1);
        ASSERT_EQ(calib_get_yuv_picture(&info), 0);
        ASSERT_EQ(calib_back_to_preview(), 0);

        // a recorder that never calls the hook: 60000 ms of virtual time, the preview goes on
        recorder().calls_hooks = false;
        const uint64_t t1 = now_ms();
        EXPECT_EQ(calib_preview_to_capture(CALCAP_RAW, nullptr), -1);
        EXPECT_EQ(now_ms() - t1, 60000u);
        EXPECT_EQ(count("calib_preview_to_capture wait flag failed ErrorCode: -50 0"), 1);
        ASSERT_EQ(calib_back_to_preview(), 0);

        // the recorder never returns to preview: the wait ends at the time-out
        recorder().calls_hooks = true;
        recorder().preview_after = 1000000;
        ASSERT_EQ(calib_preview_to_capture(CALCAP_RAW, nullptr), 0);
        PRI before = 0;
        get_pri(TSK_SELF, &before);
        EXPECT_EQ(calib_back_to_preview(), -1);
        PRI after = 0;
        get_pri(TSK_SELF, &after);
        EXPECT_EQ(after, before);
        EXPECT_EQ(count("calib_back_to_preview: no preview after 60000 ms"), 1);
    });
}

TEST_F(CalCard, DumpsOfTheFramesAndStatistics)
{
    frames f;
    std::vector<UB> raw_bytes, y_bytes, uv_bytes;
    on_card([&] {
        start_dcf();
        ASSERT_EQ(calib_postproc_register(), 0);
        f.make();
        raw_bytes.assign(f.raw, f.raw + f.raw_pitch * f.raw_h);
        y_bytes.assign(f.y, f.y + f.w * f.h);
        uv_bytes.assign(f.uv, f.uv + f.w * f.h);
        ASSERT_EQ(calib_preview_to_capture(CALCAP_RAW | CALCAP_YUV, nullptr), 0);
        EXPECT_STREQ(calib_cur_name(), "D:\\DCIM\\100ZELIV\\ZELI0001.JPG");
        ASSERT_EQ(calib_set_cur_name("D:\\CAL0099.JPG"), 0);
        EXPECT_EQ(calib_dump_raw(0, 0), 0);
        calib_pic_info yi{};
        ASSERT_EQ(calib_get_yuv_picture(&yi), 0);
        EXPECT_EQ(calib_dump_bmp(&yi), 0);
        EXPECT_EQ(calib_dump_yuv(u(&yi), 0), 0);
        calib_pic_info ri{};
        ASSERT_EQ(calib_get_raw_info(&ri), 0);
        // the still exposure the text heads: the image algorithm's exposure index record
        img_algo_fake::get().on(IMG_AE_INFO_GET, [](UW p1, UW p2) {
            if (p1 != 1) return -1;
            ae_exp_record rec{};
            rec.ev = 130, rec.nf = 7, rec.shutter = 1012, rec.agc = 300, rec.iris = 5, rec.dgain = 4096;
            rec.iso = 400, rec.flash = 1, rec.mode = 2;
            memcpy(reinterpret_cast<void *>(static_cast<uintptr_t>(p2)), &rec, sizeof rec);
            return 0;
        });
        EXPECT_EQ(calib_blc_stat(1, &ri, 3, 2, 3), 0);
        EXPECT_EQ(calib_blc_stat(1, &ri, 2, 7, 4), -4);
        EXPECT_EQ(calib_blc_stat(1, &ri, 5, 2, 2), -3);
        // CFA statistics: 3 x 2 AE tiles, 2 x 2 AWB tiles per colour
        sensor_img_fake::get().on(SIMG_RAW_STAT, [](UW awb, UW ae) {
            UB *a = reinterpret_cast<UB *>(static_cast<uintptr_t>(ae));
            UB *w = reinterpret_cast<UB *>(static_cast<uintptr_t>(awb));
            const UH ae_v[] = {3, 2, 10, 20, 30, 40, 50, 60};
            memcpy(a, ae_v, sizeof ae_v);
            const UH awb_v[] = {2, 2, 64, 48, 3, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
            memcpy(w, awb_v, sizeof awb_v);
            return 0;
        });
        EXPECT_EQ(calib_dump_stat(0, 0), 0);
        // the second raw dump's names by the tuning mode; the frame is the record's present buffer
        ASSERT_EQ(calib_set_cur_name("D:\\R2.JPG"), 0);
        struct raw2_case {
            int tuning_mode, buf;
        };
        for (const raw2_case &c : std::vector<raw2_case>{{TUNIVO_SINGLE_SHOT, 0},
                                                         {TUNIVO_MULTI_SHOT_MA_HDR, 2},
                                                         {TUNIVO_RSVD1, 0},
                                                         {TUNIVO_MULTI_SHOT_FULL_MFHISO, 0}}) {
            calib_pic_info r2 = ri;
            for (UW &a : r2.raw_addr) a = CALCAP_NO_BUF;
            r2.raw_addr[c.buf] = ri.raw_addr[0];
            tunivo_set_modes(0, 0, c.tuning_mode);
            EXPECT_EQ(calib_dump_raw2(u(&r2), 0), 0) << c.tuning_mode;
        }
        // the BMPs of a multi-picture tuning capture: the frames under one name as letters
        const int bmp_was = calib_get_bmp_dump();
        calib_set_bmp_dump(1);
        tunivo_set_modes(0, 0, TUNIVO_MULTI_SHOT_MA_HDR);
        EXPECT_EQ(calib_dump_yuv(u(&yi), 0), 0);
        EXPECT_EQ(calib_dump_yuv(u(&yi), 0), 0);
        calib_set_bmp_dump(bmp_was);
        tunivo_set_modes(0, 0, TUNIVO_SINGLE_SHOT);
        ASSERT_EQ(calib_set_cur_name("D:\\CAL0099.JPG"), 0);
        ASSERT_EQ(calib_back_to_preview(), 0);
        // the current name's number
        EXPECT_EQ(calib_next_file_number(), 0);
        EXPECT_STREQ(calib_cur_name(), "D:\\CAL0100.JPG");
    });
    // RAW: the frame, pitch x height
    EXPECT_TRUE(same_bytes(mtype("CAL0099.RAW"), raw_bytes));
    EXPECT_TRUE(same_bytes(mtype("CAL0099.Y"), y_bytes));
    EXPECT_TRUE(same_bytes(mtype("CAL0099.UV"), uv_bytes));
    for (const char *n : {"R2.RAW", "R2_2.RAW", "R2_BH.RAW", "R2_QV.RAW"}) EXPECT_TRUE(same_bytes(mtype(n), raw_bytes)) << n;
    const std::string bmp = mtype("CAL0099.BMP");
    EXPECT_FALSE(bmp.empty());
    for (const char *n : {"R2_A.BMP", "R2_B.BMP"}) EXPECT_EQ(mtype(n), bmp) << n;
    // BMP: ImageMagick's reading, and the pixels against numpy's conversion
    int st = 0;
    cardtest::sh("mcopy -o -i '" + img + "' ::CAL0099.BMP '" + dir + "/c.bmp'", &st);
    ASSERT_EQ(st, 0);
    EXPECT_EQ(cardtest::sh("identify -format '%w %h %z %m' '" + dir + "/c.bmp'"), "64 32 8 BMP3");
    const auto save = [&](const std::string &n, const std::vector<UB> &v) {
        FILE *o = fopen((dir + "/" + n).c_str(), "wb");
        fwrite(v.data(), 1, v.size(), o);
        fclose(o);
    };
    save("y.bin", y_bytes);
    save("uv.bin", uv_bytes);
    save("raw.bin", raw_bytes);
    const std::string out = run_py(R"(import numpy as np, sys
d = ')" + dir + R"('
w, h = 64, 32
Y = np.fromfile(d + '/y.bin', np.uint8).reshape(h, w).astype(np.float64)
UV = np.fromfile(d + '/uv.bin', np.uint8).reshape(h, w).astype(np.int64)
def up(c):
    o = np.zeros((h, w), np.int64)
    o[:, 0::2] = c
    o[:, 1:-1:2] = (c[:, :-1] + c[:, 1:]) // 2
    o[:, -1] = c[:, -1]
    return o.astype(np.float64) - 128
U, V = up(UV[:, 0::2]), up(UV[:, 1::2])
R = np.clip(Y + 1.366 * V, 0, 255).astype(np.uint8)
G = np.clip(Y - 0.334 * U - 0.7 * V, 0, 255).astype(np.uint8)
B = np.clip(Y + 1.732 * U, 0, 255).astype(np.uint8)
bmp = open(d + '/c.bmp', 'rb').read()
pix = np.frombuffer(bmp[54:], np.uint8).reshape(h, w, 3)[::-1]
want = np.dstack([B, G, R])
bad = int((pix != want).sum())
print('bmp mismatches', bad)
sys.exit(1 if bad else 0)
)");
    EXPECT_NE(out.find("bmp mismatches 0"), std::string::npos) << out;
    EXPECT_NE(judge_blc("CAL0099_blc.txt", 2, 3).find("blc ok"), std::string::npos);
    EXPECT_EQ(mtype("CAL0099_STAT.TXT"),
              "CFA AE statistics 3x2\n    10     20     30 \n    40     50     60 \nCFA AWB statistics\n"
              "---  Red statistics   ---\n     1      2 \n     3      4 \n---  Green statistics   ---\n     5      6 \n"
              "     7      8 \n---  Blue statistics   ---\n     9     10 \n    11     12 \n"
              "Current CFA AWB tile act_width: 64\nCurrent CFA AWB tile act_height: 48\nCurrent CFA AWB RGB shift: 3\n");
}

// The test application's dump run: captures counted on the preview messages, the run ends at its
// target; the muxer's idle message renames the queued files and 3A comes back with the preview.
TEST_F(CalCard, TestApplicationCountsItsDumpCaptures)
{
    on_card([this] {
        start_dcf();
        ASSERT_EQ(calib_postproc_register(), 0);
        calib_test_capture = calib_test_capture_rec{};
        calib_test_capture.type = 7;
        snprintf(calib_test_capture.arg[0], 32, "2");
        snprintf(calib_test_capture.arg[1], 32, "3");
        recorder().calls_hooks = false;
        ASSERT_EQ(app_test_calib.start(), 0);
        EXPECT_EQ(app_test_calib.tier, 2);
        EXPECT_EQ(app_test_calib.gflags & 7u, 7u);
        EXPECT_EQ(recorder().triggers, 1);
        // the dump handlers of raw and YUV enabled (ids 3 and 4 of the photo pipe's six)
        EXPECT_EQ(recorder().kind[3], POSTPROC_KIND_RAW);
        EXPECT_EQ(recorder().kind[4], POSTPROC_KIND_YUV);
        for (int i = 0; i < 3; i++) app_test_calib.on_message(HMSG_NEW_MW_STATE_PREVIEW, 0, 0);
        EXPECT_EQ(recorder().triggers, 3);
        EXPECT_EQ(count("app_test_calib: 3 captures done"), 1);
        EXPECT_EQ(count("app_test_calib Rcv: HMSG_NEW_MW_STATE_PREVIEW"), 3);
        for (size_t k = 0; k < recorder().kind.size(); k++) EXPECT_EQ(recorder().kind[k], 0u) << k;
        img_algo_fake::get().calls.clear();
        // in preview already: the muxer's idle message brings 3A back at once
        calib_test_capture.flag_word = 1;
        app_test_calib.on_message(HMSG_RECORDER_MUXER_IDLE, 0, 0);
        EXPECT_EQ(img_algo_fake::get().count(IMG_AAA_SWITCH_SET), 1u);
        // the next one waits for the preview
        app_test_calib.on_message(HMSG_RECORDER_MUXER_IDLE, 0, 0);
        EXPECT_EQ(img_algo_fake::get().count(IMG_AAA_SWITCH_SET), 1u);
        app_test_calib.on_message(HMSG_NEW_MW_STATE_PREVIEW, 0, 0);
        EXPECT_EQ(img_algo_fake::get().count(IMG_AAA_SWITCH_SET), 2u);
    });
}

// The tuning text of the current frame, as the tuning engine saves it.
TEST_F(CalCard, TuningTextDumpFollowsTheCurrentName)
{
    put("a.txt", "system.tuning_mode_ext SINGLE_SHOT\r\nwb_gains.r_gain 1234\r\n");
    on_card([this] {
        ASSERT_EQ(tunivo_load("d:\\a.txt"), 0);
        ASSERT_EQ(calib_set_cur_name("D:\\T0001.JPG"), 0);
        EXPECT_EQ(calib_dump_tuning_txt(0), 0);
        EXPECT_EQ(calib_dump_tuning_txt(5), 0);
    });
    EXPECT_NE(mtype("T0001.TXT").find("wb_gains.r_gain 1234"), std::string::npos) << mtype("T0001.TXT");
    EXPECT_EQ(mtype("T0001_H.TXT"), mtype("T0001.TXT"));
}

TEST_F(CalCard, RenameQueueGivesThePrefixAndRunningNumbers)
{
    cardtest::sh("mmd -i '" + img + "' ::DCIM");
    for (int i = 1; i <= 4; i++) put("DCIM/ZELI000" + std::to_string(i) + ".JPG", "jpeg" + std::to_string(i));
    put("DCIM/vig1.JPG", "stale");
    on_card([this] {
        ASSERT_EQ(calib_set_jpg_prefix("vig", 3), 0);
        for (int i = 1; i <= 4; i++)
            ASSERT_EQ(calib_rename_queue_add(("D:\\DCIM\\ZELI000" + std::to_string(i) + ".JPG").c_str()), 0);
        EXPECT_EQ(_calib_receive_rename_queue(), 0);
        EXPECT_EQ(count(" D:\\DCIM\\vig1.JPG already exists, delete it"), 1);
        // a prefix that cannot fit the name is refused
        ASSERT_EQ(calib_set_cur_name("D:\\DCIM\\ZELI0005.JPG"), 0);
        const std::string big(127, 'p');
        calib_set_jpg_prefix(big.c_str(), 200);
        EXPECT_EQ(calib_still_capture_start(0, -1, -1, 0), -1);
    });
    EXPECT_EQ(mtype("DCIM/vig.JPG"), "jpeg1");
    EXPECT_EQ(mtype("DCIM/vig1.JPG"), "jpeg2");
    EXPECT_EQ(mtype("DCIM/vig2.JPG"), "jpeg3");
    EXPECT_EQ(mtype("DCIM/ZELI0004.JPG"), "jpeg4");
}

// The card's script: countdown, the run, its output and screen, and the saved data at the next start.
TEST_F(CalCard, ScriptFromTheCardRunsAfterTheCountdown)
{
    put("cal.txt", "_calib_reset 1\r\nIRIS\n\r_calib_save 4\r\n\r\n\n_print_status 4\n_calib_save 5 partial\nWB\n_calib_load 4\n");
    on_card([this] {
        for (UW st : {0u, 1u, 2u}) calib_apply_sites(st);
        const calib_gui_obj obj = {0x50, 0x60, 0x70, 0x01, {0x0f, 0x02, 0x03}};
        calib_gui_register(&obj);
        const uint64_t t0 = now_ms();
        EXPECT_EQ(calib_script_detect('D'), 0);
        EXPECT_EQ(count("[RiviZoz - Tuner] Calibraion command script found"), 1);
        for (int i = 0; i < 200 && std::find(posted().begin(), posted().end(), HMSG_CALIB_SCRIPT_DONE) == posted().end(); i++) {
            dly_tsk(100);
            pump();
        }
        EXPECT_NE(std::find(posted().begin(), posted().end(), HMSG_CALIB_SCRIPT_DONE), posted().end());
        // the countdown, one second apart, in the countdown colour
        std::vector<std::string> texts;
        std::vector<uint64_t> times;
        std::vector<UW> colours;
        for (const gui_call &g : gui()) {
            if (g.op == "string") texts.push_back(g.text), times.push_back(g.ms - t0);
            if (g.op == "color") colours.push_back(g.a);
        }
        ASSERT_GE(texts.size(), 6u);
        for (int i = 0; i < 6; i++) {
            EXPECT_EQ(texts[i], "calibration go after " + std::to_string(6 - i) + " sec");
            EXPECT_EQ(colours[i], 0x0fu);
        }
        for (int i = 1; i < 6; i++) EXPECT_EQ(times[i] - times[i - 1], times[1] - times[0]);
        EXPECT_GE(times[1] - times[0], 900u);
        const std::vector<std::string> replies = {"Reset calib 1 NAND data", "", "Save calib 4 to NAND  (partial)",
                                                  "site4 IRIS status:OK ver:0x20091005, sub-stat:1,0,0,0,0,0,0,0",
                                                  "Save calib 5 to NAND  (partial)", "WB Cal Parameter Wrong!"};
        ASSERT_EQ(texts.size(), 6 + replies.size());
        for (size_t i = 0; i < replies.size(); i++) {
            EXPECT_EQ(texts[6 + i], replies[i]);
            EXPECT_EQ(colours[6 + i], i + 1 < replies.size() ? 0x02u : 0x03u) << i;
        }
        EXPECT_EQ(count("Load calib 4 from NAND"), 0);
        calib_task_del();
    });
    EXPECT_EQ(mtype("cal_out.txt"), "Reset calib 1 NAND data\n\nSave calib 4 to NAND  (partial)\n"
                                    "site4 IRIS status:OK ver:0x20091005, sub-stat:1,0,0,0,0,0,0,0\n"
                                    "Save calib 5 to NAND  (partial)\nWB Cal Parameter Wrong!\n");
    // a cold restart loads what the script saved
    on_card([this] {
        calib_apply_sites(0);
        calib_apply_sites(1);
        calib_apply_sites(2);
        EXPECT_EQ(count("[CAL] Site IRIS 4 load success, size=256"), 1);
        EXPECT_EQ(rd_le32(calib_get_status(CAL_SITE_IRIS) + CAL_ST_STATUS), CAL_STATUS_OK);
        EXPECT_EQ(rd_le32(calib_get_status(CAL_SITE_AF) + CAL_ST_STATUS), 0u);
    });
}

TEST_F(CalCard, ScriptEndsAndLongLines)
{
    struct script_case {
        const char *what;
        std::string text;
        const char *out;
    };
    const std::string long_line = "_print_status " + std::string(250, '1');
    const std::vector<script_case> cases = {
        {"last line without its end runs", "_calib_reset 2\n_calib_reset 3", "Reset calib 2 NAND data\nReset calib 3 NAND data\n"},
        {"a line of 256 characters is refused", "_calib_reset 2\n" + long_line + "\n_calib_reset 3\n",
         "Reset calib 2 NAND data\n[NG]Line longer than 255 characters\n"},
        {"an id of 64 is refused", "_calib_save 64\n_calib_reset 3\n", "[NG]Invalid calibration site id 64\n"},
        {"a line of one blank ends the script", "_calib_reset 2\n \n_calib_reset 3\n", "Reset calib 2 NAND data\n"},
    };
    for (const script_case &c : cases) {
        SCOPED_TRACE(c.what);
        put("s.txt", c.text);
        on_card([this] {
            calib_apply_sites(0);
            EXPECT_EQ(calib_run_script("e:\\s.txt"), 0);
            pump();
            EXPECT_EQ(std::count(posted().begin(), posted().end(), HMSG_CALIB_SCRIPT_DONE), 1);
            EXPECT_EQ(calib_run_script("e:\\none.txt"), -1);
            EXPECT_EQ(count("File: open error.Enter whole path!!"), 1);
        });
        EXPECT_EQ(mtype("s.txt.log"), c.out);
    }
}

}  // namespace

// The gyro log file: with cal_gyro_1.txt to _3.txt on the card the log goes to _4.txt, one line of
// nine " %5d" fields a row (the row, then each channel as an unsigned 16-bit value) that read back
// as the samples; an explicit path is written as given; a missing channel table is refused.
TEST_F(CalCard, GyroLogGoesToTheNextFreeNumberedFile)
{
    static W x[5] = {0, 1, -1, 32767, 40000}, y[5] = {7, 8, 9, 10, 11}, t[5] = {100, 101, 102, 103, 104};
    on_card([] {
        for (int i = 1; i <= 3; i++) {
            char p[32];
            snprintf(p, sizeof p, "D:\\cal_gyro_%d.txt", i);
            ff_file *f = ff_fopen(p, "w");
            ASSERT_NE(f, nullptr);
            ASSERT_EQ(ff_fwrite("old\n", 1, 4, f), 4u);
            ff_fclose(f);
        }
        gyro_channel ch[GYRO_CHANNELS] = {};
        ch[0] = gyro_channel{x, 5, 5, {}};
        ch[1] = gyro_channel{y, 5, 5, {}};
        ch[4] = gyro_channel{t, 5, 5, {}};
        EXPECT_EQ(gyro_cal_save_log(ch, 5, nullptr), 0);
        EXPECT_EQ(gyro_cal_save_log(ch, 2, "D:\\mine.txt"), 0);
        EXPECT_EQ(gyro_cal_save_log(nullptr, 2, nullptr), -1);
    });
    EXPECT_EQ(mtype("cal_gyro_3.txt"), "old\n");
    const std::string log = mtype("cal_gyro_4.txt");
    ASSERT_EQ(log.size(), 5u * 55u) << log;
    EXPECT_EQ(log.substr(0, 55), "     0     0     7     0     0   100     0     0     0\n");
    int st = 0;
    cardtest::sh("mcopy -o -i '" + img + "' ::cal_gyro_4.txt '" + dir + "/g.txt'", &st);
    ASSERT_EQ(st, 0);
    EXPECT_EQ(run_py("rows = [list(map(int, l.split())) for l in open('" + dir +
                     "/g.txt')]\nprint(len(rows), [r[0] for r in rows], [r[1] for r in rows], [r[2] for r in rows], "
                     "[r[5] for r in rows])\n"),
              "5 [0, 1, 2, 3, 4] [0, 1, 65535, 32767, 40000] [7, 8, 9, 10, 11] [100, 101, 102, 103, 104]\n");
    EXPECT_EQ(mtype("mine.txt").size(), 2u * 55u);
    EXPECT_EQ(cardtest::sh("fsck.fat -n '" + img + "' 2>&1 >/dev/null", &st), "");
    EXPECT_EQ(st, 0);
}

extern "C" int img_fpn_op(UW op, UW arg);   // the pipeline's FPN operations (18: the FPN mode table)

namespace {

// The FPN calibration's sensor: FPN mode 0 a W x H window, its raw frames those of the board's
// sensor model with its seeded hot and dead pixels, handed to the capture by the recorder fake.
constexpr UW FPN_W = 320, FPN_H = 48, FPN_PITCH = 320, FPN_MASK = FPN_H * 512 / 8;

struct fpn_bench {
    UH *raw = nullptr;
    UB saved_3a[8] = {1, 1, 0, 1, 0, 0, 0, 0};
    std::vector<std::vector<UB>> sets;   // the 3A switch records sent, in order

    void up()
    {
        sensor_img_fake::get().on(SIMG_FPN_GEOMETRY, [](UW, UW p2) {
            const UW *q = reinterpret_cast<const UW *>(uintptr_t(p2));
            const UW o[7] = {0, 0, FPN_W, FPN_H, 0, 0x01010101u, 0};
            memcpy(reinterpret_cast<UW *>(uintptr_t(q[2])), o, sizeof o);
            return 0;
        });
        img_algo_fake::get().on(IMG_AAA_SWITCH_GET, [this](UW p1, UW) {
            memcpy(reinterpret_cast<UB *>(uintptr_t(p1)), saved_3a, 8);
            return 0;
        });
        img_algo_fake::get().on(IMG_AAA_SWITCH_SET, [this](UW p1, UW) {
            const UB *r = reinterpret_cast<const UB *>(uintptr_t(p1));
            sets.emplace_back(r, r + 8);
            return 0;
        });
        reinterpret_cast<W *>(uintptr_t(UW(img_fpn_op(18, 0))))[0] = 0;   // entry 0's sensor mode
        fpn_app_reset();
        for (UW st : {0u, 1u, 2u}) calib_apply_sites(st);
        raw = static_cast<UH *>(fw_malloc(FPN_PITCH * FPN_H * 2));
        calib_pic_info &ri = recorder().raw;
        ri = calib_pic_info{};
        ri.raw_addr[0] = UW(uintptr_t(raw));
        for (int k = 1; k < CALCAP_RAW_BUFS; k++) ri.raw_addr[k] = CALCAP_NO_BUF;
        ri.buf_id_base = CALCAP_BUF_ID_BASE;
        ri.raw_pitch = UH(FPN_PITCH * 2), ri.raw_width = UH(FPN_W), ri.raw_height = UH(FPN_H);
    }
    // The sensor's dark (bright = false) or flat frame in the capture buffer.
    void frame(bool flat, UW n)
    {
        const std::vector<uint16_t> f = soc::dsp_vin_sensor_raw(flat, FPN_W, FPN_H, FPN_PITCH, n);
        memcpy(raw, f.data(), FPN_PITCH * FPN_H * 2);
    }
    std::vector<UB> map() const
    {
        fpn_buf_state b{};
        fpn_buf_info(0, &b);
        const UB *p = reinterpret_cast<const UB *>(uintptr_t(b.address));
        return b.allocated ? std::vector<UB>(p, p + FPN_MASK) : std::vector<UB>();
    }
    static std::vector<UB> planted(bool hot, bool dead)
    {
        std::vector<UB> m(FPN_MASK);
        for (const soc::dsp_vin_defect &d : soc::dsp_vin_sensor_defects(FPN_W, FPN_H))
            if ((d.hot && hot) || (!d.hot && dead)) m[d.y * 64 + d.x / 8] |= UB(1u << (d.x % 8));
        return m;
    }
    bool restored() const { return !sets.empty() && memcmp(sets.back().data(), saved_3a, 8) == 0; }
};

UW bits(const std::vector<UB> &m)
{
    UW n = 0;
    for (UB b : m) n += UW(__builtin_popcount(b));
    return n;
}

}  // namespace

// "badpixel" on the sensor's live frames: the hot pixels from dark frames, then the dead ones
// from flat frames added to the stored map, the map equal bit for bit to the sensor's defects and
// stored in its page; 3A off during the captures and back afterwards; the status record stamped.
TEST_F(CalCard, FpnBadPixelCalibrationFindsTheSensorsDefectsFromLiveFrames)
{
    on_card([this] {
        start_dcf();
        ASSERT_EQ(calib_postproc_register(), 0);
        soc::dsp_vin_set_sensor_defects(12, 5);
        fpn_bench f;
        ASSERT_NO_FATAL_FAILURE(f.up());
        const UW hot = bits(fpn_bench::planted(true, false)), all = bits(fpn_bench::planted(true, true));
        ASSERT_GT(hot, 0u);
        ASSERT_LT(hot, all);
        char reply[CAL_REPLY_LEN];
        int flag = 0;
        ASSERT_EQ(calib_mgr_cli("FPN page_create 0 8000 0 BADPIXEL", reply, &flag), 0) << reply;
        f.frame(false, 0);
        EXPECT_EQ(calib_mgr_cli("FPN badpixel 0 0 0 0 2 100 0 1 16 16 1 0 1000 dark", reply, &flag), 0) << reply;
        EXPECT_STREQ(reply, ("FPN Mode0 badpixel, num_badpixel=" + std::to_string(hot)).c_str());
        EXPECT_EQ(f.map(), fpn_bench::planted(true, false)) << log_text();
        EXPECT_EQ(f.sets.size(), 2u) << "3A off, then back";
        EXPECT_TRUE(f.restored());
        const UB *st = calib_get_status(CAL_SITE_FPN);
        EXPECT_EQ(rd_le32(st + CAL_ST_VERSION), 0x20110216u);
        EXPECT_EQ(rd_le32(st + CAL_ST_STATUS), CAL_STATUS_OK);
        EXPECT_EQ(rd_le32(st + CAL_ST_OPERATION), CAL_STATUS_OK);
        // the dead pixels of flat frames added to the stored map
        f.frame(true, 1);
        EXPECT_EQ(calib_mgr_cli("FPN badpixel 0 0 0 1 1 150 0 1 16 16 0 0 1000 flat", reply, &flag), 0) << reply;
        EXPECT_STREQ(reply, ("FPN Mode0 badpixel, num_badpixel=" + std::to_string(all)).c_str());
        EXPECT_EQ(f.map(), fpn_bench::planted(true, true));
        EXPECT_EQ(rd_le32(st + CAL_ST_OPERATION + 4), CAL_STATUS_OK);
        const UB *rec = calib_get_site(CAL_SITE_FPN)->dram_shadow + CAL_FPN_HEADER;
        EXPECT_EQ(rd_le32(rec + FPN_BP_MAGIC), FPN_BADPIXEL_MAGIC);
        EXPECT_EQ(rd_le32(rec + FPN_BP_COUNT), all);
        EXPECT_EQ(fpn_mode_status(0), int(all));
        // 0 frames store the restored map unchanged
        EXPECT_EQ(calib_mgr_cli("FPN badpixel 0 0 0 1 0 150 0 1 16 16 0 0 1000 none", reply, &flag), 0) << reply;
        EXPECT_EQ(f.map(), fpn_bench::planted(true, true));
        // more than the largest accepted number
        f.frame(false, 2);
        EXPECT_NE(calib_mgr_cli("FPN badpixel 0 0 0 0 1 100 0 1 16 16 1 0 3 dark", reply, &flag), 0);
        EXPECT_STREQ(reply, ("ERROR !!! num_badpixel=" + std::to_string(hot) + " exceeds threshold=3. ERR = -16").c_str());
        EXPECT_EQ(rd_le32(st + CAL_ST_STATUS), 0u);
        EXPECT_TRUE(f.restored());
    });
}

// The request's checks in order, each with its message and result, none touching 3A; a failing
// card frame, after 3A went off, puts the switches back.
TEST_F(CalCard, FpnBadPixelRequestsAreCheckedAndEveryFailureGivesThe3ABack)
{
    on_card([this] {
        start_dcf();
        ASSERT_EQ(calib_postproc_register(), 0);
        fpn_bench f;
        ASSERT_NO_FATAL_FAILURE(f.up());
        char reply[CAL_REPLY_LEN];
        int flag = 0;
        ASSERT_EQ(calib_mgr_cli("FPN page_create 0 8000 0 BADPIXEL", reply, &flag), 0) << reply;
        ASSERT_EQ(calib_mgr_cli("FPN page_create 1 1000 8000 BADCOLUMN", reply, &flag), 0) << reply;
        const struct {
            const char *words;
            const char *reply;
        } cases[] = {
            {"16 0 0 0 1 100 0 1 16 16 1 0 1000", "ERROR !!! Bad pixel page invalid, it should be between 0 to 15. ERR = -3"},
            {"0 32 0 0 1 100 0 1 16 16 1 0 1000", "ERROR !!! Bad pixel buffer invalid, it should be between 0 to 31. ERR = -4"},
            {"0 0 0 2 1 100 0 1 16 16 1 0 1000", "ERROR !!! Bad pixel type invalid, it should 0 or 1. ERR = -5"},
            {"0 0 0 0 61 100 0 1 16 16 1 0 1000", "ERROR !!! Bad pixel number invalid, it should 0 to 60. ERR = -6"},
            {"0 0 0 0 1 1001 0 1 16 16 1 0 1000", "ERROR !!! Bad pixel threshold invalid, it should 0 to 1000. ERR = -7"},
            {"0 0 0 1 1 200 0 1 16 16 1 0 1000", "ERROR !!! Dark Badpixel Calibration Threshold Need to <200. ERR = -2"},
            {"0 0 0 0 1 100 61 1 16 16 1 0 1000", "ERROR !!! Bad pixel agc_db invalid, it should 0 to 60. ERR = -8"},
            {"0 0 0 0 1 100 0 0 16 16 1 0 1000", "ERROR !!! Bad pixel shutter_index invalid, it can't be 0. ERR = -9"},
            {"2 0 0 0 1 100 0 1 16 16 1 0 1000", "ERROR !!! Bad pixel page invalid. ERR = -3"},
            {"1 0 0 0 1 100 0 1 16 16 1 0 1000", "ERROR !!! Bad pixel page type invalid. ERR = -10"},
            {"0 0 0 0 1 100 0 1 16", "ERROR !!! Argument number error. ERR = -2"},
        };
        for (const auto &c : cases) {
            EXPECT_NE(calib_mgr_cli((std::string("FPN badpixel ") + c.words + " n").c_str(), reply, &flag), 0) << c.words;
            EXPECT_STREQ(reply, c.reply) << c.words;
        }
        EXPECT_TRUE(f.sets.empty()) << "a refused request leaves 3A alone";
        EXPECT_EQ(calib_mgr_cli("FPN badpixel 0 0 0 1 1 199 0 1 16 16 1 0 1000 n", reply, &flag) == 0, true) << reply;
        EXPECT_EQ(calib_mgr_cli("FPN badpixel 0 0 0 0 1 1000 0 1 16 16 1 0 1000 n", reply, &flag) == 0, true) << reply;
        f.sets.clear();
        EXPECT_NE(calib_mgr_cli("FPN badpixel_from_raw 0 0 0 0 1 100 0 1 16 16 1 0 1000 n", reply, &flag), 0);
        EXPECT_STREQ(reply, "Bad pixel calibration NG:open raw image fail. ERR = -17");
        EXPECT_EQ(f.sets.size(), 2u);
        EXPECT_TRUE(f.restored()) << "a failed frame puts 3A back";
        fpn_buf_state b{};
        ASSERT_EQ(fpn_buf_info(0, &b), 0);
        EXPECT_EQ(b.lock, 0u);
    });
}

// "badcolumn": columns of raised variance on the sensor's dark frame are listed in the page's
// bad-column record; a count over the largest accepted one and 0 frames fail.
TEST_F(CalCard, FpnBadColumnCalibrationListsTheNoisyColumns)
{
    on_card([this] {
        start_dcf();
        ASSERT_EQ(calib_postproc_register(), 0);
        fpn_bench f;
        ASSERT_NO_FATAL_FAILURE(f.up());
        f.frame(false, 0);
        for (UW y = 0; y < FPN_H; y++)
            for (UW c : {17u, 101u}) f.raw[y * FPN_PITCH + c] = UH(y % 2 ? 600 : 60);
        char reply[CAL_REPLY_LEN];
        int flag = 0;
        ASSERT_EQ(calib_mgr_cli("FPN page_create 1 1000 8000 BADCOLUMN", reply, &flag), 0) << reply;
        EXPECT_EQ(calib_mgr_cli("FPN badcolumn 1 0 2 200 300 0 1 1 10", reply, &flag), 0) << reply;
        EXPECT_STREQ(reply, "FPN Mode0 badcolumn, num_badcolumn=2");
        const UB *rec = calib_get_site(CAL_SITE_FPN)->dram_shadow + CAL_FPN_HEADER + 8000;
        EXPECT_EQ(rd_le32(rec + FPN_BC_MAGIC), FPN_BADCOLUMN_MAGIC);
        EXPECT_EQ(rd_le32(rec + FPN_BC_COUNT), 2u);
        EXPECT_EQ(rd_le16(rec + FPN_REC_HEADER), 17u);
        EXPECT_EQ(rd_le16(rec + FPN_REC_HEADER + 2), 101u);
        EXPECT_TRUE(f.restored());
        EXPECT_NE(calib_mgr_cli("FPN badcolumn 1 0 1 200 300 0 1 1 1", reply, &flag), 0);
        EXPECT_STREQ(reply, "ERROR !!! num_badcolumn=2 exceeds threshold=1");
        EXPECT_NE(calib_mgr_cli("FPN badcolumn 1 0 0 200 300 0 1 1 10", reply, &flag), 0);
        EXPECT_STREQ(reply, "ERROR !!! Badcolumn detection error");
    });
}

namespace {

// A "t cal" line run at once in this task, its shell output collected.
int tcal_line(const std::string &line)
{
    static zelqsh_env env;
    env = zelqsh_env{};
    env.io.out_flags = ZELQSH_IO_CONSOLE;
    env.io.putc = tcaltest::shell_putc;
    tcaltest::shell_out().clear();
    std::vector<std::string> words = tcaltest::words_of(line);
    std::vector<char *> argv;
    for (auto &w : words) argv.push_back(w.data());
    return test_cal(&env, int(argv.size()), argv.data());
}

}  // namespace

// The raw and black-level options through the capture cycle with the recorder fake: the black
// level of the captured raw picture against numpy, the refusals before any capture, the captures
// at a main window size, the multi-frame capture's dumps, and "-raw" handing its captures to the
// test application, which returns to the application it came from when they are done.
TEST_F(CalCard, RawAndBlackLevelOptionsCaptureThroughTheRecorder)
{
    std::vector<UB> raw_bytes;
    std::string blc_name;
    on_card([&] {
        start_dcf();
        ASSERT_EQ(calib_postproc_register(), 0);
        frames f;
        f.make();
        raw_bytes.assign(f.raw, f.raw + f.raw_pitch * f.raw_h);
        img_algo_fake::get().on(IMG_AE_INFO_GET, [](UW p1, UW p2) {
            if (p1 != 1) return -1;
            ae_exp_record rec{};
            rec.ev = 130, rec.shutter = 1012, rec.agc = 300, rec.iris = 5, rec.dgain = 4096, rec.flash = 1;
            memcpy(reinterpret_cast<void *>(static_cast<uintptr_t>(p2)), &rec, sizeof rec);
            return 0;
        });
        EXPECT_EQ(tcal_line("cal -blc 2 3 2 3"), 0);
        std::string cur = calib_cur_name();
        ASSERT_GT(cur.size(), 7u);
        blc_name = cur.substr(3, cur.size() - 7) + "_blc.txt";
        for (char &c : blc_name)
            if (c == '\\') c = '/';
        EXPECT_EQ(recorder().triggers, 1);

        struct refusal {
            const char *line, *msg;
        } const refusals[] = {
            {"cal -blc 2 1 101", "BLC: parameter [frame_percent] error, should be none or [0..100]\n"},
            {"cal -blc 2 4", "BLC: parameter [config] error, should be none or [1..3]\n"},
            {"cal -blc 2 2 7 4", "BLC: parameter error, tile width and height should be even\n"},
            {"cal -blc", "t cal -blc [mode]: raw capture and calculate average pixel value\n"},
            {"cal -rawext 2 2 64", "t cal -rawext [mode][frame][mainwin_w][mainwin_h]: raw caputre\n"},
        };
        for (const refusal &r : refusals) {
            EXPECT_EQ(tcal_line(r.line), -1) << r.line;
            EXPECT_EQ(tcaltest::shell_out().rfind(r.msg, 0), 0u) << r.line << "\n" << tcaltest::shell_out();
        }
        EXPECT_EQ(recorder().triggers, 2) << "only the odd tiles' run captured";

        // two pictures at a main window of 64 x 48
        const int dumps = count("Dump RAW picture:");
        static std::vector<std::vector<UW>> sizes;
        sizes.clear();
        sensor_img_fake::get().on(SIMG_STILL_SIZE, [](UW p1, UW) {
            const UW *w = reinterpret_cast<const UW *>(static_cast<uintptr_t>(p1));
            sizes.emplace_back(w, w + 3);
            return 0;
        });
        EXPECT_EQ(tcal_line("cal -rawext 2 2 64 48"), 0);
        EXPECT_EQ(recorder().triggers, 4);
        EXPECT_EQ(count("Dump RAW picture:"), dumps + 2);
        EXPECT_EQ(sizes, (std::vector<std::vector<UW>>(2, {1, 64, 48})));

        // the multi-frame high-ISO capture: the three pictures' dumps (only the first is present)
        EXPECT_EQ(tcal_line("cal -raw 8 1"), 0);
        EXPECT_EQ(recorder().triggers, 5);
        EXPECT_EQ(count("Dump RAW picture:"), dumps + 3);
        EXPECT_EQ(count("Error! raw address is NULL"), 2);
        EXPECT_EQ(test_cal_raw_compressed(), 0);

        // "-raw 2 3": the request; the test application, started from its parent, takes three
        // pictures and gives the parent back the messages
        const app_mgr_rec apps_was = app_mgr;
        static app_descriptor *table[4];
        static app_descriptor parent;
        parent = app_descriptor{};
        parent.tier = 1;
        parent.gflags = APP_GF_ON | APP_GF_READY;
        app_mgr_init(table, 4);
        ASSERT_EQ(app_mgr_register(&parent), 0);
        const int tid = app_mgr_register(&app_test_calib);
        EXPECT_EQ(tcal_line("cal -raw 2 3 1"), 0);
        EXPECT_EQ(test_cal_raw_compressed(), 1);
        EXPECT_EQ(calib_test_capture.type, 7);
        EXPECT_STREQ(calib_test_capture.arg[0], "2");
        EXPECT_STREQ(calib_test_capture.arg[1], "3");
        EXPECT_EQ(tunivo_get_user_mode(), 2);
        recorder().calls_hooks = false;
        ASSERT_EQ(app_util_switch_app(tid), 0);
        EXPECT_EQ(app_mgr.current, tid);
        for (int i = 0; i < 3; i++) app_test_calib.on_message(HMSG_NEW_MW_STATE_PREVIEW, 0, 0);
        EXPECT_EQ(recorder().triggers, 8);
        EXPECT_EQ(count("app_test_calib: 3 captures done"), 1);
        EXPECT_EQ(app_mgr.current, 0);
        app_mgr = apps_was;
    });
    FILE *o = fopen((dir + "/raw.bin").c_str(), "wb");
    ASSERT_NE(o, nullptr);
    fwrite(raw_bytes.data(), 1, raw_bytes.size(), o);
    fclose(o);
    EXPECT_NE(judge_blc(blc_name, 2, 3).find("blc ok"), std::string::npos) << blc_name;
}

// The lens calibration's debug file: "key <access word> <state>" in D:\cat.sec switches the
// console messages (2601) or the message log D:\cal_msg.log (2602) on; another access word, or
// no file, leaves them off ("invalid"). Without a motorised lens (id 0) nothing more happens: -1.
TEST_F(CalCard, TheLensCalibrationsDebugFileSwitchesItsMessages)
{
    const struct {
        const char *file;   // null: none
        const char *line;
    } rows[] = {
        {nullptr, "invalid"},
        {"key vorpb 2601", "invalid"},
        {"kez vorpa 2601", "invalid"},
        {"key vorpa 2601", "Lens_ID: 0"},
        {"key vorpa 2602", "cal dump ready"},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.file ? r.file : "no file");
        if (r.file) put("cat.sec", r.file);
        on_card([this, r] {
            lens_cal_arg arg{0, 0, 0, 0, LENS_CAL_VERBOSE};
            EXPECT_EQ(lens_cal_run(1, &arg), -1);
            EXPECT_EQ(count(r.line), 1);
            EXPECT_EQ(arg.words, std::string(r.line) == "invalid" ? 0u : UH(LENS_CAL_VERBOSE));
        });
    }
    EXPECT_EQ(mtype("cal_msg.log"), "Cal Lens_ID: 0\n");
}
