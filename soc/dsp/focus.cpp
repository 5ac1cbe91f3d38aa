// The lens's focus motor and the subject's distance: a motor from 0 (infinity) to
// DSP_FOCUS_NEAR (the nearest focus) that moves at DSP_FOCUS_SPEED positions a second on virtual
// time, busy while it moves; the subject at a distance is sharp at DSP_FOCUS_K / distance (cm),
// and the scene reaches the sensor blurred by one pixel for every DSP_FOCUS_PER_PX positions the
// motor stands away from that. Off until "focus distance CM" (or dsp_focus_set_subject) fits it:
// the board's own lens is a fixed-focus one, so the camera's pictures stay as they were.
// The same lens has a zoom motor from 0 (wide) to DSP_ZOOM_TELE, moving at the speed it was
// started with; zooming in moves the in-focus position of a subject nearer (see dsp_zoom_focus).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "focus.h"
#include "soc/actions.h"
#include "soc/dsp_model.h"

namespace soc {
namespace dspm {
namespace {

struct focus_state {
    bool on = false;
    uint32_t subject_cm = 100;
    int32_t from = 0, to = 0;   // the motor's move: from `from` at `since` towards `to`
    sim_time since = 0;
};
focus_state F;

// The zoom motor's move: from `from` at `since` towards `to` at `speed` positions a second.
struct zoom_state {
    int32_t from = 0, to = 0;
    uint32_t speed = 0;
    sim_time since = 0;
};
zoom_state Z;

int32_t moved(int32_t from, int32_t to, sim_time since, uint64_t speed, sim_time t)
{
    const int64_t d = int64_t(to) - from;
    const int64_t done = t > since ? int64_t((t - since) * speed / sec) : 0;
    if (std::abs(d) <= done) return to;
    return int32_t(from + (d > 0 ? done : -done));
}
int32_t position_at(sim_time t) { return moved(F.from, F.to, F.since, DSP_FOCUS_SPEED, t); }
int32_t zoom_at(sim_time t) { return moved(Z.from, Z.to, Z.since, Z.speed, t); }

}  // namespace

uint32_t focus_blur_at(sim_time at)
{
    if (!F.on) return 0;
    const int32_t off = std::abs(position_at(at) - dsp_zoom_focus(F.subject_cm, zoom_at(at)));
    return uint32_t(std::min<int32_t>((off + DSP_FOCUS_PER_PX / 2) / DSP_FOCUS_PER_PX, DSP_FOCUS_BLUR_MAX));
}

void focus_blur(std::vector<uint8_t> &pic, uint32_t w, uint32_t h, uint32_t r)
{
    if (r == 0 || pic.size() < size_t(w) * h || w == 0 || h == 0) return;
    // A box of 2r + 1 pixels across, then down (edges repeat the last pixel).
    std::vector<uint8_t> line(std::max(w, h));
    auto pass = [&](uint8_t *p, uint32_t n, size_t stride) {
        for (uint32_t i = 0; i < n; i++) line[i] = p[i * stride];
        int32_t sum = 0;
        const int32_t k = int32_t(r), span = 2 * k + 1;
        auto at = [&](int32_t i) { return line[size_t(std::clamp<int32_t>(i, 0, int32_t(n) - 1))]; };
        for (int32_t i = -k; i <= k; i++) sum += at(i);
        for (int32_t i = 0; i < int32_t(n); i++) {
            p[size_t(i) * stride] = uint8_t((sum + span / 2) / span);
            sum += at(i + k + 1) - at(i - k);
        }
    };
    for (uint32_t y = 0; y < h; y++) pass(pic.data() + size_t(y) * w, w, 1);
    for (uint32_t x = 0; x < w; x++) pass(pic.data() + x, h, w);
}

void focus_actions(bool on)
{
    if (!on) {
        action_unregister("focus");
        F = focus_state{};
        return;
    }
    action_register("focus", "focus distance CM | focus off | focus show",
                    "put the subject CM away from a lens with a focus motor (the scene blurs where the motor stands off "
                    "its focus), take that lens away again, or show the motor",
                    [](const std::vector<std::string> &a, std::string &out) -> std::string {
                        const std::string usage = "usage: focus distance CM | focus off | focus show";
                        if (a.size() == 1 && a[0] == "off") {
                            dsp_focus_off();
                            return "";
                        }
                        if (a.size() == 1 && a[0] == "show") {
                            char line[160];
                            if (!F.on) {
                                std::snprintf(line, sizeof line, "focus off (fixed-focus lens)\n");
                            } else {
                                const int n = std::snprintf(line, sizeof line,
                                              "focus subject %u cm, sharp at %d, motor at %d%s, blur %u px",
                                              unsigned(F.subject_cm), int(dsp_focus_in_focus()), int(dsp_focus_position()),
                                              dsp_focus_busy() ? " (moving)" : "", unsigned(focus_blur_at(now())));
                                // Once the input captures: the latest picture's sharpness, the
                                // mean squared Laplacian of its luma.
                                const vin_format f = dsp_vin_capture_format();
                                const uint64_t frames = dsp_vin_frames();
                                if (frames && f.width >= 3 && f.height >= 3 && n > 0 && size_t(n) < sizeof line) {
                                    const double sharp = double(dsp_focus_sharpness(dsp_vin_picture(frames - 1), f.width, f.height)) /
                                                         (double(f.width - 2) * (f.height - 2));
                                    std::snprintf(line + n, sizeof line - size_t(n), ", sharpness %.1f", sharp);
                                }
                                out += line;
                                out += "\n";
                                return "";
                            }
                            out += line;
                            return "";
                        }
                        if (a.size() != 2 || a[0] != "distance" || a[1].empty()) return usage;
                        char *end = nullptr;
                        const unsigned long cm = std::strtoul(a[1].c_str(), &end, 10);
                        if (*end || cm == 0 || cm > 100000) return usage;
                        dsp_focus_set_subject(uint32_t(cm));
                        return "";
                    });
}

}  // namespace dspm

void dsp_focus_set_subject(uint32_t cm)
{
    if (!dspm::F.on) {
        dspm::F.on = true;
        dspm::F.from = dspm::F.to = 0;
        dspm::F.since = now();
    }
    dspm::F.subject_cm = std::max<uint32_t>(cm, 1);
}
void dsp_focus_off()
{
    dspm::F = dspm::focus_state{};
    dspm::Z = dspm::zoom_state{};
}
bool dsp_focus_fitted() { return dspm::F.on; }
int32_t dsp_zoom_focus(uint32_t cm, int32_t zoom)
{
    const uint64_t d = std::max<uint32_t>(cm, 1);
    const uint64_t z = uint64_t(std::clamp<int32_t>(zoom, 0, DSP_ZOOM_TELE));
    const uint64_t f = (uint64_t(DSP_FOCUS_K) * (DSP_ZOOM_TELE + z) + d * DSP_ZOOM_TELE / 2) / (d * DSP_ZOOM_TELE);
    return int32_t(std::min<uint64_t>(f, DSP_FOCUS_NEAR));
}
int32_t dsp_focus_in_focus() { return dsp_zoom_focus(dspm::F.subject_cm, dspm::zoom_at(now())); }
int32_t dsp_focus_position() { return dspm::position_at(now()); }
bool dsp_focus_busy() { return dspm::F.on && dspm::position_at(now()) != dspm::F.to; }
int dsp_focus_move(int32_t target)
{
    if (!dspm::F.on) return -1;
    dspm::F.from = dspm::position_at(now());
    dspm::F.to = std::clamp<int32_t>(target, 0, DSP_FOCUS_NEAR);
    dspm::F.since = now();
    return 0;
}
int32_t dsp_zoom_position() { return dspm::zoom_at(now()); }
bool dsp_zoom_busy() { return dspm::F.on && dspm::zoom_at(now()) != dspm::Z.to; }
int dsp_zoom_move(int32_t target, uint32_t speed)
{
    if (!dspm::F.on) return -1;
    const int32_t at = dspm::zoom_at(now());
    dspm::Z.from = at;
    dspm::Z.to = speed ? std::clamp<int32_t>(target, 0, DSP_ZOOM_TELE) : at;
    dspm::Z.speed = speed;
    dspm::Z.since = now();
    return 0;
}
uint64_t dsp_focus_sharpness(const std::vector<uint8_t> &pic, uint32_t w, uint32_t h)
{
    // The sum of squared Laplacians of the luma (4-neighbour), the interior only.
    uint64_t s = 0;
    if (w < 3 || h < 3 || pic.size() < size_t(w) * h) return 0;
    for (uint32_t y = 1; y + 1 < h; y++)
        for (uint32_t x = 1; x + 1 < w; x++) {
            const uint8_t *p = pic.data() + size_t(y) * w + x;
            const int64_t l = 4 * int64_t(p[0]) - p[-1] - p[1] - p[-int64_t(w)] - p[w];
            s += uint64_t(l * l);
        }
    return s;
}

}  // namespace soc
