// The video HDR frames: the count's range, the frames' commands built into the HDR parameter area
// with channel 0's gains and black levels, the copies back, and the HDR MCTF configuration.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <zq4/byteorder.h>

#include "idsp_fixture.h"

using namespace idsptest;

namespace {

UW f32(const UB *cmd, const dsp_field &f) { return dsp_field_get(cmd, f); }

}  // namespace

TEST_F(Idsp, TheVideoHdrFramesBuildEachFramesCommandsIntoItsBlock)
{
    std::vector<std::string> fails;
    run([&] {
        static idsp_local_exposure le[3];
        static idsp_cfa_noise cfa[3];
        static idsp_hdr_mixer mix[3];
        static UB b6[3][6], b28[28];
        idsp_video_hdr_frames r{3, le, cfa, mix, &b6[0][0], b28};
        // Nothing set yet.
        std::vector<std::string> lines = printed_by([&] { if (img_dsp_get_video_hdr_param() != -1) fails.push_back("param before set"); });
        if (lines != std::vector<std::string>{"Error: HDR number of frames has not been initialized"}) fails.push_back("unset line " + ::testing::PrintToString(lines));
        for (UW n : {0u, 1u, 11u}) {
            r.count = n;
            lines = printed_by([&] { if (img_dsp_set_video_hdr_frames(&r) != -1) fails.push_back("count " + std::to_string(n)); });
            if (lines != std::vector<std::string>{"Error: HDR number of frames " + std::to_string(n) + " out of [2,10] range"})
                fails.push_back("count line " + ::testing::PrintToString(lines));
        }
        // Channel 0: gains 2, 1, 1 and the default black level -512 (the red offset 512).
        const H a[3] = {-512, -512, -512};
        img_dsp_set_default_black_level(0, 1, a);
        idsp_wb_gain g{8192, 4096, 4096};
        img_dsp_set_wb_gain(0, &g);
        // Each frame gets its own numbers (curves from 1000, 1010 and 1020, levels 100 to 102,
        // thresholds 300 to 302), so a block built from a neighbour's record cannot pass.
        for (int i = 0; i < 3; i++) {
            le[i] = idsp_local_exposure{1, 2, 4, 8, 4, 4, {}};
            for (int k = 0; k < 256; k++) le[i].gain_curve[k] = UH(1000 + 10 * i + k);
            cfa[i] = idsp_cfa_noise{};
            cfa[i].enable = i == 1 ? 0 : 1;
            cfa[i].noise_level[0] = UH(100 + i);
            mix[i] = idsp_hdr_mixer{1, 2, 4, 2, UH(300 + i), 3, UB(i), {}};
            b6[i][0] = UB(i + 1);
        }
        b28[27] = 0x5a;
        r.count = 3;
        int rv = 9;
        lines = printed_by([&] { rv = img_dsp_set_video_hdr_frames(&r); });
        if (rv != 0 || lines != std::vector<std::string>{"size of hdr_param: 192"}) fails.push_back("first set " + ::testing::PrintToString(lines));
        // The size line belongs to the first successful set; repeating the same request must
        // succeed without printing it.
        lines = printed_by([&] { rv = img_dsp_set_video_hdr_frames(&r); });
        if (rv != 0 || !lines.empty()) fails.push_back("second set prints " + ::testing::PrintToString(lines));
        const W at = img_dsp_get_video_hdr_param();
        if (at == -1 || at == 0) {
            fails.push_back("no area");
            return;
        }
        // Through UW first: W is signed, and widening an address such as 0x80000000 straight to 64
        // bits would fill the upper half with ones.
        const UB *area = reinterpret_cast<const UB *>(uintptr_t(UW(at)));
        for (int i = 0; i < IDSP_HDR_FRAMES_MAX; i++) {
            const UB *b = area + IDSP_HDR_BLOCK * i;
            const std::string w = "frame " + std::to_string(i) + ": ";
            // The codes must stand in all IDSP_HDR_FRAMES_MAX blocks, those beyond count included.
            // In a block the commands start at bytes 0, 36 and 56.
            if (rd_le32(b) != 0x93002 || rd_le32(b + 36) != 0x92008 || rd_le32(b + 56) != 0x95006) fails.push_back(w + "codes");
            if (i >= 3) {
                if (f32(b + 36, FLD(local_exposure, "gain_curve_table_addr")) != 0) fails.push_back(w + "an unused frame was built");
                continue;
            }
            // CFA noise with the normalised red gain 2: the fine threshold doubles; the disabled
            // request goes out on with zero levels.
            const UW want_fine = i == 1 ? 0 : UW((2 * (100 + i) * 4096 + 2048) / 4096);
            // For frame 0 the expected threshold is (2 * 100 * 4096 + 2048) / 4096 = 200, for
            // frame 2 it is 204. Frame 1 was requested with enable 0, so its level of 101 must not
            // show: threshold 0, enable still 1.
            if (f32(b, FLD(cfa_noise_filter, "thresh_fine_red")) != want_fine || f32(b, FLD(cfa_noise_filter, "enable")) != 1)
                fails.push_back(w + "cfa noise " + std::to_string(f32(b, FLD(cfa_noise_filter, "thresh_fine_red"))));
            // Local exposure: (2 (2 + 2))^2 (4 (-1024) + 4 (-512) + 2 x 8 (-512)) >> 10 = -896.
            const UB *lb = b + 36;
            const UB *curve = reinterpret_cast<const UB *>(uintptr_t(f32(lb, FLD(local_exposure, "gain_curve_table_addr"))));
            // The field reads back unsigned, so -896 is compared as 64640. Byte 510 is entry 255
            // of the 16-bit curve, for frame 0 the value 1255. A null curve is tested before it is
            // read.
            if (f32(lb, FLD(local_exposure, "luma_offset")) != UH(-896) || f32(lb, FLD(local_exposure, "radius")) != 2 || !curve ||
                rd_le16(curve) != UH(1000 + 10 * i) || rd_le16(curve + 510) != UH(1255 + 10 * i))
                fails.push_back(w + "local exposure");
            // HDR mixer in video: mode 1; 3^2 (2 (-1024) + 2 (-512) + 2 x 4 (-512)) >> 11 = -32.
            const UB *mb = b + 56;
            // The sum is 9 * -7168 = -64512, and over 2048 that is -31.5: the right shift rounds
            // down to -32, where an integer division would give -31.
            if (f32(mb, FLD(hdr_mixer, "mixer_mode")) != 1 || f32(mb, FLD(hdr_mixer, "threshold")) != UW(300 + i) ||
                f32(mb, FLD(hdr_mixer, "long_exposure_shift")) != UW(i) || f32(mb, FLD(hdr_mixer, "luma_offset")) != UH(-32))
                fails.push_back(w + "hdr mixer");
        }
        // The copies back go only where the caller gave a table.
        static idsp_cfa_noise cfa_out[3];
        static UB b28_out[28];
        idsp_video_hdr_frames out{0, nullptr, cfa_out, nullptr, nullptr, b28_out};
        // count enters as 0 and must come back as 3. Frame 1 comes back enabled although it was
        // requested off: the copy shows the record as stored, not as given.
        if (img_dsp_get_video_hdr_frames(&out) != 0 || out.count != 3 || cfa_out[2].noise_level[0] != 102 || cfa_out[1].enable != 1 ||
            b28_out[27] != 0x5a)
            fails.push_back("copies back");
        // A refused count keeps the frames set before.
        r.count = 11;
        img_dsp_set_video_hdr_frames(&r);
        // The answer must be the old address; -1 would mean that no frames are set any more.
        if (img_dsp_get_video_hdr_param() != at) fails.push_back("a refused count dropped the frames");
    });
    EXPECT_TRUE(fails.empty()) << ::testing::PrintToString(fails);
}

TEST_F(Idsp, TheHdrMctfRisesFromNothingToFullFilteringBetweenItsBreakPoints)
{
    alignas(32) static UB cfg[(IDSP_MCTF_CFG_SIZE + 31) & ~31u];   // whole cache lines: it is cleaned
    int rv = 9;
    run([&] { rv = img_dsp_build_hdr_mctf(cfg, 3); }, false);
    EXPECT_EQ(rv, 0);
    // Level 3: break points 8 and 16, exact division in the one-curve mode.
    std::vector<int> want(64);
    // Integer division cuts the ramp down: x = 9 gives 31 (255 / 8), x = 12 gives 127 and x = 15
    // gives 223; from 16 on it is 255.
    for (int x = 0; x < 64; x++) want[x] = x < 8 ? 0 : x < 16 ? 255 * (x - 8) / 8 : 255;
    // Four equal curves of 64 little-endian 16-bit entries, 128 bytes each, fill bytes 0 to 511;
    // the word read after the loop follows directly.
    for (int k = 0; k < 4; k++) {
        std::vector<int> got(64);
        for (int x = 0; x < 64; x++) got[x] = rd_le16(cfg + 128 * k + 2 * x);
        EXPECT_EQ(got, want) << "curve " << k;
    }
    EXPECT_EQ(rd_le32(cfg + 512), 0x00ffffffu);
    EXPECT_EQ(cfg[516], 100);
    EXPECT_EQ(cfg[518], 100);
    EXPECT_EQ(cfg[519], 1);
}
