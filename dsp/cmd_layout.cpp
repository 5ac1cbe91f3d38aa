// The common part of every command builder and DSP_LOG printer, driven by the command's layout
// description: fields are read and written through their offset, width and bit range, so the
// builder, the printer and the layout tests cannot disagree about where a field lies.
#include <string.h>

#include <core/print.h>

#include "dsp/cmdq.h"
#include "dsp/dsp_cmd.h"
#include "dsp/idsp_batch.h"

void dsp_cmd_build(const dsp_cmd_layout &l, const void *req, UW word0, dsp_cmd *c)
{
    // (the bytes past the body cleared: the body's own are copied over)
    const unsigned body = req ? l.body : 0;
    if (body) memcpy(c->b + 4, req, body);
    if (4 + body < sizeof c->b) memset(c->b + 4 + body, 0, sizeof c->b - 4 - body);
    dsp_wr32(c->b, word0);
    const unsigned end = l.addr_end < l.nfields ? l.addr_end : l.nfields;
    for (unsigned i = l.addr_first; i < end; i++) {
        const dsp_field &f = l.fields[i];
        if (f.flags & DSP_F_ADDR) dsp_field_put(c->b, f, dsp_addr(dsp_field_get(c->b, f)));
    }
}

int dsp_cmd_traced(const dsp_cmd_layout &l)
{
    const dsp_cmd_globals *g = dsp_cmd_globals_get();
    const UW all = l.idsp_log ? g->idsp_cmd_log_all : g->dsp_cmd_log_all;
    return all || dsp_cmd_log_flag(l.row) != 0;
}

int dsp_cmd_post(const dsp_cmd_layout &l, const dsp_cmd *c, int mode_switch)
{
    // (The batch road needs the request's batch address: dsp_cmd_send_batch.)
    return l.road == dsp_road::def_group && dsp_def_cfg_get() ? dsp_post_def_cmd(c) : dsp_post_cmd(0, c, mode_switch);
}

namespace {

int trace_posted(const dsp_cmd_layout &l, const dsp_cmd *c, int rv)
{
    // A command that did not get anywhere is not traced.
    if (rv >= 0 && dsp_cmd_traced(l)) dsp_cmd_print(l, c);
    return rv;
}

}  // namespace

int dsp_cmd_send(const dsp_cmd_layout &l, const dsp_cmd *c, int mode_switch)
{
    return trace_posted(l, c, dsp_cmd_post(l, c, mode_switch));
}

int dsp_cmd_send_batch(const dsp_cmd_layout &l, const dsp_cmd *c, UW batch_addr)
{
    return trace_posted(l, c, dsp_post_idsp_batch_cmd(batch_addr, c));
}

int dsp_cmd_build_send(const dsp_cmd_layout &l, const void *req, UW word0)
{
    dsp_cmd c;
    dsp_cmd_build(l, req, word0, &c);
    return dsp_cmd_send(l, &c);
}

int dsp_cmd_build_send_stream(const dsp_cmd_layout &l, const void *req)
{
    const UB *r = static_cast<const UB *>(req);
    return dsp_cmd_build_send(l, req, dsp_cmd_word(l.code, r[l.body], r[l.body + 1]));
}

void dsp_cmd_print(const dsp_cmd_layout &l, const dsp_cmd *c)
{
    // A title with "%s" takes the default-configuration prefix, whatever the road; some
    // printers have no title line at all.
    if (l.title && strstr(l.title, "%s"))
        log_printf(l.title, dsp_def_cfg_get() ? "[default_cmd]:" : "#");
    else if (l.title)
        log_printf("%s", l.title);
    if (l.extra) l.extra();
    log_printf("DSP_LOG: cmd_code \t\t= 0x%X", unsigned(dsp_rd32(c->b)));
    dsp_cmd_print_fields(l, c);
}

void dsp_cmd_print_fields(const dsp_cmd_layout &l, const dsp_cmd *c)
{
    for (unsigned i = 0; i < l.nfields; i++) {
        const dsp_field &f = l.fields[i];
        const UW v = dsp_field_get(c->b, f);
        switch (f.flags & 0x0f) {
        case DSP_F_DEC: log_printf("DSP_LOG: %s \t\t= %d", f.name, int(v)); break;
        case DSP_F_SDEC: {
            const unsigned bits = unsigned(f.hi - f.lo) + 1;
            const UW sign = bits >= 32 ? 0 : UW(1) << (bits - 1);
            log_printf("DSP_LOG: %s \t\t= %d", f.name, sign ? int((v ^ sign) - sign) : int(v));
            break;
        }
        case DSP_F_Q16INT: log_printf("DSP_LOG: %s \t\t= %d  (%d)", f.name, int(v), int(v) >> 16); break;
        case DSP_F_Q16F: log_printf("DSP_LOG: %s \t\t= %d  (%f)", f.name, int(v), double(int(v)) / 65536.0); break;
        case DSP_F_HEXDEC: log_printf("DSP_LOG: %s \t\t= 0x%X, %d", f.name, unsigned(v), int(v)); break;
        default: log_printf("DSP_LOG: %s \t\t= 0x%X", f.name, unsigned(v)); break;
        }
    }
}
