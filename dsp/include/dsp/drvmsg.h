// The DSP driver's message log. Every trace of the driver carries a category; the categories of
// log_mode are recorded unformatted in a RAM ring (so tracing costs little in the VDSP
// interrupt), the categories of show_mode are printed on the console at once, and the ring can be
// dumped to a file later.
//
// A ring entry keeps the format pointer and the three argument words, not the text: formats and
// every "%s" argument must be constant strings that outlive the dump.
#pragma once

#include <stdint.h>

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

// Categories (mask bit 1 << (n - 1)).
#define IAV_ERR 1
#define IAV_WR 2
#define IAV_ISR 3
#define IAV_FZ 4
#define IAV_PARSE 5
#define IAV_IDSP 6
#define IAV_AAA 7
#define IAV_VOUT 8
#define IAV_OBJ 9
#define IAV_PH 10
#define IAV_API 11
#define IAV_DBG 12
#define IAV_MSG 13
#define IAV_VBS 14
#define IAV_VHDR 15

#define DRVMSG_ENTRIES 4096
#define DRVMSG_ENTRY_SIZE 20
#define DRVMSG_LINE_MAX 128
#define DRVMSG_SHOW_START 0x1381u   // categories 1, 8, 9, 10, 13
#define DRVMSG_LOG_START 0x580fu    // categories 1, 2, 3, 4, 12, 13, 15

// One ring entry: time (ms, 24 bits) and category (8 bits) in one word, the format, three values.
typedef struct drvmsg_entry {
    UW time_cat;
    const char *fmt;
    UW arg[3];
} drvmsg_entry;

typedef struct drvmsg_rec {
    drvmsg_entry *ring;
    UW wr;
    UW entries;
    UW show_mode;
    UW log_mode;
    UB flags;   // bit 0: the log is on
} drvmsg_rec;

#ifdef __cplusplus
void iav_drvmsg_printf(UINT category, const char *fmt, UW a = 0, UW b = 0, UW c = 0);
#else
void iav_drvmsg_printf(UINT category, const char *fmt, UW a, UW b, UW c);
#endif
int dsp_drvmsg_init(void);
void set_dsp_drvmsg_mode(int selector, UW value);
UW get_dsp_drvmsg_mode(int selector);
void dsp_drvmsg_set_masks(UW value);
void dsp_drvmsg_set_masks_all(UW value);
UW dsp_drvmsg_show_mask4(void);
UW dsp_drvmsg_show_mask16(void);
int iav_drvmsg_dump(const char *file);

#ifdef __cplusplus
}
#endif
