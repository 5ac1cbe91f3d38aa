// The model's video outputs as the VOUT commands set them up. The outputs run on through mode
// changes (RESET_OPERATION) with the set-up they have: only a board reset, a new boot or
// VOUT_RESET clears it, so a switch between ENCODE, DECODE and VOUT-only keeps the display.
#include <algorithm>

#include "codec_internal.h"
#include "soc/dsp_model.h"
#include "zq4/dsp_cmd_fields.h"
#include "zq4/dsp_ucode.h"

namespace soc {
namespace dspm {
namespace {

namespace W = dsp_wire;
using W::dsp_field_named;
namespace MX = W::vout_mixer_setup;
namespace VS = W::vout_video_setup;
namespace OS = W::vout_osd_setup;
namespace OB = W::vout_osd_buffer_setup;
namespace DS = W::vout_display_setup;
namespace RS = W::vout_reset;
// (every VOUT command names its output in the same field)
constexpr const dsp_field &VO_ID = dsp_field_named(MX::fields, "vout_id");
static_assert(VO_ID.off == dsp_field_named(VS::fields, "vout_id").off && VO_ID.off == dsp_field_named(OS::fields, "vout_id").off &&
                  VO_ID.off == dsp_field_named(OB::fields, "vout_id").off &&
                  VO_ID.off == dsp_field_named(DS::fields, "vout_id").off && VO_ID.off == dsp_field_named(RS::fields, "vout_id").off,
              "the VOUT commands name their output alike");

// A field of the command at `cmd`.
template <size_t N>
uint32_t fld(uint32_t cmd, const dsp_field (&t)[N], const char *name)
{
    return dsp_field_get(mem(cmd), t[W::dsp_field_index(t, name)]);
}
// The window a video or OSD plane takes.
template <size_t N>
dsp_vout_window plane_of(uint32_t cmd, const dsp_field (&t)[N])
{
    return {fld(cmd, t, "en") != 0, fld(cmd, t, "win_offset_x"), fld(cmd, t, "win_offset_y"), fld(cmd, t, "win_width"),
            fld(cmd, t, "win_height")};
}

dsp_vout_state outs[DSP_VOUTS];

}  // namespace

void vout_reset()
{
    for (dsp_vout_state &o : outs) o = dsp_vout_state{};
}

void vout_command(uint32_t code, uint32_t cmd)
{
    if ((code & 0xff00) != 0x7000) return;
    const uint32_t id = dsp_field_get(mem(cmd), VO_ID);
    if (id >= DSP_VOUTS) return;
    dsp_vout_state &o = outs[id];
    switch (code) {
    case MX::code:
        o.mixer_set = true;
        o.interlaced = fld(cmd, MX::fields, "interlaced") != 0;
        o.frame_rate = fld(cmd, MX::fields, "frm_rate");
        o.width = fld(cmd, MX::fields, "act_win_width");
        o.height = fld(cmd, MX::fields, "act_win_height");
        o.bg_y = fld(cmd, MX::fields, "back_ground_y"), o.bg_u = fld(cmd, MX::fields, "back_ground_u"),
        o.bg_v = fld(cmd, MX::fields, "back_ground_v");
        break;
    case VS::code:
        o.video = plane_of(cmd, VS::fields);
        o.video_src = fld(cmd, VS::fields, "src");
        break;
    case OS::code:
        o.osd = plane_of(cmd, OS::fields);
        o.osd_buf = fld(cmd, OS::fields, "osd_buf_dram_addr");
        o.osd_pitch = fld(cmd, OS::fields, "osd_buf_pitch");
        break;
    case OB::code:
        o.osd_buf = fld(cmd, OB::fields, "osd_buf_dram_addr");
        o.osd_pitch = fld(cmd, OB::fields, "osd_buf_pitch");
        break;
    case DS::code:
        o.display_set = true;
        o.display_config = fld(cmd, DS::fields, "disp_config_dram_addr");
        break;
    case RS::code:
        // The mixer with its planes, and the display, each on its own flag.
        if (fld(cmd, RS::fields, "reset_mixer")) {
            const bool disp = o.display_set;
            const uint32_t cfg = o.display_config;
            o = dsp_vout_state{};
            o.display_set = disp, o.display_config = cfg;
        }
        if (fld(cmd, RS::fields, "reset_disp")) o.display_set = false, o.display_config = 0;
        break;
    default:
        return;
    }
    o.commands++;
}

}  // namespace dspm

dsp_vout_state dsp_model_vout(uint32_t id) { return id < DSP_VOUTS ? dspm::outs[id] : dsp_vout_state{}; }

}  // namespace soc
