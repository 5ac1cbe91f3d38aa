// What the booted lens tests share: a camera that records the grid chart through the board's
// lens for a few seconds, and the colour-fringe judge of the clip's last frame.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "sim_card_dir.h"

namespace zq4sim_test {

// What every clip judge starts with: the clip (argv[1]) decoded by ffmpeg, its size (w, h) and
// `last_frame(pix_fmt)`, its last frame in that pixel format (gray: h x w; rgb24: h x w x 3).
inline constexpr const char *clip_judge_head = R"PY(
import subprocess, sys
import numpy as np
clip = sys.argv[1]
w, h = [int(v) for v in subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
        "stream=width,height", "-of", "csv=p=0", clip], capture_output=True, text=True, check=True).stdout.split(",")]

def last_frame(pix_fmt):
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", clip, "-f", "rawvideo", "-pix_fmt", pix_fmt, "-"],
                         capture_output=True, check=True).stdout
    shape = (-1, h, w, 3) if pix_fmt == "rgb24" else (-1, h, w)
    return np.frombuffer(raw, np.uint8).reshape(shape)[-1].astype(np.float64)
)PY";

// Runs a judge (the head above, then `body`) on dir/c.mov as dir/NAME.py; what it printed, or
// an empty stream and a test failure when it failed.
inline std::istringstream judge_clip(const std::string &dir, const std::string &name, const char *body)
{
    std::ofstream(dir + "/" + name + ".py") << clip_judge_head << body;
    int st;
    const std::string o = sh("/usr/bin/python3 '" + dir + "/" + name + ".py' '" + dir + "/c.mov'", &st);
    if (st != 0) ADD_FAILURE() << o;
    return std::istringstream(st == 0 ? o : "");
}

// The largest red-green and blue-green offsets of the vertical lines' centres (each colour's
// ink-weighted centre over the middle third of the rows) on the clip's last frame. Prints
// "lines red blue width height".
inline constexpr const char *fringe_judge = R"PY(
f = last_frame("rgb24")
g = f[:, :, 1]
thr = (np.percentile(g, 90) + np.percentile(g, 3)) / 2
rows = [y for y in range(h // 3, 2 * h // 3) if (g[y] < thr).mean() < 0.25]
prof = g[rows].mean(axis=0) < thr
red = blue = 0.0
n = 0
for s in [x for x in range(1, w) if prof[x] and not prof[x - 1]]:
    e = s
    while e < w and prof[e]:
        e += 1
    c = (s + e - 1) / 2
    lo, hi = int(c) - 12, int(c) + 13
    if c < 0.04 * w or c > 0.96 * w or lo < 0 or hi > w:
        continue
    pos = []
    for ch in range(3):
        wgt = np.clip(0.8 * np.percentile(f[rows, :, ch], 90) - f[rows, lo:hi, ch].mean(axis=0), 0, None)
        # (a colour in which the line shows no dip below the threshold gives no position)
        if wgt.sum() > 0:
            pos.append((wgt * np.arange(lo, hi)).sum() / wgt.sum())
    if len(pos) < 3:
        continue
    red, blue, n = max(red, abs(pos[0] - pos[1])), max(blue, abs(pos[2] - pos[1])), n + 1
print(n, red, blue, w, h)
)PY";

struct run_result {
    std::string out, err;
    int status = -1;
};

// Boots the camera in `dir` (its state folder there) on a fresh card, holding `table` as `name`
// unless the name is empty, with the board's lens set by `lens`, gives it `command` at the
// console, lets it record the grid for a few seconds and returns the logs; the clip is dir/c.mov.
inline run_result record_grid(const std::string &dir, const std::string &lens, const std::string &name,
                              const std::string &table, const std::string &command)
{
    run_result r;
    int st;
    sh("cd '" + dir + "' && rm -f card.img && truncate -s 4G card.img && mkfs.fat -F 32 -s 64 card.img", &st);
    if (st != 0) return r;
    if (!name.empty()) {
        std::ofstream(dir + "/" + name, std::ios::binary) << table;
        sh("MTOOLS_SKIP_CHECK=1 mcopy -i '" + dir + "/card.img' '" + dir + "/" + name + "' ::" + name, &st);
        if (st != 0) return r;
    }
    std::ofstream(dir + "/in.txt") << "@sim usb plug charger\n@sim lens " << lens
                                   << "\n@sim scene chart grid\n@sim wait 2s\n" << command
                                   << "\n@sim wait 4s\n@sim key rec tap\n@sim wait 1s\n@sim power cut\n";
    r.status = std::system(("cd '" + dir + "' && timeout 300 '" ZQ4SIM_PATH "' --fast --boot direct --card card.img"
                            " --cmdline 'osd=8bit osd=tv_full aaa=on' < in.txt > out.txt 2> err.txt").c_str());
    r.out = read_file(dir + "/out.txt");
    r.err = read_file(dir + "/err.txt");
    copy_first_clip(dir + "/card.img", dir + "/c.mov");
    return r;
}

struct fringes {
    int lines = 0, w = 0, h = 0;
    double red = -1, blue = -1;
};

// The fringes of dir/c.mov's last frame.
inline fringes measure_fringes(const std::string &dir)
{
    std::istringstream in = judge_clip(dir, "fringe", fringe_judge);
    fringes f;
    if (!(in >> f.lines >> f.red >> f.blue >> f.w >> f.h)) ADD_FAILURE() << "fringe judge";
    return f;
}

}  // namespace zq4sim_test
