// The still helpers: the advanced-snapshot buffer's save and restore with its index bounds, the
// snapshot validation against the sensor's capture size, the capture aspect codes, the MJPEG stop
// that waits out a busy DSP frame by frame, and the small conversions.
#include <string.h>

#include "recorder/photo_pipe.h"
#include "recorder/still_helpers.h"
#include "rec_fixture.h"

using namespace rectest;

namespace {

class StillHelpers : public Rec {};

// Two parameter blocks of the image pipeline and its bin data.
struct pipeline {
    // One shared instance, because iso_mode is a plain function pointer with no context argument
    // and has to find the mode through get(). The static lifetime also keeps the registered
    // addresses valid.
    static pipeline &get()
    {
        static pipeline p;
        return p;
    }
    // Three different sizes, so that a restore using the wrong block's length shows up at the last
    // byte of a block.
    UB a[100] = {}, b[60] = {}, bin[256] = {};
    UW iso = ISO_MODE_LOW;
    adv_shot_param params[2] = {};
    adv_shot_img img{};
    static UW iso_mode() { return get().iso; }
    // Registers img by its address, and img in turn points into params, so this object has to stay
    // in place until adv_shot_img_register(nullptr).
    void install()
    {
        params[0].addr = rectest::addr(a), params[0].size = sizeof a;
        params[1].addr = rectest::addr(b), params[1].size = sizeof b;
        img = adv_shot_img{};
        img.params = params, img.count = 2, img.bin_addr = rectest::addr(bin), img.bin_size = sizeof bin;
        img.iso_mode = iso_mode;
        adv_shot_img_register(&img);
    }
    // Each block gets its own value (v, v + 1, v + 2), so blocks restored into each other's place
    // are noticed.
    void fill(UB v)
    {
        memset(a, v, sizeof a), memset(b, v + 1, sizeof b), memset(bin, v + 2, sizeof bin);
    }
};

TEST_F(StillHelpers, EachShotKeepsItsOwnConfigurationUpToTheMaximumIndex)
{
    start([&] {
        up();
        pipeline &p = pipeline::get();
        p.install();
        EXPECT_EQ(adv_shot_save(0), -1) << "no buffer yet";
        EXPECT_TRUE(printed("Please allocate buffer before doing continuous shots."));
        ASSERT_EQ(adv_shot_alloc(3), 0);
        EXPECT_EQ(G_adv_shot.cfg_size, ADV_SHOT_CFG_SIZE);
        EXPECT_EQ(G_adv_shot.buf_addr % 32, 0u);
        // max_count is the highest index, not the number of shots: adv_shot_alloc(3) gives 2, and
        // indexes 0, 1 and 2 are valid.
        EXPECT_EQ(G_adv_shot.max_count, 2);
        const UW isos[3] = {ISO_MODE_LOW, ISO_MODE_MID, ISO_MODE_HIGH};
        for (UW i = 0; i < 3; i++) {
            // Shot 0 fills a with 0x10, b with 0x11 and bin with 0x12; shot 2 fills them with
            // 0x30, 0x31 and 0x32.
            p.fill(UB(0x10 * (i + 1)));
            p.iso = isos[i];
            EXPECT_EQ(adv_shot_save(i), 0) << i;   // 2 is the maximum: allowed
        }
        EXPECT_EQ(adv_shot_save(3), -1) << "one above the maximum";
        // Restored in another order than saved, so the right bytes can come only from the index
        // and not from the latest or next save.
        for (UW i : {1u, 0u, 2u}) {
            // The live blocks are zeroed first; otherwise shot 2 would match without any copy, its
            // bytes being still in place.
            p.fill(0);
            UW iso = 0;
            ASSERT_EQ(img_dsp_adv_snapshot_get_config(i, &iso), 0) << i;
            EXPECT_EQ(iso, isos[i]);
            const UB v = UB(0x10 * (i + 1));
            EXPECT_EQ(p.a[0], v);
            EXPECT_EQ(p.a[99], v);
            EXPECT_EQ(p.b[59], UB(v + 1));
            EXPECT_EQ(p.bin[255], UB(v + 2));
        }
        EXPECT_EQ(img_dsp_adv_snapshot_get_config(3, nullptr), -1);
        EXPECT_TRUE(printed("[ERROR]shot index over max number"));
        // A shot never saved has no ISO mode.
        ASSERT_EQ(adv_shot_alloc(2), 0);
        // Index 1 was saved before the second adv_shot_alloc, yet it counts as unsaved now: a new
        // allocation does not carry over earlier shots.
        EXPECT_EQ(img_dsp_adv_snapshot_get_config(1, nullptr), -1);
        EXPECT_TRUE(printed("[ERROR] unknow iso mode"));
        // With the debug switch off nothing is dumped.
        p.iso = ISO_MODE_LOW;
        // A valid saved shot, so the -1 that follows comes from the debug switch and not from an
        // empty slot.
        ASSERT_EQ(adv_shot_save(0), 0);
        EXPECT_EQ(adv_snapshot_debug(0), -1);
        EXPECT_TRUE(printed("adv_snapshot_debug: still debug switch off, nothing dumped"));
        EXPECT_EQ(adv_shot_release(), 0);
        EXPECT_EQ(G_adv_shot.allocated, 0);
        EXPECT_EQ(img_dsp_adv_snapshot_get_config(0, nullptr), -1);
        EXPECT_TRUE(printed("Doesn't exist buffer to be restored."));
        adv_shot_img_register(nullptr);
    });
    run_ms(1000);
}

TEST_F(StillHelpers, SnapshotValidationAgainstTheCaptureSize)
{
    start([&] {
        up();
        auto &sensor = testsupport::sensor_img_fake::get();
        auto &algo = testsupport::img_algo_fake::get();
        rec_vin_info vi{};
        // The limits follow from this size: 8 x 1000 = 8000 and 8 x 600 = 4800. Reaching either
        // one is already refused, so 7999 x 4799 is the largest picture that passes.
        vi.width = 1000, vi.height = 600;
        sensor.answer(SIMG_CMD_VIN_INFO, 0, &vi, sizeof vi);
        constexpr UW STILL_PROC = 0xc5001026u;
        // proc is the answer given to the STILL_PROC query. The 7680 width limit applies with
        // answer 3, while the same width passes with answer 2.
        struct row {
            UH w, h;
            int proc;
            int result;
            const char *line;
        } rows[] = {
            {7999, 4799, 0, 0, nullptr},
            {8000, 100, 0, -1, "rec_check_snapshot_validation[ERR]: main(8000 100) exceeds 8x of cap (1000 600)"},
            {100, 4800, 0, -1, "rec_check_snapshot_validation[ERR]: main(100 4800) exceeds 8x of cap (1000 600)"},
            {7679, 100, 3, 0, nullptr},
            {7680, 100, 3, -1, "rec_check_snapshot_validation[ERR]: HISO only support main_w < 7680"},
            {7680, 100, 2, 0, nullptr},
        };
        for (const row &r : rows) {
            algo.answer(STILL_PROC, r.proc);
            rec_snapshot_req q{r.w, r.h};
            EXPECT_EQ(rec_check_snapshot_validation(&q, 1), r.result) << r.w << "x" << r.h;
            if (r.line) {
                EXPECT_TRUE(printed(r.line)) << r.line;
            }
        }
        EXPECT_TRUE(printed("[DFT_OB_STILL_MODE] Mode no change 1 -> 1"));
    });
    run_ms(500);
}

// Counts down by one in each fake_frame, and fake_busy reports busy while it is above 0, so a stop
// that waits frame by frame ends after exactly this many waits.
int busy_frames = 0;
std::vector<std::string> mjpeg_calls;
int fake_busy() { return busy_frames > 0; }
int fake_frame(TMO)
{
    mjpeg_calls.push_back("frame");
    busy_frames--;
    return 0;
}
int fake_stop()
{
    mjpeg_calls.push_back("stop");
    return 0;
}
const rec_mjpeg_ops fake_mjpeg = {fake_busy, fake_frame, fake_stop};

// The quick view's blend buffer holds the preview picture's planes; too small a buffer is refused
// and its end clears the overlay with 0xba000016.
TEST_F(StillHelpers, TheQuickViewBlendBufferHoldsThePreviewPicture)
{
    start([&] {
        up();
        // 64 x 8 luma bytes and 64 x 4 chroma bytes make 768; the 16 bytes more in buf are a guard
        // that has to keep its 0xee.
        static UB y[64 * 8], uv[64 * 4], buf[64 * 12 + 16];
        for (unsigned i = 0; i < sizeof y; i++) y[i] = UB(i);
        for (unsigned i = 0; i < sizeof uv; i++) uv[i] = UB(200 - i);
        memset(buf, 0xee, sizeof buf);
        rec_qv_picture p{rectest::addr(y), rectest::addr(uv), 64, 60, 8};
        // 767 bytes, one too few: refused before the first byte is written.
        EXPECT_EQ(rec_qv_blend_buffer(&p, rectest::addr(buf), 64 * 12 - 1), -1);
        EXPECT_EQ(buf[0], 0xee);
        EXPECT_EQ(rec_qv_blend_buffer(&p, rectest::addr(buf), sizeof buf), 0);
        EXPECT_EQ(memcmp(buf, y, sizeof y), 0);
        EXPECT_EQ(memcmp(buf + sizeof y, uv, sizeof uv), 0);
        EXPECT_EQ(buf[64 * 12], 0xee) << "nothing past the picture";
        // Drops earlier messages, so the count of 1 below belongs to rec_qv_done alone.
        msgs().clear();
        EXPECT_EQ(rec_qv_done(), 0);
        settle();
        EXPECT_EQ(msgs().count(HMSG_PHOTO_QUICKVIEW_COMPLETE), 1u);
    });
    run_ms(500);
}

TEST_F(StillHelpers, AspectCodesMjpegStopAndConversions)
{
    // The code holds the reduced ratio, larger side in the high byte: 1920 x 1080 is 16:9, so
    // 0x1009. Portrait 480 x 640 gives the same 0x403 as landscape.
    struct ar {
        UH w, h;
        UW code;
    } ars[] = {{480, 480, 0x101}, {640, 480, 0x403}, {480, 640, 0x403}, {3000, 2000, 0x302}, {1920, 1080, 0x1009}};
    for (const ar &a : ars)
        EXPECT_EQ(rec_detect_capture_ar(a.w, a.h), a.code) << a.w << "x" << a.h;
    start([&] {
        up();
        rec_mjpeg_ops_set(&fake_mjpeg);
        busy_frames = 3;
        mjpeg_calls.clear();
        // The result is the number of frames waited, and the stop comes only after the last of
        // them.
        EXPECT_EQ(rec_mjpeg_stop(), 3);
        EXPECT_EQ(mjpeg_calls, (std::vector<std::string>{"frame", "frame", "frame", "stop"}));
        busy_frames = 0;
        mjpeg_calls.clear();
        // When idle there is no wait, but the stop is still issued.
        EXPECT_EQ(rec_mjpeg_stop(), 0);
        EXPECT_EQ(mjpeg_calls, std::vector<std::string>{"stop"});
        rec_mjpeg_ops_set(nullptr);
        // A packed-raw header gets its mark.
        UW header[2] = {};
        EXPECT_EQ(rec_packed_raw_cb(rectest::addr(header), 8), 0);
        EXPECT_EQ(header[0], 0xdeafbeefu);
        EXPECT_EQ(rec_packed_raw_cb(rectest::addr(header), 0), -1);
        // Focus done reaches the pipe's flow control through the state-transition manager.
        inst().rec_stm_state = STM_FFOCUS;
        // The call only posts the event; the state is checked after settle, once the manager has
        // handled it.
        EXPECT_EQ(rec_post_stm_1032(1), 0);
        settle(20);
        EXPECT_EQ(inst().rec_stm_state, STM_FLOCK);
        EXPECT_EQ(rec_wait_vcap3(false), 0);
    });
    run_ms(2000);
    // 29 and 59 map to small codes and 119 to 120, while 25 comes back unchanged.
    EXPECT_EQ(rec_fps_code(29), 1);
    EXPECT_EQ(rec_fps_code(59), 3);
    EXPECT_EQ(rec_fps_code(119), 120);
    EXPECT_EQ(rec_fps_code(25), 25);
    EXPECT_EQ(rec_fps_code2(1, 29), 0);
    EXPECT_EQ(rec_fps_code2(0, 29), 1);
    EXPECT_EQ(rec_raw_compression_code(0), 0u);
    EXPECT_EQ(rec_raw_compression_code(1), 0x200u);
    EXPECT_EQ(rec_raw_compression_code(3), 0x100u);
    EXPECT_EQ(rec_raw_compression_code(4), 1u);
    // 1080 is rounded up to 1088, which is 68 x 16.
    EXPECT_EQ(rec_luma_height(1080, false), 1088u);
    EXPECT_EQ(rec_luma_height(1080, true), 1200u);
    UH w = 0, h = 0;
    EXPECT_EQ(rec_window_limits(320, 224, &w, &h), 0);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 224);
    // A refused width still writes 160 x 120 to the outputs, so a caller has to look at the result
    // and not just at w and h.
    EXPECT_EQ(rec_window_limits(330, 224, &w, &h), -1);
    EXPECT_EQ(w, 160);
    EXPECT_EQ(h, 120);
    EXPECT_EQ(rec_shdr_final_algo(1), 1u);
    EXPECT_EQ(rec_shdr_final_algo(9), 2u);
    EXPECT_EQ(rec_sensor_frame_time(30000, 1125, 1080), 1350u);
}

}  // namespace
