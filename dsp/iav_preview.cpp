// The preview and rate-control operations (see iav_preview.h).
#include "dsp/iav_preview.h"

#include <core/print.h>

#include "dsp/cmd_enc.h"
#include "dsp/cmd_preview.h"
#include "dsp/cmd_sys.h"
#include "dsp/dsp.h"
#include "dsp/drvmsg.h"
#include "dsp/dsp_cmd.h"
#include "dsp/mem_budget.h"

namespace {

enum class chip { any, major_2356, exactly_32, exactly_31, major_1 };
enum class when { encode_ready, encode_mode, encode_or_unknown };

bool chip_ok(chip c)
{
    UB v[2];
    dsp_get_arch_version(v);
    switch (c) {
    case chip::any: return true;
    case chip::major_2356: return v[0] == 2 || v[0] == 3 || v[0] == 5 || v[0] == 6;
    case chip::exactly_32: return v[0] == 3 && v[1] == 2;
    case chip::exactly_31: return v[0] == 3 && v[1] == 1;
    case chip::major_1: return v[0] == 1;
    }
    return false;
}

bool time_ok(when w)
{
    const int mode = get_dsp_operation_mode();
    switch (w) {
    case when::encode_ready: return mode == DSP_MODE_ENCODE || dsp_def_cfg_get();
    case when::encode_mode: return mode == DSP_MODE_ENCODE;
    case when::encode_or_unknown: return mode == DSP_MODE_ENCODE || mode == DSP_MODE_UNKNOWN;
    }
    return false;
}

// The two checks, the post and the trace of one operation.
struct op {
    const char *api;        // "... API", the trace after the post
    chip c;
    const char *no_chip;
    when w;
    const char *wrong;
};

template <typename F>
int run(const op &o, F post)
{
    if (!chip_ok(o.c)) {
        iav_drvmsg_printf(IAV_ERR, o.no_chip);
        return -1;
    }
    if (!time_ok(o.w)) {
        iav_drvmsg_printf(IAV_ERR, o.wrong);
        return -1;
    }
    const int rv = post();
    iav_drvmsg_printf(IAV_API, o.api);
    return rv;
}

constexpr op preview_op = {"set_video_preview API", chip::major_2356, "No support set_video_preview API for this chip",
                           when::encode_ready, "set_video_preview API at wrong time"};
constexpr op dual_op = {"set_dual_channel_preview API", chip::exactly_32,
                        "No support set_dual_channel_preview API for this chip", when::encode_ready,
                        "set_dual_channel_preview API at wrong time"};
constexpr op drop_op = {"set_enc_drop_framerate API", chip::exactly_32,
                        "No support set_enc_drop_framerate API for this chip", when::encode_mode,
                        "set_enc_drop_framerate API at wrong time"};
constexpr op pip_op = {"set_preview_pip API", chip::exactly_31, "No support set_preview_pip API for this chip",
                       when::encode_ready, "set_preview_pip API at wrong time"};
constexpr op switch_vout_op = {"set_switch_vout_in_encoding API", chip::major_1,
                               "No support set_switch_vout_in_encoding API for this chip", when::encode_or_unknown,
                               "set_switch_vout_in_encoding API at wrong state"};
constexpr op rate_control_op = {"set_rate_control API", chip::major_1, "No support set_rate_control API for this chip",
                                when::encode_ready, "set_rate_control API at wrong time"};
constexpr op rate_modify_op = {"set_rate_modify API", chip::any, "", when::encode_ready, "set_rate_modify API at wrong time"};
constexpr op frmrate_op = {"set_enc_frmrate_modify API", chip::any, "", when::encode_ready,
                           "set_enc_frmrate_modify API at wrong time"};
constexpr op idr_op = {"on_demand_idr_update API", chip::any, "", when::encode_ready, "on_demand_idr_update API at wrong time"};

// 3A statistics delay by pipe row, delay type and turbo state.
constexpr UB aaa_dly[5][3][2] = {
    {{0, 0}, {1, 2}, {2, 3}}, {{1, 1}, {1, 2}, {2, 3}}, {{1, 1}, {1, 2}, {2, 3}},
    {{1, 2}, {1, 2}, {2, 3}}, {{1, 1}, {1, 1}, {2, 2}},
};

}  // namespace

extern "C" int set_video_preview(const void *req) { return run(preview_op, [&] { return dsp_video_preview_setup(req); }); }
extern "C" int set_dual_channel_preview(const void *req)
{
    return run(dual_op, [&] { return dsp_dual_channel_preview_setup(req); });
}
extern "C" int set_enc_drop_framerate(const void *req) { return run(drop_op, [&] { return dsp_set_enc_drop_framerate(req); }); }
extern "C" int set_preview_pip(const void *req) { return run(pip_op, [&] { return dsp_video_preview_pip_control(req); }); }
// No command on this system: the builder of the chips that have one is the empty builder.
extern "C" int set_switch_vout_in_encoding(const void *) { return run(switch_vout_op, [] { return dsp_empty_builder(); }); }
extern "C" int set_rate_control(const void *) { return run(rate_control_op, [] { return dsp_empty_builder(); }); }
extern "C" int set_rate_modify(const UW *req) { return run(rate_modify_op, [&] { return dsp_real_time_rate_modify(req); }); }
extern "C" int set_enc_frmrate_modify(const void *req) { return run(frmrate_op, [&] { return dsp_enc_frm_rate_modify(req); }); }
// Nothing to post: the DSP of this system takes no on-demand IDR request.
extern "C" int on_demand_idr_update(void) { return run(idr_op, [] { return -1; }); }

extern "C" UB get_iav_aaa_stat_dly(H dly_type, H is_turbo_on, H channel_id)
{
    if (UH(dly_type) >= 3 || UH(is_turbo_on) >= 2 || UH(channel_id) >= 2) {
        log_printf("ERR: get_iav_aaa_stat_dly(), input param error, dly_type:%d is_turbo_on:%d channel_id:%d", dly_type,
                   is_turbo_on, channel_id);
        return 0xff;
    }
    const int pipe = dsp_get_preproc_pipeline();
    if (pipe < 0) {
        log_printf("ERR: get_iav_aaa_stat_dly(), unknown DSP pipe:%d", pipe);
        return 0xff;
    }
    return aaa_dly[pipe + channel_id][dly_type][is_turbo_on];
}
