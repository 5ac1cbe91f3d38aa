// The stabilisation component ZELV_EIS: mode 1 (DIS: the DSP measures the motion itself from block
// statistics and the component keeps its settings and runs the "Digital Image Stabilizer" task)
// and mode 2 (gyro EIS: the "Gyro Task" samples the gyro and moves the cut-out against the shake
// every frame); mode 0 is no stabilisation. It also keeps four motion-vector report accounts and
// the raw gyro log.
#pragma once

#include <stdint.h>

#include <itron.h>

#include "imgeis/eis_filter.h"
#include "mwsys/registry.h"

#ifdef __cplusplus
extern "C" {
#endif

// The component's commands (image-algorithm codes 0xc01-0xc17 are forwarded to them).
enum eis_cmd : UW {
    EIS_ENABLE = 0x11001u, EIS_H_SWITCH = 0x11002u, EIS_V_SWITCH = 0x11003u, EIS_STATUS = 0x11004u,
    EIS_RESUME_SET = 0x11005u, EIS_RESUME_GET = 0x11006u, EIS_VIN_RESTART = 0x11007u,
    EIS_GYRO_LOG = 0x11008u, EIS_SET_OFFSETS = 0x11009u, EIS_GEOMETRY = 0x1100au, EIS_GAINS = 0x1100bu,
    EIS_RATIOS = 0x1100du, EIS_GET_OFFSETS = 0x1100eu, EIS_DIS_POST = 0x1100fu, EIS_MODE_SET = 0x11010u,
    EIS_DIS_STRENGTH = 0x11011u, EIS_DIS_PERCENT = 0x11012u, EIS_RATE_GET = 0x11013u, EIS_NOP14 = 0x11014u,
    EIS_GYRO_SWITCH = 0x11015u, EIS_PAUSE = 0x11016u, EIS_LINE_CORR = 0x11017u, EIS_OUT_CLEAR = 0x11018u,
    EIS_RATE_SET = 0x11019u, EIS_NOP20 = 0x11020u, EIS_VERSION = 0x11021u, EIS_PARAM_REC = 0x11022u,
    EIS_SUSPEND = 0x11023u, EIS_RESUME = 0x11024u, EIS_LOG_CB = 0x11025u, EIS_MV_OPEN = 0x11026u,
    EIS_MV_READ = 0x11027u, EIS_MODE_GET = 0x11028u, EIS_ZOOM_CHECK = 0x11029u, EIS_TRACE = 0x11030u,
};

enum { EIS_MODE_OFF = 0, EIS_MODE_DIS = 1, EIS_MODE_GYRO = 2 };
enum { EIS_SUSP_ZOOM = 1, EIS_SUSP_WARP = 2 };
#define EIS_MV_SLOTS 4u

// The image-tuning parameters the component reads (bytes 4-13 used).
typedef struct eis_tuning {
    UB spare[4];
    UB rate_stab, rate_idle;
    UB tele_pct, wide_pct;
    UB fixed_margin;
    UB gain_h, gain_v;
    UB dis_a, dis_b;
    UB ring_ms;
    UB pad[2];
} eis_tuning;

// The gyro's calibrated parameters (the calibration measures them on the camera).
typedef struct eis_gyro_cal {
    W mean_x, mean_y;
    W std_x, std_y, std_z;
    W sense_x, sense_y, sense_z;
} eis_gyro_cal;

// The 32-byte parameter records of 0x11022.
typedef struct eis_param_rec {
    W w[8];
} eis_param_rec;

// A motion-vector report ({x, y} of 0x11027).
typedef struct eis_mv {
    W x, y;
} eis_mv;

// The gyro log request of 0x11008: {type, value, descriptors}.
typedef struct eis_log_req {
    UW type, value;
    eis_ring *desc;   // EIS_RINGS log rings
} eis_log_req;
typedef void (*eis_log_done_fn)(UW arg);
// The writer of a finished built-in log (the gyro calibration's log file; null: "not built").
typedef int (*eis_log_writer_fn)(const eis_ring *desc, UW samples);

extern const mw_component_ops img_eis_ops;
// Registers the component with the image-algorithm core.
void img_eis_register(void);
// The tuning record and the gyro calibration the component uses (copied).
void img_eis_set_tuning(const eis_tuning *t);
void img_eis_get_tuning(eis_tuning *t);
void img_eis_set_gyro_cal(const eis_gyro_cal *c);
void img_eis_set_log_writer(eis_log_writer_fn fn);
eis_log_writer_fn img_eis_log_writer(void);   // the writer set (null: none)
// The mode the component takes at its init when a gyro is fitted (EIS_MODE_*; default off).
void img_eis_set_start_mode(UB mode);
// The lens's scale words (the sensor scale words x 256 the motion conversion divides by: the larger,
// the fewer pixels a degree turns the picture); 0 keeps the default 256.
void img_eis_set_scale_words(UW h, UW v);
// Forgets all state, the once-per-boot work included (a fresh boot; tests).
void img_eis_reset(void);

int img_eis_mode_init(void);
// Starts sampling at the rate code: the hardware timer number, or 0 (cyclic handler, or no
// timer accepted it).
int img_eis_gyro_start(UW code);
void img_eis_gyro_stop(void);
int img_eis_start_gyro_log(const eis_log_req *req);

// The rate code's sampler: period in ms (cyclic) or in hardware-timer units; -1 for a code that
// gives no period (0, 64, 128, 192).
int eis_rate_period(UW code, UW *period, int *hwtimer);
// The code an interface accepts (a digital gyro on interface 1 is not sampled faster than 4 ms).
UW eis_rate_for_iface(UW code, UB iface);
// The restart countdown in frames for a code, bias shift *k (lowered while the count is too
// long) and frame length.
UW eis_countdown(UW code, UB *k, UW frame_ms);
// The frame window [first, last] in samples for a code and frame offset.
void eis_frame_window(UW code, W offset, UW frame_ms, W *first, W *last);
// One bias step: (b x (2^k - 1) + s) / 2^k.
W eis_bias_step(W b, W s, UB k);

// The component's state for readers and tests.
typedef struct eis_view {
    UB enabled, h_on, v_on, line_corr, gyro_on, mode, paused, starting, restart, rate_code;
    UB h_resume, v_resume, eis_blocked, bias_shift;
    UW countdown, count, margin_factor, margin_pct;
    UW gyro_ticks, samples;
    UW log_len, log_index, log_mode;
    UW dis_posts;
    W off[2], vel[2];
} eis_view;
void img_eis_view(eis_view *out);
// Runs the gyro task's work for one tick (the task calls it on each wake).
void img_eis_gyro_tick(void);

// DIS settings (the DSP's 64-byte set-up record) and the shell's setters.
#define EIS_DIS_SETTINGS_SIZE 64u
const UB *img_eis_dis_settings(void);
void img_eis_set_dis_hist_print(UB first, UB second, UB on, UB bins);
void img_eis_get_dis_hist_size(UH *h, UH *v);
void img_eis_set_dis_hist_null(void);
void img_eis_set_me_lambda(UB v);
void img_eis_set_mc_beta(UB v);
void img_eis_set_blk(UB v);
void img_eis_set_blk_pos(UW which, UW position, UW size);
void img_eis_set_me_res(W sx, W sy);
void img_eis_set_dis_algo(UW v);
void img_eis_set_print_dbg(UW v);
// The DSP's DIS event: a motion record is in the histogram buffer. It wakes the "Digital Image
// Stabilizer" task, which analyses the record and posts the settings when
// img_eis_dis_take_changed() says so. 0, or -1 before the DIS initialisation.
int img_eis_dis_event(void);
int img_eis_dis_take_changed(void);
int img_eis_dis_post(void);

#ifdef __cplusplus
static_assert(sizeof(eis_tuning) == 16, "tuning record is 16 bytes");
static_assert(sizeof(eis_param_rec) == 32, "parameter record is 32 bytes");
}
#endif
