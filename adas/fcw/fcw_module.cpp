// The forward-collision module: its record with lists and images, its settings, the frame intake
// with the frame-rate estimate, and the per-frame driver with its day/night decision.
#include <math.h>
#include <string.h>

#include "adas/adas_port.h"
#include "fcw/fcw_int.h"

using namespace adascv;

namespace {

constexpr int32_t night_sample_lo = 2, night_sample_hi = 74;   // mean grey levels of a night sample
constexpr int32_t path_switch_samples = 20;                    // more in a row switch the path

template <class T>
bool alloc_list(T **list, int32_t n) {
    *list = static_cast<T *>(cvAlloc(sizeof(T) * size_t(n)));
    return *list != nullptr;
}

// Also cleans up a half-built record: pointers not reached yet are null, which the OpenCV release
// calls accept. The record goes last because it holds the pointers.
void release_all(adas_fcw *m) {
    cvFree(&m->laneQuad);
    cvFree(&m->rowSpans);
    cvFree(&m->shadowSegs);
    cvFree(&m->segScratch);
    cvFree(&m->pairSegs);
    cvFree(&m->edgePoints);
    cvFree(&m->vehicles);
    cvFree(&m->hypotheses);
    cvFree(&m->segTracks);
    cvFree(&m->candBoxA);
    cvFree(&m->candBoxB);
    cvFree(&m->candFeatures);
    IplImage **images[] = {&m->workColour[0], &m->workColour[1], &m->greyFrame, &m->prevGrey,
                           &m->laneMask,      &m->contrastImage, &m->diffImage};
    for (IplImage **img : images) cvReleaseImage(img);
    adas_free(m);
}

constexpr adas_vd_params creation_params = {
    .minSegHits = 5, .overlapFloor = 0.7f, .overlapLead = 1.2f, .minOverlapRatio = 0.5f, .confirmHits = 5,
    .maxMissFrames = 10, .warnFrames = 3, .releaseFrames = 1, .matureFrames = 25, .speedWeight = 0.8f,
    .distanceWeight = 0.9f, .approachWeight = 0.75f, .boxWeight = 0.9f, .ttcRateWeight = 0.8f,
    .ttcFactorWeight = 0.67f, .closingWeight = 0.9f, .closingStep = 4.0f, .motionWeight = 0,
    .darkRatio = 0, .darkHoldFrames = 0, .darkSkipFrames = 0,
};

// The luma plane is usable when its rows lie inside its stated size.
bool plane_usable(const ivAdas_Plane *p) {
    if (!p || !p->data || p->width < 1 || p->height < 1 || p->pitch < p->width || p->size < 0) return false;
    // The last row needs only its visible width, not the full pitch: pitch 100, width 90 and
    // height 10 need 990 bytes. The product is taken in 64 bits so that large values cannot wrap
    // and pass.
    return int64_t(p->pitch) * (p->height - 1) + p->width <= int64_t(p->size);
}

void take_plane(adas_fcw *fcw, const ivAdas_Plane *p) {
    uint8_t *dst = nullptr;
    int step = 0;
    cvGetRawData(fcw->greyFrame, &dst, &step, nullptr);
    if (!dst) return;
    const int32_t W = fcw->workWidth, H = fcw->workHeight;
    if (p->width == W && p->height == H) {
        // Copied row by row because the pitch of the plane and the step of the image may differ.
        for (int32_t r = 0; r < H; r++) memcpy(dst + r * step, p->data + int64_t(r) * p->pitch, size_t(W));
        return;
    }
    if (p->width == 576 && p->height == 320 && W == 432 && H == 240) {
        // Three of every four columns; row g from plane row g x 4 / 3.
        for (uint32_t g = 0; g < 240; g++) {
            // Row 2 comes from plane row 2 and row 3 from plane row 4, so every fourth plane row
            // is left out. The columns follow the same pattern, 144 groups of four giving 432.
            const uint8_t *src = p->data + int64_t(g * 320u / 240u) * p->pitch;
            uint8_t *out = dst + int32_t(g) * step;
            for (int32_t c = 0; c < 144; c++) memcpy(out + 3 * c, src + 4 * c, 3);
        }
        return;
    }
    // Nearest neighbour, the same factor on both axes (from the heights); an index past a plane of
    // another shape is held at its last row or column.
    const int64_t s = int64_t(256) * p->height / H;
    for (int32_t m = 0; m < H; m++) {
        // s is the scale in 1/256 steps. A plane of 480 rows for 240 work rows gives 512, so work
        // row 10 reads plane row 5120 >> 8 = 20.
        int64_t row = (s * m) >> 8;
        if (row > p->height - 1) row = p->height - 1;
        const uint8_t *src = p->data + row * p->pitch;
        uint8_t *out = dst + m * step;
        for (int32_t u = 0; u < W; u++) {
            int64_t col = (s * u) >> 8;
            if (col > p->width - 1) col = p->width - 1;
            out[u] = src[col];
        }
    }
}

// Only the counts are reset; the entries stay in memory and are overwritten later. The shadow
// segments are not included, so the switch to the night path clears that count itself.
void clear_detection_lists(adas_fcw *fcw) {
    fcw->candCount = 0;
    fcw->vehicleCount = 0;
    fcw->hypothesisCount = 0;
    fcw->segTrackCount = 0;
}

// Samples the brightness above the lanes about once a second and keeps detectPath.
void day_night_decision(adas_fcw *fcw) {
    // Sampling runs on frame numbers: at 30 frames per second every 30th frame is used. Before a
    // rate is known fps is negative and each call samples.
    const int32_t k = fcw->fps >= 1 ? int32_t(fcw->fps) : 1;
    if (fcw->frameCounter % k != 0) return;
    uint8_t *img = nullptr;
    int step = 0;
    cvGetRawData(fcw->greyFrame, &img, &step, nullptr);
    if (!img) return;
    const int32_t W = fcw->workWidth;
    int32_t rows = fcw->laneQuad[0].y;
    if (rows < 0) rows = 0;
    if (rows > fcw->workHeight) rows = fcw->workHeight;
    int64_t sum = 0;
    for (int32_t r = 0; r < rows; r += 2)
        for (int32_t c = 0; c < W; c += 2) sum += img[r * step + c];
    const int64_t area = int64_t(W) * rows;
    // Every second row and column is read, a quarter of the pixels, hence the factor 4. With 400
    // columns and 100 rows, 10000 samples of level 60 sum to 600000, and 2400000 / 40000 gives 60
    // again.
    const int64_t mean = 4 * sum / (area > 1 ? area : 1);
    // A mean of 0 or 1 counts as a day sample, as does one above 74. That includes the case where
    // no rows lie above the lane quad. One sample of the other sort restarts the count, so a
    // switch needs 21 alike in a row.
    if (mean >= night_sample_lo && mean <= night_sample_hi) {
        fcw->nightSamples++;
        fcw->daySamples = 0;
    } else {
        fcw->daySamples++;
        fcw->nightSamples = 0;
    }
    if (fcw->nightSamples > path_switch_samples) {
        // The night count stays above the limit as long as it is dark, so this check confines the
        // clearing to the moment of the switch. Without it the night path would lose its tracks at
        // each sample.
        if (fcw->detectPath == ADAS_FCW_DAY_PATH) {
            fcw->shadowSegCount = 0;
            clear_detection_lists(fcw);
            // The night path has no darkening gate: a darkening mode left on by the day path would
            // hold back the warning all night.
            fcw->darkMode = 0;
            fcw->gateActive = 0;
        }
        fcw->detectPath = ADAS_FCW_NIGHT_PATH;
    }
    // Back to the day path the lists stay as the night path left them: the night path keeps the
    // same segment and vehicle tracks so that they carry over a switch.
    if (fcw->daySamples > path_switch_samples) fcw->detectPath = ADAS_FCW_DAY_PATH;
}

// Copies the search region (and a margin) of the frame into prevGrey and clears the contrast map
// inside roi, for the next frame.
void refresh_previous(adas_fcw *fcw, int32_t m) {
    const adas_rect &r = fcw->roi;
    const int32_t W = fcw->workWidth, H = fcw->workHeight;
    if (r.width < 1 || r.height < 1) return;
    int32_t x = r.x - m > 0 ? r.x - m : 0;
    int32_t w = r.width + 2 * m < W - x ? r.width + 2 * m : W - x;
    // The copy starts 2 * m above the higher of the region's top and the horizon. With roi.y 120,
    // horizonY 110 and m 9 that is row 92; a result above the frame is held at 0.
    const float top = fminf(float(r.y), fcw->horizonY) - float(2 * m);
    int32_t y = int32_t(top > 0 ? top : 0);
    if (y > H - 1) y = H - 1;
    int32_t h = r.height + 3 * m < H - y ? r.height + 3 * m : H - y;
    if (w < 1 || h < 1) return;
    // Both images get the same region, because cvCopy needs equal sizes and the pixels must land
    // at their own position. The rest of prevGrey keeps older content.
    cvSetImageROI(fcw->greyFrame, cvRect(x, y, w, h));
    cvSetImageROI(fcw->prevGrey, cvRect(x, y, w, h));
    cvCopy(fcw->greyFrame, fcw->prevGrey);
    cvResetImageROI(fcw->greyFrame);
    cvResetImageROI(fcw->prevGrey);
    cvSetImageROI(fcw->contrastImage, cvRect(r.x, r.y, r.width, r.height));
    cvSetZero(fcw->contrastImage);
    cvResetImageROI(fcw->contrastImage);
}

}  // namespace

void adas_fcw_work_size(int32_t width, int32_t height, int32_t *workWidth, int32_t *workHeight) {
    int32_t w = width, h = height;
    if (height > ADAS_FCW_MAX_ROWS) {
        // The width shrinks with the height and is rounded down to a multiple of four. If the row
        // limit is 240, 1280 x 720 gives 426, cut to 424. The product is taken in 64 bits to avoid
        // overflow.
        w = int32_t(int64_t(width) * ADAS_FCW_MAX_ROWS / height) & ~3;
        h = ADAS_FCW_MAX_ROWS;
    }
    // A frame narrower than four columns per 240 rows keeps one column rather than none.
    *workWidth = w > 0 ? w : 1;
    *workHeight = h;
}

// Returns null for a size below 1 or when any allocation fails, after releasing what was already
// obtained. A returned record is ready for use with default lanes and geometry, and belongs to the
// caller until adas_fcw_destroy.
adas_fcw *adas_fcw_create(int32_t width, int32_t height) {
    if (width < 1 || height < 1) return nullptr;
    auto *m = static_cast<adas_fcw *>(adas_calloc(sizeof(adas_fcw)));
    if (!m) return nullptr;
    adas_fcw_work_size(width, height, &m->workWidth, &m->workHeight);
    const int32_t W = m->workWidth, H = m->workHeight;
    const CvSize size = cvSize(W, H);
    bool ok = alloc_list(&m->laneQuad, 4) && alloc_list(&m->rowSpans, H) &&
              alloc_list(&m->shadowSegs, ADAS_FCW_MAX_SEGMENTS) && alloc_list(&m->segScratch, ADAS_FCW_MAX_SEGMENTS) &&
              alloc_list(&m->pairSegs, ADAS_FCW_MAX_PAIR_SEGMENTS) &&
              alloc_list(&m->edgePoints, ADAS_FCW_MAX_EDGE_POINTS) &&
              alloc_list(&m->vehicles, ADAS_FCW_MAX_VEHICLES) && alloc_list(&m->hypotheses, ADAS_FCW_MAX_HYPOTHESES) &&
              alloc_list(&m->segTracks, ADAS_FCW_MAX_SEG_TRACKS);
    if (ok) {
        m->workColour[0] = cvCreateImage(size, IPL_DEPTH_8U, 3);
        m->workColour[1] = cvCreateImage(size, IPL_DEPTH_8U, 3);
        m->greyFrame = cvCreateImage(size, IPL_DEPTH_8U, 1);
        m->prevGrey = cvCreateImage(size, IPL_DEPTH_8U, 1);
        m->laneMask = cvCreateImage(size, IPL_DEPTH_8U, 1);
        m->contrastImage = cvCreateImage(size, IPL_DEPTH_8U, 1);
        m->diffImage = cvCreateImage(size, IPL_DEPTH_8U, 1);
        ok = m->workColour[0] && m->workColour[1] && m->greyFrame && m->prevGrey && m->laneMask &&
             m->contrastImage && m->diffImage;
    }
    if (!ok) {
        release_all(m);
        return nullptr;
    }
    // The images come zero-filled from the porting layer.
    m->fps = -1;
    m->motionScale = 1.0f;
    m->laneQuadCount = 4;
    m->skyRowPx = int32_t(0.25f * float(H));
    m->bottomRowPx = int32_t(0.93f * float(H));
    m->nearRowPx = int32_t(0.93f * float(H));
    m->nearRowDistM = 3.0f;
    m->vanishXPx = W / 2;
    m->b_sceneQuality = 1;
    m->ttcThreshold = 2.0f;
    m->ttcThresholdHigh = 2.2f;
    m->vdParams = creation_params;
    m->visionTtc = -1;
    const float fw = float(W), fh = float(H);
    // The default lanes start at 30 % and 70 % of the width near the bottom and meet in the middle
    // at 60 % of the height. They stand in until lanes are supplied and are restored when supplied
    // lanes fail.
    m->defaultLanes.left = adas_lane_line{{0.3f * fw, 0.9f * fh}, {0.5f * fw, 0.6f * fh}};
    m->defaultLanes.right = adas_lane_line{{0.7f * fw, 0.9f * fh}, {0.5f * fw, 0.6f * fh}};
    m->lanes = m->defaultLanes;
    m->detectPath = ADAS_FCW_DAY_PATH;
    m->brightRect = adas_rect{-1, -1, -1, -1};
    // A frame number of -1 marks an empty slot; adas_fcw_set_lanes reads it to tell whether GPS
    // data has arrived.
    for (adas_gps_entry &g : m->gpsRing) g = adas_gps_entry{-1, 0, 0};
    m->prevTtc = -1;
    m->ttcFactor = 2.0f;
    m->distanceEma = -1;
    m->roi = adas_rect{-1, -1, -1, -1};
    m->nearY = 0.9f * fh;
    m->horizonY = 0.6f * fh;
    m->sceneMotion = -1;
    m->contrastGain = 40;
    adas_fcw_result &r = m->result;
    r.boxP1 = r.boxP2 = adas_fcw_point{-1, -1};
    r.distance = -1;
    r.ttc = -1;
    r.vehicleSource = -1;
    r.lastWarnMs = 0xffffffffu;
    r.detectPathOut = 1;
    for (adas_fcw_point &q : r.quad) q = adas_fcw_point{-1, -1};
    m->camHeightM = 1.35f;
    m->vFovDeg = 55.0f;
    adas_contrast_tables_init();
    // The geometry is derived from the lanes, so this has to come after they and the images are in
    // place.
    adas_fcw_update_geometry(m);
    return m;
}

void adas_fcw_destroy(adas_fcw **fcw) {
    // The caller's pointer is cleared as well, so a second call does nothing.
    if (!fcw || !*fcw) return;
    release_all(*fcw);
    *fcw = nullptr;
}

void adas_fcw_set_ttc_threshold(adas_fcw *fcw, float t) {
    // Written as a negated range so that NaN, which fails both comparisons, is refused too. A
    // refused value leaves both thresholds as they were.
    if (!fcw || !(t > 0 && t <= 10)) return;
    fcw->ttcThreshold = t;
    fcw->ttcThresholdHigh = 1.1f * t;
}

void adas_fcw_get_ttc_threshold(adas_fcw *fcw, float *t) {
    if (fcw && t) *t = fcw->ttcThreshold;
}

void adas_fcw_set_scene(adas_fcw *fcw, float skyPercent, float bottomPercent, float nearPercent, float nearDistM,
                        float vanishXPercent, int32_t quality) {
    if (!fcw) return;
    auto clamp100 = [](float v) { return v < 0 ? 0.0f : v > 100 ? 100.0f : v; };
    // A position that is not a number is no scene; a near row that is none is the bottom row.
    if (!isfinite(skyPercent) || !isfinite(bottomPercent) || !isfinite(vanishXPercent)) return;
    // A negative near row falls above the sky row and is then replaced by the bottom row further
    // down.
    if (!isfinite(nearPercent)) nearPercent = -1;
    skyPercent = clamp100(skyPercent);
    bottomPercent = clamp100(bottomPercent);
    vanishXPercent = clamp100(vanishXPercent);
    if (bottomPercent <= skyPercent) return;
    const float H = float(fcw->workHeight), W = float(fcw->workWidth);
    const float sky = skyPercent * H / 100, vanish = vanishXPercent * W / 100;
    float bottom = bottomPercent * H / 100, nearRow = nearPercent * H / 100;
    if (nearRow < sky || nearRow > 1.5f * H) nearRow = bottom;
    // The bottom is held at or above the near row and 93 % of the height, while the near row
    // itself may lie below the frame, up to 1.5 times its height. With 240 rows and both at 100 %,
    // nearRow stays 240 and bottom becomes 223.
    bottom = fminf(fminf(bottom, nearRow), 0.93f * H);
    fcw->b_sceneQuality = quality > 0;
    fcw->nearRowPx = int32_t(nearRow);
    fcw->nearRowDistM = nearDistM;
    fcw->skyRowPx = int32_t(sky);
    fcw->vanishXPx = int32_t(vanish);
    fcw->bottomRowPx = int32_t(bottom);
    // Only the row positions change; the columns of the lines stay. Once lanes have been supplied
    // from outside, neither they nor the defaults are touched.
    if (!fcw->b_externalLanes) {
        adas_lane_line *lines[] = {&fcw->defaultLanes.left, &fcw->defaultLanes.right, &fcw->lanes.left,
                                   &fcw->lanes.right};
        for (adas_lane_line *l : lines) {
            l->top.y = sky;
            l->bottom.y = bottom;
        }
    }
    fcw->horizonY = sky;
    fcw->nearY = nearRow;
    // Region and mask are not rebuilt here. This flag lets adas_fcw_set_lanes do so on a tenth
    // frame without valid lanes.
    fcw->b_sceneSet = 1;
}

void adas_fcw_get_scene(adas_fcw *fcw, float *sky, float *bottom, float *nearRow, float *nearDist, float *vanishX) {
    if (!fcw) return;
    const float H = float(fcw->workHeight), W = float(fcw->workWidth);
    // The values come from whole pixel rows, so they can differ slightly from what was set: 50.3 %
    // of 240 rows is stored as 120 and read back as 50.
    if (sky) *sky = float(fcw->skyRowPx) * 100 / H;
    if (bottom) *bottom = float(fcw->bottomRowPx) * 100 / H;
    if (nearRow) *nearRow = float(fcw->nearRowPx) * 100 / H;
    if (nearDist) *nearDist = fcw->nearRowDistM;
    if (vanishX) *vanishX = float(fcw->vanishXPx) * 100 / W;
}

void adas_fcw_set_camera(adas_fcw *fcw, float camHeightM, float vFovDeg) {
    if (!fcw) return;
    fcw->camHeightM = camHeightM;
    fcw->vFovDeg = vFovDeg;
}

void adas_fcw_set_no_gps_detect(adas_fcw *fcw, int32_t v) {
    if (fcw) fcw->b_detectWithoutGps = v > 0 ? 1 : 0;
}

void adas_fcw_get_no_gps_detect(adas_fcw *fcw, int32_t *v) {
    if (fcw && v) *v = fcw->b_detectWithoutGps;
}

void adas_fcw_set_gps(adas_fcw *fcw, float speed, float heading) {
    if (!fcw) return;
    // The entry carries the current frame number, which also marks the slot as filled. gpsIndex
    // then points to the slot to be written next, so the newest entry is the one before it.
    fcw->gpsRing[fcw->gpsIndex] = adas_gps_entry{fcw->frameCounter, speed, heading};
    fcw->gpsIndex = (fcw->gpsIndex + 1) % ADAS_FCW_GPS_RING;
}

// Only takes in the picture and updates the rate; detection follows in adas_fcw_set_lanes, which
// works on the frame stored here. An unusable plane changes nothing and still returns 1.
int adas_fcw_process_frame(adas_fcw *fcw, const ivAdas_VideoData *v) {
    if (!fcw || !v || !plane_usable(v->p_luma)) return 1;
    take_plane(fcw, v->p_luma);
    fcw->frameCounter++;
    const uint32_t now = v->timestampMs;
    if (fcw->frameCounter > 1) {
        if (now <= fcw->lastFrameMs) return 1;   // a repeated or older stamp: counted, no rate
        const float rate = 1000.0f / float(now - fcw->lastFrameMs);
        // The first interval sets the rate, later ones weigh a tenth: at 30 a gap of 40 ms means
        // 25 and gives 29.5. motionScale relates this to 30 frames per second, so 15 yields 2.
        fcw->fps = fcw->fps < 0 ? rate : 0.9f * fcw->fps + 0.1f * rate;
        fcw->motionScale = 30.0f / fmaxf(fcw->fps, 1.0f);
    }
    fcw->lastFrameMs = now;
    return 1;
}

int adas_fcw_set_lanes(adas_fcw *fcw, int32_t bothValid, const ivAdas_PointPercent left[2],
                       const ivAdas_PointPercent right[2]) {
    if (!fcw) return 1;
    // Adding the ring size before subtracting one keeps the index from going negative when
    // gpsIndex is 0.
    const int32_t newest = (fcw->gpsIndex + ADAS_FCW_GPS_RING - 1) % ADAS_FCW_GPS_RING;
    const bool noGps = fcw->gpsRing[newest].frame < 0;
    // Nothing runs before the second frame, below 4 frames per second, or without GPS data unless
    // that is allowed. The last result then stays as it is.
    if (fcw->frameCounter < 2 || fcw->fps < 4 || (!fcw->b_detectWithoutGps && noGps)) return 1;
    const int32_t m = int32_t(0.04f * float(fcw->workHeight));
    bothValid = bothValid && left && right;
    // True only for the first valid lanes from outside, which makes adas_candidate_features
    // restart its running brightness. It must be evaluated before b_externalLanes is set below.
    fcw->brightReset = bothValid && !fcw->b_externalLanes;
    if (bothValid) {
        fcw->laneResetCount = 0;
        fcw->b_lanesValid = 1;
        fcw->b_externalLanes = 1;
        adas_pointf l[2] = {{left[0].x, left[0].y}, {left[1].x, left[1].y}};
        adas_pointf r[2] = {{right[0].x, right[0].y}, {right[1].x, right[1].y}};
        if (adas_fcw_update_lanes(fcw, l, r) == 1) adas_fcw_update_geometry(fcw);
    } else if ((fcw->b_externalLanes || fcw->b_sceneSet) && fcw->frameCounter % 10 == 0) {
        // Without valid lanes the previous ones are kept until the frame number is a multiple of
        // ten; then the defaults return. A short gap therefore need not disturb the region.
        fcw->laneResetCount++;
        fcw->lanes = fcw->defaultLanes;
        adas_fcw_update_geometry(fcw);
        fcw->b_lanesValid = 1;
    }
    if (!fcw->b_lanesValid) {
        clear_detection_lists(fcw);
        return 1;
    }
    day_night_decision(fcw);
    int rc = 1;
    if (fcw->detectPath == ADAS_FCW_DAY_PATH) rc = adas_detect_vehicles(fcw);
    if (rc >= 0 && fcw->detectPath == ADAS_FCW_NIGHT_PATH) rc = adas_detect_vehicles_night(fcw);
    // A failed detection ends the frame before evaluation, and prevGrey keeps the earlier picture.
    if (rc < 0) return rc;
    adas_fcw_pitch_sample(fcw, m);
    rc = adas_fcw_evaluate(fcw);
    if (noGps) adas_fcw_scene_motion(fcw);
    // Has to be last: it overwrites the previous picture and clears the contrast map inside the
    // region, so the stages above must be done with both.
    refresh_previous(fcw, m);
    return rc;
}

void adas_fcw_get_result(adas_fcw *fcw, adas_fcw_result **result) {
    if (!fcw || !result) return;
    // The caller receives a pointer into the record, not a copy. Its content changes with later
    // frames, and it is valid only until the record is destroyed.
    fcw->result.frameWidth = fcw->workWidth;
    fcw->result.frameHeight = fcw->workHeight;
    *result = &fcw->result;
}
