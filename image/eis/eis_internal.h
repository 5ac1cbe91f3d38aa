// The stabilisation component's shared state: the control bytes, the status record, the private
// state, the per-VIN configuration, the gyro rings and the report accounts.
#pragma once

#include <stdint.h>
#include <string.h>

#include "imgeis/eis.h"
#include "peripheral/gyro.h"

namespace eis {

// Sensor-image commands the stabiliser sends.
constexpr UW SIMG_VIN_STATUS = 0xb6001010u;
constexpr UW SIMG_GYRO_OUT = 0xb6001031u;     // the output record (0: none)
constexpr UW SIMG_GYRO_OFF = 0xb6001032u;
constexpr UW SIMG_GYRO_TIMING = 0xb6001033u;
constexpr UW SIMG_GYRO_SYNC = 0xb6001034u;
constexpr UW SIMG_ROT_MARGIN = 0xb600143cu;
constexpr UW SIMG_CROP_FACTOR = 0xb600144au;
constexpr UW SIMG_ZOOM_PAN = 0xb6001442u;
constexpr UW SIMG_MIN_ZOOM = 0xb6001443u;
constexpr UW SIMG_EIS_WIN = 0xb6001449u;
constexpr UW SIMG_TIMING_SLOW = 0xb6001073u;
constexpr UW SIMG_TIMING = 0xb6001074u;
constexpr UW SIMG_GEOMETRY = 0xb600108du;
constexpr UW SIMG_TIMING_DEFAULT = 0x80006073u;   // the timing word of a reset frame offset

// The records of the window request 0xb6001449 (p1 the zoom record, p2 {sensor window, crop
// out, dummy out}), as the warp core behind the sensor-image manager takes them.
struct eis_warp_zoom {
    UW path, zoom_x, zoom_y;
    W shift_x, shift_y, skew;
    UW ext, keep;
};
struct eis_warp_ssr {
    UW x, y, w, h, reserved, decimation;
};
struct eis_warp_q16 {
    UW x0, y0, x1, y1;
};
struct eis_warp_dummy {
    UW x, y, w, h;
};

constexpr UW ONE = 0x10000u;          // 1.0 in 16.16
constexpr UW OUT_MARK = 0xdeadbeefu;  // output record word 9 until the DSP reports a step
constexpr UW RING_BYTES_PER_MS = 128u;

struct ctrl {
    UB enabled, h_on, v_on, line_corr, gyro_on, mode, paused, starting, restart, rate_code;
    UB h_resume, v_resume;
};

struct status {
    UB enabled, gyro_on, h_on, v_on, req_mode, spare[3];
    UW margin_factor;
};
static_assert(sizeof(status) == 12, "status record is 12 bytes");

struct cfg {
    UB fixed_margin, eis_blocked, min_margin, has_zoom;
    UW frame_ms;
    UW margin_pct;
    UW scale_h, scale_v;
    UB shift_h, shift_v;
    UW countdown;
    UB bias_shift;
    W frame_offset;
    UB offset_set;
    UW scale_word[2];     // sensor scale words x 256
    UW conv[2];           // conversion factors
    UW zoom_ratio;        // position x 256 / 100
    UW margin;            // 16.16 percent
    UW margin_h, margin_v;   // pixels
    UW pic_w, pic_h, win_w, win_h;
    UW rot_deg;
    UB rot_reported;
    UW min_zoom[2];
};

struct state {
    UB susp_zoom, susp_warp, settings_changed;
    UB hist_print[4], hist_bins;
    UB init_done, rings_done, mv_done, dis_done, out_done, log_done;
    UW log_mode;
    eis_log_done_fn log_cb;
    UW count;   // frames of the countdown
    UB *hist_buf;
    void *hist_raw;
    ID mv_mtx, dis_flag, dis_task;
    UW trace;
    UW posts;   // DIS settings posted
};

struct gyro_task {
    UB started, powered, inited, irq_attached;
    ID task, flag, cyc;
    int hwtimer;
    UW power_on;   // ms
    UW irq_target, irq_count, irq_code;
    UW ticks, samples;
    UW last_vin;
    UB win_open;   // the frame's window has not had its first sample yet
    W pos[2];      // the filter positions the last window ended with
};

struct mv_slot {
    UW used;
    W x, y;
};

struct log_state {
    eis_ring desc[EIS_RINGS];
    eis_ring *ext;
    UW len, index, alloc_len;
    W *buf;
};

struct all {
    ctrl c;
    status st;
    cfg v;
    state s;
    gyro_task g;
    gyro_info info;
    eis_tuning tune;
    eis_gyro_cal cal;
    eis_ring rings[EIS_RINGS];
    W *ring_buf;
    mv_slot mv[EIS_MV_SLOTS];
    log_state log;
    eis_param_rec dis_rec, gyro_rec;
    W off[2], vel[2];
    UW *out;      // 192-byte output area: two window records and the output record
    UB win_next;
    UB dis[EIS_DIS_SETTINGS_SIZE];
    eis_log_writer_fn writer;
    UB start_mode;   // the mode taken at init when a gyro is fitted
    UW lens_scale[2];   // the lens's scale words (0: the default 256)
    UW cap_w, cap_h;    // the running input's capture size (the window's frame)
};

all &G();

inline UW addr(const void *p) { return UW(reinterpret_cast<uintptr_t>(p)); }
template <typename T> T *ptr(UW a) { return reinterpret_cast<T *>(uintptr_t(a)); }

// eis_comp.cpp
int enable();
int disable();
void update_margin(bool rejump);
void geometry();
void dzoom_rejump();
void crop_factors(UW pa, UW pb);
// eis_gyro.cpp
int rings_take();
void set_rate(UW code);
void gyro_switch(UW on);
void add_motion(W x, W y);
void rings_clear_rates();
void gyro_task_create();
void rearm_cyclic();
void gyro_irq_attach();
// eis_dis.cpp
int dis_init();
void dis_bits(UB which, UB on);   // which: 2, 3, 4
int dis_command(UW code, UW p1, UW p2);
void dis_reset();

}  // namespace eis
