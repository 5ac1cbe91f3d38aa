// Lens (zoom and focus) calibration of the motorised lens modules 21 to 24: the focus offsets of
// the zoom points (and zoom offsets and backlash) measured by driving the lens motors while
// watching the AF statistics' focus value, written into the caller's buffer. Verbose output and
// a message log are switched on by the card file "cat.sec" holding "key <access word> <state>".
#pragma once

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

#define LENS_CAL_VERBOSE 1001u          // byte 14 in: verbose messages
#define LENS_CAL_DEBUG_CONSOLE 2601     // cat.sec states: messages on the console
#define LENS_CAL_DEBUG_LOG 2602         //                 messages into "cal_msg.log"
#define LENS_CAL_ACCESS_WORD "vorpa"    // the second token of cat.sec
#define LENS_CAL_MAGIC 0xBEEFu          // buffer word 0: focus offsets, backlash
#define LENS_CAL_ZOOM_MAGIC 0xBEEEu     //                lens 21's zoom offset
#define LENS_CAL_L21_VERSION 0x260103u

// The 16-byte argument and result record (packed; the buffer pointer is unaligned).
typedef struct __attribute__((packed)) lens_cal_arg {
    UW param_a;      // first argument (zoom point, count or sub-mode)
    UW param_b;      // second argument (start focus point in steps, count)
    UH size;         // buffer size in bytes
    UW buffer;       // the calibration buffer (16-bit little-endian words), or 0
    UH words;        // in: LENS_CAL_VERBOSE for verbose messages; out: result bytes written
} lens_cal_arg;

// -1 when the lens id is not 21..24, else the lens procedure's result.
int lens_cal_run(UB mode, lens_cal_arg *arg);
// Into a 1024-byte buffer; on the console or into the message log by the debug state, else
// nothing. The bytes formatted.
int lens_cal_msg(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Polls the zoom and focus status every 10 ms until both motors stop (bounded: -1 when they do
// not within 60 s).
int lens_cal_wait_stop(void);
// The focus value: the mean of the last statistics' AF tile focus values (-1 without them).
W lens_cal_af_value(void);
// Lens 21's focus peak search from `start` focus steps with the 3A enable record `enable` (8
// bytes): the peak's focus position in pulses, or -1.
W lens_cal_l21_peak(const UB *enable, W start);

#ifdef __cplusplus
static_assert(sizeof(lens_cal_arg) == 16, "the lens calibration record is 16 bytes");
}
#endif
