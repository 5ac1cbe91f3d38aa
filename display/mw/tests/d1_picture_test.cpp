// The display middleware's picture on the DSP model: DCHAN on the LCD over a default image, with
// an 8-bit OSD placed by the geometry command, shown by the buffer switch and coloured by the
// colour-table command; the screenshot equals the frame a Python script composes on its own
// from the same default image, OSD buffer, colour table, window and conversion matrix.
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

constexpr UW W = 960, H = 240;                                    // LCD mode 34's mixer
constexpr UW OSD_X = 100, OSD_Y = 40, OSD_W = 320, OSD_H = 120;   // the OSD window
// LCD matrix 2, which the mode change loads for a YCbCr OSD on the panel's RGB.
constexpr UW lcd2[9] = {0x1ea70400, 0x04001d35, 0x000006ed, 0x00000400, 0x0084057b, 0x7f507f22, 0x00ff0000, 0x00ff0000, 0x00ff0000};

UB *heap_buf(UW n)
{
    void *raw = nullptr, *p = nullptr;
    EXPECT_EQ(get_mpl_align_buf_heap(&p, &raw, n, 4096, 1), 0);
    return static_cast<UB *>(p);
}

TEST_F(D1, TheLcdPictureEqualsTheComposedReference)
{
    static std::vector<UB> img(W * H * 3 / 2), osd(OSD_W * OSD_H);
    static UB rgb[768], alpha[256];
    static std::string shot, why, out;
    shot = tmp / "shot.png";
    // The default image: gradients; the OSD: 16 colours in blocks, opaque, half and clear.
    for (UW y = 0; y < H; y++)
        for (UW x = 0; x < W; x++) img[y * W + x] = UB(16 + (x / 4 + y) % 220);
    for (UW y = 0; y < H / 2; y++)
        for (UW x = 0; x < W / 2; x++) img[W * H + y * W + 2 * x] = UB(60 + x % 128), img[W * H + y * W + 2 * x + 1] = UB(200 - y);
    for (int i = 0; i < 256; i++) {
        rgb[3 * i] = UB(i * 37), rgb[3 * i + 1] = UB(255 - i * 11), rgb[3 * i + 2] = UB(i * 71);
        alpha[i] = UB(i % 3 == 0 ? 15 : i % 3 == 1 ? 7 : 0);
    }
    for (UW y = 0; y < OSD_H; y++)
        for (UW x = 0; x < OSD_W; x++) osd[y * OSD_W + x] = UB((x / 20 + (y / 15) * 3) % 16);
    go_long([this] {
        ASSERT_NO_FATAL_FAILURE(display_up());
        UB *pic = heap_buf(UW(img.size()));
        std::memcpy(pic, img.data(), img.size());
        cache_clean_d_range(pic, UW(img.size()));
        const vout_default_img d = {UW(uintptr_t(pic)), UW(uintptr_t(pic + W * H)), UH(W), 0, 0, 1};
        ASSERT_EQ(set_device(0, D1_DEV_LCD, 34), 0);
        ASSERT_EQ(dsp_set_vout_default_img(&d), 0);
        ASSERT_EQ(dsp_set_vout_video_src(int(DSP_VOUT_SRC_DEFAULT_IMG), 0), 0);   // the picture it shows
        ASSERT_EQ(VQP_display_cmd(D1_CMD_LAYER_ON, 0, D1_LAYER_OSD), 0);
        const d1_clut_req clut = {rgb, alpha, 256};
        ASSERT_EQ(VQP_display_cmd(D1_CMD_OSD_CLUT, 0, addr(&clut)), 0);
        // Two buffers: the geometry names the first, the switch shows the second.
        UB *b0 = heap_buf(OSD_W * OSD_H), *b1 = heap_buf(OSD_W * OSD_H);
        std::memset(b0, 1, OSD_W * OSD_H);
        std::memcpy(b1, osd.data(), osd.size());
        cache_clean_d_range(b0, OSD_W * OSD_H);
        cache_clean_d_range(b1, OSD_W * OSD_H);
        const d1_osd_geometry g = {OSD_W, OSD_H, OSD_W, OSD_X, OSD_Y, OSD_W, OSD_H, UW(uintptr_t(b0))};
        ASSERT_EQ(VQP_display_cmd(D1_CMD_OSD_GEOMETRY, 0, addr(&g)), 0);
        const d1_osd_addr_req a = {UW(uintptr_t(b1)), 0};
        ASSERT_EQ(VQP_display_cmd(D1_CMD_OSD_SWITCH, 0, addr(&a)), 0);
        dly_tsk(200);
        why = soc::action_run("screenshot " + shot + " lcd raw", out);
    }, 5);
    ASSERT_EQ(why, "") << out;
    EXPECT_TRUE(soc::dsp_model_errors().empty()) << soc::dsp_model_errors()[0];
    const std::string img_path = tmp / "img.nv12", osd_path = tmp / "osd.bin", desc = tmp / "desc.json", ref = tmp / "ref.png";
    std::ofstream(img_path, std::ios::binary).write(reinterpret_cast<const char *>(img.data()), std::streamsize(img.size()));
    std::ofstream(osd_path, std::ios::binary).write(reinterpret_cast<const char *>(osd.data()), std::streamsize(osd.size()));
    const std::string pal = dsptest::palette_json(rgb, alpha), csc = dsptest::csc_json(lcd2);
    {
        std::ofstream f(desc);
        f << "{\"width\":" << W << ",\"height\":" << H << ",\"bg\":[16,128,128],\"vin_file\":\"" << img_path
          << "\",\"vin_nv12\":true,\"vin_size\":[" << W << "," << H << "],\"video_win\":[0,0," << W << "," << H
          << "],\"osd_win\":[" << OSD_X << "," << OSD_Y << "," << OSD_W << "," << OSD_H << "],\"osd_pitch\":" << OSD_W
          << ",\"osd_file\":\"" << osd_path << "\",\"osd_format\":\"clut\",\"palette\":" << pal
          << ",\"palette_alpha4\":true,\"transparent_index\":null,\"csc\":" << csc << "}";
    }
    const auto [rc, pout] = testsupport::tool_output("/usr/bin/python3 " ZQ4_VOUT_TEST_DIR "/compose_reference.py " + desc + " " + ref + " 2>&1");
    ASSERT_EQ(rc, 0) << pout;
    const auto [crc, ae] = testsupport::tool_output("compare -metric AE " + shot + " " + ref + " null: 2>&1");
    EXPECT_EQ(ae, "0") << "pixels that differ: " << ae;
}

}  // namespace
