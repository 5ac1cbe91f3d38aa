// The noise and HDR arithmetic (the CFA noise conversion and its packing, the gain-dependent black
// offsets, the local-exposure and HDR-mixer luma offsets, the video MCTF curves), over ordinary
// and extreme legal inputs, written out for an independent numpy judge.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <unistd.h>

#include "idsp_fixture.h"

using namespace idsptest;

namespace {

const idsp_chan_param &chan0()
{
    idsp_input_param *in;
    get_input_param(0, &in, nullptr);
    return in->ch[0];
}

// The channel-0 black levels {white-balance gains r, g, b; default amount} the offset cases run
// under: none, the usual -512 with a warm white balance, gains far beyond the offsets' limit, and
// the most negative amount (the offsets pinned at 0, the amounts alone at the extreme).
struct black_case {
    UW r, g, b;
    H amount;
};
constexpr black_case BLACKS[] = {
    {4096, 4096, 4096, -512}, {8192, 4096, 4112, -512}, {0xffffffffu, 4096, 0x80000000u, 1024}, {4096, 4096, 4096, -32768}};

}  // namespace

TEST_F(Idsp, NoiseAndHdrArithmeticAgreesWithNumpy)
{
    static char path[] = "/tmp/idsp_noiseXXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    static std::ofstream out;
    out.open(path);
    run([] {
        // CFA noise: each field at its bounds, between the selectivity steps, and a disabled
        // request (sent on with zero levels), under unity, warm and the largest gains.
        const UW gains[][3] = {{4096, 4096, 4096}, {8192, 4096, 2048}, {0xffffffffu, 1, 65536}};
        const idsp_cfa_noise reqs[] = {
            {1, {100, 200, 300}, {0, 8, 255}, {0, 127, 128}, {0, 3, 256}, {0, 32, 256}, 0, 0},
            {3, {8192, 8192, 8192}, {256, 256, 256}, {256, 256, 256}, {256, 256, 256}, {256, 256, 256}, 256, 256},
            {0, {500, 600, 700}, {15, 16, 64}, {11, 12, 140}, {4, 252, 253}, {1, 2, 3}, 99, 149},
            {2, {1, 4095, 4096}, {7, 9, 24}, {24, 129, 152}, {255, 8, 60}, {31, 33, 200}, 150, 199},
            {1, {2047, 2048, 2049}, {40, 120, 248}, {200, 230, 255}, {64, 65, 66}, {100, 128, 160}, 200, 50},
        };
        for (const auto &g : gains)
            for (idsp_cfa_noise q : reqs) {
                const idsp_cfa_noise asked = q;
                UB body[64] = {};
                img_util_cfa_noise_build(&q, g, body);
                out << "cfa " << g[0] << ' ' << g[1] << ' ' << g[2] << ' ' << asked.enable;
                for (const UH *f : {asked.noise_level, asked.original_blend_str, asked.extent_regular, asked.extent_fine, asked.strength_fine})
                    for (int i = 0; i < 3; i++) out << ' ' << f[i];
                out << ' ' << asked.selectivity_regular << ' ' << asked.selectivity_fine;
                for (int i = 0; i < 24; i++) out << ' ' << int(body[i]);
                out << '\n';
            }

        // The luma offsets through the local-exposure and HDR-mixer setters, under each black
        // level, with the smallest and largest legal radius, weights and shift.
        for (const black_case &bc : BLACKS) {
            const H a[3] = {bc.amount, bc.amount, bc.amount};
            img_dsp_set_default_black_level(0, 1, a);
            idsp_wb_gain wb{bc.r, bc.g, bc.b};
            img_dsp_set_wb_gain(0, &wb);
            const idsp_chan_param &p = chan0();
            const UW gs[3] = {bc.r, bc.g, bc.b};
            for (int c = 0; c < 3; c++) out << "off " << gs[c] << ' ' << bc.amount << ' ' << p.gain_off[c] << '\n';
            const UB les[][5] = {{0, 0, 0, 0, 0}, {2, 4, 8, 4, 4}, {6, 31, 31, 31, 0}, {6, 31, 31, 31, 31}, {1, 31, 0, 7, 3}, {5, 1, 31, 1, 10}};
            for (const auto &l : les) {
                idsp_local_exposure r{};
                r.enable = 1, r.radius = l[0], r.luma_weight_red = l[1], r.luma_weight_green = l[2], r.luma_weight_blue = l[3];
                r.luma_weight_shift = l[4];
                sent().clear();
                img_dsp_set_local_exposure(0, &r);
                ASSERT_EQ(ops_sent(), std::vector<std::string>{"local_exposure"});
                out << "le";
                for (int i = 0; i < 5; i++) out << ' ' << int(l[i]);
                for (int c = 0; c < 3; c++) out << ' ' << int64_t(p.def_blc_amount[c]) - p.gain_off[c];
                out << ' ' << sent()[0].sfield(FLD(local_exposure, "luma_offset")) << '\n';
            }
            {
                // The video HDR frames' builder takes its requests unchecked: a shift past the sum.
                static UB curve[512], body[64];
                idsp_local_exposure r{1, 6, 255, 255, 255, 250, {}};
                img_util_local_exposure_build(&r, curve, body);
                out << "le 6 255 255 255 250";
                for (int c = 0; c < 3; c++) out << ' ' << int64_t(p.def_blc_amount[c]) - p.gain_off[c];
                out << ' ' << int16_t(dsp_field_get(body, FLD(local_exposure, "luma_offset"), 4)) << '\n';
            }
            for (UB radius : {0, 1, 2, 3, 4, 5, 6, 255})
                for (UB w : {1, 16, 255}) {
                    idsp_hdr_mixer m{radius, w, UB(255 - w + 1), w, 300, 3, 1, {}};
                    sent().clear();
                    img_dsp_set_hdr_mixer(0, &m);
                    ASSERT_EQ(ops_sent(), std::vector<std::string>{"hdr_mixer"});
                    out << "mix " << int(radius) << ' ' << int(m.luma_weight_red) << ' ' << int(m.luma_weight_green) << ' '
                        << int(m.luma_weight_blue);
                    for (int c = 0; c < 3; c++) out << ' ' << int64_t(p.def_blc_amount[c]) - p.gain_off[c];
                    out << ' ' << sent()[0].sfield(FLD(hdr_mixer, "luma_offset")) << '\n';
                }
        }

        // MCTF: both rises, the single rise (alpha_2, t2 or t3 zero), break points beyond 64, a zero
        // interval, a falling rise, the explicit curve; per channel and in curve mode 1.
        idsp_video_mctf r{};
        r.enable = 1;
        const W alphas[4][2] = {{20, 100}, {0, 0}, {-1, -1}, {200, 30}};
        const UB ts[4][4] = {{4, 20, 30, 50}, {10, 10, 40, 40}, {0, 1, 2, 3}, {60, 70, 90, 200}};
        for (int k = 0; k < 4; k++) {
            for (int j = 0; j < 2; j++) r.alpha[k][j] = alphas[k][j];
            for (int j = 0; j < 4; j++) r.t[k][j] = ts[k][j];
            r.edge[k] = UB(7 + 17 * k);
            for (int x = 0; x < 64; x++) r.curve[k][x] = UH(1000 * k + 37 * x);
        }
        r.extra[0] = 5, r.extra[1] = 6, r.extra[2] = 7;
        const W variants[][4][2] = {{{20, 100}, {0, 0}, {-1, -1}, {200, 30}},
                                    {{0, 255}, {100, 0}, {255, 255}, {3, 4}},
                                    {{-1, -1}, {1, 2}, {50, 60}, {0, 0}}};
        for (UB mode : {0, 1})
            for (const auto &v : variants) {
                idsp_video_mctf q = r;
                q.curve_mode = mode;
                for (int k = 0; k < 4; k++) q.alpha[k][0] = v[k][0], q.alpha[k][1] = v[k][1];
                ASSERT_EQ(img_dsp_set_video_mctf(0, &q), 0);
                const UB *cfg = img_dsp_get_video_mctf_cfg(0);
                out << "mctf " << int(mode);
                for (int k = 0; k < 4; k++) out << ' ' << q.alpha[k][0] << ' ' << q.alpha[k][1];
                for (int k = 0; k < 4; k++)
                    for (int j = 0; j < 4; j++) out << ' ' << int(q.t[k][j]);
                for (int k = 0; k < 4; k++) out << ' ' << int(q.edge[k]);
                for (int k = 0; k < 4; k++)
                    for (int x = 0; x < 64; x++) out << ' ' << q.curve[k][x];
                for (int i = 0; i < 256; i++) out << ' ' << rd_le16(cfg + 2 * i);
                out << ' ' << rd_le32(cfg + 512) << '\n';
            }
    });
    out.close();
    const std::string said = judged_by("noise_judge.py", path);
    unlink(path);
    // 15 CFA, 4 x (3 offsets + 7 local exposures + 24 mixers), 6 MCTF.
    EXPECT_EQ(said, "ok 157\n");
}
