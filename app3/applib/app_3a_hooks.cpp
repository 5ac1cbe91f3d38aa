// The 3A and still-pipeline hooks of the application, and their registration.
#include <string.h>

#include <core/print.h>
#include <mwsys/registry.h>

#include "aaa/lens.h"
#include "app3/app_lens.h"
#include "app3/app_3a_hooks.h"
#include "app3/app_dzoom.h"
#include "app3/app_image.h"
#include "app3/standins.h"

namespace {

UW addr(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }
int img(UW cmd, UW p1 = 0, UW p2 = 0) { return VQP_img_algo_cmd(cmd, p1, p2); }
int img_p(UW cmd, const void *p1, UW p2 = 0) { return VQP_img_algo_cmd(cmd, addr(p1), p2); }

struct hooks_state {
    UB pass;            // the video adjustment pass to run next
    UB remembered;      // the processing mode of the last exposure-list preparation
};
hooks_state hs;

// The adjustment parameters as the manager answers them (0xc5001f07, 0xc5001e08, 0xc5001e09).
struct adj_params {
    UB mode[2];
    UH size[3];
    UB rest[APP_IMG_REC_SIZE - 10];
    UH tail;
};
static_assert(sizeof(adj_params) == APP_IMG_REC_SIZE, "the adjustment parameters record");

// The record sent with 0xc500106f.
struct adj_record {
    UB enable;
    UB mode[2];
    UB spare;
    UH size[3];
    UB stats[12];
    UH tail;
    UW stat_words[2];
};

// The processing selection of 0xc5001f06: the mode byte and three pointers into a block.
struct proc_selection {
    UB mode;
    UB spare[3];
    UW ptr[3];
};

// Which statistics frame the adjustment step works on: the first 12 bytes and two words after.
struct stats_view {
    UB head[12];
    UW words[2];
};

void adjust_prestep(UW pass)
{
    UW flag = 0;
    img_p(IMG_CMD_STILL_FLAG, &flag);
    app_pipe_state ps{};
    img_p(IMG_CMD_PIPE_STATE, &ps);
    UB exp[APP_IMG_REC_SIZE] = {}, extra[APP_IMG_REC_SIZE] = {};
    if (pass == 0) {
        img_p(IMG_CMD_EXPOSURE, exp);
        img_p(IMG_CMD_EXP_EXTRA, extra);
    } else {
        img_p(IMG_CMD_EXPOSURE_B, exp);
        img_p(IMG_CMD_EXP_EXTRA_B, extra);
    }
    UW ae_a = 0, ae_b = 0, zoom = 0;
    img_p(IMG_CMD_AE_VALUE_A, &ae_a);
    img_p(IMG_CMD_AE_VALUE_B, &ae_b);
    img_p(IMG_CMD_ZOOM_FACTOR, &zoom);
    proc_selection sel{};
    UW block = 0;
    if (ps.mode == 8 || ps.mode == 1 || ps.mode == 6 || flag == 1) {
        img(IMG_CMD_PROC_SELECT, 1);
        img_p(IMG_CMD_ADJ_STILL_BLOCK, &block);
        const bool m8 = ps.mode == 8;
        sel.mode = m8 ? 8 : 1;
        sel.ptr[0] = block ? block + (m8 ? 1210u : 8u) : 0;
        sel.ptr[1] = block ? block + 2412u : 0;
        sel.ptr[2] = block ? block + 4864u : 0;
    } else {
        img(IMG_CMD_PROC_SELECT, 0);
        img_p(IMG_CMD_ADJ_VIDEO_BLOCK, &block);
        sel.mode = 2;
        sel.ptr[0] = block ? block + 8u : 0;
        sel.ptr[1] = block ? block + 1210u : 0;
        sel.ptr[2] = block ? block + 3662u : 0;
    }
    img_p(IMG_CMD_SELECTION, &sel);
}

void send_adjustment(const adj_params &p, const void *stats)
{
    adj_record r{};
    r.enable = 1;
    memcpy(r.mode, p.mode, sizeof r.mode);
    memcpy(r.size, p.size, sizeof r.size);
    if (stats) {
        const stats_view *s = static_cast<const stats_view *>(stats);
        memcpy(r.stats, s->head, sizeof r.stats);
        memcpy(r.stat_words, s->words, sizeof r.stat_words);
    }
    r.tail = p.tail;
    img_p(IMG_CMD_ADJ_SEND, &r);
}

UB pass_count()
{
    UB rec[APP_IMG_REC_SIZE] = {};
    img_p(IMG_CMD_ADJ_GET, rec);
    return rec[1];
}

// The video adjustment: pass 0, then pass 1 when the manager runs more than one.
void adjustment_step(const void *stats)
{
    for (UW pass = 0; pass < 2; pass++) {
        adjust_prestep(pass);
        adj_params p{};
        img_p(IMG_CMD_ADJ_PARAMS, &p);
        hs.pass = 0;
        send_adjustment(p, stats);
        if (pass_count() <= 1)
            break;
    }
}

// The still adjustment: the pass the counter names, then the counter advances.
void still_adjustment_step()
{
    adjust_prestep(hs.pass);
    adj_params p{};
    const UW cmds[] = {IMG_CMD_ADJ_PARAMS, IMG_CMD_ADJ_STILL_B, IMG_CMD_ADJ_STILL_C};
    img_p(cmds[hs.pass < 3 ? hs.pass : 0], &p);
    send_adjustment(p, nullptr);
    const UB n = pass_count();
    hs.pass = n ? static_cast<UB>((hs.pass + 1u) % n) : 0;
}

void copy_first(app_exp_entry *list)
{
    for (int i = 1; i < APP_EXP_ENTRIES; i++) list[i] = list[0];
}

}  // namespace

extern "C" int app_3a_frame_step(UW which, const void *stats)
{
    UB en[APP_IMG_REC_SIZE] = {};
    img_p(IMG_CMD_3A_GET, en);
    const bool all = which == 0;
    if ((all || which == 1) && en[APP_3A_AE])
        img(IMG_CMD_3A_STEP, 1);
    if ((all || which == 2) && en[APP_3A_AWB])
        img(IMG_CMD_3A_STEP, 2);
    if ((all || which == 4) && en[APP_3A_ADJ])
        adjustment_step(stats);
    if (all || which == 3)
        img(IMG_CMD_3A_STEP, 3);
    return 0;
}

extern "C" int app_3a_prepare_capture(UW adj_flag)
{
    UW capture_mode = 0;
    img_p(IMG_CMD_CAPTURE_MODE, &capture_mode);
    img(IMG_CMD_STILL_AE_START, 0);
    app_exp_entry list[APP_EXP_ENTRIES] = {};
    img_p(IMG_CMD_EXPOSURE, list, 1);
    struct {
        UW word;
        app_exp_entry first;
        UB extra[12];
        UH zoom_pos;
        UB last;
        UB spare;
    } sel{};
    sel.first = list[0];
    if (adj_flag == 1) {
        img(IMG_CMD_EXP_EXTRA, addr(sel.extra), 1);
        dzoom_status dz{};
        app_dzoom_status(&dz);
        lens_zoom_status lens{};
        app_lens_get_zoom_status(&lens);
        sel.zoom_pos = static_cast<UH>(dz.curr_step + static_cast<H>(lens.point));
        img_p(IMG_CMD_EXP_SELECT, list, addr(&sel));
    } else {
        const int m = img(IMG_CMD_PROC_MODE);
        list[0].field[APP_EXP_MODE] = static_cast<UH>(m == -1 ? 2 : m);
    }
    for (int i = 1; i < APP_EXP_ENTRIES; i++) list[i].field[APP_EXP_MODE] = list[0].field[APP_EXP_MODE];
    img_p(IMG_CMD_EXP_LIST_SET, list, 1);
    img_p(IMG_CMD_SELECTION, &sel, 1);
    return 0;
}

extern "C" int app_3a_still_ctrl(UW *ready, UW *done)
{
    app_pipe_state ps{};
    img_p(IMG_CMD_PIPE_STATE, &ps);
    if (ps.mode == 1)
        return 0;
    app_conv_flags f{};
    img_p(IMG_CMD_CONV_GET, &f);
    UB en[APP_IMG_REC_SIZE] = {};
    img_p(IMG_CMD_3A_GET, en);
    const bool sub168 = ps.sub == 1 || ps.sub == 6;
    if (ps.mode == 2 && sub168)
        img(IMG_CMD_STILL_AE_START);
    if (en[APP_3A_ADJ])
        still_adjustment_step();
    const struct {
        UB enable;
        UW cmd;
        int index;
        bool skip_mode6;
    } steps[] = {{en[APP_3A_AE], IMG_CMD_AE_CONVERGE, 0, true},
                 {en[APP_3A_AWB], IMG_CMD_AWB_CONVERGE, 1, true},
                 {en[APP_3A_AF], IMG_CMD_AF_CONVERGE, 2, false}};
    for (const auto &s : steps) {
        if (s.enable && !(s.skip_mode6 && ps.mode == 6))
            img_p(s.cmd, &f);
        else
            f.set[0][s.index] = f.set[1][s.index] = 0;
    }
    auto set_both = [&f](UB v, int n) {
        for (int i = 0; i < n; i++) f.set[0][i] = f.set[1][i] = v;
    };
    if ((ps.mode == 2 || ps.mode == 8) && (sub168 || ps.sub == 8)) {
        if (f.set[0][0] == 0 && f.set[0][1] == 0) {
            app_3a_prepare_capture(en[APP_3A_ADJ]);
            if (ps.mode == 8 && ps.sub == 8) {
                set_both(2, 2);
                if (done) *done = 1;
                if (ready) *ready = 1;
            } else if (ready) {
                *ready = 2;
            }
            log_printf_notime_nonl("---- G_pipe_still_ctrl : AE & AWB OK----\n");
        }
    } else if (ps.mode == 6) {
        if (f.set[0][0] == 0 && f.set[0][1] == 0 && f.set[0][2] == 0) {
            set_both(2, 3);
            if (done) *done = 1;
            if (ready) *ready = 1;
            log_printf_notime_nonl("---- G_pipe_still_ctrl : OK----\n");
        }
    } else if (ps.mode != ps.sub && ready) {
        *ready = 1;
    }
    img_p(IMG_CMD_CONV_SET, &f);
    return 0;
}

extern "C" int app_3a_exp_list_prep(app_exp_entry *list, UW a, UW b, UW c, UW d)
{
    if (!list)
        return -1;
    UH &mode = list[0].field[APP_EXP_MODE];
    const UW request = mode >> 14;
    mode &= 0x3fffu;
    const int c2c = img(IMG_CMD_C2C_MODE);
    if (img(IMG_CMD_EXP_QUERY) != 0) {
        img_p(IMG_CMD_EXP_LIST_B, list);
        img(IMG_CMD_NF_INDEX, list[0].field[APP_EXP_NF]);
    }
    UW capture_mode = 0;
    img_p(IMG_CMD_CAPTURE_MODE, &capture_mode);
    img_p(IMG_CMD_EXP_STILL, list, 1);
    img_p(IMG_CMD_EXP_PROC, list);
    log_printf_notime_nonl("---- ev_index:%5d,nf_index:%5d,", list[0].field[APP_EXP_EV], list[0].field[APP_EXP_NF]);
    UB m = static_cast<UB>(mode);
    if (c2c > 0) {
        log_printf_notime_nonl("\n---- c2c_mode");
        m = hs.remembered;
    } else {
        if (request == 1)
            m = 2;
        else if (request == 3)
            m = 4;
        else if (request == 2)
            m = 3;
        if (m == 3 && capture_mode == 8) {
            m = 16;
            copy_first(list);
        } else if (capture_mode == 104) {
            copy_first(list);
            if (!request)
                m = 16;
        } else if (capture_mode == 4 || capture_mode == 111) {
            m = m == 3 ? 20 : 21;
            copy_first(list);
        }
        hs.remembered = m;
    }
    struct {
        UB mode;
        UB spare;
        UH adj, ev, nf;
        UW args[3];
        UH fifth;
        UB flag, burst;
    } wake{};
    wake.mode = m;
    wake.adj = list[0].field[APP_EXP_ADJ];
    wake.ev = list[0].field[APP_EXP_EV];
    wake.nf = list[0].field[APP_EXP_NF];
    wake.args[0] = a, wake.args[1] = b, wake.args[2] = c;
    wake.fifth = static_cast<UH>(d);
    wake.flag = list[0].field[APP_EXP_FLAG] ? 1 : 0;
    wake.burst = capture_mode == 111 && request ? 1 : 0;
    img_p(IMG_CMD_ADJ_WAKE, &wake);
    switch (hs.remembered) {
    case 17: hs.remembered = 2; break;
    case 16:
    case 20: hs.remembered = 3; break;
    case 21: hs.remembered = 4; break;
    default: break;
    }
    return 0;
}

extern "C" int app_3a_capture_prep(UW flag)
{
    UB exp[APP_IMG_REC_SIZE] = {};
    img_p(IMG_CMD_EXPOSURE, exp, 0);
    img_p(IMG_CMD_EXP_STILL, exp, 0);
    app_exp_entry *e = reinterpret_cast<app_exp_entry *>(exp);
    e->field[APP_EXP_MODE] = 18;
    img_p(IMG_CMD_EXP_PROC, exp);
    struct {
        UB flag, spare0, mode, spare1;
        UH adj, ev, nf;
        UB extra[12];
        UH zoom;
        UW zero;
    } __attribute__((packed)) r{};
    img(IMG_CMD_EXP_EXTRA, addr(r.extra));
    UH zoom[2] = {};
    img_p(IMG_CMD_ZOOM_FACTOR, zoom);
    r.flag = static_cast<UB>(flag);
    r.mode = 18;
    r.adj = e->field[APP_EXP_ADJ];
    r.ev = e->field[APP_EXP_EV];
    r.nf = e->field[APP_EXP_NF];
    r.zoom = zoom[0];
    img_p(IMG_CMD_CAPTURE_PREP, &r);
    return 0;
}

extern "C" int app_3a_hook_setup(void) { return -1; }
extern "C" int app_3a_card_step(UW) { return -1; }

namespace {
int h_frame(UW which, UW stats) { return app_3a_frame_step(which, reinterpret_cast<const void *>(static_cast<uintptr_t>(stats))); }
int h_still(UW ready, UW done)
{
    return app_3a_still_ctrl(reinterpret_cast<UW *>(static_cast<uintptr_t>(ready)), reinterpret_cast<UW *>(static_cast<uintptr_t>(done)));
}
int h_exp(UW list, UW a, UW b, UW c, UW d)
{
    return app_3a_exp_list_prep(reinterpret_cast<app_exp_entry *>(static_cast<uintptr_t>(list)), a, b, c, d);
}
int h_cap(UW flag) { return app_3a_capture_prep(flag); }
template <typename F>
UW fn_word(F f) { return static_cast<UW>(reinterpret_cast<uintptr_t>(f)); }
}  // namespace

extern "C" void app_3a_hook_table(app_hook_word out[APP_3A_HOOKS])
{
    memset(out, 0, APP_3A_HOOKS * sizeof out[0]);
    out[0] = fn_word(h_frame);
    out[1] = fn_word(h_still);
    out[7] = fn_word(h_exp);
    out[8] = fn_word(h_cap);
}

extern "C" int app_3a_hooks_register(void)
{
    static app_hook_word table[APP_3A_HOOKS];
    app_3a_hook_table(table);
    return img_p(IMG_CMD_HOOK_TABLE, table);
}

extern "C" void app_3a_hooks_reset(void) { hs = hooks_state{}; }
