// Loop recording's card-full handling and the lock quota (see car_card_full.h).
#include <string.h>

#include <core/print.h>
#include <mwsys/registry.h>
#include <storage/scardmgr.h>

#include "app3/app_dmf.h"
#include "app3/app_rec_codes.h"
#include "app3/app_status.h"
#include "app3/applib.h"
#include "app3/app_audio.h"
#include "app3/standins.h"
#include "cardv/car_card_full.h"
#include "cardv/cardv.h"

namespace {

constexpr UW OP_START = 0x00;
constexpr UW OP_STOP = 0x01;
constexpr UW OP_WARNING = 0x41;
constexpr UW SOUND_WARNING = 0;
constexpr UW MODE_LOCKED = 1;

// The kinds of the deletions queued, oldest first.
enum class kind : UB { card_full, quota };
constexpr int QUEUED_MAX = 8;
// Entry i belongs to the i-th deletion still outstanding. A completion carries only a result, not
// a name or kind, so pairing relies on completions arriving in the order the deletions were
// issued.
kind queued[QUEUED_MAX];
int queued_count;

INT pending;
char last_chosen[APP_DMF_NAME_LEN];
// Bytes held by locked recordings, kept as a running figure so that the quota test need not walk
// the card.
uint64_t locked_total;

int op(UW id, UW p1 = 0, UW p2 = 0) { return rec_car_video.func ? rec_car_video.func(id, p1, p2) : -1; }
UW u(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }

int file_mode(const char *name, UW *mode)
{
    *mode = 0;
    return app_dmf_get_file_mode(CARDV_ROOT_RECORDINGS, u(name), u(mode));
}

// A full queue returns false, and queue_delete then issues no deletion, so no completion can
// arrive without its kind having been recorded.
bool remember(kind k)
{
    if (queued_count >= QUEUED_MAX)
        return false;
    queued[queued_count++] = k;
    return true;
}

// The oldest deletion queued (card-full when none is remembered: a completion nobody asked for).
kind take_oldest()
{
    if (queued_count == 0)
        return kind::card_full;
    const kind k = queued[0];
    // The count drops before the move: with three queued it becomes 2, and entries 1 and 2 slide
    // down to 0 and 1.
    memmove(queued, queued + 1, sizeof(kind) * static_cast<size_t>(--queued_count));
    return k;
}

int queue_delete(const char *name, kind k)
{
    // The kind is recorded before the request goes out, so it is in place when the completion is
    // handled; a refused request takes its entry back off the end.
    if (!remember(k))
        return -1;
    if (app_async_dmf_delete(CARDV_ROOT_RECORDINGS, name) < 0) {
        queued_count--;
        return -1;
    }
    return 0;
}

void release_hold()
{
    VQP_recorder_cmd(APP_RCMD_MUXER_HOLD, 0, 1);
    rec_car_video.delete_busy = 0;
}

// Nothing can be freed: recording stops, as with loop recording off.
int stop_with_warning()
{
    op(OP_WARNING, CARDV_WARNING_LOOP_OFF);
    app_sound_play(SOUND_WARNING, 1);
    op(OP_STOP);
    return 0;
}

}  // namespace

extern "C" uint64_t rec_car_video_locked_total(void) { return locked_total; }
extern "C" void rec_car_video_locked_add(int64_t delta)
{
    // The total stops at zero instead of wrapping. From 100, a delta of -30 gives 70 through
    // unsigned wraparound, while -150 gives 0.
    locked_total = delta < 0 && static_cast<uint64_t>(-delta) > locked_total ? 0 : locked_total + static_cast<uint64_t>(delta);
}

extern "C" void rec_car_video_card_full_reset(void)
{
    // With the queue emptied, a completion that arrives late is taken as card-full, and
    // delete_busy then decides whether it has any effect.
    queued_count = 0;
    pending = 0;
    last_chosen[0] = 0;
    locked_total = 0;
}

extern "C" int rec_car_video_card_full_handling(void)
{
    if (rec_car_video.auto_delete <= 0)
        return stop_with_warning();
    // One card-full deletion at a time: the flag stays set until release_hold runs on completion
    // or failure.
    if (rec_car_video.delete_busy) {
        log_printf_color(COLOR_GREEN, "ASYNC is busy, skip the rec_car_video_card_full_handling for this time");
        return 0;
    }
    int count = app_dmf_get_file_amount(CARDV_ROOT_RECORDINGS);
    char name[APP_DMF_NAME_LEN] = "";
    char chosen[APP_DMF_NAME_LEN] = "";
    UW mode = 0;
    int r = app_dmf_get_first_file(CARDV_ROOT_RECORDINGS, name, sizeof name);
    if (r == 0)
        r = file_mode(name, &mode);
    // The first file is taken if it is unlocked and is not the one chosen last time, so a file
    // that is still listed after its deletion was requested does not block the loop.
    if (r == 0 && mode == 0 && strcmp(name, last_chosen) != 0) {
        memcpy(chosen, name, sizeof chosen);
    } else if (r == 0) {
        // The first file has already been examined, so five recordings need at most four steps.
        // The walk ends at the first unlocked one.
        for (int i = 0; i < count - 1; i++) {
            r = app_dmf_get_next_file(CARDV_ROOT_RECORDINGS, name, sizeof name);
            if (r == 0)
                r = file_mode(name, &mode);
            if (r != 0)
                break;
            if (mode == 0) {
                memcpy(chosen, name, sizeof chosen);
                break;
            }
        }
    }
    // Counted again after the walk, since the decisions below depend on how many files there are
    // now.
    count = app_dmf_get_file_amount(CARDV_ROOT_RECORDINGS);
    if (r != 0) {
        if (r >= 0)
            return 0;
        if (count != 0)
            return r;
        log_printf_color(COLOR_GREEN, "rec_car_video_card_full_handling : rval = %d", r);
        VQP_recorder_cmd(APP_RCMD_FREE_SPACE_LIMIT, 0, CARDV_FREE_SPACE_FALLBACK_KB);
        // Nothing to delete: the muxer is let go.
        VQP_recorder_cmd(APP_RCMD_MUXER_HOLD, 0, 1);
        pending = 0;
        rec_car_video.delete_busy = 0;
        return r;
    }
    // A single remaining recording is not deleted; recording stops instead.
    if (count <= 1) {
        op(OP_STOP);
        return 0;
    }
    if (!chosen[0]) {
        // Every recording is locked: only the quota can free room.
        if (rec_car_video_lock_quota_step() <= 0)
            return stop_with_warning();
        return 0;
    }
    // Stored before the outcome is known, so a file whose deletion fails is passed over next time
    // if it still heads the list.
    memcpy(last_chosen, chosen, sizeof last_chosen);
    // The flag and the muxer hold come before the request because rec_car_video_fdel_done ignores
    // a card-full completion unless delete_busy is 1.
    rec_car_video.delete_busy = 1;
    pending = 1;
    VQP_recorder_cmd(APP_RCMD_MUXER_HOLD, 0, 0);
    if (queue_delete(chosen, kind::card_full) != 0) {
        release_hold();
        return -1;
    }
    pending--;
    return 0;
}

extern "C" int rec_car_video_fdel_done(INT result)
{
    // Taken before the result is looked at: a failed deletion must use up its entry too, or later
    // completions would be matched to the wrong kind.
    const kind k = take_oldest();
    if (result < 0) {
        log_printf_color(COLOR_RED, "XXXXXX ASYNC_MGR_MSG_OP_FAILED  ASYNC_OP_DMF_FDEL");
        if (k == kind::card_full)
            release_hold();
        return 0;
    }
    // Quota deletions set neither the hold nor delete_busy, so their completion has nothing to
    // release and does not restart recording.
    if (k != kind::card_full || rec_car_video.delete_busy != 1)
        return 0;
    log_printf_color(COLOR_RED, "====== ASYNC_MGR_MSG_OP_DONE  ASYNC_OP_DMF_FDEL");
    release_hold();
    // The restart goes by the same count of failed starts as the preview's automatic start, so
    // that a start that fails on a card made full again does not delete clip after clip.
    if (rec_car_video.state == REC_STATE_PREVIEW && app_status.auto_record && rec_car_video_may_auto_start())
        op(OP_START);
    return 0;
}

extern "C" int rec_car_video_lock_total_at_ready(void)
{
    uint64_t total = 0;
    const int r = app_dmf_get_total_fsize(CARDV_ROOT_RECORDINGS, MODE_LOCKED, u(&total));
    // If the sum cannot be read, counting starts from zero and the error goes to the caller.
    locked_total = r < 0 ? 0 : total;
    log_printf("LockFileSize is 00000   %lld\n\n", static_cast<long long>(locked_total));
    return r < 0 ? r : 0;
}

// Returns 1 when a deletion was queued, 0 when there is nothing to do and -1 on failure. One call
// frees at most one file, so a total far above the quota takes several calls.
extern "C" int rec_car_video_lock_quota_step(void)
{
    const int slot = app_sys_get_storage();
    scardmgr_status st{};
    if (slot < 0 || scardmgr_get_status(slot, &st) != 0 || !st.present || !(st.media_flags & 1u))
        return 0;
    const uint64_t capacity = rec_car_video.card_capacity_kb * 1024u;
    if (capacity == 0) {
        log_printf("rec_car_video_check_lock_percentage:car error\n");
        return -1;
    }
    // Half the card or a quarter, by preference: 64 MB allows 32 MB or 16 MB of locked files. A
    // total exactly at the quota is still accepted.
    const uint64_t quota = app_pref[CARDV_PREF_LOCK_QUOTA_HALF] ? capacity / 2 : capacity / 4;
    if (locked_total <= quota)
        return 0;
    const int count = app_dmf_get_file_amount(CARDV_ROOT_RECORDINGS);
    char name[APP_DMF_NAME_LEN] = "";
    int r = app_dmf_get_first_file(CARDV_ROOT_RECORDINGS, name, sizeof name);
    for (int i = 0; r == 0 && i < count; i++) {
        UW mode = 0;
        // A file whose mode cannot be read is passed over and the search goes on.
        if (file_mode(name, &mode) == 0 && mode == MODE_LOCKED) {
            uint64_t size = 0;
            app_dmf_get_file_size(CARDV_ROOT_RECORDINGS, u(name), u(&size));
            // The file is unlocked and taken off the total before its deletion is queued. If
            // queueing then fails, it remains as an ordinary recording that the card-full handling
            // can choose.
            if (app_dmf_set_file_mode(CARDV_ROOT_RECORDINGS, u(name), 0) != 0)
                return -1;
            rec_car_video_locked_add(-static_cast<int64_t>(size));
            log_printf("LockFileSize is 111111    %lld\n\n", static_cast<long long>(locked_total));
            return queue_delete(name, kind::quota) == 0 ? 1 : -1;
        }
        r = app_dmf_get_next_file(CARDV_ROOT_RECORDINGS, name, sizeof name);
    }
    return 0;
}
