// uITRON 4.0 kernel services as the firmware calls them (the kernel's own API, not firmware code).
// The host build links the kernel stand-in of platform/kernel; the target build only compiles
// against these declarations.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int8_t B;
typedef int16_t H;
typedef int32_t W;
typedef uint8_t UB;
typedef uint16_t UH;
typedef uint32_t UW;
typedef int INT;
typedef unsigned int UINT;
typedef int BOOL;
typedef int16_t ID;
typedef int16_t PRI;
typedef uint16_t ATR;
typedef uint16_t STAT;
typedef int ER;
typedef int ER_ID;
typedef int ER_UINT;
typedef int32_t TMO;
typedef uint32_t RELTIM;
typedef uint32_t MODE;
typedef uint32_t FLGPTN;
typedef uint32_t SIZE;
typedef void *VP;
typedef intptr_t VP_INT;
typedef void (*FP)(void);
typedef uint32_t INHNO;
typedef uint32_t EXCNO;
typedef uint32_t INTNO;

// 64-bit milliseconds, upper word first.
typedef struct t_systim {
    UW utime;
    UW ltime;
} SYSTIM;

#define E_OK 0
#define E_SYS (-5)
#define E_NOSPT (-9)
#define E_RSATR (-11)
#define E_PAR (-17)
#define E_ID (-18)
#define E_CTX (-25)
#define E_MACV (-26)
#define E_ILUSE (-28)
#define E_NOMEM (-33)
#define E_NOID (-34)
#define E_OBJ (-41)
#define E_NOEXS (-42)
#define E_QOVR (-43)
#define E_RLWAI (-49)
#define E_TMOUT (-50)
#define E_DLT (-51)

#define TRUE 1
#define FALSE 0

#define TA_NULL 0u
#define TA_HLNG 0x00u
#define TA_TFIFO 0x00u
#define TA_TPRI 0x01u
#define TA_MFIFO 0x00u
#define TA_MPRI 0x02u
#define TA_ACT 0x02u
#define TA_WSGL 0x00u
#define TA_WMUL 0x02u
#define TA_CLR 0x04u
#define TA_INHERIT 0x02u
#define TA_CEILING 0x03u
#define TA_STA 0x02u
#define TA_PHS 0x04u

#define TWF_ANDW 0x00u
#define TWF_ORW 0x01u

#define TMO_POL 0
#define TMO_FEVR (-1)

#define TSK_SELF 0
#define TSK_NONE 0
#define TPRI_SELF 0
#define TPRI_INI 0
#define TMIN_TPRI 1
#define TMAX_TPRI 255
#define TMIN_MPRI 1
#define TMAX_MPRI 5

#define TTS_RUN 0x01u
#define TTS_RDY 0x02u
#define TTS_WAI 0x04u
#define TTS_SUS 0x08u
#define TTS_WAS 0x0cu
#define TTS_DMT 0x10u

#define TTW_SLP 0x0001u
#define TTW_DLY 0x0002u
#define TTW_SEM 0x0004u
#define TTW_FLG 0x0008u
#define TTW_SDTQ 0x0010u
#define TTW_RDTQ 0x0020u
#define TTW_MBX 0x0040u
#define TTW_MTX 0x0080u
#define TTW_MPF 0x2000u
#define TTW_MPL 0x4000u

#define TCYC_STP 0x00u
#define TCYC_STA 0x01u
#define TALM_STP 0x00u
#define TALM_STA 0x01u

// Creation packets. Sizes are those of the ILP32 target.
typedef struct t_ctsk {
    ATR tskatr;
    VP_INT exinf;
    FP task;        // called as void task(VP_INT exinf)
    PRI itskpri;
    SIZE stksz;
    VP stk;         // supplied by the caller
} T_CTSK;

typedef struct t_csem {
    ATR sematr;
    UINT isemcnt;
    UINT maxsem;
} T_CSEM;

typedef struct t_cflg {
    ATR flgatr;
    FLGPTN iflgptn;
} T_CFLG;

typedef struct t_cdtq {
    ATR dtqatr;
    UINT dtqcnt;
    VP dtq;         // dtqcnt words, supplied by the caller
} T_CDTQ;

typedef struct t_msg {
    struct t_msg *pk_next;   // belongs to the kernel while the message is queued
} T_MSG;

typedef struct t_msg_pri {
    T_MSG msgque;
    PRI msgpri;
} T_MSG_PRI;

typedef struct t_cmbx {
    ATR mbxatr;
    PRI maxmpri;
    VP mprihd;
} T_CMBX;

typedef struct t_cmtx {
    ATR mtxatr;
    PRI ceilpri;
} T_CMTX;

typedef struct t_cmpf {
    ATR mpfatr;
    UINT blkcnt;
    UINT blksz;
    VP mpf;         // blkcnt * blksz bytes, supplied by the caller
} T_CMPF;

typedef struct t_cmpl {
    ATR mplatr;
    SIZE mplsz;
    VP mpl;         // mplsz bytes, supplied by the caller
} T_CMPL;

typedef struct t_ccyc {
    ATR cycatr;
    VP_INT exinf;
    FP cychdr;      // called as void handler(VP_INT exinf) in non-task context
    RELTIM cyctim;
    RELTIM cycphs;
} T_CCYC;

typedef struct t_calm {
    ATR almatr;
    VP_INT exinf;
    FP almhdr;      // called as void handler(VP_INT exinf) in non-task context
} T_CALM;

typedef struct t_dinh {
    ATR inhatr;
    FP inthdr;      // called as void handler(INHNO line) in interrupt context
} T_DINH;

typedef struct t_dexc {
    ATR excatr;
    FP exchdr;      // called as void handler(EXCNO exception)
} T_DEXC;

// Reference packets.
typedef struct t_rtsk {
    STAT tskstat;
    PRI tskpri;
    PRI tskbpri;
    STAT tskwait;
    ID wobjid;
    TMO lefttmo;
    UINT actcnt;
    UINT wupcnt;
    UINT suscnt;
} T_RTSK;

typedef struct t_rsem {
    ID wtskid;
    UINT semcnt;
} T_RSEM;

typedef struct t_rflg {
    ID wtskid;
    FLGPTN flgptn;
} T_RFLG;

typedef struct t_rdtq {
    ID stskid;
    ID rtskid;
    UINT sdtqcnt;
} T_RDTQ;

typedef struct t_rmbx {
    ID wtskid;
    T_MSG *pk_msg;
} T_RMBX;

typedef struct t_rmtx {
    ID htskid;
    ID wtskid;
} T_RMTX;

typedef struct t_rmpf {
    ID wtskid;
    UINT fblkcnt;
} T_RMPF;

typedef struct t_rmpl {
    ID wtskid;
    SIZE fmplsz;    // total free
    UINT fblksz;    // largest free block
} T_RMPL;

typedef struct t_rcyc {
    STAT cycstat;
    RELTIM lefttim;
} T_RCYC;

typedef struct t_ralm {
    STAT almstat;
    RELTIM lefttim;
} T_RALM;

// Tasks
ER cre_tsk(ID tskid, const T_CTSK *pk_ctsk);
ER_ID acre_tsk(const T_CTSK *pk_ctsk);
ER del_tsk(ID tskid);
ER act_tsk(ID tskid);
ER iact_tsk(ID tskid);
void ext_tsk(void);
ER ter_tsk(ID tskid);
ER chg_pri(ID tskid, PRI tskpri);
ER get_pri(ID tskid, PRI *p_tskpri);
ER ref_tsk(ID tskid, T_RTSK *pk_rtsk);
ER get_tid(ID *p_tskid);
ER iget_tid(ID *p_tskid);
ER slp_tsk(void);
ER tslp_tsk(TMO tmout);
ER wup_tsk(ID tskid);
ER iwup_tsk(ID tskid);
ER_UINT can_wup(ID tskid);
ER rel_wai(ID tskid);
ER irel_wai(ID tskid);
ER sus_tsk(ID tskid);
ER rsm_tsk(ID tskid);
ER frsm_tsk(ID tskid);
ER dly_tsk(RELTIM dlytim);
ER rot_rdq(PRI tskpri);
ER irot_rdq(PRI tskpri);

// Semaphores
ER cre_sem(ID semid, const T_CSEM *pk_csem);
ER_ID acre_sem(const T_CSEM *pk_csem);
ER del_sem(ID semid);
ER sig_sem(ID semid);
ER isig_sem(ID semid);
ER wai_sem(ID semid);
ER pol_sem(ID semid);
ER twai_sem(ID semid, TMO tmout);
ER ref_sem(ID semid, T_RSEM *pk_rsem);

// Event flags
ER cre_flg(ID flgid, const T_CFLG *pk_cflg);
ER_ID acre_flg(const T_CFLG *pk_cflg);
ER del_flg(ID flgid);
ER set_flg(ID flgid, FLGPTN setptn);
ER iset_flg(ID flgid, FLGPTN setptn);
ER clr_flg(ID flgid, FLGPTN clrptn);
ER wai_flg(ID flgid, FLGPTN waiptn, MODE wfmode, FLGPTN *p_flgptn);
ER pol_flg(ID flgid, FLGPTN waiptn, MODE wfmode, FLGPTN *p_flgptn);
ER twai_flg(ID flgid, FLGPTN waiptn, MODE wfmode, FLGPTN *p_flgptn, TMO tmout);
ER ref_flg(ID flgid, T_RFLG *pk_rflg);

// Data queues
ER cre_dtq(ID dtqid, const T_CDTQ *pk_cdtq);
ER_ID acre_dtq(const T_CDTQ *pk_cdtq);
ER del_dtq(ID dtqid);
ER snd_dtq(ID dtqid, VP_INT data);
ER psnd_dtq(ID dtqid, VP_INT data);
ER ipsnd_dtq(ID dtqid, VP_INT data);
ER tsnd_dtq(ID dtqid, VP_INT data, TMO tmout);
ER fsnd_dtq(ID dtqid, VP_INT data);
ER ifsnd_dtq(ID dtqid, VP_INT data);
ER rcv_dtq(ID dtqid, VP_INT *p_data);
ER prcv_dtq(ID dtqid, VP_INT *p_data);
ER trcv_dtq(ID dtqid, VP_INT *p_data, TMO tmout);
ER ref_dtq(ID dtqid, T_RDTQ *pk_rdtq);

// Mailboxes
ER cre_mbx(ID mbxid, const T_CMBX *pk_cmbx);
ER_ID acre_mbx(const T_CMBX *pk_cmbx);
ER del_mbx(ID mbxid);
ER snd_mbx(ID mbxid, T_MSG *pk_msg);
ER rcv_mbx(ID mbxid, T_MSG **ppk_msg);
ER prcv_mbx(ID mbxid, T_MSG **ppk_msg);
ER trcv_mbx(ID mbxid, T_MSG **ppk_msg, TMO tmout);
ER ref_mbx(ID mbxid, T_RMBX *pk_rmbx);

// Mutexes
ER cre_mtx(ID mtxid, const T_CMTX *pk_cmtx);
ER_ID acre_mtx(const T_CMTX *pk_cmtx);
ER del_mtx(ID mtxid);
ER loc_mtx(ID mtxid);
ER ploc_mtx(ID mtxid);
ER tloc_mtx(ID mtxid, TMO tmout);
ER unl_mtx(ID mtxid);
ER ref_mtx(ID mtxid, T_RMTX *pk_rmtx);

// Fixed-size memory pools
ER cre_mpf(ID mpfid, const T_CMPF *pk_cmpf);
ER_ID acre_mpf(const T_CMPF *pk_cmpf);
ER del_mpf(ID mpfid);
ER get_mpf(ID mpfid, VP *p_blk);
ER pget_mpf(ID mpfid, VP *p_blk);
ER tget_mpf(ID mpfid, VP *p_blk, TMO tmout);
ER rel_mpf(ID mpfid, VP blk);
ER ref_mpf(ID mpfid, T_RMPF *pk_rmpf);

// Variable-size memory pools
ER cre_mpl(ID mplid, const T_CMPL *pk_cmpl);
ER_ID acre_mpl(const T_CMPL *pk_cmpl);
ER del_mpl(ID mplid);
ER get_mpl(ID mplid, UINT blksz, VP *p_blk);
ER pget_mpl(ID mplid, UINT blksz, VP *p_blk);
ER tget_mpl(ID mplid, UINT blksz, VP *p_blk, TMO tmout);
ER rel_mpl(ID mplid, VP blk);
ER ref_mpl(ID mplid, T_RMPL *pk_rmpl);

// Time
ER set_tim(const SYSTIM *p_systim);
ER get_tim(SYSTIM *p_systim);
ER isig_tim(void);
ER cre_cyc(ID cycid, const T_CCYC *pk_ccyc);
ER_ID acre_cyc(const T_CCYC *pk_ccyc);
ER del_cyc(ID cycid);
ER sta_cyc(ID cycid);
ER stp_cyc(ID cycid);
ER ref_cyc(ID cycid, T_RCYC *pk_rcyc);
ER cre_alm(ID almid, const T_CALM *pk_calm);
ER_ID acre_alm(const T_CALM *pk_calm);
ER del_alm(ID almid);
ER sta_alm(ID almid, RELTIM almtim);
ER stp_alm(ID almid);
ER ref_alm(ID almid, T_RALM *pk_ralm);

// Interrupts and CPU lock
ER loc_cpu(void);
ER iloc_cpu(void);
ER unl_cpu(void);
ER iunl_cpu(void);
BOOL sns_ctx(void);
BOOL sns_loc(void);
BOOL sns_dsp(void);
ER dis_dsp(void);
ER ena_dsp(void);
ER def_inh(INHNO inhno, const T_DINH *pk_dinh);
ER def_exc(EXCNO excno, const T_DEXC *pk_dexc);
ER ena_int(INTNO intno);
ER dis_int(INTNO intno);

#ifdef __cplusplus
}
#endif

#include "itron_ext.h"
