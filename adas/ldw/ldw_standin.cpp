// Stand-in of the lane-departure module (see adas_ldw.h).
#include "ldw/adas_ldw.h"

#include "adas/adas_port.h"

// Answers the lane module's calls from stored settings, without reading a pixel. Creation fills in
// defaults, the setters overwrite them, and process hands back the status byte that
// adas_ldw_standin_set_status stored. No lane is ever reported as found. Creation leaves state,
// b_sceneSet and status alone, so their starting value of 0 rests on adas_calloc handing out
// zeroed memory.
struct adas_ldw {
    int32_t state;
    int32_t departurePercent;
    int32_t trackingPercent;
    int32_t b_sceneSet;
    float skyPercent;
    float nearRowPercent;
    float vanishXPercent;
    int32_t width;
    int32_t height;
    uint8_t frameFormat;
    float hFovDeg, vFovDeg, camHeightM, laneWidthM;
    uint8_t status;   // what process reports
};

namespace {
int32_t clamp_percent(int32_t v) { return v < 0 ? 0 : v > 100 ? 100 : v; }
}  // namespace

int adas_ldw_create(int32_t width, int32_t height, uint8_t frameFormat, float hFovDeg, float vFovDeg,
                    float camHeightM, float laneWidthM, adas_ldw **ldw) {
    if (!ldw) return 1;
    auto *m = static_cast<adas_ldw *>(adas_calloc(sizeof(adas_ldw)));
    *ldw = m;
    // Both exits return 1, so a caller learns of a failed allocation from *ldw being null, not
    // from the return value.
    if (!m) return 1;
    m->departurePercent = 12;
    m->trackingPercent = 50;
    m->skyPercent = 50;
    m->nearRowPercent = 100;
    m->vanishXPercent = 50;
    m->width = width;
    m->height = height;
    m->frameFormat = frameFormat;
    m->hFovDeg = hFovDeg;
    m->vFovDeg = vFovDeg;
    m->camHeightM = camHeightM;
    m->laneWidthM = laneWidthM;
    return 1;
}

int adas_ldw_destroy(adas_ldw **ldw) {
    if (ldw && *ldw) {
        adas_free(*ldw);
        *ldw = nullptr;
    }
    return 1;
}

int adas_ldw_set_geometry(adas_ldw *ldw, float skyPercent, float nearRowPercent, float vanishXPercent) {
    if (!ldw) return 0;
    // Tells values that were handed in from the 50, 100 and 50 of creation;
    // adas_ldw_standin_geometry returns false until it is set.
    ldw->b_sceneSet = 1;
    ldw->skyPercent = skyPercent;
    ldw->nearRowPercent = nearRowPercent;
    ldw->vanishXPercent = vanishXPercent;
    return 1;
}

int adas_ldw_set_percentages(adas_ldw *ldw, int32_t trackingPercent, int32_t departurePercent) {
    if (!ldw) return 0;
    ldw->trackingPercent = clamp_percent(trackingPercent);
    ldw->departurePercent = clamp_percent(departurePercent);
    return 1;
}

int adas_ldw_get_percentages(adas_ldw *ldw, int32_t out[2]) {
    if (!ldw) return 0;
    out[0] = ldw->trackingPercent;
    out[1] = ldw->departurePercent;
    return 1;
}

int adas_ldw_process(adas_ldw *ldw, const ivAdas_VideoData *videoData, uint8_t *status) {
    if (!ldw) return 0;
    const ivAdas_Plane *y = videoData ? videoData->p_luma : nullptr;
    // A missing picture or a size other than the one given at creation yields -1 and leaves
    // *status as it was, for example 640x480 luma on a 640x360 instance.
    if (!y || y->width != ldw->width || y->height != ldw->height) return -1;
    if (status) *status = ldw->status;
    return 1;
}

int adas_ldw_get_lanes(adas_ldw *ldw, int n, uint8_t *leftValid, ivAdas_PointPercent *,
                       uint8_t *rightValid, ivAdas_PointPercent *) {
    // Cleared ahead of the handle check, so a call that returns -6 leaves both flags at 0 too.
    if (leftValid) *leftValid = 0;
    if (rightValid) *rightValid = 0;
    if (!ldw || ldw->state != 0) return -6;
    return 1;   // no lane found
}

void adas_ldw_standin_set_status(adas_ldw *ldw, uint8_t status) {
    if (ldw) ldw->status = status;
}

bool adas_ldw_standin_geometry(const adas_ldw *ldw, float *sky, float *nearRow, float *vanishX) {
    if (!ldw || !ldw->b_sceneSet) return false;
    *sky = ldw->skyPercent;
    *nearRow = ldw->nearRowPercent;
    *vanishX = ldw->vanishXPercent;
    return true;
}
