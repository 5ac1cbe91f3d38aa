// The USB porting layer: one wrapper per kernel service, each turning the kernel's error code
// into 0 or -1 (or the new identifier).
#include "usb/usb_os.h"

namespace {

int ok(ER er) { return er < 0 ? -1 : 0; }
int id_or_fail(ER_ID id) { return id > 0 ? int(id) : -1; }

T_CTSK task_packet(const usb_os_ctsk *c) { return T_CTSK{c->attr, c->exinf, c->entry, c->priority, c->stack_size, c->stack}; }
T_CFLG flag_packet(const usb_os_cflg *c) { return T_CFLG{c->attr, c->init_pattern}; }
T_CSEM sem_packet(const usb_os_csem *c) { return T_CSEM{c->attr, c->init_count, c->max_count}; }
T_CCYC cyc_packet(const usb_os_ccyc *c) { return T_CCYC{c->attr, c->exinf, c->handler, c->cycle_ms, c->phase_ms}; }

// After a wait the bits both waited for and received are cleared, so that a flag behaves as a
// set of one-shot events even when it clears nothing by itself.
int after_wait(const usb_os_flg_wait *w, ER er, FLGPTN got) {
    if (er < 0) return -1;
    if (w->received) *w->received = got;
    return ok(clr_flg(w->flag, ~(w->pattern & got)));
}

}  // namespace

extern "C" {

int usb_os_cre_tsk(ID id, const usb_os_ctsk *c)
{
    if (!c) return -1;
    const T_CTSK p = task_packet(c);
    return ok(cre_tsk(id, &p));
}
int usb_os_acre_tsk(const usb_os_ctsk *c)
{
    if (!c) return -1;
    const T_CTSK p = task_packet(c);
    return id_or_fail(acre_tsk(&p));
}
int usb_os_act_tsk(ID id) { return ok(act_tsk(id)); }
int usb_os_iact_tsk(ID id) { return ok(iact_tsk(id)); }
void usb_os_ext_tsk(void) { ext_tsk(); }
int usb_os_ter_tsk(ID id) { return ok(ter_tsk(id)); }
int usb_os_del_tsk(ID id) { return ok(del_tsk(id)); }
int usb_os_slp_tsk(void) { return ok(slp_tsk()); }
int usb_os_dly_tsk(RELTIM ms) { return ok(dly_tsk(ms)); }
int usb_os_wup_tsk(ID id) { return ok(wup_tsk(id)); }
int usb_os_iwup_tsk(ID id) { return ok(iwup_tsk(id)); }
int usb_os_get_tid(void)
{
    ID id = 0;
    return get_tid(&id) < 0 ? -1 : int(id);
}

int usb_os_cre_flg(ID id, const usb_os_cflg *c)
{
    if (!c) return -1;
    const T_CFLG p = flag_packet(c);
    return ok(cre_flg(id, &p));
}
int usb_os_acre_flg(const usb_os_cflg *c)
{
    if (!c) return -1;
    const T_CFLG p = flag_packet(c);
    return id_or_fail(acre_flg(&p));
}
int usb_os_del_flg(ID id) { return ok(del_flg(id)); }
int usb_os_wai_flg(const usb_os_flg_wait *w)
{
    if (!w) return -1;
    FLGPTN got = 0;
    const ER er = wai_flg(w->flag, w->pattern, w->mode, &got);
    return after_wait(w, er, got);
}
int usb_os_twai_flg(const usb_os_flg_wait *w)
{
    if (!w) return -1;
    FLGPTN got = 0;
    const ER er = twai_flg(w->flag, w->pattern, w->mode, &got, w->timeout_ms);
    return after_wait(w, er, got);
}
int usb_os_pol_flg(const usb_os_flg_wait *w)
{
    if (!w) return -1;
    FLGPTN got = 0;
    const ER er = pol_flg(w->flag, w->pattern, w->mode, &got);
    if (er < 0) return -1;
    if (w->received) *w->received = got;
    return 0;
}
int usb_os_set_flg(ID id, FLGPTN pattern) { return ok(set_flg(id, pattern)); }
int usb_os_iset_flg(ID id, FLGPTN pattern) { return ok(iset_flg(id, pattern)); }
int usb_os_clr_flg(ID id, FLGPTN pattern) { return ok(clr_flg(id, pattern)); }
int usb_os_ref_flg(ID id, T_RFLG *r) { return ok(ref_flg(id, r)); }

int usb_os_cre_sem(ID id, const usb_os_csem *c)
{
    if (!c) return -1;
    const T_CSEM p = sem_packet(c);
    return ok(cre_sem(id, &p));
}
int usb_os_acre_sem(const usb_os_csem *c)
{
    if (!c) return -1;
    const T_CSEM p = sem_packet(c);
    return id_or_fail(acre_sem(&p));
}
int usb_os_del_sem(ID id) { return ok(del_sem(id)); }
int usb_os_wai_sem(ID id) { return ok(wai_sem(id)); }
int usb_os_sig_sem(ID id) { return ok(sig_sem(id)); }
int usb_os_isig_sem(ID id) { return ok(isig_sem(id)); }
int usb_os_sem_reserved(ID) { return -1; }

int usb_os_def_inh(INHNO line, FP handler)
{
    const T_DINH d{0, handler};
    return ok(def_inh(line, &d));
}
int usb_os_ena_int(INTNO line) { return ok(ena_int(line)); }
int usb_os_dis_int(INTNO line) { return ok(dis_int(line)); }

int usb_os_cre_cyc(ID id, const usb_os_ccyc *c)
{
    if (!c) return -1;
    const T_CCYC p = cyc_packet(c);
    return ok(cre_cyc(id, &p));
}
int usb_os_acre_cyc(const usb_os_ccyc *c)
{
    if (!c) return -1;
    const T_CCYC p = cyc_packet(c);
    return id_or_fail(acre_cyc(&p));
}
int usb_os_del_cyc(ID id) { return ok(del_cyc(id)); }
int usb_os_sta_cyc(ID id) { return ok(sta_cyc(id)); }
int usb_os_stp_cyc(ID id) { return ok(stp_cyc(id)); }
int usb_os_cyc_reserved(ID) { return 0; }

int usb_os_loc_cpu(void) { return ok(loc_cpu()); }
int usb_os_unl_cpu(void) { return ok(unl_cpu()); }

int usb_os_acre_mtx(void)
{
    const T_CMTX m{TA_TFIFO, 0};
    return id_or_fail(acre_mtx(&m));
}
int usb_os_loc_mtx(ID id) { return ok(loc_mtx(id)); }
int usb_os_unl_mtx(ID id) { return ok(unl_mtx(id)); }
int usb_os_del_mtx(ID id) { return ok(del_mtx(id)); }

}  // extern "C"
