// DMA: four general channels (0-3) and the flash-I/O channel, completion callbacks and waits;
// the 2-D copy engine's jobs; the DMA-assisted memory copy.
#pragma once

#include <stdint.h>

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

#define DMA_CH_GENERAL 4u
#define DMA_CH_FIO 4u          // the flash-I/O channel's record index
#define DMA_CALLBACKS 4u
#define DMA_FIO_TIMEOUT_MS 5000

typedef void (*dma_cb_fn)(void *arg);

// A transfer request; with desc nonzero the channel runs that descriptor chain.
typedef struct dma_req {
    UW src;
    UW dst;
    UW desc;
    UW reserved;
    UW count;
    UW control;
} dma_req;

int dma_init(void);
int dma_add_callback(UW ch, dma_cb_fn fn, void *arg);
int dma_del_callback(UW ch, dma_cb_fn fn);
int dma_enable_callback(UW ch, dma_cb_fn fn);
int dma_disable_callback(UW ch, dma_cb_fn fn);
int dma_start(UW ch, const dma_req *req);
int dma_transfer(UW ch, const dma_req *req);
int dma_wait(UW ch);
int dma_start_desc(const void *desc, UW ch);
int dma_fio_start(const dma_req *req);
int dma_fio_transfer(const dma_req *req);
int dma_fio_wait(void);
int dma_fio_start_desc(const void *desc);
int dma_fio_del_callback(dma_cb_fn fn);
int dma_check_status(UW ignored, const UW *status, UW sel);
int dma_signal(UW ch);
int dma_fio_signal(void);
int dma_clear(UW ch);
// The status the last completion interrupt captured.
UW dma_get_status(UW ch);

// DMA-assisted copies.
int dma_copy(const void *src, void *dst, UW len, UW block, UW width, UW height);
int dma_copy_linear(const void *src, void *dst, UW len);
int dma_copy_2d(const void *src, void *dst, UW width, UW height);
int dma_copy_2d_repeat(const void *src, void *dst, UW width, UW height, UW count, UW src_pitch,
                       UW dst_pitch);
// System-command entries, argument words: {dst, src, len}; {dst, src, len, min};
// {dst, src, len, width, height}; {dst, src, len, width, height, min};
// {dst, src, width, height, count, dst pitch, src pitch}.
int dma_cmd_copy(const UW *args);
int dma_cmd_copy_min(const UW *args);
int dma_cmd_copy_wh(const UW *args);
int dma_cmd_copy_wh_min(const UW *args);
int dma_cmd_copy_repeat(const UW *args);

// The 2-D copy engine.
typedef struct hwjob {
    UW type;        // 1-5, see zq4/regs/hwjob.h
    UW src;
    UW src_pitch;   // 0: = width
    UW dst;
    UW dst_pitch;   // 0: = width
    UW width;       // bytes, 1-8,192
    UW height;      // rows, 1-4,096
    UW fill;
} hwjob;

#define HWJOB_RING 8u

int hwjob_init(void);
int hwjob_check(const hwjob *job);
int hwjob_start(const hwjob *job);
int hwjob_sync(void);
// Waits until the job with this identifier has finished: 0, or -1 when the engine dropped a job.
int hwjob_wait(int id);
void hwjob_submit(UW word);
UW hwjob_done_count(void);

#ifdef __cplusplus
}
static_assert(sizeof(dma_req) == 24, "dma_req is 24 bytes");
static_assert(sizeof(hwjob) == 32, "hwjob is 32 bytes");
#endif
