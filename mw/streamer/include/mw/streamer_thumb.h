// The thumbnail streamer's bit-stream FIFO: one IAV object for external use whose ring the DSP
// decodes thumbnails from, sized from what the bit-stream pool has free.
#pragma once

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

#define STREAMER_THUMB_FIFO 0x7c000u         // 507,904 bytes when the pool has room
#define STREAMER_THUMB_MIN_FREE 512000u      // below this the FIFO takes what is free
#define STREAMER_THUMB_FIFO_UNIT 8192u
#define STREAMER_THUMB_DESC 1024u

int streamer_thumb_init(void);
int streamer_thumb_alloc_fifo(void);
void streamer_thumb_free_fifo(void);
int streamer_thumb_release(void);
// The IAV object of the FIFO, -1 when there is none.
int streamer_thumb_fifo_id(void);

#ifdef __cplusplus
}
#endif
