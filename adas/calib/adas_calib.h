// The automatic scene estimator: the horizon row and the vanishing-point column from the flow of
// corner features between two frames a little apart while the car drives straight. The work of a
// cycle (capture, features, tracking, evaluation) is sliced over many calls.
#pragma once

#include <stdint.h>

#include "adas/adas_cv.h"
#include "adas/ivadas.h"

constexpr int ADAS_CALIB_WORK_HEIGHT = 160;
constexpr int ADAS_CALIB_MAX_FEATURES = 80;
constexpr int ADAS_CALIB_RING = 20;
constexpr int ADAS_CALIB_HISTORY = 3;

struct adas_calib_point {
    float x;
    float y;
};

struct adas_calib_track {
    adas_calib_point start;
    adas_calib_point end;
    uint8_t status;
    float error;
};

struct adas_calib_segment {
    float x1, y1, x2, y2;
};

struct adas_calib_slot {
    adas_calib_segment seg[ADAS_CALIB_MAX_FEATURES];
    int32_t segCount;
    int32_t trackCount;
};

enum class adas_calib_phase : uint8_t { capture = 0, features = 1, tracking = 2, evaluation = 3 };

struct adas_calib {
    int32_t gpsAvailable;
    adas_calib_phase phase;
    int32_t step;
    int32_t b_cycleDone;
    adascv::CvSize frameSize;
    adascv::CvSize workSize;
    IplImage *frameA, *frameB, *eigImage, *tmpImage, *tileImage, *pyramidA, *pyramidB, *quadA, *quadB;
    uint32_t tA, tB;
    float dtSeconds;
    adas_calib_point features[ADAS_CALIB_MAX_FEATURES];
    int32_t featureCount;
    adas_calib_track tracks[ADAS_CALIB_MAX_FEATURES];
    int32_t trackCount;
    adas_calib_slot history[ADAS_CALIB_HISTORY];
    int32_t historySlot;
    adas_calib_point ring[ADAS_CALIB_RING];
    int32_t ringIndex;
    int32_t b_ringSix;
    int32_t b_ringFull;
    int32_t pushWord;
    int32_t b_speedValid;
    float speedMps;
    int32_t groundTrackCount;
    int32_t b_leftInward, b_rightInward;
    int32_t decimation;
    int32_t b_pushedLast;
    float vFovRad;
    float camHeightM;
    int32_t b_imageMissingLogged;
};

struct adas_calib_result {
    int32_t b_cycleDone;
    int32_t b_historyReady;
    int32_t quality;
    float skyPercent;
    float vanishXPercent;
    int32_t b_speedValid;
    float speedMps;
    int32_t groundTrackCount;
    int32_t b_leftInward;
    int32_t b_rightInward;
    IplImage *frameB;
};

adas_calib *adas_calib_create(int32_t width, int32_t height, float hFovDeg, float vFovDeg, float camHeightM,
                              int32_t gpsAvailable);
int adas_calib_process(adas_calib *calib, const ivAdas_VideoData *videoData, const float *speed, const float *yawRate);
adas_calib_result adas_calib_get_result(const adas_calib *calib);
void adas_calib_destroy(adas_calib **calib);

// The pieces of a cycle, for the tests.
struct adas_vp_result {
    adas_calib_point point;
    float verticalScore;
    float horizontalScore;
};
adas_vp_result adas_calib_vp_search(const adas_calib_segment *segs, int nSeg, int nTrack, float fraction, int minSupport,
                                    int w, int h);
// Pushes a point into the ring; the trimmed mean of its x (axis 0) or y (axis 1), false without six points.
void adas_calib_ring_push(adas_calib *calib, adas_calib_point p);
bool adas_calib_ring_mean(const adas_calib *calib, int axis, float *mean);
