// The VOUT commands as the VOUT-only mode sends them (see vout.h): the same records and roads as
// the DSP driver's builders, but traced by this layer's own switch, so that the periodic traffic
// of the VOUT-only mode can be watched (or kept quiet) apart from the driver's command log.
#include "vout/vout.h"

#include "dsp/cmd_vout.h"
#include "dsp/dsp_cmd.h"

namespace {

UW trace_on;

int post(const dsp_cmd_layout &l, const dsp_cmd &c)
{
    const int r = dsp_cmd_post(l, &c);
    if (r >= 0 && trace_on) dsp_cmd_print(l, &c);
    return r;
}

int build_post(const dsp_cmd_layout &l, const void *req)
{
    dsp_cmd c;
    dsp_cmd_build(l, req, l.code, &c);
    return post(l, c);
}

}  // namespace

extern "C" void dsp_voutonly_cmd_log_set(int on) { trace_on = on ? 1 : 0; }
extern "C" int dsp_voutonly_cmd_log_get(void) { return int(trace_on); }

extern "C" int dsp_voutonly_mixer_setup(const void *req) { return build_post(dsp_layout_vout_mixer_setup, req); }

extern "C" int dsp_voutonly_video_setup(const void *req)
{
    dsp_cmd c;
    dsp_vout_video_build(req, &c);
    return post(dsp_layout_vout_video_setup, c);
}

extern "C" int dsp_voutonly_osd_setup(const void *req) { return build_post(dsp_layout_vout_osd_setup, req); }
extern "C" int dsp_voutonly_osd_buf_setup(const void *req) { return build_post(dsp_layout_vout_osd_buf_setup, req); }
extern "C" int dsp_voutonly_osd_clut_setup(const void *req) { return build_post(dsp_layout_vout_osd_clut_setup, req); }
extern "C" int dsp_voutonly_display_setup(const void *req) { return build_post(dsp_layout_vout_display_setup, req); }
extern "C" int dsp_voutonly_dve_setup(const void *req) { return build_post(dsp_layout_vout_dve_setup, req); }
extern "C" int dsp_voutonly_reset(const void *req) { return build_post(dsp_layout_vout_reset, req); }
extern "C" int dsp_voutonly_display_csc_setup(const void *req)
{
    return build_post(dsp_layout_vout_display_csc_setup, req);   // its road is always the general post
}
extern "C" int dsp_voutonly_digital_output_mode_setup(const void *req)
{
    return build_post(dsp_layout_vout_digital_output_mode_setup, req);
}
