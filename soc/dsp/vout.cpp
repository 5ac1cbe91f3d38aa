// The model's video outputs as the VOUT commands set them up. The outputs run on through mode
// changes (RESET_OPERATION) with the set-up they have: only a board reset, a new boot or
// VOUT_RESET clears it, so a switch between ENCODE, DECODE and VOUT-only keeps the display.
#include <algorithm>

#include "codec_internal.h"
#include "soc/dsp_model.h"
#include "zq4/dsp_ucode.h"

namespace soc {
namespace dspm {
namespace {

constexpr uint32_t VOUT_MIXER_SETUP = 0x7001, VOUT_VIDEO_SETUP = 0x7002, VOUT_OSD_SETUP = 0x7004,
                   VOUT_OSD_BUFFER_SETUP = 0x7005, VOUT_DISPLAY_SETUP = 0x7007, VOUT_RESET = 0x7009;
constexpr uint32_t VO_ID = 4;

dsp_vout_state outs[DSP_VOUTS];

}  // namespace

void vout_reset()
{
    for (dsp_vout_state &o : outs) o = dsp_vout_state{};
}

void vout_command(uint32_t code, uint32_t cmd)
{
    if ((code & 0xff00) != 0x7000) return;
    const uint32_t id = mem_rd16(cmd + VO_ID);
    if (id >= DSP_VOUTS) return;
    dsp_vout_state &o = outs[id];
    switch (code) {
    case VOUT_MIXER_SETUP:
        o.mixer_set = true;
        o.interlaced = mem(cmd)[6] != 0;
        o.frame_rate = mem(cmd)[7];
        o.width = mem_rd16(cmd + 8);
        o.height = mem_rd16(cmd + 10);
        o.bg_y = mem(cmd)[14], o.bg_u = mem(cmd)[13], o.bg_v = mem(cmd)[12];
        break;
    case VOUT_VIDEO_SETUP:
        o.video = {mem(cmd)[6] != 0, mem_rd16(cmd + 12), mem_rd16(cmd + 14), mem_rd16(cmd + 16), mem_rd16(cmd + 18)};
        o.video_src = mem(cmd)[7];
        break;
    case VOUT_OSD_SETUP:
        o.osd = {mem(cmd)[6] != 0, mem_rd16(cmd + 12), mem_rd16(cmd + 14), mem_rd16(cmd + 16), mem_rd16(cmd + 18)};
        o.osd_buf = mem_rd32(cmd + 24);
        o.osd_pitch = mem_rd16(cmd + 28);
        break;
    case VOUT_OSD_BUFFER_SETUP:
        o.osd_buf = mem_rd32(cmd + 8);
        o.osd_pitch = mem_rd16(cmd + 12);
        break;
    case VOUT_DISPLAY_SETUP:
        o.display_set = true;
        o.display_config = mem_rd32(cmd + 8);
        break;
    case VOUT_RESET:
        // The mixer with its planes, and the display, each on its own flag.
        if (mem(cmd)[6]) {
            const bool disp = o.display_set;
            const uint32_t cfg = o.display_config;
            o = dsp_vout_state{};
            o.display_set = disp, o.display_config = cfg;
        }
        if (mem(cmd)[7]) o.display_set = false, o.display_config = 0;
        break;
    default:
        return;
    }
    o.commands++;
}

}  // namespace dspm

dsp_vout_state dsp_model_vout(uint32_t id) { return id < DSP_VOUTS ? dspm::outs[id] : dsp_vout_state{}; }

}  // namespace soc
