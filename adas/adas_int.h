// The instance behind an ivAdas_handle, shared by the API functions and the frame driver.
#pragma once

#include <stdint.h>

#include "adas/ivadas.h"
#include "calib/adas_bottomline.h"
#include "calib/adas_calib.h"
#include "fcw/adas_fcw.h"
#include "ldw/adas_ldw.h"

struct ivAdas_handle {
    adas_ldw *ldw;
    adas_fcw *fcw;
    adas_calib *calib;
    adas_bottomline *bottomline;
    int32_t gpsAvailable;
    int32_t width;
    int32_t height;
    uint8_t frameFormat;
    float hFovDeg;
    float vFovDeg;
    // the current scene
    float curSkyPercent;
    float curBottomPercent;
    float curVanishXPercent;
    int32_t curQuality;
    float nearRowPercent;
    float nearDistanceM;
    int32_t b_autoCalibrated;
    int32_t b_manualSceneSet;
    ivAdas_SceneParams sceneParams;
    float camHeightM;
    ivAdas_LdwParams ldwParams;
    ivAdas_FcwParams fcwParams;
    float fcwBaseThreshold;   // the FCW module's threshold at creation, which the levels scale
    // timing, in the caller's milliseconds
    uint32_t lastCalibAcceptMs;
    int32_t skippedFrames;
    uint32_t lastProcessedMs;
    uint32_t lastLowSpeedMs;
    uint32_t lastLdwEventMs;
    int32_t b_ldwActive;
    int32_t b_ldwEventSeen;   // an LDW event was raised (lastLdwEventMs holds its time)
    int32_t b_lowSpeedSeen;   // a low speed was seen (lastLowSpeedMs holds its time)
    // GPS state
    ivAdas_GpsSample gps;
    int32_t b_gpsThisFrame;
    uint32_t lastGpsMs;
    float speed;
    int32_t b_speedValid;
    int32_t b_headingValid;
    int32_t b_yawValid;
    float lastHeading;
    float yawRate;
    int32_t b_lowSpeedRecently;
    // the records handed out by pointer
    ivAdas_SceneStatus sceneStatus;
    ivAdas_SceneGeometry sceneGeometry;
    ivAdas_LdwOutput ldwOutput;
    ivAdas_PointPercent leftPoints[2];
    ivAdas_PointPercent rightPoints[2];
    ivAdas_FcwOutput fcwOutput;
    ivAdas_FcwDetail fcwDetail;
    ivAdas_LdwEvent ldwEvent;
    ivAdas_FcwEvent fcwEvent;
    ivAdas_PointPercent fcwBox[2];
};

constexpr float ADAS_NEAR_DISTANCE_M = 4.5f;
constexpr float ADAS_LANE_WIDTH_M = 3.7f;

// Camera height above the road for a vehicle type.
float adas_cam_height(uint8_t vehicleType);
// Fills the instance's LDW output from the lane module (as ivAdas_GetLdwOutput hands it out).
void adas_fill_ldw_output(ivAdas_handle *h);
// Applies a scene (percent of the frame) to the instance and its modules; 0, or 1 without an LDW module.
int adas_scene_apply(ivAdas_handle *h, float skyPercent, float bottomPercent, float vanishXPercent, int32_t quality);
