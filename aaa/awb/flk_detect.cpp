// The flicker detection engine. Lamps flicker at twice the mains frequency; sampled at the frame
// rate that shows as a slow beat of the tile rows' lumas. Two recursive band-pass filters per row
// (one tuned to the beat of 60 Hz lighting, one to that of 50 Hz lighting at the sensor's rate)
// are run once a frame; every window of frames the magnitude of their last seven outputs is
// compared with a threshold that grows with the row's luma, and each row votes.
#include "aaa/flk.h"

#include <math.h>
#include <string.h>

#include <core/print.h>

#include "aaa/aaa3a.h"
#include "aaa/ae.h"
#include "aaa/sensor.h"
#include "mwsys/registry.h"

namespace {

struct coeffs {
    double a60[5], b60[5], a50[5], b50[5];
};

struct fps_setting {
    UB fps[2];   // the sensor rates of the row (0: none)
    UW win_size, win_thr;
    coeffs c;
};

// Band-pass filters and windows by sensor frame rate; the last row serves any other rate. At 24
// fps the 60 Hz filter is empty and only the 50 Hz energy decides.
const fps_setting settings[] = {
    {{25, 30}, 20, 2,
     {{65536, -69151, 104346, -47900, 32231}, {3023, 0, -6046, 0, 3023},
      {65536, 114536, 143892, 84605, 36259}, {2200, 0, -4400, 0, 2200}}},
    {{5, 15}, 20, 2,
     {{65536, 161607, 151411, 71133, 16536}, {9524, 0, -19048, 0, 9524},
      {65536, 103205, 100454, 53782, 20386}, {7107, 0, -14214, 0, 7107}}},
    {{48, 0}, 20, 3,
     {{65536, 118970, 54461, 0, 0}, {257, -514, 257, 0, 0},
      {65536, -213277, 288331, -187253, 50574}, {486, 0, -972, 0, 486}}},
    {{24, 0}, 20, 3,
     {{1, 0, 0, 0, 0}, {0, 0, 0, 0, 0},
      {65536, -116297, 149914, -89346, 39037}, {1736, 0, -3472, 0, 1736}}},
    {{45, 0}, 20, 3,
     {{65536, 119420, 160289, 97830, 44156}, {1062, 0, -2124, 0, 1062},
      {65536, -41474, 112058, -33976, 44156}, {1062, 0, -2124, 0, 1062}}},
    {{0, 0}, 20, 2,
     {{65536, 194924, 253884, 162956, 45934}, {876, 0, -1752, 0, 876},
      {65536, 122092, 168911, 105200, 48736}, {624.5, 0, -1249, 0, 624.5}}},
};
constexpr size_t SETTING_ROWS = sizeof settings / sizeof settings[0];

// Energy thresholds by luma index (row luma / 100, at most 19); the two classes hold the same.
constexpr UH threshold_of(UW i) { return i <= 8 ? 30 : i <= 12 ? 40 : i <= 15 ? 50 : 75; }
constexpr UW IIR_NUM = 5;

struct row_state {
    double x[5], y60[5], y50[5];
    double e60[7], e50[7];
    double energy60, energy50;   // of the last window
    UH luma_sum;
};

struct engine {
    flk_report report;
    UB print_level;
    UB first_use;
    UB cleared;
    UH count60, count50;
    UW frames, windows;
    row_state row[FLK_ROWS];
    coeffs c;
    UW win_size, win_thr;
};
engine E;

const fps_setting &setting_of(UW sensor_fps)
{
    for (size_t i = 0; i + 1 < SETTING_ROWS; i++)
        if (sensor_fps == settings[i].fps[0] || (settings[i].fps[1] && sensor_fps == settings[i].fps[1]))
            return settings[i];
    return settings[SETTING_ROWS - 1];
}

// The class of the main rate: which energies vote.
enum rate_class { CLASS_60, CLASS_50, CLASS_45, CLASS_48 };
rate_class class_of(UW main_fps)
{
    if (main_fps == 25 || main_fps == 50) return CLASS_50;
    if (main_fps == 45) return CLASS_45;
    if (main_fps == 48) return CLASS_48;
    return CLASS_60;
}

void clear_history()
{
    for (row_state &r : E.row) r = row_state{};
    E.frames = E.windows = 0;
    E.count60 = E.count50 = 0;
    E.cleared = 1;
}

double filter(const double *a, const double *b, const double *x, const double *y)
{
    double acc = 0;
    for (int k = 0; k <= 4; k++) acc += b[k] * x[4 - k];
    for (int k = 1; k <= 4; k++) acc -= a[k] * y[4 - k];
    return acc / a[0];
}

void decide(UW main_fps)
{
    const rate_class cls = class_of(main_fps);
    for (row_state &r : E.row) {
        const UW luma = r.luma_sum / E.windows;
        const UW idx = luma / 100;
        const UH th = threshold_of(idx < 19 ? idx : 19);
        switch (cls) {
        case CLASS_60:
            if (r.energy50 >= th) E.count50++; else E.count60++;
            break;
        case CLASS_50:
            if (r.energy60 >= th) E.count60++; else E.count50++;
            break;
        default:
            if (r.energy60 >= th) E.count60++;
            if (r.energy50 >= th) E.count50++;
            break;
        }
        if (E.print_level >= 1)
            log_printf("------- f_energy_60Hz = %f, f_energy_50Hz = %f, energy_th = %3d, luma_ratio = %3d ----",
                       r.energy60, r.energy50, int(th), int(idx));
        r.luma_sum = 0;
    }
    E.report.result = E.count60 < E.count50 ? 50 : 60;
    if (E.print_level >= 1)
        log_printf("--- flg_60fps = %d, flg_50fps = %d, IIR_NUM = %d", int(E.count60), int(E.count50), int(IIR_NUM));
    E.report.detecting = 0;
    E.count60 = E.count50 = 0;
}

}  // namespace

extern "C" {

void flk_detect_step(UB run, UB reset)
{
    if (reset == 1 || E.cleared == 0) clear_history();
    if (!run || E.report.detecting != 1) return;
    const UW t0 = sensor_time_ms();
    UH rows = 0, cols = 0, tiles[AAA_AE_TILES_MAX] = {};
    aaa_ae_tiles_convert(0);
    aaa_get_ae_tiles(&rows, &cols, tiles);
    ae_frame_status fs{};
    VQP_img_algo_cmd(IMG_Q_FRAME_STATUS, UW(uintptr_t(&fs)), 0);
    if (E.frames == 0) {
        const fps_setting &s = setting_of(fs.sensor_fps);
        E.c = s.c;
        E.win_size = s.win_size;
        E.win_thr = s.win_thr;
    }
    double m[FLK_ROWS];
    for (UW r = 0; r < FLK_ROWS; r++) {
        UW sum = 0;
        // A grid smaller than 12 x 8 reads as dark tiles beyond it.
        if (r < rows)
            for (UW c = 0; c < FLK_COLS && c < cols; c++) sum += tiles[r * cols + c];
        m[r] = sum / double(FLK_COLS);
    }
    for (UW r = 0; r < FLK_ROWS; r++) {
        row_state &s = E.row[r];
        if (E.frames < 4) {
            s.x[E.frames] = m[r];
            s.y60[E.frames] = s.y50[E.frames] = 0;
            continue;
        }
        s.x[4] = m[r];
        const double n60 = filter(E.c.a60, E.c.b60, s.x, s.y60);
        const double n50 = filter(E.c.a50, E.c.b50, s.x, s.y50);
        s.y60[4] = n60, s.y50[4] = n50;
        for (int k = 0; k < 4; k++) s.x[k] = s.x[k + 1], s.y60[k] = s.y60[k + 1], s.y50[k] = s.y50[k + 1];
        for (int k = 0; k < 6; k++) s.e60[k] = s.e60[k + 1], s.e50[k] = s.e50[k + 1];
        s.e60[6] = n60, s.e50[6] = n50;
    }
    const UW n = E.frames + 1;
    if (E.win_size && n > E.win_size && n % E.win_size == 1) {
        E.windows++;
        for (UW r = 0; r < FLK_ROWS; r++) {
            row_state &s = E.row[r];
            s.energy60 = s.energy50 = 0;
            for (int k = 0; k < 7; k++) s.energy60 += fabs(s.e60[k]), s.energy50 += fabs(s.e50[k]);
            s.luma_sum = UH(s.luma_sum + UW(m[r]));
        }
        if (E.windows >= E.win_thr) decide(fs.main_fps);
    }
    E.frames++;
    if (E.print_level >= 3)
        log_printf("--- Flk tim = %3d ms, count = %3d, win_size = %2d, win_threshold = %2d ---",
                   int(sensor_time_ms() - t0), int(E.frames), int(E.win_size), int(E.win_thr));
}

void flk_enable(UB mode)
{
    if (E.first_use == 0) {
        E.report = flk_report{};
        flk_detect_step(0, 1);
        E.first_use = 0xff;
    }
    E.report.mode = mode;
    if (mode == 0) {
        E.report.detecting = 0;
        E.report.result = 0;
        flk_detect_step(0, 1);
    }
    E.report.detecting = mode == 1 ? 1 : 0;
}

void flk_get_report(flk_report *out)
{
    if (out) *out = E.report;
}

void flk_reset(void)
{
    E.report.mode = E.report.detecting = E.report.result = 0;
    flk_detect_step(0, 1);
}

void flk_set_print_level(UB level) { E.print_level = level; }

void flk_get_counts(UH *count60, UH *count50, UW *frames, UW *windows)
{
    if (count60) *count60 = E.count60;
    if (count50) *count50 = E.count50;
    if (frames) *frames = E.frames;
    if (windows) *windows = E.windows;
}

void flk_get_energy(UW row, double *e60, double *e50)
{
    const row_state &s = E.row[row < FLK_ROWS ? row : 0];
    if (e60) *e60 = s.energy60;
    if (e50) *e50 = s.energy50;
}

void flk_forget(void) { E = engine{}; }

}  // extern "C"
