// Benchmark (make bench): the per-frame work of motion detection (four regions over the whole
// 12 x 8 luma grid) and of the face front end's decimator into the 576 x 320 working image, in
// instructions per frame as callgrind counts them, against a frame of 33 ms: the clock in MHz at
// which one instruction per cycle would fill the frame. Without valgrind it prints host time.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>
#include <valgrind/callgrind.h>

#include "app3/app_face.h"
#include "app3/app_md.h"

namespace {

constexpr UW kFrames = 200;

std::vector<UH> luma[2];
app_md_roi_work rois[APP_MD_REGIONS];
std::vector<UB> src, work;

struct scale_case {
    const char *name;
    UW aspect, w, h;
} const kScales[] = {{"960x240 16:9", 0x1009, 960, 240}, {"960x360 16:9", 0x1009, 960, 360}, {"800x240 3:2", 0x0302, 800, 240}};

void prepare()
{
    uint32_t r = 1;
    for (auto &l : luma) {
        l.resize(APP_MD_ROWS * APP_MD_COLS);
        for (UH &v : l) v = UH((r = r * 1103515245u + 12345u) >> 20);
    }
    for (app_md_roi_work &w : rois) {
        w = app_md_roi_work{};
        for (auto &row : w.mask)
            for (UH &m : row) m = 1;
        w.tiles = APP_MD_ROWS * APP_MD_COLS;
        w.valid = 1, w.sensitivity = 5, w.period = 1, w.threshold = 45, w.threshold_sq = 45 * 45;
    }
    src.assign(1024 * 480 * 2, 0);
    for (UB &b : src) b = UB((r = r * 1103515245u + 12345u) >> 24);
    work.assign(APP_FACE_WORK_SIZE, 0);
}

}  // namespace

// The counted kernels (callgrind collects between the toggles only).
namespace {

int bench_md_frames(UW n)
{
    int motion = 0;
    CALLGRIND_TOGGLE_COLLECT;
    for (UW f = 0; f < n; f++)
        for (const app_md_roi_work &w : rois) motion += app_md_detect(&w, luma[f & 1].data(), luma[(f + 1) & 1].data());
    CALLGRIND_TOGGLE_COLLECT;
    return motion;
}

int bench_scale_frames(UW n, UW which)
{
    const scale_case &c = kScales[which];
    const app_face_image img = {0, UH(c.w), UH(c.h), 1024, UW(uintptr_t(src.data())), UW(uintptr_t(src.data() + 1024 * 480))};
    int bad = 0;
    CALLGRIND_TOGGLE_COLLECT;
    for (UW f = 0; f < n; f++) {
        UH w = 0, h = 0;
        bad += app_face_scale_main(c.aspect, &img, work.data(), &w, &h) != 0;
    }
    CALLGRIND_TOGGLE_COLLECT;
    return bad;
}

}  // namespace

namespace {

int run_kernel(const std::string &k, UW n)
{
    if (k == "md") return bench_md_frames(n) < 0;
    return bench_scale_frames(n, UW(std::atoi(k.c_str() + 5))) != 0;   // "scaleN"
}

// Instructions over kFrames frames of kernel `k`, from a callgrind run of this program;
// -1 without valgrind.
double callgrind_ir(const char *self, const std::string &k)
{
    const std::string out = "/tmp/app_md_face_bench." + std::to_string(getpid()) + ".cg";
    const std::string cmd = "valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file=" + out +
                            " '" + self + "' --kernel " + k + " " + std::to_string(kFrames) + " >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) return -1;
    FILE *f = std::fopen(out.c_str(), "r");
    if (!f) return -1;
    char line[256];
    double ir = -1;
    while (std::fgets(line, sizeof line, f))
        if (!std::strncmp(line, "totals:", 7) || !std::strncmp(line, "summary:", 8)) ir = std::atof(std::strchr(line, ':') + 1);
    std::fclose(f);
    std::remove(out.c_str());
    return ir;
}

void report(const char *self, const std::string &k, const char *what)
{
    const auto t0 = std::chrono::steady_clock::now();
    run_kernel(k, kFrames);
    const double us = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() * 1e6 / kFrames;
    const double ir = callgrind_ir(self, k);
    if (ir < 0) {
        std::printf("%s: %.2f us of host time per frame (no valgrind: no instruction count)\n", what, us);
        return;
    }
    const double per = ir / kFrames;
    std::printf("%s: %.0f instructions per frame, %.3f MHz at one instruction per cycle fills a 33 ms frame "
                "(%.2f us of host time)\n", what, per, per / 33e-3 / 1e6, us);
}

}  // namespace

int main(int argc, char **argv)
{
    prepare();
    if (argc == 4 && !std::strcmp(argv[1], "--kernel")) return run_kernel(argv[2], UW(std::atoi(argv[3])));
    report(argv[0], "md", "motion detection, four regions over the 12 x 8 grid");
    for (UW i = 0; i < sizeof kScales / sizeof kScales[0]; i++) {
        const std::string what = std::string("face decimator into 576 x 320 from ") + kScales[i].name;
        report(argv[0], "scale" + std::to_string(i), what.c_str());
    }
    return 0;
}
