// Stand-in of the forward-collision module (see adas_fcw.h).
#include "fcw/adas_fcw.h"

#include "adas/adas_port.h"

// Does no image processing: it records the scene, lanes, camera and call counts it is given in
// seen, and reports a warning value chosen by the caller. That value travels in two steps, first
// into the warning field and then, on the next adas_fcw_set_lanes call, into result. Both seen and
// result live inside the module's single allocation, so pointers handed out to them end with
// adas_fcw_destroy.
struct adas_fcw {
    int32_t workWidth;
    int32_t workHeight;
    float ttcThreshold;
    float ttcThresholdHigh;
    adas_fcw_standin_view seen;
    uint8_t warning;
    adas_fcw_result result;
};

adas_fcw *adas_fcw_create(int32_t width, int32_t height) {
    auto *m = static_cast<adas_fcw *>(adas_calloc(sizeof(adas_fcw)));
    if (!m) return nullptr;
    // At most 240 rows; a taller frame keeps its aspect with a width that is a multiple of 4.
    m->workWidth = width;
    m->workHeight = height;
    if (height > 240) {
        // The product is taken in 64 bits so a large width cannot overflow; clearing the low two
        // bits rounds down to a multiple of 4. A 1280x720 frame gives 426, then 424, by 240.
        m->workWidth = static_cast<int32_t>(int64_t(width) * 240 / height) & ~3;
        m->workHeight = 240;
    }
    m->ttcThreshold = 2.0f;
    m->ttcThresholdHigh = 2.2f;
    m->seen.camHeightM = 1.35f;
    m->seen.vFovDeg = 55.0f;
    // The -1 values set from here on stay in result, as no later call in the module rewrites them.
    m->result.boxP1 = m->result.boxP2 = adas_fcw_point{-1, -1};
    m->result.distance = -1;
    m->result.ttc = -1;
    m->result.vehicleSource = -1;
    m->result.lastWarnMs = 0xffffffffu;
    m->result.detectPathOut = 1;
    for (auto &q : m->result.quad) q = adas_fcw_point{-1, -1};
    return m;
}

void adas_fcw_destroy(adas_fcw **fcw) {
    if (!fcw || !*fcw) return;
    adas_free(*fcw);
    *fcw = nullptr;
}

void adas_fcw_set_ttc_threshold(adas_fcw *fcw, float t) {
    // Written as a negated range test so that NaN is refused too; a refused value leaves both
    // thresholds as they were.
    if (!fcw || !(t > 0 && t <= 10)) return;
    fcw->ttcThreshold = t;
    // Keeps the upper threshold a tenth above the lower, the same ratio as the initial 2.0 and
    // 2.2.
    fcw->ttcThresholdHigh = 1.1f * t;
}

void adas_fcw_get_ttc_threshold(adas_fcw *fcw, float *t) {
    if (fcw && t) *t = fcw->ttcThreshold;
}

void adas_fcw_set_scene(adas_fcw *fcw, float skyPercent, float bottomPercent, float nearPercent, float nearDistM,
                        float vanishXPercent, int32_t quality) {
    if (!fcw) return;
    auto &s = fcw->seen;
    s.b_sceneSet = 1;
    s.skyPercent = skyPercent;
    s.bottomPercent = bottomPercent;
    s.nearPercent = nearPercent;
    s.nearDistM = nearDistM;
    s.vanishXPercent = vanishXPercent;
    s.quality = quality;
}

void adas_fcw_set_default_lanes(adas_fcw *fcw, const ivAdas_PointPercent left[2], const ivAdas_PointPercent right[2]) {
    if (!fcw) return;
    for (int i = 0; i < 2; i++) {
        fcw->seen.defaultLeft[i] = left[i];
        fcw->seen.defaultRight[i] = right[i];
    }
    fcw->seen.b_defaultLanesSet = 1;
}

void adas_fcw_set_camera(adas_fcw *fcw, float camHeightM, float vFovDeg) {
    if (!fcw) return;
    fcw->seen.camHeightM = camHeightM;
    fcw->seen.vFovDeg = vFovDeg;
}

void adas_fcw_set_gps(adas_fcw *fcw, float, float) {
    if (fcw) fcw->seen.gpsSamples++;
}

int adas_fcw_process_frame(adas_fcw *fcw, const ivAdas_VideoData *) {
    if (fcw) fcw->seen.framesTaken++;
    return 1;
}

int adas_fcw_set_lanes(adas_fcw *fcw, int32_t, const ivAdas_PointPercent *, const ivAdas_PointPercent *) {
    // Until this runs, a value given to adas_fcw_standin_set_warning does not show in the result.
    if (fcw) fcw->result.warning = fcw->warning;   // no vehicle: no detection, no box
    return 1;
}

void adas_fcw_get_result(adas_fcw *fcw, adas_fcw_result **result) {
    if (!fcw || !result) return;
    // The size is filled in on each fetch, so it is not in result before the first one.
    fcw->result.frameWidth = fcw->workWidth;
    fcw->result.frameHeight = fcw->workHeight;
    *result = &fcw->result;
}

void adas_fcw_standin_set_warning(adas_fcw *fcw, uint8_t warning) {
    if (fcw) fcw->warning = warning;
}

// The view is live: later setter and frame calls show through a pointer obtained earlier.
const adas_fcw_standin_view *adas_fcw_standin_view_of(const adas_fcw *fcw) { return fcw ? &fcw->seen : nullptr; }
