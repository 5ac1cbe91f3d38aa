// The DSP driver's shared state and its synchronisation events: the operation mode, the status
// enumerations, the boot parameters and microcode addresses, the microcode version, and the
// frame events (VDSP, VCAP, VOUT) that tasks wait for and that are posted to the IAV layer's
// synchronisation mailbox and to registered client mailboxes.
#pragma once

#include <stdint.h>

#include <itron.h>

#include "dsp/dsp.h"

#ifdef __cplusplus
extern "C" {
#endif

// Encode op modes, encode, decode and capture states, still-capture modes.
enum { STOP_V_ENC, VIDEO_MODE, SJPEG_MODE, MJPEG_MODE, FST3A_MODE, RJPEG_MODE, TIMER_MODE, VIDEO_MODE_RAW,
       CALIBRATION_MODE, EDIT_MODE };
enum { ENC_IDLE_STATE, ENC_BUSY_STATE, ENC_PAUSE_STATE, ENC_FLUSH_STATE, ENC_RJPEG_STOP, ENC_RJPEG_RESUMABLE,
       ENC_UNKNOWN_STATE };
enum { DEC_IDLE_STATE, DEC_RUN_STATE, DEC_IDLE_STATE_WITH_LAST_PIC, DEC_TRANSITION_1_TO_0_STATE,
       DEC_TRANSITION_1_TO_2_STATE, DEC_JPEGSTILL_STATE, DEC_JPEGSTILL_IDLE_STATE, DEC_TRANSITION_5_TO_0,
       DEC_TRANSITION_5_TO_6, DEC_MULTISCENE_STATE, DEC_TRANSITION_9_TO_0_STATE, DEC_UNKNOWN_STATE };
enum { CAP_IDLE_STATE, CAP_BUSY_STATE };
enum { STILL_CAP_MODE_NORMAL, STILL_CAP_MODE_PLVIEW, STILL_CAP_MODE_PLVIEW_FAF, STILL_CAP_MODE_PLVIEW_CAP };

// Print names of the enumerations ("?" outside them); the seamless LCD mode gives "UNKNOW".
const char *dsp_op_mode_name(int mode);
const char *dsp_enc_op_mode_name(int v);
const char *dsp_enc_state_name(int v);
const char *dsp_dec_state_name(int v);
const char *dsp_seamless_name(int v);

void set_dsp_operation_mode(int mode);

// The boot parameters (dsp_set_boot_param / dsp_get_boot_param) are kept by the peripheral
// layer's device helpers (peripheral/peripheral.h).

// The microcode address record.
typedef struct dsp_sync_param {
    UW main_code;
    UW me_code;
    UW def_bin;
    UW partial[3];
    UW dsp_buf;
    UW dsp_buf_size;
    UW extra;
} dsp_sync_param;
dsp_sync_param *dsp_get_sync_param(void);

typedef struct ucode_version_info {
    uint16_t year;
    UB month;
    UB day;
    UW version;
    UW reserved;
    UW silicon_version;
    UW vout_size;
    UW encode_size;
    UW pl_view_size;
    UW api;
} ucode_version_info;
int get_ucode_version(ucode_version_info *out);

// Synchronisation client types and limits.
#define DSP_SYNC_TYPES 6
#define DSP_SYNC_CLIENTS 5
#define DSP_SYNC_MBX_BLOCKS 128
// Messages of the frame events.
#define DSP_SYNC_MSG_VCAP 0xa2000030u
#define DSP_SYNC_MSG_FRAME 0xa2000031u
#define DSP_SYNC_MSG_VIN_START 0xa2000032u
#define DSP_SYNC_MSG_VIN_END 0xa2000033u
#define DSP_SYNC_MSG_VOUT1 0xa2000034u
#define DSP_SYNC_MSG_VOUT0 0xa2000035u

int dsp_sync_init(void);
void dsp_sync_irq_enable(void);
void dsp_sync_irq_disable(void);
// The recorder's shutter controller hands its VIN handler here; it runs on line 39 before the
// synchronisation handler, whether it is given before or after dsp_sync_init.
typedef void (*dsp_isr_fn)(void *arg);
int dsp_sync_set_vin_isr(dsp_isr_fn fn);
ID register_dsp_sync_mbxid(int type, int mbxid);
int unregister_dsp_sync_mbxid(int type, int mbxid);
// The IAV synchronisation mailbox; asking for it switches its posts on.
ID iav_get_dsp_sync_mbxid(void);
void vcap_sync_svc(void);
// The time (ms) of the last VIN frame-end event.
UW dsp_sync_vin_time(void);
UB *dsp_sync_arch_version(void);

int iav_wait_vcap_2(int count, TMO tmout);
int iav_wait_vsync(int count, TMO tmout);
// Sets bit 0 of the VCAP flag that iav_wait_vcap waits on; the VDSP service calls it (beside the
// IAV layer's own iav_signal_vcap) when the DSP marks a captured frame.
void sync_signal_vcap(void);

// The master init data (128 bytes) the VOUT-only boot publishes; sync_dsp_init_data copies it.
UB *dsp_master_init_data(void);
int sync_dsp_init_data(UB *dst);
void get_vdsp_info(UW *out);

#ifdef __cplusplus
}
#endif
