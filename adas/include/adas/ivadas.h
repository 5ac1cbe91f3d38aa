// The ADAS library's interface: lane-departure (LDW) and forward-collision (FCW) warnings from the
// preview frames the car recorder hands it. One instance per ivAdas_Init, used from one task.
// Positions that cross the interface are percentages of the frame (x from the left, y from the
// top); times are the caller's millisecond stamps.
#pragma once

#include <stdint.h>

// Result codes of every ivAdas_ function.
enum {
    IV_ADAS_OK = 0,
    IV_ADAS_ERROR = 1,                      // an allocation failed, or a module failed to be created
    IV_ADAS_INCORRECT_PARAM = 2,            // an argument is missing or out of range
    IV_ADAS_NULL_HANDLE = 3,                // p_hInstance is null
    IV_ADAS_RESOLUTION_NOT_SUPPORTED = 4,   // the frame height is outside 240..480
    IV_ADAS_SCENE_PARAMS_NOT_SET = 10,      // a frame came before any scene was known
    IV_ADAS_NOTHING_TO_PROCESS = 11,        // both LDW and FCW are disabled
};

#define IV_ADAS_VERSION_TEXT "ADAS Ver. 0.019 API Ver. 0.14"

typedef struct {
    float x;
    float y;
} ivAdas_PointPercent;

typedef struct {
    int32_t b_autoCalibration;      // nonzero: the library finds horizon and vanishing point itself
    float bottomLinePercent;        // lowest row that shows road (below it the bonnet)
    float skyLinePercent;           // the horizon row
    float vanishingPointXPercent;   // column of the lane's vanishing point
    uint8_t vehicleType;            // camera height: 0 = 1.2 m, 2 = 2.0 m, others 1.35 m
} ivAdas_SceneParams;

typedef struct {
    int32_t b_enabled;
    uint8_t trackingLevel;    // 0, 1, 2: tracker sensitivity 20, 50, 80 %; others: unchanged
    uint8_t departureLevel;   // 0, 1, 2: departure zone 15, 25, 35 %; others: unchanged
} ivAdas_LdwParams;

typedef struct {
    int32_t b_enabled;
    uint8_t reserved;
    uint8_t sensitivityLevel;   // warning threshold x0.7, x1.0, x1.5 for 0, 1, 2; others: unchanged
} ivAdas_FcwParams;

typedef struct {
    float bottomLinePercent;
    float skyLinePercent;
    float vanishingPointXPercent;
    float nearRowPercent;   // the row at which the road nearDistanceM ahead is seen
    float nearDistanceM;    // 4.5
    int32_t reserved;
} ivAdas_SceneGeometry;

typedef struct {
    int32_t valid;   // 1 when a scene is known
    ivAdas_SceneGeometry *p_geometry;
} ivAdas_SceneStatus;

typedef struct {
    uint8_t valid;
    ivAdas_PointPercent *p_points;   // two points, or null
    int32_t count;
} ivAdas_LaneOutput;

typedef struct {
    ivAdas_LaneOutput left;
    ivAdas_LaneOutput right;
} ivAdas_LdwOutput;

typedef struct {
    uint8_t side;     // 0: over the left lane line, 1: over the right one
    uint8_t active;   // 1
} ivAdas_LdwEvent;

typedef struct {
    int32_t code;   // 0: forward-collision warning
} ivAdas_FcwEvent;

typedef struct {
    int32_t x;
    int32_t y;
} ivAdas_PointPercentInt;

typedef struct {
    int32_t b_lowSpeed;
    int32_t b_turning;
    int32_t quadCount;
    ivAdas_PointPercentInt quad[4];   // the own-lane region, percent truncated toward zero
    float horizonPercent;
} ivAdas_FcwDetail;

typedef struct {
    int32_t b_vehicleDetected;
    ivAdas_PointPercent *p_box;   // two opposite corners, or null
    int32_t pointCount;
    float distance;               // metres to the vehicle ahead
    float ttc;                    // time to collision, seconds
    uint8_t warningLevel;         // 2 while warning, else 0
    ivAdas_FcwDetail *p_detail;
} ivAdas_FcwOutput;

typedef struct {
    uint8_t *data;
    int32_t size;    // bytes
    int32_t width;
    int32_t height;
    int32_t pitch;   // bytes per row
} ivAdas_Plane;

typedef struct {
    uint32_t timestampMs;
    ivAdas_Plane *p_luma;
    ivAdas_Plane *p_chroma;
} ivAdas_VideoData;

typedef struct {
    float speed;     // km/h
    float heading;   // degrees
} ivAdas_GpsSample;

typedef struct {
    ivAdas_GpsSample *p_gps;
} ivAdas_AuxData;

typedef struct ivAdas_handle ivAdas_handle;

int ivAdas_Init(int32_t width, int32_t height, uint8_t frameFormat, float horizontalAngleOfViewDegrees,
                float verticalAngleOfViewDegrees, int32_t b_gpsAvailable, ivAdas_handle **pp_hInstance);
int ivAdas_Release(ivAdas_handle **pp_hInstance);
int ivAdas_GetVersionInfo(ivAdas_handle *p_hInstance, const char **pp_versionString);
int ivAdas_SetSceneParams(ivAdas_handle *p_hInstance, ivAdas_SceneParams params);
int ivAdas_GetSceneParams(ivAdas_handle *p_hInstance, ivAdas_SceneParams *p_params);
int ivAdas_GetSceneStatus(ivAdas_handle *p_hInstance, ivAdas_SceneStatus **pp_sceneStatus);
int ivAdas_SetLdwParams(ivAdas_handle *p_hInstance, ivAdas_LdwParams params);
int ivAdas_GetLdwParams(ivAdas_handle *p_hInstance, ivAdas_LdwParams *p_params);
int ivAdas_SetFcwParams(ivAdas_handle *p_hInstance, ivAdas_FcwParams params);
int ivAdas_GetFcwParams(ivAdas_handle *p_hInstance, ivAdas_FcwParams *p_params);
int ivAdas_GetLdwOutput(ivAdas_handle *p_hInstance, ivAdas_LdwOutput **pp_ldwOutput);
int ivAdas_GetFcwOutput(ivAdas_handle *p_hInstance, ivAdas_FcwOutput **pp_fcwOutput);
// Per frame; p_auxData may be null. On return each event pointer is null or points into the instance.
int ivAdas_ProcessFrame(ivAdas_handle *p_hInstance, const ivAdas_VideoData *p_videoData,
                        const ivAdas_AuxData *p_auxData, ivAdas_LdwEvent **pp_ldwEvent,
                        ivAdas_FcwEvent **pp_fcwEvent);
