// The capture-timing profiler for development: while app_status.profiling_on is set, the loop
// shows it every message first; it stamps the steps of a still capture and of a mode change on
// the system time and prints the intervals when the preview is back.
#include <core/print.h>

#include "app3/app.h"
#include "app3/applib.h"

namespace {

// Turns a stream of application messages into time stamps in app_core_state and prints the
// differences when a preview message arrives. A pending mode-change stamp decides what that
// preview means: if one is set, the mode-change time is printed and the stamp cleared, otherwise
// the still-capture report follows. The focus-lock message clears the stamp, so the preview that
// ends a capture is not taken for the end of a mode change.
UW ms_of(const SYSTIM &t) { return t.ltime; }
// A time of zero in both words stands for "no stamp".
bool stored(const SYSTIM &t) { return t.utime || t.ltime; }

// Intervals on the low 32 bits of the millisecond time; unsigned arithmetic carries a later
// stamp past the wrap correctly.
int since(const SYSTIM &later, const SYSTIM &earlier) { return static_cast<int>(ms_of(later) - ms_of(earlier)); }

int at(const SYSTIM &t) { return static_cast<int>(ms_of(t)); }

void report()
{
    // The stamps are not cleared between captures, so the intervals describe one capture when each
    // of its steps has been stamped anew.
    const app_core_state_rec &s = app_core_state;
    log_printf("[TIME %d] : HMSG_USER_SNAP1_BUTTON received", at(s.t_snap1));
    // With a half press at 1000 and the lock at 1350, this prints 350 as the Still 3A time.
    log_printf("[TIME %d] : HMSG_NEW_MW_STATE_FLOCK received, Still 3A %d", at(s.t_flock), since(s.t_flock, s.t_snap1));
    log_printf("[TIME %d] : HMSG_USER_SNAP2_BUTTON received", at(s.t_snap2));
    log_printf("[TIME %d] : HMSG_PHOTO_EXPOSURE_START received, Shutter Lag %d", at(s.t_exposure_start),
               since(s.t_exposure_start, s.t_snap2));
    log_printf("[TIME %d] : HMSG_PHOTO_CAPTURE_START received, Exposure %d", at(s.t_capture_start),
               since(s.t_capture_start, s.t_exposure_start));
    log_printf("[TIME %d] : HMSG_PHOTO_CAPTURE_COMPLETE received, ReadOut %d", at(s.t_capture_complete),
               since(s.t_capture_complete, s.t_capture_start));
    log_printf("[TIME %d] : HMSG_PHOTO_QUICKVIEW_START received, RAWtoYUV %d", at(s.t_quickview_start),
               since(s.t_quickview_start, s.t_capture_complete));
    log_printf("[TIME %d] : HMSG_PHOTO_QUICKVIEW_COMPLETE received", at(s.t_quickview_complete));
    log_printf("[TIME %d] : HMSG_NEW_MW_STATE_FILE_FLUSH received, YUVtoJPEG %d", at(s.t_file_flush),
               since(s.t_file_flush, s.t_quickview_complete));
    log_printf("[TIME %d] : HMSG_NEW_MW_STATE_PREVIEW received, toPreview %d", at(s.t_current),
               since(s.t_current, s.t_file_flush));
}

}  // namespace

extern "C" void app_profile_msg(UW msg)
{
    app_core_state_rec &s = app_core_state;
    // The time is taken before the message is looked at, so work done below does not add to it.
    // report() later reads t_current as the moment the preview came back.
    get_tim(&s.t_current);
    const SYSTIM now = s.t_current;
    switch (msg) {
    case HMSG_KEY_BASE + APP_KEY_FOCUS:
    case HMSG_USER_SNAP1_BUTTON:
        s.snap1_seen = 1;
        s.t_snap1 = now;
        return;
    case HMSG_KEY_BASE + APP_KEY_SHUTTER:
    case HMSG_USER_SNAP2_BUTTON:
        // A full press with no half press before it also serves as the start of focusing;
        // otherwise the Still 3A interval would begin at the half press of an earlier capture.
        if (!s.snap1_seen)
            s.t_snap1 = now;
        s.t_snap2 = now;
        return;
    case HMSG_KEY_BASE + APP_KEY_MODE:
    case HMSG_KEY_BASE + APP_KEY_MODE_LONG:
        s.t_mode_change = now;
        return;
    case HMSG_PHOTO_EXPOSURE_START: s.t_exposure_start = now; return;
    case HMSG_PHOTO_CAPTURE_START: s.t_capture_start = now; return;
    case HMSG_PHOTO_CAPTURE_COMPLETE: s.t_capture_complete = now; return;
    case HMSG_PHOTO_QUICKVIEW_START: s.t_quickview_start = now; return;
    case HMSG_PHOTO_QUICKVIEW_COMPLETE: s.t_quickview_complete = now; return;
    case HMSG_NEW_MW_STATE_FILE_FLUSH: s.t_file_flush = now; return;
    case HMSG_NEW_MW_STATE_FLOCK:
        s.t_flock = now;
        // Without this, a mode change still pending would make the next preview print a mode
        // change time in place of the capture report.
        s.t_mode_change = SYSTIM{};
        return;
    case HMSG_RECORDER_MUXER_IDLE:
        log_printf("[TIME %d] : HMSG_RECORDER_MUXER_IDLE received", at(now));
        return;
    case HMSG_NEW_MW_STATE_PREVIEW:
    case HMSG_PLAYER_PREVIEW:
        if (stored(s.t_mode_change)) {
            log_printf("[RESULT] : mode change time %d", since(now, s.t_mode_change));
            s.t_mode_change = SYSTIM{};
            return;
        }
        // The next capture must record its own half press.
        s.snap1_seen = 0;
        report();
        return;
    default:
        // Both ends of the range count. A later mode message overwrites the stamp, so the time
        // runs from the last one before the preview.
        if (msg >= HMSG_DEV_MODE_CHG_FIRST && msg <= HMSG_DEV_MODE_CHG_LAST)
            s.t_mode_change = now;
        return;
    }
}
