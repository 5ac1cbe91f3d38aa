// The global bit-stream buffer (0xba001109) and the video-input change (0xba0010a8).
#include "rec_fixture.h"
#include "core/heap.h"
#include "imgalgo/img_yuv.h"

using namespace rectest;

namespace {

class RecBs : public Rec {};

// Sizes worked out by hand from the formula: F8 = free8 - 0x2c8000, F3 = free3 - 0x8800,
// time = F8 / (3AB + 2250000), REC_BS_SIZE = (F8 - time 3AB + 0x1fc000) down to 16 KiB,
// dtime = F3 / (96B + 7680), REC_DESC = (7680 dtime + 1024) down to 1 KiB.
TEST(RecBsSizes, TableOfPoolSizesAndAudioSettings)
{
    struct {
        UW free8, free3, a, b;
        int result;
        UW time, bs, dtime, desc;
    } cases[] = {
        {0x400000, 0x50000, 3072, 94, 0, 0, 3358720, 17, 131072},          // AAC stereo
        {0x4000000, 0x400000, 8192, 94, 0, 14, 33931264, 249, 1912832},    // PCM 16-bit stereo
        {0x1000000, 0x100000, 4096, 48, 0, 4, 13582336, 82, 630784},       // ADPCM mono
        {0x2c8000 + 1000, 0x8800, 3072, 94, 0, 0, 2080768, 0, 1024},       // just above the reserves
        {0x2c7fff, 0x50000, 3072, 94, -1, 0, 0, 0, 0},                     // pool 8 below its reserve
        {0x400000, 0x87ff, 3072, 94, -1, 0, 0, 0, 0},                      // pool 3 below its reserve
        {0, 0, 3072, 94, -1, 0, 0, 0, 0},
    };
    for (auto &c : cases) {
        rec_bs_sizes s{};
        EXPECT_EQ(rec_bs_compute(c.free8, c.free3, c.a, c.b, &s), c.result) << std::hex << c.free8;
        if (c.result != 0) {
            EXPECT_EQ(s.bs_size, 0u);
            continue;
        }
        EXPECT_EQ(s.time, c.time) << std::hex << c.free8;
        EXPECT_EQ(s.bs_size, c.bs) << std::hex << c.free8;
        EXPECT_EQ(s.dtime, c.dtime) << std::hex << c.free8;
        EXPECT_EQ(s.desc_size, c.desc) << std::hex << c.free8;
    }
}

TEST(RecBsSizes, AudioFrameFigures)
{
    struct {
        UW codec, rate, bits, mode, spf, frame;
        UW bytes, fps;
    } cases[] = {
        {0x20, 48000, 16, 2, 1024, 0, 1536, 47},   // AAC: the largest frame, 768 per channel
        {0x00, 48000, 16, 2, 1024, 0, 4096, 47},   // PCM
        {0x10, 8000, 8, 1, 256, 0, 256, 32},       // 8-bit code: channels x samples
        {0x60, 48000, 4, 1, 1024, 2048, 2048, 24}, // ADPCM mono: 2 x 1024 - 7 samples a block
        {0x60, 48000, 4, 2, 1024, 2048, 2048, 48}, // ADPCM stereo: 1024 - 7
    };
    for (auto &c : cases) {
        rec_audio_cfg a{};
        a.codec = c.codec;
        a.sample_rate = c.rate;
        a.bits_per_sample = c.bits;
        a.channel_mode = c.mode;
        a.samples_per_frame = c.spf;
        a.frame_size = c.frame;
        EXPECT_EQ(rec_audio_enc_needed_size(&a), c.bytes) << std::hex << c.codec;
        EXPECT_EQ(rec_audio_frames_per_sec(&a), c.fps) << std::hex << c.codec;
    }
}

UW pool_free(int index) { return rec_pool_free(index); }

TEST_F(RecBs, CreatedFromTheFreePoolsAndDeleted)
{
    start([&] {
        up();
        EXPECT_EQ(app().cmd(REC_CMD_BS_SIZE), -1);   // none yet
        rec_bs_sizes want{};
        ASSERT_EQ(rec_bs_compute(pool_free(MPL_IDX_BITS_FIFO), pool_free(MPL_IDX_NCACHED), 2 * 1536, 2 * 47, &want), 0);
        INT id = 0;
        ASSERT_EQ(app().cmd_ptr(REC_CMD_BS_CREATE, 0, &id), 0);
        EXPECT_GT(id, 0);
        EXPECT_EQ(G_recorder.bs_id, id);
        EXPECT_EQ(app().cmd(REC_CMD_BS_SIZE), int(want.bs_size));
        EXPECT_EQ(app().cmd(REC_CMD_BS_DESC), int(want.desc_size));
        EXPECT_EQ(iavobj_get_bitsbuffer_length(UW(id)), int(want.bs_size));
        char line[256];
        snprintf(line, sizeof line,
                 "time=%d,max_bs_size=%d  ,G_recorder.REC_BS_SIZE=%d,dtime=%d,max_des_size=%d,G_recorder.REC_DESC=%d,"
                 "G_recorder.bs_id =%d",
                 int(want.time), int(want.max_bs), int(want.bs_size), int(want.dtime), int(want.max_desc),
                 int(want.desc_size), int(id));
        EXPECT_TRUE(printed(line)) << line;
        // A second create replaces the object.
        INT id2 = 0;
        ASSERT_EQ(app().cmd_ptr(REC_CMD_BS_CREATE, 0, &id2), 0);
        EXPECT_GT(id2, 0);
        EXPECT_EQ(app().cmd(REC_CMD_BS_DELETE), 0);
        EXPECT_EQ(G_recorder.bs_id, 0);
        EXPECT_EQ(app().cmd(REC_CMD_BS_SIZE), -1);
        EXPECT_EQ(app().cmd(REC_CMD_BS_DESC), -1);
    });
    run_ms(100);
}

// Pools below their reserves would wrap the unsigned sizes into an absurd ring: nothing is made.
TEST_F(RecBs, APoolBelowItsReserveIsACleanRefusal)
{
    start([&] {
        up();
        struct {
            int pool;
            UW reserve;
        } cases[] = {{MPL_IDX_BITS_FIFO, REC_BS_POOL8_RESERVE}, {MPL_IDX_NCACHED, REC_BS_POOL3_RESERVE}};
        for (auto &c : cases) {
            const UW keep = c.reserve - 0x1000;
            VP blk = nullptr;
            ASSERT_EQ(pget_mpl(mpl_get_id(c.pool), pool_free(c.pool) - keep - 64, &blk), E_OK);
            ASSERT_LT(pool_free(c.pool), c.reserve);
            msgs().clear();
            const std::string text = "REC: global bit-stream buffer refused: pool 8 free " +
                                     std::to_string(pool_free(MPL_IDX_BITS_FIFO)) + " (reserve 2916352), pool 3 free " +
                                     std::to_string(pool_free(MPL_IDX_NCACHED)) + " (reserve 34816)";
            INT id = 12345;
            EXPECT_EQ(app().cmd_ptr(REC_CMD_BS_CREATE, 0, &id), -1);
            EXPECT_TRUE(printed(text)) << text;
            EXPECT_EQ(id, 12345);
            EXPECT_EQ(G_recorder.bs_id, 0);
            EXPECT_EQ(app().cmd(REC_CMD_BS_SIZE), -1);
            settle();
            EXPECT_EQ(msgs().count(REC_ERR_BS_BUFFER), 1u);
            EXPECT_EQ(rel_mpl(mpl_get_id(c.pool), blk), E_OK);
        }
    });
    run_ms(100);
}

class RecVin : public Rec {
protected:
    static rec_vin_request request_30p()
    {
        rec_vin_request r{};
        r.mode = 5;
        r.channel = 1;
        r.width = 1920;
        r.height = 1080;
        r.scan = 1;
        r.time_scale = 30000;
        r.tick = 1001;
        return r;
    }
};

TEST_F(RecVin, NoChangeDuringFocusCaptureOrRecording)
{
    start([&] {
        up();
        auto &img = testsupport::img_algo_fake::get();
        auto &disp = testsupport::display_fake::get();
        auto &sens = testsupport::sensor_img_fake::get();
        for (UB s = STM_FFOCUS; s <= STM_MRECORD; s++) {
            inst().rec_stm_state = s;
            img.calls.clear();
            disp.calls.clear();
            sens.calls.clear();
            rec_vin_request r = request_30p();
            EXPECT_EQ(app().cmd_ptr(REC_CMD_VIN_CHANGE, 0, &r), 0);
            EXPECT_TRUE(printed("Cannot change VIN during state(" + std::to_string(s) + ")"));
            EXPECT_TRUE(img.calls.empty()) << int(s);
            EXPECT_TRUE(disp.calls.empty()) << int(s);
            EXPECT_TRUE(sens.calls.empty()) << int(s);
            EXPECT_EQ(G_recorder.vin_source, 0);
            EXPECT_EQ(r.period_90k, 0u);
        }
        // In preview the change goes through.
        inst().rec_stm_state = STM_PREVIEW;
        testsupport::answer_video_layer(true);
        rec_vin_info info{};
        info.width = 1920;
        info.height = 1080;
        sens.answer(testsupport::SIMG_VIN_INFO, 0, &info, sizeof info);
        std::vector<main_window> &windows = watch_main_windows();
        rec_vin_request r = request_30p();
        EXPECT_EQ(app().cmd_ptr(REC_CMD_VIN_CHANGE, 0, &r), 0);
        EXPECT_TRUE(printed("integer=3003"));
        EXPECT_EQ(r.period_90k, 3003u);
        EXPECT_EQ(G_recorder.vin_source, 1);
        EXPECT_EQ(disp.count(DISP_CMD_VIDEO_LAYER_OFF), 2u);
        EXPECT_EQ(img.count(IMG_CMD_INPUT_DESC), 1u);
        ASSERT_EQ(img.count(IMG_CMD_NEW_VIN_MODE), 1u);
        EXPECT_EQ(img.calls_of(IMG_CMD_NEW_VIN_MODE)[0].p1, 5u);
        EXPECT_EQ(sens.count(SIMG_CMD_VIN_MODE), 1u);
        // The video path's window as a record the warp core reads: the request's height to 32
        // lines, then the input's to 16 (1080 is not a multiple of 16).
        const std::vector<main_window> want = {{true, 0, 1920, 1088}, {true, 0, 1920, 1088}};
        EXPECT_EQ(windows, want);
        EXPECT_EQ(img.count(IMG_CMD_VIN_CHANGED), 1u);
        // An interlaced input: the period carries the interlace bit.
        r = request_30p();
        r.scan = REC_SCAN_INTERLACED;
        EXPECT_EQ(app().cmd_ptr(REC_CMD_VIN_CHANGE, 0, &r), 0);
        EXPECT_EQ(r.period_90k, 3003u | 0x80000000u);
    });
    run_ms(100);
}

// A YUV input's picture comes from the YUV image manager's format record: each mode of the
// device reaches the recorder's VIN words (width, height, rate as units per second over units per
// frame), and the sensor-image manager is not asked.
TEST_F(RecVin, YuvInputSizeAndRateFromTheYuvImageManager)
{
    start([&] {
        up();
        auto &sens = testsupport::sensor_img_fake::get();
        ASSERT_GE(img_yuv_register(), 0);
        G_recorder.vin_source = 0;
        G_recorder.vin_src_type[0] = 1;
        auto word = [&](UW i) { return app().cmd(REC_CMD_VIN_INFO_WORD, 0, i); };
        EXPECT_EQ(word(0), -1) << "no device started: no picture";
        struct {
            UW width, height, num, den;
        } modes[] = {{720, 480, 30000, 1001}, {720, 576, 25, 1}, {1280, 720, 60000, 1001}, {1920, 1080, 30, 1}};
        ASSERT_EQ(yuv_dev_mode_count(), std::size(modes));
        for (UW m = 0; m < std::size(modes); m++) {
            ASSERT_EQ(VQP_yuv_img_cmd(YUV_IMG_CMD_START_DEVICE, m, 0), 0);
            EXPECT_EQ(word(0), int(modes[m].width)) << m;
            EXPECT_EQ(word(1), int(modes[m].height)) << m;
            EXPECT_EQ(word(2), int(modes[m].num)) << m;
            EXPECT_EQ(word(3), int(modes[m].den)) << m;
            EXPECT_EQ(word(4), 0) << "no interlace or three-plane flags from a YUV input";
        }
        EXPECT_TRUE(sens.calls_of(testsupport::SIMG_VIN_INFO).empty());
        // Monitor control 0 leaves no device: the recorder reads no picture.
        ASSERT_EQ(VQP_yuv_img_cmd(YUV_CMD_MONITOR_CTRL, YUV_MONITOR_STOP, 0), 0);
        EXPECT_EQ(word(0), -1);
    });
    run_ms(100);
}

}  // namespace
