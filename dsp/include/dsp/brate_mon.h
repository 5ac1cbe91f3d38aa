// The bit-rate monitor: per encode stream type (0, 1, 2), the units and bytes the IAV layer takes
// in while the monitor is enabled, and their average bit rate at the encoder's frame rate.
#pragma once

#include <stdint.h>

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

#define BRATE_MON_STREAMS 3
#define BRATE_MON_ALL 0xffu

// enable 0 clears the monitor; another value is stored (it counts only while it is 1). The third
// argument is not read. stream_type 0xff: types 0, 1 and 2.
void brate_mon_set(UW stream_type, UW enable, UW unused);
// The counts of a type; 0, or -1 for another type.
int brate_mon_get(UW stream_type, UW *frames, uint64_t *bytes);
// Prints the average bit rate of a type (0xff: all three).
void brate_mon_show(UW stream_type);
// The take-in's feed: one unit (neither EOS nor pause marker) of stream_id and pic_size bytes.
void brate_mon_feed(UW stream_id, UW pic_size);
// The encoder's frame-rate code the average uses (the encode API keeps it current).
void brate_mon_set_frame_rate_code(UW code);
// The average in bits per second (-1 for another type, disabled monitors included as 0).
int64_t brate_mon_bit_rate(UW stream_type);

#ifdef __cplusplus
}
#endif
