// The start-up order check: until an instance's own start-up sequence and the global resource
// sequence have run through, GUI, render and resource commands are checked against them and run
// at once in the caller's task; everything else of types 3-8 is dropped.
#include <core/print.h>

#include "g2/g2_res.h"
#include "g2_internal.h"

namespace {

// {index, next index, expected code, what runs it}
enum check_fn : UW { FN_PIPE, FN_RES, FN_RENDER };
constexpr UW SEQ_END = 7, RES_END = 4;
constexpr UW seq01[][4] = {
    {0, 1, G2_GUI_BIND_OUTPUT, FN_PIPE}, {1, 2, G2_GUI_DBUF, FN_PIPE},      {2, 3, G2_GUI_REG_CANVAS, FN_PIPE},
    {3, 4, G2_GUI_PIXEL_FMT, FN_PIPE},   {4, 5, G2_GUI_OSD_SIZE, FN_PIPE},  {5, 6, G2_GUI_OSD_POLICY, FN_PIPE},
    {6, SEQ_END, G2_GUI_START, FN_PIPE},
};
constexpr UW seq2[][4] = {
    {0, 1, G2_GUI_DBUF, FN_PIPE},
    {1, 2, G2_GUI_REG_CANVAS, FN_PIPE},
    {2, 3, G2_GUI_UDF_VALUE, FN_PIPE},
    {3, SEQ_END, G2_GUI_START, FN_PIPE},
};
// The last entry is the alternative start for an application with bitmap fonts only.
constexpr UW res_seq[][4] = {
    {0, 1, G2_RES_FONT_CB, FN_RES}, {1, 2, G2_RENDER_GLYPH_CB, FN_RENDER}, {2, 3, G2_RES_OPEN, FN_RES},
    {3, RES_END, G2_RES_OPEN, FN_RES}, {0, RES_END, G2_RES_OPEN, FN_RES},
};

const UW (*seq_of(UW inst))[4]
{
    return inst < 2 ? seq01 : inst == 2 ? seq2 : nullptr;
}

bool inst_done(const g2_inst &in, UW inst)
{
    return !seq_of(inst) || (in.check && in.check[1] == SEQ_END);
}

int run_res(const UW *e, UW cmd, UW p2)
{
    if (e[3] == FN_RENDER)
        return G_g2.svc.render_cmd ? G_g2.svc.render_cmd(cmd, 0, p2) : g2_not_built("render", cmd);
    return g2_resflw_fun_cmd(cmd, 0, p2);
}

}  // namespace

int g2_cmd_check(UW cmd, UW p1, UW p2)
{
    const UW inst = G2_P1_INST(p1);
    if (inst >= G2_INSTANCES || !G_g2.inst[inst].used) return 0;   // the entry reports it
    g2_inst &in = G_g2.inst[inst];
    const bool res_done = G_g2.res_check && G_g2.res_check[1] == RES_END;
    if (res_done && inst_done(in, inst)) return 0;
    const UW code = cmd & ~G2_CMD_IGNORED_BITS;
    switch (G2_CMD_TYPE(cmd)) {
    case G2_TYPE_GUI: {
        const UW(*seq)[4] = seq_of(inst);
        if (!seq) return -1;
        if (!in.check) in.check = seq[0];
        else if (in.check[1] < SEQ_END) in.check = seq[in.check[1]];
        if (in.check[2] == code) g2_exec_in_ctx(int(inst), in.pipe->exec, cmd, in.handle, p2);
        return -1;
    }
    case G2_TYPE_RENDER:
    case G2_TYPE_RES: {
        if (!G_g2.res_check) {
            G_g2.res_check = res_seq[0];
        } else if (G_g2.res_check[1] >= RES_END || G_g2.res_mismatch) {
            log_printf("[G2 check] Something wrong, please make sure g2 cmd is right!!!");
            return -1;
        } else {
            G_g2.res_check = res_seq[G_g2.res_check[1]];
        }
        if (G_g2.res_check == res_seq[0] && code == G2_RES_OPEN) {
            G_g2.res_check = res_seq[4];
            log_printf("[G2 check] User use BMP font");
        }
        if (G_g2.res_check[2] == code) {
            run_res(G_g2.res_check, cmd, p2);
            G_g2.res_mismatch = 0;
        } else {
            G_g2.res_mismatch = 1;
        }
        return -1;
    }
    default:
        return -1;
    }
}
