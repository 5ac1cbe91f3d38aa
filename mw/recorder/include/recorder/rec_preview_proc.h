// The preview YUV post-processor: up to 20 registered implementations, each enabled or disabled,
// called once per captured video frame by the "Preview YUV Processor" task with the addresses of
// the current preview, raw and encode pictures; and the small recorder helpers beside it.
#pragma once

#include <stdint.h>

#include <itron.h>

constexpr unsigned PREVIEW_PROC_SLOTS = 20;
constexpr UW REC_ERR_PREVIEW_PROC_INIT = 0xba003012u;
constexpr UW REC_ERR_PREVIEW_PROC_REGISTER = 0xba003013u;

struct preview_proc_pic {
    UW y, uv, pitch, width, height;
};
struct preview_proc_raw {
    UW addr, pitch, width;
};
// What every implementation is handed.
struct preview_proc_info {
    preview_proc_pic preview_a;
    preview_proc_raw raw;
    preview_proc_pic encode;
    UH geometry[4];   // preview A width, height, preview B width, height
};

// An implementation record starts with its process operation.
struct preview_proc_impl {
    int (*process)(const preview_proc_info *info);
};

// The DSP state and pictures the task reads (the DSP driver's getters by default; tests give
// their own).
struct preview_proc_dsp {
    int (*wait_vcap)(int count, TMO tmout);
    int (*op_mode)(void);
    int (*enc_op_mode)(void);
    int (*still_cap_mode)(void);
    void (*read_pictures)(preview_proc_info *info);
};
void zelv_preview_proc_set_dsp(const preview_proc_dsp *ops);   // null: the driver's

extern "C" {
int zelv_preview_proc_init(void);
int zelv_preview_proc_register(UW impl);
int zelv_preview_proc_enable(UW id, UW mode);
int zelv_preview_proc_set_geometry(const UH sizes[4]);
}
// 1 while at least one implementation is enabled; the task's id.
UB zelv_preview_proc_active(void);
ID zelv_preview_proc_task(void);

// Helpers of the recorder.
void rec_set_aux_flag(UB value);
void rec_set_aux_geom(const void *geom);
void mw_set_enc_hd_flag(UB value);
UB mw_get_enc_hd_flag(void);
UW stub_ret_arg_3(UW a, UW b, UW c);
// After a capture the sensor goes back to its photo mode (the first still-capture callback names
// it), unless the channel is a YUV input. 0, or -1 without the callback.
int rec_switch_sensor_to_photo(void);
// The 3A focus capability (16 bytes, the third word's low byte kept) from the hook the 3A
// registers; without it "img_aaa_get_af_cap not built" and -1.
typedef int (*rec_af_cap_fn)(UW out[4]);
void rec_af_cap_register(rec_af_cap_fn fn);
int rec_get_af_cap(UW out[4]);
