// The display middleware with the HDMI driver against a virtual sink on the transmitter model:
// its HDMI check (up to five tries), the 50/60 Hz switch of an HDMI channel, which follows the
// sink's capability mask, and the picture an HDMI or DVI sink shows of FCHAN.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>

#include <arch/cache.h>
#include <peripheral/idc.h>
#include <peripheral/irq.h>

#include "core/heap.h"
#include "d1_fixture.h"
#include "soc/actions.h"
#include "soc/dsp_model.h"
#include "testsupport/tool_judge.h"
#include "vout/vout_hw.h"
#include "vout/vout_set.h"
#include "soc/edid_writer.h"
#include "soc/hdmi_tx.h"
#include "soc/idc.h"
#include "vout/hdmi_drv.h"
#include "vout/hdmi_tx.h"

using namespace d1test;

namespace {

class D1Hdmi : public D1 {
protected:
    std::shared_ptr<soc::i2c_edid_device> edid;
    // A sink on the cable (nothing when the bytes are empty: the hot-plug line stays low).
    void plug(const edidw::bytes &e)
    {
        if (e.empty()) return;
        edid = std::make_shared<soc::i2c_edid_device>(e);
        soc::idc_attach(1, 0x30, false, edid);
        soc::idc_attach(1, 0x50, false, edid);
        soc::hdmi_sink_set_hotplug(true);
        soc::hdmi_sink_set_rxsense(true);
    }
    // The outputs and the middleware with the HDMI driver registered as the start-up does.
    void hdmi_up()
    {
        irq_table_reset();
        ASSERT_NO_FATAL_FAILURE(display_up());
        ASSERT_EQ(idc_init(), 0);
        ASSERT_EQ(vout_register_hdmi(), 0);
    }
    static int count_printed(const std::string &t)
    {
        const std::string tail = dsptest::log_tail(400);
        int n = 0;
        for (size_t at = tail.find(t); at != std::string::npos; at = tail.find(t, at + 1)) n++;
        return n;
    }
};

edidw::sink dvi_sink()
{
    edidw::sink s;   // the base block alone: no HDMI vendor block, so DVI signalling
    return s;
}

edidw::sink with_1080p50()
{
    edidw::sink s = edidw::hdmi_1080p_sink();
    s.exts[0].vics.push_back(31);
    return s;
}

// The check asks the driver until a sink answers with a mask: once for an HDMI sink (result 0),
// once for a DVI sink (result 1: shown, though not HDMI), five times without a sink (result -1).
TEST_F(D1Hdmi, TheHdmiCheckTriesUpToFiveTimesAndAnswersTheMask)
{
    struct row {
        const char *name;
        edidw::bytes edid;
        int result, tries;
        bool mask;
    };
    const std::vector<row> rows = {
        {"hdmi", edidw::build(edidw::hdmi_1080p_sink()), 0, 1, true},
        {"dvi", edidw::build(dvi_sink()), 1, 1, true},
        {"none", {}, -1, 5, false},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        TearDown();
        SetUp();
        plug(r.edid);
        static int rv, first_tries, last_tries;
        static W word;
        go_long([this] {
            ASSERT_NO_FATAL_FAILURE(hdmi_up());
            dly_tsk(400);   // past the hot-plug debounce
            word = 0x5a5a;
            rv = VQP_display_cmd(D1_CMD_HDMI_CHECK, addr(&word), 0);
            first_tries = count_printed("HDMI check 1 times");
            last_tries = count_printed("HDMI check " + std::to_string(5) + " times");
        }, 10);
        EXPECT_EQ(rv, r.result);
        EXPECT_EQ(first_tries, 1);
        EXPECT_EQ(last_tries, r.tries == 5 ? 1 : 0);
        EXPECT_EQ(word != 0, r.mask) << word;
        if (r.name == std::string("hdmi")) {
            EXPECT_EQ(UW(word), 1u << 0 | 1u << 1 | 1u << 2 | 1u << 3 | 1u << 5);
        }
    }
}

// 1080p50 to 60 Hz: a sink that lists 1080p50 lets the channel move to 1080p60. A sink that does
// not list the running mode (another one plugged in after the mode was set, read again once the
// driver has shut the link down) gets the capability warning and the channel keeps its mode.
TEST_F(D1Hdmi, TheFrameRateSwitchFollowsTheSinksCapabilities)
{
    struct row {
        const char *name;
        edidw::sink later;   // the sink the switch finds (the mode is set with one that lists 1080p50)
        W result, mode_after;
        const char *message;
    };
    const std::vector<row> rows = {
        {"lists 1080p50", with_1080p50(), 0, 0, "[Display]: Switch chan 1 to mode 0 successfully!"},
        {"lacks 1080p50", edidw::hdmi_1080p_sink(), -1, 9, "[Display WARN]: HDMI does not has capability to display current format"},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        TearDown();
        SetUp();
        plug(edidw::build(with_1080p50()));
        static edidw::bytes later;
        later = edidw::build(r.later);
        static d1_mode_switch_req rec;
        static int set_rc, rv;
        static d1_chan c;
        static bool said;
        static const char *message;
        message = r.message;
        go_long([this] {
            ASSERT_NO_FATAL_FAILURE(hdmi_up());
            dly_tsk(400);
            W word = 0;
            VQP_display_cmd(D1_CMD_HDMI_CHECK, addr(&word), 0);
            set_rc = set_device(1, D1_DEV_HDMI, 9);
            dly_tsk(200);
            if (later != edidw::build(with_1080p50())) {
                edid = std::make_shared<soc::i2c_edid_device>(later);
                soc::idc_attach(1, 0x30, false, edid);
                soc::idc_attach(1, 0x50, false, edid);
                hdmi_dev_stop(1);
            }
            rec = {99, 99, 0, 0};
            rv = VQP_display_cmd(D1_CMD_MODE_SWITCH, D1_SWITCH_TO_60, addr(&rec));
            c = info(1);
            said = printed(message, 100);
        }, 10);
        EXPECT_EQ(set_rc, 0);
        EXPECT_EQ(rv, 0);
        EXPECT_EQ(rec.result1, r.result);
        EXPECT_EQ(c.dev.mode, r.mode_after);
        EXPECT_TRUE(said) << r.message;
        if (r.result == 0) {
            const soc::hdmi_sink_view v = soc::hdmi_sink_view_now();
            EXPECT_TRUE(v.output);
            EXPECT_FALSE(v.av_mute);
            EXPECT_EQ(v.pixels, 1920u);
            EXPECT_EQ(v.lines, 1080u);
            EXPECT_EQ(soc::hdmi_sink_packet(0x82).body[4], 16);   // the AVI InfoFrame's VIC: 1080p60
        }
    }
}

}  // namespace

namespace {

// The transmitter model checks its video unit against vout 1's display image at every frame:
// 1080p60, 720p60, 1080i60, 480i and 576i (each pixel sent twice) as the middleware sets them run
// clean; a video unit one pixel short of the image is a model error, reported once.
TEST_F(D1Hdmi, TheVideoUnitIsCheckedAgainstVout1EveryFrame)
{
    edidw::sink sd = edidw::hdmi_1080p_sink();
    sd.exts[0].vics.insert(sd.exts[0].vics.end(), {7, 6, 22, 21, 17, 18});
    plug(edidw::build(sd));
    constexpr int n = 5;
    static std::vector<std::string> clean[n], broken;
    static int set_rc[n];
    static UW htotal[n], active[n];
    static size_t frames;
    go_long([this] {
        ASSERT_NO_FATAL_FAILURE(hdmi_up());
        dly_tsk(400);
        W word = 0;
        VQP_display_cmd(D1_CMD_HDMI_CHECK, addr(&word), 0);
        const W modes[n] = {0, 1, 3, 5, 6};
        for (int i = 0; i < n; i++) {
            soc::dsp_model_errors_clear();
            set_rc[i] = set_device(1, D1_DEV_HDMI, modes[i]);
            dly_tsk(200);
            clean[i] = soc::dsp_model_errors();
            vout_hw_get_frame_size(1, &htotal[i], nullptr, nullptr);
            active[i] = soc::hdmi_sink_view_now().pixels;
        }
        ASSERT_EQ(set_device(1, D1_DEV_HDMI, 0), 0);
        dly_tsk(100);
        soc::dsp_model_errors_clear();
        const soc::hdmi_sink_view v = soc::hdmi_sink_view_now();
        hdmitx_set_vunit(v.v_front, v.v_sync, v.v_back, v.h_front, v.h_sync, v.h_back, v.lines, v.pixels - 1);
        dly_tsk(100);
        broken = soc::dsp_model_errors();
        frames = soc::dsp_model_vout_frame_starts(1).size();
        soc::dsp_model_errors_clear();
    }, 10);
    EXPECT_GT(frames, 4u);
    // Line lengths and active pixels as CEA-861 gives them (480i and 576i with pixel repetition).
    const UW want_total[n] = {2200, 1650, 2200, 1716, 1728}, want_active[n] = {1920, 1280, 1920, 1440, 1440};
    for (int i = 0; i < n; i++) {
        EXPECT_EQ(set_rc[i], 0) << i;
        EXPECT_TRUE(clean[i].empty()) << clean[i][0];
        EXPECT_EQ(htotal[i], want_total[i]) << i;
        EXPECT_EQ(active[i], want_active[i]) << i;
    }
    ASSERT_EQ(broken.size(), 1u);
    EXPECT_NE(broken[0].find("HDMI video unit does not match vout 1: pixels 1919"), std::string::npos) << broken[0];
}

constexpr UW PW = 1920, PH = 1080;                                // 1080p60's mixer
constexpr UW OSD_X = 200, OSD_Y = 120, OSD_W = 640, OSD_H = 360;  // the OSD window

UB *heap_buf(UW n)
{
    void *raw = nullptr, *p = nullptr;
    EXPECT_EQ(get_mpl_align_buf_heap(&p, &raw, n, 4096, 1), 0);
    return static_cast<UB *>(p);
}

// FCHAN on HDMI 1080p60 over a default image with a CLUT OSD: what the sink shows equals the frame
// the composing script makes from the same inputs and the matrix the mode change loaded, through
// an HDMI sink and through a DVI one; on 1080i60 the sink's frame woven from the two fields equals
// the same frame.
TEST_F(D1Hdmi, TheHdmiPictureEqualsTheComposedReference)
{
    static std::vector<UB> img(PW * PH * 3 / 2), osd(OSD_W * OSD_H);
    static UB rgb[768], alpha[256];
    for (UW y = 0; y < PH; y++)
        for (UW x = 0; x < PW; x++) img[y * PW + x] = UB(16 + (x / 8 + y / 4) % 220);
    for (UW y = 0; y < PH / 2; y++)
        for (UW x = 0; x < PW / 2; x++)
            img[PW * PH + y * PW + 2 * x] = UB(60 + x % 128), img[PW * PH + y * PW + 2 * x + 1] = UB(200 - y % 150);
    for (int i = 0; i < 256; i++) {
        rgb[3 * i] = UB(i * 37), rgb[3 * i + 1] = UB(255 - i * 11), rgb[3 * i + 2] = UB(i * 71);
        alpha[i] = UB(i % 3 == 0 ? 15 : i % 3 == 1 ? 7 : 0);
    }
    for (UW y = 0; y < OSD_H; y++)
        for (UW x = 0; x < OSD_W; x++) osd[y * OSD_W + x] = UB((x / 40 + (y / 30) * 3) % 16);
    const std::string img_path = tmp / "img.nv12", osd_path = tmp / "osd.bin";
    std::ofstream(img_path, std::ios::binary).write(reinterpret_cast<const char *>(img.data()), std::streamsize(img.size()));
    std::ofstream(osd_path, std::ios::binary).write(reinterpret_cast<const char *>(osd.data()), std::streamsize(osd.size()));
    struct row {
        const char *name;
        edidw::sink sink;
        bool hdmi;
        W mode;   // 0 1080p60, 3 1080i60 (a mixer of one field: the sink weaves both)
    };
    const std::vector<row> rows = {{"hdmi", edidw::hdmi_1080p_sink(), true, 0},
                                   {"dvi", dvi_sink(), false, 0},
                                   {"hdmi_1080i", edidw::hdmi_1080p_sink(), true, 3}};
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        TearDown();
        SetUp();
        plug(edidw::build(r.sink));
        static std::string shot, why, out;
        static int set_rc;
        static W mode;
        static std::array<uint32_t, 9> csc;
        shot = tmp / (std::string(r.name) + ".png");
        mode = r.mode;
        go_long([this] {
            ASSERT_NO_FATAL_FAILURE(hdmi_up());
            dly_tsk(400);
            W word = 0;
            VQP_display_cmd(D1_CMD_HDMI_CHECK, addr(&word), 0);
            UB *pic = heap_buf(UW(img.size()));
            std::memcpy(pic, img.data(), img.size());
            cache_clean_d_range(pic, UW(img.size()));
            const vout_default_img d = {UW(uintptr_t(pic)), UW(uintptr_t(pic + PW * PH)), UH(PW), 1, 0, 1};
            set_rc = set_device(1, D1_DEV_HDMI, mode);
            ASSERT_EQ(dsp_set_vout_default_img(&d), 0);
            ASSERT_EQ(dsp_set_vout_video_src(int(DSP_VOUT_SRC_DEFAULT_IMG), 1), 0);
            ASSERT_EQ(VQP_display_cmd(D1_CMD_LAYER_ON, 1, D1_LAYER_OSD), 0);
            const d1_clut_req clut = {rgb, alpha, 256};
            ASSERT_EQ(VQP_display_cmd(D1_CMD_OSD_CLUT, 1, addr(&clut)), 0);
            UB *b0 = heap_buf(OSD_W * OSD_H), *b1 = heap_buf(OSD_W * OSD_H);
            std::memset(b0, 1, OSD_W * OSD_H);
            std::memcpy(b1, osd.data(), osd.size());
            cache_clean_d_range(b0, OSD_W * OSD_H);
            cache_clean_d_range(b1, OSD_W * OSD_H);
            const d1_osd_geometry g = {OSD_W, OSD_H, OSD_W, OSD_X, OSD_Y, OSD_W, OSD_H, UW(uintptr_t(b0))};
            ASSERT_EQ(VQP_display_cmd(D1_CMD_OSD_GEOMETRY, 1, addr(&g)), 0);
            const d1_osd_addr_req a = {UW(uintptr_t(b1)), 0};
            ASSERT_EQ(VQP_display_cmd(D1_CMD_OSD_SWITCH, 1, addr(&a)), 0);
            dly_tsk(200);
            csc = soc::dsp_model_vout_timing(1).csc[2];
            why = soc::action_run("screenshot " + shot + " hdmi", out);
        }, 10);
        EXPECT_EQ(set_rc, 0);   // (a DVI sink is set up too: the transmitter's result is not the mode set's)
        ASSERT_EQ(why, "") << out;
        EXPECT_NE(out.find("1920 x 1080 HDMI view of vout 1"), std::string::npos) << out;
        EXPECT_TRUE(soc::dsp_model_errors().empty()) << soc::dsp_model_errors()[0];
        EXPECT_EQ(soc::hdmi_sink_view_now().hdmi_mode, r.hdmi);
        const std::string desc = tmp / "desc.json", ref = tmp / (std::string(r.name) + "_ref.png");
        {
            std::ofstream f(desc);
            f << "{\"width\":" << PW << ",\"height\":" << PH << ",\"bg\":[16,128,128],\"vin_file\":\"" << img_path
              << "\",\"vin_nv12\":true,\"vin_size\":[" << PW << "," << PH << "],\"video_win\":[0,0," << PW << "," << PH
              << "],\"osd_win\":[" << OSD_X << "," << OSD_Y << "," << OSD_W << "," << OSD_H << "],\"osd_pitch\":" << OSD_W
              << ",\"osd_file\":\"" << osd_path << "\",\"osd_format\":\"clut\",\"palette\":" << dsptest::palette_json(rgb, alpha)
              << ",\"palette_alpha4\":true,\"transparent_index\":null,\"csc\":" << dsptest::csc_json(csc.data()) << "}";
        }
        const auto [rc, pout] = testsupport::tool_output("/usr/bin/python3 " ZQ4_VOUT_TEST_DIR "/compose_reference.py " + desc + " " + ref + " 2>&1");
        ASSERT_EQ(rc, 0) << pout;
        const double db = dsptest::psnr_db(shot, ref);
        EXPECT_GE(db, 35.0);
        RecordProperty(std::string(r.name) + "_psnr", std::to_string(db));
        // Not a blank frame on both sides: the picture and the OSD blocks are there.
        const auto [src, spread] = testsupport::tool_output("convert " + shot + " -format '%[fx:standard_deviation]' info: 2>&1");
        EXPECT_GT(std::atof(spread.c_str()), 0.1) << spread;
    }
}

}  // namespace

namespace {

// 3D frame packing at 1080p60: the sink gets both views one above the other with the active space
// between them (1080 + 45 + 1080 lines); `screenshot hdmi` shows that whole frame, each view the
// picture the 2D mode showed, the active space black.
TEST_F(D1Hdmi, TheFramePackedPictureShowsBothViewsWithTheActiveSpace)
{
    edidw::sink s = edidw::hdmi_1080p_sink();
    auto &v = s.exts[0].v;
    v.hdmi_video = true;
    v.present_3d = true;
    v.multi = 1;
    v.structure_all = 0x0001;   // frame packing only (the middleware prefers side-by-side when offered)
    plug(edidw::build(s));
    static std::vector<UB> img(PW * PH * 3 / 2);
    for (UW y = 0; y < PH; y++)
        for (UW x = 0; x < PW; x++) img[y * PW + x] = UB(16 + (x / 8 + y / 4) % 220);
    for (UW i = PW * PH; i < img.size(); i++) img[i] = 128;
    static std::string shot2d, shot3d, why2d, why3d, out;
    static int rc2d, rc3d;
    static soc::hdmi_sink_view view;
    shot2d = tmp / "fp2d.png";
    shot3d = tmp / "fp3d.png";
    go_long([this] {
        ASSERT_NO_FATAL_FAILURE(hdmi_up());
        dly_tsk(400);
        W word = 0;
        VQP_display_cmd(D1_CMD_HDMI_CHECK, addr(&word), 0);
        UB *pic = heap_buf(UW(img.size()));
        std::memcpy(pic, img.data(), img.size());
        cache_clean_d_range(pic, UW(img.size()));
        const vout_default_img d = {UW(uintptr_t(pic)), UW(uintptr_t(pic + PW * PH)), UH(PW), 1, 0, 1};
        rc2d = set_device(1, D1_DEV_HDMI, 0);
        ASSERT_EQ(dsp_set_vout_default_img(&d), 0);
        ASSERT_EQ(dsp_set_vout_video_src(int(DSP_VOUT_SRC_DEFAULT_IMG), 1), 0);
        dly_tsk(200);
        why2d = soc::action_run("screenshot " + shot2d + " hdmi", out);
        const d1_3d_req q = {0, 5};   // 2D input to the HDMI sink's 3D: frame packing when the sink has it
        rc3d = VQP_display_cmd(D1_CMD_3D_MODE, 1, addr(&q));
        ASSERT_EQ(dsp_set_vout_default_img(&d), 0);   // the mode change showed the background
        ASSERT_EQ(dsp_set_vout_video_src(int(DSP_VOUT_SRC_DEFAULT_IMG), 1), 0);
        dly_tsk(200);
        view = soc::hdmi_sink_view_now();
        why3d = soc::action_run("screenshot " + shot3d + " hdmi", out);
    }, 10);
    EXPECT_EQ(rc2d, 0);
    EXPECT_EQ(rc3d, 5);
    ASSERT_EQ(why2d, "");
    ASSERT_EQ(why3d, "") << out;
    EXPECT_TRUE(soc::dsp_model_errors().empty()) << soc::dsp_model_errors()[0];
    EXPECT_EQ(view.lines, PH * 2 + 45);
    EXPECT_NE(out.find("1920 x 2205 HDMI view"), std::string::npos) << out;
    const soc::hdmi_packet vs = soc::hdmi_sink_packet(0x81);
    ASSERT_TRUE(vs.checksum_ok);
    EXPECT_EQ(vs.body[4] >> 5, 2);   // 3D, structure 0
    EXPECT_EQ(vs.body[5] >> 4, 0);
    // ImageMagick cuts the two views and the space between them out of the sink's frame.
    const std::string left = tmp / "left.png", right = tmp / "right.png", space = tmp / "space.png";
    for (const auto &[crop, file] : {std::pair{"1920x1080+0+0", left}, {"1920x1080+0+1125", right}, {"1920x45+0+1080", space}}) {
        const auto [rc, o] = testsupport::tool_output("convert " + shot3d + " -crop " + std::string(crop) + " +repage " + file + " 2>&1");
        ASSERT_EQ(rc, 0) << o;
    }
    EXPECT_GE(dsptest::psnr_db(left, shot2d), 60.0);
    EXPECT_GE(dsptest::psnr_db(right, shot2d), 60.0);
    const auto [rc, peak] = testsupport::tool_output("convert " + space + " -format '%[fx:maxima]' info: 2>&1");
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(std::atof(peak.c_str()), 0.0) << peak;
}

}  // namespace
