// The services of this library as the framework calls them. The RPNG demux service is not built:
// its commands fail with the framework's "no demux service" message.
#include "g2/g2_anim.h"
#include "g2/g2_gda.h"
#include "g2/g2_gui.h"
#include "g2/g2_render.h"

namespace {
void gui_select(int owner) { g2_gui_select(owner); }
void gda_select(int owner) { g2_gda_select(owner); }
const g2_services builtin = {
    .gui_cfg = g2_gui_cfg,
    .gda_cfg = g2_gda_cfg,
    .render_cfg = g2_render_cfg,
    .anim_cfg = g2_anim_cfg,
    .demux_cfg = nullptr,
    .gui_select = gui_select,
    .gda_select = gda_select,
    .gda_cmd = g2_gdaflw_fun_cmd,
    .render_cmd = g2_render_cmd,
    .anim_cmd = g2_anim_cmd,
    .demux_cmd = nullptr,
};
}  // namespace

extern "C" const g2_services *g2_services_builtin(void) { return &builtin; }
