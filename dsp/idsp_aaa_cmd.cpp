// The 3A statistics set-up commands (0x94xxx), each described once by its fields.
#include "dsp/idsp_cmds.h"
#include "idsp_road.h"

const dsp_cmd_layout dsp_layout_aaa_statistics_setup =
    idsp::layout(dsp_wire::aaa_statistics_setup::code, 70, 72, "%s AAA statistics setup command", dsp_wire::aaa_statistics_setup::fields);
const dsp_cmd_layout dsp_layout_aaa_pseudo_y = idsp::layout(
    dsp_wire::aaa_pseudo_y_setup::code, 71, 44, "aaa pseudo y command", dsp_wire::aaa_pseudo_y_setup::fields);
const dsp_cmd_layout dsp_layout_aaa_histogram = idsp::layout(
    dsp_wire::aaa_historgram_setup::code, 72, 20, "aaa histogram command", dsp_wire::aaa_historgram_setup::fields);
const dsp_cmd_layout dsp_layout_aaa_statistics_setup1 = idsp::layout(
    dsp_wire::aaa_statistics_setup1::code, 73, 40, "AAA statistics debug1", dsp_wire::aaa_statistics_setup1::fields);
const dsp_cmd_layout dsp_layout_aaa_statistics_setup2 = idsp::layout(
    dsp_wire::aaa_statistics_setup2::code, 74, 40, "AAA statistics debug2", dsp_wire::aaa_statistics_setup2::fields);
const dsp_cmd_layout dsp_layout_aaa_statistics_setup3 = idsp::layout(
    dsp_wire::aaa_statistics_setup3::code, 75, 16, "AAA statistics debug3", dsp_wire::aaa_statistics_setup3::fields);
const dsp_cmd_layout dsp_layout_aaa_early_wb_gain = idsp::layout(
    dsp_wire::aaa_early_wb_gain::code, 76, 36, "dsp aaa early wb gain", dsp_wire::aaa_early_wb_gain::fields);

extern "C" int dsp_aaa_statistics_setup(const void *req, const UB *on, int reset)
{
    const dsp_cmd_layout &l = dsp_layout_aaa_statistics_setup;
    const UB *g = static_cast<const UB *>(req) + AAA_STAT_REQ_GRP;
    if (idsp::grp_check(g) < 0) return -1;
    dsp_cmd c;
    dsp_cmd_build(l, req, l.code, &c);
    namespace F = dsp_wire::aaa_statistics_setup;
    using dsp_wire::field;
    dsp_field_put(c.b, field<F::fields, "on">, on ? *on : 0);
    // The no-reset bits: both clear makes the DSP start both FIFOs from their bases.
    dsp_field_put(c.b, field<F::fields, "data_fifo_no_reset">, reset ? 0 : 1);
    dsp_field_put(c.b, field<F::fields, "data_fifo2_no_reset">, reset ? 0 : 1);
    return idsp::send(l, &c, g);
}

extern "C" int dsp_aaa_pseudo_y_setup(const void *req) { return idsp::build_send(dsp_layout_aaa_pseudo_y, req, 44); }
extern "C" int dsp_aaa_historgram_setup(const void *req) { return idsp::build_send(dsp_layout_aaa_histogram, req, 20); }

extern "C" int dsp_aaa_statistics_setup1(const void *req)
{
    const UB *r = static_cast<const UB *>(req);
    const UB *g = r + 80;
    if (idsp::grp_check(g) < 0) return -1;
    dsp_cmd c;
    dsp_cmd_build(dsp_layout_aaa_statistics_setup1, r, dsp_wire::aaa_statistics_setup1::code, &c);
    const int rv = idsp::send(dsp_layout_aaa_statistics_setup1, &c, g);
    // The second filter set follows only when the first got in.
    if (rv < 0) return rv;
    dsp_cmd_build(dsp_layout_aaa_statistics_setup2, r + 40, dsp_wire::aaa_statistics_setup2::code, &c);
    return idsp::send(dsp_layout_aaa_statistics_setup2, &c, g);
}

extern "C" int dsp_aaa_statistics_setup3(const void *req) { return idsp::build_send(dsp_layout_aaa_statistics_setup3, req, 16); }
extern "C" int dsp_aaa_early_wb_gain(const void *req) { return idsp::build_send(dsp_layout_aaa_early_wb_gain, req, 36); }
