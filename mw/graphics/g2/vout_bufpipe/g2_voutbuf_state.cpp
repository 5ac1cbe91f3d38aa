// The VOUT pipe: one instance per display output drawing the output's OSD, its GUI commands, the
// flush that draws the dirty records and hands the drawn buffer to the output's switch task, the
// switch tasks that show it at the next frame interrupt and copy the changed rectangles into the
// other buffer, and the OSD bitmap dump.
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include <core/os.h>
#include <core/print.h>
#include <dispmw/d1.h>
#include <dsp/dsp.h>
#include <mqueue/mqueue.h>
#include <mwsys/syscmd.h>
#include <mwsys/syscmd_codes.h>
#include <peripheral/irq.h>
#include <storage/ff.h>

#include "g2/g2_draw.h"
#include "g2/g2_anim.h"
#include "g2/g2_gda.h"
#include "g2/g2_gui.h"
#include "g2/g2_pipe.h"
#include "g2/g2_render.h"
#include "g2/g2_res.h"
#include "../g2_pipe_slots.h"

namespace {

constexpr const char *VOUT_PATH = "mw/graphics/g2/vout_bufpipe/g2_voutbuf_state";
// Longest single wait on an instance's flag, so that a long time-out is split into steps and each
// expired step leaves a log line.
constexpr UW WAIT_STEP_MS = 5000;
constexpr UW MSG_SWITCH = 2, MSG_COPY = 3;
constexpr UW SWC_QUEUE = 128, SWC_STACK = 0x2000;
constexpr int OUTPUTS = 2;

struct vout_inst {
    UH used, inst, slot;
    ID flag;
    UB policy;
    UH output;
    UW rotation;
    UW osd_w, osd_h;
    UW fmt, fill;
    UB dbuf;
    UW geo[2];
    UW major, osd;
    const g2_cfg *cfg;
};

g2_slots<vout_inst> G_pipe;

// State of one output's switch task. A switch message fills rect, count, osd and inst, and the
// copy message that follows uses them, so they must stay unchanged between the two.
struct swc_ctl {
    UB running;
    ID task, queue, flag;
    UW count;
    // These point into G_rects and not into the message buffer, which flush releases long before
    // the copy runs.
    const g2_rect *rect[G2_SWC_RECTS];
    UW osd;
    UW inst;
    // Set by the task once a switch is requested and cleared by the interrupt handler, so one
    // switch leads to one copy message.
    UB pending;
    UB line;
    // Switches count switch messages, while copies count rectangles: one switch with three
    // rectangles adds 1 and 3.
    UW switches, copies;
};
swc_ctl G_swc[OUTPUTS];
UB G_swc_stack[OUTPUTS][SWC_STACK];
// Filled by flush and read later by the switch task through pointers. Flush waits for COPY_DONE
// before it draws, which keeps a new frame from overwriting rectangles still being copied.
g2_rect G_rects[OUTPUTS][G2_SWC_RECTS];
UW G_dump_no;

#define VOUT_ERR() g2_line_msg(__LINE__, VOUT_PATH)

void debug(const char *fmt, int inst)
{
    log_printf_module(10, 1, COLOR_NONE, fmt, inst);
}
// The flush's road, at the debug level (2): a booted camera flushes its screen every second.
void road(const char *fmt, int inst)
{
    log_printf_module(10, 2, COLOR_NONE, fmt, inst);
}

vout_inst *slot_of(UW p1) { return G_pipe.at(int(p1 & 0xfu)); }

// Word ids start at G2_CFG_ID_FIRST, which is subtracted to get the index. An instance without its
// own configuration reads the shared one.
UW cfg_word(const vout_inst &v, UW id) { return v.cfg ? v.cfg->w[id - G2_CFG_ID_FIRST] : g2_impl_cfg()->w[id - G2_CFG_ID_FIRST]; }

// ---- switch task ----

void swc_isr(void *arg)
{
    swc_ctl &c = G_swc[uintptr_t(arg) & 1u];
    if (!c.pending) return;
    c.pending = 0;
    mq_ipsnd_msg(c.queue, MSG_COPY, 0, 0);
}

void swc_task(VP_INT exinf)
{
    const int out = int(exinf) & 1;
    swc_ctl &c = G_swc[out];
    // The task is created at priority 60 and sets its own here; a lower number is more urgent, so
    // output 0 at 47 runs ahead of output 1 at 48.
    chg_pri(TSK_SELF, out == 1 ? 48 : 47);
    log_printf(out == 1 ? "[G2] switch fchan task ready, mbx_id = %d" : "[G2] switch dchan task ready, mbx_id = %d",
               int(c.queue));
    irq_config_type(c.line, IRQ_TYPE_RISING);
    irq_request(c.line, IRQ_FLAG_SHARED | IRQ_FLAG_MASK_RUN, swc_isr, reinterpret_cast<void *>(uintptr_t(out)));
    irq_enable(c.line, swc_isr);
    c.running = 1;
    for (;;) {
        UW id = 0, p1 = 0, p2 = 0;
        if (mq_rcv_msg(c.queue, &id, &p1, &p2) != 0) continue;
        if (id == MSG_SWITCH) {
            // The message holds p1 rectangle addresses, then the OSD handle, then the instance:
            // with 3 rectangles these are entries 0 to 2, 3 and 4. The two last words are found
            // with the unclamped p1 because that is where the sender put them.
            const UW n = p1 > G2_SWC_RECTS ? G2_SWC_RECTS : p1;
            const UW *list = reinterpret_cast<const UW *>(p2);
            for (UW i = 0; i < n; i++) c.rect[i] = reinterpret_cast<const g2_rect *>(list[i]);
            c.count = n;
            c.osd = list[p1];
            c.inst = list[p1 + 1];
            g2_gda_op_owner(c.osd, G2_GDA_SEL_SWITCH, nullptr, int(c.inst));
            c.switches++;
            // Set only after the switch has been requested, so an earlier interrupt cannot start
            // the copy while the old buffer is still on show.
            c.pending = 1;
            // Flush releases the message buffer after this flag, so everything needed from the
            // list must have been taken out by now.
            g2_set_flg(out, G2_FLG_SWC_DBUF_COMPLETE);
        } else if (id == MSG_COPY) {
            const UW per = g2_impl_cfg()->w[9];
            const UW tmo = g2_impl_cfg()->w[G2_CFG_TIMEOUT];
            // The interrupt that posted this message counts as the first, so a setting of 2 asks
            // for 1 more and a setting of 0 or 1 does not wait.
            if (per > 1) iav_wait_vout(out, int(per - 1), TMO(tmo));
            for (UW i = 0; i < c.count; i++) {
                g2_gda_update_rect_owner(c.osd, c.rect[i], int(c.inst));
                c.copies++;
            }
            // Lets the next flush draw, as both buffers now hold the same picture in the changed
            // rectangles.
            g2_set_flg(out, G2_FLG_SWC_DBUF_COPY_DONE);
        }
    }
}

// Calling this again once the task exists changes nothing, so each start command may call it. The
// queue, flag and interrupt line are set first, because the task runs as soon as it is created.
int swc_start(UW out)
{
    if (out >= OUTPUTS) return VOUT_ERR();
    swc_ctl &c = G_swc[out];
    if (c.task > 0) return 0;
    c = swc_ctl{};
    c.line = UB(out == 1 ? G2_SWC_LINE_FCHAN : G2_SWC_LINE_DCHAN);
    const ID q = mq_cre(SWC_QUEUE);
    // The flag begins with COPY_DONE set; otherwise the first flush would wait for a copy that
    // nobody had started.
    const T_CFLG cf = {TA_TFIFO | TA_WMUL, G2_FLG_SWC_DBUF_COPY_DONE};
    const ER_ID f = acre_flg(&cf);
    if (q <= 0 || f <= 0) return log_printf("G2 switch double buffer create task fail"), -1;
    c.queue = q;
    c.flag = ID(f);
    // The ids are registered before the task exists, since both the task and flush reach the flag
    // and queue by output number.
    g2_set_chan_ids(int(out), c.flag, c.queue);
    memset(G_swc_stack[out], 0, SWC_STACK);
    const T_CTSK ct = {TA_HLNG | TA_ACT, VP_INT(out), reinterpret_cast<FP>(swc_task), 60, SWC_STACK, G_swc_stack[out]};
    const ER_ID t = acre_tsk(&ct);
    if (t <= 0) return log_printf("G2 switch double buffer create task fail"), -1;
    c.task = ID(t);
    task_name_set(c.task, out == 1 ? "Graphics2 switch FCHAN vout task" : "Graphics2 switch DCHAN vout task");
    return 0;
}

// ---- object setters handed to the animator ----

int anim_pos(UW o, UW x, UW y) { return g2_pipe_change(o, 0, offsetof(g2_obj, x), G2_FW_HALVES, x, y); }
int anim_size(UW o, UW w, UW h) { return g2_pipe_change(o, 0, offsetof(g2_obj, w), G2_FW_HALVES, w, h); }
int anim_mode(UW o, UW a, UW b) { return g2_pipe_change(o, 0, offsetof(g2_obj, size_vals), G2_FW_WORDS, a, b); }
int anim_align(UW o, UW v) { return g2_pipe_change(o, 0, offsetof(g2_obj, attr), G2_FW_NIBBLE, v, 0); }
int anim_finish(int, UW o) { return g2_pipe_hide(o); }
// Returns -1 for an object that does not exist and leaves the caller's values untouched.
int anim_get(UW o, UW *x, UW *y, UW *w, UW *h)
{
    const g2_obj *p = g2_gui_obj(o);
    if (!p) return -1;
    *x = p->x, *y = p->y, *w = p->w, *h = p->h;
    return 0;
}
const g2_anim_cbs anim_cbs = {anim_pos, anim_size, anim_mode, anim_align, anim_finish, anim_get};

// ---- flush ----

void reset_record(g2_dirty &d)
{
    g2_gui_dirty_reset(&d);
}

// Mode 0 draws and shows, mode 1 stops the switching and leaves the canvas to be drawn again, and
// mode 2 shows the whole buffer even if no record was drawn.
int flush(vout_inst &v, UW mode)
{
    UW n = 0, max = 0;
    g2_dirty *d = g2_gui_dirty(&n, &max);
    g2_gda_area osd{};
    if (!d || g2_gda_info(v.osd, &osd) != 0) return VOUT_ERR();
    const bool switching = cfg_word(v, G2_CFG_ID_SWITCHING) != 0;
    const UW tmo = cfg_word(v, G2_CFG_ID_TIMEOUT);
    const int route = g2_render_route(v.policy, v.rotation, v.osd);
    g2_anim_step(v.inst, &anim_cbs);
    // The animation step changes objects through the callbacks, so the list and count are read
    // again afterwards.
    d = g2_gui_dirty(&n, &max);
    bool drawn = false;
    for (UW i = n; i-- > 0;) {
        if (!g2_render_needs_drawing(i, v.output)) continue;
        // Waits once, just before the first record that is really drawn. A flush with nothing to
        // draw therefore never blocks here, and drawing does not begin while the previous copy is
        // still running.
        if (!drawn && switching) g2_wait_flg(int(v.output), G2_FLG_SWC_DBUF_COPY_DONE, tmo, 1);
        // On this route the record is drawn into the major area and then moved to the OSD with the
        // rotation; otherwise it is drawn straight into the OSD.
        if (route == G2_ROUTE_MAJOR) {
            road("VOUT_IMPL_ERR [inst_id %d] from TABLE to MAJOR", v.inst);
            g2_render_record(v.major, i);
            road("VOUT_IMPL_ERR [inst_id %d] from MAJOR to VOUT", v.inst);
            g2_render_major_to_osd(v.major, v.osd, v.output, v.rotation, i);
        } else {
            road("VOUT_IMPL_ERR [inst_id %d] from TABLE to VOUT", v.inst);
            g2_render_record(v.osd, i);
        }
        drawn = true;
        reset_record(d[i]);
    }
    const UW bytes = osd.bpp / 8 ? osd.bpp / 8 : 1;
    // Rectangles count bytes across: an OSD of 720 pixels at 16 bits has a right edge of 1439.
    const g2_rect whole = {0, 0, UH(osd.width * bytes - 1), UH(osd.rows - 1)};
    if (mode == 1) {
        for (UW i = 0; i < max; i++) d[i].drawn = {};
        UW cw = 0, ch = 0;
        g2_gui_canvas_size(&cw, &ch);
        if (!n) g2_gui_set_dirty_count(1);
        // Record 0 is left pending over the whole canvas, for 720 by 480 as {0, 0, 719, 479}, so
        // the next flush draws everything. The OSD size stands in when the canvas size is zero.
        d[0].pending = {0, 0, UH((cw ? cw : osd.width) - 1), UH((ch ? ch : osd.rows) - 1)};
        d[0].merged = d[0].merged ? d[0].merged : 1;
        d[0].layer = 0;
        d[0].pos = 0;
        // No copy follows a stopped flush, so the flag is set by hand for the next flush to find.
        g2_set_flg(int(v.output), G2_FLG_SWC_DBUF_COPY_DONE);
        debug("VOUT_IMPL_ERR [inst_id %d] stop switch buff", v.inst);
        return 0;
    }
    if (mode == 2) {
        for (UW i = 0; i < max; i++) d[i].drawn = {};
        // One rectangle over the whole buffer replaces those of the records, so the copy brings
        // the two buffers fully into line. The count is raised to 1 if needed, or the loop below
        // would miss it.
        d[0].drawn = whole;
        drawn = true;
        if (!n) n = 1;
        debug("VOUT_IMPL_ERR [inst_id %d] resume switch buff", v.inst);
    }
    UW count = 0;
    for (UW i = n; i-- > 0;) {
        g2_rect r = d[i].drawn;
        d[i].drawn = {};
        // A rectangle of four zeros means that nothing was drawn for the record. What remains is
        // clipped to the OSD, so the copy cannot run past the buffer.
        if (!drawn || (!r.x0 && !r.y0 && !r.x1 && !r.y1) || !g2_rect_overlap(&r, &whole)) continue;
        g2_rect_intersect(&r, &whole);
        if (g2_rect_width(&r) <= 1 || count >= G2_SWC_RECTS) continue;
        G_rects[v.output][count++] = r;
    }
    // The records have been used up. This comes before the message buffer is requested, because
    // the failure path there marks the canvas again and that mark must survive.
    g2_gui_set_dirty_count(0);
    if (!drawn) return 0;
    if (!switching) {
        // no switch task: the drawn buffer is shown at once and copied back here
        g2_gda_switch(v.osd);
        for (UW i = 0; i < count; i++) g2_gda_update_rect(v.osd, &G_rects[v.output][i]);
        return 0;
    }
    if (!count) {
        // Without rectangles no message is sent and so no copy will set the flag; it is set here
        // for the next flush.
        g2_set_flg(int(v.output), G2_FLG_SWC_DBUF_COPY_DONE);
        return 0;
    }
    void *buf = nullptr;
    if (g2_msg_buf_get(count + 2, &buf) != 0 || !buf) {
        // Nothing is switched: the buffer drawn stays the one drawn next, and the canvas is
        // marked again so that the next flush draws and shows what this one could not.
        g2_set_flg(int(v.output), G2_FLG_SWC_DBUF_COPY_DONE);
        g2_gui_mark_all();
        return VOUT_ERR();
    }
    UW *list = static_cast<UW *>(buf);
    // Only addresses are sent, so the rectangles in G_rects must stay as they are until the copy
    // is done.
    for (UW i = 0; i < count; i++) list[i] = UW(reinterpret_cast<uintptr_t>(&G_rects[v.output][i]));
    list[count] = v.osd;
    list[count + 1] = v.inst;
    if (g2_snd_msg(int(v.output), MSG_SWITCH, count, UW(reinterpret_cast<uintptr_t>(buf))) != 0) {
        // The task did not get the message, so the buffer still belongs to this function and is
        // released here.
        g2_msg_buf_rel(buf);
        g2_set_flg(int(v.output), G2_FLG_SWC_DBUF_COPY_DONE);
        return VOUT_ERR();
    }
    // The task reads the list out of buf, so the buffer is released only after this wait.
    g2_wait_flg(int(v.output), G2_FLG_SWC_DBUF_COMPLETE, tmo, 1);
    g2_msg_buf_rel(buf);
    return 0;
}

// ---- OSD dump ----

void put16(UB *p, UW v) { p[0] = UB(v), p[1] = UB(v >> 8); }
void put32(UB *p, UW v) { put16(p, v), put16(p + 2, v >> 16); }

int dump(vout_inst &v)
{
    g2_gda_area a{};
    g2_canvas cv{};
    // Takes the buffer on show, which with double buffering is the one that is not drawn next.
    if (g2_gda_info(v.osd, &a) != 0 || g2_gda_canvas(v.osd, a.dbuf ? int(1 - a.cur) : 0, &cv) != 0) return VOUT_ERR();
    const bool pal = a.bpp == 8, rgb16 = a.fmt == 5 || a.fmt == 6;
    if (!pal && !rgb16) return VOUT_ERR();
    const int drive = VQP_system_cmd(MW_SYS_ACTIVE_SLOT_GET, 0, 0);
    char name[32];
    // Drive 0 gives A, and a failed query falls back to 3, which is D. The file number starts over
    // after 9999.
    snprintf(name, sizeof name, "%c:\\OSD_%04u.bmp", 'A' + (drive < 0 ? 3 : drive), unsigned(G_dump_no++ % 10000));
    // BMP lines are padded to a multiple of four bytes: 721 pixels take 724 bytes with a palette,
    // and 2164 instead of 2163 at 24 bits.
    const UW row = pal ? (a.width + 3) & ~3u : (a.width * 3 + 3) & ~3u;
    // The pixels follow the 54 header bytes and, with a palette, its 256 entries of four bytes: 54
    // + 1024 = 1078.
    const UW off = pal ? 1078 : 54;
    UB hdr[54] = {'B', 'M'};
    put32(hdr + 2, off + row * a.rows);
    put32(hdr + 10, off);
    put32(hdr + 14, 40);
    put32(hdr + 18, a.width);
    put32(hdr + 22, a.rows);
    put16(hdr + 26, 1);
    put16(hdr + 28, pal ? 8 : 24);
    put32(hdr + 34, row * a.rows);
    put32(hdr + 46, pal ? 256 : 0);
    ff_file *f = ff_fopen(name, "w");
    if (!f) {
        log_printf("[G2] cannot write %s", name);
        return VOUT_ERR();
    }
    bool ok = ff_fwrite(hdr, 1, sizeof hdr, f) == sizeof hdr;
    if (pal) {
        d1_osd rec{};
        VQP_display_cmd(D1_CMD_OSD_RECORD, v.output, UW(reinterpret_cast<uintptr_t>(&rec)));
        const UB *rgb = reinterpret_cast<const UB *>(uintptr_t(rec.clut_rgb));
        UB q[1024];
        for (int i = 0; i < 256; i++) {
            // BMP stores blue, green, red and a zero byte, so the table's red, green, blue order
            // is reversed. Without a table, a grey ramp is written.
            q[4 * i + 0] = rgb ? rgb[3 * i + 2] : UB(i);
            q[4 * i + 1] = rgb ? rgb[3 * i + 1] : UB(i);
            q[4 * i + 2] = rgb ? rgb[3 * i + 0] : UB(i);
            q[4 * i + 3] = 0;
        }
        ok = ok && ff_fwrite(q, 1, sizeof q, f) == sizeof q;
    }
    static UB line[4 * 4096];
    // A positive height in the header means the bottom line comes first, so the rows are written
    // from last to first.
    for (UW y = a.rows; ok && y-- > 0;) {
        memset(line, 0, row);
        const UB *s = cv.rows[y];
        for (UW x = 0; x < a.width && x < 4096; x++) {
            if (pal) {
                line[x] = s[x];
                continue;
            }
            const UW p = UW(s[2 * x]) | UW(s[2 * x + 1]) << 8;   // 4-4-4-4: alpha, red, green, blue
            // Multiplying by 17 spreads four bits over the full byte: 15 becomes 255 and 8 becomes
            // 136. The alpha bits are dropped.
            line[3 * x + 0] = UB((p & 0xf) * 17);
            line[3 * x + 1] = UB(((p >> 4) & 0xf) * 17);
            line[3 * x + 2] = UB(((p >> 8) & 0xf) * 17);
        }
        ok = ff_fwrite(line, 1, row, f) == row;
    }
    ff_fclose(f);
    if (!ok) return VOUT_ERR();
    log_printf("[G2] OSD written to %s", name);
    return 0;
}

// ---- commands ----

int start(vout_inst &v)
{
    UW cw = 0, ch = 0;
    g2_gui_canvas_size(&cw, &ch);
    if (!cw || !ch) return VOUT_ERR();
    if ((v.policy & 1u) && v.major == G2_GDA_NONE && g2_gda_create_major(cw, ch, v.fmt, v.fill, v.output, &v.major) != 0)
        return -1;
    UW ow = cw, oh = ch;
    // A configured OSD size counts only when both values are nonzero; otherwise the OSD is as
    // large as the canvas.
    if (v.osd_w && v.osd_h) ow = v.osd_w, oh = v.osd_h;
    if (v.osd == G2_GDA_NONE && g2_gda_create_osd(ow, oh, v.fmt, v.fill, v.dbuf, v.output, &v.osd) != 0) return -1;
    g2_gda_op(v.osd, G2_GDA_OP_DISPLAY, nullptr);
    const int first = g2_pipe_first_valid_canvas();
    if (first < 0) VOUT_ERR();
    else g2_pipe_select_canvas(UW(first));
    if (cfg_word(v, G2_CFG_ID_SWITCHING)) swc_start(v.output);
    g2_gui_mark_all();
    return 0;
}

// Finds the whole divisors that bring w and h within limits based on a and b. For 1920 by 1080
// with a = 960 and b = 540, the width limit is 1024 and both divisors are 2.
void scale_rule(UW w, UW h, UW a, UW b, UW *fw, UW *fh)
{
    // The width limit is rounded up to a multiple of 32 from 1024 on, so 1100 gives 1120; smaller
    // nonzero values give 1024.
    const UW lim = a >= 1024 ? (a + 31) / 32 * 32 : (a + 1023) / 1024 * 1024;
    UW i = 1;
    while (w / i > lim) i++;
    UW j = 1;
    while (b && h / j > b) j++;
    // A height divisor above 1 is made even: with h = 1080 and b = 400 the search stops at 3,
    // which becomes 4 and gives 270 lines.
    if (j > 1) j += j % 2;
    *fw = i, *fh = j;
}

int layout(vout_inst &v, UW c)
{
    if (!g2_gui_canvas_count()) return 0;
    // The canvas is selected first, because the size read next is that of the selected canvas.
    const int r = g2_pipe_select_canvas(c);
    UW cw = 0, ch = 0;
    g2_gui_canvas_size(&cw, &ch);
    d1_win win{};
    const d1_win_lookup q = {D1_WIN_OSD, &win};
    VQP_display_cmd(D1_CMD_WIN_LOOKUP, v.output, UW(reinterpret_cast<uintptr_t>(&q)));
    // The window starts out as zeros, so a lookup that fills in nothing leads to the canvas size.
    const UW ww = win.w > 0 ? UW(win.w) : cw, wh = win.h > 0 ? UW(win.h) : ch;
    UW ow, oh;
    // A canvas as wide as the window and a whole multiple of its height keeps its full height:
    // 1920 by 2160 in a 1920 by 1080 window gives an OSD of 2160 lines.
    if (wh && ch % wh == 0 && ch / wh > 1 && cw == ww) {
        ow = ww, oh = ch;
    } else if (v.policy == 1) {
        // The configured size is used only if its area is smaller than the window's, as 960 by 540
        // is against 1920 by 1080.
        const bool expl = v.osd_w && v.osd_h && v.osd_w * v.osd_h < ww * wh;
        ow = expl ? v.osd_w : ww, oh = expl ? v.osd_h : wh;
    } else if (v.policy == 2) {
        ow = cw, oh = ch;
    } else {
        UW fw = 1, fh = 1;
        scale_rule(ww, wh, v.osd_w, v.osd_h, &fw, &fh);
        ow = ww / fw, oh = wh / fh;
    }
    g2_gda_resize_osd(v.osd, ow, oh, v.fmt, v.dbuf, v.output);
    g2_gda_op(v.osd, G2_GDA_OP_DISPLAY, nullptr);
    if (v.policy & 1u) g2_gda_resize_major(v.major, cw, ch, v.fmt);
    g2_gui_mark_all();
    return r;
}

int exec(UW cmd, UW p1, UW p2)
{
    vout_inst *vp = slot_of(p1);
    if (!vp) return VOUT_ERR();
    vout_inst &v = *vp;
    const UW code = cmd & ~G2_CMD_IGNORED_BITS;
    const UW *w = reinterpret_cast<const UW *>(p2);
    switch (code) {
    // Masking to one bit keeps the output within the two entries of the per-output arrays. Binding
    // also resets the policy to 1, so another policy has to be set afterwards.
    case G2_GUI_BIND_OUTPUT: v.output = UH(p2 & 1u); v.policy = 1; return 0;
    case G2_GUI_DBUF: v.dbuf = UB(p2); return 0;
    case G2_GUI_OSD_POLICY: v.policy = UB(p2); return 0;
    case G2_GUI_PIXEL_FMT:
    case G2_GUI_FILL: {
        if (!w) return VOUT_ERR();
        v.geo[0] = w[0], v.geo[1] = w[1];
        const UW val = w[2] ? *reinterpret_cast<const UW *>(w[2]) : 0;
        if (code == G2_GUI_PIXEL_FMT) v.fmt = val;
        else v.fill = val;
        const UW areas[2] = {v.osd, v.major};
        // Areas not created yet are skipped; they receive the stored value when start creates
        // them.
        for (UW h : areas) {
            if (h == G2_GDA_NONE) continue;
            if (code == G2_GUI_PIXEL_FMT) g2_gda_set_fmt(h, val);
            else g2_gda_set_fill(h, val);
        }
        return 0;
    }
    case G2_GUI_OSD_SIZE:
        if (!w) return VOUT_ERR();
        // Only stored here; the size takes effect at the next start or canvas command.
        v.osd_w = w[0], v.osd_h = w[1];
        return 0;
    case G2_GUI_START: return start(v);
    case G2_GUI_LAYER_HIDE:
    case G2_GUI_LAYER_SHOW:
    case G2_GUI_LAYER_EMPTY: {
        g2_gui_limits lim{};
        // A layer number out of range is ignored and reported as success.
        if (g2_gui_limits_get(&lim) != 0 || p2 >= lim.layers) return 0;
        if (code == G2_GUI_LAYER_HIDE && g2_gui_layer_visible(p2) == 1) g2_gui_layer_set_visible(p2, 0);
        else if (code == G2_GUI_LAYER_SHOW && g2_gui_layer_visible(p2) == 0) g2_gui_layer_set_visible(p2, 1);
        else if (code == G2_GUI_LAYER_EMPTY) g2_gui_layer_empty(p2);
        g2_gui_mark_all();
        return 0;
    }
    case G2_GUI_CANVAS: return layout(v, p2);
    case G2_GUI_FLUSH: return flush(v, (p1 & G2_P1_MODE_MASK) >> 4);
    case G2_GUI_DUMP: return dump(v);
    case G2_GUI_OSD_EVENT6: return g2_gda_op(v.osd, G2_GDA_OP_DISPLAY, nullptr);
    case G2_GUI_3D_NOTICE: {
        // A notice for another output is not an error, it simply does not concern this instance.
        if (!w || w[0] != v.output) return 0;
        const g2_obj *h = g2_gui_canvas_header();
        // The pixel format is in bits 12 to 15 of the header's attributes, so 0x5000 selects
        // format 5.
        if (h) g2_gda_set_fmt(v.osd, (h->attr >> 12) & 0xfu);
        g2_gda_set_3d(v.osd, w[1]);
        g2_gda_set_bufs(v.osd, cfg_word(v, v.output == 1 ? G2_CFG_ID_BUFS_FCHAN : G2_CFG_ID_BUFS_OTHER));
        g2_gui_mark_all();
        return 0;
    }
    default: {
        const int r = g2_pipe_common(cmd, p1, p2, &v.rotation);
        if (r != -2) return r;
        return VOUT_ERR();
    }
    }
}

// Double buffering is on unless a command changes it, and both handles start as G2_GDA_NONE so
// that start creates the areas.
void vout_defaults(vout_inst &v)
{
    v.dbuf = 1;
    v.geo[0] = v.geo[1] = 1;
    v.major = v.osd = G2_GDA_NONE;
}
int init() { return G_pipe.init(G2_PIPE_SLOTS, VOUT_PATH); }
int create(int inst, const g2_cfg *cfg) { return G_pipe.take(inst, cfg, vout_defaults, VOUT_PATH); }
int release(int h) { return G_pipe.release(h); }
void clear(int h, UW pattern) { G_pipe.clear(h, pattern); }
void signal(int h, UW pattern) { G_pipe.signal(h, pattern); }

int wait(int h, UW pattern, UW timeout)
{
    if (!G_pipe.at(h)) return -1;
    const ID f = G_pipe.inst[h].flag;
    UW waited = 0;
    for (;;) {
        FLGPTN got = 0;
        // A time-out of 12000 is spent in steps of 5000, 5000 and 2000. A time-out of 0 tests the
        // flag once and then gives up.
        const UW step = timeout - waited < WAIT_STEP_MS ? timeout - waited : WAIT_STEP_MS;
        const ER e = twai_flg(f, pattern, TWF_ANDW, &got, TMO(step));
        if (e == E_OK) {
            // clr_flg keeps the bits set in its argument, so the inverted pattern clears just the
            // bits waited for.
            clr_flg(f, ~pattern);
            return 0;
        }
        if (e != E_TMOUT) {
            log_printf_module(10, 1, COLOR_RED, "VOUT_IMPL_ERR vout wait_flag: wait flgptn 0x%x failed ErrorCode %d",
                              unsigned(pattern), int(e));
            return -1;
        }
        waited += step;
        // the three words: the instance's slot, the output, the flag's pattern at the time-out
        FLGPTN now = 0;
        T_RFLG rf{};
        if (ref_flg(f, &rf) == E_OK) now = rf.flgptn;
        log_printf_module(10, 1, COLOR_RED, "%s cmd:0x%x p1:0x%x p2:0x%x flgptn:0x%x l:%d m:%d 0x%x",
                          "g2_voutbuf_wait_flag", unsigned(G_g2_last_sync.cmd), unsigned(G_g2_last_sync.p1),
                          unsigned(G_g2_last_sync.p2), unsigned(pattern), h, int(G_pipe.inst[h].output), unsigned(now));
        if (waited >= timeout) return -1;
    }
}

}  // namespace

extern "C" const g2_pipe_desc g2_voutbuf_pipe = {
    .init = init, .create = create, .release = release, .clear = clear,
    .unused4 = nullptr, .unused5 = nullptr, .exec = exec, .wait = wait, .signal = signal,
};

// A valid slot is copied out even when it is not in use, but the result is then -1; with a bad
// slot or a null out nothing is written.
extern "C" int g2_voutbuf_view(int slot, g2_vout_view *out)
{
    if (!out || !G_pipe.inst || slot < 0 || slot >= G_pipe.cap) return -1;
    const vout_inst &v = G_pipe.inst[slot];
    const swc_ctl &c = G_swc[v.output & 1u];
    *out = {v.used, v.inst, v.output, v.policy, v.rotation, v.major, v.osd, c.switches, c.copies};
    return v.used ? 0 : -1;
}

// Returns the first used slot bound to the output, or -1 if there is none or the pool is not set
// up yet.
extern "C" int g2_voutbuf_slot_of_output(UW output)
{
    for (int s = 0; G_pipe.inst && s < G_pipe.cap; s++)
        if (G_pipe.inst[s].used && G_pipe.inst[s].output == output) return s;
    return -1;
}
