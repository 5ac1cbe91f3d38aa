// Benchmark (make bench): the software rotation of a 1920 x 1080 16-bit picture by 90 degrees and
// the 2:1 scaling of a 1920 x 1080 8-bit plane, beside OpenCV's cv::rotate and cv::resize
// (nearest neighbour) of the same pictures, as the ratio of their times.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "image/img_rotate.h"

namespace {

using clock_type = std::chrono::steady_clock;

// Mean time of one call, repeated until both half a second and five runs are reached. A call of 2
// ms runs about 250 times, while one of 200 ms stops after five runs, at about 1 s.
template <class F>
double seconds_per_run(F f)
{
    int runs = 0;
    const auto t0 = clock_type::now();
    double s = 0;
    do {
        f();
        runs++;
        s = std::chrono::duration<double>(clock_type::now() - t0).count();
    } while (s < 0.5 || runs < 5);
    return s / runs;
}

UW u(const void *p) { return UW(reinterpret_cast<uintptr_t>(p)); }

// The one-minute load average now (-1 when unknown).
double load_now()
{
    double l = -1;
    // getloadavg returns the number of samples it filled in, so anything but 1 means there is no
    // figure.
    return getloadavg(&l, 1) == 1 ? l : -1;
}

}  // namespace

int main()
{
    constexpr UW W = 1920, H = 1080;
    const double load0 = load_now();
    std::vector<UH> src16(size_t(W) * H), dst16(size_t(W) * H);
    // Neighbouring pixels get different values, so a shifted or wrongly turned result fails the
    // comparison with OpenCV's picture.
    for (size_t i = 0; i < src16.size(); i++) src16[i] = UH(i * 2654435761u >> 7);
    std::vector<UB> src8(size_t(W) * H), dst8(size_t(W / 2) * (H / 2));
    for (size_t i = 0; i < src8.size(); i++) src8[i] = UB(i * 40503u >> 5);

    img_rotate_cfg r{};
    r.src_addr = u(src16.data());
    // Widths and pitches are in bytes and heights in lines, so a 16-bit row is 3840.
    r.src_pitch = r.src_width = r.crop_width = W * 2;
    r.src_height = r.crop_height = H;
    r.dst_addr = u(dst16.data());
    // The quarter turn swaps the axes: 1080 pixels, or 2160 bytes, across and 1920 lines down.
    r.dst_pitch = r.dst_width = H * 2;
    r.dst_height = W;
    // Bytes per pixel times 1000 plus the angle: 2 * 1000 + 90.
    r.op = 2090;
    img_rotate_cfg cr = r;
    const double ours_rot = seconds_per_run([&] {
        // img_rotate writes the output rectangle back into its record, so each run starts from a
        // fresh copy.
        cr = r;
        img_rotate(&cr);
    });
    // The Mat wraps src16 without copying it, so both sides read the same pixels.
    cv::Mat m16(int(H), int(W), CV_16UC1, src16.data()), o16;
    const double cv_rot = seconds_per_run([&] { cv::rotate(m16, o16, cv::ROTATE_90_CLOCKWISE); });
    // One memcmp covers the picture because neither side has padding between its rows.
    const bool rot_same = std::memcmp(o16.data, dst16.data(), dst16.size() * 2) == 0;

    img_rotate_cfg s{};
    s.src_addr = u(src8.data());
    s.src_pitch = s.src_width = s.crop_width = W;
    s.src_height = s.crop_height = H;
    s.dst_addr = u(dst8.data());
    s.dst_pitch = s.dst_width = W / 2;
    s.dst_height = H / 2;
    // One byte per pixel at angle 0; the 2:1 scaling follows from the destination size alone.
    s.op = 1000;
    img_rotate_cfg cs = s;
    const double ours_scale = seconds_per_run([&] {
        cs = s;
        img_rotate(&cs);
    });
    cv::Mat m8(int(H), int(W), CV_8UC1, src8.data()), o8;
    // At exactly 2:1 OpenCV's nearest neighbour takes source pixel 2x for column x, so a
    // byte-for-byte comparison is fair.
    const double cv_scale = seconds_per_run([&] { cv::resize(m8, o8, cv::Size(int(W / 2), int(H / 2)), 0, 0, cv::INTER_NEAREST); });
    const bool scale_same = std::memcmp(o8.data, dst8.data(), dst8.size()) == 0;

    // A ratio above 1 means img_rotate was the slower: 6 ms against 3 ms prints 2.00.
    std::printf("img_rotate: 1920x1080 16-bit by 90 degrees %.2f ms, cv::rotate %.2f ms: %.2f x OpenCV's time%s\n",
                ours_rot * 1e3, cv_rot * 1e3, ours_rot / cv_rot, rot_same ? "" : " (RESULTS DIFFER)");
    std::printf("img_rotate: 1920x1080 8-bit scaled 2:1 %.2f ms, cv::resize nearest %.2f ms: %.2f x OpenCV's time%s\n",
                ours_scale * 1e3, cv_scale * 1e3, ours_scale / cv_scale, scale_same ? "" : " (RESULTS DIFFER)");
    std::printf("img_rotate: both in the bench's process (load average %.1f, %.1f at the end)\n", load0, load_now());
    // The exit status depends on the pictures alone; a slow result does not fail the run.
    return rot_same && scale_same ? 0 : 1;
}
