// The display middleware's picture on the DSP model: DCHAN on the LCD and FCHAN on the TV (NTSC,
// then PAL through the 50/60 Hz switch), each over a default image, with an 8-bit OSD placed by
// the geometry command, shown by the buffer switch and coloured by the colour-table command; the
// screenshot equals the frame a Python script composes on its own from the same default image,
// OSD buffer, colour table, window and conversion (the LCD's matrix, a TV set's decoding).
#include <gtest/gtest.h>

#include <arch/cache.h>

#include <cstring>
#include <fstream>

#include "core/heap.h"
#include "d1_fixture.h"
#include "soc/actions.h"
#include "testsupport/tool_judge.h"
#include "vout/vout_set.h"

using namespace d1test;

namespace {

constexpr UW OSD_X = 100, OSD_Y = 40, OSD_W = 320, OSD_H = 120;   // the OSD window
// LCD matrix 2, which the mode change loads for a YCbCr OSD on the panel's RGB.
constexpr UW lcd2[9] = {0x1ea70400, 0x04001d35, 0x000006ed, 0x00000400, 0x0084057b, 0x7f507f22, 0x00ff0000, 0x00ff0000, 0x00ff0000};

UB *heap_buf(UW n)
{
    void *raw = nullptr, *p = nullptr;
    EXPECT_EQ(get_mpl_align_buf_heap(&p, &raw, n, 4096, 1), 0);
    return static_cast<UB *>(p);
}

// A channel on its device, the frame it shows (the LCD's mixer, or the TV's two fields one
// above the other as a set receives them) and, for the TV, the 50 Hz mode the switch gives.
struct picture_case {
    const char *name;
    int ch;
    W type, mode;
    bool to_50hz;
    UW w, h;
    const char *view;
};
const picture_case picture_cases[] = {
    {"DchanOnTheLcd", 0, D1_DEV_LCD, 34, false, 960, 240, "lcd raw"},
    {"FchanOnTheTvNtsc", 1, D1_DEV_TV, 5, false, 720, 480, "tv raw"},
    {"FchanOnTheTvPalAfterTheSwitch", 1, D1_DEV_TV, 5, true, 720, 576, "tv raw"},
};

class D1Picture : public D1, public ::testing::WithParamInterface<picture_case> {};

TEST_P(D1Picture, TheScreenshotEqualsTheComposedReference)
{
    static const picture_case *k;
    k = &GetParam();
    const UW W = k->w, H = k->h;
    static std::vector<UB> img, osd(OSD_W * OSD_H);
    static UB rgb[768], alpha[256];
    static std::string shot, why, out;
    static d1_mode_switch_req sw;
    static d1_chan c;
    img.assign(W * H * 3 / 2, 0);
    shot = tmp / "shot.png";
    // The default image: gradients; the OSD: 16 colours in blocks, opaque, half and clear.
    for (UW y = 0; y < H; y++)
        for (UW x = 0; x < W; x++) img[y * W + x] = UB(16 + (x / 4 + y) % 220);
    for (UW y = 0; y < H / 2; y++)
        for (UW x = 0; x < W / 2; x++) img[W * H + y * W + 2 * x] = UB(60 + x % 128), img[W * H + y * W + 2 * x + 1] = UB(200 - y % 128);
    for (int i = 0; i < 256; i++) {
        rgb[3 * i] = UB(i * 37), rgb[3 * i + 1] = UB(255 - i * 11), rgb[3 * i + 2] = UB(i * 71);
        alpha[i] = UB(i % 3 == 0 ? 15 : i % 3 == 1 ? 7 : 0);
    }
    for (UW y = 0; y < OSD_H; y++)
        for (UW x = 0; x < OSD_W; x++) osd[y * OSD_W + x] = UB((x / 20 + (y / 15) * 3) % 16);
    sw = {99, 99, 0, 0};
    go_long([this] {
        const int ch = k->ch;
        ASSERT_NO_FATAL_FAILURE(display_up());
        ASSERT_EQ(set_device(ch, k->type, k->mode), 0);
        if (k->to_50hz) {
            ASSERT_EQ(VQP_display_cmd(D1_CMD_MODE_SWITCH, 0, addr(&sw)), 0);
        }
        c = info(ch);
        UB *pic = heap_buf(UW(img.size()));
        std::memcpy(pic, img.data(), img.size());
        cache_clean_d_range(pic, UW(img.size()));
        const vout_default_img d = {UW(uintptr_t(pic)), UW(uintptr_t(pic + k->w * k->h)), UH(k->w), UB(ch), 0, 1};
        ASSERT_EQ(dsp_set_vout_default_img(&d), 0);
        ASSERT_EQ(dsp_set_vout_video_src(int(DSP_VOUT_SRC_DEFAULT_IMG), ch), 0);   // the picture it shows
        ASSERT_EQ(VQP_display_cmd(D1_CMD_LAYER_ON, UW(ch), D1_LAYER_OSD), 0);
        const d1_clut_req clut = {rgb, alpha, 256};
        ASSERT_EQ(VQP_display_cmd(D1_CMD_OSD_CLUT, UW(ch), addr(&clut)), 0);
        // Two buffers: the geometry names the first, the switch shows the second.
        UB *b0 = heap_buf(OSD_W * OSD_H), *b1 = heap_buf(OSD_W * OSD_H);
        std::memset(b0, 1, OSD_W * OSD_H);
        std::memcpy(b1, osd.data(), osd.size());
        cache_clean_d_range(b0, OSD_W * OSD_H);
        cache_clean_d_range(b1, OSD_W * OSD_H);
        const d1_osd_geometry g = {OSD_W, OSD_H, OSD_W, OSD_X, OSD_Y, OSD_W, OSD_H, UW(uintptr_t(b0))};
        ASSERT_EQ(VQP_display_cmd(D1_CMD_OSD_GEOMETRY, UW(ch), addr(&g)), 0);
        const d1_osd_addr_req a = {UW(uintptr_t(b1)), 0};
        ASSERT_EQ(VQP_display_cmd(D1_CMD_OSD_SWITCH, UW(ch), addr(&a)), 0);
        dly_tsk(200);
        why = soc::action_run("screenshot " + shot + " " + k->view, out);
    }, 5);
    ASSERT_EQ(why, "") << out;
    EXPECT_TRUE(soc::dsp_model_errors().empty()) << soc::dsp_model_errors()[0];
    if (k->to_50hz) {
        EXPECT_EQ(sw.result1, 0);
        EXPECT_EQ(c.dev.mode, 6);
    }
    const bool tv = k->type == D1_DEV_TV;
    const std::string img_path = tmp / "img.nv12", osd_path = tmp / "osd.bin", desc = tmp / "desc.json", ref = tmp / "ref.png";
    std::ofstream(img_path, std::ios::binary).write(reinterpret_cast<const char *>(img.data()), std::streamsize(img.size()));
    std::ofstream(osd_path, std::ios::binary).write(reinterpret_cast<const char *>(osd.data()), std::streamsize(osd.size()));
    const std::string pal = dsptest::palette_json(rgb, alpha);
    {
        std::ofstream f(desc);
        f << "{\"width\":" << W << ",\"height\":" << H << ",\"bg\":[16,128,128],\"vin_file\":\"" << img_path
          << "\",\"vin_nv12\":true,\"vin_size\":[" << W << "," << H << "],\"video_win\":[0,0," << W << "," << H
          << "],\"osd_win\":[" << OSD_X << "," << OSD_Y << "," << OSD_W << "," << OSD_H << "],\"osd_pitch\":" << OSD_W
          << ",\"osd_file\":\"" << osd_path << "\",\"osd_format\":\"clut\",\"palette\":" << pal
          << ",\"palette_alpha4\":true,\"transparent_index\":null,";
        if (tv) f << "\"decode\":\"tv\",\"fields\":true}";
        else f << "\"csc\":" << dsptest::csc_json(lcd2) << "}";
    }
    const auto [rc, pout] = testsupport::tool_output("/usr/bin/python3 " ZQ4_VOUT_TEST_DIR "/compose_reference.py " + desc + " " + ref + " 2>&1");
    ASSERT_EQ(rc, 0) << pout;
    const auto [crc, ae] = testsupport::tool_output("compare -metric AE " + shot + " " + ref + " null: 2>&1");
    EXPECT_EQ(ae, "0") << "pixels that differ: " << ae;
}

INSTANTIATE_TEST_SUITE_P(Channels, D1Picture, ::testing::ValuesIn(picture_cases),
                         [](const ::testing::TestParamInfo<picture_case> &i) { return std::string(i.param.name); });

}  // namespace
