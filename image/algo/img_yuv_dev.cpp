// The YUV input device stand-in: a mode table of our own and a record of the calls a device, the
// VIN sensor interface and the DSP layer would get when a YUV input starts. Whoever builds the
// device, vin_set_ch_param or dsp_set_input_type takes the function's place here.
#include "imgalgo/img_yuv.h"

#include <string.h>

static_assert(sizeof(yuv_dev_mode) == 22, "a mode table entry is 22 bytes");

namespace {

constexpr yuv_dev_mode modes[] = {
    {.input_type = 1, .flags = 0, .color_format = 1, .rate_code = 1, .mode = 0x0480, .reserved = {},
     .width = 720, .height = 480, .vin_param0 = 0x0110, .vin_param1 = 0x0000},
    {.input_type = 1, .flags = 0, .color_format = 1, .rate_code = 25, .mode = 0x0576, .reserved = {},
     .width = 720, .height = 576, .vin_param0 = 0x0110, .vin_param1 = 0x0001},
    {.input_type = 2, .flags = 0, .color_format = 1, .rate_code = 3, .mode = 0x0720, .reserved = {},
     .width = 1280, .height = 720, .vin_param0 = 0x0220, .vin_param1 = 0x0000},
    {.input_type = 2, .flags = 0, .color_format = 1, .rate_code = 30, .mode = 0x1080, .reserved = {},
     .width = 1920, .height = 1080, .vin_param0 = 0x0220, .vin_param1 = 0x0002},
};
constexpr UW MODE_COUNT = sizeof modes / sizeof modes[0];

yuv_dev_call calls[YUV_DEV_CALLS];
UW call_count;   // all calls so far; the ring keeps the last YUV_DEV_CALLS

void note(UW what, UW a, UW b) { calls[call_count++ % YUV_DEV_CALLS] = {what, a, b}; }

}  // namespace

extern "C" const yuv_dev_mode *yuv_dev_mode_get(UW mode) { return mode < MODE_COUNT ? &modes[mode] : nullptr; }
extern "C" UW yuv_dev_mode_count(void) { return MODE_COUNT; }

extern "C" int yuv_init_device(UW mode, UW param)
{
    note(YUV_DEV_CALL_INIT, mode, param);
    return yuv_dev_mode_get(mode) ? 0 : -1;
}

extern "C" void vin_set_ch_param(UW channel, UH value) { note(YUV_DEV_CALL_VIN_PARAM, channel, value); }
extern "C" void dsp_set_input_type(UB type) { note(YUV_DEV_CALL_INPUT_TYPE, type, 0); }

extern "C" UW yuv_dev_calls(yuv_dev_call *out, UW max)
{
    const UW kept = call_count < YUV_DEV_CALLS ? call_count : YUV_DEV_CALLS;
    const UW n = kept < max ? kept : max;
    const UW first = call_count - kept;
    for (UW i = 0; i < n; i++) out[i] = calls[(first + i) % YUV_DEV_CALLS];
    return n;
}

extern "C" void yuv_dev_calls_clear(void)
{
    memset(calls, 0, sizeof calls);
    call_count = 0;
}
static_assert(sizeof(yuv_img_info) == 44, "the format record is 44 bytes");
