// The car recorder's ADAS front end (see cardv/adas_fe.h): the recorder's preview client, the
// throttle, the frame copy, the library's start and set-up, its outputs and warnings, and the
// lane calibration's guide lines.
#include <stdlib.h>
#include <string.h>

#include <core/heap.h>
#include <core/print.h>
#include <recorder/rec_preview_proc.h>

#include "app3/app_audio.h"
#include "app3/app_rec.h"
#include "app3/app_status.h"
#include "app3/applib.h"
#include "cardv/adas_fe.h"
#include "cardv/cardv.h"
#include "cardv/cardv_ext.h"
#include "cardv/gps.h"

// Read when the library is set up and for each processed frame. A change to the line positions or
// the two enable values reaches a running library only through app_cardvws_set_params, while
// fcw_report takes effect on the next frame.
cardvws_config cardvws_cfg = {50, 80, 1, 1, 5};
// Coordinates are scaled so that 4096 is the full width or height. Test the valid flags first:
// when a flag is 0 the old coordinates are still there.
cardvws_result cardvws_res;
// Result of the latest library call made through checked(), 0 included. A refusal for missing ADAS
// capacity does not touch it.
int cardv_adas_last_result;

namespace {

// With a frame each 33 ms the sum reaches 33, 66, 99, so one frame in three is processed.
constexpr UW PERIOD_MS = 99;
constexpr UW OBJ_WARNING = 290, BMP_DEPARTURE = 488, BMP_FRONTAL = 62;
constexpr UW SOUND_ALERT = 9;
constexpr UW CH_D = 2, CH_BOTH = 3;
// The timer's first three calls only count; the fourth takes the picture down, about 2 s after the
// warning at 500 ms a call.
constexpr int WARNING_TICKS = 3;
constexpr UB VOUT_OPTION_3D = 3;
constexpr UW CAPACITY_ADAS = 6;
constexpr int LAYOUT_HALF_CHROMA = 4, LAYOUT_FULL_CHROMA = 5;
constexpr float HFOV_DEG = 112.0f, VFOV_DEG = 65.0f;
constexpr float KMH_PER_MPH = 1.609344f;

// Filled by position, so the order must follow the members of cardvws_library.
const cardvws_library real_library = {
    ivAdas_Init,         ivAdas_Release,       ivAdas_ProcessFrame, ivAdas_SetSceneParams, ivAdas_GetSceneParams,
    ivAdas_GetSceneStatus, ivAdas_SetLdwParams, ivAdas_GetLdwParams, ivAdas_GetLdwOutput,   ivAdas_SetFcwParams,
    ivAdas_GetFcwParams, ivAdas_GetFcwOutput,  ivAdas_GetVersionInfo,
};
// Never null: cardvws_set_library puts the real table back when it is given null.
const cardvws_library *lib = &real_library;

struct front_end {
    // Exists while detection is started; the preview callback drops frames when it is 0.
    ID mutex = 0;
    // The id of the preview client, -1 while none is registered.
    W client = -1;
    UW period = PERIOD_MS;
    UW previous = 0;        // low word of the previous callback's time, 0: none yet
    // A flag of its own is needed because 0 is also a genuine low word of the time, right at the
    // wrap.
    bool have_previous = false;
    UW accumulated = 0;
    UW clock = 0;           // the frame clock (ms since the first processed frame)
    // Neither this nor clock is reset by a start or stop, so the time given to the library runs on
    // across a pause and does not step back.
    uint64_t previous_processed = 0;
    // The scene status of the previous frame, kept so that the calibration message appears only on
    // the change from 0.
    int calib_status = 0;
    int ticks = 0;
    // Frames counted since the last distance line in the log.
    int report = 0;
    // The allocation as the heap knows it, needed for the release; buffer is the aligned address
    // inside it.
    void *buffer_raw = nullptr;
    UB *buffer = nullptr;
    // Bytes of one plane, pitch times height. The buffer is twice that, and a different value
    // shows that a kept buffer does not suit the new picture.
    UW luma_size = 0;
    UB *plane1 = nullptr;
    // The engine.
    int width = 0, height = 0, pitch = 0, layout = LAYOUT_HALF_CHROMA;
    ivAdas_handle *handle = nullptr;
    ivAdas_Plane *planes = nullptr;   // two, from the pool on first use
    void *planes_raw = nullptr;
    void (*draw)(const cardvws_result *) = nullptr;
    UW processed = 0;
};
front_end fe;

UW addr(const void *p) { return static_cast<UW>(reinterpret_cast<uintptr_t>(p)); }

// Joins the two halves of the system time. The frame clock uses all 64 bits, the throttle just the
// low word.
uint64_t now64()
{
    SYSTIM t = {};
    get_tim(&t);
    return (uint64_t(t.utime) << 32) | t.ltime;
}

// Reduces the recorder's preview information to the address, pitch and size that the callback
// needs.
int preview_frame(const preview_proc_info *info)
{
    const cardvws_frame_desc d = {info->preview_a.y, info->preview_a.pitch, info->preview_a.width,
                                  info->preview_a.height};
    return app_cardvws_preview_cb(&d);
}
const preview_proc_impl client_impl = {preview_frame};

const char *code_name(int code)
{
    switch (code) {
    case IV_ADAS_ERROR: return "IV_ADAS_ERROR";
    case IV_ADAS_INCORRECT_PARAM: return "IV_ADAS_INCORRECT_PARAM";
    case IV_ADAS_NULL_HANDLE: return "IV_ADAS_NULL_HANDLE";
    case IV_ADAS_RESOLUTION_NOT_SUPPORTED: return "IV_ADAS_RESOLUTION_NOT_SUPPORTED";
    case IV_ADAS_SCENE_PARAMS_NOT_SET: return "IV_ADAS_SCENE_PARAMS_NOT_SET";
    case IV_ADAS_NOTHING_TO_PROCESS: return "IV_ADAS_NOTHING_TO_PROCESS";
    default: return "undefined error code";
    }
}

// The library wrappers all pass through here, so a failure is stored and logged with the text of
// its call; the code returns unchanged.
int checked(int r, const char *call)
{
    cardv_adas_last_result = r;
    if (r != 0) log_printf("%s - %s (%d)", call, code_name(r), r);
    return r;
}

// The warning picture (its bitmap changed unless 0), sound and indicator line; the 500 ms timer
// takes them down.
void raise_warning(UW bitmap)
{
    // The old timer goes before the indicator line is switched on, because
    // app_cardvws_warning_timer switches it off when told of a removal. Starting again from tick 0
    // gives a repeated warning its full display time.
    app_timer_unregister(2, app_cardvws_warning_timer);
    fe.ticks = 0;
    cardv_gpio36_on_no_tv();
    // With 0 the object is shown with the bitmap it already has, as when 3D output refuses the
    // start.
    if (bitmap) cardv_ext->gui_set_bitmap(CH_D, OBJ_WARNING, bitmap);
    cardv_ext->gui_show(CH_D, OBJ_WARNING, 1);
    cardv_ext->gui_flush(CH_BOTH);
    app_sound_play(SOUND_ALERT, 0);
    app_timer_register(2, app_cardvws_warning_timer);
}

// A text the GPS receiver keeps as a number (0 when empty).
float gps_value(const char *text) { return text[0] && text[0] != ' ' ? static_cast<float>(strtod(text, nullptr)) : 0.0f; }

// 50 percent gives 2048; fractions are cut off after the scaling.
int to_4096_float(float percent) { return static_cast<int>(percent * 4096.0f / 100.0f); }

// Uses the first two points of the line. A line that is unusable leaves valid untouched, so the
// caller must clear it beforehand.
void lane(const ivAdas_LaneOutput &l, int &valid, int out[4])
{
    if (!l.valid || l.count < 2 || !l.p_points) return;
    valid = 1;
    out[0] = to_4096_float(l.p_points[0].x);
    out[1] = to_4096_float(l.p_points[0].y);
    out[2] = to_4096_float(l.p_points[1].x);
    out[3] = to_4096_float(l.p_points[1].y);
}

}  // namespace

extern "C" void cardvws_set_library(const cardvws_library *l) { lib = l ? l : &real_library; }

extern "C" void cardvws_throttle_state(UW *previous, UW *accumulated)
{
    if (previous) *previous = fe.previous;
    if (accumulated) *accumulated = fe.accumulated;
}

extern "C" UW cardvws_frames_processed(void) { return fe.processed; }

extern "C" void cardvws_picture_size(int *width, int *height)
{
    *width = fe.width;
    *height = fe.height;
}

// ---- the library's wrappers ----
extern "C" int cardv_adas_init(int32_t w, int32_t h, uint8_t format, float hfov, float vfov, int32_t gps,
                               ivAdas_handle **h_out)
{
    // This -1 is what makes app_cardvws_process_preview_stream switch the detection off; the
    // library is not called at all.
    if (app_sys_query_capacity(CAPACITY_ADAS) == 0) return -1;
    return checked(lib->init(w, h, format, hfov, vfov, gps, h_out),
                   "ivAdas_Init(width, height, frameFormat, horizontalAngleOfViewDegrees, "
                   "verticalAngleOfViewDegrees, b_gpsAvailable, pp_hInstance)");
}
extern "C" int cardv_adas_release(ivAdas_handle **h) { return checked(lib->release(h), "ivAdas_Release(pp_hInstance)"); }
extern "C" int cardv_adas_get_version(ivAdas_handle *h, const char **t)
{
    return checked(lib->get_version(h, t), "ivAdas_GetVersionInfo(p_hInstance, pp_versionString)");
}
extern "C" int cardv_adas_process_frame(ivAdas_handle *h, const ivAdas_VideoData *v, const ivAdas_AuxData *a,
                                        ivAdas_LdwEvent **ldw, ivAdas_FcwEvent **fcw)
{
    return checked(lib->process(h, v, a, ldw, fcw),
                   "ivAdas_ProcessFrame(p_hInstance, p_videoData, p_auxData, pp_ldwEvent, pp_fcwEvent)");
}
extern "C" int cardv_adas_set_scene(ivAdas_handle *h, ivAdas_SceneParams p)
{
    return checked(lib->set_scene(h, p), "ivAdas_SetSceneParams(p_hInstance, params)");
}
extern "C" int cardv_adas_get_scene(ivAdas_handle *h, ivAdas_SceneParams *p)
{
    return checked(lib->get_scene(h, p), "ivAdas_GetSceneParams(p_hInstance, p_params)");
}
extern "C" int cardv_adas_get_scene_status(ivAdas_handle *h, ivAdas_SceneStatus **s)
{
    return checked(lib->get_scene_status(h, s), "ivAdas_GetSceneStatus(p_hInstance, pp_sceneStatus)");
}
extern "C" int cardv_adas_set_ldw(ivAdas_handle *h, ivAdas_LdwParams p)
{
    return checked(lib->set_ldw(h, p), "ivAdas_SetLdwParams(p_hInstance, params)");
}
extern "C" int cardv_adas_get_ldw(ivAdas_handle *h, ivAdas_LdwParams *p)
{
    return checked(lib->get_ldw(h, p), "ivAdas_GetLdwParams(p_hInstance, p_params)");
}
extern "C" int cardv_adas_get_ldw_output(ivAdas_handle *h, ivAdas_LdwOutput **o)
{
    return checked(lib->get_ldw_output(h, o), "ivAdas_GetLdwOutput(p_hInstance, pp_ldwOutput)");
}
extern "C" int cardv_adas_set_fcw(ivAdas_handle *h, ivAdas_FcwParams p)
{
    return checked(lib->set_fcw(h, p), "ivAdas_SetFcwParams(p_hInstance, params)");
}
extern "C" int cardv_adas_get_fcw(ivAdas_handle *h, ivAdas_FcwParams *p)
{
    return checked(lib->get_fcw(h, p), "ivAdas_GetFcwParams(p_hInstance, p_params)");
}
extern "C" int cardv_adas_get_fcw_output(ivAdas_handle *h, ivAdas_FcwOutput **o)
{
    return checked(lib->get_fcw_output(h, o), "ivAdas_GetFcwOutput(p_hInstance, pp_fcwOutput)");
}

// ---- the front end ----
extern "C" int app_cardvws_init(void)
{
    fe.period = PERIOD_MS;
    fe.width = fe.height = fe.pitch = 0;
    fe.handle = nullptr;
    // Registered once: a repeated init keeps the id, since a second registration would add another
    // client for the same callback.
    if (fe.client < 0) {
        const int id = app_rec_cmd_109f(addr(&client_impl));
        fe.client = id >= 0 ? id : -1;
    }
    return 0;
}

// Returns 0 without doing anything if the detection is already in the requested state, or if no
// preview client could be registered.
extern "C" int app_cardvws_ldws_start(int on)
{
    if (on == 1 && !app_status.ldws_running && fe.client != -1) {
        if (app_get_vout_option() == VOUT_OPTION_3D) {
            raise_warning(0);
            log_printf_color(COLOR_RED, "ADAS can't work under 3D output");
            return -1;
        }
        if (!fe.mutex) {   // kept when a platform without ADAS stopped the detection from a frame
            const T_CMTX c = {TA_TFIFO, 0};
            const ER_ID m = acre_mtx(&c);
            fe.mutex = m > 0 ? static_cast<ID>(m) : 0;
        }
        // Makes the first frame after a start count as a full period, so it is processed at once.
        fe.have_previous = false;
        fe.accumulated = 0;
        fe.processed = 0;
        // Frames that arrive before ldws_running is set below are let through by the client but
        // ignored by the callback.
        app_rec_cmd_10a0(static_cast<UW>(fe.client), 1);
        // Cleared before the draw timer starts, so the hook does not draw lines left from an
        // earlier run.
        memset(&cardvws_res, 0, sizeof cardvws_res);
        app_timer_register(3, app_cardvws_draw_timer);
        app_status.ldws_running = 1;
        log_printf_color(COLOR_GREEN, "Start LDWS detection");
        return 0;
    }
    if (on == 0 && app_status.ldws_running) {
        // The client off first, then the mutex taken so that a frame in flight ends before the
        // instance is released and the mutex deleted.
        const int r = app_rec_cmd_10a0(static_cast<UW>(fe.client), 0);
        if (fe.mutex) loc_mtx(fe.mutex);
        app_timer_unregister(3, app_cardvws_draw_timer);
        app_status.ldws_running = 0;
        // Released so that the next start sets the library up again for the picture size it then
        // finds.
        if (fe.handle) {
            cardv_adas_release(&fe.handle);
            fe.handle = nullptr;
        }
        if (fe.mutex) {
            unl_mtx(fe.mutex);
            del_mtx(fe.mutex);
        }
        fe.mutex = 0;
        log_printf_color(COLOR_GREEN, "Stop LDWS detection");
        return r;
    }
    return 0;
}

extern "C" void cardvws_preview_entered(void)
{
    // Starts only when the preference is exactly 1; entering the preview again while detection
    // runs changes nothing.
    if (!app_pref || app_pref[PREF_LDWS_ENABLE] != 1 || app_status.ldws_running) return;
    log_printf("LDWS enabled");
    app_cardvws_ldws_start(1);
}

extern "C" int app_cardvws_preview_cb(const cardvws_frame_desc *frame)
{
    if (!fe.mutex || !frame) return 0;
    // Held for the whole processing of a frame, which is how a stop waits for it; nothing called
    // from here may take this mutex again.
    loc_mtx(fe.mutex);
    int r = 0;
    if (app_status.ldws_running) {
        const UW now = static_cast<UW>(now64());
        // Unsigned difference: right across the wrap of the 32-bit millisecond count.
        fe.accumulated = fe.have_previous ? fe.accumulated + (now - fe.previous) : fe.period;
        fe.previous = now;
        fe.have_previous = true;
        if (fe.accumulated >= fe.period) {
            // Set to 0, not reduced by the period, so the excess is dropped: at 40 ms a frame the
            // sum reaches 120 and the count starts afresh.
            fe.accumulated = 0;
            r = app_cardvws_process_preview_stream(frame);
        }
    }
    unl_mtx(fe.mutex);
    return r;
}

extern "C" int app_cardvws_process_preview_stream(const cardvws_frame_desc *frame)
{
    const int pitch = static_cast<int>(frame->pitch), width = static_cast<int>(frame->width),
              height = static_cast<int>(frame->height);
    // The pitch counts, not the width, because the copy includes the padding at the end of each
    // row.
    const UW luma = static_cast<UW>(pitch * height);
    if (!frame->luma || !luma || !width) return -1;   // the DSP published no picture
    if (fe.buffer && fe.luma_size != luma && rel_mpl_align_buf_heap(fe.buffer_raw, 1) == 0) {
        fe.buffer = nullptr;   // a buffer kept from a failed release, for another picture size
        fe.buffer_raw = nullptr;
    }
    // Room for two planes of the same size. Normally allocated for each frame, since the buffer is
    // released at the end; one whose release failed is used again if the size fits.
    if (!fe.buffer || fe.luma_size != luma) {
        void *a = nullptr;
        if (get_mpl_align_buf_heap(&a, &fe.buffer_raw, 2 * luma, 32, 1) != 0 || !a) {
            log_printf("[app_cardvws_process_preview_stream] get_mpl failed !");
            return -1;
        }
        fe.buffer = static_cast<UB *>(a);
        fe.luma_size = luma;
    }
    fe.plane1 = fe.buffer + luma;
    // The library starts with the first frame, because the picture size is not known earlier. If
    // no handle results, the next frame tries again.
    if (!fe.handle) {
        fe.width = width, fe.height = height, fe.pitch = pitch, fe.layout = LAYOUT_HALF_CHROMA;
        const int r = cardv_adas_init(width, height, 1, HFOV_DEG, VFOV_DEG, 1, &fe.handle);
        if (r == -1) {
            log_printf_color(COLOR_RED, "Not support ADAS");
            // Not under the stop's mutex: the callback holds it; the start-up refusal stops at once.
            app_rec_cmd_10a0(static_cast<UW>(fe.client), 0);
            app_timer_unregister(3, app_cardvws_draw_timer);
            app_status.ldws_running = 0;
            log_printf_color(COLOR_GREEN, "Stop LDWS detection");
            return -1;
        }
        if (fe.handle) {
            log_printf("zelv_adas_init(%d, %d, %d) OK\n", width, height, 1);
            // Needs the handle, without which app_cardvws_set_params does nothing.
            app_cardvws_set_params();
        } else {
            log_printf("zelv_adas_init() failed\n");
        }
    }
    const uint64_t now = now64();
    // Makes the first difference 0: frames processed at 1000 and 1100 ms give clock values 0 and
    // 100.
    if (!fe.previous_processed) fe.previous_processed = now;
    fe.clock += static_cast<UW>(now - fe.previous_processed);
    // One copy takes both planes, which relies on the chroma following the luma directly at the
    // same pitch and height.
    memcpy(fe.buffer, reinterpret_cast<const void *>(static_cast<uintptr_t>(frame->luma)), 2 * luma);
    const cardvws_frame rec = {LAYOUT_HALF_CHROMA, width, height, pitch, fe.buffer};
    app_cardvws_engine_process(&rec, fe.clock);
    if (rel_mpl_align_buf_heap(fe.buffer_raw, 1) != 0) {
        log_printf("[ldws_detect_preprocess_sw] app_sys_release_mpl failed !");   // kept for the next frame
    } else {
        fe.buffer = nullptr;
        fe.buffer_raw = nullptr;
    }
    // now was read before the copy, so the time spent in the library counts towards the next
    // difference.
    fe.previous_processed = now;
    return 0;
}

extern "C" int app_cardvws_engine_process(const cardvws_frame *frame, UW clock_ms)
{
    // Allocated once and kept for later frames and later starts.
    if (!fe.planes) {
        void *a = nullptr;
        if (get_mpl_align_buf_heap(&a, &fe.planes_raw, 2 * sizeof(ivAdas_Plane), 32, 1) != 0 || !a) {
            log_printf("[app_cardvws_engine_process] get_mpl for p_plane0 failed !");
            return -1;
        }
        fe.planes = static_cast<ivAdas_Plane *>(a);
    }
    ivAdas_Plane &p0 = fe.planes[0], &p1 = fe.planes[1];
    p0 = {frame->buffer, frame->width * frame->height, frame->width, frame->height, frame->pitch};
    const bool half = frame->layout == LAYOUT_HALF_CHROMA;
    // The second plane begins after height times pitch bytes, while the sizes use the width
    // without padding. In the half layout a 640 by 360 picture gives 115200 bytes, 320 wide and
    // still 360 high.
    p1 = {frame->buffer + frame->height * frame->pitch, half ? frame->width * frame->height / 2 : p0.size,
          half ? frame->width / 2 : frame->width, frame->height, frame->pitch};
    const ivAdas_VideoData video = {clock_ms, &p0, &p1};
    // The library takes km/h; the receiver keeps the user's unit.
    float speed = cardv_gps.fix_valid ? gps_value(cardv_gps.speed) : 0.0f;
    // With the speed unit preference at 1 the value is in mph: 60 becomes about 96.6 km/h.
    if (app_pref && app_pref[PREF_SPEED_UNIT] == 1) speed *= KMH_PER_MPH;
    ivAdas_GpsSample gps = {speed, cardv_gps.fix_valid ? gps_value(cardv_gps.course) : 0.0f};
    const ivAdas_AuxData aux = {&gps};
    // Both start null, so a call that reports no event raises no warning.
    ivAdas_LdwEvent *ldw_event = nullptr;
    ivAdas_FcwEvent *fcw_event = nullptr;
    cardv_adas_process_frame(fe.handle, &video, &aux, &ldw_event, &fcw_event);
    fe.processed++;

    ivAdas_SceneStatus *status = nullptr;
    cardv_adas_get_scene_status(fe.handle, &status);
    const int s = status ? status->valid : 0;
    if (fe.calib_status == 0 && s != 0) {
        log_printf("/////////////////////////////////////////////////////");
        log_printf("|||||||||||||||||CalibrationDetected|||||||||||||||||");
        log_printf("/////////////////////////////////////////////////////");
    }
    fe.calib_status = s;

    ivAdas_LdwOutput *ldw = nullptr;
    cardv_adas_get_ldw_output(fe.handle, &ldw);
    // lane() only ever sets the flags, so they are cleared for each frame; otherwise a lost line
    // would go on being drawn.
    cardvws_res.left_valid = cardvws_res.right_valid = 0;
    if (ldw) {
        lane(ldw->left, cardvws_res.left_valid, cardvws_res.left);
        lane(ldw->right, cardvws_res.right_valid, cardvws_res.right);
    }

    ivAdas_FcwOutput *fcw = nullptr;
    cardv_adas_get_fcw_output(fe.handle, &fcw);
    cardvws_res.vehicle_valid = fcw && fcw->pointCount >= 2 && fcw->p_box ? 1 : 0;
    if (cardvws_res.vehicle_valid) {
        int x0 = static_cast<int>(fcw->p_box[0].x), y0 = static_cast<int>(fcw->p_box[0].y);
        const int x1 = static_cast<int>(fcw->p_box[1].x), y1 = static_cast<int>(fcw->p_box[1].y);
        // For the points (40,60) and (50,60) y0 becomes 50, which makes the box 10 wide and 10
        // high.
        if (y0 == y1) y0 -= abs(x0 - x1);   // a box of no height is made square
        const int v[4] = {x0, y0, x1, y1};
        // The corners were cut to whole percent first, so the steps are coarser than for the
        // lanes: 40 gives 1638.
        for (int i = 0; i < 4; i++) cardvws_res.vehicle[i] = v[i] * 4096 / 100;
    }

    const char *event = nullptr;
    if (ldw_event) event = "Departure";
    // Tested second, so a vehicle warning wins when both events come with the same frame.
    if (fcw_event) event = "Frontal Vehicle";
    if (event) {
        raise_warning(fcw_event ? BMP_FRONTAL : BMP_DEPARTURE);
        log_printf_color(COLOR_RED, "Event: %s", event);
    }
    if (cardvws_cfg.fcw_report > 0 && fcw) {
        fe.report++;
        // With fcw_report 5 the line appears on the fifth frame with an output. If neither
        // distance nor time is positive then, the counter stays up and the next usable frame is
        // logged.
        if (fe.report >= cardvws_cfg.fcw_report && (fcw->distance > 0 || fcw->ttc > 0)) {
            log_printf("FCW distance: %.2f m TTC: %.3f sec\n", static_cast<double>(fcw->distance),
                       static_cast<double>(fcw->ttc));
            fe.report = 0;
        }
    }
    return 1;
}

extern "C" int app_cardvws_set_params(void)
{
    // Without an instance there is nothing to set; the values stay in cardvws_cfg and are applied
    // once the library has started.
    if (!fe.handle) return 1;
    ivAdas_SceneParams scene = {};
    // Each group is read, changed and written back whole, so the fields not named here keep the
    // library's own values.
    cardv_adas_get_scene(fe.handle, &scene);
    scene.b_autoCalibration = 0;
    scene.bottomLinePercent = static_cast<float>(cardvws_cfg.bottom_y);
    scene.skyLinePercent = static_cast<float>(cardvws_cfg.sky_y);
    cardv_adas_set_scene(fe.handle, scene);
    ivAdas_LdwParams ldw = {};
    cardv_adas_get_ldw(fe.handle, &ldw);
    ldw.b_enabled = cardvws_cfg.ldw_param;
    cardv_adas_set_ldw(fe.handle, ldw);
    ivAdas_FcwParams fcw = {};
    cardv_adas_get_fcw(fe.handle, &fcw);
    fcw.b_enabled = cardvws_cfg.fcw_param;
    cardv_adas_set_fcw(fe.handle, fcw);
    return 1;
}

extern "C" void app_cardvws_warning_timer(int arg)
{
    // The removal call is what switches the indicator line off, also when this function removes
    // its own timer below.
    if (arg == APP_TIMER_REMOVED) {
        cardv_gpio36_off();
        return;
    }
    if (fe.ticks < WARNING_TICKS) {
        fe.ticks++;
        return;
    }
    cardv_ext->gui_show(CH_BOTH, OBJ_WARNING, 0);
    cardv_ext->gui_flush(CH_BOTH);
    app_timer_unregister(2, app_cardvws_warning_timer);
    fe.ticks = 0;
}

extern "C" void app_cardvws_draw_timer(int)
{
    // Draws the latest result at the timer's pace, independent of the frame rate; without a hook
    // nothing is drawn.
    if (fe.draw) fe.draw(&cardvws_res);
}

extern "C" void app_cardvws_set_draw_hook(void (*hook)(const cardvws_result *)) { fe.draw = hook; }
