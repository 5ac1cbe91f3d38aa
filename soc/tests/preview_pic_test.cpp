// The encode mode's preview A picture: VIDEO_PREPROCESSING's preview A size, the input's picture
// scaled into it at the end of the DSP buffer, its addresses in the encode message.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "dsp_model_fixture.h"
#include "soc/actions.h"
#include "zq4/dsp_bits.h"
#include "zq4/dsp_cmd_fields.h"
#include "zq4/regs/vin.h"

using namespace dsp_model_fixture;

namespace {

namespace PP = dsp_wire::video_preprocessing;
constexpr const dsp_field &PREVIEW_W = dsp_wire::dsp_field_named(PP::fields, "preview_w_A");
constexpr const dsp_field &PREVIEW_H = dsp_wire::dsp_field_named(PP::fields, "preview_h_A");
constexpr uint32_t BUF = 0xc5000000u, BUF_SIZE = 0x400000u;

struct preview {
    uint32_t y = 0, uv = 0, pitch = 0;
};

class PreviewPic : public DspModel {
protected:
    void start(uint32_t cap_w, uint32_t cap_h) {
        boot(DSP_OP_ENCODE);
        wr(DSP_INIT_DATA_ADDR + DSP_INIT_DSP_BUF_PTR, dsp_addr(BUF));
        wr(DSP_INIT_DATA_ADDR + DSP_INIT_DSP_BUF_SIZE, BUF_SIZE);
        std::string out;
        ASSERT_EQ(soc::action_run("scene chart road", out), "");
        ASSERT_EQ(soc::action_run("scene motion off", out), "");
        soc::bus_write(VIN_S_CONTROL, VIN_S_CONTROL_ENABLE, 4, nullptr);
        soc::advance(20 * soc::ms);
        command(PP::code, {{&PP::vidcap_w, cap_w}, {&PP::vidcap_h, cap_h}});
    }
    void preprocess(uint32_t cap_w, uint32_t cap_h, uint32_t w, uint32_t h) {
        command(PP::code, {{&PP::vidcap_w, cap_w}, {&PP::vidcap_h, cap_h}, {&PREVIEW_W, w}, {&PREVIEW_H, h}});
        soc::advance(70 * soc::ms);
    }
    // The preview A addresses of the latest message (ARM addresses).
    preview latest() {
        uint32_t best = 0, code = 0;
        for (uint32_t s = 0; s < DSP_MSG_SLOTS; s++)
            if (slot(s, DSP_MSG_TIMECODE) >= code) code = slot(s, DSP_MSG_TIMECODE), best = s;
        preview p;
        const uint32_t y = slot(best, EM_PREV_Y), uv = slot(best, EM_PREV_UV);
        p.y = y ? dsp_arm_addr(y) : 0;
        p.uv = uv ? dsp_arm_addr(uv) : 0;
        p.pitch = slot(best, EM_PREV_PITCH);
        return p;
    }
};

uint8_t level(double refl) { return uint8_t(16 + std::lround(219 * refl)); }

}  // namespace

// A 432 x 240 preview A of a 1280 x 720 road: the picture lies in the DSP buffer, NV12 at the
// named pitch, each pixel the input's at the scaled position; the sky, the asphalt and the two
// lane lines are where the scene puts them.
TEST_F(PreviewPic, TheInputIsScaledIntoPreviewAAndNamedInTheEncodeMessage)
{
    start(1280, 720);
    EXPECT_EQ(latest().y, 0u);   // no preview A size yet: no picture
    preprocess(1280, 720, 432, 240);
    const preview p = latest();
    ASSERT_NE(p.y, 0u);
    EXPECT_EQ(p.pitch, 448u);   // 432 rounded up to 32
    EXPECT_EQ(p.uv, p.y + 448u * 240);
    EXPECT_GE(p.y, BUF);
    EXPECT_LE(p.y + 2 * 448u * 240, BUF + BUF_SIZE);   // what a client copies stays in the buffer
    EXPECT_EQ(p.y % 32, 0u);
    EXPECT_EQ(soc::dsp_model_errors(), std::vector<std::string>{});

    const soc::vin_format f = soc::dsp_vin_capture_format();
    ASSERT_EQ(f.width, 1280u);
    const std::vector<uint8_t> &src = soc::dsp_vin_picture(soc::dsp_vin_frames() - 1);
    const uint8_t *y = at(p.y), *uv = at(p.uv);
    size_t wrong = 0;
    for (uint32_t r = 0; r < 240; r++)
        for (uint32_t c = 0; c < 432; c++) wrong += y[r * 448 + c] != src[size_t(r * 720 / 240) * 1280 + c * 1280 / 432];
    EXPECT_EQ(wrong, 0u);
    const uint8_t *su = src.data() + 1280 * 720, *sv = su + 640 * 360;
    wrong = 0;
    for (uint32_t r = 0; r < 120; r++)
        for (uint32_t c = 0; c < 216; c++) {
            const size_t s = size_t(r * 360 / 120) * 640 + c * 640 / 216;
            wrong += uv[r * 448 + 2 * c] != su[s] || uv[r * 448 + 2 * c + 1] != sv[s];
        }
    EXPECT_EQ(wrong, 0u);

    // The scene, judged on the preview itself: sky above the horizon (45 %), asphalt below, and
    // at the bottom row the lane lines at a fifth and four fifths of the width.
    EXPECT_EQ(y[50 * 448 + 216], level(0.80));
    EXPECT_EQ(y[200 * 448 + 216], level(0.10));
    const uint8_t *bottom = y + 239 * 448;
    for (const uint32_t c : {86u, 345u}) EXPECT_EQ(bottom[c], level(0.90)) << c;
    EXPECT_EQ(bottom[30], level(0.10));
    EXPECT_EQ(uv[100 * 448 + 10], 128);
}

// Pictures go to two buffers in turn; a preview A of 0 x 0 (or out of range) names none; a
// picture is only made in encode mode from a captured frame.
TEST_F(PreviewPic, TwoBuffersInTurnAndNoneWithoutASize)
{
    start(640, 360);
    preprocess(640, 360, 320, 240);
    const uint32_t first = latest().y;
    ASSERT_NE(first, 0u);
    soc::advance(34 * soc::ms);
    const uint32_t second = latest().y;
    ASSERT_NE(second, 0u);
    EXPECT_NE(first, second);
    EXPECT_EQ(second > first ? second - first : first - second, 2u * 320 * 240);
    soc::advance(34 * soc::ms);
    EXPECT_EQ(latest().y, first);

    preprocess(640, 360, 0, 0);
    EXPECT_EQ(latest().y, 0u);
    preprocess(640, 360, 8000, 240);   // wider than any picture the model makes: refused, said
    EXPECT_EQ(latest().y, 0u);
    ASSERT_FALSE(soc::dsp_model_errors().empty());
    EXPECT_NE(soc::dsp_model_errors().back().find("preview A"), std::string::npos) << soc::dsp_model_errors().back();
    soc::dsp_model_errors_clear();
}

// A width whose rows do not split evenly into groups of four pixels (426: an odd count of
// chroma pairs) is scaled whole; bytes written over a buffer since its picture are gone when the
// same buffer gets the (unchanged) picture again two frames later.
TEST_F(PreviewPic, AnOddPairCountIsScaledWholeAndAScribbledBufferIsMadeAgain)
{
    start(1280, 720);
    preprocess(1280, 720, 426, 240);
    const preview p = latest();
    ASSERT_NE(p.y, 0u);
    ASSERT_EQ(p.pitch, 448u);
    const std::vector<uint8_t> &src = soc::dsp_vin_picture(soc::dsp_vin_frames() - 1);
    const uint8_t *su = src.data() + 1280 * 720, *sv = su + 640 * 360;
    // Pixels of the buffer at p that differ from the input scaled to 426 x 240.
    auto wrong = [&](const preview &q) {
        size_t n = 0;
        const uint8_t *y = at(q.y), *uv = at(q.uv);
        for (uint32_t r = 0; r < 240; r++)
            for (uint32_t c = 0; c < 426; c++) n += y[r * 448 + c] != src[size_t(r * 720 / 240) * 1280 + c * 1280 / 426];
        for (uint32_t r = 0; r < 120; r++)
            for (uint32_t c = 0; c < 213; c++) {
                const size_t s = size_t(r * 360 / 120) * 640 + c * 640 / 213;
                n += uv[r * 448 + 2 * c] != su[s] || uv[r * 448 + 2 * c + 1] != sv[s];
            }
        return n;
    };
    EXPECT_EQ(wrong(p), 0u);

    std::memset(at(p.y), 0x5a, 2u * 448 * 240);
    EXPECT_NE(wrong(p), 0u);
    soc::advance(34 * soc::ms);
    ASSERT_NE(latest().y, p.y);
    soc::advance(34 * soc::ms);
    ASSERT_EQ(latest().y, p.y);
    EXPECT_EQ(wrong(p), 0u);
    EXPECT_EQ(soc::dsp_model_errors(), std::vector<std::string>{});
}
