// The link to a debugging host: frames moved word by word over the processor's debug channel
// (layer 1) and typed, acknowledged packets on top of them (layer 2).
#pragma once

#include <stdint.h>

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

// The channel's primitives. In this firmware the processor's debug channel is not wired to
// anything: the status reads 0, a read gives 0, a write is discarded, the counter and its rate
// read 0. Nothing in the firmware binds another channel; only tests do, with an in-process pair.
typedef struct link_channel {
    UW (*status)(void);      // bit 0: a word from the host waits; bit 1: the word to the host is not taken yet
    UW (*read)(void);
    void (*write)(UW word);
    UW (*counter)(void);     // free-running counter
    UW (*rate)(void);        // its counts per second
} link_channel;
#define LINK_ST_RX 1u
#define LINK_ST_TX 2u

extern const link_channel link_channel_none;
const link_channel *link_channel_get(void);
void link_channel_bind(const link_channel *ch);

// Frames.
#define LINK_PAYLOAD_MAX 1440u
#define LINK_FRAME_WORDS(n) (((n) + ((4u - ((n) & 3u)) & 3u) + 20u) / 4u)
// Fills words with the frame of payload[0..n); returns the word count (0 when n is too large).
UW link_frame_encode(const UB *payload, UW n, UW *words, UW max_words);
int link_frame_init(void);
int link_frame_send(const UB *data, UW n);
int link_frame_receive(UB *buf, UW max, UW min);

// Packets.
#define LINK_PKT_HDR 12u
#define LINK_DATA 0x80
#define LINK_ACK 0x40
#define LINK_PROBE 0x02
#define LINK_PROBE_ANS 0x01
#define LINK_MEMRD 0x04
#define LINK_MEMRD_ANS 0x03
#define LINK_MEMRD_REQ 0xf0
#define LINK_MEMRD_BLK 0x0a
#define LINK_MEMRD_END 0x0b
#define LINK_MEMWR 0x0c
#define LINK_MEMWR_ANS 0x08
#define LINK_MEMWR_ACK 0x05
#define LINK_MEMWR_END 0x07
#define LINK_ATTN 0x20
#define LINK_MEMRD_STEP 1388u
#define LINK_MEMWR_BLOCK 1396u
#define LINK_EARG (-11)
#define LINK_ESEND (-10)

int link_init(void);
int link_send(const void *first, UW first_len, const void *second, UW second_len);
int link_send_sync(const void *data, UW n);
int link_receive(UB *header, UB *buf, UW max);
int link_last_error(void);

// Whether [addr, addr + len) lies inside one region of the memory map: the only memory the host
// may name.
int agent_mem_ok(UW addr, UW len);

#ifdef __cplusplus
}
#endif
