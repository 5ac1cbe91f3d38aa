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
template <const auto &T, W::field_name Name>
uint32_t fld(uint32_t cmd)
{
    return dsp_field_get(mem(cmd), W::field<T, Name>);
}
// The window a video or OSD plane takes.
template <const auto &T>
dsp_vout_window plane_of(uint32_t cmd)
{
    return {fld<T, "en">(cmd) != 0, fld<T, "win_offset_x">(cmd), fld<T, "win_offset_y">(cmd), fld<T, "win_width">(cmd),
            fld<T, "win_height">(cmd)};
}

dsp_vout_state outs[DSP_VOUTS];

}  // namespace

void vout_reset()
{
    for (dsp_vout_state &o : outs) o = dsp_vout_state{};
}

void vout_command(uint32_t code, uint32_t cmd)
{
    if ((code & dsp_wire::family_mask) != dsp_wire::vout_family) return;
    const uint32_t id = dsp_field_get(mem(cmd), VO_ID);
    if (id >= DSP_VOUTS) return;
    dsp_vout_state &o = outs[id];
    switch (code) {
    case MX::code:
        o.mixer_set = true;
        o.interlaced = fld<MX::fields, "interlaced">(cmd) != 0;
        o.frame_rate = fld<MX::fields, "frm_rate">(cmd);
        o.width = fld<MX::fields, "act_win_width">(cmd);
        o.height = fld<MX::fields, "act_win_height">(cmd);
        o.bg_y = fld<MX::fields, "back_ground_y">(cmd), o.bg_u = fld<MX::fields, "back_ground_u">(cmd),
        o.bg_v = fld<MX::fields, "back_ground_v">(cmd);
        break;
    case VS::code:
        o.video = plane_of<VS::fields>(cmd);
        o.video_src = fld<VS::fields, "src">(cmd);
        break;
    case OS::code:
        o.osd = plane_of<OS::fields>(cmd);
        o.osd_buf = fld<OS::fields, "osd_buf_dram_addr">(cmd);
        o.osd_pitch = fld<OS::fields, "osd_buf_pitch">(cmd);
        break;
    case OB::code:
        o.osd_buf = fld<OB::fields, "osd_buf_dram_addr">(cmd);
        o.osd_pitch = fld<OB::fields, "osd_buf_pitch">(cmd);
        break;
    case DS::code:
        o.display_set = true;
        o.display_config = fld<DS::fields, "disp_config_dram_addr">(cmd);
        break;
    case RS::code:
        // The mixer with its planes, and the display, each on its own flag.
        if (fld<RS::fields, "reset_mixer">(cmd)) {
            const bool disp = o.display_set;
            const uint32_t cfg = o.display_config;
            o = dsp_vout_state{};
            o.display_set = disp, o.display_config = cfg;
        }
        if (fld<RS::fields, "reset_disp">(cmd)) o.display_set = false, o.display_config = 0;
        break;
    default:
        return;
    }
    o.commands++;
}

}  // namespace dspm

dsp_vout_state dsp_model_vout(uint32_t id) { return id < DSP_VOUTS ? dspm::outs[id] : dsp_vout_state{}; }

}  // namespace soc
