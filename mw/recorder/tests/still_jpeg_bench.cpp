// Benchmark (a report, not a pass/fail): the still JPEG size estimate and the rate control's
// chosen quality against the sizes libjpeg-turbo really produces with the recorder's tables, on a
// fixed set of synthetic scenes (flat, smooth, busy); mean and 95th-percentile errors, and the
// quality exiftool reads back from a file made at the chosen quality.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "recorder/still_jpeg.h"
#include "still_jpeg_encode.h"

namespace {

struct scene {
    const char *name;
    int w, h;
    std::vector<unsigned char> rgb;
};

scene make(const char *name, int w, int h, int kind)
{
    scene s{name, w, h, std::vector<unsigned char>(size_t(w) * h * 3)};
    unsigned seed = 12345u + unsigned(kind);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            unsigned char *p = &s.rgb[(size_t(y) * w + x) * 3];
            seed = seed * 1103515245u + 12345u;
            const int n = int((seed >> 16) & 0xff);
            int r, g, b;
            switch (kind) {
            case 0: r = 120, g = 130, b = 140; break;                                            // flat
            case 1: r = x * 255 / w, g = y * 255 / h, b = 128; break;                           // smooth
            case 2: r = (x / 8 + y / 8) % 2 ? 220 : 30, g = r, b = (x * y) & 0xff; break;       // edges
            default: r = n, g = (n * 7) & 0xff, b = 255 - n; break;                              // noise
            }
            p[0] = (unsigned char)r, p[1] = (unsigned char)g, p[2] = (unsigned char)b;
        }
    return s;
}

std::vector<unsigned char> encode(const scene &s, int q)
{
    UB zz[JPEG_QTABLE_BYTES];
    jpeg_qtable_scale(zz, q);
    return stilljpeg::encode_rgb(s.w, s.h, s.rgb.data(), zz);
}

// Tile activity as the image algorithm would give it: 16 x 12 tiles, the sum of the absolute
// horizontal luma differences of each / 64, limited to 16 bits (a sum, so that the detail, which
// divides by the picture's area, does not depend on the resolution).
std::vector<UH> tiles_of(const scene &s)
{
    std::vector<UH> v;
    const int tw = s.w / 16, th = s.h / 12;
    for (int ty = 0; ty < 12; ty++)
        for (int tx = 0; tx < 16; tx++) {
            uint64_t sum = 0, n = 0;
            for (int y = ty * th; y < (ty + 1) * th; y++)
                for (int x = tx * tw + 1; x < (tx + 1) * tw; x++) {
                    const unsigned char *a = &s.rgb[(size_t(y) * s.w + x) * 3], *b = a - 3;
                    sum += std::abs((a[0] + 2 * a[1] + a[2]) - (b[0] + 2 * b[1] + b[2])) / 4;
                    n++;
                }
            v.push_back(UH(std::min<uint64_t>(0xffff, n ? sum / 64 : 0)));
        }
    return v;
}

struct stats {
    std::vector<double> e;
    void add(double x) { e.push_back(std::fabs(x)); }
    void print(const char *what)
    {
        std::sort(e.begin(), e.end());
        double m = 0;
        for (double x : e)
            m += x;
        m /= double(e.size());
        const double p95 = e[std::min(e.size() - 1, size_t(0.95 * double(e.size())))];
        printf("%-44s n=%3zu  mean %6.1f %%  p95 %6.1f %%\n", what, e.size(), 100 * m, 100 * p95);
    }
};

int exif_quality(const std::vector<unsigned char> &jpg)
{
    char path[] = "/tmp/still_jpeg_bench_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return -1;
    const bool ok = write(fd, jpg.data(), jpg.size()) == ssize_t(jpg.size());
    close(fd);
    int q = -1;
    if (ok)
        if (FILE *p = popen((std::string("exiftool -s3 -JPEGQualityEstimate ") + path + " 2>/dev/null").c_str(), "r")) {
            if (fscanf(p, "%d", &q) != 1)
                q = -1;
            pclose(p);
        }
    unlink(path);
    return q;
}

}  // namespace

int main()
{
    std::vector<scene> scenes;
    const char *names[] = {"flat", "smooth", "edges", "noise"};
    for (int k = 0; k < 4; k++) {
        scenes.push_back(make(names[k], 640, 480, k));
        scenes.push_back(make(names[k], 1920, 1080, k));
    }
    const int qualities[] = {50, 60, 70, 75, 80, 85, 90, 95, 99};
    printf("still JPEG size estimate against libjpeg-turbo with the recorder's tables\n");
    stats all, busy, flat;
    for (const scene &s : scenes)
        for (int q : qualities) {
            const double real = double(encode(s, q).size());
            const double est = double(jpeg_estimate_size(UW(s.w), UW(s.h), q));
            const double e = (est - real) / real;
            all.add(e);
            (std::string(s.name) == "flat" || std::string(s.name) == "smooth" ? flat : busy).add(e);
        }
    all.print("estimate, every scene");
    flat.print("estimate, flat and smooth scenes");
    busy.print("estimate, edges and noise scenes");

    // Rate control: the target is the estimate at quality 85, in the rate table's unit (481 for
    // the size of quality 50 at the reference detail, where the scale is s0); the quality picked
    // from the scene's tiles, the size it really gives, and the quality read back from the file.
    printf("rate control (target = estimate at 85, mode 0 calibration)\n");
    const jpgbrc_pairs pairs = {.d0 = 3713, .d1 = 15506, .s0 = 4185, .s1 = 8509};
    const UB Q[JPGBRC_ROWS] = {50, 60, 65, 70, 75, 80, 85, 90, 93, 96, 98, 100};
    const UH S[JPGBRC_ROWS] = {481, 553, 610, 666, 737, 850, 1024, 1321, 1618, 2294, 3021, 4690};
    stats brc;
    for (const scene &s : scenes) {
        const std::vector<UH> t = tiles_of(s);
        uint64_t sum = 0;
        for (UH v : t)
            sum += v;
        const uint64_t avg = sum / t.size();
        const UW detail = UW(((avg * 1024 / UW(s.w)) * 1024) / UW(s.h));
        const UW target_bytes = jpeg_estimate_size(UW(s.w), UW(s.h), 85);
        const uint64_t q50_bytes = uint64_t(s.w) * s.h / 32;
        const UW target = UW(uint64_t(target_bytes) * 481 * pairs.s0 / 1024 / q50_bytes);
        const UB q = jpgbrc_pick_quality(detail, JPGBRC_ROWS, Q, S, target, &pairs);
        const std::vector<unsigned char> jpg = encode(s, q);
        const double e = (double(jpg.size()) - target_bytes) / target_bytes;
        brc.add(e);
        printf("  %-7s %4dx%-4d detail %6u  quality %3d  size %8zu  target %8u  (%+6.1f %%)  exiftool %d\n", s.name, s.w,
               s.h, detail, q, jpg.size(), target_bytes, 100 * e, exif_quality(jpg));
    }
    brc.print("rate control, size against target");
    return 0;
}
