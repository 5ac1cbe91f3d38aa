// Benchmark (a report, not a pass/fail): the application's JPEG bit-rate control against the DSP
// model's JPEG encoder. For synthetic scenes from flat to busy, each target is the size the
// encoder really gives the scene at one quality; the control picks a quality from the scene's
// tile activity, the encoder codes the scene at it, and the achieved size over the target is the
// figure. The target is handed over in 1/2000 bit per pixel (the control's unit is the sensor
// calibration's; this scale puts quality 85 of a busy scene near relative size 1024).
#include "app_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <recorder/still_jpeg.h>

#include "still_jpeg.h"

#include "app3/app_jpgbrc.h"

using namespace apptest;

namespace {

struct scene {
    std::string name;
    unsigned w, h;
    std::vector<UB> y, uv;
};

// kind 0 flat, 1 smooth, 2 edges, 3.. noise of growing amplitude over a gradient.
scene make(const std::string &name, unsigned w, unsigned h, int kind)
{
    scene s{name, w, h, std::vector<UB>(size_t(w) * h), std::vector<UB>(size_t(w) * h / 2)};
    unsigned seed = 777u + unsigned(kind);
    const int amp = kind >= 3 ? 8 << (kind - 3) : 0;
    for (unsigned y = 0; y < h; y++)
        for (unsigned x = 0; x < w; x++) {
            seed = seed * 1103515245u + 12345u;
            const int n = int((seed >> 16) & 0xff) - 128;
            int v;
            switch (kind) {
            case 0: v = 120; break;
            case 1: v = int(x * 200 / w + y * 40 / h); break;
            case 2: v = (x / 8 + y / 8) % 2 ? 220 : 30; break;
            default: v = int(x * 160 / w) + 40 + n * amp / 128; break;
            }
            s.y[size_t(y) * w + x] = UB(std::clamp(v, 0, 255));
        }
    for (unsigned y = 0; y < h / 2; y++)
        for (unsigned x = 0; x < w / 2; x++) {
            s.uv[size_t(y) * w + 2 * x] = UB(128 + (kind == 2 ? int(x % 32) : 0));
            s.uv[size_t(y) * w + 2 * x + 1] = UB(128 - int(y * 20 / h));
        }
    return s;
}

// Tile activity: 16 x 12 tiles, the sum of the absolute horizontal luma differences of each / 64.
jpgbrc_tile_stat tiles_of(const scene &s)
{
    jpgbrc_tile_stat t{};
    const unsigned tw = s.w / 16, th = s.h / 12;
    for (unsigned ty = 0; ty < 12; ty++)
        for (unsigned tx = 0; tx < 16; tx++) {
            uint64_t sum = 0;
            for (unsigned y = ty * th; y < (ty + 1) * th; y++)
                for (unsigned x = tx * tw + 1; x < (tx + 1) * tw; x++)
                    sum += unsigned(std::abs(int(s.y[size_t(y) * s.w + x]) - int(s.y[size_t(y) * s.w + x - 1])));
            t.activity[t.tile_num++] = UH(std::min<uint64_t>(0xffff, sum / 64));
        }
    return t;
}

size_t encoded(const scene &s, int quality)
{
    static constexpr UB zigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                      12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                      35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                      58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
    UB zz[JPEG_QTABLE_BYTES], qm[128];
    jpeg_qtable_scale(zz, quality);
    for (int t = 0; t < 2; t++)
        for (int k = 0; k < 64; k++) qm[t * 64 + zigzag[k]] = zz[t * 64 + k];
    std::vector<uint8_t> out;
    const soc::still_picture pic{s.y.data(), s.uv.data(), s.w, s.h, s.w};
    return soc::still_jpeg_encode(pic, qm, 0, out) ? out.size() : 0;
}

struct dist {
    std::vector<double> r;
    void print(const char *what)
    {
        if (r.empty()) return;
        std::sort(r.begin(), r.end());
        auto at = [&](double p) { return r[std::min(r.size() - 1, size_t(p * double(r.size())))]; };
        printf("%-28s n=%3zu  min %5.2f  p10 %5.2f  median %5.2f  p90 %5.2f  max %5.2f\n", what, r.size(), r.front(), at(0.1),
               at(0.5), at(0.9), r.back());
    }
};

class AppJpgBrcBench : public App {};

}  // namespace

TEST_F(AppJpgBrcBench, AchievedSizeAgainstTarget)
{
    std::vector<scene> scenes;
    const char *names[] = {"flat", "smooth", "edges", "noise8", "noise16", "noise32", "noise64", "noise128"};
    for (int k = 0; k < 8; k++)
        for (auto [w, h] : {std::pair<unsigned, unsigned>{640, 480}, {1280, 720}}) scenes.push_back(make(names[k], w, h, k));
    const int wanted[] = {60, 75, 85, 93};
    run([&] {
        testsupport::sensor_img_fake::get().install();
        dist flat, busy, all;
        printf("JPEG bit-rate control against the DSP model's encoder (mode 0 curve, target = size at the wanted quality)\n");
        for (const scene &s : scenes) {
            const jpgbrc_active_size act = jpgbrc_active(s.w, s.h);
            testsupport::sensor_img_fake::get().answer(SIMG_CMD_ACTIVE_SIZE, 0, &act, sizeof act, 2);
            static jpgbrc_tile_stat t;
            t = tiles_of(s);
            testsupport::img_algo_fake::get().answer(IMG_CMD_TILE_STAT, 0, &t, sizeof t, 1);
            for (int qw : wanted) {
                const double target_bytes = double(encoded(s, qw));
                const UW target = UW(target_bytes * 8 * 2000 / (double(s.w) * s.h));
                UB q = 0;
                UW len = 0;
                const UB *table = nullptr;
                app_photo_jpgbrc_quality(target, 0, &q, &len, &table);
                const double got = double(encoded(s, q));
                const double ratio = got / target_bytes;
                printf("  %-8s %4ux%-4u busyness %6u  wanted q%-3d  picked q%-3d  %8.0f / %8.0f bytes  ratio %5.2f\n",
                       s.name.c_str(), s.w, s.h, unsigned(app_jpgbrc_busyness()), qw, int(q), got, target_bytes, ratio);
                all.r.push_back(ratio);
                (s.name == "flat" || s.name == "smooth" ? flat : busy).r.push_back(ratio);
            }
        }
        flat.print("flat and smooth scenes");
        busy.print("edges and noise scenes");
        all.print("every scene");
    }, nullptr, 600000);
}
