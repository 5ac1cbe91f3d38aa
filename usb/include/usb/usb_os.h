// The USB porting layer: the kernel services as the USB device stack kit and the class drivers
// reach them. Every wrapper returns 0 on success and -1 on any kernel error; the creating
// wrappers whose identifier the kernel chooses return it (greater than 0) or -1.
#pragma once

#include <stdint.h>

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

// Creation requests, field by field as the kernel's packets.
typedef struct usb_os_ctsk {
    ATR attr;
    VP_INT exinf;
    FP entry;
    PRI priority;
    SIZE stack_size;
    VP stack;
} usb_os_ctsk;
typedef struct usb_os_cflg {
    ATR attr;
    FLGPTN init_pattern;
} usb_os_cflg;
typedef struct usb_os_csem {
    ATR attr;
    UINT init_count;
    UINT max_count;
} usb_os_csem;
typedef struct usb_os_ccyc {
    ATR attr;
    VP_INT exinf;
    FP handler;
    RELTIM cycle_ms;
    RELTIM phase_ms;
} usb_os_ccyc;

// An event-flag wait: the received pattern, the flag, the wait pattern and mode, and for the
// timed wait the time-out in milliseconds.
typedef struct usb_os_flg_wait {
    FLGPTN *received;
    int16_t flag;
    FLGPTN pattern;
    uint8_t mode;
    TMO timeout_ms;
} usb_os_flg_wait;

int usb_os_cre_tsk(ID id, const usb_os_ctsk *c);
int usb_os_acre_tsk(const usb_os_ctsk *c);
int usb_os_act_tsk(ID id);
int usb_os_iact_tsk(ID id);
void usb_os_ext_tsk(void);
int usb_os_ter_tsk(ID id);
int usb_os_del_tsk(ID id);
int usb_os_slp_tsk(void);
int usb_os_dly_tsk(RELTIM ms);
int usb_os_wup_tsk(ID id);
int usb_os_iwup_tsk(ID id);
int usb_os_get_tid(void);

int usb_os_cre_flg(ID id, const usb_os_cflg *c);
int usb_os_acre_flg(const usb_os_cflg *c);
int usb_os_del_flg(ID id);
int usb_os_wai_flg(const usb_os_flg_wait *w);
int usb_os_twai_flg(const usb_os_flg_wait *w);
int usb_os_pol_flg(const usb_os_flg_wait *w);
int usb_os_set_flg(ID id, FLGPTN pattern);
int usb_os_iset_flg(ID id, FLGPTN pattern);
int usb_os_clr_flg(ID id, FLGPTN pattern);
int usb_os_ref_flg(ID id, T_RFLG *r);

int usb_os_cre_sem(ID id, const usb_os_csem *c);
int usb_os_acre_sem(const usb_os_csem *c);
int usb_os_del_sem(ID id);
int usb_os_wai_sem(ID id);
int usb_os_sig_sem(ID id);
int usb_os_isig_sem(ID id);
// An entry of the kit's porting interface with no service behind it here: always -1.
int usb_os_sem_reserved(ID id);

int usb_os_def_inh(INHNO line, FP handler);
int usb_os_ena_int(INTNO line);
int usb_os_dis_int(INTNO line);

int usb_os_cre_cyc(ID id, const usb_os_ccyc *c);
int usb_os_acre_cyc(const usb_os_ccyc *c);
int usb_os_del_cyc(ID id);
int usb_os_sta_cyc(ID id);
int usb_os_stp_cyc(ID id);
// An entry of the kit's porting interface with no service behind it here: always 0.
int usb_os_cyc_reserved(ID id);

int usb_os_loc_cpu(void);
int usb_os_unl_cpu(void);

int usb_os_acre_mtx(void);
int usb_os_loc_mtx(ID id);
int usb_os_unl_mtx(ID id);
int usb_os_del_mtx(ID id);

#ifdef __cplusplus
}
#endif
