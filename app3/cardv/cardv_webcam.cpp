// The webcam of the recording application: in webcam mode (USB mode preference 7) the host's
// start of streaming (a commit, or a non-zero alternate setting) moves the recorder from the
// car preview to the PC-camera pipe and starts its MJPEG stream into the USB PC-camera stream;
// the host's stop (alternate setting 0, the end of the stream after too many failed sends)
// brings the PC-camera recorder back to idle and the recorder to the pipe it had before.
#include <core/print.h>

#include "app3/app_pipe.h"
#include "app3/app_rec.h"
#include "app3/app_status.h"
#include "app3/app_video.h"
#include "app3/applib.h"
#include "cardv/cardv.h"
#include "recorder/rec_codes.h"
#include "usb/uavc.h"
#include "usb/uavc_ctrl.h"
#include "cardv/cardv_ext.h"
#include "usb/usb_class.h"

namespace {

// The set-up the stream took over (its recorder pipe comes back at the stop); 0 while no stream.
UW taken_from;
bool streaming;

int back_to(UW rec_type)
{
    const app_pipe_setup_rec back = {.rec_type = rec_type, .plyr_mask = 0};
    return app_pipe_setup(&back, APP_PIPE_FLAG_WAIT);
}

// The picture size the host committed goes to the PC-camera pipe as the video set-up's stream
// record (the recorder's video-input change, which the framework forwards to the PC-camera
// recorder as its encode configuration): the recorder sets its pipeline up at that size when the
// stream starts, so the pictures are coded at it. The sensor keeps its mode (mode 0).
int committed_size_to_recorder()
{
    constexpr UW TIME_SCALE = 180000, TICK_2997 = 6006;
    uint16_t w = 0, h = 0;
    uavc_param_get_mjpeg_size(&w, &h);
    app_rec_stream_rec rec{};
    rec.width = w;
    rec.height = h;
    rec.scan = 1;   // progressive
    rec.tick = TICK_2997;
    rec.time_scale = TIME_SCALE;
    log_printf("[WEBCAM] pictures of %ux%u for the host", static_cast<unsigned>(w), static_cast<unsigned>(h));
    return app_rec_pipe_cmd_10a8(&rec) < 0 ? -1 : 0;
}

// The picture quality the host asked for (the probe's quality, 10 to 90; the class's default
// until a host asks) goes to the PC-camera pipe: the recorder codes the pictures with its
// quantisation tables scaled to it.
int committed_quality_to_recorder()
{
    const UW q = uavc_param_get_mjpeg_quality();
    log_printf("[WEBCAM] picture quality %u for the host", static_cast<unsigned>(q));
    return app_video_cmd_107b(q) < 0 ? -1 : 0;
}

int start_stream()
{
    if (streaming) return 0;
    if (app_pipe_get_rec_pipe(APP_PIPE_REC_PCCAM) < 0) {
        log_printf("[WEBCAM] no PC-camera pipe: nothing to stream");
        return -1;
    }
    if (rec_car_video.state != REC_STATE_PREVIEW) {
        log_printf("[WEBCAM] the recorder is busy (state %u): no stream for the host", static_cast<unsigned>(rec_car_video.state));
        return -1;
    }
    app_pipe_setup_rec cur{};
    app_pipe_get_setup(&cur);
    const app_pipe_setup_rec pccam = {.rec_type = APP_PIPE_REC_PCCAM, .plyr_mask = 0};
    app_pipe_setup(&pccam, APP_PIPE_FLAG_WAIT);
    if (app_rec_setup_pccam_muxers(0xf) != 0 || committed_size_to_recorder() != 0 ||
        committed_quality_to_recorder() != 0 ||
        app_rec_exec_pccam_mjpeg(APP_PIPE_FLAG_WAIT) != 0 ||
        app_pipe_rec_state(APP_PIPE_REC_PCCAM) != STM_MJPEG) {
        log_printf("[WEBCAM] the PC-camera stream did not start");
        app_rec_exec_pccam_idle(APP_PIPE_FLAG_WAIT);
        if (cur.rec_type) back_to(cur.rec_type);
        return -1;
    }
    taken_from = cur.rec_type;
    streaming = true;
    log_printf("[WEBCAM] streaming to the host");
    return 0;
}

int stop_stream()
{
    if (!streaming) return 0;
    streaming = false;
    const int r = app_rec_exec_pccam_idle(APP_PIPE_FLAG_WAIT);
    if (r != 0) log_printf("[WEBCAM] the PC-camera stream did not stop (%d)", r);
    if (taken_from) back_to(taken_from);
    taken_from = 0;
    log_printf("[WEBCAM] stream stopped");
    return r;
}

}  // namespace

extern "C" int cardv_webcam_encode(UW msg)
{
    if (app_pref[PREF_USB_MODE] != APP_USB_MODE_WEBCAM || app_status.photo_mode) return 0;
    if (msg == UAVC_EV_START_ENCODE) return start_stream();
    if (msg == UAVC_EV_STOP_ENCODE) return stop_stream();
    return 0;
}

extern "C" int cardv_webcam_streaming(void) { return streaming ? 1 : 0; }

extern "C" int cardv_webcam_holds_usb(void)
{
    if (app_pref[PREF_USB_MODE] != APP_USB_MODE_WEBCAM) return 0;
    if (cardv_ext->usb_get_running_class() != USB_CLASS_VIDEO) return 0;
    log_printf("[WEBCAM] cable in: the webcam keeps the USB port");
    return 1;
}

extern "C" int cardv_webcam_first_preview(void)
{
    if (app_pref[PREF_USB_MODE] != APP_USB_MODE_WEBCAM || app_status.photo_mode || streaming) return 0;
    if (cardv_ext->usb_get_running_class() != USB_CLASS_VIDEO) return 0;
    // A bulk commit leaves the stream mode at 4 with MJPEG selected and the video on; the host's
    // stop (alternate setting 0, CLEAR_FEATURE) sets the video's stop bit again.
    constexpr UW VIDEO_STOPPED = 1u << 0, MJPEG_SELECTED = 1u << 2;
    if (uavc_param_get_stream_mode() != UAVC_STREAM_UVC_BULK ||
        (uavc_param_get_video_control() & (VIDEO_STOPPED | MJPEG_SELECTED)) != MJPEG_SELECTED)
        return 0;
    log_printf("[WEBCAM] the host asked for pictures during the start-up");
    app_sys_snd_msg(UAVC_EV_START_ENCODE, 0, 0);
    return 1;
}
