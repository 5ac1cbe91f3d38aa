// Loop recording's card-full handling and the lock quota of the recording application: the
// oldest unlocked recording is deleted through the asynchronous operation manager while the
// recorder's muxer is held; locked (read-only) recordings are kept up to a quota of a quarter of
// the card (half with preference byte 0xb5), beyond which the oldest locked one is unlocked and
// deleted.
//
// Every deletion queued is remembered with its kind, in the order queued (the manager's one
// task completes them in that order): only a card-full deletion's completion releases the hold.
// With every recording locked nothing is deleted: the quota step runs, and when it cannot free
// anything either, recording stops with warning 6.
#pragma once

#include <stdint.h>

#include <itron.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CARDV_PREF_LOCK_QUOTA_HALF 0xb5u
#define CARDV_WARNING_LOOP_OFF 6u
#define CARDV_FREE_SPACE_FALLBACK_KB 204800u
#define CARDV_ROOT_RECORDINGS 2u

// Operation 0x50.
int rec_car_video_card_full_handling(void);
// The deletion's completion (message 0xe801800a, p1 the result).
int rec_car_video_fdel_done(INT result);
// The locked total at card ready (message 0xc100000e): the size of every locked recording.
int rec_car_video_lock_total_at_ready(void);
// The quota step after a lock: 1 when a locked recording was unlocked and its deletion queued,
// 0 when nothing was to do, negative on failure.
int rec_car_video_lock_quota_step(void);
// The locked total (bytes), which the lock and unlock steps keep up to date.
uint64_t rec_car_video_locked_total(void);
void rec_car_video_locked_add(int64_t delta);
// Forget the bookkeeping (a new card, a test).
void rec_car_video_card_full_reset(void);

#ifdef __cplusplus
}
#endif
