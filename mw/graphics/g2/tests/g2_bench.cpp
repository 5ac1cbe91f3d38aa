// Not a test: run by `make bench`. A 960 × 240 8-bit canvas tiled with run-length bitmaps (80 × 60,
// colour key in force) and redrawn for a second of wall time, as pixels per second, beside
// Pillow pasting the same bitmaps, decoded from their source PNGs, onto an 8-bit image.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "g2/g2_draw.h"
#include "g2/g2_res.h"
#include "res_files.h"
#include "testsupport/temp_dir.h"

int main()
{
    constexpr int W = 960, H = 240, TW = 80, TH = 60, N = 12;
    constexpr UW KEY = 0xff;
    testsupport::temp_dir tmp("g2bench");
    std::vector<mkres::bitmap> bmps(N);
    std::vector<g2_bmp> recs(N);
    for (int i = 0; i < N; i++) {
        // icon-like art: bands and a keyed background around a filled shape
        mkres::picture p;
        p.w = TW, p.h = TH, p.indexed = true;
        for (int y = 0; y < TH; y++)
            for (int x = 0; x < TW; x++) {
                const int dx = x - TW / 2, dy = y - TH / 2;
                p.px.push_back(dx * dx + dy * dy < (20 + i) * (20 + i) ? UW(1 + (x / (4 + i)) % 16 + i) : KEY);
            }
        if (mkres::write_png(tmp / ("t" + std::to_string(i) + ".png"), p) != "" ||
            mkres::make_bitmap(p, mkres::coding::rle, 8, KEY, 0, bmps[i]) != "") {
            std::fprintf(stderr, "g2_bench: cannot make the bitmaps\n");
            return 1;
        }
        recs[i] = {bmps[i].flags, 8, TW, TH, 0, 0, KEY, bmps[i].data.data(), UW(bmps[i].data.size())};
    }
    std::vector<UB> mem(size_t(W) * H);
    std::vector<UB *> rows;
    for (int y = 0; y < H; y++) rows.push_back(mem.data() + size_t(y) * W);
    const g2_canvas cv = {rows.data(), W, H, 0, 1};
    g2_dc dc;
    g2_dc_init(&dc, &cv);
    const auto start = std::chrono::steady_clock::now();
    double secs = 0;
    unsigned long long pixels = 0;
    while (secs < 1.0) {
        int k = 0;
        for (int y = 0; y < H; y += TH)
            for (int x = 0; x < W; x += TW) {
                dc.bmp = &recs[k++ % N], dc.ox = x, dc.oy = y;
                g2_dc_run(&dc, G2_OP_BLIT);
            }
        pixels += W * H;
        secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double ours = double(pixels) / secs;
    const std::string cmd = "/usr/bin/python3 " G2_BENCH_DIR "/g2_bench_pillow.py '" + tmp.path() + "' " +
                            std::to_string(N) + " " + std::to_string(KEY);
    FILE *py = popen(cmd.c_str(), "r");
    double pillow = 0;
    if (!py || std::fscanf(py, "%lf", &pillow) != 1) pillow = 0;
    if (py) pclose(py);
    std::printf("g2 blit, run-length bitmaps on a 960x240 8-bit canvas: %.1f Mpixel/s\n", ours / 1e6);
    if (pillow > 0)
        std::printf("Pillow paste of the same bitmaps: %.1f Mpixel/s; ratio %.2f\n", pillow / 1e6, ours / pillow);
    else
        std::printf("Pillow paste: not measured (python3 with PIL is needed)\n");
    return 0;
}
