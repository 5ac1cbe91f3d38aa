// The YUV image manager behind VQP_yuv_img_cmd (device start, format records, the monitor it
// feeds) and the configuration store's records.
#include <vector>

#include "dsp/dsp_mon.h"
#include "img_fixture.h"
#include "imgalgo/img_cfg.h"
#include "imgalgo/img_yuv.h"

using imgtest::Img;

namespace {

// A middleware monitor recording what it is told: {command, event id, value} (0, 0 for commands
// without a record).
struct mon_call {
    UW cmd, id, value;
};
std::vector<mon_call> &mon_calls()
{
    static std::vector<mon_call> v;
    return v;
}
int mon_init() { return 0; }
int mon_zero() { return 0; }
int mon_zero3(UW, UW, UW) { return 0; }
int mon_zero1(UW) { return 0; }
int mon_cmd(UW cmd, UW, UW arg)
{
    mon_call c{cmd, 0, 0};
    if (cmd == MON_SET_PARAM) {
        const UW *rec = reinterpret_cast<const UW *>(static_cast<uintptr_t>(arg));
        c.id = rec[0];
        c.value = rec[1];
    }
    mon_calls().push_back(c);
    return 0;
}
const mw_component_ops monitor_ops = {
    .init = mon_init, .lock = mon_zero, .unlock = mon_zero, .set = mon_zero3, .get = mon_zero3, .command = mon_cmd,
    .status = mon_zero1,
};

class Yuv : public Img {
protected:
    UW monitor = 0;
    void run_yuv(std::function<void()> body)
    {
        run([this, body] {
            mon_calls().clear();
            yuv_dev_calls_clear();
            int idx = -1;
            ASSERT_EQ(mw_module_register(&monitor_ops, &idx), 0);
            monitor = UW(idx);
            body();
        });
    }
    static UW word(UW cmd)
    {
        UW v = 0x12345678;
        EXPECT_EQ(VQP_yuv_img_cmd(cmd, u(&v), 0), 0);
        return v;
    }
    static std::vector<yuv_dev_call> dev_calls()
    {
        std::vector<yuv_dev_call> v(YUV_DEV_CALLS);
        v.resize(yuv_dev_calls(v.data(), YUV_DEV_CALLS));
        return v;
    }
};

}  // namespace

TEST_F(Yuv, UnregisteredManagerAndComponentSlots)
{
    run_yuv([this] {
        EXPECT_EQ(VQP_yuv_img_cmd(YUV_IMG_CMD_GET_MODE, 0, 0), -1);
        EXPECT_TRUE(printed("No YUV image manager was registered."));
        ASSERT_GE(img_yuv_register(), 0);
        EXPECT_EQ(img_yuv_ops.init(), 0);
        EXPECT_TRUE(printed("ZELV_YUVIMG: Already initialized"));
        EXPECT_EQ(img_yuv_ops.set(7, 0, 0), -1);
        EXPECT_TRUE(printed("ZELV_YUVIMG didn't have parameter 7"));
        EXPECT_EQ(img_yuv_ops.status(0), -1);
        EXPECT_TRUE(printed("ZELV_YUVIMG didn't implement status()"));
        EXPECT_EQ(img_yuv_ops.lock(), 0);
        EXPECT_EQ(img_yuv_ops.unlock(), 0);
        EXPECT_EQ(VQP_yuv_img_cmd(0xb6001f06u, 0, 0), -1);
        EXPECT_TRUE(printed("ZELV_YUVIMG: unknown command B6001F06"));
    });
}

TEST_F(Yuv, DeviceStartAndFormatRecords)
{
    run_yuv([this] {
        ASSERT_GE(img_yuv_register(), 0);
        EXPECT_EQ(word(YUV_IMG_CMD_GET_MODE), YUV_DEV_NONE) << "before any start";
        yuv_img_info info{};
        info.field_a = 0xaaaa5555u;
        EXPECT_EQ(VQP_yuv_img_cmd(YUV_IMG_CMD_GET_FORMAT, u(&info), 0), -1) << "no device: mode 0xff is no mode";
        EXPECT_EQ(info.field_a, 0xaaaa5555u) << "the caller's field is left";
        EXPECT_EQ(info.rate_num, 0u);
        EXPECT_EQ(info.size[0][0], 0u);

        // Each mode of the table: its size three times and the rate its code gives.
        struct rate_case {
            UB code;
            UW num;
            UH den;
        };
        const rate_case rates[] = {{1, 30000, 1001}, {25, 25, 1}, {3, 60000, 1001}, {30, 30, 1}};
        for (UW mode = 0; mode < yuv_dev_mode_count(); mode++) {
            yuv_dev_calls_clear();
            ASSERT_EQ(VQP_yuv_img_cmd(YUV_IMG_CMD_START_DEVICE, mode, 40 + mode), 0);
            EXPECT_EQ(word(YUV_IMG_CMD_GET_MODE), mode);
            EXPECT_EQ(word(YUV_IMG_CMD_GET_PARAM), 40 + mode);
            const yuv_dev_mode *m = yuv_dev_mode_get(mode);
            yuv_img_info f{};
            f.field_b = 77;
            ASSERT_EQ(VQP_yuv_img_cmd(YUV_IMG_CMD_GET_FORMAT, u(&f), 0), 0);
            EXPECT_EQ(f.input_type, m->input_type);
            EXPECT_EQ(f.color_format, m->color_format);
            EXPECT_EQ(f.mode, m->mode);
            for (int i = 0; i < 3; i++) {
                EXPECT_EQ(f.size[i][0], m->width);
                EXPECT_EQ(f.size[i][1], m->height);
            }
            EXPECT_EQ(f.vin_param0, m->vin_param0);
            EXPECT_EQ(f.field_b, 77u);
            bool found = false;
            for (const rate_case &r : rates)
                if (r.code == m->rate_code) {
                    EXPECT_EQ(f.rate_num, r.num) << int(r.code);
                    EXPECT_EQ(f.rate_den, r.den) << int(r.code);
                    found = true;
                }
            EXPECT_TRUE(found) << "a rate code of the table is tested";
            // The device, the VIN channels 0 and 1 and the DSP's input type were told.
            const std::vector<yuv_dev_call> d = dev_calls();
            ASSERT_EQ(d.size(), 4u);
            EXPECT_EQ(d[0].what, UW(YUV_DEV_CALL_INIT));
            EXPECT_EQ(d[0].b, 40 + mode);
            EXPECT_EQ(d[1].what, UW(YUV_DEV_CALL_VIN_PARAM));
            EXPECT_EQ(d[1].b, m->vin_param0);
            EXPECT_EQ(d[2].a, 1u);
            EXPECT_EQ(d[2].b, m->vin_param1);
            EXPECT_EQ(d[3].what, UW(YUV_DEV_CALL_INPUT_TYPE));
            EXPECT_EQ(d[3].a, m->input_type);
        }

        // A mode outside the table: the device refuses, the state keeps the request, the
        // format query fails with its record zeroed.
        yuv_dev_calls_clear();
        EXPECT_EQ(VQP_yuv_img_cmd(YUV_IMG_CMD_START_DEVICE, 9, 1), -1);
        EXPECT_TRUE(printed("ZELV_YUVIMG: yuv_init_device() fail"));
        EXPECT_EQ(word(YUV_IMG_CMD_GET_MODE), 9u);
        EXPECT_EQ(dev_calls().size(), 1u) << "nothing handed on for a mode the table lacks";
        yuv_img_info z;
        std::memset(&z, 0x5a, sizeof z);
        EXPECT_EQ(VQP_yuv_img_cmd(YUV_IMG_CMD_GET_FORMAT, u(&z), 0), -1);
        EXPECT_EQ(z.rate_num, 0u);
        EXPECT_EQ(z.input_type, 0u);

        // 0xb6001f02 and 0xb6001f01 (0) forget the device; null out-records are refused.
        ASSERT_EQ(VQP_yuv_img_cmd(YUV_IMG_CMD_START_DEVICE, 1, 0), 0);
        EXPECT_EQ(VQP_yuv_img_cmd(YUV_IMG_CMD_NO_DEVICE, 0, 0), 0);
        EXPECT_EQ(word(YUV_IMG_CMD_GET_MODE), YUV_DEV_NONE);
        for (UW c : {YUV_IMG_CMD_GET_MODE, YUV_IMG_CMD_GET_PARAM, YUV_IMG_CMD_GET_FORMAT})
            EXPECT_EQ(VQP_yuv_img_cmd(c, 0, 0), -1) << std::hex << c;
        ASSERT_EQ(VQP_yuv_img_cmd(YUV_IMG_CMD_START_DEVICE, 1, 0), 0);
        EXPECT_EQ(VQP_yuv_img_cmd(YUV_IMG_CMD_MONITOR_CTRL, YUV_MONITOR_STOP, 0), 0);
        EXPECT_EQ(word(YUV_IMG_CMD_GET_MODE), YUV_DEV_NONE) << "no monitor: only the mode is reset";
        EXPECT_TRUE(mon_calls().empty());
    });
}

TEST_F(Yuv, TheMonitorLearnsTheModeAndParameter)
{
    run_yuv([this] {
        ASSERT_GE(img_yuv_register(), 0);
        ASSERT_EQ(VQP_yuv_img_cmd(YUV_IMG_CMD_START_DEVICE, 2, 5), 0);
        EXPECT_TRUE(mon_calls().empty());
        ASSERT_EQ(VQP_yuv_img_cmd(YUV_IMG_CMD_ATTACH_MONITOR, monitor, 0), 0);
        auto expect = [](std::vector<mon_call> want) {
            const std::vector<mon_call> &got = mon_calls();
            ASSERT_EQ(got.size(), want.size());
            for (size_t i = 0; i < want.size(); i++) {
                EXPECT_EQ(got[i].cmd, want[i].cmd) << i;
                EXPECT_EQ(got[i].id, want[i].id) << i;
                EXPECT_EQ(got[i].value, want[i].value) << i;
            }
            mon_calls().clear();
        };
        expect({{MON_INVALIDATE, 0, 0}, {MON_SET_PARAM, MON_EVT_YUV_MODE, 2}, {MON_SET_PARAM, MON_EVT_YUV_PARAM, 5},
                {MON_REVALIDATE, 0, 0}});
        // A start with the monitor attached, in ENCODE: stopped, told the new values, restarted.
        ASSERT_EQ(VQP_yuv_img_cmd(YUV_IMG_CMD_START_DEVICE, 3, 6), 0);
        expect({{MON_INVALIDATE, 0, 0}, {MON_SET_PARAM, MON_EVT_YUV_MODE, 3}, {MON_SET_PARAM, MON_EVT_YUV_PARAM, 6},
                {MON_REVALIDATE, 0, 0}});
        // Outside ENCODE the monitor is told but not restarted.
        set_dsp_operation_mode(DSP_MODE_DECODE);
        ASSERT_EQ(VQP_yuv_img_cmd(YUV_IMG_CMD_START_DEVICE, 1, 7), 0);
        expect({{MON_INVALIDATE, 0, 0}, {MON_SET_PARAM, MON_EVT_YUV_MODE, 1}, {MON_SET_PARAM, MON_EVT_YUV_PARAM, 7}});
        EXPECT_EQ(VQP_yuv_img_cmd(YUV_IMG_CMD_MONITOR_CTRL, YUV_MONITOR_RESTART, 0), 0);
        EXPECT_EQ(VQP_yuv_img_cmd(YUV_IMG_CMD_MONITOR_CTRL, YUV_MONITOR_KEEP, 0), 0);
        EXPECT_EQ(VQP_yuv_img_cmd(YUV_IMG_CMD_MONITOR_CTRL, YUV_MONITOR_STOP, 0), 0);
        expect({{MON_REVALIDATE, 0, 0}, {MON_INVALIDATE, 0, 0}});
        EXPECT_EQ(word(YUV_IMG_CMD_GET_MODE), YUV_DEV_NONE);
    });
}

TEST_F(Yuv, ConfigurationStoreRecordsRoundTrip)
{
    run_yuv([] {
        EXPECT_EQ(img_cfg_init(), 0);
        EXPECT_EQ(img_cfg_get_flag_a(), 1u);
        EXPECT_EQ(img_cfg_get_flag_c(), 0u);
        struct rec_case {
            int (*set)(const void *);
            int (*get)(void *);
            size_t size;
        };
        const rec_case recs[] = {
            {img_cfg_set_rec0, img_cfg_get_rec0, 24}, {img_cfg_set_rec1, img_cfg_get_rec1, 24},
            {img_cfg_set_rec2, img_cfg_get_rec2, 24}, {img_cfg_set_rec3, img_cfg_get_rec3, 24},
            {img_cfg_set_rec4, img_cfg_get_rec4, 56}, {img_cfg_set_rec5, img_cfg_get_rec5, 56},
            {img_cfg_set_rec6, img_cfg_get_rec6, 52}, {img_cfg_set_rec7, img_cfg_get_rec7, 20},
        };
        UB seed = 1;
        for (const rec_case &r : recs) {
            UB in[64], out[64];
            for (UB &b : in) b = seed++;
            std::memset(out, 0xee, sizeof out);
            EXPECT_EQ(r.set(in), 0);
            EXPECT_EQ(r.get(out), 0);
            EXPECT_EQ(std::memcmp(in, out, r.size), 0) << r.size;
            EXPECT_EQ(out[r.size], 0xee) << "exactly the record's size";
        }
        struct flag_case {
            int (*set)(UB);
            UW (*get)(void);
        };
        const flag_case flags[] = {{img_cfg_set_flag_a, img_cfg_get_flag_a}, {img_cfg_set_flag_b, img_cfg_get_flag_b},
                                   {img_cfg_set_flag_c, img_cfg_get_flag_c}, {img_cfg_set_flag_d, img_cfg_get_flag_d},
                                   {img_cfg_set_flag_e, img_cfg_get_flag_e}, {img_set_aaa_stat_dump, img_get_aaa_stat_dump}};
        for (const flag_case &f : flags) {
            EXPECT_EQ(f.set(0xfe), 0);
            EXPECT_EQ(f.get(), 0xfeu) << "widened, not sign-extended";
        }
        EXPECT_EQ(img_cfg_set_pair(7, 0xffffffffu), 0);
        UW a = 0, b = 0;
        EXPECT_EQ(img_cfg_get_pair(&a, &b), 0);
        EXPECT_EQ(a, 7u);
        EXPECT_EQ(b, 0xffffffffu);
        EXPECT_EQ(img_cfg_set_word(0x80000001u), 0);
        EXPECT_EQ(img_cfg_get_word(), 0x80000001u);
        // The store is cleared once: a second init keeps what was set.
        EXPECT_EQ(img_cfg_init(), 0);
        EXPECT_EQ(img_cfg_get_word(), 0x80000001u);
        EXPECT_EQ(img_cfg_get_flag_a(), 0xfeu);
    });
}
