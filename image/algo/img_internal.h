// The image-algorithm core's records, shared by its files.
#pragma once

#include <stdint.h>

#include <itron.h>

#include "imgalgo/img_algo.h"
#include "imgalgo/img_svc.h"

namespace imgalgo {

// Task objects of the "Image Algo Task".
struct task_objs {
    H task;
    H mutex;
    H mode_flag;
    H enable_flag;
    H queue;
};

// A warp or chromatic-aberration grid record: the 64-byte descriptor of the grid and the address
// of its vectors.
struct table_rec {
    UB table[64];
    UW word;
};
static_assert(sizeof(table_rec) == 68, "a table record is 68 bytes");

// {factor A (16.16), factor B, size 1, size 2}
struct control_words {
    UW a, b, size1, size2;
};

typedef void (*hook0_fn)(void);
typedef void (*hook1_fn)(UW);
typedef void (*hook2_fn)(UW, UW);

struct ia_context {
    UH init;
    UH enabled;
    UH reserved;
    UH aaa_valid;
    UH vin_valid;
    UW vdsp_time;
    UW vin_time;
    UW vin_count;
    UW vdsp_count;
    img_vin_status vin_status;
    UH frame_den;
    const mw_component_ops *dzoom;
    const mw_component_ops *eis;
    const mw_component_ops *frc;
    UW vin_change_hook;   // (UW, UW)
    UW second_hook;
    UW gyro_start_hook;
    UW app_hooks[12];
    table_rec warp1[2][2], warp2[2][2];   // [channel][mode]
    table_rec ca1[2][2], ca2[2][2];
    control_words warp_ctl[2];
    control_words ca_ctl[2];
    UB extra_table[48];
    UW extra_size1, extra_size2;
};

struct multi_flags {
    UB parallel;
    UB multi_ae;
    UB multi_ae_copy;
    UB swa;
    UB vhdr;
    UW vin_total;
    UW multi_req;
};

struct mode_state {
    UB mode;
    UB sub_mode;
    UH mode6_arg;
    UB direct_call;
    UB vin_changing;
    UB deferred_adj;
    UB aaa_hold;
    UW app_word;
    UW still_mode;
    UW param_word;
};

// The exposure work area (first work block) and the predicted-exposure table (second block).
constexpr UW WORK_A_SIZE = 94332;
constexpr UW WORK_B_SIZE = 87640;
constexpr UW PRED_AE_OFFSET = 16;
constexpr UW PRED_AE_ENTRY = 32;
constexpr UW PRED_AE_ENTRIES = (WORK_B_SIZE - PRED_AE_OFFSET) / PRED_AE_ENTRY;

extern task_objs G_task;
extern ia_context G_ia;
extern multi_flags G_IA;
extern mode_state G_mode;
extern UB work_a[WORK_A_SIZE];
extern UB work_b[WORK_B_SIZE];
extern UW aaa_vdsp_seq;   // the 3A configuration's VDSP sequence number
extern UB aaa_reflect_byte;
extern UB aaa_lens_cap;
extern UW aaa_frc_state;   // the 3A frame-rate-change state word

// The sensor information record of 0xb6001024: {timing, 1, two configuration bytes, a word}
// (the second word is 0 when the zoom's window change sends it).
struct aaa_vin_info {
    UW timing;
    UW one;
    UB cfg[2];
    UH pad;
    UW word;
};

// Steps of the VIN sequences (img_vin.cpp).
int vin_invalid(UW p1, UW p2);
int vin_valid();
int vin_changed(UW p1);
int vin_changed_parallel(UW p1);
void eis_switch_off();
int eis_start();
void stat_test_restart();

// 3A service steps (null entries do nothing or fail as "not built").
const img_aaa_service *aaa();
void aaa_vdsp_handler(UW seq, UW p2);
int exposure_reset_and_send(UW channels);

// Hooks.
void run_hook0(UW word);
void run_hook1(UW word, UW a);
void run_hook2(UW word, UW a, UW b);

UW now_ms();
int sensor_cmd(UW cmd, UW p1, UW p2);
int send_warp(bool in_task);

// The mode flag and the 3A valid state set by the commands.
int clear_valid_flag();
void frc_reset_for_init();

}  // namespace imgalgo

namespace imgalgo {

// Sensor-image commands of the VIN sequences and the dispatcher.
constexpr UW SIMG_VIN_STATUS = 0xb6001010u;
constexpr UW SIMG_AAA_VIN_INFO = 0xb6001024u;
constexpr UW SIMG_3A_GEO_A = 0xb6001037u;
constexpr UW SIMG_3A_GEO_C = 0xb6001038u;
constexpr UW SIMG_3A_GEO_B = 0xb6001039u;
constexpr UW SIMG_STATE_W = 0xb6001040u;
constexpr UW SIMG_STATE_X = 0xb6001042u;
constexpr UW SIMG_3A_GEO_D = 0xb600104fu;
constexpr UW SIMG_AF_TILE_SET = 0xb600104au;   // (path id, the AF grid with its columns and rows last)
constexpr UW SIMG_MULTI_INPUT = 0xb6001057u;
constexpr UW SIMG_EXTRA_TABLE = 0xb6001061u;
constexpr UW SIMG_OB_SWITCH = 0xb600106du;
constexpr UW SIMG_S3D_WINDOW = 0xb6001070u;
constexpr UW SIMG_FRAME_TIMING_SET = 0xb6001072u;
constexpr UW SIMG_FRAME_TIMING = 0xb6001073u;
constexpr UW SIMG_MODE_TIMING = 0xb6001074u;
constexpr UW SIMG_CHANNEL_GEO = 0xb6001077u;
constexpr UW SIMG_GEOMETRY = 0xb600108du;
constexpr UW SIMG_VIN_DONE = 0xb6001090u;
constexpr UW SIMG_MULTI_REQ = 0xb6001092u;
constexpr UW SIMG_NEW_VIN_GEO = 0xb6001093u;
constexpr UW SIMG_CH_SETUP_A = 0xb6001147u;
constexpr UW SIMG_CH_SETUP_B = 0xb6001152u;
constexpr UW SIMG_CA_INFO = 0xb6001422u;
constexpr UW SIMG_CA_INFO_2CH = 0xb6001423u;
constexpr UW SIMG_WARP_SET = 0xb6001430u;
constexpr UW SIMG_WARP_INFO = 0xb6001435u;
constexpr UW SIMG_WARP_INFO_2CH = 0xb6001436u;
constexpr UW SIMG_CAP_WINDOW = 0xb6001445u;
constexpr UW SIMG_WARP_ZOOM = 0xb6001438u;
constexpr UW SIMG_SS_VALUE_1 = 0xb6001086u;
constexpr UW SIMG_SS_VALUE_2 = 0xb6001089u;
// The per-frame channel parameters.
constexpr UW SIMG_CH_PARAM_A = 0xb6001106u;
constexpr UW SIMG_CH_PARAM_BYTE = 0xb600110au;
constexpr UW SIMG_CH_PARAM_B = 0xb6001104u;
constexpr UW SIMG_CH_PARAM_C = 0xb600111cu;
constexpr UW SIMG_CH_PARAM_D = 0xb6001140u;

// Digital-zoom and stabilisation component commands the core sends.
constexpr UW DZ_CMD_APPLY = 0x10009u;
constexpr UW DZ_CMD_VIN_CHANGED = 0x1000cu;
constexpr UW DZ_CMD_GET_HRZOOM_IDX = 0x10010u;
constexpr UW EIS_CMD_ENABLE = 0x11001u;
constexpr UW EIS_CMD_STATE = 0x11004u;
constexpr UW EIS_CMD_RESUME_SET = 0x11005u;
constexpr UW EIS_CMD_RESUME_GET = 0x11006u;
constexpr UW EIS_CMD_VIN_CHANGED = 0x11007u;
constexpr UW EIS_CMD_GEOMETRY = 0x1100au;
constexpr UW EIS_CMD_MODE1_OFF = 0x1100fu;
constexpr UW EIS_CMD_OFFSETS = 0x1100eu;
constexpr UW EIS_CMD_WARP_TIME = 0x11020u;
constexpr UW EIS_CMD_WARP_BEGIN = 0x11023u;
constexpr UW EIS_CMD_WARP_END = 0x11024u;
constexpr UW EIS_CMD_SET_8 = 0x11008u;
constexpr UW EIS_CMD_25 = 0x11025u;
constexpr UW EIS_CMD_26 = 0x11026u;
constexpr UW EIS_CMD_27 = 0x11027u;

// The recorder command that takes the VIN-change callback.
constexpr UW REC_CMD_VIN_CHANGE_CB = 0xba001105u;

// The warp record sent with 0xb6001435 / 0xb6001436.
struct warp_record {
    UW table1, table2;   // addresses of the two table records
    UW a, b, size1, size2;
    UW path;
};
// The warp core's paths of such a record: still mode 1, and the video path of the second channel
// (the first channel's video path is 0).
constexpr UW STILL_PATH = 1u, SECOND_VIDEO_PATH = 0x10000u;

UW addr(const void *p);

}  // namespace imgalgo
