// The lane-departure module: lane lines found and tracked in each processed frame, and the
// decision that the car crosses one (the stages are in ldw_int.h).
#pragma once

#include <stdint.h>

#include "adas/ivadas.h"

struct adas_ldw;

// Departure status bytes of adas_ldw_process.
constexpr uint8_t ADAS_LDW_DEPART_LEFT = 4;
constexpr uint8_t ADAS_LDW_DEPART_RIGHT = 5;

// Always 1; *ldw is null when any part of the module could not be made.
int adas_ldw_create(int32_t width, int32_t height, uint8_t frameFormat, float hFovDeg, float vFovDeg,
                    float camHeightM, float laneWidthM, adas_ldw **ldw);
int adas_ldw_destroy(adas_ldw **ldw);
// 1, or 0 for a missing module (or no memory for the new stages: the old ones stay). The lane
// stages start over: the bands, their history and the tracks.
int adas_ldw_set_geometry(adas_ldw *ldw, float skyPercent, float nearRowPercent, float vanishXPercent);
int adas_ldw_set_percentages(adas_ldw *ldw, int32_t trackingPercent, int32_t departurePercent);
// out[0] tracking, out[1] departure.
int adas_ldw_get_percentages(adas_ldw *ldw, int32_t out[2]);
// 1, 0 for a missing module or a frame its format cannot be read in, -1 when the frame's size
// differs from the module's.
int adas_ldw_process(adas_ldw *ldw, const ivAdas_VideoData *videoData, uint8_t *status);
// Up to n points per valid lane; 1, or -6 when the module is not in its working state.
int adas_ldw_get_lanes(adas_ldw *ldw, int n, uint8_t *leftValid, ivAdas_PointPercent *leftPoints,
                       uint8_t *rightValid, ivAdas_PointPercent *rightPoints);

// For tests of the callers: the status byte the following frames report instead of the decision's
// (0 gives the decision back).
void adas_ldw_test_set_status(adas_ldw *ldw, uint8_t status);
// The scene last given (false when none was).
bool adas_ldw_geometry(const adas_ldw *ldw, float *sky, float *nearRow, float *vanishX);
