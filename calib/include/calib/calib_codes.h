// Service commands of the calibration manager, its site handlers and its capture utilities: the
// image-algorithm (0xc500xxxx), sensor-image (0xb600xxxx), recorder (0xba00xxxx), file-manager
// and stream commands they send, and the application messages they post or serve.
#pragma once

#include <itron.h>

#include "aaa/aaa_service.h"
#include "aaa/exp_index.h"
#include "aaa/flash_cal.h"
#include "aaa/wb_cal.h"

// Image-algorithm service.
#define IMG_AAA_SWITCH_SET 0xc5001040u   // p1 the 8-byte switch record (AE, AWB, AF, ADJ)
#define IMG_AE_INFO_GET IMG_CMD_EXPOSURE_GET   // p1 0 video, 1 still; p2 the exposure index record out
#define IMG_AF_CALIB AAA_CMD_LENS_CALIB   // p1 type, p2 the request (the 3A control runs it)
#define IMG_MSH_CALIB AAA_CMD_MSH_CALIB   // p1 the request, p2 0 (the 3A control runs it)
#define IMG_GYRO_CALIB 0xc500107bu       // p1 the request, p2 the output reference
#define IMG_EIS_INFO 0xc5001c02u         // p1 the stabiliser information
#define IMG_EIS_GYRO_MODE 0xc5001c0fu    // p1 a byte: the stabiliser's gyro mode
#define IMG_HDR_POSTPROC 0xc5001d02u     // p1 the frame information
#define IMG_DUMP_MODE 0xc5002002u        // p1 mode, p2 parameter
// Warp calibration and its chart analysis.
#define IMG_AAA_SWITCH_GET 0xc5001041u   // p1 the 8-byte switch record
#define IMG_DZOOM_MOVE 0xc5001031u       // p1 {8-bit 1, 16-bit 1, 32-bit 3000}
// Face-priority exposure.
#define IMG_DZOOM_STATUS 0xc5001033u     // result: the digital-zoom factor (16 fractional bits)
#define IMG_FACE_AE_REPORT 0xc5001f0du   // p1 four 16-bit values {face luma, luma, face target, target}
#define IMG_STILL_AE_SET 0xc500105du     // p1 the entry, p2 the exposure index record
#define IMG_WARP_CHART 0xc5001072u       // p2 a record whose first word points to the chart request
#define IMG_CA_CHART 0xc500107fu         // p2 a record whose first word points to the chart request
#define SIMG_DSP_MEM_LIMIT 0xb6001022u   // p1 {base, size}: the DSP memory the sensor-image service may use
#define SIMG_STILL_WINDOW_GET 0xb6001432u   // p1 1, p2 {x, y, width, height}
#define SIMG_STILL_SIZE_GET 0xb6001441u     // p1 {path, width, height}
#define SIMG_STILL_ZOOM_GET 0xb6001443u     // p1 selector, p2 {selector, x, y}
#define SIMG_STILL_WARP_TABLES 0xb6001434u  // p1 2, p2 {hor table, hor grid, ver table, ver grid}
// White balance, ISO, black level and flash.
#define IMG_WB_CALIB IMG_CMD_WB_CALIB         // p1 the white-balance request (type 0 to 8)
#define IMG_WB_IMAGE IMG_CMD_WB_CAL_IMAGE     // p1 the WB site image
#define IMG_WB_PAIR_GAIN 0xc5001f27u     // p1 the pair-gain reading of a two-sensor unit
#define IMG_ISO_CALIB 0xc5001074u        // p1 the ISO record
#define IMG_BLC_CALIB 0xc5001075u        // p1 the black-level record
#define IMG_FLASH_CALIB IMG_CMD_FLASH_CAL   // p1 the flash record; 1 success
#define SIMG_3D_MODE 0xb6001058u         // p1 a word: its low byte the 3D mode
#define IMG_SENSOR_PAIR_CALIB 0xc5001e16u // p1 the 44-byte sensor-pair request; 0 success
#define IMG_VIDEO_AE_SET 0xc50010d0u     // p1 channel 0's exposure record pair, p2 1
#define SIMG_DZOOM_PAIR 0xb6001438u      // p1 eight words {0, factor, factor, 0...}: the digital zoom of a pair
#define SIMG_WINDOW_SHIFT 0xb6001439u    // p1 {window id, x << 16, y << 16}
#define SIMG_LENS_SHIFT_SET 0xb6001431u  // p1 the window id, p2 9
#define SIMG_LENS_SHIFT_PATH 0xb6001083u // p1 the window id, p2 0
// Fixed-pattern-noise maps.
#define SIMG_FPN_GEOMETRY 0xb600108du    // p2 {kind (0 current, 2 a sensor mode), sensor mode, 28-byte window out}
#define SIMG_FPN_APPLY 0xb6001414u        // p1 1: the sensor-image service applies the defect correction
#define SIMG_FPN_SENSOR_GEO 0xb6001071u   // p1 0 video, p2 the stereo geometry out: the current sensor mode

// Sensor-image service.
#define SIMG_DSP_DUMP 0xb6001027u        // p1 the file name, p2 the dump kind
#define SIMG_CAPTURE_STATUS 0xb6001010u   // p2 {width, height, ...}: the capture size
#define SIMG_RAW_STAT 0xb6001043u        // p1 the AWB buffer, p2 the AE buffer
#define SIMG_VIDEO_SIZE 0xb6001443u      // p1 {width, height, ...}: the video size
#define SIMG_BLACK_LEVEL_GET 0xb6001101u // p1 the pattern, p2 four signed 16-bit levels
#define SIMG_BLACK_LEVEL_SET 0xb6001100u // p1 0 video, 1 still; p2 four signed 16-bit levels

// Sensor device query: the second word 2 when the device has two inputs.
#define SENSOR_DEV_INPUTS 0x01000001u

// Recorder.
#define REC_POSTPROC_REGISTER 0xba00108eu    // p2 {handler, kind}; the result is the id (-1 refused)
#define REC_POSTPROC_ENABLE 0xba00108fu      // p1 {id, kind, 0}: kind 2 raw, 1 YUV, 0 off
#define REC_IS_PREVIEW 0xba001057u           // p1 the pipe: 1 while in preview
#define REC_STILL_PRIORITY 0xba00106fu       // p1 the pipe, p2 {2, value}
#define REC_CALIB_STILL 0xba00200du          // recorder setting: 1 before a calibration still, 0 after
#define REC_CALIB_CYCLE_END 0xba00200cu      // a calibration capture cycle has ended
#define REC_AUDIO_CALIB 0xba0010cdu          // p2 the audio calibration request (p1 0: every pipe)
#define POSTPROC_KIND_OFF 0u
#define POSTPROC_KIND_YUV 1u
#define POSTPROC_KIND_RAW 2u

// Application messages.
#define HMSG_CALIB_SCRIPT_DONE 0xe8080004u
#define HMSG_VIN_MODE_CHANGED 0xf0010317u
#define HMSG_NEW_MW_STATE_PREVIEW 0xba000001u
#define HMSG_NEW_MW_STATE_FLOCK 0xba000003u
#define HMSG_RECORDER_MUXER_IDLE 0xba000012u
#define HMSG_PHOTO_EXPOSURE_START 0xba000018u
#define HMSG_PHOTO_BGPROC_COMPLETE 0xba000022u
#define HMSG_PHOTO_JPEG_DATA_READY 0xba000024u
