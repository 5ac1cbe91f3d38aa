// The VOUT commands (see cmd_vout.h), each described once by its fields.
#include "dsp/cmd_vout.h"

#include <arch/cache.h>

namespace {

using R = dsp_road;

}  // namespace

// These layouts stand outside the unnamed namespace, unlike the VIN ones. A const at namespace
// scope still has internal linkage in C++ unless an earlier declaration makes it extern, so the
// declaration matters as much as the place.
const dsp_cmd_layout dsp_layout_vout_mixer_setup =
    dsp_layout(dsp_wire::vout_mixer_setup::code, 161, R::def_group, 56, "%s dsp_vout_mixer_setup", dsp_wire::vout_mixer_setup::fields);
const dsp_cmd_layout dsp_layout_vout_video_setup =
    dsp_layout(dsp_wire::vout_video_setup::code, 162, R::def_group, 28, "%s dsp_vout_video_setup", dsp_wire::vout_video_setup::fields);
const dsp_cmd_layout dsp_layout_vout_osd_setup = dsp_layout(dsp_wire::vout_osd_setup::code, 164, R::def_group, 56, "%s dsp_vout_osd_setup", dsp_wire::vout_osd_setup::fields);
const dsp_cmd_layout dsp_layout_vout_osd_buf_setup =
    dsp_layout(dsp_wire::vout_osd_buffer_setup::code, 165, R::def_group, 12, "%s dsp_vout_osd_buf_setup", dsp_wire::vout_osd_buffer_setup::fields);
const dsp_cmd_layout dsp_layout_vout_osd_clut_setup =
    dsp_layout(dsp_wire::vout_osd_clut_setup::code, 166, R::def_group, 8, "%s dsp_vout_osd_clut_setup", dsp_wire::vout_osd_clut_setup::fields);
const dsp_cmd_layout dsp_layout_vout_display_setup =
    dsp_layout(dsp_wire::vout_display_setup::code, 167, R::def_group, 8, "%s dsp_vout_display_setup", dsp_wire::vout_display_setup::fields);
const dsp_cmd_layout dsp_layout_vout_dve_setup = dsp_layout(dsp_wire::vout_dve_setup::code, 168, R::def_group, 8, "%s dsp_vout_dve_setup", dsp_wire::vout_dve_setup::fields);
const dsp_cmd_layout dsp_layout_vout_reset = dsp_layout(dsp_wire::vout_reset::code, 169, R::def_group, 4, "%s dsp_vout_reset", dsp_wire::vout_reset::fields);
// The road here is R::group_only, as for the gamma set-up below; the other VOUT layouts use
// R::def_group.
const dsp_cmd_layout dsp_layout_vout_display_csc_setup =
    dsp_layout(dsp_wire::vout_display_csc_setup::code, 170, R::group_only, 40, "Setup Display CSC: ", dsp_wire::vout_display_csc_setup::fields);
const dsp_cmd_layout dsp_layout_vout_digital_output_mode_setup =
    dsp_layout(dsp_wire::vout_digital_output_mode_setup::code, 171, R::def_group, 8, "Setup Digital Output Mode: ", dsp_wire::vout_digital_output_mode_setup::fields);
const dsp_cmd_layout dsp_layout_vout_gamma_setup = dsp_layout(dsp_wire::vout_gamma_setup::code, 172, R::group_only, 8, "Setup Vout Gamma: ", dsp_wire::vout_gamma_setup::fields);

namespace {

// The code is taken from the layout itself, so a wrapper cannot pair one command's fields with
// another's code. The request is passed on as it is, and must be of the type the field table
// describes.
int send(const dsp_cmd_layout &l, const void *req) { return dsp_cmd_build_send(l, req, l.code); }

}  // namespace

extern "C" int dsp_vout_mixer_setup(const void *req) { return send(dsp_layout_vout_mixer_setup, req); }

// Building is kept apart from sending, so the finished block can be had without posting it. The
// address is cleared after the build, which would otherwise fill it in from the request again.
void dsp_vout_video_build(const void *req, dsp_cmd *c)
{
    const dsp_cmd_layout &l = dsp_layout_vout_video_setup;
    dsp_cmd_build(l, req, l.code, c);
    // Without a default image its address means nothing to the DSP.
    if (static_cast<const UB *>(req)[VOUT_VIDEO_REQ_DEFAULT_IMG] == 0)
        dsp_field_put(c->b, dsp_wire::dsp_field_named(dsp_wire::vout_video_setup::fields, "default_img_y_addr"), 0);
}

// The short send() does not fit here: it would build the command afresh from the request and lose
// the cleared default image address. The block built above has to be the one that is sent.
extern "C" int dsp_vout_video_setup(const void *req)
{
    dsp_cmd c;
    dsp_vout_video_build(req, &c);
    return dsp_cmd_send(dsp_layout_vout_video_setup, &c);
}

extern "C" int dsp_vout_osd_setup(const void *req) { return send(dsp_layout_vout_osd_setup, req); }
extern "C" int dsp_vout_osd_buf_setup(const void *req) { return send(dsp_layout_vout_osd_buf_setup, req); }
extern "C" int dsp_vout_osd_clut_setup(const void *req) { return send(dsp_layout_vout_osd_clut_setup, req); }
extern "C" int dsp_vout_display_setup(const void *req) { return send(dsp_layout_vout_display_setup, req); }
extern "C" int dsp_vout_dve_setup(const void *req) { return send(dsp_layout_vout_dve_setup, req); }
extern "C" int dsp_vout_reset(const void *req) { return send(dsp_layout_vout_reset, req); }
extern "C" int dsp_vout_display_csc_setup(const void *req) { return send(dsp_layout_vout_display_csc_setup, req); }

extern "C" int dsp_vout_digital_output_mode_setup(const void *req)
{
    return send(dsp_layout_vout_digital_output_mode_setup, req);
}

// The request carries the table's address as a 32-bit word at offset 4. The caller must have
// finished writing the table before this call, since later changes would miss the write-back.
extern "C" int dsp_vout_gamma_setup(const void *req)
{
    // The DSP reads the table from memory: write it back from the cache first.
    const UW table = dsp_rd32(static_cast<const UB *>(req) + 4);
    // Address 0 means there is no table to write back; the command is still sent.
    if (table) cache_clean_d_range(reinterpret_cast<const void *>(uintptr_t(table)), VOUT_GAMMA_TABLE_SIZE);
    return send(dsp_layout_vout_gamma_setup, req);
}
