// The lane-departure module's inner records and stages, shared by its sources and its tests.
//
// A frame goes through the module (adas_ldw.cpp: band images and statistics), then the band
// tracker (adas_bands.cpp: marking columns in six scan bands), the candidate search
// (adas_candidates.cpp: straight line hypotheses scored and clustered), the lane tracker
// (adas_tracker.cpp: up to eight tracks over time) and the departure decision
// (adas_departure.cpp). Positions are work-image pixels unless a name says percent.
#pragma once

#include <stdint.h>

#include "adas/adas_cv.h"
#include "ldw/adas_ldw.h"

struct adas_ldw_config {
    int32_t state;   // 0; anything else stops the image work and the lane output
    int32_t departurePercent;
    int32_t trackingPercent;
    int32_t b_sceneSet;
    float skyPercent;
    float nearRowPercent;
    float vanishXPercent;
    // the search region, percent of the work size
    float topRowPercent, topLeftPercent, topRightPercent;
    float bottomRowPercent, bottomLeftPercent, bottomRightPercent;
    uint32_t prevMs, curMs, firstMs;
    int32_t b_started;
    float hFovDeg, vFovDeg, camHeightM, laneWidthM;
    adascv::CvSize frameSize;
    adascv::CvSize workSize;
    uint8_t frameFormat;
    IplImage *frameColour;   // frame size, 3 channels
    IplImage *workColour;    // work size, 3 channels
    IplImage *grey;
    IplImage *gradA;         // 8-bit signed: horizontal gradient / 2
    IplImage *grey2;
    IplImage *gradB;         // 8-bit signed: vertical gradient / 2
    IplImage *rowImage;      // work width x 2 rows of scratch
};

// Row y of a module image (its region of interest, if one is set, is not used by the stages).
inline uint8_t *adas_image_row(IplImage *img, int y) {
    uint8_t *data = nullptr;
    int step = 0;
    adascv::cvGetRawData(img, &data, &step, nullptr);
    return data + ptrdiff_t(step) * y;
}

constexpr int ADAS_BANDS = 6;

struct adas_band_rect {
    int32_t x, y, width, height;
};

struct adas_band_segment {
    int32_t centre;      // band column
    int32_t halfWidth;
};

struct adas_band_tracker {
    adas_ldw_config *config;
    int32_t frameCount;
    int32_t gradThreshold;   // squared gradient magnitude
    float voteFactor;
    int32_t bandCount;
    adas_band_rect band[ADAS_BANDS];   // band 0 is the nearest
    int32_t bandMean[ADAS_BANDS];
    uint32_t bandStdDev[ADAS_BANDS];   // 8-bit value
    int32_t bandCentreRow[ADAS_BANDS];
    int32_t laneWidthPx[ADAS_BANDS];
    uint8_t *marks[ADAS_BANDS];
    uint8_t *history[ADAS_BANDS];
    uint8_t *marksOrHistory[ADAS_BANDS];
    int32_t historyIndex;
    int32_t skipCount;
    adas_band_segment *segments[ADAS_BANDS];
    int32_t segmentCount[ADAS_BANDS];
    uint8_t *brightFlags, *gradFlags, *stripeVotes, *denseVotes, *rowMasks, *spare;
};

// x = a y^2 + b y + c
struct adas_lane_model {
    float a, b, c;
    uint8_t flags;
};

struct adas_line_point {
    int32_t x;
    int32_t row;
    uint16_t score;
};

struct adas_line {
    adas_lane_model model;   // flags: the line's score, 0 = no line
    adas_line_point point[ADAS_BANDS];
};
static_assert(sizeof(adas_line) == 88, "line records are 88 bytes");

struct adas_history_entry {
    float a, b, c;
    uint8_t flags;
    int32_t state;
    int32_t timeMs;   // -1: never
};

constexpr int ADAS_HISTORY = 32;
constexpr int32_t ADAS_TRACK_CONFIRMED = 1;
constexpr int32_t ADAS_TRACK_STALE = 16;   // not updated in this frame
constexpr int32_t ADAS_TRACK_DUPLICATE = 256;

struct adas_band_measurement {
    float xPercent, yPercent;
    int32_t found;
};

struct adas_lane_track {
    adas_line line;
    int32_t flags;
    int32_t trackId;
    uint32_t createdMs;
    uint32_t updatedMs;
    uint32_t trackedMs;
    adas_history_entry history[ADAS_HISTORY];   // newest first
    int32_t historyCount;
    adas_line measuredLine;
    adas_band_measurement measurement[ADAS_BANDS];
    int32_t measurementValid;
    int32_t hasMeasurement;
    uint32_t leftWarnMs;
    uint32_t rightWarnMs;
};

struct adas_ref_line {
    float slope, intercept;
    int32_t tag;
};

constexpr int ADAS_CLUSTERS = 5;
constexpr int ADAS_NEAR_POSITIONS = 30;
constexpr int ADAS_FAR_POSITIONS = 13;

struct adas_lane_candidates {
    adas_ldw_config *config;
    adas_band_tracker *bands;
    int32_t bestNear[ADAS_CLUSTERS], bestFar[ADAS_CLUSTERS];
    int32_t nearMin[ADAS_CLUSTERS], nearMax[ADAS_CLUSTERS];
    int32_t farMin[ADAS_CLUSTERS], farMax[ADAS_CLUSTERS];
    int32_t score[ADAS_CLUSTERS];   // <= 0 free, -1 merged away
    int32_t members[ADAS_CLUSTERS];
    adas_line line[ADAS_CLUSTERS];
    int32_t count;
    int32_t minScore;
    int32_t farX[ADAS_FAR_POSITIONS];
    int32_t nearX[ADAS_NEAR_POSITIONS];
    adas_ref_line centreRef, leftRef, rightRef;
    adascv::CvRect window;
};

constexpr int ADAS_MAX_TRACKS = 8;

struct adas_lane_tracker {
    adas_ldw_config *config;
    adas_band_tracker *bands;
    adas_lane_candidates *candidates;
    int32_t trackCount;
    adas_lane_track track[ADAS_MAX_TRACKS];
    int32_t nextTrackId;
    int32_t confirmMs;
    int32_t maxAgeConfirmedMs;
    int32_t maxAgeUnconfirmedMs;
    CvMemStorage *storage;
    int32_t trackDistance[ADAS_MAX_TRACKS][ADAS_CLUSTERS];
    float classWeight[ADAS_MAX_TRACKS + ADAS_CLUSTERS];
    int32_t candidateMatched[ADAS_CLUSTERS];
    float mergeThreshold;
};

struct adas_ldw_departure {
    adas_ldw_config *config;
    adas_band_tracker *bands;
    adas_lane_candidates *candidates;
    adas_lane_tracker *tracker;
    uint8_t lanesFound;
    uint8_t status;
    adas_lane_track *leftTrack;
    adas_lane_track *rightTrack;
    uint32_t lastWarnMs;
    int32_t sensitivity;
};

struct adas_ldw {
    adas_ldw_config *config;
    adas_band_tracker *bands;
    adas_lane_candidates *candidates;
    adas_lane_tracker *tracker;
    adas_ldw_departure *departure;
    uint8_t forcedStatus;   // a test's status, reported instead of the decision's while nonzero
    int32_t b_formatLogged; // a frame the format cannot be read in was logged
};

// Module frame (adas_ldw.cpp)
int adas_ldw_config_create(int32_t width, int32_t height, uint8_t frameFormat, float hFovDeg, float vFovDeg,
                           float camHeightM, float laneWidthM, adas_ldw_config **config);
void adas_ldw_config_destroy(adas_ldw_config **config);
void adas_ldw_search_region(adas_ldw_config *config);
void adas_ldw_lane_borders(const adas_ldw_config *config, float rowPx, float *xLeft, float *xRight);
int32_t adas_time_diff(uint32_t a, uint32_t b);
// The three rectangles of a band's image work (Part of the band preparation, exposed for tests).
struct adas_band_rects {
    adascv::CvRect work, frame, aligned;
};
adas_band_rects adas_ldw_band_rects(const adas_ldw_config *config, const adas_band_rect &band);

// Track and model helpers
void adas_track_init(adas_lane_track *track, int32_t trackId, uint32_t nowMs);
void adas_track_push_history(adas_lane_track *track, const adas_ldw_config *config, const adas_band_tracker *bands);
void adas_lane_model_mean_abs_diff(const adas_band_tracker *bands, const adas_lane_model *a, const adas_lane_model *b,
                                   float *out);
void adas_lane_model_mean_offset(const adas_band_tracker *bands, const adas_lane_model *a, const adas_lane_model *b,
                                 float *out);
void adas_line_from_points(adas_lane_model *model, int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint8_t flags);

// Band tracker (adas_bands.cpp)
int adas_bands_create(adas_ldw_config *config, adas_band_tracker **tracker);
int adas_bands_destroy(adas_band_tracker **tracker);
int adas_bands_set_tracking(adas_band_tracker *tracker);
int adas_bands_process(adas_band_tracker *tracker);
void adas_bands_gradient_mask(adas_band_tracker *t, int k);
void adas_bands_find_stripes(adas_band_tracker *t, int k, bool dense);
void adas_bands_confirm(adas_band_tracker *t, int k);
void adas_bands_segments(adas_band_tracker *t, int k);
void adas_bands_spread(adas_band_tracker *t, int k, uint8_t *line, float factor);
void adas_smooth_3x3(IplImage *grey, IplImage *rowImage, const adascv::CvRect *rect);
void adas_sobel_8s(IplImage *grey, IplImage *gradA, IplImage *gradB, const adascv::CvRect *rect);
int32_t adas_region_mean(const uint8_t *data, int32_t pitch, int32_t width, int32_t height);

// Candidate search (adas_candidates.cpp)
int adas_candidates_create(adas_ldw_config *config, adas_band_tracker *bands, adas_lane_candidates **stage);
int adas_candidates_destroy(adas_lane_candidates **stage);
int adas_candidates_process(adas_lane_candidates *stage);
void adas_candidates_positions(const adas_ldw_config *config, float rowPercent, float leftPercent, float rightPercent,
                               int n, int32_t *out);
int32_t adas_candidates_support(const adas_lane_candidates *stage, int32_t a, int32_t b);
int32_t adas_candidates_orientation(adas_lane_candidates *stage, int32_t a, int32_t b);
void adas_candidates_add(adas_lane_candidates *stage, int32_t a, int32_t b, int32_t score, bool forced);
int adas_candidates_merge(adas_lane_candidates *stage);
void adas_candidates_lines(adas_lane_candidates *stage);
bool adas_candidate_excluded(int i, int j);

// Lane tracker (adas_tracker.cpp)
int adas_tracker_create(adas_ldw_config *config, adas_band_tracker *bands, adas_lane_candidates *candidates,
                        adas_lane_tracker **tracker);
int adas_tracker_destroy(adas_lane_tracker **tracker);
void adas_tracker_process(adas_lane_tracker *tracker);
int adas_lines_equivalent(const void *a, const void *b, void *tracker);
int adas_line_fit(const adas_line_point *points, int n, adas_line *line);
int adas_band_nearest_segment(const adas_band_tracker *bands, int k, int32_t x, int32_t *offset, int32_t *strength);

// Departure decision (adas_departure.cpp)
int adas_departure_create(adas_ldw_config *config, adas_band_tracker *bands, adas_lane_candidates *candidates,
                          adas_lane_tracker *tracker, adas_ldw_departure **stage);
int adas_departure_destroy(adas_ldw_departure **stage);
void adas_departure_set_percent(adas_ldw_departure *stage);
int adas_departure_process(adas_ldw_departure *stage);
