// The forward-collision module's record and the small records it is made of. The module's
// stages (frame intake and driver, lane region, helpers, evaluation, vehicle detection) all work
// on this one record; positions are work-image pixels unless a field says otherwise.
#pragma once

#include <stdint.h>

#include "adas/adas_cv.h"
#include "fcw/adas_fcw.h"

struct adas_pointf {
    float x;
    float y;
};

struct adas_rect {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
};

// A horizontal image segment (the candidate edges of the vehicle search).
struct adas_img_segment {
    adas_fcw_point p1;
    adas_fcw_point p2;
    adas_fcw_point mid;   // integer halves of the end points' sums
    int32_t width;        // |p2.x - p1.x|
    int32_t count;        // points merged into it
};
static_assert(sizeof(adas_img_segment) == 32);

// A vehicle hypothesis or a vehicle track (80 bytes).
struct adas_vehicle_track {
    int32_t vehicleId;    // -1 while a hypothesis
    int32_t confirmed;
    adas_rect box;
    int32_t rowPercent;   // (box bottom - roi.y) x 100 / roi height
    int32_t matched;
    int32_t lastFrame;
    int32_t hits;
    int32_t firstFrame;   // frameCounter when made
    int32_t moves[5];     // ring of bottom-row displacements
    int32_t moveIndex;
    int32_t source;       // 0 darkness, 1 segment track, 2 edge pair
    int32_t darkKind;
    float texture;        // -1 when unset
};
static_assert(sizeof(adas_vehicle_track) == 80);

// A candidate segment followed over frames (48 bytes).
struct adas_seg_track {
    int32_t lastFrame;
    int32_t hits;
    int32_t sumDy;
    adas_img_segment seg;
    int32_t rowPercent;
};
static_assert(sizeof(adas_seg_track) == 48);

struct adas_edge_point {
    int32_t x;
    int32_t y;
    int32_t height;
};

// The own lane at one row of the region: width 0 where the lines have crossed.
struct adas_row_span {
    int32_t leftX;
    int32_t leftRow;
    int32_t rightX;
    int32_t rightRow;
    int32_t width;
};
static_assert(sizeof(adas_row_span) == 20);

struct adas_lane_line {
    adas_pointf bottom;
    adas_pointf top;
};
struct adas_lane_pair {
    adas_lane_line left;
    adas_lane_line right;
};

struct adas_gps_entry {
    int32_t frame;   // frameCounter when given, -1 = empty
    float speed;     // km/h
    float heading;   // degrees
};

// The tuning of the detection and the evaluation, rewritten by frame-rate class by the detection.
struct adas_vd_params {
    int32_t minSegHits;
    float overlapFloor;
    float overlapLead;
    float minOverlapRatio;
    int32_t confirmHits;
    int32_t maxMissFrames;
    int32_t warnFrames;
    int32_t releaseFrames;
    int32_t matureFrames;
    float speedWeight;
    float distanceWeight;
    float approachWeight;
    float boxWeight;
    float ttcRateWeight;
    float ttcFactorWeight;
    float closingWeight;
    float closingStep;
    float motionWeight;
    float darkRatio;
    int32_t darkHoldFrames;
    int32_t darkSkipFrames;
};

struct adas_box_filter {
    float bottom;
    float x;
    float width;
};

constexpr int32_t ADAS_FCW_MAX_ROWS = 240;
constexpr int32_t ADAS_FCW_MAX_VEHICLES = 100;
constexpr int32_t ADAS_FCW_MAX_HYPOTHESES = 50;
constexpr int32_t ADAS_FCW_MAX_SEGMENTS = 50;
constexpr int32_t ADAS_FCW_MAX_PAIR_SEGMENTS = 10;
constexpr int32_t ADAS_FCW_MAX_EDGE_POINTS = 500;
constexpr int32_t ADAS_FCW_MAX_SEG_TRACKS = 100;
constexpr int32_t ADAS_FCW_GPS_RING = 10;
constexpr int32_t ADAS_FCW_PITCH_RING = 30;
constexpr int32_t ADAS_FCW_DAY_PATH = 1;
constexpr int32_t ADAS_FCW_NIGHT_PATH = 0;

struct adas_fcw {
    int32_t frameCounter;
    uint32_t lastFrameMs;
    float fps;           // -1 until two frames were taken
    float motionScale;   // 30 / max(1, fps)
    int32_t laneQuadCount;
    adas_fcw_point *laneQuad;   // four points: the own-lane region
    adas_fcw_point laneQuadCentre;
    // scene geometry
    int32_t skyRowPx;
    int32_t bottomRowPx;
    int32_t nearRowPx;
    float nearRowDistM;
    int32_t vanishXPx;
    int32_t b_sceneQuality;
    float ttcThreshold;
    float ttcThresholdHigh;
    adas_row_span *rowSpans;   // one per work-image row, from roi's top row down
    adas_vd_params vdParams;
    float visionTtc;
    // lane state
    int32_t b_lanesValid;
    int32_t b_externalLanes;
    int32_t b_sceneSet;
    int32_t brightReset;
    int32_t laneResetCount;
    int32_t b_defaultLanesSet;
    adas_pointf givenLeft[2];
    adas_pointf givenRight[2];
    adas_lane_pair defaultLanes;
    adas_lane_pair lanes;
    int32_t nextVehicleId;
    int32_t daySamples;
    int32_t nightSamples;
    int32_t detectPath;   // ADAS_FCW_DAY_PATH or ADAS_FCW_NIGHT_PATH
    adas_rect brightRect;
    // the detection's working fields
    double brightMean[4];
    int32_t candCount;
    adas_rect *candBoxA;
    adas_rect *candBoxB;
    void *candFeatures;
    adas_img_segment *shadowSegs;
    int32_t shadowSegCount;
    adas_img_segment *segScratch;   // a second list of 50 segments, the detection's own
    adas_img_segment *pairSegs;
    int32_t pairSegCount;
    adas_edge_point *edgePoints;
    int32_t edgePointCount;
    adas_vehicle_track *vehicles;
    int32_t vehicleCount;
    adas_vehicle_track *hypotheses;
    int32_t hypothesisCount;
    adas_seg_track *segTracks;
    int32_t segTrackCount;
    // GPS samples as they came, the newest before gpsIndex
    adas_gps_entry gpsRing[ADAS_FCW_GPS_RING];
    int32_t gpsIndex;
    // evaluation state
    int32_t warnCount;
    int32_t warnHits;
    int32_t b_boxFilterInit;
    int32_t lastVehicleFrame;
    float prevTtc;
    float ttcRate;
    float ttcFactor;
    float speedEma;
    float distanceEma;
    int32_t b_detectWithoutGps;
    int32_t gateHold;   // set while the GPS speed is below 5 km/h
    float closingSpeed;
    // images of the work size
    IplImage *workColour[2];
    IplImage *greyFrame;
    IplImage *prevGrey;
    IplImage *laneMask;
    IplImage *contrastImage;
    IplImage *diffImage;
    adas_rect roi;
    float nearY;
    float horizonY;
    float sceneMotion;
    int16_t contrastGain;
    int32_t pitchRing[ADAS_FCW_PITCH_RING];
    int32_t pitchIndex;
    // the detection gate
    int32_t darkLastFrame;
    int32_t darkCount;
    int32_t darkMode;
    int32_t gateActive;
    adas_box_filter boxFilter;
    adas_fcw_result result;
    int32_t b_warnSeen;   // a warning was let through (result.lastWarnMs holds its time)
    float camHeightM;
    float vFovDeg;
    // the work size
    int32_t workWidth;
    int32_t workHeight;
};

// Frame size to work size: at most 240 rows, a taller frame keeping its aspect with a width that
// is a multiple of 4 (at least 1).
void adas_fcw_work_size(int32_t width, int32_t height, int32_t *workWidth, int32_t *workHeight);
