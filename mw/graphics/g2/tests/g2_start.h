// The G2 stack started as the application starts it: the implementation registered, the VOUT
// pipe registered with instance 0 on display output 0, the resource sequence opened by its
// bitmap-font start (bitmaps from a table), and the instance's own start-up sequence.
#pragma once

#include <gtest/gtest.h>

#include <core/os.h>

#include "g2/g2_anim.h"
#include "g2/g2_gui.h"
#include "g2/g2_pipe.h"
#include "g2/g2_res.h"
#include "mwsys/syscmd.h"
#include "mwsys/syscmd_codes.h"

namespace g2start {

inline UW u(const void *p) { return UW(uintptr_t(p)); }

// `canvas` ends with a zero record; policy, explicit OSD size and the bitmap groups as given.
inline void vout_instance(const g2_obj *canvas, g2_bmp *const *const *groups, UW ngroups, UW policy = 0, UW osd_w = 0,
                          UW osd_h = 0)
{
    g2_impl_set_services(g2_services_builtin());
    int idx = -1;
    ASSERT_GE(VQP_system_cmd(MW_SYS_REG_GRAPHICS, u(&g2_impl_ops), u(&idx)), 0);
    UW pipe = 9, inst = 9;
    ASSERT_EQ(VQP_graphics_cmd(G2_OPR_REG_PIPE, u(&g2_voutbuf_pipe), u(&pipe)), 0);
    ASSERT_EQ(VQP_graphics_cmd(G2_OPR_CREATE_INST, pipe, u(&inst)), 0);
    ASSERT_EQ(inst, 0u);
    static g2_res_tables tables;
    tables = g2_res_tables{};
    tables.bmp = {ngroups, groups, 0};
    static UW open[3];
    open[0] = groups ? G2_RES_OPEN_BITMAPS : 0, open[1] = G2_RES_SRC_TABLE, open[2] = u(&tables);
    EXPECT_EQ(VQP_graphics_cmd(G2_RES_OPEN, 0, u(open)), -1);   // run by the start-up check
    static const g2_obj *cv[1];
    cv[0] = canvas;
    static const UW valid[1] = {1}, fmt = 0;
    static const UW reg[3] = {1, u(cv), u(valid)}, fmtreq[3] = {1, 1, u(&fmt)};
    static UW size[2];
    size[0] = osd_w, size[1] = osd_h;
    const UW seq[][2] = {{G2_GUI_BIND_OUTPUT, 0}, {G2_GUI_DBUF, 1},           {G2_GUI_REG_CANVAS, u(reg)},
                         {G2_GUI_PIXEL_FMT, u(fmtreq)}, {G2_GUI_OSD_SIZE, u(size)}, {G2_GUI_OSD_POLICY, policy},
                         {G2_GUI_START, 0}};
    for (const auto &c : seq) EXPECT_EQ(VQP_graphics_cmd(c[0], 0, c[1]), -1) << std::hex << c[0];
    dly_tsk(50);
}

}  // namespace g2start
